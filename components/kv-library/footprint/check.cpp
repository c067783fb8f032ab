#include "kv-library/footprint/check.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "kv-geom/point.hpp"
#include "kv-geom/spatial.hpp"
#include "kv-library/names.hpp"
#include "kv-model/text.hpp"

namespace kv_library {
namespace {

constexpr double PAD_LIMIT = 500.0;     // mm, pad centres and sizes
constexpr double DRAWN_LIMIT = 500.0;   // mm, courtyard, drawings, keep-outs, pin 1
constexpr double FIT_TOLERANCE = 1e-9;  // mm
constexpr std::size_t MODEL_TEXT_BYTES = 300;

bool below(double v, double limit) {
  return std::isfinite(v) && std::abs(v) < limit;
}

bool point_inside(const Point& p) {
  return below(p[0], DRAWN_LIMIT) && below(p[1], DRAWN_LIMIT);
}

bool points_inside(const std::vector<Point>& pts) {
  for (const Point& p : pts) {
    if (!point_inside(p)) return false;
  }
  return true;
}

bool graphic_inside(const Graphic& g) {
  return std::visit(
      [](const auto& d) {
        using D = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<D, GraphicLine> || std::is_same_v<D, GraphicRect>) {
          return point_inside(d.start) && point_inside(d.end);
        } else if constexpr (std::is_same_v<D, GraphicArc>) {
          return point_inside(d.start) && point_inside(d.mid) && point_inside(d.end);
        } else if constexpr (std::is_same_v<D, GraphicCircle>) {
          return point_inside(d.center);
        } else if constexpr (std::is_same_v<D, GraphicPolygon>) {
          return points_inside(d.points);
        } else {
          return point_inside(d.at);
        }
      },
      g);
}

// The courtyard, drawing, keep-out and pin-1 points end up as integer
// nanometres on the board; a huge or non-finite one would overflow there.
bool drawn_points_inside(const Footprint& fp) {
  if (!points_inside(fp.courtyard)) return false;
  for (const Graphic& g : fp.graphics) {
    if (!graphic_inside(g)) return false;
  }
  for (const Keepout& k : fp.keepouts) {
    if (!points_inside(k.polygon)) return false;
  }
  return !fp.pin1 || point_inside(*fp.pin1);
}

// The sentence of one pad, or nothing.
std::optional<std::string> check_pad(const Pad& pad, const std::string& fp_label,
                                     std::size_t position) {
  if (!pad.number.empty()) {
    if (auto e = check_pin_name(fp_label + " pad number", pad.number)) return e;
  }
  const std::string label =
      fp_label + " pad " + (pad.number.empty() ? std::to_string(position) : pad.number);
  const bool placed = below(pad.at[0], PAD_LIMIT) && below(pad.at[1], PAD_LIMIT) &&
                      pad.size[0] > 0.0 && pad.size[0] < PAD_LIMIT && pad.size[1] > 0.0 &&
                      pad.size[1] < PAD_LIMIT;
  if (!placed) return label + " needs a finite position and a positive size.";
  if (pad.layers.empty()) return label + " is on no layers.";

  if (pad.type == PadType::tht || pad.type == PadType::npth) {
    if (!pad.drill) return label + " is a through-hole pad without a drill.";
    const Drill& d = *pad.drill;
    double hole_w = 0.0;
    double hole_l = 0.0;
    bool good = false;
    if (d.diameter) {
      const double dia = *d.diameter;
      good = dia > 0.0 && dia < PAD_LIMIT && !d.slot;
      hole_w = hole_l = dia;
    } else if (d.slot) {
      hole_w = (*d.slot)[0];
      hole_l = (*d.slot)[1];
      good = hole_w > 0.0 && hole_l >= hole_w && std::isfinite(hole_l) && hole_l < PAD_LIMIT;
    }
    if (!good) {
      return label +
             " needs a drill with a positive `diameter` or a `slot` [width, length] with length "
             "\u2265 width.";
    }
    if (pad.type == PadType::tht) {
      const double w = pad.size[0];
      const double h = pad.size[1];
      const bool fits = (hole_w <= h + FIT_TOLERANCE && hole_l <= w + FIT_TOLERANCE) ||
                        (hole_w <= w + FIT_TOLERANCE && hole_l <= h + FIT_TOLERANCE);
      if (!fits) return label + "'s drill is bigger than its copper.";
    }
  } else if (pad.drill) {
    return label + " is an SMD pad with a drill.";
  }

  switch (pad.shape) {
    case PadShape::circle:
      if (!(std::abs(pad.size[0] - pad.size[1]) <= FIT_TOLERANCE)) {
        return label + " is a circle with different width and height.";
      }
      break;
    case PadShape::rect:
    case PadShape::oval:
      break;
    case PadShape::roundrect:
      if (!(pad.roundrect_ratio && *pad.roundrect_ratio >= 0.0 && *pad.roundrect_ratio <= 0.5)) {
        return label + " needs a `roundrectRatio` from 0 to 0.5.";
      }
      break;
    case PadShape::chamfered_rect:
      if (!(pad.chamfer_ratio && *pad.chamfer_ratio >= 0.0 && *pad.chamfer_ratio <= 0.5 &&
            !pad.chamfer.empty())) {
        return label + " needs a `chamferRatio` from 0 to 0.5 and the `chamfer` corners.";
      }
      break;
    case PadShape::trapezoid:
      if (!pad.trapezoid_delta) return label + " needs a `trapezoidDelta`.";
      break;
    case PadShape::custom:
      if (pad.polygon.size() < 3) return label + " needs a `polygon` of at least 3 points.";
      break;
  }
  if (pad.paste_ratio && !(std::abs(*pad.paste_ratio) <= 1.0)) {
    return label + " has a paste ratio outside \u22121 to 1.";
  }
  return std::nullopt;
}

// The copper sides a pad is on: 1 the front, 2 the back. A plated hole joins
// every side; a bare hole has no copper.
unsigned copper_sides(const Pad& pad) {
  if (pad.type == PadType::npth) return 0;
  unsigned sides = pad.type == PadType::tht ? 3u : 0u;
  for (Layer l : pad.layers) {
    if (l == Layer::f_cu) sides |= 1u;
    if (l == Layer::b_cu) sides |= 2u;
    if (l == Layer::all_cu) sides |= 3u;
  }
  return sides;
}

// A box holding a pad's copper outline, to find the pairs worth deciding. A
// built-in shape lies inside its rectangle turned about the pad's centre (with
// a margin for the rounding of the turn), which saves making the outline; a
// trapezoid or custom outline takes its own envelope.
Bounds copper_box(const Pad& pad) {
  switch (pad.shape) {
    case PadShape::rect:
    case PadShape::chamfered_rect:
    case PadShape::roundrect:
    case PadShape::oval:
    case PadShape::circle: {
      constexpr double SLACK = 1e-6;  // mm
      const double theta = pad.rotation * (std::numbers::pi / 180.0);
      const double c = std::abs(std::cos(theta));
      const double s = std::abs(std::sin(theta));
      const double w = pad.size[0] / 2;
      const double h = pad.size[1] / 2;
      const double ex = w * c + h * s + SLACK;
      const double ey = w * s + h * c + SLACK;
      if (std::isfinite(ex) && std::isfinite(ey)) {
        return {pad.at[0] - ex, pad.at[1] - ey, pad.at[0] + ex, pad.at[1] + ey};
      }
      return bounds(pad);
    }
    default:
      return bounds(pad);
  }
}

// A pad's copper outline in nanometres, as the board takes it; the pads were
// checked to lie well inside the range first.
kv_geom::PolygonSet copper_outline(const Pad& pad) {
  kv_geom::Contour ring;
  for (const Point& p : polygon(pad)) {
    if (auto q = kv_geom::point_from_mm(p[0], p[1])) ring.points.push_back(*q);
  }
  return kv_geom::PolygonSet::from_contour(std::move(ring));
}

// Two copper pads of different numbers that overlap or touch on a side they
// share would join two pins on every board. Pads of one number may overlap:
// that is one pad drawn in pieces. A pad lying exactly on another (the same
// copper outline) is one land given two numbers, as a USB-C receptacle gives
// its paired ground and power contacts; the part maps both to one pin. Pairs
// whose boxes meet are found by a sweep along x and decided exactly in the
// order of the pads, so the first pair is always the same.
std::optional<std::string> check_pad_shorts(const Footprint& fp, const std::string& label) {
  struct Item {
    std::size_t pad;
    Bounds box;
    unsigned sides;
  };
  std::vector<Item> items;
  for (std::size_t i = 0; i < fp.pads.size(); ++i) {
    const Pad& pad = fp.pads[i];
    const unsigned sides = copper_sides(pad);
    if (sides == 0 || pad.number.empty()) continue;
    items.push_back({i, copper_box(pad), sides});
  }
  std::sort(items.begin(), items.end(),
            [](const Item& a, const Item& b) { return a.box.min_x < b.box.min_x; });
  std::vector<std::pair<std::size_t, std::size_t>> meeting;
  for (std::size_t a = 0; a < items.size(); ++a) {
    for (std::size_t b = a + 1; b < items.size() && items[b].box.min_x <= items[a].box.max_x; ++b) {
      const Item& x = items[a];
      const Item& y = items[b];
      if ((x.sides & y.sides) == 0 || y.box.min_y > x.box.max_y || x.box.min_y > y.box.max_y) {
        continue;
      }
      if (fp.pads[x.pad].number == fp.pads[y.pad].number) continue;
      meeting.emplace_back(std::min(x.pad, y.pad), std::max(x.pad, y.pad));
    }
  }
  std::sort(meeting.begin(), meeting.end());
  for (const auto& [i, j] : meeting) {
    if (polygon(fp.pads[i]) == polygon(fp.pads[j])) continue;
    auto index = kv_geom::PolygonIndex::build(copper_outline(fp.pads[i]));
    if (!index || !index->set_within(copper_outline(fp.pads[j]), 0)) continue;
    return label + " has pads " + fp.pads[i].number + " and " + fp.pads[j].number +
           " overlapping or touching: their copper would join two different pins.";
  }
  return std::nullopt;
}

bool model_text_ok(std::string_view text) {
  return text.size() <= MODEL_TEXT_BYTES && !kv_model::trim_white_space(text).empty() &&
         text.find_first_of("\n\r") == std::string_view::npos;
}

// A KiCad library or model name becomes part of a path under KiCad's model
// folder, so it must not climb out of it or name a folder.
bool kicad_part_ok(std::string_view part) {
  return model_text_ok(part) && part.find_first_of("/\\") == std::string_view::npos &&
         part.find("..") == std::string_view::npos;
}

std::int64_t saturating_round(double v) {
  const double r = std::round(v);
  if (std::isnan(r)) return 0;
  if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

}  // namespace

std::optional<std::string> check_footprint(const Footprint& fp) {
  if (kv_model::trim_white_space(fp.name).empty()) return "A footprint needs a name.";
  const std::string label = "Footprint `" + fp.name + "`";
  if (fp.pads.empty()) return label + " has no pads.";
  for (std::size_t i = 0; i < fp.pads.size(); ++i) {
    if (auto e = check_pad(fp.pads[i], label, i + 1)) return e;
  }
  if (auto e = check_pad_shorts(fp, label)) return e;
  if (fp.courtyard.size() < 3) return label + " needs a courtyard polygon.";
  if (!drawn_points_inside(fp)) {
    return label +
           " has a courtyard, drawing, keep-out or pin-1 point 500 mm or more from its "
           "origin.";
  }
  if (fp.model) return check_model3d(*fp.model, label);
  return std::nullopt;
}

std::optional<std::string> check_model3d(const Model3d& model, std::string_view subject) {
  const std::string label(subject);
  if (model.path.has_value() == model.kicad.has_value()) {
    return label +
           "'s 3D model needs one of `path` (a file) or `kicad` (`Lib:Name` of a KiCad model).";
  }
  bool named = true;
  if (model.path) {
    named = model_text_ok(*model.path);
  } else {
    const std::string_view k = *model.kicad;
    const std::size_t colon = k.find(':');
    named = colon != std::string_view::npos && k.find(':', colon + 1) == std::string_view::npos &&
            kicad_part_ok(k.substr(0, colon)) && kicad_part_ok(k.substr(colon + 1));
  }
  if (!named) {
    return label +
           "'s 3D model has a malformed `path` or `kicad` name (`kicad` is `Lib:Name`, like "
           "`Package_SO:SOIC-8_3.9x4.9mm_P1.27mm`).";
  }
  for (int i = 0; i < 3; ++i) {
    const bool placed = std::isfinite(model.offset[i]) && std::abs(model.offset[i]) <= 500.0 &&
                        std::isfinite(model.rotate[i]) && std::abs(model.rotate[i]) <= 360.0;
    if (!placed) {
      return label +
             "'s 3D model needs an `offset` within 500 mm and `rotate` angles within "
             "360\u00b0.";
    }
  }
  for (int i = 0; i < 3; ++i) {
    const double s = model.scale[i];
    if (!(std::isfinite(s) && s > 0.0 && s <= 1000.0)) {
      return label + "'s 3D model needs a `scale` above 0 on each axis.";
    }
  }
  return std::nullopt;
}

std::optional<std::string> check_mm_range(std::string_view name, Point range) {
  const double lo = range[0];
  const double hi = range[1];
  if (std::isfinite(lo) && lo > 0.0 && std::isfinite(hi) && hi < 200.0 && lo <= hi) {
    return std::nullopt;
  }
  return "`" + std::string(name) + "` must be [min, max] in mm with 0 < min \u2264 max.";
}

std::string mm_hundredths_text(double v) {
  return std::to_string(saturating_round(v * 100.0));
}

std::string mm_tenths_text(double v) {
  const std::int64_t n = saturating_round(v * 10.0);
  std::string digits = std::to_string(n);
  if (n < 0) digits.erase(0, 1);
  const std::size_t width = n < 0 ? 1 : 2;  // the sign counts towards the two characters
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return (n < 0 ? "-" : "") + digits;
}

}  // namespace kv_library
