#include "kv-3d/bodies/connectors.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "kv-3d/bodies.hpp"
#include "kv-3d/bodies/shapes.hpp"
#include "kv-3d/profile.hpp"

namespace kv_3d {
namespace {

constexpr Rgb SILVER{201, 204, 201};
constexpr Rgb BLACK{30, 30, 32};
constexpr Rgb DARK{13, 13, 15};
constexpr Rgb GOLD{217, 180, 90};
constexpr Rgb CREAM{236, 230, 214};
constexpr Rgb GREEN{47, 138, 78};

using shapes::solid;
using shapes::upper_ascii;

// A box over x a..b, y c..d, z e..f; each range taken lower end first.
BoxStack box_range(double a, double b, double c, double d, double e, double f) {
  if (a > b) std::swap(a, b);
  if (c > d) std::swap(c, d);
  if (e > f) std::swap(e, f);
  return box_at({(a + b) / 2, (c + d) / 2}, {(b - a) / 2, (d - c) / 2}, e, f);
}

BoxStack tapered_pin(Vec2 section, double zb, double zt, Vec2 at) {
  const double k = std::min(0.45 * std::min(section[0], section[1]), (zt - zb) / 4);
  BoxStack s;
  s.origin = {at[0], at[1], 0};
  s.stations = {{0.225 * section[0], 0.225 * section[1], zb},
                {section[0] / 2, section[1] / 2, zb + k},
                {section[0] / 2, section[1] / 2, zt - k},
                {0.225 * section[0], 0.225 * section[1], zt}};
  return s;
}

ProfileLoop rect_loop(double a, double b, double c, double d) {
  return ProfileLoop{{{{a, c}, {0, 0}, SegmentKind::Straight},
                      {{b, c}, {0, 0}, SegmentKind::Straight},
                      {{b, d}, {0, 0}, SegmentKind::Straight},
                      {{a, d}, {0, 0}, SegmentKind::Straight}}};
}

// A ring with an optional hole: the ring counter-clockwise, the hole clockwise.
std::vector<ProfileLoop> region(ProfileLoop ring, std::optional<ProfileLoop> hole = {}) {
  auto loops = one_ccw_loop(std::move(ring.segments));
  if (hole) {
    auto h = one_ccw_loop(std::move(hole->segments)).front();
    // Clockwise: the same straight points the other way.
    std::reverse(h.segments.begin(), h.segments.end());
    loops.push_back(std::move(h));
  }
  return loops;
}

Extrusion in_front_frame(std::vector<ProfileLoop> loops, double ya, double yb) {
  Extrusion e;
  e.loops = std::move(loops);
  e.x_axis = {1, 0, 0};
  e.y_axis = {0, 0, 1};
  e.normal = {0, -1, 0};
  e.bottom = -std::max(ya, yb);
  e.top = -std::min(ya, yb);
  return e;
}

Extrusion in_part_frame(std::vector<ProfileLoop> loops, double z0, double z1) {
  Extrusion e;
  e.loops = std::move(loops);
  e.bottom = z0;
  e.top = z1;
  return e;
}

Extrusion in_side_frame(std::vector<ProfileLoop> loops, double x0, double x1) {
  Extrusion e;
  e.loops = std::move(loops);
  e.x_axis = {0, 1, 0};
  e.y_axis = {0, 0, 1};
  e.normal = {1, 0, 0};
  e.bottom = x0;
  e.top = x1;
  return e;
}

std::string lower_ascii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool contact(const PadInfo& p) { return p.pin() && p.number != "MP" && p.number != "SH"; }

}  // namespace

double pad_pitch(const std::vector<PadInfo>& pads) {
  double best = INFINITY;
  for (std::size_t i = 0; i < pads.size(); ++i) {
    if (!pads[i].pin()) continue;
    for (std::size_t j = i + 1; j < pads.size(); ++j) {
      if (!pads[j].pin()) continue;
      const double d = std::hypot(pads[i].at[0] - pads[j].at[0], pads[i].at[1] - pads[j].at[1]);
      if (d > 0.3) best = std::min(best, d);
    }
  }
  return std::isfinite(best) ? best : 2.54;
}

std::vector<BodySolid> pin_header_body(const BodyContext& ctx) {
  const auto& b = ctx.body;
  const double L = b.size[0], W = b.size[1], H = b.size[2];
  const double ox = b.offset[0], oy = b.offset[1];
  const double x0 = ox - L / 2, x1 = ox + L / 2, y0 = oy - W / 2, y1 = oy + W / 2;
  const double T = ctx.board_thickness;
  double p = 2.54, e = 0.64, len = 3.0, d = 2.5019;
  if (b.leads) {
    p = std::max(b.leads->pitch, 1.0);
    e = std::min(b.leads->width, 0.3 * p);
    len = b.leads->length;
    d = 0.985 * p;
  }
  const double tail = std::max(len, T + 0.8);
  const bool socket = b.family == kv_library::BodyFamily::pin_socket;
  const MaterialKey body_m = MaterialKey::body(BLACK, MaterialFamily::header);
  const MaterialKey pin_m = MaterialKey::lead(GOLD, LeadWord::pin);
  const MaterialKey foot_m = MaterialKey::lead(GOLD, LeadWord::lead);
  const MaterialKey mark_m = MaterialKey::body(DARK, MaterialFamily::header);
  std::vector<BodySolid> out;
  if (lower_ascii(ctx.footprint_name).find("horizontal") != std::string::npos) {
    out.push_back(solid(box_range(x0, x1, y0, y1, 0, H), SolidKind::Exact, body_m));
    std::vector<double> xs;
    for (const auto& pad : ctx.pads)
      if (pad.plated_hole()) xs.push_back(pad.at[0]);
    std::sort(xs.begin(), xs.end());
    std::vector<double> columns;
    for (const double x : xs)
      if (columns.empty() || std::abs(x - columns.back()) > 0.1) columns.push_back(x);
    const double reach = socket ? -0.3 : 6.0;
    for (const auto& pad : ctx.pads) {
      if (!pad.plated_hole()) continue;
      std::size_t n = 0;
      while (n < columns.size() && std::abs(columns[n] - pad.at[0]) > 0.1) ++n;
      const double zb = p / 2 + static_cast<double>(n) * p;
      const double zt = zb + e / 2;
      out.push_back(solid(tapered_pin({e, e}, -tail, zt, pad.at), SolidKind::Boxed, pin_m));
      out.push_back(solid(box_range(pad.at[0] - e / 2, x1 + reach, pad.at[1] - e / 2, pad.at[1] + e / 2,
                                    zb - e / 2, zt),
                          SolidKind::Boxed, pin_m));
      if (socket)
        out.push_back(solid(box_range(x1 - 0.01, x1 + 0.004, pad.at[1] - 0.2 * p, pad.at[1] + 0.2 * p,
                                      zb - 0.2 * p, zb + 0.2 * p),
                            SolidKind::Overlay, mark_m));
    }
    return out;
  }
  const double hb = socket ? H : std::min(0.3 * H, d);
  out.push_back(solid(box_range(x0, x1, y0, y1, 0, hb), SolidKind::Exact, body_m));
  const double zt = socket ? 0.6 * H : H;
  struct Place {
    Vec2 at;
    const PadInfo* pad;
  };
  std::vector<Place> places;
  const bool plated = std::any_of(ctx.pads.begin(), ctx.pads.end(), [](const PadInfo& q) { return q.plated_hole(); });
  for (const auto& pad : ctx.pads) {
    if (plated) {
      if (pad.plated_hole()) places.push_back({pad.at, nullptr});
    } else if (pad.pin()) {
      const double x = L <= 1.5 * p ? ox : (pad.at[0] >= ox ? ox + p / 2 : ox - p / 2);
      places.push_back({{x, pad.at[1]}, &pad});
    }
  }
  for (const auto& place : places) {
    out.push_back(solid(tapered_pin({e, e}, place.pad != nullptr ? 0 : -tail, zt, place.at), SolidKind::Boxed, pin_m));
    if (place.pad != nullptr) {
      const double far = place.pad->at[0] >= place.at[0] ? place.pad->max[0] - 0.1 : place.pad->min[0] + 0.1;
      out.push_back(solid(box_range(place.at[0], far, place.at[1] - e / 2, place.at[1] + e / 2, 0, 0.4 * e),
                          SolidKind::MeshOnly, foot_m));
    }
    if (socket)
      out.push_back(solid(box_range(place.at[0] - 0.2 * p, place.at[0] + 0.2 * p, place.at[1] - 0.2 * p,
                                    place.at[1] + 0.2 * p, hb - 0.01, hb + 0.004),
                          SolidKind::Overlay, mark_m));
  }
  return out;
}

std::vector<BodySolid> shrouded_body(const BodyContext& ctx) {
  const auto& b = ctx.body;
  const double L = b.size[0], W = b.size[1], H = b.size[2];
  const double ox = b.offset[0], oy = b.offset[1];
  const double x0 = ox - L / 2, x1 = ox + L / 2, y0 = oy - W / 2, y1 = oy + W / 2;
  const double T = ctx.board_thickness;
  const std::string name = upper_ascii(ctx.footprint_name);
  const bool thin = name.find("JST_SH") != std::string::npos || name.find("JST_GH") != std::string::npos;
  const double ew = thin ? 0.6 : 1.1, f = thin ? 0.7 : 1.4;
  const double p = pad_pitch(ctx.pads);
  const double s = std::min(0.64, std::max(0.3, p / 4));
  const MaterialKey housing = MaterialKey::body(CREAM, MaterialFamily::connector);
  const MaterialKey pin_m = MaterialKey::lead(SILVER, LeadWord::pin);
  const MaterialKey term_m = MaterialKey::lead(SILVER, LeadWord::terminal);
  std::vector<BodySolid> out;
  if (name.find("HORIZONTAL") != std::string::npos) {
    double sum = 0;
    std::size_t n = 0;
    for (const auto& pad : ctx.pads)
      if (contact(pad)) {
        sum += pad.at[1];
        ++n;
      }
    const double u = (n == 0 || sum / static_cast<double>(n) >= oy) ? -1 : 1;
    const double y_open = oy + u * W / 2, y_back = oy - u * W / 2;
    const double bw = std::min(0.2 * W, 1.0);
    const double yF = y_back + u * bw;
    const double zc = (H + 0.05) / 2;
    const ProfileLoop ro = rect_loop(x0, x1, 0.05, H);
    const double hx = (L - ew) / 2, hz = (H - 0.05 - ew) / 2;
    const ProfileLoop ri = rect_loop(ox - hx, ox + hx, zc - hz, zc + hz);
    out.push_back(solid(in_front_frame(region(ro, ri), y_open, yF), SolidKind::Exact, housing));
    out.push_back(solid(in_front_frame(region(ro), y_back, yF + 0.05 * u), SolidKind::Exact, housing));
    for (const auto& pad : ctx.pads) {
      if (!contact(pad)) continue;
      const double zt = zc + s / 2;
      if (pad.plated_hole()) out.push_back(solid(tapered_pin({s, s}, -(T + 1.5), zt, pad.at), SolidKind::Boxed, pin_m));
      const double yl = pad.plated_hole() ? pad.at[1] : y_back;
      out.push_back(solid(box_range(pad.at[0] - s / 2, pad.at[0] + s / 2, yl, y_open - 0.8 * u, zc - s / 2, zt),
                          SolidKind::Boxed, pin_m));
    }
  } else {
    const double hf = std::min(0.25 * H, f);
    out.push_back(solid(box_range(x0, x1, y0, y1, 0.05, hf), SolidKind::Exact, housing));
    out.push_back(solid(in_part_frame(region(rect_loop(x0, x1, y0, y1),
                                             rect_loop(ox - (L - ew) / 2, ox + (L - ew) / 2, oy - (W - ew) / 2,
                                                       oy + (W - ew) / 2)),
                                      hf - 0.05, H),
                        SolidKind::Exact, housing));
    const double zt = H - 0.3 * (H - hf);
    for (const auto& pad : ctx.pads) {
      if (!contact(pad)) continue;
      if (pad.plated_hole())
        out.push_back(solid(tapered_pin({s, s}, -(T + 1.5), zt, pad.at), SolidKind::Boxed, pin_m));
      else
        out.push_back(solid(tapered_pin({s, s}, hf - 0.1, zt, {pad.at[0], oy}), SolidKind::Boxed, pin_m));
    }
  }
  for (const auto& pad : ctx.pads) {
    if (pad.number.empty() || pad.hole) continue;
    const double a = pad.min[0] + 0.15, c = pad.max[0] - 0.15, lo = pad.min[1] + 0.15, hi = pad.max[1] - 0.15;
    if (!(c > a) || !(hi > lo)) continue;
    out.push_back(solid(box_range(a, c, lo, hi, 0, 0.15), SolidKind::MeshOnly, term_m));
    if (pad.number == "MP")
      out.push_back(solid(box_range(a, c, pad.at[1] - 0.1, pad.at[1] + 0.1, 0, std::max(0.6 * H, 0.3)),
                          SolidKind::MeshOnly, term_m));
  }
  return out;
}

std::vector<BodySolid> screw_terminal_body(const BodyContext& ctx) {
  const auto& b = ctx.body;
  const double L = b.size[0], W = b.size[1], H = b.size[2];
  const double ox = b.offset[0], oy = b.offset[1];
  const double x0 = ox - L / 2, x1 = ox + L / 2, y0 = oy - W / 2, y1 = oy + W / 2;
  const double p = pad_pitch(ctx.pads);
  std::vector<ProfileSegment> ring;
  for (const Vec2 q : {Vec2{y0, 0.05}, Vec2{y1, 0.05}, Vec2{y1, 0.33 * H}, Vec2{y0 + 0.71 * W, H},
                       Vec2{y0 + 0.19 * W, H}, Vec2{y0, 0.53 * H}})
    ring.push_back({q, {0, 0}, SegmentKind::Straight});
  std::vector<BodySolid> out;
  out.push_back(solid(in_side_frame(one_ccw_loop(std::move(ring)), x0, x1), SolidKind::Exact,
                      MaterialKey::body(GREEN, MaterialFamily::connector)));
  const double r = std::min(0.3 * p, 0.2 * W);
  const double ya = y0 + 0.19 * W + r;
  const double yb = std::max(y0 + 0.71 * W - r, ya);
  const MaterialKey dark = MaterialKey::body(DARK, MaterialFamily::connector);
  for (const auto& pad : ctx.pads) {
    if (!pad.pin()) continue;
    const Vec2 c{pad.at[0], std::clamp(pad.at[1], ya, yb)};
    out.push_back(solid(in_part_frame({circle_loop(c, r)}, H - 0.8, H + 0.05), SolidKind::Exact,
                        MaterialKey::body(SILVER, MaterialFamily::shield)));
    out.push_back(solid(box_at(c, {0.85 * r, 0.14 * r}, H + 0.04, H + 0.06), SolidKind::Overlay, dark));
    out.push_back(solid(box_range(pad.at[0] - 0.31 * p, pad.at[0] + 0.31 * p, y0 - 0.002 - 0.006,
                                  y0 - 0.002 + 0.006, 0.17 * H, 0.49 * H),
                        SolidKind::Overlay, dark));
  }
  for (const auto& pad : ctx.pads) {
    if (!pad.pin()) continue;
    if (auto pin = through_hole_pin(std::nullopt, SILVER, ctx, 2.0, 1.5, pad))
      out.push_back(std::move(*pin));
  }
  return out;
}

}  // namespace kv_3d

