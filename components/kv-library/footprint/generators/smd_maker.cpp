// SMD crystals (ceramic two- and four-pad packages, the HC-49 SMD can) and
// tactile switches, drawn to their makers' land patterns: a few presets, or
// the values given; no density levels.
#include "kv-library/footprint/check.hpp"
#include "kv-library/footprint/generator.hpp"
#include "kv-library/footprint/generators/maker_common.hpp"

namespace kv_library {
namespace {

using maker::num;

// The pin-1 arrow of a crystal stands left of pad 1; the courtyard takes in
// the arrow's tail as well.
constexpr double ARROW_TAIL = 0.385;

struct CrystalPreset {
  std::string_view package;
  std::uint32_t pads;
  Point pad_size;
  Point pad_pitch;
  Vec3 body;
  std::string_view alias;
};
constexpr CrystalPreset CRYSTAL_PRESETS[] = {
    {"3225-4", 4, {1.3, 1.05}, {2.3, 1.75}, {3.2, 2.5, 0.8}, "Crystal_SMD_3225-4Pin_3.2x2.5mm"},
    {"2520-4", 4, {1.0, 0.9}, {1.85, 1.55}, {2.5, 2.05, 0.55}, "Crystal_SMD_2520-4Pin_2.5x2.0mm"},
    {"2016-4", 4, {0.9, 0.8}, {1.4, 1.1}, {2.0, 1.6, 0.45}, "Crystal_SMD_2016-4Pin_2.0x1.6mm"},
    {"3215-2", 2, {1.0, 1.8}, {2.5, 0}, {3.2, 1.5, 0.8}, "Crystal_SMD_3215-2Pin_3.2x1.5mm"},
};

struct TactilePreset {
  std::string_view package;
  std::vector<Terminal> terminals;
  Point pad_size;
  std::optional<double> drill;
  Vec3 body;
  std::string_view description;
};

const std::vector<TactilePreset>& tactile_presets() {
  static const std::vector<TactilePreset> presets = {
      {"6x6-tht",
       {{"1", {-3.25, 2.25}}, {"1", {3.25, 2.25}}, {"2", {-3.25, -2.25}}, {"2", {3.25, -2.25}}},
       {2.0, 2.0},
       1.1,
       {6, 6, 5},
       "6x6 mm through-hole tactile switch (Omron B3F)"},
      {"5.1x5.1-smd",
       {{"1", {-3.0, 1.875}}, {"1", {3.0, 1.875}}, {"2", {-3.0, -1.875}}, {"2", {3.0, -1.875}}},
       {1.0, 0.75},
       std::nullopt,
       {5.1, 5.1, 1.5},
       "5.1x5.1 mm SMD tactile switch (XKB TS-1187A), manufacturer's land pattern"},
      {"4x3-smd",
       {{"1", {-2.225, 0}}, {"2", {2.225, 0}}},
       {1.05, 2.0},
       std::nullopt,
       {3.9, 3, 2},
       "3.9x3 mm SMD tactile switch (XUNPU TS-1088), manufacturer's land pattern"},
      {"6x6-smd",
       {{"1", {-3.0, 0}}, {"2", {3.0, 0}}},
       {2.0, 2.0},
       std::nullopt,
       {6, 6, 5},
       "6x6 mm SMD tactile switch (HYP 1TS009A), manufacturer's land pattern"},
  };
  return presets;
}

}  // namespace

BuildResult build_crystal_smd(const CrystalParams& p) {
  if (p.density != Density::nominal) {
    return std::unexpected(maker::no_density("An SMD crystal footprint"));
  }
  std::uint32_t count = 0;
  Point size{}, pitch{};
  Vec3 body{};
  std::optional<std::string_view> preset_alias;
  if (p.package) {
    const CrystalPreset* found = nullptr;
    for (const CrystalPreset& c : CRYSTAL_PRESETS) {
      if (c.package == *p.package) found = &c;
    }
    if (!found) {
      return std::unexpected("`" + *p.package +
                             "` has no preset: use `3225-4`, `2520-4`, `2016-4` or `3215-2`, or "
                             "give `pads`, `padSize`, `padPitch` and `body`.");
    }
    count = found->pads;
    size = found->pad_size;
    pitch = found->pad_pitch;
    body = found->body;
    // The preset's own name stands only for the preset's own values.
    if (!p.pads && !p.pad_size && !p.pad_pitch && !p.body) preset_alias = found->alias;
  } else {
    if (!p.pads) return std::unexpected("Give `pads` (or `package`).");
    if (!p.pad_size) return std::unexpected("Give `padSize` (or `package`).");
    if (!p.pad_pitch) return std::unexpected("Give `padPitch` (or `package`).");
    if (!p.body) return std::unexpected("Give `body` (or `package`).");
  }
  if (p.pads) count = *p.pads;
  if (p.pad_size) size = *p.pad_size;
  if (p.pad_pitch) pitch = *p.pad_pitch;
  if (p.body) body = *p.body;

  if (count != 2 && count != 4) return std::unexpected("A crystal has 2 or 4 pads.");
  const bool fits =
      size[0] < pitch[0] && size[0] > 0 && size[1] > 0 && (count == 2 || size[1] < pitch[1]);
  if (!fits) return std::unexpected("Crystal pads must be positive and smaller than their pitch.");
  if (p.terminals_only && count == 2) {
    return std::unexpected("`terminalsOnly` applies to 4-pad crystals.");
  }

  const double x = pitch[0] / 2;
  const double y = pitch[1] / 2;
  std::vector<Pad> pads;
  if (count == 2) {
    pads = {Pad::smd_roundrect("1", {-x, 0}, size), Pad::smd_roundrect("2", {x, 0}, size)};
  } else {
    // Bottom left, then counter-clockwise; with only the terminals numbered,
    // they lie on a diagonal.
    const bool t = p.terminals_only;
    pads = {Pad::smd_roundrect("1", {-x, -y}, size),
            Pad::smd_roundrect(t ? "" : "2", {x, -y}, size),
            Pad::smd_roundrect(t ? "2" : "3", {x, y}, size),
            Pad::smd_roundrect(t ? "" : "4", {-x, y}, size)};
  }
  const Point mark = pin1_mark_point(pads[0], true);
  const std::string n = std::to_string(count);
  const std::string code = mm_tenths_text(body[0]) + mm_tenths_text(body[1]);

  FootprintSketch s;
  s.body = Body::make(BodyFamily::crystal_smd, body);
  s.pin1 = Pin1Arrow{mark, 2, true};
  s.name = "XTAL" + code + "X" + mm_hundredths_text(body[2]) + "-" + n;
  s.aliases = {preset_alias ? std::string(*preset_alias)
                            : "Crystal_SMD_" + code + "-" + n + "Pin_" + num(body[0]) + "x" +
                                  num(body[1]) + "mm"};
  s.description = n + "-pad ceramic SMD crystal, " + num(body[0]) + "x" + num(body[1]) +
                  " mm, manufacturer's land pattern";
  s.pads = std::move(pads);
  s.bounds_points = {maker::shifted(mark, -ARROW_TAIL, 0)};
  s.courtyard_margin = 0.25;
  s.mount = Mount::smd;
  return finish_footprint(std::move(s));
}

BuildResult build_crystal_hc49_smd(const Hc49Params& p) {
  const Point size = p.pad_size;
  const Vec3 body = p.body;
  const bool ok = size[0] < p.pad_pitch && size[0] > 0 && size[1] > 0 && body[0] > 0 &&
                  body[1] > 0 && body[2] > 0;
  if (!ok) return std::unexpected("HC-49 pads must be positive and narrower than their pitch.");
  FootprintSketch s;
  s.body = Body::make(BodyFamily::crystal_hc49, body);
  s.pin1 = Pin1None{};
  s.name = "XTALHC49SMD" + mm_tenths_text(body[0]) + "X" + mm_hundredths_text(body[2]);
  // The customary name of the can, whatever its drawn values.
  s.aliases = {"Crystal_SMD_HC49-SD"};
  s.description = "HC-49 SMD crystal, " + num(body[0]) + "x" + num(body[1]) +
                  " mm can, manufacturer's land pattern";
  s.pads = {Pad::smd_roundrect("1", {-p.pad_pitch / 2, 0}, size),
            Pad::smd_roundrect("2", {p.pad_pitch / 2, 0}, size)};
  s.courtyard_margin = 0.25;
  s.mount = Mount::smd;
  return finish_footprint(std::move(s));
}

BuildResult build_tactile_switch(const TactileParams& p) {
  // A preset stands for the whole switch: the record's other keys are not
  // consulted, its drill included.
  const std::vector<Terminal>* terminals = &p.terminals;
  Point size{};
  std::optional<double> drill;
  Vec3 body{};
  std::string description;
  if (p.package) {
    const TactilePreset* found = nullptr;
    for (const TactilePreset& t : tactile_presets()) {
      if (t.package == *p.package) found = &t;
    }
    if (!found) {
      return std::unexpected("`" + *p.package +
                             "` has no preset: use `6x6-tht`, `5.1x5.1-smd`, `4x3-smd` or "
                             "`6x6-smd`, or give `terminals`, `padSize` and `body`.");
    }
    terminals = &found->terminals;
    size = found->pad_size;
    drill = found->drill;
    body = found->body;
    description = found->description;
  } else {
    if (!p.pad_size) return std::unexpected("Give `padSize` (or `package`).");
    if (!p.body) return std::unexpected("Give `body` (or `package`).");
    size = *p.pad_size;
    drill = p.drill;
    body = *p.body;
    description = "Tactile switch, manufacturer's land pattern";
  }
  if (terminals->size() < 2) return std::unexpected("A switch needs at least two terminals.");

  std::vector<Pad> pads;
  pads.reserve(terminals->size());
  for (const auto& [number, at] : *terminals) {
    if (drill) {
      pads.push_back(maker::hole_pad(number, PadType::tht, PadShape::circle, at, {size[0], size[0]},
                                     maker::round_drill(snap_mm(*drill))));
    } else {
      pads.push_back(Pad::smd(number, PadShape::rect, at, size));
    }
  }
  FootprintSketch s;
  s.body = Body::make(BodyFamily::tactile_switch, body);
  s.pin1 = Pin1None{};
  s.name = "SW_TACT_" + num(body[0]) + "x" + num(body[1]) + (drill ? "_THT" : "_SMD");
  s.description = std::move(description);
  s.pads = std::move(pads);
  s.courtyard_margin = 0.25;
  s.mount = drill ? Mount::through_hole : Mount::smd;
  return finish_footprint(std::move(s));
}

}  // namespace kv_library
