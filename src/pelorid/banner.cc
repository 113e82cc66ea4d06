/*
 * Joins build constants and the compiler's version string into one newline-terminated line.
 */
#include "pelorid/banner.h"

#include "pelorid/build_info.h"

namespace pelorid {

std::string bannerLine() {
  return std::string("pelorid ") + PELORID_VERSION + " (" + PELORID_BUILD_DATE + ") (g++ " +
         __VERSION__ + ") - " + PELORID_HOMEPAGE + "\n";
}

}  // namespace pelorid