namespace kv_3d {
namespace {

constexpr Rgb WHITE{242, 242, 236};

MaterialKey plastic(Rgb c, MaterialFamily f) { return MaterialKey::body(c, f); }

void append(std::vector<BodySolid>& out, std::vector<BodySolid> more) {
  for (auto& s : more) out.push_back(std::move(s));
}

ProfileLoop circle_with_centre(Vec2 c, double r) { return circle_loop(c, r); }

// A circle ring with a circular hole, both about c.
std::vector<ProfileLoop> annulus(Vec2 c, double r, double ri) {
  std::vector<ProfileLoop> loops{circle_loop(c, r)};
  loops.push_back(ProfileLoop{{{{c[0] + ri, c[1]}, c, SegmentKind::Clockwise}, {{c[0] - ri, c[1]}, c, SegmentKind::Clockwise}}});
  return loops;
}

}  // namespace

std::vector<BodySolid> card_socket_body(const BodyContext& ctx) {
  const auto& b = ctx.body;
  const double L = b.size[0], W = b.size[1], H = b.size[2], ox = b.offset[0], oy = b.offset[1];
  const double x0 = ox - L / 2, x1 = ox + L / 2, y0 = oy - W / 2, y1 = oy + W / 2;
  const double hs = std::min(L - 1.6, 11.2) / 2, zt = H - 0.15;
  const MaterialKey black = plastic(BLACK, MaterialFamily::connector);
  std::vector<BodySolid> out;
  out.push_back(solid(box_range(x0, x1, y0, y1, 0.02, 0.3 * H), SolidKind::Exact, black));
  out.push_back(solid(box_range(x0, ox - hs + 0.01, y0, y1, 0.02, zt), SolidKind::Exact, black));
  out.push_back(solid(box_range(ox + hs - 0.01, x1, y0, y1, 0.02, zt), SolidKind::Exact, black));
  out.push_back(solid(box_range(ox - hs, ox + hs, y1 - 1.2, y1, 0.02, zt), SolidKind::Exact, black));
  out.push_back(solid(box_range(x0, x1, y0, y1, zt - 0.01, H), SolidKind::Exact, plastic(SILVER, MaterialFamily::shield)));
  append(out, pad_pin_solids(ctx, GOLD, SILVER, 0));
  return out;
}

// Its barrel points towards +y.
std::vector<BodySolid> coaxial_body(const BodyContext& ctx) {
  const auto& b = ctx.body;
  const double L = b.size[0], W = b.size[1], H = b.size[2], ox = b.offset[0], oy = b.offset[1];
  const double x0 = ox - L / 2, x1 = ox + L / 2, y0 = oy - W / 2, y1 = oy + W / 2;
  const double g = std::min(L, W / 2), r = std::min(0.5 * H, 3.175), za = H - r;
  const double ri = std::min(0.66 * r, r - 0.4), yb = y0 + g;
  const MaterialKey gold = plastic(GOLD, MaterialFamily::connector);
  const Vec2 axis{ox, za};
  std::vector<BodySolid> out;
  out.push_back(solid(box_range(x0, x1, y0, yb, 0.02, 0.97 * H), SolidKind::Exact, gold));
  out.push_back(solid(in_front_frame(annulus(axis, r, ri), yb - 0.05, y1 - 0.4), SolidKind::Exact, gold));
  out.push_back(solid(in_front_frame(annulus(axis, r - 0.25, ri), y1 - 0.45, y1), SolidKind::Exact, gold));
  out.push_back(solid(in_front_frame({circle_with_centre(axis, ri + 0.02)}, yb - 0.5, y1 - 1.2), SolidKind::Exact,
                      plastic(WHITE, MaterialFamily::connector)));
  out.push_back(solid(in_front_frame({circle_with_centre(axis, 0.45)}, y1 - 1.25, y1 - 1.0), SolidKind::Overlay, gold));
  append(out, pad_pin_solids(ctx, GOLD, GOLD, 1.0));
  return out;
}

std::vector<BodySolid> barrel_jack_body(const BodyContext& ctx) {
  const auto& b = ctx.body;
  const double L = b.size[0], W = b.size[1], H = b.size[2], ox = b.offset[0], oy = b.offset[1];
  const double x0 = ox - L / 2, x1 = ox + L / 2, y0 = oy - W / 2, y1 = oy + W / 2;
  const Vec2 mouth{oy, 0.55 * H};
  std::vector<BodySolid> out;
  out.push_back(solid(box_range(x0, x1, y0, y1, 0.05, H), SolidKind::Exact, plastic(BLACK, MaterialFamily::connector)));
  out.push_back(solid(in_side_frame({circle_loop(mouth, 0.33 * std::min(W, H))}, x0 - 0.004, x0 + 0.02),
                      SolidKind::Overlay, plastic(DARK, MaterialFamily::connector)));
  out.push_back(solid(in_side_frame({circle_loop(mouth, 1.0)}, x0 - 0.008, x0 + 0.03), SolidKind::Overlay,
                      plastic(SILVER, MaterialFamily::shield)));
  for (const auto& pad : ctx.pads)
    if (auto pin = through_hole_pin(std::nullopt, SILVER, ctx, 2.0, 1.0, pad)) out.push_back(std::move(*pin));
  return out;
}

std::vector<BodySolid> rotary_encoder_body(const BodyContext& ctx) {
  const auto& b = ctx.body;
  const double L = b.size[0], W = b.size[1], H = b.size[2], ox = b.offset[0], oy = b.offset[1];
  const double hc = std::min(0.25 * H, 4.5), f = 0.45 * hc;
  const double zb = std::min(hc + 7, H - 3), zf = std::max(H - 12, zb + 0.5);
  const MaterialKey metal = plastic(SILVER, MaterialFamily::shield);
  const Vec2 c{ox, oy};
  std::vector<BodySolid> out;
  out.push_back(solid(box_at(c, {(L - 0.3) / 2, (W - 0.3) / 2}, 0.02, 0.05 + f), SolidKind::Exact,
                      plastic(BLACK, MaterialFamily::switch_)));
  BoxStack can;
  can.origin = {ox, oy, 0};
  can.stations = {{L / 2, W / 2, f}, {L / 2, W / 2, hc - 0.4}, {(L - 0.8) / 2, (W - 0.8) / 2, hc}};
  out.push_back(solid(std::move(can), SolidKind::Exact, metal));
  out.push_back(solid(in_part_frame({circle_loop(c, 3.5)}, hc - 0.05, zb), SolidKind::Exact, metal));
  out.push_back(solid(in_part_frame({circle_loop(c, 3.0)}, zb - 0.05, zf + 0.05), SolidKind::Exact, metal));
  const double h = 2.598076211353316;
  out.push_back(solid(in_part_frame({ProfileLoop{{{{ox + 1.5, oy - h}, {0, 0}, SegmentKind::Straight},
                                                  {{ox + 1.5, oy + h}, c, SegmentKind::CounterClockwise},
                                                  {{ox - 3, oy}, c, SegmentKind::CounterClockwise}}}},
                                    zf, H),
                      SolidKind::Exact, metal));
  append(out, pad_pin_solids(ctx, SILVER, SILVER, f));
  return out;
}

}  // namespace kv_3d

