// Any bytes read as a footprint generator record from JSON text (tracked) and
// from a parsed value, then built. No input may crash; a built footprint
// passes the footprint check, holds only finite numbers, has a courtyard
// around its pads, and its record written and read back builds the same
// footprint.
//
// The same bytes also fill the parameter record of one IPC-style generator
// directly (numbers no JSON text can carry: NaN, infinities, -0, huge and
// tiny values), and the built footprint must also keep pads of different
// numbers apart.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "kv-json/record_io.hpp"
#include "kv-library/footprint/check.hpp"
#include "kv-library/footprint/generator.hpp"
#include "footprint_checks.hpp"
#include "kv-library/footprint/generators/gullwing.hpp"
#include "kv-model/write_support.hpp"

namespace {

using kv_library::Footprint;
using kv_library::FootprintGenerator;

using fuzz_footprints::courtyard_covers_pads;
using fuzz_footprints::finite;

// Values drawn from the input: mostly small steps of 0.05 mm, sometimes the
// raw bits of a double or a whole 32-bit count.
struct Bytes {
  const std::uint8_t* at;
  std::size_t left;

  std::uint8_t byte() {
    if (left == 0) return 0;
    --left;
    return *at++;
  }
  double number() {
    const std::uint8_t tag = byte();
    if (tag < 240) return tag * 0.05;
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = bits << 8 | byte();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  kv_library::MinMax range() { return {number(), number()}; }
  std::uint32_t count() {
    const std::uint8_t tag = byte();
    if (tag < 250) return tag;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | byte();
    return v;
  }
  bool flag() { return byte() & 1; }
  kv_library::Density density() { return static_cast<kv_library::Density>(byte() % 3); }
  template <class T>
  std::optional<T> maybe(T value) {
    return flag() ? std::optional<T>(value) : std::nullopt;
  }
  std::string text(std::initializer_list<const char*> choices) {
    const std::uint8_t pick = byte();
    if (pick < choices.size()) return choices.begin()[pick];
    std::string s;
    for (std::uint8_t n = byte() % 12; n > 0; --n) s += static_cast<char>(byte());
    return s;
  }
};

kv_library::TwoTerminalDims dims(Bytes& b) {
  return {b.range(), b.range(), b.range(), b.number(), b.number(), b.number()};
}

kv_library::ThermalVias vias(Bytes& b) {
  return {b.number(), b.number(), b.count(), b.count()};
}

kv_library::GeneratorParams structured(Bytes& b) {
  using namespace kv_library;
  switch (b.byte() % 9) {
    case 0: {
      ChipParams p;
      p.size = b.text({"0201", "0402", "0603", "0805", "1206", "1210", "1806", "1812", "2010",
                       "2512", "1608Metric", "1005M", "0603M"});
      p.kind = static_cast<ChipKind>(b.byte() % 7);
      p.density = b.density();
      return p;
    }
    case 1: {
      SodParams p;
      p.package = b.maybe(b.text({"SOD-123", "SOD-323", "SOD-523", "SC-76", "SC-79"}));
      p.dims = b.maybe(dims(b));
      p.density = b.density();
      return p;
    }
    case 2:
      return MelfParams{static_cast<MelfPackage>(b.byte() % 2), b.density()};
    case 3: {
      MoldedParams p;
      p.package = b.maybe(b.text({"SMA", "SMB", "SMC", "3216-18", "7343-31", "DO-214AC"}));
      p.dims = b.maybe(dims(b));
      p.polarized = b.flag();
      p.density = b.density();
      return p;
    }
    case 4:
      return SotParams{static_cast<SotPackage>(b.byte() % 5), b.density()};
    case 5: {
      SmallOutlineParams p;
      p.package = b.maybe(
          b.text({"SOIC-8", "SOIC-16W", "TSSOP-20", "MSOP-10", "SSOP-28", "SOIC-8-208mil"}));
      p.pins = b.maybe(b.count());
      p.pitch = b.maybe(b.number());
      p.lead_span = b.maybe(b.range());
      p.foot_length = b.maybe(b.range());
      p.lead_width = b.maybe(b.range());
      p.body_width = b.maybe(b.range());
      p.body_length = b.maybe(b.range());
      p.height = b.maybe(b.number());
      p.land = b.maybe(LandOverride{b.number(), b.number(), b.number()});
      if (b.flag()) {
        ExposedPad ep;
        ep.size = b.range();
        ep.number = b.maybe(b.text({"EP", "9", "0"}));
        ep.paste_coverage = b.maybe(b.number());
        ep.paste_gap = b.maybe(b.number());
        ep.paste_inset = b.maybe(b.number());
        ep.thermal_vias = b.maybe(vias(b));
        p.exposed_pad = ep;
      }
      p.density = b.density();
      return p;
    }
    case 6: {
      QfpParams p;
      p.package = b.maybe(b.text({"LQFP-48", "TQFP-32", "LQFP-100", "TQFP-44", "LQFP-64"}));
      p.pins_per_side = b.maybe(b.count());
      p.pitch = b.maybe(b.number());
      p.lead_span = b.maybe(b.range());
      p.foot_length = b.maybe(b.range());
      p.lead_width = b.maybe(b.range());
      p.body = b.maybe(b.range());
      p.height = b.maybe(b.number());
      p.land = b.maybe(LandOverride{b.number(), b.number(), b.number()});
      p.density = b.density();
      return p;
    }
    case 7: {
      NoLeadParams p;
      p.pins_x = b.count();
      p.pins_y = b.count();
      p.pitch = b.number();
      p.body_x = b.range();
      p.body_y = b.range();
      p.terminal_length = b.range();
      p.terminal_width = b.range();
      p.height = b.number();
      p.exposed_pad = b.maybe(b.range());
      p.exposed_pad_number = b.maybe(b.text({"EP", "33", ""}));
      p.paste_coverage = b.maybe(b.number());
      p.paste_gap = b.maybe(b.number());
      p.paste_inset = b.maybe(b.number());
      p.thermal_vias = b.maybe(vias(b));
      p.land = b.maybe(LandOverride{b.number(), b.number(), b.number()});
      p.density = b.density();
      return p;
    }
    default: {
      BgaParams p;
      p.rows = b.count();
      p.columns = b.count();
      p.pitch = b.number();
      p.ball = b.number();
      p.land = b.maybe(b.number());
      p.body = {b.number(), b.number(), b.number()};
      for (std::uint8_t n = b.byte() % 4; n > 0; --n) {
        p.missing.push_back(b.text({"A1", "B2", "a1", "AY40", "I1", "A0"}));
      }
      p.density = b.density();
      return p;
    }
  }
}

void build_structured(const std::uint8_t* data, std::size_t size) {
  Bytes bytes{data, size};
  const FootprintGenerator g{structured(bytes)};
  const auto built = g.build();
  if (!built) return;
  if (kv_library::check_footprint(*built) || !finite(*built) || !courtyard_covers_pads(*built) ||
      kv_library::pads_short(built->pads)) {
    std::abort();
  }
  if (!(g.build() == built)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  build_structured(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kv_json::Reader reader(text);
  auto streamed = kv_json::from_text_with_path<FootprintGenerator>(reader);
  if (auto value = kv_json::parse_json_value(text)) {
    if (auto parsed = kv_json::from_value<FootprintGenerator>(*value)) (void)parsed->build();
  }
  if (!streamed) return 0;
  const auto built = streamed->build();
  if (!built) return 0;
  if (kv_library::check_footprint(*built) || !finite(*built)) std::abort();
  if (streamed->generator() != kv_library::GeneratorName::explicit_ &&
      !courtyard_covers_pads(*built)) {
    std::abort();
  }
  auto back = kv_json::from_text<FootprintGenerator>(kv_json::to_json_text(*streamed));
  if (!back) std::abort();
  const auto rebuilt = back->build();
  if (!rebuilt || !(*rebuilt == *built)) std::abort();
  return 0;
}
