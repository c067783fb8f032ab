#include "kv-library/footprint/generators/nolead.hpp"

#include <cmath>

#include "kv-library/footprint/check.hpp"
#include "kv-library/footprint/finish.hpp"
#include "kv-library/footprint/generators/gullwing.hpp"
#include "kv-library/footprint/paste.hpp"
#include "kv-model/text.hpp"

namespace kv_library {
namespace {

// 0.1^2 + 0.05^2 as computed, a hair above 0.0125.
const double TOLERANCE_SQUARED = 0.1 * 0.1 + 0.05 * 0.05;
constexpr double LEAST_GAP = 0.2;
constexpr double LEAST_COPPER = 0.2;
constexpr double SIDE_GOALS = -0.08;        // both sides together, every density
constexpr double EXPOSED_CLEARANCE = 0.15;  // terminal lands to the exposed pad
constexpr double LEAST_TRIMMED_LAND = 0.2;
constexpr double ARROW_ROOM = 0.385;
constexpr double TOES[] = {0.8, 0.6, 0.4};  // both toes together
constexpr double COURTYARD[] = {0.5, 0.25, 0.1};

double nominal(MinMax r) {
  return (r[0] + r[1]) / 2;
}

GullWingLand axis_land(MinMax l, MinMax t, MinMax w, double toe, double pitch) {
  const double cl = l[1] - l[0];
  const double ct = t[1] - t[0];
  const double cw = w[1] - w[0];
  const double s_min = l[0] - 2 * t[1];
  const double s_max = l[1] - 2 * t[0];
  const double cs = std::sqrt(cl * cl + 2 * ct * ct);
  const double s_adj = s_max - (s_max - s_min - cs) / 2;
  GullWingLand land;
  land.z = std::round((l[0] + toe + std::sqrt(cl * cl + TOLERANCE_SQUARED)) / 0.05) * 0.05;
  land.g = std::max(std::round((s_adj - std::sqrt(cs * cs + TOLERANCE_SQUARED)) / 0.05) * 0.05,
                    LEAST_GAP);
  land.x = std::min(
      std::round((w[0] + SIDE_GOALS + std::sqrt(cw * cw + TOLERANCE_SQUARED)) / 0.05) * 0.05,
      pitch - LEAST_COPPER);
  return land;
}

// Moves the lands' inner ends out to 0.15 mm from the exposed pad, when the
// package's own terminals end outside it and the land stays 0.2 mm long.
bool trim_heels(GullWingLand& land, double exposed, MinMax body, MinMax terminal) {
  if (!(nominal(body) / 2 - nominal(terminal) > exposed / 2)) return false;
  const double wanted = std::ceil((exposed + 2 * EXPOSED_CLEARANCE) / 0.05 - 1e-9) * 0.05;
  if (!(wanted > land.g && (land.z - wanted) / 2 >= LEAST_TRIMMED_LAND)) return false;
  land.g = wanted;
  return true;
}

}  // namespace

std::string mm_text(double v) {
  // One rule for every two-decimal millimetre text of library names.
  return pad_dim_text(v);
}

BuildResult no_lead_footprint(const NoLeadParams& p) {
  if (p.pins_y < 1 || p.pins_y > 64 || p.pins_x > 64) {
    return std::unexpected(std::string("`pinsY` must be 1 to 64 and `pinsX` 0 to 64."));
  }
  for (const auto& [key, range] : {std::pair{"bodyX", p.body_x}, std::pair{"bodyY", p.body_y},
                                   std::pair{"terminalLength", p.terminal_length},
                                   std::pair{"terminalWidth", p.terminal_width}}) {
    if (auto e = check_mm_range(key, range)) return std::unexpected(std::move(*e));
  }
  if (!(p.pitch > 0.2 && p.pitch < 3 && p.terminal_width[1] < p.pitch)) {
    return std::unexpected(
        std::string("`pitch` must be 0.2 to 3 mm and wider than the terminals."));
  }
  const bool quad = p.pins_x > 0;
  GullWingLand lx, ly;
  bool trimmed = false;
  if (p.land) {
    auto checked = p.land->check();
    if (!checked) return std::unexpected(std::move(checked.error()));
    lx = ly = {checked->z, checked->g, checked->x};
  } else {
    const double toe = TOES[static_cast<std::size_t>(p.density)];
    lx = axis_land(p.body_x, p.terminal_length, p.terminal_width, toe, p.pitch);
    ly = axis_land(p.body_y, p.terminal_length, p.terminal_width, toe, p.pitch);
    if (p.exposed_pad) {
      trimmed = trim_heels(lx, (*p.exposed_pad)[0], p.body_x, p.terminal_length);
      if (quad)
        trimmed = trim_heels(ly, (*p.exposed_pad)[1], p.body_y, p.terminal_length) || trimmed;
    }
  }
  std::vector<Pad> pads = quad_pads(p.pins_x, p.pins_y, p.pitch, lx, ly);
  // Nothing else keeps the rows apart at the corners, or neighbours apart
  // under a `land` as wide as the pitch.
  if (pads_short(pads)) return std::unexpected(std::string(PADS_OVERLAP));
  const std::uint32_t n = 2 * (p.pins_x + p.pins_y);

  if (!p.exposed_pad) {
    if (p.thermal_vias || p.exposed_pad_number || p.paste_gap || p.paste_inset) {
      return std::unexpected(
          std::string("`thermalVias`, `exposedPadNumber`, `pasteGap` and `pasteInset` need an "
                      "`exposedPad`."));
    }
  } else {
    const Point e = *p.exposed_pad;
    if (!(e[0] > 0 && e[0] < p.body_x[0] && e[1] > 0 && e[1] < p.body_y[0])) {
      return std::unexpected(std::string("`exposedPad` must be smaller than the body."));
    }
    std::optional<double> crowded;
    if (e[0] / 2 > lx.g / 2 - EXPOSED_CLEARANCE + 1e-9) {
      crowded = lx.g / 2;
    } else if (quad && e[1] / 2 > ly.g / 2 - EXPOSED_CLEARANCE + 1e-9) {
      crowded = ly.g / 2;
    }
    if (crowded) {
      return std::unexpected(
          "The exposed pad comes within 0.15 mm of the terminal pads (they start " +
          mm_text(*crowded) +
          " mm from the center). Their heels give way only to an exposed pad the package's "
          "terminals clear, without a `land`: check the exposed pad's size and the terminals' "
          "length.");
    }
    const std::string number = p.exposed_pad_number.value_or(default_exposed_pad_number(n));
    Pad pad = Pad::smd(number, PadShape::rect, {0.0, 0.0}, e);
    pad.layers = {Layer::f_cu, Layer::f_mask};
    pad.zone_connection = ZoneConnection::solid;
    pad.property = PadProperty::heatsink;
    pads.push_back(std::move(pad));
    auto spec = resolve_paste(p.paste_coverage, p.paste_gap, p.paste_inset);
    if (!spec) return std::unexpected(std::move(spec.error()));
    auto windows = paste_grid({0.0, 0.0}, e, *spec);
    if (!windows) return std::unexpected(std::move(windows.error()));
    pads.insert(pads.end(), windows->begin(), windows->end());
    if (p.thermal_vias) {
      auto vias = thermal_via_pads(number, e, *p.thermal_vias);
      if (!vias) return std::unexpected(std::move(vias.error()));
      pads.insert(pads.end(), vias->begin(), vias->end());
    }
  }

  const bool exposed = p.exposed_pad.has_value();
  const std::string pitch = kv_model::plain_decimal(p.pitch);
  const std::string bx = mm_text(nominal(p.body_x));
  const std::string by = mm_text(nominal(p.body_y));
  const std::string prefix2 = quad ? "QFN" : "DFN";
  FootprintSketch sketch;
  sketch.name = std::string(quad ? "QFN" : "SON") + mm_hundredths_text(p.pitch) + "P" +
                mm_hundredths_text(nominal(p.body_x)) + "X" +
                mm_hundredths_text(nominal(p.body_y)) + "X" + mm_hundredths_text(p.height) + "-" +
                std::to_string(std::uint64_t{n} + (exposed ? 1 : 0)) +
                (p.land ? std::string() : std::string(density_letter(p.density)));
  const std::string body = bx + "x" + by + "mm_P" + pitch + "mm";
  sketch.aliases = {prefix2 + "-" + std::to_string(n) +
                    (exposed ? "-1EP_" + body + "_EP" + mm_text((*p.exposed_pad)[0]) + "x" +
                                   mm_text((*p.exposed_pad)[1]) + "mm"
                             : "_" + body)};
  const std::string words(density_text(p.density));
  sketch.description =
      prefix2 + ", " + std::to_string(n) + " pins" + (exposed ? " and exposed pad" : "") + ", " +
      pitch + " mm pitch, " + bx + "x" + by + " mm body, " +
      (p.land    ? std::string("manufacturer's land pattern")
       : trimmed ? "IPC-7351B " + words + ", heels trimmed 0.15 mm clear of the exposed pad"
                 : "IPC-7351B " + words);
  sketch.body = Body::make(BodyFamily::no_lead, {nominal(p.body_x), nominal(p.body_y), p.height});
  sketch.body.leads = Leads{.pitch = p.pitch,
                            .span = nominal(p.body_x),
                            .width = nominal(p.terminal_width),
                            .length = nominal(p.terminal_length),
                            .count = n};
  const Point at = pin1_mark_point(pads.front(), true);
  sketch.pin1 = Pin1Arrow{.at = at, .corner = 0, .sideways = true};
  sketch.bounds_points = {{at[0] - ARROW_ROOM, at[1]}};
  sketch.pads = std::move(pads);
  sketch.courtyard_margin = COURTYARD[static_cast<std::size_t>(p.density)];
  sketch.mount = Mount::smd;
  return finish_footprint(std::move(sketch));
}

BuildResult build_no_lead(const NoLeadParams& p) {
  return no_lead_footprint(p);
}

}  // namespace kv_library
