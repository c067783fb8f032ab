// Any JSON text into the readers of the layout tracks, vias and track arcs. Never a
// crash; what reads writes back to a value that reads to the same item when its numbers
// are finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "kv-board/layout_items.hpp"
#include "kv-board/layout_values.hpp"
#include "kv-json/parse.hpp"

namespace {

[[noreturn]] void fail(const char* why) {
  std::fprintf(stderr, "%s\n", why);
  std::abort();
}

bool finite(const kv_model::ResolvedXy& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool finite(const kv_model::ResolvedTrack& t) {
  if (!std::isfinite(t.width)) return false;
  for (const auto& e : t.path) {
    if (const auto* p = std::get_if<kv_model::ResolvedXy>(&e)) {
      if (!finite(*p)) return false;
    } else {
      const auto& a = std::get<kv_model::ResolvedTrackArc>(e);
      if (!finite(a.through) || !finite(a.end)) return false;
    }
  }
  return true;
}

bool finite(const kv_model::ResolvedVia& v) {
  return finite(v.at) && std::isfinite(v.drill) && std::isfinite(v.diameter);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = kv_json::parse_json_value(text);
  if (!value) return 0;
  if (auto t = kv_board::track_from_value(*value); t && finite(*t)) {
    auto again = kv_board::track_from_value(kv_board::track_value(*t));
    if (!again || !(*again == *t)) fail("a track does not read back");
  }
  if (auto v = kv_board::via_from_value(*value); v && finite(*v)) {
    auto again = kv_board::via_from_value(kv_board::via_value(*v));
    if (!again || !(*again == *v)) fail("a via does not read back");
  }
  if (auto a = kv_board::track_arc_from_value(*value); a && finite(a->through) && finite(a->end)) {
    auto again = kv_board::track_arc_from_value(kv_board::track_arc_value(*a));
    if (!again || !(*again == *a)) fail("an arc does not read back");
  }
  (void)kv_board::path_entry_from_value(*value);
  return 0;
}
