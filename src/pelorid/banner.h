#pragma once

#include <string>

namespace pelorid {

// "pelorid VERSION (BUILD DATE) (COMPILER) - HOMEPAGE" and a line end.
std::string bannerLine();

}  // namespace pelorid