namespace kv_3d {
namespace {

// The same ring run the other way: each edge from its end to its start, arcs turning the
// other way about the same centre.
ProfileLoop reversed_loop(const ProfileLoop& loop) {
  ProfileLoop out;
  const auto& s = loop.segments;
  const std::size_t n = s.size();
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = n - 1 - k;
    SegmentKind kind = s[i].kind;
    if (kind == SegmentKind::Clockwise) kind = SegmentKind::CounterClockwise;
    else if (kind == SegmentKind::CounterClockwise) kind = SegmentKind::Clockwise;
    out.segments.push_back({s[(i + 1) % n].start, s[i].centre, kind});
  }
  return out;
}

// A counter-clockwise ring with, optionally, a clockwise hole; arcs kept.
std::vector<ProfileLoop> ring_with_hole(std::vector<ProfileSegment> ring, std::optional<std::vector<ProfileSegment>> hole) {
  auto loops = one_ccw_loop(std::move(ring));
  if (hole) loops.push_back(reversed_loop(one_ccw_loop(std::move(*hole)).front()));
  return loops;
}

std::vector<ProfileSegment> straight_ring(std::initializer_list<Vec2> points) {
  std::vector<ProfileSegment> out;
  for (const Vec2& p : points) out.push_back({p, {0, 0}, SegmentKind::Straight});
  return out;
}

// The USB receptacle shared by USB-C and micro-B: the shell of the outer ring less the
// inner one up to the recess, its back cap, the tongue, and each pad's terminal, plug or pin.
std::vector<BodySolid> usb_receptacle(const BodyContext& ctx, const std::vector<ProfileSegment>& outer,
                                      const std::vector<ProfileSegment>& inner, double a, double b, double c) {
  const auto& bd = ctx.body;
  const double W = bd.size[1], H = bd.size[2], ox = bd.offset[0], oy = bd.offset[1];
  const double y0 = oy - W / 2, y1 = oy + W / 2;
  const MaterialKey shell = plastic(SILVER, MaterialFamily::shield);
  std::vector<BodySolid> out;
  out.push_back(solid(in_front_frame(ring_with_hole(outer, inner), y0, y1 - a), SolidKind::Exact, shell));
  out.push_back(solid(in_front_frame(ring_with_hole(outer, std::nullopt), y1 - a - 0.05, y1), SolidKind::Exact, shell));
  out.push_back(solid(box_range(ox - b / 2, ox + b / 2, y0 + 0.6, y1 - a + 0.1, H / 2 - c / 2, H / 2 + c / 2),
                      SolidKind::Exact, plastic(BLACK, MaterialFamily::connector)));
  for (const auto& pad : ctx.pads) {
    if (!pad.hole) {
      if (pad.number.empty()) continue;
      const double xa = pad.min[0] + 0.05, xb = pad.max[0] - 0.05, ya = pad.min[1] + 0.1, yb = pad.max[1] - 0.1;
      if (!(xb > xa) || !(yb > ya)) continue;
      out.push_back(solid(box_range(xa, xb, ya, yb, 0, 0.1), SolidKind::MeshOnly, MaterialKey::lead(SILVER, LeadWord::terminal)));
    } else if (!pad.hole->plated) {
      out.push_back(solid(in_part_frame({circle_loop(pad.at, 0.4 * std::min(pad.hole->size[0], pad.hole->size[1]))}, -0.8, 0.3),
                          SolidKind::Exact, plastic(BLACK, MaterialFamily::connector)));
    } else if (auto pin = through_hole_pin(std::nullopt, SILVER, ctx, 0.8, std::max(0.4 * H, 0.6), pad)) {
      out.push_back(std::move(*pin));
    }
  }
  return out;
}

}  // namespace

