// A maker's land pattern given pad by pad (written by a person or by the
// assistant through the part wizard): every value is checked and refused
// with a sentence naming the pad and the key; rings become two copper halves
// (with paste quarters when a gap splits their paste), pads with paste
// windows or a paste grid lose their own paste opening.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "kv-library/footprint/generator.hpp"
#include "kv-library/footprint/generators/maker_common.hpp"
#include "kv-library/footprint/paste.hpp"
#include "kv-model/text.hpp"

namespace kv_library {
namespace {

constexpr double PATTERN_LIMIT = 100.0;  // mm, pad sizes and positions
constexpr double BODY_LIMIT = 200.0;     // mm
constexpr double LEAST_OPENING = 0.3;    // mm of paste that prints well
// The least widths are tested a hair low, so a value computed a little
// under them still passes.
constexpr double LEAST_OPENING_TEST = 0.299999999;
constexpr double LEAST_RING_COPPER_TEST = 0.099999999;
constexpr double LEAST_QUARTER_WIDTH_TEST = 0.199999999;
constexpr double WINDOW_ON_PAD = 0.000001;  // mm
constexpr double ARROW_TAIL = 0.385;
constexpr double BAR_TAIL = 0.32;
constexpr int HALF_RING_STEPS = 12;
constexpr int QUARTER_STEPS = 8;
constexpr double DEG = std::numbers::pi / 180;

using Fail = std::unexpected<std::string>;

std::string pad_label(std::size_t index, const std::string& number) {
  return "Pad " + std::to_string(index + 1) + " (" + (number.empty() ? "unnumbered" : number) + ")";
}

// "{label}: {text}"
std::string pad_label_error(const std::string& label, std::string_view text) {
  return label + ": " + std::string(text);
}

bool size_ok(Point size) {
  return std::isfinite(size[0]) && std::isfinite(size[1]) && size[0] > 0 && size[1] > 0 &&
         size[0] < PATTERN_LIMIT && size[1] < PATTERN_LIMIT;
}

std::string size_error(const std::string& label) {
  return label + " `size` must be positive and under 100 mm.";
}

void drop_paste(Pad& p) {
  std::erase(p.layers, Layer::f_paste);
}

// Points on an arc of radius rho from angle `from` to `to` (radians) in
// `steps` equal steps, ends included, on the 0.001 mm grid.
void arc_points(std::vector<Point>& out, double rho, double from, double to, int steps) {
  for (int k = 0; k <= steps; ++k) {
    const double angle = from + (to - from) * k / steps;
    out.push_back({snap_mm(rho * std::cos(angle)), snap_mm(rho * std::sin(angle))});
  }
}

// The output pads of one pattern pad, or the sentence refusing it.
std::expected<std::vector<Pad>, std::string> expand_pad(const PatternPad& in, std::size_t index,
                                                        bool& plated_hole) {
  const std::string label = pad_label(index, in.number);
  if (!size_ok(in.size)) return Fail(size_error(label));
  const bool placed = std::isfinite(in.at[0]) && std::isfinite(in.at[1]) &&
                      std::abs(in.at[0]) < PATTERN_LIMIT && std::abs(in.at[1]) < PATTERN_LIMIT;
  if (!placed) return Fail(label + " needs a position within 100 mm.");
  const PadShape shape = in.shape.value_or(PadShape::roundrect);
  if (shape != PadShape::rect && shape != PadShape::roundrect && shape != PadShape::circle &&
      shape != PadShape::oval) {
    return Fail(pad_label_error(label, "use `rect`, `roundrect`, `circle` or `oval`."));
  }
  if (in.drill && in.slot) return Fail(pad_label_error(label, "give `drill` or `slot`, not both."));

  const bool hole = in.drill || in.slot;
  std::optional<Drill> drill;
  if (in.drill) drill = maker::round_drill(snap_mm(*in.drill));
  if (in.slot) drill = maker::slot_drill({snap_mm((*in.slot)[0]), snap_mm((*in.slot)[1])});
  Pad pad;
  if (hole && in.kind == PatternPadKind::tht) {
    pad = maker::hole_pad(in.number, PadType::tht, shape, in.at, in.size, *drill);
    plated_hole = true;
  } else if (hole && in.kind == PatternPadKind::npth) {
    if (!in.number.empty()) return Fail(pad_label_error(label, "a bare hole has no pin number."));
    const Point size = in.drill ? Point{*in.drill, *in.drill} : *in.slot;
    pad = maker::hole_pad("", PadType::npth, size[0] == size[1] ? PadShape::circle : PadShape::oval,
                          in.at, size, *drill);
  } else if (hole) {
    return Fail(pad_label_error(label, "an SMD pad has no drill."));
  } else if (in.kind != PatternPadKind::smd) {
    return Fail(pad_label_error(label, "a hole needs a `drill` or `slot`."));
  } else {
    pad = maker::surface_pad(in.number, shape, in.at, in.size);
  }
  if (in.rotation != 0) {
    double r = std::fmod(in.rotation, 360.0);
    if (r < 0) r += 360;
    pad.rotation = std::round(r * 1000) / 1000;
  }
  if (in.mechanical) pad.property = PadProperty::mechanical;
  if (in.exposed) {
    if (in.number.empty() || in.kind != PatternPadKind::smd || in.mechanical) {
      return Fail(
          pad_label_error(label, "an exposed pad is a numbered SMD pad, not a mechanical one."));
    }
    pad.property = PadProperty::heatsink;
    pad.zone_connection = ZoneConnection::solid;
  }

  std::vector<Pad> out;
  if (in.inner) {
    const bool round = shape == PadShape::circle && in.kind == PatternPadKind::smd &&
                       in.size[0] == in.size[1] && !in.paste_coverage && in.paste_windows.empty();
    if (!round) {
      return Fail(pad_label_error(label,
                                  "a ring (`inner`) is a round SMD pad (`\"shape\": \"circle\"`), "
                                  "whose paste only `pasteGap` splits."));
    }
    const double big_r = pad.size[0] / 2;
    const double small_r = *in.inner / 2;
    if (!(*in.inner > 0 && !(big_r - small_r < LEAST_RING_COPPER_TEST))) {
      return Fail(pad_label_error(label,
                                  "a ring's `inner` diameter must be above 0 and leave at least "
                                  "0.1 mm of copper."));
    }
    if (!in.paste_gap && in.paste_inset) {
      return Fail(pad_label_error(label, "`pasteInset` goes with `pasteGap`."));
    }
    std::vector<Pad> quarters;
    if (in.paste_gap) {
      const double g = *in.paste_gap;
      const double t = in.paste_inset.value_or(0.0);
      const double rho = small_r + t;
      const bool fits = rho / std::numbers::sqrt2 > g / 2 && g > 0 && t >= 0 &&
                        !(big_r - rho < LEAST_QUARTER_WIDTH_TEST);
      if (!fits) {
        return Fail(pad_label_error(
            label,
            "the ring's paste quarters need `pasteGap` above 0 and under the inner diameter's 0.7 "
            "times, and 0.2 mm of width after `pasteInset`."));
      }
      // The gaps run along the axes; the paste keeps clear of the hole by the
      // inset and reaches the outer copper edge.
      for (int k = 0; k < 4; ++k) {
        const double base = k * 90 * DEG;
        std::vector<Point> outline;
        arc_points(outline, big_r, base + std::asin(g / (2 * big_r)),
                   base + std::acos(g / (2 * big_r)), QUARTER_STEPS);
        arc_points(outline, rho, base + std::acos(g / (2 * rho)), base + std::asin(g / (2 * rho)),
                   QUARTER_STEPS);
        Pad q = Pad::make("", PadType::smd, PadShape::custom, pad.at, pad.size, {Layer::f_paste});
        q.polygon = std::move(outline);
        quarters.push_back(std::move(q));
      }
    }
    for (const double a : {0.0, 180.0}) {
      Pad half = pad;
      half.shape = PadShape::custom;
      half.roundrect_ratio.reset();
      half.polygon.clear();
      arc_points(half.polygon, big_r, a * DEG, (a + 180) * DEG, HALF_RING_STEPS);
      arc_points(half.polygon, small_r, (a + 180) * DEG, a * DEG, HALF_RING_STEPS);
      if (in.paste_gap) drop_paste(half);
      out.push_back(std::move(half));
    }
    for (Pad& q : quarters) out.push_back(std::move(q));
    return out;
  }

  if (!in.paste_windows.empty()) {
    const bool plain = !in.paste_coverage && !in.paste_gap && !in.paste_inset && in.rotation == 0 &&
                       (shape == PadShape::rect || shape == PadShape::roundrect) &&
                       in.kind == PatternPadKind::smd;
    if (!plain) {
      return Fail(pad_label_error(label,
                                  "`pasteWindows` go on an unrotated rectangular SMD pad, instead "
                                  "of `pasteCoverage` or `pasteGap`."));
    }
    drop_paste(pad);
    pad.zone_connection = ZoneConnection::solid;
    out.push_back(std::move(pad));
    for (std::size_t j = 0; j < in.paste_windows.size(); ++j) {
      const PasteWindow& w = in.paste_windows[j];
      const std::string window = label + " paste window " + std::to_string(j + 1);
      if (!size_ok(w.size)) return Fail(size_error(window));
      const bool on_pad =
          std::abs(w.at[0] - in.at[0]) + w.size[0] / 2 <= in.size[0] / 2 + WINDOW_ON_PAD &&
          std::abs(w.at[1] - in.at[1]) + w.size[1] / 2 <= in.size[1] / 2 + WINDOW_ON_PAD &&
          !(std::min(w.size[0], w.size[1]) < LEAST_OPENING_TEST);
      if (!on_pad) {
        return Fail(window + " must lie on the pad's copper and be at least " +
                    kv_model::plain_decimal(LEAST_OPENING) + " mm wide.");
      }
      out.push_back(Pad::paste_aperture(w.at, w.size));
    }
    if (paste_windows_overlap(in.paste_windows)) {
      return Fail(pad_label_error(label, "two `pasteWindows` overlap."));
    }
    return out;
  }

  if (!in.paste_coverage && !in.paste_gap && !in.paste_inset) {
    out.push_back(std::move(pad));
    return out;
  }
  if (!in.paste_coverage && !in.paste_gap && in.kind == PatternPadKind::smd && !in.exposed) {
    const double i = *in.paste_inset;
    if (!(i > 0 && !(std::min(in.size[0], in.size[1]) - 2 * i < LEAST_OPENING_TEST))) {
      return Fail(pad_label_error(label,
                                  "`pasteInset` alone shrinks the pad's paste opening on every "
                                  "side; above 0, and leaving it at least " +
                                      kv_model::plain_decimal(LEAST_OPENING) + " mm wide."));
    }
    pad.paste_margin = -i;
    out.push_back(std::move(pad));
    return out;
  }
  if (!(in.rotation == 0 && in.kind == PatternPadKind::smd)) {
    return Fail(pad_label_error(label, "paste windows apply to unrotated SMD pads."));
  }
  const auto spec = resolve_paste(in.paste_coverage, in.paste_gap, in.paste_inset);
  if (!spec) return Fail(pad_label_error(label, spec.error()));
  drop_paste(pad);
  pad.zone_connection = ZoneConnection::solid;
  out.push_back(std::move(pad));
  auto windows = paste_grid(in.at, in.size, *spec);
  if (!windows) return Fail(pad_label_error(label, windows.error()));
  for (Pad& w : *windows) out.push_back(std::move(w));
  return out;
}

}  // namespace

BuildResult build_land_pattern(const LandPatternParams& p) {
  if (p.density != Density::nominal) {
    return Fail(maker::no_density("A manufacturer's land pattern"));
  }
  if (kv_model::trim_white_space(p.name).empty() || kv_model::trim_white_space(p.source).empty()) {
    return Fail("A land pattern needs a `name` and its `source`.");
  }
  if (p.pads.empty()) return Fail("A land pattern needs `pads`.");
  // A negative margin would draw the courtyard through the pads.
  if (p.courtyard && !(std::isfinite(*p.courtyard) && *p.courtyard >= 0)) {
    return Fail("`courtyard` is the courtyard margin in mm, 0 or more.");
  }
  std::vector<Pad> pads;
  bool plated_hole = false;
  for (std::size_t i = 0; i < p.pads.size(); ++i) {
    auto more = expand_pad(p.pads[i], i, plated_hole);
    if (!more) return Fail(std::move(more.error()));
    for (Pad& pad : *more) pads.push_back(std::move(pad));
  }
  const auto body_value = [](double v) { return std::isfinite(v) && v >= 0 && v < BODY_LIMIT; };
  if (!body_value(p.body[0]) || !body_value(p.body[1]) || !body_value(p.body[2])) {
    return Fail("`body` must be [length, width, height] in mm.");
  }
  const bool d_shape = p.outline == BodyOutline::d_shape;
  if (d_shape && !(p.body[1] > 0 && p.body[1] <= p.body[0])) {
    return Fail(
        "A `d-shape` body is round: its width (Y) is above 0 and at most its length (X), the "
        "diameter.");
  }

  FootprintSketch s;
  s.body = maker::body_at(p.body_family, p.body, p.body_offset);
  s.name = p.name;
  s.aliases = p.aliases;
  s.description = "Manufacturer's land pattern: " + p.source;
  s.bounds_points = p.keep_inside;
  s.courtyard_margin = p.courtyard.value_or(0.25);
  s.silk = true;
  s.d_shape = d_shape;
  s.exclude_from_bom = false;
  s.mount = p.mount.value_or(plated_hole ? Mount::through_hole : Mount::smd);
  s.pin1 = Pin1None{};

  const auto first =
      std::find_if(pads.begin(), pads.end(), [](const Pad& pad) { return pad.number == "1"; });
  if (p.pin1 != Pin1Mark::none && first != pads.end()) {
    const Pad& one = *first;
    const Bounds box = bounds(one);
    if (p.pin1 == Pin1Mark::bar) {
      const double body_bottom = p.body_offset[1] - p.body[1] / 2;
      const double body_top = p.body_offset[1] + p.body[1] / 2;
      // A bracket when copper lies to the right of pad 1: its legs run there.
      const double right = rightmost_copper_pad_x(pads);
      s.pin1 = Pin1Bar{right > one.at[0], right, box.min_x, std::min(box.min_y, body_bottom),
                       std::max(box.max_y, body_top)};
      s.bounds_points.push_back({box.min_x - BAR_TAIL, (box.min_y + box.max_y) / 2});
    } else {
      const bool left = p.pin1 == Pin1Mark::left;
      const Point mark = pin1_mark_point(one, left);
      // The chamfer goes to the body corner on pad 1's side.
      const bool right_side = one.at[0] > p.body_offset[0];
      const bool bottom = one.at[1] < p.body_offset[1];
      const int corner = bottom ? (right_side ? 3 : 2) : (right_side ? 1 : 0);
      s.pin1 = Pin1Arrow{mark, corner, left};
      s.bounds_points.push_back(left ? maker::shifted(mark, -ARROW_TAIL, 0)
                                     : maker::shifted(mark, 0, ARROW_TAIL));
    }
  }
  s.pads = std::move(pads);
  Footprint fp = finish_footprint(std::move(s));
  for (const PatternKeepout& k : p.keepouts) {
    const double x0 = snap_mm(std::min(k.from[0], k.to[0]));
    const double x1 = snap_mm(std::max(k.from[0], k.to[0]));
    const double y0 = snap_mm(std::min(k.from[1], k.to[1]));
    const double y1 = snap_mm(std::max(k.from[1], k.to[1]));
    Keepout out;
    out.layers = {Layer::f_cu, Layer::b_cu};
    out.polygon = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    out.no_tracks = true;
    out.no_vias = true;
    out.no_pads = true;
    out.no_copper_pour = true;
    out.no_footprints = k.no_footprints;
    fp.keepouts.push_back(std::move(out));
  }
  return fp;
}

}  // namespace kv_library
