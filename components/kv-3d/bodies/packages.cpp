// The surface-mount package bodies: gull-wing and no-lead ICs, LEDs, modules, DPAKs,
// crystals and TO-92 transistors, with the edge terminals and gull-wing leads they share.
#include <algorithm>
#include <cmath>
#include <string>

#include "kv-3d/bodies.hpp"
#include "kv-3d/bodies/shapes.hpp"
#include "kv-3d/kinds.hpp"
#include "kv-3d/profile.hpp"

namespace kv_3d {
namespace {

using shapes::loops_extrusion;
using shapes::solid;
using shapes::upper_ascii;

std::size_t pin_count(const BodyContext& ctx) {
  return static_cast<std::size_t>(
      std::count_if(ctx.pads.begin(), ctx.pads.end(), [](const PadInfo& p) { return p.pin(); }));
}

// A box from corners, or nothing when it has no positive width and height.
std::optional<BoxStack> corner_box(Vec2 lo, Vec2 hi, double bottom, double top) {
  if (!(hi[0] > lo[0]) || !(hi[1] > lo[1])) return std::nullopt;
  return box_at({(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2}, {(hi[0] - lo[0]) / 2, (hi[1] - lo[1]) / 2},
                bottom, top);
}

bool x_side(int side) { return side < 2; }
double side_sign(int side) { return side % 2 == 0 ? 1.0 : -1.0; }

}  // namespace

PadSide pad_side(const BodyContext& ctx, const PadInfo& pad) {
  const auto& b = ctx.body;
  const double dx = pad.at[0] - b.offset[0], dy = pad.at[1] - b.offset[1];
  const double ex = std::abs(dx) - b.size[0] / 2, ey = std::abs(dy) - b.size[1] / 2;
  PadSide s;
  if (ex >= ey) {
    s.side = dx >= 0 ? 0 : 1;
    s.h = b.size[0] / 2;
    s.p = dx;
    s.q = dy;
    s.length = pad.max[0] - pad.min[0];
    s.width = pad.max[1] - pad.min[1];
  } else {
    s.side = dy >= 0 ? 2 : 3;
    s.h = b.size[1] / 2;
    s.p = dy;
    s.q = dx;
    s.length = pad.max[1] - pad.min[1];
    s.width = pad.max[0] - pad.min[0];
  }
  return s;
}

std::vector<Vec2> polyline_band(const std::vector<Vec2>& pts, double w) {
  const std::size_t n = pts.size();
  auto normal = [&](std::size_t i) {  // of the segment from point i to i + 1
    const double dx = pts[i + 1][0] - pts[i][0], dy = pts[i + 1][1] - pts[i][1];
    const double l = std::max(std::hypot(dx, dy), 1e-12);
    return Vec2{-dy / l, dx / l};
  };
  std::vector<Vec2> offsets(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (n == 1) {
      offsets[i] = {0, w / 2};
    } else if (i == 0) {
      const auto m = normal(0);
      offsets[i] = {m[0] * w / 2, m[1] * w / 2};
    } else if (i + 1 == n) {
      const auto m = normal(i - 1);
      offsets[i] = {m[0] * w / 2, m[1] * w / 2};
    } else {
      const auto g = normal(i - 1);
      const auto a = normal(i);
      Vec2 m{g[0] + a[0], g[1] + a[1]};
      const double l = std::max(std::hypot(m[0], m[1]), 1e-12);
      m = {m[0] / l, m[1] / l};
      const double d = (w / 2) / std::max(g[0] * m[0] + g[1] * m[1], 0.3);
      offsets[i] = {m[0] * d, m[1] * d};
    }
  }
  std::vector<Vec2> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back({pts[i][0] + offsets[i][0], pts[i][1] + offsets[i][1]});
  for (std::size_t i = n; i-- > 0;) out.push_back({pts[i][0] - offsets[i][0], pts[i][1] - offsets[i][1]});
  return out;
}

Extrusion side_profile_extrusion(int side, Vec2 centre, const std::vector<Vec2>& points,
                                 double lateral, double width) {
  const double sign = side_sign(side);
  std::vector<ProfileSegment> segs;
  Extrusion e;
  if (x_side(side)) {
    for (const auto& p : points) segs.push_back({{centre[0] + sign * p[0], p[1]}, {0, 0}, SegmentKind::Straight});
    e.x_axis = {1, 0, 0};
    e.y_axis = {0, 0, 1};
    e.normal = {0, -1, 0};
    e.bottom = -(centre[1] + lateral + width / 2);
    e.top = -(centre[1] + lateral - width / 2);
  } else {
    for (const auto& p : points) segs.push_back({{centre[1] + sign * p[0], p[1]}, {0, 0}, SegmentKind::Straight});
    e.x_axis = {0, 1, 0};
    e.y_axis = {0, 0, 1};
    e.normal = {1, 0, 0};
    e.bottom = centre[0] + lateral - width / 2;
    e.top = centre[0] + lateral + width / 2;
  }
  e.loops = one_ccw_loop(std::move(segs));
  return e;
}

std::vector<BodySolid> edge_terminals(const BodyContext& ctx, double reach, double top, Rgb colour) {
  std::vector<BodySolid> out;
  const auto& b = ctx.body;
  for (const auto& pad : ctx.pads) {
    if (!pad.pin()) continue;
    const auto s = pad_side(ctx, pad);
    const double a = std::abs(s.p) + s.length / 2;
    if (a < s.h - 0.25) continue;
    const double c = b.leads ? std::max(b.leads->length, 0.15) : std::min(s.length, 0.5);
    const double e = std::max(std::min(reach, a - s.h - 0.1), 0.02);
    const double w = b.leads ? std::min(b.leads->width, s.width) : 0.7 * s.width;
    const double i = std::min(std::max(s.h - c, std::abs(s.p) - s.length / 2), s.h - 0.05);
    const double l = e + s.h - i;
    const double along = side_sign(s.side) * (e + s.h + i) / 2;
    const Vec2 centre = x_side(s.side) ? Vec2{b.offset[0] + along, b.offset[1] + s.q}
                                       : Vec2{b.offset[0] + s.q, b.offset[1] + along};
    const Vec2 half = x_side(s.side) ? Vec2{l / 2, w / 2} : Vec2{w / 2, l / 2};
    out.push_back(solid(box_at(centre, half, 0, top), SolidKind::MeshOnly,
                        MaterialKey::lead(colour, LeadWord::terminal)));
  }
  return out;
}

BodySolid gull_wing_lead(const BodyContext& ctx, int side, double h, double toe, double foot,
                         double lateral, double width, double t, double shoulder) {
  const double g = std::max(toe - foot, h + 0.04);
  const double k = h + std::min(std::max(0.35 * (g - h), 0.03), 0.3);
  const double b = std::max(g, k + 0.03);
  const double x = std::max(toe, b + 0.05);
  const auto band = polyline_band({{h - 0.15, shoulder}, {k, shoulder}, {b, t / 2}, {x, t / 2}}, t);
  return solid(side_profile_extrusion(side, {ctx.body.offset[0], ctx.body.offset[1]}, band, lateral, width),
               SolidKind::MeshOnly, MaterialKey::lead(METAL, LeadWord::lead));
}

std::vector<BodySolid> gull_wing_body(const BodyContext& ctx) {
  const auto& b = ctx.body;
  const double sx = b.size[0], sy = b.size[1], H = b.size[2];
  const Vec2 o{b.offset[0], b.offset[1]};
  const double c = std::min(0.04 * std::min(sx, sy), 0.12);
  const double s = std::max(b.standoff, std::min(0.08 * H, 0.1));
  const double z = s + 0.45 * (H - s);
  std::vector<BodySolid> out;
  BoxStack body;
  body.origin = {o[0], o[1], 0};
  body.stations = {{(sx - c) / 2, (sy - c) / 2, s}, {sx / 2, sy / 2, z}, {(sx - 2 * c) / 2, (sy - 2 * c) / 2, H}};
  out.push_back(solid(std::move(body), SolidKind::Exact, kind_body_material(ctx.kind)));
  const double t = b.leads ? std::min(std::max(0.4 * b.leads->width, 0.1), 0.2) : 0.15;
  const double shoulder = std::min(std::max(z, t), H - t);
  std::size_t leads = 0;
  for (const auto& pad : ctx.pads) {
    if (!pad.pin()) continue;
    const auto ps = pad_side(ctx, pad);
    const double a = std::abs(ps.p) + ps.length / 2;
    if (ps.h + 0.05 > a) continue;
    double toe = a - 0.15 * ps.length;
    double foot = 0, width = 0;
    if (b.leads) {
      const double half_span = b.leads->span / 2;
      if (ps.h + 0.1 < half_span && half_span < a + 0.3) toe = half_span;
      foot = std::max(std::min(b.leads->length, toe - ps.h - 0.05), 0.1);
      width = ps.width > 2.5 * b.leads->width ? 0.85 * ps.width : std::min(b.leads->width, ps.width);
    } else {
      foot = std::max(std::min((toe - ps.h) / 2, toe - ps.h - 0.05), 0.1);
      width = 0.7 * ps.width;
    }
    out.push_back(gull_wing_lead(ctx, ps.side, ps.h, toe, foot, ps.q, width, t, shoulder));
    ++leads;
  }
  if (ctx.kind == PartKind::Diode) {
    out.push_back(polarity_band(ctx, {sx - 2 * c, sy - 2 * c}, H, 0.14 * (sx - 2 * c)));
  } else if (leads > 7) {
    if (auto dot = pin_one_dot(ctx, H)) out.push_back(std::move(*dot));
  }
  return out;
}

std::vector<BodySolid> no_lead_body(const BodyContext& ctx) {
  const auto& b = ctx.body;
  const double sx = b.size[0], sy = b.size[1], H = b.size[2];
  const bool bosch = upper_ascii(ctx.footprint_name).find("BOSCH") != std::string::npos;
  const MaterialKey colour =
      bosch ? MaterialKey::body(METAL, MaterialFamily::shield) : kind_body_material(ctx.kind);
  std::vector<BodySolid> out;
  out.push_back(solid(box_at({b.offset[0], b.offset[1]}, {sx / 2, sy / 2}, 0.03, H), SolidKind::Exact, colour));
  for (auto& t : edge_terminals(ctx, 0.02, std::min(0.3 * H, 0.2), METAL)) out.push_back(std::move(t));
  if (bosch) {
    out.push_back(solid(loops_extrusion({circle_loop({b.offset[0] + sx / 4, b.offset[1] + sy / 4}, 0.12)},
                                        H - 0.01, H + 0.006),
                        SolidKind::Overlay, MaterialKey::body({13, 13, 15}, MaterialFamily::ic)));
  } else if (pin_count(ctx) >= 6) {
    if (auto dot = pin_one_dot(ctx, H)) out.push_back(std::move(*dot));
  }
  return out;
}

std::vector<BodySolid> led_body(const BodyContext& ctx) {
  const auto& b = ctx.body;
  const double sx = b.size[0], sy = b.size[1], H = b.size[2];
  const Vec2 o{b.offset[0], b.offset[1]};
  const double m = std::min(sx, sy);
  std::vector<BodySolid> out;
  out.push_back(solid(box_at(o, {sx / 2, sy / 2}, 0.02, H), SolidKind::Exact,
                      MaterialKey::body({242, 242, 238}, MaterialFamily::led)));
  out.push_back(solid(loops_extrusion({circle_loop(o, 0.36 * m)}, H - 0.01, H + 0.005), SolidKind::Overlay,
                      MaterialKey::body(led_color(ctx.led_color_text), MaterialFamily::led)));
  out.push_back(solid(box_at({o[0], o[1] - 0.08 * m}, {0.08 * m, 0.08 * m}, H - 0.01, H + 0.008),
                      SolidKind::Overlay, MaterialKey::body(DARK_PLASTIC, MaterialFamily::ic)));
  for (auto& t : edge_terminals(ctx, 0.6, std::min(0.35 * H, 0.4), METAL)) out.push_back(std::move(t));
  for (const auto& pad : ctx.pads) {
    if (pad.number != "1") continue;
    const double f = 0.12 * m;
    const double cx = o[0] + (o[0] <= pad.at[0] ? 1 : -1) * (sx / 2 - f);
    const double cy = o[1] + (o[1] <= pad.at[1] ? 1 : -1) * (sy / 2 - f);
    out.push_back(solid(box_at({cx, cy}, {f / 2, f / 2}, H - 0.01, H + 0.006), SolidKind::Overlay,
                        MaterialKey::body({154, 154, 146}, MaterialFamily::led)));
    break;
  }
  return out;
}

std::vector<BodySolid> module_body(const BodyContext& ctx,
                                   const std::optional<std::vector<ProfileLoop>>& shield_outline) {
  const auto& b = ctx.body;
  const double sx = b.size[0], sy = b.size[1], H = b.size[2];
  const Vec2 o{b.offset[0], b.offset[1]};
  const double base = std::min(std::max(0.25 * H, 0.6), 1.0);
  std::vector<BodySolid> out;
  out.push_back(solid(box_at(o, {sx / 2, sy / 2}, 0, base), SolidKind::Exact,
                      MaterialKey::body({31, 43, 58}, MaterialFamily::ic)));
  const Vec2 body_lo{o[0] - sx / 2, o[1] - sy / 2}, body_hi{o[0] + sx / 2, o[1] + sy / 2};
  Vec2 lo{body_lo[0] + 0.5, body_lo[1] + 0.5}, hi{body_hi[0] - 0.5, body_hi[1] - 0.5};
  std::vector<Box2> antennas;
  for (const auto& k : ctx.keepout_boxes) {
    const Box2 c{{std::max(k.min[0], body_lo[0]), std::max(k.min[1], body_lo[1])},
                 {std::min(k.max[0], body_hi[0]), std::min(k.max[1], body_hi[1])}};
    const double w = c.max[0] - c.min[0], h = c.max[1] - c.min[1];
    if (!(w >= 1.0) || !(h >= 1.0)) continue;
    const Vec2 mid{(c.min[0] + c.max[0]) / 2, (c.min[1] + c.max[1]) / 2};
    if (w >= 0.8 * sx) {
      if (o[1] < mid[1]) hi[1] = std::min(hi[1], c.min[1] - 0.4);
      else lo[1] = std::max(lo[1], c.max[1] + 0.4);
    } else {
      if (o[0] < mid[0]) hi[0] = std::min(hi[0], c.min[0] - 0.4);
      else lo[0] = std::max(lo[0], c.max[0] + 0.4);
    }
    antennas.push_back(c);
  }
  const MaterialKey shield = MaterialKey::body(METAL, MaterialFamily::shield);
  if (shield_outline) {
    out.push_back(solid(loops_extrusion(*shield_outline, base - 0.05, H), SolidKind::Exact, shield));
  } else if (hi[0] - lo[0] > 1 && hi[1] - lo[1] > 1) {
    if (auto box = corner_box(lo, hi, base - 0.05, H)) out.push_back(solid(std::move(*box), SolidKind::Exact, shield));
  }
  const MaterialKey gold = MaterialKey::body({217, 180, 90}, MaterialFamily::shield);
  for (const auto& a : antennas) {
    const double w = a.max[0] - a.min[0], h = a.max[1] - a.min[1];
    const bool along_x = h <= w;
    const double A = along_x ? w : h, S = along_x ? h : w;
    const int n = static_cast<int>(std::min(std::max(std::floor((A - 2) / 1.6), 2.0), 12.0));
    const double u = (A - 2) / n;
    auto place = [&](double along, double across, double half_along, double half_across) {
      const Vec2 centre = along_x ? Vec2{a.min[0] + along, a.min[1] + across} : Vec2{a.min[0] + across, a.min[1] + along};
      const Vec2 half = along_x ? Vec2{half_along, half_across} : Vec2{half_across, half_along};
      out.push_back(solid(box_at(centre, half, base - 0.01, base + 0.012), SolidKind::Overlay, gold));
    };
    for (int j = 0; j <= n; ++j) {
      place(j * u + 1, (0.25 * S + 0.8 * S) / 2, 0.15, (0.8 * S - 0.25 * S + 0.3) / 2);
      if (j < n) place(j * u + 1 + u / 2, j % 2 == 1 ? 0.25 * S : 0.8 * S, (u + 0.3) / 2, 0.15);
    }
  }
  for (auto& t : edge_terminals(ctx, 0.01, base + 0.01, {217, 180, 90})) out.push_back(std::move(t));
  return out;
}

std::vector<BodySolid> dpak_body(const BodyContext& ctx) {
  const auto& b = ctx.body;
  const double sx = b.size[0], sy = b.size[1], H = b.size[2];
  const Vec2 o{b.offset[0], b.offset[1]};
  std::vector<BodySolid> out;
  BoxStack body;
  body.origin = {o[0], o[1], 0};
  body.stations = {{sx / 2, sy / 2, 0.05}, {(sx - 0.12) / 2, (sy - 0.12) / 2, H}};
  out.push_back(solid(std::move(body), SolidKind::Exact, MaterialKey::body(DARK_PLASTIC, MaterialFamily::ic)));
  const PadInfo* tab = nullptr;
  double best = -INFINITY;
  for (const auto& p : ctx.pads) {
    if (!p.pin()) continue;
    const double area = (p.max[0] - p.min[0]) * (p.max[1] - p.min[1]);
    if (area >= best) {
      best = area;
      tab = &p;
    }
  }
  std::array<int, 4> counts{};
  bool any = false;
  for (const auto& p : ctx.pads)
    if (p.pin() && !(tab != nullptr && p == *tab)) {
      ++counts[static_cast<std::size_t>(pad_side(ctx, p).side)];
      any = true;
    }
  int side = 1;
  if (any) {
    side = 0;
    for (int s = 1; s < 4; ++s)
      if (counts[static_cast<std::size_t>(s)] >= counts[static_cast<std::size_t>(side)]) side = s;
  }
  const double shoulder = std::min(std::max(0.4 * H, 0.2), 1.0);
  const double h = x_side(side) ? sx / 2 : sy / 2;
  auto overhang = [&](const PadInfo& p, int s) {
    switch (s) {
      case 0: return p.max[0] - (o[0] + sx / 2);
      case 1: return (o[0] - sx / 2) - p.min[0];
      case 2: return p.max[1] - (o[1] + sy / 2);
      default: return (o[1] - sy / 2) - p.min[1];
    }
  };
  for (const auto& p : ctx.pads) {
    if (!p.pin()) continue;
    const double ov = overhang(p, side);
    if (!(ov >= 0.05)) continue;
    const double L = x_side(side) ? p.max[0] - p.min[0] : p.max[1] - p.min[1];
    const double W = x_side(side) ? p.max[1] - p.min[1] : p.max[0] - p.min[0];
    const double q = x_side(side) ? p.at[1] - o[1] : p.at[0] - o[0];
    const double toe = h + ov - 0.15;
    const double foot = std::max(std::min(ov - 0.1, std::min(0.6 * L, 1.2)), 0.1);
    const double width = b.leads ? std::min(b.leads->width, W) : 0.6 * W;
    out.push_back(gull_wing_lead(ctx, side, h, toe, foot, q, width, 0.2, shoulder));
  }
  if (tab != nullptr) {
    const int opposite = side ^ 1;
    const double ov = overhang(*tab, opposite);
    const double l = std::min(std::max(ov - 0.15, 0.1), 1.1);
    const double sign = side_sign(opposite);
    const double W_tab = x_side(opposite) ? tab->max[1] - tab->min[1] : tab->max[0] - tab->min[0];
    const double across = std::min(0.8 * W_tab, 0.8 * (x_side(opposite) ? sy : sx));
    const double along = h + l;
    const Vec2 centre = x_side(opposite) ? Vec2{o[0] + sign * along / 2, o[1]} : Vec2{o[0], o[1] + sign * along / 2};
    const Vec2 half = x_side(opposite) ? Vec2{along / 2, across / 2} : Vec2{across / 2, along / 2};
    out.push_back(solid(box_at(centre, half, 0, std::min(0.25 * H, 0.5)), SolidKind::MeshOnly,
                        MaterialKey::lead(METAL, LeadWord::terminal)));
  }
  return out;
}

std::vector<BodySolid> crystal_smd_body(const BodyContext& ctx) {
  const auto& b = ctx.body;
  const double sx = b.size[0], sy = b.size[1], H = b.size[2];
  const Vec2 o{b.offset[0], b.offset[1]};
  std::vector<BodySolid> out;
  out.push_back(solid(box_at(o, {sx / 2, sy / 2}, 0.02, 0.72 * H), SolidKind::Exact,
                      MaterialKey::body({216, 207, 183}, MaterialFamily::capacitor)));
  const double e = 2 * std::min(std::max(0.06 * std::min(sx, sy), 0.1), 0.25);
  out.push_back(solid(box_at(o, {(sx - e) / 2, (sy - e) / 2}, 0.68 * H, H), SolidKind::Exact,
                      MaterialKey::body(METAL, MaterialFamily::crystal)));
  for (const auto& p : ctx.pads) {
    if (!p.pin()) continue;
    const Vec2 lo{std::max(p.min[0], o[0] - sx / 2 - 0.03) + 0.05, std::max(p.min[1], o[1] - sy / 2 - 0.03) + 0.05};
    const Vec2 hi{std::min(p.max[0], o[0] + sx / 2 + 0.03) - 0.05, std::min(p.max[1], o[1] + sy / 2 + 0.03) - 0.05};
    if (auto box = corner_box(lo, hi, 0, 0.12))
      out.push_back(solid(std::move(*box), SolidKind::MeshOnly, MaterialKey::lead(METAL, LeadWord::terminal)));
  }
  return out;
}

std::vector<BodySolid> crystal_hc49_body(const BodyContext& ctx) {
  const auto& b = ctx.body;
  const double sx = b.size[0], sy = b.size[1], H = b.size[2];
  const Vec2 o{b.offset[0], b.offset[1]};
  const double e = std::min(std::max(0.15 * H, 0.3), 0.6);
  std::vector<BodySolid> out;
  out.push_back(solid(loops_extrusion(one_ccw_loop(rounded_rect_segments(o, {sx, sy}, 0.2 * sy)), 0.02, e),
                      SolidKind::Exact, MaterialKey::body(DARK_PLASTIC, MaterialFamily::ic)));
  const double cw = sx - 0.3, ch = sy - 0.3;
  out.push_back(solid(loops_extrusion(one_ccw_loop(rounded_rect_segments(o, {cw, ch}, std::min(cw, ch) / 2)),
                                      e - 0.05, H),
                      SolidKind::Exact, MaterialKey::body(METAL, MaterialFamily::crystal)));
  for (const auto& p : ctx.pads) {
    if (!p.pin()) continue;
    if (auto box = corner_box({p.min[0] + 0.3, p.min[1] + 0.3}, {p.max[0] - 0.3, p.max[1] - 0.3}, 0, 0.2))
      out.push_back(solid(std::move(*box), SolidKind::MeshOnly, MaterialKey::lead(METAL, LeadWord::lead)));
  }
  return out;
}

bool is_to92_row(const BodyContext& ctx) {
  const std::string n = upper_ascii(ctx.footprint_name);
  if (!(n.starts_with("TO-92") || n.starts_with("TO92") || n.find("TO-226") != std::string::npos))
    return false;
  double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
  std::size_t count = 0;
  for (const auto& p : ctx.pads) {
    if (!p.plated_hole()) continue;
    ++count;
    x0 = std::min(x0, p.at[0]);
    x1 = std::max(x1, p.at[0]);
    y0 = std::min(y0, p.at[1]);
    y1 = std::max(y1, p.at[1]);
  }
  return count >= 2 && x1 - x0 > y1 - y0;
}

std::vector<BodySolid> to92_body(const BodyContext& ctx) {
  const auto& b = ctx.body;
  const double sx = b.size[0], sy = b.size[1], H = b.size[2];
  const double ox = b.offset[0], oy = b.offset[1];
  const double r = sx / 2;
  const double f = std::clamp(sy - r, -0.9 * r, 0.9 * r);
  const double w = std::sqrt(r * r - f * f);
  double sum = 0;
  std::size_t n = 0;
  for (const auto& p : ctx.pads)
    if (p.plated_hole()) {
      sum += p.at[1];
      ++n;
    }
  const double m = n == 0 ? 0 : sum / static_cast<double>(n);
  ProfileLoop loop;
  if ((oy + sy / 2 - m) + 1e-9 >= (m - (oy - sy / 2))) {
    const Vec2 c{ox, oy + sy / 2 - r};
    const double flat = c[1] - f;
    loop.segments = {{{ox + w, flat}, c, SegmentKind::CounterClockwise}, {{ox - w, flat}, {0, 0}, SegmentKind::Straight}};
  } else {
    const Vec2 c{ox, oy - sy / 2 + r};
    const double flat = c[1] + f;
    loop.segments = {{{ox - w, flat}, c, SegmentKind::CounterClockwise}, {{ox + w, flat}, {0, 0}, SegmentKind::Straight}};
  }
  std::vector<BodySolid> out;
  out.push_back(solid(loops_extrusion({loop}, 2.5, 2.5 + H), SolidKind::Exact, kind_body_material(ctx.kind)));
  for (const auto& p : ctx.pads) {
    if (!p.pin()) continue;
    if (auto pin = through_hole_pin(Vec2{0.45, 0.4}, METAL, ctx, 1.0, 2.8, p)) out.push_back(std::move(*pin));
  }
  return out;
}

std::vector<BodySolid> molded_body(const BodyContext& ctx) {
  const auto& b = ctx.body;
  const double L = b.size[0], W = b.size[1], H = b.size[2];
  const Vec2 o{b.offset[0], b.offset[1]};
  const double c = std::min(0.04 * std::min(L, W), 0.12);
  std::vector<BodySolid> out;
  BoxStack block;
  block.origin = {o[0], o[1], 0};
  block.stations = {{(L - c) / 2, (W - c) / 2, 0.08}, {L / 2, W / 2, H / 2}, {(L - 2 * c) / 2, (W - 2 * c) / 2, H}};
  out.push_back(solid(std::move(block), SolidKind::Exact, kind_body_material(ctx.kind)));
  double h = 0, foot = 0, w = 0;
  if (b.leads) {
    h = std::max(b.leads->span, L + 0.1) / 2;
    foot = std::min(b.leads->length, h - 0.1);
    w = std::min(b.leads->width, W);
  } else {
    h = (L + 0.6) / 2;
    foot = std::min(h - 0.1, 0.8);
    w = W;
  }
  const double D = std::clamp(0.4 * H, 0.4, 1.0);
  const auto band = polyline_band({{L / 2 - 0.3, D}, {h - 0.1, D}, {h - 0.1, 0.1}, {h - foot, 0.1}}, 0.2);
  for (const int side : {1, 0})
    out.push_back(solid(side_profile_extrusion(side, o, band, 0, w), SolidKind::MeshOnly,
                        MaterialKey::lead(METAL, LeadWord::terminal)));
  if (ctx.kind == PartKind::Diode || ctx.kind == PartKind::Tantalum)
    out.push_back(polarity_band(ctx, {L - 2 * c, W - 2 * c}, H, 0.14 * (L - 2 * c)));
  return out;
}

std::optional<BodySolid> terminal_plate(const PadInfo& pad, Box2 body, double height) {
  const Vec2 lo{std::max(pad.min[0], body.min[0]) + 0.05, std::max(pad.min[1], body.min[1]) + 0.05};
  const Vec2 hi{std::min(pad.max[0], body.max[0]) - 0.05, std::min(pad.max[1], body.max[1]) - 0.05};
  auto box = corner_box(lo, hi, 0, height);
  if (!box) return std::nullopt;
  return solid(std::move(*box), SolidKind::MeshOnly, MaterialKey::lead(METAL, LeadWord::terminal));
}

std::vector<BodySolid> electrolytic_body(const BodyContext& ctx) {
  const auto& b = ctx.body;
  const double sx = b.size[0], H = b.size[2];
  const double cx = b.offset[0], cy = b.offset[1];
  double e = -1;
  for (const auto& p : ctx.pads)
    if (p.number == "1") {
      e = p.at[0] > cx ? 1 : -1;
      break;
    }
  std::vector<BodySolid> out;
  const double k = 0.2 * sx;
  std::vector<ProfileSegment> plate;
  for (const Vec2 p : {Vec2{cx - e * sx / 2, cy - sx / 2}, Vec2{cx + e * (sx / 2 - k), cy - sx / 2},
                       Vec2{cx + e * sx / 2, cy - sx / 2 + k}, Vec2{cx + e * sx / 2, cy + sx / 2 - k},
                       Vec2{cx + e * (sx / 2 - k), cy + sx / 2}, Vec2{cx - e * sx / 2, cy + sx / 2}})
    plate.push_back({p, {0, 0}, SegmentKind::Straight});
  const double base = std::clamp(0.1 * H, 0.3, 0.6);
  out.push_back(solid(loops_extrusion(one_ccw_loop(std::move(plate)), 0.05, base), SolidKind::Exact,
                      MaterialKey::body(DARK_PLASTIC, MaterialFamily::ic)));
  const double R = 0.5 * std::max(sx - 0.3, 0.9 * sx);
  out.push_back(solid(loops_extrusion({circle_loop({cx, cy}, R)}, base - 0.05, H), SolidKind::Exact,
                      MaterialKey::body({196, 200, 205}, MaterialFamily::electrolytic)));
  const double f = 0.35 * R, s = std::sqrt(R * R - f * f);
  ProfileLoop mark{{{{cx - e * f, cy + e * s}, {cx, cy}, SegmentKind::CounterClockwise},
                    {{cx - e * f, cy - e * s}, {0, 0}, SegmentKind::Straight}}};
  out.push_back(solid(loops_extrusion({mark}, H - 0.01, H + 0.006), SolidKind::Overlay,
                      MaterialKey::body({29, 34, 48}, MaterialFamily::electrolytic)));
  if (2 * R >= 5) {
    const MaterialKey vent = MaterialKey::body({139, 144, 150}, MaterialFamily::electrolytic);
    out.push_back(solid(box_at({cx, cy}, {R / 2, 0.05}, H - 0.01, H + 0.004), SolidKind::Overlay, vent));
    out.push_back(solid(box_at({cx, cy}, {0.05, R / 2}, H - 0.01, H + 0.004), SolidKind::Overlay, vent));
  }
  for (const auto& p : ctx.pads) {
    if (!p.pin()) continue;
    const double side = p.at[0] >= cx ? 1 : -1;
    const double x1 = cx + side * (sx / 2 - 0.6);
    const double x2 = p.at[0] + side * ((p.max[0] - p.min[0]) / 2 - 0.3);
    const double wd = std::min(1.0, std::max(0.4, 0.3 * (p.max[1] - p.min[1])));
    out.push_back(solid(box_at({(x1 + x2) / 2, p.at[1]}, {std::abs(x2 - x1) / 2, wd / 2}, 0, 0.15),
                        SolidKind::MeshOnly, MaterialKey::lead(METAL, LeadWord::terminal)));
  }
  return out;
}

std::vector<BodySolid> power_inductor_body(const BodyContext& ctx) {
  const auto& b = ctx.body;
  const double sx = b.size[0], sy = b.size[1], H = b.size[2];
  const double cx = b.offset[0], cy = b.offset[1];
  const double g = std::min(sx, sy);
  std::vector<BodySolid> out;
  out.push_back(solid(loops_extrusion(one_ccw_loop(rounded_rect_segments({cx, cy}, {sx, sy}, 0.12 * g)), 0.05, H),
                      SolidKind::Exact, MaterialKey::body({46, 46, 49}, MaterialFamily::inductor)));
  if (upper_ascii(ctx.footprint_name).find("SMDRI") != std::string::npos) {
    ProfileLoop hole = circle_loop({cx, cy}, 0.44 * g);
    // The hole runs clockwise: the same two half circles turned the other way.
    hole.segments = {{{cx + 0.44 * g, cy}, {cx, cy}, SegmentKind::Clockwise},
                     {{cx - 0.44 * g, cy}, {cx, cy}, SegmentKind::Clockwise}};
    out.push_back(solid(loops_extrusion({circle_loop({cx, cy}, 0.47 * g), hole}, H - 0.01, H + 0.005),
                        SolidKind::Overlay, MaterialKey::body({74, 74, 78}, MaterialFamily::inductor)));
    for (const Vec2 d : {Vec2{-1, -1}, Vec2{1, -1}, Vec2{1, 1}, Vec2{-1, 1}})
      out.push_back(solid(loops_extrusion({circle_loop({cx + d[0] * (sx / 2 - 0.1 * g), cy + d[1] * (sy / 2 - 0.1 * g)},
                                                       0.065 * g)},
                                          H - 0.01, H + 0.006),
                          SolidKind::Overlay, MaterialKey::body({13, 13, 15}, MaterialFamily::inductor)));
  }
  const Box2 box{{cx - sx / 2 - 0.03, cy - sy / 2 - 0.03}, {cx + sx / 2 + 0.03, cy + sy / 2 + 0.03}};
  for (const auto& p : ctx.pads) {
    if (!p.pin()) continue;
    if (auto plate = terminal_plate(p, box, 0.12)) out.push_back(std::move(*plate));
  }
  return out;
}

}  // namespace kv_3d