std::vector<BodySolid> usb_c_body(const BodyContext& ctx) {
  const auto& b = ctx.body;
  const double L = b.size[0], H = b.size[2], ox = b.offset[0];
  const double zc = (H - 0.015) / 2 + 0.015;
  const auto outer = rounded_rect_segments({ox, zc}, {L, H - 0.03}, std::min(L, H - 0.03) / 2);
  const auto inner = rounded_rect_segments({ox, zc}, {L - 0.5, H - 0.53}, std::min(L - 0.5, H - 0.53) / 2);
  return usb_receptacle(ctx, outer, inner, 1.0, 0.72 * L, 0.66);
}

std::vector<BodySolid> usb_micro_b_body(const BodyContext& ctx) {
  const auto& b = ctx.body;
  const double L = b.size[0], W = b.size[1], H = b.size[2], ox = b.offset[0], oy = b.offset[1];
  const double x0 = ox - L / 2, x1 = ox + L / 2, y0 = oy - W / 2;
  const double xa = ox - (L - 0.5) / 2, xb = ox + (L - 0.5) / 2;
  const auto outer = straight_ring({{x0 + 0.7, 0.03}, {x1 - 0.7, 0.03}, {x1, 0.73}, {x1, H - 0.25}, {x1 - 0.25, H},
                                    {x0 + 0.25, H}, {x0, H - 0.25}, {x0, 0.73}});
  const auto inner = straight_ring({{xa + 0.6, 0.28}, {xb - 0.6, 0.28}, {xb, 0.88}, {xb, H - 0.4}, {xb - 0.15, H - 0.25},
                                    {xa + 0.15, H - 0.25}, {xa, H - 0.4}, {xa, 0.88}});
  auto out = usb_receptacle(ctx, outer, inner, 0.8, 0.62 * L, 0.35);
  out.push_back(solid(box_range(x0 - 0.15, x1 + 0.15, y0 - 0.6, y0 + 0.3, H - 0.2, H), SolidKind::Exact,
                      plastic(SILVER, MaterialFamily::shield)));
  return out;
}

