#include "kv-3d/bodies/special.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "kv-3d/bodies.hpp"
#include "kv-3d/bodies/shapes.hpp"
#include "kv-3d/profile.hpp"

namespace kv_3d {
namespace {

bool has(const std::string& s, std::string_view word) { return s.find(word) != std::string::npos; }

using shapes::solid;
using shapes::upper_ascii;
Extrusion extrusion(std::vector<ProfileLoop> loops, double bottom, double top) {
  return shapes::loops_extrusion(std::move(loops), bottom, top);
}

// A small disc marking the top face: from just under it to just above.
BodySolid top_mark(Vec2 centre, double radius, double top, Rgb colour) {
  return solid(extrusion({circle_loop(centre, radius)}, top - 0.01, top + 0.005), SolidKind::Overlay,
               MaterialKey::body(colour, MaterialFamily::ic));
}

std::optional<std::vector<BodySolid>> e73_body(const BodyContext& ctx) {
  const auto& b = ctx.body;
  const double L = b.size[0], W = b.size[1], ox = b.offset[0], oy = b.offset[1];
  if (!(std::abs(L - 17.5) <= 0.3) || !(std::abs(W - 28.7) <= 0.3)) return std::nullopt;
  const Box2* antenna = nullptr;
  for (const auto& k : ctx.keepout_boxes)
    if (k.max[0] - k.min[0] > L / 2) {
      antenna = &k;
      break;
    }
  if (antenna == nullptr) return std::nullopt;
  const double s = (antenna->min[1] + antenna->max[1]) / 2 > oy ? 1 : -1;
  const PadInfo* pin42 = nullptr;
  for (const auto& p : ctx.pads)
    if (p.number == "42") {
      pin42 = &p;
      break;
    }
  if (pin42 == nullptr) return std::nullopt;
  const double sx = pin42->at[0] > ox ? 1 : -1;
  const Vec2 k{ox + sx * L / 2, oy - s * W / 2};
  // The outline's corners as offsets from the module's corner on pin 42's end, turned by
  // the sides pin 42 and the antenna keep-out lie on.
  const double corners[6][2] = {{-1.44, 1.43}, {-(L - 1.6), 1.43}, {-(L - 1.6), 20.6},
                              {-9.17, 20.6}, {-9.17, 18.1},      {-1.44, 18.1}};
  std::vector<ProfileSegment> ring;
  for (const auto& c : corners) ring.push_back({{k[0] + c[0] * sx, k[1] + c[1] * s}, {0, 0}, SegmentKind::Straight});
  return module_body(ctx, one_ccw_loop(std::move(ring)));
}

std::vector<BodySolid> relay_body(const BodyContext& ctx) {
  const auto& b = ctx.body;
  const Rgb colour = has(upper_ascii(ctx.footprint_name), "SONGLE") ? Rgb{36, 98, 196} : DARK_PLASTIC;
  std::vector<BodySolid> out;
  out.push_back(solid(extrusion(one_ccw_loop(rounded_rect_segments({b.offset[0], b.offset[1]}, {b.size[0], b.size[1]}, 0.6)),
                                0.3, b.size[2]),
                      SolidKind::Exact, MaterialKey::body(colour, MaterialFamily::switch_)));
  for (const auto& pad : ctx.pads)
    if (auto pin = through_hole_pin(std::nullopt, METAL, ctx, 1.4, 0.8, pad)) out.push_back(std::move(*pin));
  return out;
}

std::vector<BodySolid> buzzer_body(const BodyContext& ctx) {
  const auto& b = ctx.body;
  auto out = no_lead_body(ctx);
  out.push_back(top_mark({b.offset[0], b.offset[1]}, 1.0, b.size[2], {13, 13, 15}));
  return out;
}

std::vector<BodySolid> light_sensor_body(const BodyContext& ctx) {
  const auto& b = ctx.body;
  const double W = b.size[1], ox = b.offset[0], oy = b.offset[1];
  double sum_x = 0, sum_y = 0;
  int n = 0;
  for (const auto& p : ctx.pads)
    if (p.pin()) sum_x += p.at[0], sum_y += p.at[1], ++n;
  const double l = n == 0 || oy >= sum_y / n ? 1 : -1;
  const double xw = n == 0 ? ox : sum_x / n;
  auto out = no_lead_body(ctx);
  out.push_back(top_mark({xw, oy - l * W / 2 + l * std::min(W - 0.5, 1.95)}, 0.5, b.size[2], {86, 96, 110}));
  return out;
}

ProfileSegment arc_from(Vec2 start, Vec2 centre, SegmentKind kind) { return {start, centre, kind}; }
ProfileSegment line_from(Vec2 start) { return {start, {0, 0}, SegmentKind::Straight}; }

// A holder for a 20 mm coin cell: a base with flats, two curved walls, end blocks, the cell
// and the pads' pins. One too short for its walls (outer radius under 0.5) is a plain box.
std::vector<BodySolid> coin_holder_body(const BodyContext& ctx) {
  const auto& bd = ctx.body;
  const double L = bd.size[0], W = bd.size[1], H = bd.size[2], ox = bd.offset[0], oy = bd.offset[1];
  const double R = std::min(L * 22.1 / 28.5, 22.1) / 2;
  if (!(R >= 0.5)) return fallback_body(ctx);
  const double b = std::min(W / 2, R - 0.5);
  const double O = std::sqrt(std::max(R * R - b * b, 0.0));
  const double Ri = std::min(R - 0.6, 10.2);
  const double bi = std::min(b, Ri - 0.2);
  const double Oi = std::sqrt(std::max(Ri * Ri - bi * bi, 0.0));
  const Vec2 c{ox, oy};
  const auto ccw = SegmentKind::CounterClockwise, cw = SegmentKind::Clockwise;
  const MaterialKey housing = MaterialKey::body(DARK_PLASTIC, MaterialFamily::connector);
  const auto ring = [](std::vector<ProfileSegment> segments) { return std::vector<ProfileLoop>{ProfileLoop{std::move(segments)}}; };
  const auto block = [&](double xa, double xb) {
    return solid(box_at({(xa + xb) / 2, oy}, {std::abs(xb - xa) / 2, std::min(W, 7.0) / 2}, 0.05, H), SolidKind::Exact,
                 housing);
  };
  std::vector<BodySolid> out;
  out.push_back(solid(extrusion(ring({arc_from({ox + O, oy - b}, c, ccw), line_from({ox + O, oy + b}),
                                      arc_from({ox - O, oy + b}, c, ccw), line_from({ox - O, oy - b})}),
                                0.05, 0.8),
                      SolidKind::Exact, housing));
  out.push_back(solid(extrusion(ring({arc_from({ox - O, oy + b}, c, ccw), line_from({ox - O, oy - b}),
                                      arc_from({ox - Oi, oy - bi}, c, cw), line_from({ox - Oi, oy + bi})}),
                                0.78, H),
                      SolidKind::Exact, housing));
  out.push_back(block(ox - L / 2, ox - (O - 0.5)));
  out.push_back(solid(extrusion(ring({arc_from({ox + O, oy - b}, c, ccw), line_from({ox + O, oy + b}),
                                      arc_from({ox + Oi, oy + bi}, c, cw), line_from({ox + Oi, oy - bi})}),
                                0.78, H),
                      SolidKind::Exact, housing));
  out.push_back(block(ox + (O - 0.5), ox + L / 2));
  out.push_back(solid(extrusion({circle_loop(c, std::min(Ri, 10.0))}, 0.78, 4.0), SolidKind::Exact,
                      MaterialKey::body(METAL, MaterialFamily::shield)));
  for (auto& p : pad_pin_solids(ctx, METAL, METAL, 0.3)) out.push_back(std::move(p));
  return out;
}

// The mean y of the plated-hole pads, or none.
std::optional<double> plated_mean_y(const BodyContext& ctx) {
  double sum = 0;
  int n = 0;
  for (const auto& p : ctx.pads)
    if (p.plated_hole()) sum += p.at[1], ++n;
  if (n == 0) return std::nullopt;
  return sum / n;
}

// A display module on a pin header: its board with the mounting holes, the glass and its
// active area set by the module's proportions, the header's spacer and its pins.
std::vector<BodySolid> oled_body(const BodyContext& ctx) {
  const auto& bd = ctx.body;
  const double L = bd.size[0], W = bd.size[1], H = bd.size[2], ox = bd.offset[0], oy = bd.offset[1];
  const auto mean_y = plated_mean_y(ctx);
  const double s = !mean_y || *mean_y >= oy ? 1 : -1;
  const double T = H > 2 ? 3.7 : 2.5 + H / 2;
  std::vector<ProfileLoop> board = one_ccw_loop({line_from({ox - L / 2, oy - W / 2}), line_from({ox + L / 2, oy - W / 2}),
                                                 line_from({ox + L / 2, oy + W / 2}), line_from({ox - L / 2, oy + W / 2})});
  for (const auto& p : ctx.pads) {
    if (!p.hole || p.hole->plated) continue;
    const double r = std::min(p.hole->size[0], p.hole->size[1]) / 2;
    if (!(std::abs(p.at[0] - ox) + r < L / 2) || !(std::abs(p.at[1] - oy) + r < W / 2)) continue;
    board.push_back(ProfileLoop{{arc_from({p.at[0] + r, p.at[1]}, p.at, SegmentKind::Clockwise),
                                 arc_from({p.at[0] - r, p.at[1]}, p.at, SegmentKind::Clockwise)}});
  }
  std::vector<BodySolid> out;
  out.push_back(solid(extrusion(std::move(board), 2.5, T), SolidKind::Exact,
                      MaterialKey::body({27, 58, 107}, MaterialFamily::ic)));
  const double gl = L * 24.74 / 27.3, gw = W * 16.9 / 27.8;
  const double yg = oy + s * (W / 2 - W * 4.87 / 27.8 - gw / 2);
  out.push_back(solid(box_at({ox, yg}, {gl / 2, gw / 2}, T - 0.02, H + 2.5), SolidKind::Exact,
                      MaterialKey::body({58, 64, 73}, MaterialFamily::ic)));
  const double al = L * 21.74 / 27.3 / 2, ah = W * 10.86 / 27.8 / 2;
  out.push_back(solid(box_at({ox, yg + s * (gw / 2 - 1.5 * gw / 16.9 - ah)}, {al, ah}, H + 2.5 - 0.01, H + 2.5 + 0.005),
                      SolidKind::Overlay, MaterialKey::body({11, 14, 18}, MaterialFamily::ic)));
  if (mean_y) {
    double x0 = INFINITY, x1 = -INFINITY;
    for (const auto& p : ctx.pads)
      if (p.plated_hole()) x0 = std::min(x0, p.at[0]), x1 = std::max(x1, p.at[0]);
    out.push_back(solid(box_at({(x0 + x1) / 2, *mean_y}, {(x1 - x0 + 2.54) / 2, 2.54 / 2}, 0, 2.52), SolidKind::Exact,
                        MaterialKey::body(DARK_PLASTIC, MaterialFamily::header)));
  }
  for (const auto& pad : ctx.pads)
    if (auto pin = through_hole_pin(Vec2{0.64, 0.64}, {217, 180, 90}, ctx, 1.5, T + 0.8, pad))
      out.push_back(std::move(*pin));
  return out;
}

// The half of a disc that bulges towards +y when `side` is +1, towards -y when -1: the arc
// from one end of the diameter to the other, then straight back along the diameter.
ProfileLoop half_disc(Vec2 centre, double radius, double side) {
  return ProfileLoop{{arc_from({centre[0] + side * radius, centre[1]}, centre, SegmentKind::CounterClockwise),
                      line_from({centre[0] - side * radius, centre[1]})}};
}

// An infrared receiver: a block on its pins with a half-round lens at the edge away from
// them, the lens's top rounded off in ten thin slices.
std::vector<BodySolid> ir_receiver_body(const BodyContext& ctx) {
  const auto& bd = ctx.body;
  const double L = bd.size[0], W = bd.size[1], H = bd.size[2], ox = bd.offset[0], oy = bd.offset[1];
  const double v = plated_mean_y(ctx).value_or(oy);
  const double d = v - (oy - W / 2) < (oy + W / 2) - v ? 1 : -1;
  const double r = std::min({W / 2, L / 2, 2.0});
  const double y0 = d > 0 ? oy - W / 2 : oy - W / 2 + r, y1 = d > 0 ? oy + W / 2 - r : oy + W / 2;
  const MaterialKey lens = MaterialKey::body({44, 44, 52}, MaterialFamily::ic);
  std::vector<BodySolid> out;
  out.push_back(solid(box_at({ox, (y0 + y1) / 2}, {L / 2, (y1 - y0) / 2}, 1.3, H + 1.3), SolidKind::Exact,
                      MaterialKey::body(DARK_PLASTIC, MaterialFamily::ic)));
  const Vec2 face{ox, d > 0 ? oy + W / 2 - r - 0.02 : oy - W / 2 + r + 0.02};
  const double Z = 1.3 + std::min(H - r, 4.25);
  out.push_back(solid(extrusion({half_disc(face, r + 0.02, d)}, 1.6, Z), SolidKind::Exact, lens));
  constexpr double pi = 3.14159265358979323846;
  for (int k = 1; k <= 10; ++k) {
    const double rho = r * std::max(std::cos(k * pi / 20), 0.15) + 0.02;
    out.push_back(solid(extrusion({half_disc(face, rho, d)}, Z + r * std::sin((k - 1) * pi / 20) - 0.01,
                                  Z + r * std::sin(k * pi / 20)),
                        SolidKind::Exact, lens));
  }
  for (const auto& pad : ctx.pads)
    if (auto pin = through_hole_pin(Vec2{0.5, 0.4}, METAL, ctx, 1.0, 1.6, pad)) out.push_back(std::move(*pin));
  return out;
}

}  // namespace

// For every pad in order: a plug in a non-plated hole, a terminal plate on a pad without a
// hole, a pin in a plated hole; the shield colour for "SH" and "MP" pads.
std::vector<BodySolid> pad_pin_solids(const BodyContext& ctx, Rgb signal, Rgb shield, double top) {
  std::vector<BodySolid> out;
  for (const auto& pad : ctx.pads) {
    const Rgb colour = pad.number == "SH" || pad.number == "MP" ? shield : signal;
    if (pad.hole && !pad.hole->plated) {
      const double r = 0.42 * std::min(pad.hole->size[0], pad.hole->size[1]);
      out.push_back(solid(extrusion({circle_loop(pad.at, r)}, -0.8 * ctx.board_thickness, 0.3), SolidKind::Exact,
                          MaterialKey::body(DARK_PLASTIC, MaterialFamily::connector)));
    } else if (!pad.hole) {
      if (pad.number.empty()) continue;
      const Vec2 lo{pad.min[0] + 0.05, pad.min[1] + 0.05}, hi{pad.max[0] - 0.05, pad.max[1] - 0.05};
      if (!(hi[0] > lo[0]) || !(hi[1] > lo[1])) continue;
      out.push_back(solid(box_at({(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2}, {(hi[0] - lo[0]) / 2, (hi[1] - lo[1]) / 2},
                                 0, 0.1),
                          SolidKind::MeshOnly, MaterialKey::lead(colour, LeadWord::terminal)));
    } else if (auto pin = through_hole_pin(std::nullopt, colour, ctx, 1.0, top, pad)) {
      out.push_back(std::move(*pin));
    }
  }
  return out;
}

std::string_view special_body_kind(std::string_view footprint_name) {
  const std::string n = upper_ascii(footprint_name);
  if (n.starts_with("TO-92") || n.starts_with("TO92") || has(n, "TO-226")) return "to92";
  if (has(n, "OLED")) return "oled";
  if (has(n, "2032") && (has(n, "BATTERY") || has(n, "CR2032"))) return "coin-holder";
  if (n.starts_with("RELAY")) return "relay";
  if (has(n, "MINICAST")) return "ir-receiver";
  if (n.starts_with("BUZZER")) return "buzzer";
  if (has(n, "E73-2G4M04S")) return "e73";
  if (has(n, "VEML7700") && has(n, "TOP")) return "light-sensor";
  return "";
}

std::optional<std::vector<BodySolid>> special_part_body(const BodyContext& ctx) {
  const std::string_view kind = special_body_kind(ctx.footprint_name);
  if (kind == "to92") {
    if (!is_to92_row(ctx)) return std::nullopt;
    return to92_body(ctx);
  }
  if (kind == "e73") return e73_body(ctx);
  if (kind == "oled") return oled_body(ctx);
  if (kind == "coin-holder") return coin_holder_body(ctx);
  if (kind == "ir-receiver") return ir_receiver_body(ctx);
  if (kind == "relay") return relay_body(ctx);
  if (kind == "buzzer") return buzzer_body(ctx);
  if (kind == "light-sensor") return light_sensor_body(ctx);
  return std::nullopt;
}

}  // namespace kv_3d
