#include "kv-library/footprint/generators/smd.hpp"

#include <array>
#include <cmath>
#include <string_view>

#include "kv-library/footprint/check.hpp"
#include "kv-library/footprint/generators/gullwing.hpp"

namespace kv_library {
namespace {

// F^2 + P^2: fabrication 0.1 mm, placement 0.05 mm.
constexpr double TOLERANCE_SQUARED = 0.0125;
constexpr double LEAST_GAP = 0.2;
constexpr double BAR_ROOM = 0.32;  // the courtyard reaches past the cathode bar

// ---- chip ----

struct ChipSize {
  std::string_view imperial;
  std::string_view metric;
};
constexpr ChipSize CHIP_SIZES[] = {
    {"0201", "0603"}, {"0402", "1005"}, {"0603", "1608"}, {"0805", "2012"}, {"1206", "3216"},
    {"1210", "3225"}, {"1806", "4516"}, {"1812", "4532"}, {"2010", "5025"}, {"2512", "6332"}};

struct ChipBody {
  std::string_view imperial;
  MinMax l, w, t;
  double h;
};
constexpr ChipBody RESISTOR_SET[] = {
    {"0402", {1.00, 1.10}, {0.48, 0.60}, {0.10, 0.30}, 0.40},
    {"0603", {1.50, 1.70}, {0.70, 0.95}, {0.15, 0.40}, 0.60},
    {"0805", {1.85, 2.15}, {1.10, 1.40}, {0.15, 0.65}, 0.65},
    {"1206", {3.05, 3.35}, {1.45, 1.75}, {0.25, 0.75}, 0.71},
    {"1210", {3.05, 3.35}, {2.34, 2.64}, {0.25, 0.75}, 0.71},
    {"2010", {4.85, 5.15}, {2.35, 2.65}, {0.35, 0.85}, 0.71},
    {"2512", {6.15, 6.45}, {3.05, 3.35}, {0.35, 0.85}, 0.71},
};
constexpr ChipBody CAPACITOR_SET[] = {
    {"0402", {0.90, 1.10}, {0.40, 0.60}, {0.10, 0.30}, 0.60},
    {"0603", {1.45, 1.75}, {0.65, 0.95}, {0.20, 0.50}, 0.85},
    {"0805", {1.80, 2.20}, {1.05, 1.45}, {0.25, 0.75}, 1.10},
    {"1206", {3.00, 3.40}, {1.40, 1.80}, {0.25, 0.75}, 1.35},
    {"1210", {3.00, 3.40}, {2.30, 2.70}, {0.25, 0.75}, 1.35},
    {"1812", {4.20, 4.80}, {3.00, 3.40}, {0.25, 0.95}, 1.35},
};
constexpr ChipBody INDUCTOR_SET[] = {
    {"0805", {1.7, 2.3}, {0.6, 1.2}, {0.1, 0.3}, 1.2},
    {"1206", {2.9, 3.5}, {1.3, 1.9}, {0.2, 0.5}, 1.9},
    {"1806", {4.2, 4.8}, {0.6, 1.2}, {0.3, 0.8}, 1.9},
};

struct ChipWords {
  std::string_view ipc;
  std::string_view short_prefix;
  std::string_view word;
};
constexpr ChipWords CHIP_WORDS[] = {
    {"RESC", "R", "resistor"},      {"CAPC", "C", "capacitor"}, {"INDC", "L", "inductor"},
    {"BEADC", "L", "ferrite bead"}, {"LEDC", "LED", "LED"},     {"DIOC", "D", "diode"},
    {"FUSC", "Fuse", "fuse"},
};

// The size table row of a case code exactly as typed.
const ChipSize* chip_size(std::string_view text) {
  const auto by_metric = [](std::string_view code) -> const ChipSize* {
    for (const ChipSize& s : CHIP_SIZES) {
      if (s.metric == code) return &s;
    }
    return nullptr;
  };
  if (text.size() > 5 && text.ends_with("Metric")) {
    return text.size() == 10 ? by_metric(text.substr(0, 4)) : nullptr;
  }
  if (text.ends_with("M")) return text.size() == 5 ? by_metric(text.substr(0, 4)) : nullptr;
  if (text.size() != 4) return nullptr;
  for (const ChipSize& s : CHIP_SIZES) {
    if (s.imperial == text) return &s;
  }
  return by_metric(text);
}

template <std::size_t N>
const ChipBody* find_body(const ChipBody (&set)[N], std::string_view imperial) {
  for (const ChipBody& b : set) {
    if (b.imperial == imperial) return &b;
  }
  return nullptr;
}

std::optional<ChipBody> chip_body(ChipKind kind, std::string_view imperial) {
  if (imperial == "0201") {
    return ChipBody{
        "0201", {0.57, 0.63}, {0.27, 0.33}, {0.10, 0.20}, kind == ChipKind::resistor ? 0.26 : 0.33};
  }
  const ChipBody* b = nullptr;
  if (kind == ChipKind::resistor || kind == ChipKind::fuse) {
    b = find_body(RESISTOR_SET, imperial);
    if (!b) b = find_body(CAPACITOR_SET, imperial);
  } else if (kind == ChipKind::inductor) {
    b = find_body(INDUCTOR_SET, imperial);
    if (!b) b = find_body(CAPACITOR_SET, imperial);
    if (!b) b = find_body(RESISTOR_SET, imperial);
  } else {
    b = find_body(CAPACITOR_SET, imperial);
    if (!b) b = find_body(RESISTOR_SET, imperial);
  }
  if (!b) return std::nullopt;
  return *b;
}

struct ChipGoals {
  double toe;   // per end
  double side;  // both sides together
  double courtyard;
};
ChipGoals chip_goals(Density d, bool small) {
  switch (d) {
    case Density::most:
      return {small ? 0.30 : 0.55, 0.10, small ? 0.20 : 0.50};
    case Density::nominal:
      return {small ? 0.20 : 0.35, 0.0, small ? 0.15 : 0.25};
    case Density::least:
      break;
  }
  return {small ? 0.10 : 0.15, -0.10, 0.10};
}

Pin1Bar cathode_bar(double z, double g, double half_height) {
  return Pin1Bar{
      .bracket = true, .leg_x = (z + g) / 4, .x = -z / 2, .y1 = -half_height, .y2 = half_height};
}

double mid(MinMax r) {
  return (r[0] + r[1]) / 2;
}

// ---- sod, melf, molded-body ----

struct TwoTerminalGoals {
  double toe, heel, side;  // totals over both ends or both sides
};
constexpr TwoTerminalGoals SOD_GOALS[] = {{1.1, 0.9, 0.1}, {0.7, 0.7, 0.06}, {0.3, 0.5, 0.02}};
constexpr TwoTerminalGoals MELF_GOALS[] = {{1.2, 0.4, 0.2}, {0.8, 0.2, 0.1}, {0.4, 0.04, 0.02}};
constexpr TwoTerminalGoals MOLDED_GOALS[] = {{1.6, 0.5, 0.02}, {1.0, 0.3, -0.1}, {0.4, 0.14, -0.2}};
constexpr double TWO_TERMINAL_COURTYARD[] = {0.5, 0.25, 0.1};

struct Lands {
  double z, g, x;
};

Lands two_terminal_lands(const TwoTerminalDims& d, const TwoTerminalGoals& goals) {
  const double cl = d.span[1] - d.span[0];
  const double ct = d.terminal_length[1] - d.terminal_length[0];
  const double cw = d.terminal_width[1] - d.terminal_width[0];
  const double s_min = d.span[0] - 2 * d.terminal_length[1];
  const double s_max = d.span[1] - 2 * d.terminal_length[0];
  const double cs = std::sqrt(2 * ct * ct + cl * cl);
  const double s = s_max - (s_max - s_min - cs) / 2;
  const double z = std::sqrt(cl * cl + TOLERANCE_SQUARED) + (goals.toe + d.span[0]);
  const double g = s - goals.heel - std::sqrt(cs * cs + TOLERANCE_SQUARED);
  const double x = std::sqrt(cw * cw + TOLERANCE_SQUARED) + (goals.side + d.terminal_width[0]);
  Lands out{on_land_grid(z), on_land_grid(g), on_land_grid(x)};
  if (out.g < LEAST_GAP) out.g = LEAST_GAP;
  return out;
}

Body two_terminal_body(BodyFamily family, const TwoTerminalDims& d) {
  Body body = Body::make(family, {d.body_length, d.body_width, d.height});
  body.leads = Leads{.pitch = 0.0,
                     .span = mid(d.span),
                     .width = mid(d.terminal_width),
                     .length = mid(d.terminal_length),
                     .count = 2};
  return body;
}

struct SodPreset {
  std::string_view name;
  TwoTerminalDims dims;
};
const SodPreset SOD_PRESETS[] = {
    {"SOD-123", {{3.55, 3.85}, {0.25, 0.60}, {0.45, 0.65}, 2.7, 1.55, 1.35}},
    {"SOD-323", {{2.30, 2.70}, {0.15, 0.45}, {0.25, 0.40}, 1.7, 1.25, 1.1}},
    {"SOD-523", {{1.55, 1.70}, {0.10, 0.30}, {0.26, 0.34}, 1.2, 0.8, 0.65}},
};

struct MoldedPreset {
  std::string_view name;
  std::string_view alias;
  std::string_view prefix;
  TwoTerminalDims dims;
};
const MoldedPreset MOLDED_PRESETS[] = {
    {"SMA", "D_SMA", "DIOM", {{4.93, 5.28}, {0.76, 1.52}, {1.25, 1.65}, 4.25, 2.67, 2.29}},
    {"SMB", "D_SMB", "DIOM", {{5.21, 5.59}, {0.76, 1.52}, {1.96, 2.21}, 4.3, 3.62, 2.41}},
    {"SMC", "D_SMC", "DIOM", {{7.75, 8.13}, {0.76, 1.52}, {2.90, 3.20}, 6.86, 5.91, 2.62}},
    {"3216-18", "CP_EIA-3216-18", "CAPM", {{3.0, 3.4}, {0.5, 1.1}, {1.17, 1.21}, 3.2, 1.6, 1.8}},
    {"3528-21", "CP_EIA-3528-21", "CAPM", {{3.3, 3.7}, {0.5, 1.1}, {2.19, 2.21}, 3.5, 2.8, 2.1}},
    {"6032-28", "CP_EIA-6032-28", "CAPM", {{5.7, 6.3}, {1.0, 1.6}, {2.19, 2.21}, 6.0, 3.2, 2.8}},
    {"7343-31", "CP_EIA-7343-31", "CAPM", {{7.0, 7.6}, {1.0, 1.6}, {2.39, 2.41}, 7.3, 4.3, 3.1}},
};

struct MelfData {
  TwoTerminalDims dims;  // span = length, terminal = end cap, width = diameter
  double length, diameter, cap;
  std::string_view word;
};
const MelfData MELF_DATA[] = {
    {{{3.3, 3.7}, {0.41, 0.55}, {1.60, 1.70}, 3.5, 1.65, 1.65}, 3.5, 1.65, 0.48, "MiniMELF"},
    {{{4.8, 5.2}, {0.36, 0.50}, {2.44, 2.54}, 5.0, 2.49, 2.49}, 5.0, 2.49, 0.43, "MELF"},
};

std::size_t at(Density d) {
  return static_cast<std::size_t>(d);
}

}  // namespace

// ---- chip ----

BuildResult chip_footprint(const ChipParams& p) {
  const ChipSize* size = chip_size(p.size);
  if (!size) {
    std::string list;
    for (const ChipSize& s : CHIP_SIZES) {
      if (!list.empty()) list += ", ";
      list += s.imperial;
    }
    return std::unexpected("`" + p.size + "` is not a chip size: use one of " + list +
                           " (or metric codes like `1005Metric`).");
  }
  const ChipWords& words = CHIP_WORDS[static_cast<std::size_t>(p.kind)];
  const auto body = chip_body(p.kind, size->imperial);
  if (!body) {
    return std::unexpected("There's no " + std::string(words.word) + " body data for size " +
                           std::string(size->imperial) + ".");
  }
  const ChipBody& b = *body;
  const bool small = mid(b.l) < 1.55;
  const ChipGoals goals = chip_goals(p.density, small);

  const double cl = b.l[1] - b.l[0];
  const double ct = b.t[1] - b.t[0];
  const double cw = b.w[1] - b.w[0];
  const double s_min = b.l[0] - 2 * b.t[1];
  const double s_max = b.l[1] - 2 * b.t[0];
  const double cs = std::sqrt(cl * cl + 2 * ct * ct);
  const double s_adj = s_max - (s_max - s_min - cs) / 2;
  const double z = on_land_grid(b.l[0] + 2 * goals.toe + std::sqrt(cl * cl + TOLERANCE_SQUARED));
  double g = on_land_grid(s_adj - std::sqrt(cs * cs + TOLERANCE_SQUARED));
  const double x = on_land_grid(b.w[0] + goals.side + std::sqrt(cw * cw + TOLERANCE_SQUARED));
  if (g < LEAST_GAP) g = LEAST_GAP;

  FootprintSketch sketch;
  sketch.pads = {Pad::smd_roundrect("1", {-(z + g) / 4, 0.0}, {(z - g) / 2, x}),
                 Pad::smd_roundrect("2", {(z + g) / 4, 0.0}, {(z - g) / 2, x})};
  const std::string letter(density_letter(p.density));
  sketch.name =
      std::string(words.ipc) + std::string(size->metric) + "X" + mm_hundredths_text(b.h) + letter;
  sketch.aliases = {std::string(words.short_prefix) + "_" + std::string(size->imperial) + "_" +
                    std::string(size->metric) + "Metric"};
  sketch.description = "Chip " + std::string(words.word) + " " + std::string(size->imperial) +
                       " (" + std::string(size->metric) + " metric), IPC-7351B " +
                       std::string(density_text(p.density)) + " density";
  sketch.body = Body::make(BodyFamily::chip, {mid(b.l), mid(b.w), b.h});
  sketch.body.leads =
      Leads{.pitch = 0.0, .span = mid(b.l), .width = mid(b.w), .length = mid(b.t), .count = 2};
  if (p.kind == ChipKind::led || p.kind == ChipKind::diode) {
    sketch.pin1 = cathode_bar(z, g, std::max(x / 2, mid(b.w) / 2));
    sketch.bounds_points = {{-z / 2 - BAR_ROOM, 0.0}};
  }
  sketch.courtyard_margin = goals.courtyard;
  sketch.mount = Mount::smd;
  return finish_footprint(std::move(sketch));
}

BuildResult build_chip(const ChipParams& p) {
  return chip_footprint(p);
}

// ---- two-terminal ----

std::optional<std::string> check(const TwoTerminalDims& d) {
  if (auto e = check_mm_range("span", d.span)) return e;
  if (auto e = check_mm_range("terminalLength", d.terminal_length)) return e;
  if (auto e = check_mm_range("terminalWidth", d.terminal_width)) return e;
  if (!(d.body_length > 0 && d.body_width > 0 && d.height > 0)) {
    return "`bodyLength`, `bodyWidth` and `height` must be positive.";
  }
  if (!(2 * d.terminal_length[1] < d.span[1])) return "The terminals are longer than the part.";
  return std::nullopt;
}

Footprint two_terminal_footprint(TwoTerminalLands l) {
  const double z = l.z;
  const double g = l.g;
  FootprintSketch sketch;
  sketch.pads = {Pad::smd_roundrect("1", {-(z + g) / 4, 0.0}, {(z - g) / 2, l.x}),
                 Pad::smd_roundrect("2", {(z + g) / 4, 0.0}, {(z - g) / 2, l.x})};
  if (l.polarized) {
    // A body width that is no number leaves the land width to decide.
    const double half_body = l.body.size[1] / 2;
    const double v = std::isnan(half_body) ? l.x / 2 : std::max(l.x / 2, half_body);
    sketch.pin1 = cathode_bar(z, g, v);
    sketch.bounds_points = {{-z / 2 - BAR_ROOM, 0.0}};
  }
  sketch.body = std::move(l.body);
  sketch.name = std::move(l.name);
  sketch.aliases = {std::move(l.alias)};
  sketch.description = std::move(l.description);
  sketch.courtyard_margin = l.courtyard_margin;
  sketch.mount = Mount::smd;
  return finish_footprint(std::move(sketch));
}

BuildResult build_sod(const SodParams& p) {
  TwoTerminalDims dims;
  std::string package;
  if (p.dims) {
    dims = *p.dims;
    package = p.package.value_or("SOD");
  } else if (!p.package) {
    return std::unexpected(
        std::string("Give a `package` (SOD-123, SOD-323, SOD-523) or the `dims`."));
  } else {
    std::string_view wanted = *p.package;
    if (wanted == "SC-76") wanted = "SOD-323";
    if (wanted == "SC-79") wanted = "SOD-523";
    const SodPreset* preset = nullptr;
    for (const SodPreset& s : SOD_PRESETS) {
      if (s.name == wanted) preset = &s;
    }
    if (!preset) {
      return std::unexpected("`" + *p.package +
                             "` has no preset: SOD-123, SOD-323 and SOD-523 do; give other SOD "
                             "sizes their `dims` from the datasheet.");
    }
    dims = preset->dims;
    package = preset->name;
  }
  if (auto e = check(dims)) return std::unexpected(std::move(*e));
  const Lands lands = two_terminal_lands(dims, SOD_GOALS[at(p.density)]);
  TwoTerminalLands t;
  t.body = two_terminal_body(BodyFamily::gull_wing, dims);
  t.name = "SOD" + mm_hundredths_text(mid(dims.span)) + mm_tenths_text(dims.body_width) + "X" +
           mm_hundredths_text(dims.height) + std::string(density_letter(p.density));
  t.alias = "D_" + package;
  t.description = package + " diode, IPC-7351B " + std::string(density_text(p.density));
  t.z = lands.z;
  t.g = lands.g;
  t.x = lands.x;
  t.courtyard_margin = TWO_TERMINAL_COURTYARD[at(p.density)];
  t.polarized = true;
  return two_terminal_footprint(std::move(t));
}

BuildResult build_melf(const MelfParams& p) {
  const MelfData& m = MELF_DATA[static_cast<std::size_t>(p.package)];
  const Lands lands = two_terminal_lands(m.dims, MELF_GOALS[at(p.density)]);
  TwoTerminalLands t;
  t.body = Body::make(BodyFamily::melf, {m.length, m.diameter, m.diameter});
  t.body.leads =
      Leads{.pitch = 0.0, .span = m.length, .width = m.diameter, .length = m.cap, .count = 2};
  t.name = "DIOMELF" + mm_tenths_text(m.length) + mm_tenths_text(m.diameter) +
           std::string(density_letter(p.density));
  t.alias = "D_" + std::string(m.word);
  t.description = std::string(m.word) + " diode (cylindrical end caps), IPC-7351B " +
                  std::string(density_text(p.density));
  t.z = lands.z;
  t.g = lands.g;
  t.x = lands.x;
  t.courtyard_margin = TWO_TERMINAL_COURTYARD[at(p.density)];
  t.polarized = true;
  return two_terminal_footprint(std::move(t));
}

BuildResult build_molded_body(const MoldedParams& p) {
  TwoTerminalDims dims;
  std::string prefix = "DIOM";
  std::string alias;
  if (p.dims) {
    dims = *p.dims;
    alias = p.package.value_or("Molded");
  } else if (!p.package) {
    return std::unexpected(std::string("Give a `package` or the `dims`."));
  } else {
    std::string_view wanted = *p.package;
    if (wanted == "DO-214AC") wanted = "SMA";
    if (wanted == "DO-214AA") wanted = "SMB";
    if (wanted == "DO-214AB") wanted = "SMC";
    const MoldedPreset* preset = nullptr;
    for (const MoldedPreset& m : MOLDED_PRESETS) {
      if (m.name == wanted) preset = &m;
    }
    if (!preset) {
      return std::unexpected("`" + *p.package +
                             "` is not a molded-body preset: use SMA, SMB, SMC, 3216-18, 3528-21, "
                             "6032-28 or 7343-31, or give `dims`.");
    }
    dims = preset->dims;
    prefix = preset->prefix;
    alias = preset->alias;
  }
  if (auto e = check(dims)) return std::unexpected(std::move(*e));
  const Lands lands = two_terminal_lands(dims, MOLDED_GOALS[at(p.density)]);
  TwoTerminalLands t;
  t.body = two_terminal_body(BodyFamily::molded_body, dims);
  t.name = prefix + mm_tenths_text(mid(dims.span)) + mm_tenths_text(dims.body_width) + "X" +
           mm_hundredths_text(dims.height) + std::string(density_letter(p.density));
  t.description = alias + " molded body, IPC-7351B " + std::string(density_text(p.density));
  t.alias = std::move(alias);
  t.z = lands.z;
  t.g = lands.g;
  t.x = lands.x;
  t.courtyard_margin = TWO_TERMINAL_COURTYARD[at(p.density)];
  t.polarized = p.polarized;
  return two_terminal_footprint(std::move(t));
}

}  // namespace kv_library