std::vector<BodySolid> usb_a_body(const BodyContext& ctx) {
  const auto& b = ctx.body;
  const double L = b.size[0], W = b.size[1], H = b.size[2], ox = b.offset[0], oy = b.offset[1];
  const double x0 = ox - L / 2, x1 = ox + L / 2, y0 = oy - W / 2, y1 = oy + W / 2;
  const double cw = std::min(L - 0.6, 12.5), ch = std::min(H - 1.1, 5.12);
  const double ow = cw + 0.6, oh = ch + 0.6, zs = H - oh, zc = H - oh / 2;
  const auto ro = straight_ring({{ox - ow / 2, zs}, {ox + ow / 2, zs}, {ox + ow / 2, H}, {ox - ow / 2, H}});
  const auto ri = straight_ring({{ox - cw / 2, zc - ch / 2}, {ox + cw / 2, zc - ch / 2}, {ox + cw / 2, zc + ch / 2},
                                 {ox - cw / 2, zc + ch / 2}});
  const MaterialKey shell = plastic(SILVER, MaterialFamily::shield), cream = plastic(CREAM, MaterialFamily::connector);
  std::vector<BodySolid> out;
  out.push_back(solid(in_front_frame(ring_with_hole(ro, ri), y0, y1 - 0.6), SolidKind::Exact, shell));
  out.push_back(solid(in_front_frame(ring_with_hole(ro, std::nullopt), y1 - 0.65, y1), SolidKind::Exact, shell));
  out.push_back(solid(box_range(ox - (ow - 0.4) / 2, ox + (ow - 0.4) / 2, oy + 0.5 - (W - 2) / 2, oy + 0.5 + (W - 2) / 2,
                                0.02, zs + 0.05),
                      SolidKind::Exact, cream));
  out.push_back(solid(box_range(ox - 5.55, ox + 5.55, y0 + 1.2, y1 - 0.55, H - 2.75, H - 0.85), SolidKind::Exact, cream));
  out.push_back(solid(box_range(ox - (ow / 2 - 0.01), x0, y0, y0 + 0.3, zs + 0.4, H - 0.4), SolidKind::Exact, shell));
  out.push_back(solid(box_range(ox + (ow / 2 - 0.01), x1, y0, y0 + 0.3, zs + 0.4, H - 0.4), SolidKind::Exact, shell));
  for (const double c : {ox - 3.5, ox - 1.0, ox + 1.0, ox + 3.5})
    out.push_back(solid(box_range(c - 0.5, c + 0.5, y0 + 1.6, y1 - 1.5, H - 2.83, H - 2.74), SolidKind::Overlay,
                        plastic(GOLD, MaterialFamily::connector)));
  append(out, pad_pin_solids(ctx, SILVER, SILVER, zs + 0.5));
  return out;
}

}  // namespace kv_3d

