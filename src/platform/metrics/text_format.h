#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/metrics/metric.h"

namespace platform::metrics {

// The content type of the text exposition format, version 0.0.4.
inline constexpr std::string_view kTextContentType = "text/plain; version=0.0.4; charset=utf-8";

// Writes `families` in the text exposition format, in the order given: per family a HELP line
// (when there is help text) and a TYPE line, then one line per sample; histograms give
// "_bucket" lines with "le" up to "+Inf", then "_sum" and "_count".
std::string TextFormat(const std::vector<MetricFamily>& families);

// A sample value as the format writes it: the shortest text that reads back as `v`, or "+Inf",
// "-Inf" and "NaN".
std::string FormatFloat(double v);

}  // namespace platform::metrics
