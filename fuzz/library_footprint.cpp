// Any bytes read as a footprint from JSON text (tracked) and from a parsed
// value; the footprint check and the pad outlines run on whatever reads. No
// input may crash them; both routes agree; a footprint of finite numbers is
// written and reads back equal.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "kv-json/record_io.hpp"
#include "kv-library/footprint/check.hpp"
#include "kv-library/footprint/footprint.hpp"

namespace {

using kv_library::Footprint;

bool finite(double v) {
  return std::isfinite(v);
}
// Declared ahead so the list and optional forms below find them.
bool finite(const kv_library::Drill& d);
bool finite(const kv_library::ThermalRelief& t);
bool finite(const kv_library::Pad& p);
bool finite(const kv_library::Graphic& g);
bool finite(const kv_library::Keepout& k);
bool finite(const kv_library::Leads& l);
bool finite(const kv_library::Body& b);
bool finite(const kv_library::Model3d& m);
template <std::size_t N>
bool finite(const std::array<double, N>& a) {
  for (double v : a) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}
template <class T>
bool finite(const std::optional<T>& o) {
  return !o || finite(*o);
}
template <class T>
bool finite(const std::vector<T>& list) {
  for (const T& v : list) {
    if (!finite(v)) return false;
  }
  return true;
}
bool finite(const kv_library::Drill& d) {
  return finite(d.diameter) && finite(d.slot) && finite(d.offset);
}
bool finite(const kv_library::ThermalRelief& t) {
  return finite(t.gap) && finite(t.spoke_width) && finite(t.spoke_angle);
}
bool finite(const kv_library::Pad& p) {
  return finite(p.at) && finite(p.size) && finite(p.rotation) && finite(p.roundrect_ratio) &&
         finite(p.chamfer_ratio) && finite(p.trapezoid_delta) && finite(p.polygon) &&
         finite(p.drill) && finite(p.mask_margin) && finite(p.paste_margin) &&
         finite(p.paste_ratio) && finite(p.thermal) && finite(p.die_length);
}
bool finite(const kv_library::Graphic& g) {
  return std::visit(
      [](const auto& d) {
        using D = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<D, kv_library::GraphicLine>) {
          return finite(d.start) && finite(d.end) && finite(d.width);
        } else if constexpr (std::is_same_v<D, kv_library::GraphicArc>) {
          return finite(d.start) && finite(d.mid) && finite(d.end) && finite(d.width);
        } else if constexpr (std::is_same_v<D, kv_library::GraphicCircle>) {
          return finite(d.center) && finite(d.radius) && finite(d.width);
        } else if constexpr (std::is_same_v<D, kv_library::GraphicRect>) {
          return finite(d.start) && finite(d.end) && finite(d.width);
        } else if constexpr (std::is_same_v<D, kv_library::GraphicPolygon>) {
          return finite(d.points) && finite(d.width);
        } else {
          return finite(d.at) && finite(d.size) && finite(d.thickness) && finite(d.rotation);
        }
      },
      g);
}
bool finite(const kv_library::Keepout& k) {
  return finite(k.polygon);
}
bool finite(const kv_library::Leads& l) {
  return finite(l.pitch) && finite(l.span) && finite(l.width) && finite(l.length);
}
bool finite(const kv_library::Body& b) {
  return finite(b.size) && finite(b.offset) && finite(b.standoff) && finite(b.leads);
}
bool finite(const kv_library::Model3d& m) {
  return finite(m.offset) && finite(m.rotate) && finite(m.scale);
}
bool finite(const Footprint& f) {
  return finite(f.pads) && finite(f.graphics) && finite(f.courtyard) && finite(f.pin1) &&
         finite(f.keepouts) && finite(f.body) && finite(f.model);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kv_json::Reader reader(text);
  auto streamed = kv_json::from_text_with_path<Footprint>(reader);
  const bool whole = streamed && reader.finish().has_value();

  auto value = kv_json::parse_json_value(text);
  if (value) {
    auto parsed = kv_json::from_value<Footprint>(*value);
    // The parsed value keeps the last of a repeated key where the stream
    // refuses it, so only a stream that read the whole text must agree.
    if (whole && !parsed) std::abort();
  }
  if (!streamed) return 0;
  const Footprint& fp = *streamed;
  (void)kv_library::check_footprint(fp);
  if (fp.body) (void)fp.body->check();
  for (const kv_library::Pad& pad : fp.pads) {
    (void)kv_library::polygon(pad);
    (void)kv_library::bounds(pad);
  }
  (void)fp.pad_numbers();
  if (finite(fp)) {
    const std::string written = kv_json::to_json_text(fp);
    if (kv_json::to_json_text(kv_json::to_json_value(fp)) != written) std::abort();
    auto back = kv_json::from_text<Footprint>(written);
    if (!back || !(*back == fp)) std::abort();
  }
  return 0;
}
