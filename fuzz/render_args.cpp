// Any bytes that read as JSON go through the render tool's argument reader:
// the answer is a request or a message, and a request keeps its ranges.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kv-json/parse.hpp"
#include "kv-render/tool/args.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = kv_json::parse_json_value(text);
  if (!value) return 0;
  auto req = kv_render::parse_render_args(*value);
  if (!req) {
    // The messages quote the normalised value (trimmed and lower-cased only), so a line
    // break in one comes from a line break the arguments carry ("\n" or "\u000a").
    const bool breaks = text.find("\\n") != std::string_view::npos ||
                        text.find("\\u000a") != std::string_view::npos ||
                        text.find("\\u000A") != std::string_view::npos;
    if (req.error().empty() || (req.error().find('\n') != std::string::npos && !breaks)) std::abort();
    return 0;
  }
  if (req->width && (*req->width < 320 || *req->width > 1600)) std::abort();
  if (req->height && (*req->height < 240 || *req->height > 1200)) std::abort();
  if (req->sheet && *req->sheet < 1) std::abort();
  if (req->camera.kind == kv_render::ViewDirection::Kind::Angles &&
      (!(req->camera.elevation >= -90 && req->camera.elevation <= 90) || !std::isfinite(req->camera.azimuth)))
    std::abort();
  return 0;
}