namespace kv_3d {
namespace {

constexpr Rgb LED_GREEN{53, 176, 74};
constexpr Rgb LED_AMBER{240, 196, 25};

// A counter-clockwise polygon with its convex corners filleted by their radii (corners
// past the list, or of a radius of 1e-6 or less, stay sharp).
std::vector<ProfileSegment> rounded_polygon(const std::vector<Vec2>& p, const std::vector<double>& radii) {
  std::vector<ProfileSegment> out;
  const std::size_t n = p.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2 prev = p[(i + n - 1) % n], next = p[(i + 1) % n];
    const double a = std::max(std::hypot(p[i][0] - prev[0], p[i][1] - prev[1]), 1e-12);
    const double b = std::max(std::hypot(p[i][0] - next[0], p[i][1] - next[1]), 1e-12);
    const Vec2 u{(prev[0] - p[i][0]) / a, (prev[1] - p[i][1]) / a}, v{(next[0] - p[i][0]) / b, (next[1] - p[i][1]) / b};
    const double h = std::acos(std::clamp(u[0] * v[0] + u[1] * v[1], -1.0, 1.0)) / 2;
    const double rho = i < radii.size() ? radii[i] : 0;
    if (rho <= 1e-6 || h <= 1e-6 || h >= 1.5707953267948966) {
      out.push_back({p[i], {0, 0}, SegmentKind::Straight});
      continue;
    }
    const double t = std::min({rho / std::tan(h), a / 2, b / 2});
    const Vec2 w{u[0] + v[0], u[1] + v[1]};
    const double wl = std::max(std::hypot(w[0], w[1]), 1e-12);
    const double k = t * std::tan(h) / (std::sin(h) * wl);
    out.push_back({{p[i][0] + t * u[0], p[i][1] + t * u[1]}, {p[i][0] + w[0] * k, p[i][1] + w[1] * k},
                   SegmentKind::CounterClockwise});
    out.push_back({{p[i][0] + t * v[0], p[i][1] + t * v[1]}, {0, 0}, SegmentKind::Straight});
  }
  return out;
}

// Decimal digits with an optional leading "+", below 2^32.
bool whole_number(const std::string& s) {
  std::size_t i = !s.empty() && s[0] == '+' ? 1 : 0;
  if (i == s.size()) return false;
  std::uint64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
    if (v >= (std::uint64_t{1} << 32)) return false;
  }
  return true;
}

}  // namespace

