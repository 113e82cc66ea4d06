#include <gdk-pixbuf/gdk-pixbuf.h>
#include <vips/vips.h>

#include <atomic>
#include <mutex>
#include <optional>

#include "ico/ico.h"
#include "render/engine.h"
#include "render/vips_owner_internal.h"
#include "render/vips_setup_internal.h"

namespace render {
namespace {

// The loaders RenderIcon calls, by type name; everything else that loads stays blocked, so
// hostile bytes reach only these decoders whatever they look like.
constexpr const char* kRasterLoaders[] = {
    "VipsForeignLoadPngBuffer",  "VipsForeignLoadJpegBuffer", "VipsForeignLoadNsgifBuffer",
    "VipsForeignLoadWebpBuffer", "VipsForeignLoadHeifBuffer",
};
constexpr const char* kSvgLoader = "VipsForeignLoadSvgBuffer";
// The formats of images embedded in an SVG (data: URLs) that librsvg may hand to gdk-pixbuf:
// the two whose decoders (libpng, libjpeg-turbo) the raster loaders expose anyway, and which
// SVG icons actually embed. The other loaders gdk-pixbuf may find installed (TGA, ANI, ICNS,
// XPM, TIFF, SVG itself, ...) are decoders no hostile icon should reach.
constexpr const char* kEmbeddedFormats[] = {"png", "jpeg"};

// Disables every gdk-pixbuf format but kEmbeddedFormats, for this process.
void RestrictEmbeddedImages() {
  GSList* formats = gdk_pixbuf_get_formats();
  for (GSList* f = formats; f != nullptr; f = f->next) {
    auto* format = static_cast<GdkPixbufFormat*>(f->data);
    gchar* name = gdk_pixbuf_format_get_name(format);
    bool allowed = false;
    for (const char* embedded : kEmbeddedFormats) {
      allowed = allowed || (name != nullptr && g_strcmp0(name, embedded) == 0);
    }
    g_free(name);
    gdk_pixbuf_format_set_disabled(format, !allowed);
  }
  g_slist_free(formats);
}

struct State {
  std::optional<platform::Error> failure;
  bool svg = false;
  // Set last, after everything above, so a render that sees it sees a locked-down libvips.
  std::atomic<bool> ready{false};
};

State& Started() {
  static State state;
  return state;
}

std::once_flag& Once() {
  static std::once_flag once;
  return once;
}

// libvips reports recoverable decoder trouble (a truncated file, an ignored profile) as GLib
// warnings on standard error; the failures that matter come back as errors.
void DropLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

void Start(const EngineOptions& options) {
  State& state = Started();
  if (VIPS_INIT("pelorid-render") != 0) {
    state.failure = internal::VipsError("libvips did not start");
    return;
  }
  g_log_set_handler("VIPS",
                    static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
                    DropLog, nullptr);
  vips_leak_set(FALSE);
  vips_concurrency_set(1);
  // Every job has bytes of its own, so cached operations would only hold memory.
  vips_cache_set_max(0);
  vips_cache_set_max_mem(0);
  vips_cache_set_max_files(0);

  vips_block_untrusted_set(TRUE);
  vips_operation_block_set("VipsForeignLoad", TRUE);
  for (const char* loader : kRasterLoaders) vips_operation_block_set(loader, FALSE);
  if (options.svg) {
    vips_operation_block_set(kSvgLoader, FALSE);
    RestrictEmbeddedImages();
  }
  state.svg = options.svg;
  // ICO entries are read by the service's own reader, found through the registry.
  ico::Register();
  state.ready.store(true, std::memory_order_release);
}

}  // namespace

std::expected<void, platform::Error> StartEngine(const EngineOptions& options) {
  std::call_once(Once(), Start, options);
  if (Started().failure) return std::unexpected(*Started().failure);
  return {};
}

namespace internal {

bool EngineStarted() { return Started().ready.load(std::memory_order_acquire); }

bool SvgAllowed() { return Started().svg; }

}  // namespace internal
}  // namespace render
