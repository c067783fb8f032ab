// Any bytes read as a footprint generator record from JSON text (tracked) and
// from a parsed value, then built. No input may crash; a built footprint
// passes the footprint check, holds only finite numbers, has a courtyard
// around its pads, and its record written and read back builds the same
// footprint.
//
// Bytes that start with '~' instead fill the parameter record of one of the
// maker, connector and mechanical generators directly, eight bytes a number
// (any finite double, so far and tiny values are reached without JSON text),
// and are held to the same rules.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kv-json/record_io.hpp"
#include "kv-library/footprint/check.hpp"
#include "kv-library/footprint/generator.hpp"
#include "footprint_checks.hpp"
#include "kv-model/write_support.hpp"

namespace {

using kv_library::Footprint;
using kv_library::FootprintGenerator;

using fuzz_footprints::courtyard_covers_pads;
using fuzz_footprints::finite;

// The numbers, counts and flags of a record, taken from the bytes in turn;
// zeros once they run out.
class Draw {
 public:
  Draw(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  bool flag() { return byte() & 1; }
  std::uint32_t count(std::uint32_t below) { return below ? byte() % below : 0; }
  // A finite double: the raw bits, or a small decimal when they are no number.
  double number() {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = bits << 8 | byte();
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v)) return v;
    return static_cast<double>(static_cast<std::int64_t>(bits % 20001) - 10000) / 100;
  }
  // Mostly small values a part could have, sometimes any finite one.
  double mm() { return flag() ? number() : static_cast<double>(byte()) / 16 - 2; }
  kv_library::Point point() { return {mm(), mm()}; }
  kv_library::Vec3 vec3() { return {mm(), mm(), mm()}; }
  std::string pick(std::initializer_list<const char*> options) {
    return options.begin()[count(static_cast<std::uint32_t>(options.size()))];
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

kv_library::PatternPad pattern_pad(Draw& d) {
  kv_library::PatternPad p;
  p.number = d.pick({"1", "2", "", "A1", "1"});
  p.at = d.point();
  p.size = d.point();
  if (d.flag()) p.shape = static_cast<kv_library::PadShape>(d.count(7));
  p.kind = static_cast<kv_library::PatternPadKind>(d.count(3));
  if (d.flag()) p.drill = d.mm();
  if (d.flag()) p.slot = d.point();
  if (d.flag()) p.rotation = d.mm();
  if (d.flag()) p.paste_coverage = d.mm();
  if (d.flag()) p.paste_gap = d.mm();
  if (d.flag()) p.paste_inset = d.mm();
  for (std::uint32_t i = d.count(4); i > 0; --i) p.paste_windows.push_back({d.point(), d.point()});
  p.mechanical = d.flag();
  p.exposed = d.flag();
  if (d.flag()) p.inner = d.mm();
  return p;
}

kv_library::GeneratorParams drawn_params(Draw& d) {
  using namespace kv_library;
  switch (d.count(13)) {
    case 0: {
      CrystalParams p;
      if (d.flag()) p.package = d.pick({"3225-4", "2520-4", "2016-4", "3215-2", "x"});
      if (d.flag()) p.pads = d.count(6);
      if (d.flag()) p.pad_size = d.point();
      if (d.flag()) p.pad_pitch = d.point();
      if (d.flag()) p.body = d.vec3();
      p.terminals_only = d.flag();
      return p;
    }
    case 1:
      return Hc49Params{d.point(), d.mm(), d.vec3()};
    case 2: {
      TactileParams p;
      if (d.flag()) p.package = d.pick({"6x6-tht", "5.1x5.1-smd", "4x3-smd", "6x6-smd", "x"});
      for (std::uint32_t i = d.count(6); i > 0; --i) {
        p.terminals.emplace_back(d.pick({"1", "2", "1"}), d.point());
      }
      if (d.flag()) p.pad_size = d.point();
      if (d.flag()) p.drill = d.mm();
      if (d.flag()) p.body = d.vec3();
      return p;
    }
    case 3:
      return ElectrolyticParams{d.mm(), d.mm(), d.point(), d.mm()};
    case 4:
      return PowerInductorParams{d.vec3(), d.point(), d.mm()};
    case 5: {
      HeaderParams p;
      p.pitch = d.flag() ? d.mm() : std::vector<double>{2.54, 2.0, 1.27}[d.count(3)];
      p.rows = d.count(4);
      p.pins_per_row = d.count(44);
      p.style = static_cast<HeaderStyle>(d.count(3));
      p.socket = d.flag();
      p.pin1_right = d.flag();
      return p;
    }
    case 6:
      return JstParams{static_cast<JstSeries>(d.count(4)), d.count(18),
                       static_cast<HeaderStyle>(d.count(3))};
    case 7: {
      TerminalParams p;
      p.pitch = d.flag() ? d.mm() : std::vector<double>{3.5, 5.0, 5.08}[d.count(3)];
      p.pins = d.count(18);
      if (d.flag()) p.drill = d.mm();
      if (d.flag()) p.pad = d.mm();
      return p;
    }
    case 8:
      return DsubParams{std::vector<std::uint32_t>{9, 15, 25, 10}[d.count(4)], d.flag(), d.mm(),
                        d.mm()};
    case 9: {
      FiducialParams p{d.mm(), std::nullopt, d.flag()};
      if (d.flag()) p.mask = d.mm();
      return p;
    }
    case 10: {
      TestPointParams p{d.mm(), std::nullopt};
      if (d.flag()) p.drill = d.mm();
      return p;
    }
    case 11:
      return DpakParams{d.pick({"DPAK", "TO-263", "x"}), static_cast<Density>(d.count(3))};
    default: {
      LandPatternParams p;
      p.name = d.pick({"LP", " ", "A B"});
      p.source = "d";
      for (std::uint32_t i = d.count(5); i > 0; --i) p.pads.push_back(pattern_pad(d));
      p.body = d.vec3();
      p.body_offset = d.point();
      p.outline = static_cast<BodyOutline>(d.count(2));
      p.pin1 = static_cast<Pin1Mark>(d.count(4));
      for (std::uint32_t i = d.count(3); i > 0; --i)
        p.keepouts.push_back({d.point(), d.point(), d.flag()});
      for (std::uint32_t i = d.count(3); i > 0; --i) p.keep_inside.push_back(d.point());
      if (d.flag()) p.courtyard = d.mm();
      return p;
    }
  }
}

void check_built(const FootprintGenerator& g) {
  const auto built = g.build();
  if (!built) return;
  if (kv_library::check_footprint(*built) || !finite(*built)) std::abort();
  if (g.generator() != kv_library::GeneratorName::explicit_ && !courtyard_covers_pads(*built)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0 && data[0] == '~') {
    Draw draw(data + 1, size - 1);
    check_built(FootprintGenerator{drawn_params(draw)});
    return 0;
  }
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