std::vector<BodySolid> modular_jack_body(const BodyContext& ctx) {
  const auto& b = ctx.body;
  const double L = b.size[0], W = b.size[1], H = b.size[2], ox = b.offset[0], oy = b.offset[1];
  const double x0 = ox - L / 2, x1 = ox + L / 2, y0 = oy - W / 2, y1 = oy + W / 2;
  const double zt = H - 2.4, zw = zt - 6.6, zk = std::max(zw - 1.7, 0.7);
  const double bw = std::min(L - 2, 12.0) / 2, bk = std::min(L - 4, 6.5) / 2;
  // A jack too small for its opening (the key not below the wide part, or the opening's
  // margin outside the housing) would make housings with holes outside them: a plain box.
  if (!(zk < zw) || !(zk - 0.6 > 0) || !(zt + 0.6 < H) || !(bk < bw) || !(bk > 0) || !(bw + 0.6 < L / 2))
    return fallback_body(ctx);
  const auto opening = [&](double d) {
    return straight_ring({{ox - bw - d, zw - d}, {ox - bk - d, zw - d}, {ox - bk - d, zk - d}, {ox + bk + d, zk - d},
                          {ox + bk + d, zw - d}, {ox + bw + d, zw - d}, {ox + bw + d, zt + d}, {ox - bw - d, zt + d}});
  };
  const double ye = y0 + std::min(0.7 * W, W - 2);
  const MaterialKey shell = plastic(SILVER, MaterialFamily::shield), black = plastic(BLACK, MaterialFamily::connector);
  std::vector<BodySolid> out;
  out.push_back(solid(in_front_frame(ring_with_hole(straight_ring({{x0, 0}, {x1, 0}, {x1, H}, {x0, H}}), opening(0.15)), y0, ye),
                      SolidKind::Exact, shell));
  out.push_back(solid(in_side_frame(ring_with_hole(straight_ring({{ye - 0.05, 0}, {y1, 0}, {y1, 0.72 * H}, {y1 - 3, H},
                                                                  {ye - 0.05, H}}),
                                                   std::nullopt),
                                    x0, x1),
                      SolidKind::Exact, shell));
  out.push_back(solid(in_front_frame(ring_with_hole(opening(0.6), opening(0)), y0 + 0.05, ye - 0.3), SolidKind::Exact, black));
  out.push_back(solid(in_front_frame(ring_with_hole(opening(0.6), std::nullopt), ye - 0.35, ye + 0.1), SolidKind::Exact, black));
  std::vector<ProfileSegment> spring;
  for (const Vec2& q : polyline_band({{y0 + 4.0, zt + 0.1}, {y0 + 9.5, zt - 1.8}}, 0.3))
    spring.push_back({q, {0, 0}, SegmentKind::Straight});
  const auto spring_loops = one_ccw_loop(spring);
  for (int i = 0; i < 8; ++i) {
    const double xi = ox + (i - 3.5) * 1.02;
    out.push_back(solid(in_side_frame(spring_loops, xi - 0.2, xi + 0.2), SolidKind::Overlay,
                        plastic(GOLD, MaterialFamily::connector)));
  }
  out.push_back(solid(box_range(x0 + 1.0, x0 + 3.8, y0 - 0.04, y0 + 0.3, 1.0, 2.7), SolidKind::Overlay,
                      plastic(LED_GREEN, MaterialFamily::led)));
  out.push_back(solid(box_range(x1 - 3.8, x1 - 1.0, y0 - 0.04, y0 + 0.3, 1.0, 2.7), SolidKind::Overlay,
                      plastic(LED_AMBER, MaterialFamily::led)));
  append(out, pad_pin_solids(ctx, SILVER, SILVER, 2.0));
  return out;
}

