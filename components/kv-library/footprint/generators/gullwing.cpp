#include "kv-library/footprint/generators/gullwing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "kv-library/footprint/check.hpp"
#include "kv-library/footprint/paste.hpp"
#include "kv-library/names.hpp"
#include "kv-model/text.hpp"

namespace kv_library {
namespace {

constexpr double TOLERANCE_SQUARED = 0.0125;  // F^2 + P^2: 0.1 mm and 0.05 mm
constexpr double LAND_GRID = 0.05;
constexpr double LEAST_GAP = 0.2;
constexpr double LEAST_COPPER = 0.2;        // between neighbouring lands
constexpr double ARROW_ROOM = 0.385;        // the courtyard reaches past the pin-1 arrow
constexpr double EXPOSED_CLEARANCE = 0.15;  // between an exposed pad and the leads
constexpr double TOUCH = 1e-9;              // pads nearer than this touch
constexpr double FINE_PITCH = 0.625;
constexpr double PITCH_TOLERANCE = 1e-9;

double mean(MinMax r) {
  return (r[0] + r[1]) / 2;
}

bool is_127(double pitch) {
  return std::abs(pitch - 1.27) < PITCH_TOLERANCE;
}

Pad land_pad(std::string number, Point at, Point size) {
  return Pad::smd_roundrect(std::move(number), at, size);
}

// ---- pads that short ----

struct Outline {
  std::vector<Point> points;
  Bounds box;
};

// The extent of a convex outline's points along an axis.
std::pair<double, double> project(const std::vector<Point>& pts, double ax, double ay) {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  for (const Point& p : pts) {
    const double v = p[0] * ax + p[1] * ay;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  return {lo, hi};
}

// Separating axes over the edge normals of both outlines (all generated pad
// outlines are convex); apart only with a gap wider than TOUCH on one axis.
bool outlines_apart(const Outline& a, const Outline& b) {
  for (const Outline* o : {&a, &b}) {
    const auto& pts = o->points;
    for (std::size_t i = 0; i < pts.size(); ++i) {
      const Point& p = pts[i];
      const Point& q = pts[(i + 1) % pts.size()];
      const double nx = q[1] - p[1];
      const double ny = p[0] - q[0];
      const double len = std::hypot(nx, ny);
      if (!(len > 0)) continue;
      const auto [alo, ahi] = project(a.points, nx / len, ny / len);
      const auto [blo, bhi] = project(b.points, nx / len, ny / len);
      if (alo > bhi + TOUCH || blo > ahi + TOUCH) return true;
    }
  }
  return false;
}

// ---- small-outline presets ----

struct SoFamily {
  std::string_view name;
  double pitch;
  MinMax lead_span, foot_length, lead_width, body_width;
  double length_tolerance;
  double height;
  std::string_view source;
  std::array<std::pair<std::uint32_t, double>, 6> lengths;  // count: nominal body length
  std::size_t count;
};

const SoFamily SOIC_NARROW{
    "SOIC",     1.27, {5.8, 6.2}, {0.4, 1.27},    {0.31, 0.51},
    {3.8, 4.0}, 0.1,  1.75,       "JEDEC MS-012", {{{8, 4.9}, {14, 8.65}, {16, 9.9}}},
    3};
const SoFamily SOIC_WIDE{"SOIC",
                         1.27,
                         {10.0, 10.65},
                         {0.4, 1.27},
                         {0.31, 0.51},
                         {7.4, 7.6},
                         0.2,
                         2.65,
                         "JEDEC MS-013",
                         {{{16, 10.3}, {18, 11.55}, {20, 12.8}, {24, 15.4}, {28, 17.9}}},
                         5};
const SoFamily TSSOP{"TSSOP",
                     0.65,
                     {6.4 - 0.1, 6.4 + 0.1},
                     {0.45, 0.75},
                     {0.19, 0.30},
                     {4.3, 4.5},
                     0.1,
                     1.2,
                     "JEDEC MO-153",
                     {{{8, 3.0}, {14, 5.0}, {16, 5.0}, {20, 6.5}, {24, 7.8}, {28, 9.7}}},
                     6};
const SoFamily SSOP{
    "SSOP",     0.65, {7.4, 8.2}, {0.55, 0.95},   {0.22, 0.38},
    {5.0, 5.6}, 0.3,  2.0,        "JEDEC MO-150", {{{16, 6.2}, {20, 7.2}, {24, 8.2}, {28, 10.2}}},
    4};

struct SoDims {
  std::uint32_t pins = 0;
  double pitch = 0.0;
  MinMax lead_span{}, foot_length{}, lead_width{}, body_width{}, body_length{};
  double height = 0.0;
  std::string source = "given dimensions";
};

constexpr std::string_view SO_PRESETS =
    "SOIC-8/14/16, SOIC-8-208mil, SOIC-16W/18W/20W/24W/28W, TSSOP-8/14/16/20/24/28, MSOP-8/10 "
    "and SSOP-16/20/24/28";

// Digits with an optional leading "+", at most 32 bits.
std::optional<std::uint32_t> whole_number(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

std::optional<SoDims> so_preset(std::string_view name) {
  SoDims d;
  if (name == "SOIC-8-208mil" || name == "SOIC-8_5.3x5.3mm") {
    d.pins = 8;
    d.pitch = 1.27;
    d.lead_span = {7.7, 8.1};
    d.foot_length = {0.5, 0.8};
    d.lead_width = {0.35, 0.48};
    d.body_width = {5.18, 5.38};
    d.body_length = {5.18, 5.38};
    d.height = 2.16;
    d.source = "Winbond 208-mil SOIC";
    return d;
  }
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view family = name.substr(0, dash);
  std::string_view count_text = name.substr(dash + 1);
  while (count_text.ends_with('W')) count_text.remove_suffix(1);
  const auto pins = whole_number(count_text);
  if (!pins) return std::nullopt;
  const bool wide = name.ends_with('W');
  if (family == "MSOP") {
    if (wide || (*pins != 8 && *pins != 10)) return std::nullopt;
    const bool ten = *pins == 10;
    d.pins = *pins;
    d.pitch = ten ? 0.5 : 0.65;
    d.lead_span = {4.9 - 0.1, 4.9 + 0.1};
    d.foot_length = {0.4, 0.8};
    d.lead_width = ten ? MinMax{0.17, 0.27} : MinMax{0.22, 0.38};
    d.body_width = {2.9, 3.1};
    d.body_length = {2.9, 3.1};
    d.height = 1.1;
    d.source = "JEDEC MO-187";
    return d;
  }
  const SoFamily* f = nullptr;
  if (family == "SOIC") {
    f = wide ? &SOIC_WIDE : &SOIC_NARROW;
  } else if (family == "TSSOP" && !wide) {
    f = &TSSOP;
  } else if (family == "SSOP" && !wide) {
    f = &SSOP;
  }
  if (!f) return std::nullopt;
  for (std::size_t i = 0; i < f->count; ++i) {
    const auto [count, length] = f->lengths[i];
    if (count != *pins) continue;
    d.pins = count;
    d.pitch = f->pitch;
    d.lead_span = f->lead_span;
    d.foot_length = f->foot_length;
    d.lead_width = f->lead_width;
    d.body_width = f->body_width;
    d.body_length = {length - f->length_tolerance, length + f->length_tolerance};
    d.height = f->height;
    d.source = std::string(f->source);
    return d;
  }
  return std::nullopt;
}

std::string missing_key(std::string_view key) {
  return "Give `" + std::string(key) + "` (or a `package` preset).";
}

std::string three_decimals(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

// ---- QFP presets ----

struct QfpPreset {
  std::string_view count;
  std::uint32_t per_side;
  double pitch;
  MinMax lead_span, body, lead_width;
};
const QfpPreset QFP_PRESETS[] = {
    {"32", 8, 0.8, {9 - 0.1, 9 + 0.1}, {7 - 0.1, 7 + 0.1}, {0.3, 0.45}},
    {"44", 11, 0.8, {12 - 0.1, 12 + 0.1}, {10 - 0.1, 10 + 0.1}, {0.3, 0.45}},
    {"48", 12, 0.5, {9 - 0.1, 9 + 0.1}, {7 - 0.1, 7 + 0.1}, {0.17, 0.27}},
    {"64", 16, 0.5, {12 - 0.1, 12 + 0.1}, {10 - 0.1, 10 + 0.1}, {0.17, 0.27}},
    {"100", 25, 0.5, {16 - 0.1, 16 + 0.1}, {14 - 0.1, 14 + 0.1}, {0.17, 0.27}},
};
constexpr MinMax QFP_FOOT{0.45, 0.75};

// ---- SOT data ----

struct SotData {
  std::uint32_t pins;
  double pitch;
  MinMax lead_span, foot_length, lead_width, body_width, body_length;
  double height;
  std::string_view alias;
};
const SotData SOT_DATA[] = {
    {3, 0.95, {2.1, 2.64}, {0.3, 0.6}, {0.3, 0.5}, {1.2, 1.4}, {2.8, 3.04}, 1.12, "SOT-23"},
    {5, 0.95, {2.6, 3.0}, {0.3, 0.6}, {0.3, 0.5}, {1.5, 1.7}, {2.8, 3.0}, 1.45, "SOT-23-5"},
    {6, 0.95, {2.6, 3.0}, {0.3, 0.6}, {0.3, 0.5}, {1.5, 1.7}, {2.8, 3.0}, 1.45, "SOT-23-6"},
    {5,
     0.65,
     {1.8, 2.4},
     {0.26, 0.46},
     {0.15, 0.3},
     {1.15, 1.35},
     {1.8, 2.2},
     1.1,
     "SOT-353_SC-70-5"},
    {6,
     0.65,
     {1.8, 2.4},
     {0.26, 0.46},
     {0.15, 0.3},
     {1.15, 1.35},
     {1.8, 2.2},
     1.1,
     "SOT-363_SC-70-6"},
};

}  // namespace

std::string_view density_letter(Density d) {
  constexpr std::string_view letters[] = {"M", "N", "L"};
  return letters[static_cast<std::size_t>(d)];
}

std::string_view density_text(Density d) {
  constexpr std::string_view words[] = {"most (A)", "nominal (B)", "least (C)"};
  return words[static_cast<std::size_t>(d)];
}

double on_land_grid(double v) {
  return std::round(v / LAND_GRID) * LAND_GRID;
}

DensityGoals gull_wing_goals(Density d, double pitch) {
  const bool coarse = pitch > FINE_PITCH;
  switch (d) {
    case Density::most:
      return {0.55, 0.45, coarse ? 0.05 : 0.01, 0.5};
    case Density::nominal:
      return {0.35, 0.35, coarse ? 0.03 : -0.02, 0.25};
    case Density::least:
      break;
  }
  return {0.15, 0.25, coarse ? 0.01 : -0.04, 0.1};
}

GullWingLand gull_wing_land(MinMax l, MinMax t, MinMax w, const DensityGoals& goals, double pitch) {
  const double cl = l[1] - l[0];
  const double ct = t[1] - t[0];
  const double cw = w[1] - w[0];
  const double s_min = l[0] - 2 * t[1];
  const double s_max = l[1] - 2 * t[0];
  const double cs = std::sqrt(cl * cl + 2 * ct * ct);
  const double s_adj = s_max - (s_max - s_min - cs) / 2;
  GullWingLand land{on_land_grid(l[0] + 2 * goals.toe + std::sqrt(cl * cl + TOLERANCE_SQUARED)),
                    on_land_grid(s_adj - 2 * goals.heel - std::sqrt(cs * cs + TOLERANCE_SQUARED)),
                    on_land_grid(w[0] + 2 * goals.side + std::sqrt(cw * cw + TOLERANCE_SQUARED))};
  land.g = std::max(land.g, LEAST_GAP);
  if (land.x > pitch - LEAST_COPPER) land.x = pitch - LEAST_COPPER;
  return land;
}

std::vector<Pad> two_row_pads(std::uint32_t n, std::span<const std::uint32_t> right_positions,
                              double pitch, const GullWingLand& land) {
  const double l = (land.z - land.g) / 2;
  const double c = (land.z + land.g) / 4;
  const auto row_y = [&](std::uint32_t i) { return (n - 1.0) * pitch / 2 - i * pitch; };
  std::vector<Pad> pads;
  pads.reserve(n + right_positions.size());
  for (std::uint32_t i = 0; i < n; ++i) {
    pads.push_back(land_pad(std::to_string(i + 1), {-c, row_y(i)}, {l, land.x}));
  }
  for (std::size_t k = 0; k < right_positions.size(); ++k) {
    pads.push_back(
        land_pad(std::to_string(n + 1 + k), {c, row_y(right_positions[k])}, {l, land.x}));
  }
  return pads;
}

std::vector<Pad> quad_pads(std::uint32_t columns, std::uint32_t rows, double pitch,
                           const GullWingLand& side, const GullWingLand& end) {
  const auto p = [&](std::uint32_t i, std::uint32_t k) {
    return i * pitch - (k - 1.0) * pitch / 2;
  };
  const double ls = (side.z - side.g) / 2;
  const double cs = (side.z + side.g) / 4;
  const double le = (end.z - end.g) / 2;
  const double ce = (end.z + end.g) / 4;
  std::vector<Pad> pads;
  pads.reserve(2 * (std::size_t{columns} + rows));
  const auto next = [&] { return std::to_string(pads.size() + 1); };
  for (std::uint32_t i = rows; i-- > 0;)
    pads.push_back(land_pad(next(), {-cs, p(i, rows)}, {ls, side.x}));
  for (std::uint32_t i = 0; i < columns; ++i) {
    pads.push_back(land_pad(next(), {p(i, columns), -ce}, {end.x, le}));
  }
  for (std::uint32_t i = 0; i < rows; ++i)
    pads.push_back(land_pad(next(), {cs, p(i, rows)}, {ls, side.x}));
  for (std::uint32_t i = columns; i-- > 0;) {
    pads.push_back(land_pad(next(), {p(i, columns), ce}, {end.x, le}));
  }
  return pads;
}

Footprint finish_gull_wing(std::string name, std::string alias, std::string description,
                           const GullWingDims& d, std::vector<Pad> pads, Density density) {
  FootprintSketch sketch;
  sketch.body =
      Body::make(BodyFamily::gull_wing, {mean(d.body_width), mean(d.body_length), d.height});
  sketch.body.leads = Leads{.pitch = d.pitch,
                            .span = mean(d.lead_span),
                            .width = mean(d.lead_width),
                            .length = mean(d.foot_length),
                            .count = d.pins};
  const Point at = pin1_mark_point(pads.front(), false);
  sketch.pin1 = Pin1Arrow{.at = at, .corner = 0, .sideways = false};
  sketch.bounds_points = {{at[0], at[1] + ARROW_ROOM}};
  sketch.name = std::move(name);
  sketch.aliases = {std::move(alias)};
  sketch.description = std::move(description);
  sketch.pads = std::move(pads);
  sketch.courtyard_margin = gull_wing_goals(density, d.pitch).courtyard;
  sketch.mount = Mount::smd;
  return finish_footprint(std::move(sketch));
}

std::string body_dim_text(double v) {
  const double r = std::round(v * 10 + 1e-6) / 10;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", r);
  std::string s = buf;
  if (s.ends_with(".0")) s.resize(s.size() - 2);
  return s;
}

std::string pad_dim_text(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  if (s.find('.') != std::string::npos) {
    while (s.ends_with('0')) s.pop_back();
    if (s.ends_with('.')) s.pop_back();
  }
  return s;
}

std::string default_exposed_pad_number(std::uint32_t pins) {
  return std::to_string(std::uint64_t{pins} + 1);
}

bool pads_short(std::span<const Pad> pads) {
  std::vector<Outline> outlines;
  std::vector<std::size_t> copper;
  outlines.reserve(pads.size());
  for (std::size_t i = 0; i < pads.size(); ++i) {
    outlines.push_back({polygon(pads[i]), bounds(pads[i])});
    if (counts_for_silk(pads[i]) && pads[i].type != PadType::npth) copper.push_back(i);
  }
  // Sweep by left edge, so only neighbours along X are compared.
  std::sort(copper.begin(), copper.end(), [&](std::size_t a, std::size_t b) {
    return outlines[a].box.min_x < outlines[b].box.min_x;
  });
  for (std::size_t ia = 0; ia < copper.size(); ++ia) {
    const std::size_t a = copper[ia];
    const Bounds& ba = outlines[a].box;
    for (std::size_t ib = ia + 1; ib < copper.size(); ++ib) {
      const std::size_t b = copper[ib];
      const Bounds& bb = outlines[b].box;
      if (bb.min_x > ba.max_x + TOUCH) break;
      if (pads[a].number == pads[b].number) continue;
      if (bb.min_y > ba.max_y + TOUCH || ba.min_y > bb.max_y + TOUCH) continue;
      if (!outlines_apart(outlines[a], outlines[b])) return true;
    }
  }
  return false;
}

// ---- small-outline ----

BuildResult small_outline_footprint(const SmallOutlineParams& p) {
  SoDims d;
  if (!p.package) {
    if (!p.pins) return std::unexpected(missing_key("pins"));
    if (!p.pitch) return std::unexpected(missing_key("pitch"));
    if (!p.lead_span) return std::unexpected(missing_key("leadSpan"));
    if (!p.foot_length) return std::unexpected(missing_key("footLength"));
    if (!p.lead_width) return std::unexpected(missing_key("leadWidth"));
    if (!p.body_width) return std::unexpected(missing_key("bodyWidth"));
    if (!p.body_length) return std::unexpected(missing_key("bodyLength"));
    if (!p.height) return std::unexpected(missing_key("height"));
  } else {
    auto preset = so_preset(*p.package);
    if (!preset) {
      return std::unexpected("`" + *p.package + "` is not a small-outline preset: use " +
                             std::string(SO_PRESETS) + ", or give the dimensions.");
    }
    d = std::move(*preset);
  }
  d.pins = p.pins.value_or(d.pins);
  d.pitch = p.pitch.value_or(d.pitch);
  d.lead_span = p.lead_span.value_or(d.lead_span);
  d.foot_length = p.foot_length.value_or(d.foot_length);
  d.lead_width = p.lead_width.value_or(d.lead_width);
  d.body_width = p.body_width.value_or(d.body_width);
  d.body_length = p.body_length.value_or(d.body_length);
  d.height = p.height.value_or(d.height);

  if (d.pins % 2 != 0 || d.pins < 2 || d.pins > 100) {
    return std::unexpected(
        std::string("A small outline needs an even number of pins from 2 to 100."));
  }
  if (!(d.pitch > 0.2 && d.pitch < 5)) {
    return std::unexpected(std::string("`pitch` must be between 0.2 and 5 mm."));
  }
  for (const auto& [key, range] :
       {std::pair{"leadSpan", d.lead_span}, std::pair{"footLength", d.foot_length},
        std::pair{"leadWidth", d.lead_width}, std::pair{"bodyWidth", d.body_width},
        std::pair{"bodyLength", d.body_length}}) {
    if (auto e = check_mm_range(key, range)) return std::unexpected(std::move(*e));
  }
  if (!(d.lead_width[1] < d.pitch)) {
    return std::unexpected(std::string("`leadWidth` must be narrower than the pitch."));
  }

  GullWingLand land;
  if (p.land) {
    auto checked = p.land->check();
    if (!checked) return std::unexpected(std::move(checked.error()));
    land = {checked->z, checked->g, checked->x};
  } else {
    land = gull_wing_land(d.lead_span, d.foot_length, d.lead_width,
                          gull_wing_goals(p.density, d.pitch), d.pitch);
  }

  const std::uint32_t n = d.pins / 2;
  std::vector<std::uint32_t> right(n);
  for (std::uint32_t k = 0; k < n; ++k) right[k] = n - 1 - k;
  std::vector<Pad> pads = two_row_pads(n, right, d.pitch, land);
  if (pads_short(pads)) return std::unexpected(std::string(PADS_OVERLAP));

  std::optional<Point> exposed;
  if (p.exposed_pad) {
    const ExposedPad& ep = *p.exposed_pad;
    const Point s = ep.size;
    if (!(s[0] > 0 && s[1] > 0 && s[0] < d.body_width[0] && s[1] < d.body_length[1] + 1.0)) {
      return std::unexpected(std::string("The `exposedPad` must fit under the body."));
    }
    if (!(s[0] / 2 <= land.g / 2 - EXPOSED_CLEARANCE)) {
      return std::unexpected("The exposed pad comes within 0.15 mm of the lead pads (they start " +
                             three_decimals(land.g / 2) + " mm from the center).");
    }
    std::string number = ep.number.value_or(default_exposed_pad_number(d.pins));
    if (auto e = check_pin_name("Exposed pad number", number)) return std::unexpected(*e);
    Pad pad = Pad::smd(number, PadShape::rect, {0.0, 0.0}, s);
    pad.zone_connection = ZoneConnection::solid;
    pad.property = PadProperty::heatsink;
    std::vector<Pad> windows;
    if (ep.paste_coverage || ep.paste_gap || ep.paste_inset) {
      pad.layers = {Layer::f_cu, Layer::f_mask};
      auto spec = resolve_paste(ep.paste_coverage, ep.paste_gap, ep.paste_inset);
      if (!spec) return std::unexpected(std::move(spec.error()));
      auto grid = paste_grid({0.0, 0.0}, s, *spec);
      if (!grid) return std::unexpected(std::move(grid.error()));
      windows = std::move(*grid);
    }
    pads.push_back(std::move(pad));
    pads.insert(pads.end(), windows.begin(), windows.end());
    if (ep.thermal_vias) {
      auto vias = thermal_via_pads(number, s, *ep.thermal_vias);
      if (!vias) return std::unexpected(std::move(vias.error()));
      pads.insert(pads.end(), vias->begin(), vias->end());
    }
    exposed = s;
  }

  const std::string letter = p.land ? "" : std::string(density_letter(p.density));
  const std::string prefix = is_127(d.pitch) ? "SOIC" : "SOP";
  const std::uint64_t count = std::uint64_t{d.pins} + (exposed ? 1 : 0);
  const std::string pitch = kv_model::plain_decimal(d.pitch);
  std::string name = prefix + mm_hundredths_text(d.pitch) + "P" +
                     mm_hundredths_text(mean(d.lead_span)) + "X" + mm_hundredths_text(d.height) +
                     "-" + std::to_string(count) + letter;
  std::string family = prefix;
  if (p.package) {
    const std::string_view pk = *p.package;
    if (pk.starts_with("TSSOP")) {
      family = "TSSOP";
    } else if (pk.starts_with("MSOP") || pk.starts_with("SSOP")) {
      family = std::string(pk.substr(0, 4));
    }
  }
  const std::string wide = is_127(d.pitch) && mean(d.body_width) > 7.0 ? "W" : "";
  const std::string body = body_dim_text(mean(d.body_width)) + "x" +
                           body_dim_text(mean(d.body_length)) + "mm_P" + pitch + "mm";
  const std::string tail = exposed ? "-1EP_" + body + "_EP" + pad_dim_text((*exposed)[0]) + "x" +
                                         pad_dim_text((*exposed)[1]) + "mm"
                                   : "_" + body;
  std::string alias = family + "-" + std::to_string(d.pins) + wide + tail;
  std::string description = family + ", " + std::to_string(d.pins) + " pins" +
                            (exposed ? " and exposed pad" : "") + ", " + pitch + " mm pitch (" +
                            d.source + "), " +
                            (p.land ? std::string("manufacturer's land pattern")
                                    : "IPC-7351B " + std::string(density_text(p.density)));
  const GullWingDims dims{d.lead_span,   d.foot_length, d.lead_width, d.body_width,
                          d.body_length, d.pitch,       d.height,     d.pins};
  return finish_gull_wing(std::move(name), std::move(alias), std::move(description), dims,
                          std::move(pads), p.density);
}

BuildResult build_small_outline(const SmallOutlineParams& p) {
  return small_outline_footprint(p);
}

// ---- QFP ----

BuildResult qfp_footprint(const QfpParams& p) {
  std::uint32_t per_side = 0;
  double pitch = 0.0;
  MinMax body{}, lead_span{}, lead_width{};
  double height = 0.0;
  std::string family = "QFP";
  if (!p.package) {
    if (!p.pins_per_side) return std::unexpected(missing_key("pinsPerSide"));
    if (!p.pitch) return std::unexpected(missing_key("pitch"));
    if (!p.body) return std::unexpected(missing_key("body"));
    if (!p.lead_span) return std::unexpected(missing_key("leadSpan"));
    if (!p.lead_width) return std::unexpected(missing_key("leadWidth"));
    if (!p.height) return std::unexpected(missing_key("height"));
  } else {
    const std::string_view pk = *p.package;
    const QfpPreset* preset = nullptr;
    if (pk.find('-') == 4 && (pk.starts_with("LQFP") || pk.starts_with("TQFP"))) {
      for (const QfpPreset& q : QFP_PRESETS) {
        if (pk.substr(5) == q.count) preset = &q;
      }
    }
    if (!preset) {
      return std::unexpected("`" + *p.package +
                             "` is not a QFP preset: use LQFP- or TQFP-32, 44, 48, 64 or 100, or "
                             "give the dimensions.");
    }
    family = std::string(pk.substr(0, 4));
    per_side = preset->per_side;
    pitch = preset->pitch;
    body = preset->body;
    lead_span = preset->lead_span;
    lead_width = preset->lead_width;
    height = family == "LQFP" ? 1.6 : 1.2;
  }
  per_side = p.pins_per_side.value_or(per_side);
  pitch = p.pitch.value_or(pitch);
  body = p.body.value_or(body);
  lead_span = p.lead_span.value_or(lead_span);
  lead_width = p.lead_width.value_or(lead_width);
  height = p.height.value_or(height);
  const MinMax foot = p.foot_length.value_or(QFP_FOOT);

  if (per_side < 2 || per_side > 64) {
    return std::unexpected(std::string("`pinsPerSide` must be 2 to 64."));
  }
  // A pitch of 0.2 mm or less leaves lands of no width; the small outline's
  // pitch and lead-width rules keep every land real.
  if (!(pitch > 0.2 && pitch < 5)) {
    return std::unexpected(std::string("`pitch` must be between 0.2 and 5 mm."));
  }
  for (const auto& [key, range] : {std::pair{"leadSpan", lead_span}, std::pair{"footLength", foot},
                                   std::pair{"leadWidth", lead_width}, std::pair{"body", body}}) {
    if (auto e = check_mm_range(key, range)) return std::unexpected(std::move(*e));
  }
  if (!(lead_width[1] < pitch)) {
    return std::unexpected(std::string("`leadWidth` must be narrower than the pitch."));
  }

  GullWingLand land;
  if (p.land) {
    auto checked = p.land->check();
    if (!checked) return std::unexpected(std::move(checked.error()));
    land = {checked->z, checked->g, checked->x};
  } else {
    land = gull_wing_land(lead_span, foot, lead_width, gull_wing_goals(p.density, pitch), pitch);
  }
  std::vector<Pad> pads = quad_pads(per_side, per_side, pitch, land, land);
  // Nothing else keeps the rows apart at the corners.
  if (pads_short(pads)) return std::unexpected(std::string(PADS_OVERLAP));

  const std::string count = std::to_string(4 * per_side);
  const std::string span = mm_hundredths_text(mean(lead_span));
  const std::string pitch_text = kv_model::plain_decimal(pitch);
  const std::string body_text = body_dim_text(mean(body));
  FootprintSketch sketch;
  sketch.name = "QFP" + mm_hundredths_text(pitch) + "P" + span + "X" + span + "X" +
                mm_hundredths_text(height) + "-" + count +
                (p.land ? std::string() : std::string(density_letter(p.density)));
  sketch.aliases = {family + "-" + count + "_" + body_text + "x" + body_text + "mm_P" + pitch_text +
                    "mm"};
  sketch.description = family + ", " + count + " pins, " + pitch_text + " mm pitch, " + body_text +
                       " mm body, IPC-7351B " + std::string(density_text(p.density));
  sketch.body = Body::make(BodyFamily::gull_wing, {mean(body), mean(body), height});
  sketch.body.leads = Leads{.pitch = pitch,
                            .span = mean(lead_span),
                            .width = mean(lead_width),
                            .length = mean(foot),
                            .count = 4 * per_side};
  const Point at = pin1_mark_point(pads.front(), true);
  sketch.pin1 = Pin1Arrow{.at = at, .corner = 0, .sideways = true};
  sketch.bounds_points = {{at[0] - ARROW_ROOM, at[1]}};
  sketch.pads = std::move(pads);
  sketch.courtyard_margin = gull_wing_goals(p.density, pitch).courtyard;
  sketch.mount = Mount::smd;
  return finish_footprint(std::move(sketch));
}

BuildResult build_qfp(const QfpParams& p) {
  return qfp_footprint(p);
}

// ---- SOT ----

BuildResult sot_footprint(const SotParams& p) {
  const SotData& s = SOT_DATA[static_cast<std::size_t>(p.package)];
  // The SOT packages take the coarse-pitch side goal whatever their pitch.
  DensityGoals goals = gull_wing_goals(p.density, 1.0);
  const GullWingLand land =
      gull_wing_land(s.lead_span, s.foot_length, s.lead_width, goals, s.pitch);
  std::vector<Pad> pads;
  switch (p.package) {
    case SotPackage::sot_23: {
      pads = two_row_pads(2, {}, 2 * s.pitch, land);
      pads.push_back(land_pad("3", {(land.z + land.g) / 4, 0.0}, {(land.z - land.g) / 2, land.x}));
      break;
    }
    case SotPackage::sot_23_5:
    case SotPackage::sc_70_5: {
      constexpr std::uint32_t right[] = {2, 0};
      pads = two_row_pads(3, right, s.pitch, land);
      break;
    }
    case SotPackage::sot_23_6:
    case SotPackage::sc_70_6: {
      constexpr std::uint32_t right[] = {2, 1, 0};
      pads = two_row_pads(3, right, s.pitch, land);
      break;
    }
  }
  const std::string pitch = kv_model::plain_decimal(s.pitch);
  std::string name = "SOT" + mm_hundredths_text(s.pitch) + "P" +
                     mm_hundredths_text(mean(s.lead_span)) + "X" + mm_hundredths_text(s.height) +
                     "-" + std::to_string(s.pins) + std::string(density_letter(p.density));
  std::string description = std::string(s.alias) + ", " + std::to_string(s.pins) + " pins, " +
                            pitch + " mm pitch, IPC-7351B " + std::string(density_text(p.density));
  const GullWingDims dims{s.lead_span,   s.foot_length, s.lead_width, s.body_width,
                          s.body_length, s.pitch,       s.height,     s.pins};
  return finish_gull_wing(std::move(name), std::string(s.alias), std::move(description), dims,
                          std::move(pads), p.density);
}

BuildResult build_sot(const SotParams& p) {
  return sot_footprint(p);
}

}  // namespace kv_library
