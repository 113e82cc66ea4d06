/*
 * Writes metric families as Prometheus text. TextFormat walks the families in order and passes
 * every sample line through appendSample, which adds the labels by way of appendLabels and
 * appendEscaped. Everything is appended to one string, and nothing is sorted or checked here, so
 * order and valid names are up to the caller.
 */
#include "platform/metrics/text_format.h"

#include <charconv>
#include <cmath>

namespace platform::metrics {
namespace {

// HELP text escapes backslash and line feed; label values also escape the double quote.
void appendEscaped(std::string& out, std::string_view s, bool quote) {
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '"':
        // In a label value a bare quote would end the value early; HELP text has no closing quote,
        // so it stays as it is.
        out += quote ? "\\\"" : "\"";
        break;
      default:
        out.push_back(c);
    }
  }
}

// `extra` is written after the series' own labels, as in {method="GET",le="0.5"}. This lets a
// histogram add "le" for each bucket without copying the label list.
void appendLabels(std::string& out, const std::vector<LabelPair>& labels,
                  const LabelPair* extra = nullptr) {
  // A series without labels gets no braces at all.
  if (labels.empty() && !extra) return;
  out.push_back('{');
  bool first = true;
  auto one = [&](const LabelPair& l) {
    if (!first) out.push_back(',');
    first = false;
    out += l.name;
    out += "=\"";
    appendEscaped(out, l.value, true);
    out.push_back('"');
  };
  for (const auto& l : labels) one(l);
  if (extra) one(*extra);
  out.push_back('}');
}

void appendSample(std::string& out, std::string_view name, std::string_view suffix,
                  const std::vector<LabelPair>& labels, std::string_view value,
                  const LabelPair* extra = nullptr) {
  out += name;
  out += suffix;
  appendLabels(out, labels, extra);
  out.push_back(' ');
  out += value;
  out.push_back('\n');
}

}  // namespace

std::string FormatFloat(double v) {
  // NaN and infinities are handled first because to_chars would spell them "nan" and "inf".
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[32];
  // The shortest form of a double takes at most 24 characters, so 32 always suffice and `ec` needs
  // no check. 1.0 becomes "1" and 0.25 stays "0.25".
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

std::string TextFormat(const std::vector<MetricFamily>& families) {
  std::string out;
  for (const auto& f : families) {
    if (!f.help.empty()) {
      out += "# HELP ";
      out += f.name;
      out.push_back(' ');
      appendEscaped(out, f.help, false);
      out.push_back('\n');
    }
    out += "# TYPE ";
    out += f.name;
    out.push_back(' ');
    out += TypeName(f.type);
    out.push_back('\n');
    for (const auto& m : f.metrics) {
      // A sample of a histogram family that carries no histogram data is written as a plain value.
      if (f.type != MetricType::kHistogram || !m.histogram) {
        appendSample(out, f.name, "", m.labels, FormatFloat(m.value));
        continue;
      }
      const HistogramData& h = *m.histogram;
      // The counts arrive already cumulative and are written unchanged: observations 0.003, 0.02
      // and 0.02 with bounds 0.005 and 0.025 give 1 and 3.
      for (const auto& b : h.buckets) {
        LabelPair le{"le", FormatFloat(b.upper_bound)};
        appendSample(out, f.name, "_bucket", m.labels, std::to_string(b.cumulative_count), &le);
      }
      LabelPair inf{"le", "+Inf"};
      // The last bucket takes the total count, so it always agrees with "_count".
      appendSample(out, f.name, "_bucket", m.labels, std::to_string(h.count), &inf);
      appendSample(out, f.name, "_sum", m.labels, FormatFloat(h.sum));
      appendSample(out, f.name, "_count", m.labels, std::to_string(h.count));
    }
  }
  return out;
}

}  // namespace platform::metrics