std::vector<BodySolid> d_sub_body(const BodyContext& ctx) {
  std::vector<const PadInfo*> numbered, shields;
  for (const auto& p : ctx.pads) {
    if (whole_number(p.number)) numbered.push_back(&p);
    if (p.number == "SH") shields.push_back(&p);
  }
  if (numbered.empty()) return fallback_body(ctx);
  const auto& b = ctx.body;
  const double L = b.size[0], W = b.size[1], H = b.size[2], ox = b.offset[0], oy = b.offset[1];
  const double x0 = ox - L / 2, x1 = ox + L / 2, y0 = oy - W / 2, y1 = oy + W / 2;
  double ya = -INFINITY, yb = INFINITY;
  for (const auto* p : numbered) ya = std::max(ya, p->at[1]), yb = std::min(yb, p->at[1]);
  const double ym = (ya + yb) / 2;
  double xl = INFINITY, xr = -INFINITY;
  for (const auto* p : numbered)
    if (p->at[1] >= ym) xl = std::min(xl, p->at[0]), xr = std::max(xr, p->at[0]);
  const PadInfo *one = nullptr, *two = nullptr;
  for (const auto* p : numbered) {
    if (!one && p->number == "1") one = p;
    if (!two && p->number == "2") two = p;
  }
  const bool socket = one && two && one->at[0] > two->at[0];
  const double yf = y0 - 0.4, Dw = (xr - xl) + 5.45, dc = (xl + xr) / 2, zc = H / 2;
  const double hD = std::min(H - 2, 8.3), s = 0.17632698070846498 * hD;
  const auto d_ring = [&](double d, double r_low, double r_high) {
    return rounded_polygon({{dc - Dw / 2 + d + s, zc - hD / 2 + d}, {dc + Dw / 2 - d - s, zc - hD / 2 + d},
                            {dc + Dw / 2 - d, zc + hD / 2 - d}, {dc - Dw / 2 + d, zc + hD / 2 - d}},
                           {r_low, r_low, r_high, r_high});
  };
  const MaterialKey shell = plastic(SILVER, MaterialFamily::shield), black = plastic(BLACK, MaterialFamily::connector);
  const MaterialKey dark = plastic(DARK, MaterialFamily::connector);
  std::vector<BodySolid> out;
  out.push_back(solid(box_range(x0, x1, y0 - 0.4, y0 + 0.4, 0.1, H - 0.1), SolidKind::Exact, shell));
  out.push_back(solid(in_front_frame(ring_with_hole(d_ring(0, 1.6, 1.0), d_ring(0.35, 1.25, 0.825)), yf - 5.8, yf + 0.05),
                      SolidKind::Exact, shell));
  out.push_back(solid(box_range(dc - (Dw + 1) / 2, dc + (Dw + 1) / 2, y0 + 0.4, y1, 0.02, 0.8 * H), SolidKind::Exact, black));
  out.push_back(solid(in_front_frame(ring_with_hole(d_ring(0.3, 1.3, 0.85), std::nullopt), socket ? yf - 5.5 : yf - 1.0,
                                     yf + 0.05),
                      SolidKind::Exact, black));
  for (const auto* p : numbered) {
    const double zr = p->at[1] >= ym ? zc + 1.42 : zc - 1.42;
    if (socket)
      out.push_back(solid(in_front_frame({circle_loop({p->at[0], zr}, 0.55)}, yf - 5.504, yf - 5.48), SolidKind::Overlay, dark));
    else
      out.push_back(solid(in_front_frame({circle_loop({p->at[0], zr}, 0.5)}, yf - 5.4, yf - 0.95), SolidKind::Exact,
                          plastic(GOLD, MaterialFamily::connector)));
  }
  const double g = shields.size() == 2 ? std::abs(shields[1]->at[0] - shields[0]->at[0]) : Dw + 8.5;
  for (const double x : {dc - g / 2, dc + g / 2})
    out.push_back(solid(in_front_frame({circle_loop({x, zc}, 1.55)}, yf - 0.02, yf + 0.1), SolidKind::Overlay, dark));
  for (const auto* p : shields) {
    out.push_back(solid(box_range(p->at[0] - 1.2, p->at[0] + 1.2, y0 + 0.35, y0 + 0.9, 0, 0.6 * H), SolidKind::Exact, shell));
    out.push_back(solid(box_range(p->at[0] - 1.2, p->at[0] + 1.2, y0 + 0.35, p->at[1] + 1.6, 0, 0.5), SolidKind::Exact, shell));
  }
  append(out, pad_pin_solids(ctx, SILVER, SILVER, 2.0));
  return out;
}

}  // namespace kv_3d
