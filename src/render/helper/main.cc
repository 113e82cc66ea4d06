// pelorid-render [--svg]
//
// Renders icons for the service: one job at a time from the socket on descriptor 3, one reply
// for each, until the service closes the socket. With --svg it also renders SVG documents;
// without, the SVG loader stays blocked. Started by render::RenderPool, never by hand.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "render/engine.h"
#include "render/helper/frames.h"
#include "render/helper/sandbox.h"
#include "render/protocol/wire.h"

namespace {

constexpr int kJobSocket = 3;

// Text makes pango and fontconfig read their configuration and font files now, before the
// filter refuses what they might want later.
constexpr std::string_view kWarmUpSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
    "<rect width=\"16\" height=\"16\" fill=\"#888\"/>"
    "<text x=\"1\" y=\"12\" font-family=\"sans-serif\" font-size=\"10\">Ag</text></svg>";

}  // namespace

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer builds: the helper's threads are libvips' own, synchronised inside GLib, which
// is not instrumented, so every report here would be about locks it cannot see. The service's
// side of the pool is what those builds check.
extern "C" const char* __tsan_default_options() { return "report_bugs=0"; }
#endif

namespace {

int Fail(const char* what, const platform::Error& error) {
  std::fprintf(stderr, "pelorid-render: %s: %s\n", what, error.message().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  bool svg = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--svg") == 0) {
      svg = true;
    } else {
      std::fprintf(stderr, "usage: pelorid-render [--svg]\n");
      return 2;
    }
  }
  struct stat st {};
  if (fstat(kJobSocket, &st) != 0 || !S_ISSOCK(st.st_mode)) {
    std::fprintf(stderr, "pelorid-render: descriptor 3 is not the job socket\n");
    return 2;
  }
  if (auto ok = render::helper::LimitProcess(); !ok) return Fail("limits", ok.error());
  if (auto ok = render::StartEngine({.svg = svg}); !ok) return Fail("libvips", ok.error());
  if (svg) {
    const render::Job warm{.size = 16, .kind = render::SourceKind::kSvg};
    if (auto ok = render::RenderIcon(kWarmUpSvg, warm); !ok) return Fail("warm-up", ok.error());
  }
  if (auto ok = render::helper::LockDown(); !ok) return Fail("seccomp", ok.error());
  if (auto ok = render::helper::WriteAll(kJobSocket, render::wire::EncodeReady()); !ok) {
    return Fail("ready", ok.error());
  }

  for (;;) {
    auto payload = render::helper::ReadFrame(kJobSocket, render::wire::kMaxJobPayload);
    if (!payload) return Fail("job", payload.error());
    // The service closed the socket: done. _exit, because what libvips, GLib and fontconfig
    // keep for the life of the process needs no freeing, nor a leak report.
    if (!*payload) _exit(0);
    auto job = render::wire::DecodeJob(**payload);
    if (!job) return Fail("job", job.error());
    if (auto ok = render::helper::ArmCpuLimit(); !ok) return Fail("limits", ok.error());
    const auto rendered = render::RenderIcon(job->source, job->job);
    if (auto ok = render::helper::WriteAll(kJobSocket, render::wire::EncodeReply(rendered)); !ok) {
      return Fail("reply", ok.error());
    }
  }
}
