#include "kv-3d/bodies.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "kv-3d/bodies/connectors.hpp"
#include "kv-3d/bodies/special.hpp"
#include "kv-3d/kinds.hpp"
#include "kv-3d/mesh.hpp"
#include "kv-3d/profile.hpp"

namespace kv_3d {
namespace {

using F = kv_library::BodyFamily;

struct KindColour {
  Rgb colour;
  MaterialFamily family;
};

// Indexed by PartKind.
constexpr KindColour KIND_COLOURS[] = {
    {{35, 35, 37}, MaterialFamily::resistor},      {{179, 148, 104}, MaterialFamily::capacitor},
    {{217, 154, 43}, MaterialFamily::capacitor},   {{196, 200, 205}, MaterialFamily::electrolytic},
    {{59, 59, 62}, MaterialFamily::inductor},      {{43, 43, 46}, MaterialFamily::ferrite},
    {{242, 242, 238}, MaterialFamily::led},        {{30, 30, 32}, MaterialFamily::diode},
    {{228, 225, 216}, MaterialFamily::fuse},       {{201, 204, 201}, MaterialFamily::crystal},
    {{30, 30, 32}, MaterialFamily::ic},            {{201, 204, 201}, MaterialFamily::shield},
    {{236, 230, 214}, MaterialFamily::connector},  {{30, 30, 32}, MaterialFamily::header},
    {{30, 30, 32}, MaterialFamily::switch_},
};

struct LedWord {
  std::array<std::string_view, 3> words;
  Rgb colour;
};
// After the red rule, in order; the first word found decides.
constexpr LedWord LED_WORDS[] = {
    {{"green"}, {63, 207, 104}},           {{"blue"}, {66, 119, 240}},
    {{"yellow"}, {244, 210, 60}},          {{"orange", "amber"}, {243, 145, 48}},
    {{"pink"}, {242, 127, 180}},           {{"purple", "violet", "uv"}, {155, 92, 240}},
};
constexpr Rgb LED_WHITE{246, 240, 210};

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

const PadInfo* first_pad_one(const BodyContext& ctx) {
  for (const auto& p : ctx.pads)
    if (p.number == "1") return &p;
  return nullptr;
}

BodySolid solid(BoxStack g, SolidKind k, MaterialKey m) { return {std::move(g), k, m}; }
BodySolid solid(Extrusion g, SolidKind k, MaterialKey m) { return {std::move(g), k, m}; }

Extrusion circle_extrusion(Vec2 centre, double r, double bottom, double top) {
  Extrusion e;
  e.loops.push_back(circle_loop(centre, r));
  e.bottom = bottom;
  e.top = top;
  return e;
}

bool finite(const Vec3& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Whether two edges of the flattened loop cross (each passes strictly between the ends
// of the other): a ring that crosses itself has no inside, and its caps cannot close it.
bool loop_crosses_itself(const ProfileLoop& loop) {
  const auto points = flatten_loop(loop);
  const std::size_t n = points.size();
  const auto side = [](Vec2 a, Vec2 b, Vec2 c) {
    const double v = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    return (v > 0) - (v < 0);
  };
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2 a = points[i].at, b = points[(i + 1) % n].at;
    // Neighbouring edges share a corner: start two edges on, and stop before the edge
    // that ends at this one's start.
    for (std::size_t j = i + 2; j < n && (i > 0 || j + 1 < n); ++j) {
      const Vec2 c = points[j].at, d = points[(j + 1) % n].at;
      if (side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0) return true;
    }
  }
  return false;
}

std::vector<BodySolid> family_body(const BodyContext& ctx) {
  switch (ctx.body.family) {
    case F::chip: return chip_body(ctx);
    case F::melf: return melf_body(ctx);
    case F::molded_body: return molded_body(ctx);
    case F::electrolytic: return electrolytic_body(ctx);
    case F::power_inductor: return power_inductor_body(ctx);
    case F::tactile_switch: return switch_body(ctx);
    case F::gull_wing: return gull_wing_body(ctx);
    case F::dpak: return dpak_body(ctx);
    case F::crystal_smd: return crystal_smd_body(ctx);
    case F::crystal_hc49: return crystal_hc49_body(ctx);
    case F::pin_header:
    case F::pin_socket: return pin_header_body(ctx);
    case F::shrouded: return shrouded_body(ctx);
    case F::screw_terminal: return screw_terminal_body(ctx);
    case F::card_socket: return card_socket_body(ctx);
    case F::coaxial: return coaxial_body(ctx);
    case F::barrel_jack: return barrel_jack_body(ctx);
    case F::rotary_encoder: return rotary_encoder_body(ctx);
    case F::usb_c: return usb_c_body(ctx);
    case F::usb_micro_b: return usb_micro_b_body(ctx);
    case F::usb_a: return usb_a_body(ctx);
    case F::modular_jack: return modular_jack_body(ctx);
    case F::d_sub: return d_sub_body(ctx);
    case F::no_lead:
      if (ctx.kind == PartKind::Led) return led_body(ctx);
      if (ctx.kind == PartKind::Module) return module_body(ctx, std::nullopt);
      return no_lead_body(ctx);
    default: return fallback_body(ctx);
  }
}

}  // namespace

BoxStack box_at(Vec2 centre, Vec2 half, double bottom, double top) {
  BoxStack b;
  b.stations = {{half[0], half[1], bottom}, {half[0], half[1], top}};
  b.origin = {centre[0], centre[1], 0};
  return b;
}

MaterialKey kind_body_material(PartKind kind) {
  const auto& k = KIND_COLOURS[static_cast<std::size_t>(kind)];
  return MaterialKey::body(k.colour, k.family);
}

Rgb led_color(const std::optional<std::string>& text) {
  std::string s = text.value_or("");
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (s.find("red") != std::string::npos && s.find("infrared") == std::string::npos)
    return {224, 58, 50};
  for (const auto& rule : LED_WORDS)
    for (const auto w : rule.words)
      if (!w.empty() && s.find(w) != std::string::npos) return rule.colour;
  return LED_WHITE;
}

bool solid_is_sound(const BodySolid& s) {
  if (const auto* box = std::get_if<BoxStack>(&s.geometry)) {
    if (box->stations.empty()) return false;
    if (!finite(box->origin) || !finite(box->x_axis) || !finite(box->y_axis) ||
        !finite(box->z_axis))
      return false;
    for (std::size_t i = 0; i < box->stations.size(); ++i) {
      const auto& st = box->stations[i];
      if (!std::isfinite(st.half_x) || !std::isfinite(st.half_y) || !std::isfinite(st.z) ||
          st.half_x < 0 || st.half_y < 0)
        return false;
      // Stations going back down would turn the solid inside out.
      if (i > 0 && st.z < box->stations[i - 1].z) return false;
    }
    return true;
  }
  const auto& e = std::get<Extrusion>(s.geometry);
  if (!finite(e.origin) || !finite(e.x_axis) || !finite(e.y_axis) || !finite(e.normal) ||
      !std::isfinite(e.bottom) || !std::isfinite(e.top) || e.top < e.bottom || e.loops.empty())
    return false;
  for (const auto& loop : e.loops)
    for (const auto& seg : loop.segments)
      if (!std::isfinite(seg.start[0]) || !std::isfinite(seg.start[1]) ||
          !std::isfinite(seg.centre[0]) || !std::isfinite(seg.centre[1]))
        return false;
  if (!(loop_signed_area(e.loops.front()) > 0)) return false;
  for (const auto& loop : e.loops)
    if (loop_crosses_itself(loop)) return false;
  // Holes run clockwise and lie inside the outer loop's box; a hole wider than its wall
  // (a housing too small for its wall thickness) would leave the solid open.
  auto bounds = [](const ProfileLoop& loop) {
    std::array<double, 4> b{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const auto& p : flatten_loop(loop)) {
      b[0] = std::min(b[0], p.at[0]);
      b[1] = std::min(b[1], p.at[1]);
      b[2] = std::max(b[2], p.at[0]);
      b[3] = std::max(b[3], p.at[1]);
    }
    return b;
  };
  const auto outer = bounds(e.loops.front());
  for (std::size_t i = 1; i < e.loops.size(); ++i) {
    if (!(loop_signed_area(e.loops[i]) < 0)) return false;
    const auto b = bounds(e.loops[i]);
    if (!(b[0] > outer[0] && b[1] > outer[1] && b[2] < outer[2] && b[3] < outer[3])) return false;
  }
  return true;
}

std::vector<BodySolid> generate_part_body(const BodyContext& ctx) {
  const auto& b = ctx.body;
  if (b.family == F::none) return {};
  std::vector<BodySolid> out;
  if (!(b.size[0] > 0) || !(b.size[1] > 0) || !(b.size[2] > 0))
    out = fallback_body(ctx);
  else if (auto special = special_part_body(ctx))
    out = std::move(*special);
  else
    out = family_body(ctx);
  std::erase_if(out, [](const BodySolid& s) { return !solid_is_sound(s); });
  return out;
}

std::vector<BodySolid> fallback_body(const BodyContext& ctx) {
  double height = ctx.body.size[2];
  if (!(height > 0)) {
    const bool plated = std::any_of(ctx.pads.begin(), ctx.pads.end(),
                                    [](const PadInfo& p) { return p.plated_hole(); });
    height = plated ? 3.0 : 1.0;
  }
  const auto& box = ctx.footprint_box;
  const Vec2 centre{(box[0] + box[2]) / 2, (box[1] + box[3]) / 2};
  const Vec2 half{std::max(box[2] - box[0] - 0.5, 0.2) / 2, std::max(box[3] - box[1] - 0.5, 0.2) / 2};
  std::vector<BodySolid> out;
  out.push_back(solid(box_at(centre, half, 0.02, height), SolidKind::Exact,
                      kind_body_material(ctx.kind)));
  for (const auto& pad : ctx.pads) {
    if (!pad.pin()) continue;
    if (auto pin = through_hole_pin(std::nullopt, METAL, ctx, 1.5, height / 2, pad))
      out.push_back(std::move(*pin));
  }
  return out;
}

std::optional<BodySolid> through_hole_pin(std::optional<Vec2> section, Rgb colour,
                                          const BodyContext& ctx, double depth, double top,
                                          const PadInfo& pad) {
  if (!pad.plated_hole()) return std::nullopt;
  Vec2 s{};
  if (section) {
    s = *section;
  } else {
    const auto& h = pad.hole->size;
    const double m = std::min(h[0], h[1]);
    for (int i = 0; i < 2; ++i) s[i] = std::min(std::max(h[i] - 0.25, 0.72 * m), 0.9 * h[i]);
  }
  const double b = -ctx.board_thickness - depth;
  const double t = top;
  const double c = std::min(0.45 * std::min(s[0], s[1]), (t - b) * 0.25);
  BoxStack stack;
  stack.origin = {pad.at[0], pad.at[1], 0};
  stack.stations = {{0.225 * s[0], 0.225 * s[1], b},
                    {s[0] / 2, s[1] / 2, b + c},
                    {s[0] / 2, s[1] / 2, t - c},
                    {0.225 * s[0], 0.225 * s[1], t}};
  return solid(std::move(stack), SolidKind::Boxed, MaterialKey::lead(colour, LeadWord::pin));
}

BodySolid polarity_band(const BodyContext& ctx, Vec2 span, double top, double inset) {
  const auto& b = ctx.body;
  const PadInfo* one = first_pad_one(ctx);
  const double side = (one != nullptr && one->at[0] > b.offset[0]) ? 1.0 : -1.0;
  const double w = std::max(0.16 * span[0], 0.12);
  const Rgb colour = ctx.kind == PartKind::Tantalum ? Rgb{122, 76, 16} : Rgb{169, 169, 166};
  return solid(box_at({b.offset[0] + side * (span[0] / 2 - inset - w / 2), b.offset[1]},
                      {w / 2, 0.98 * span[1] / 2}, top - 0.01, top + 0.006),
               SolidKind::Overlay, MaterialKey::body(colour, kind_family(ctx.kind)));
}

std::optional<BodySolid> pin_one_dot(const BodyContext& ctx, double top) {
  const PadInfo* one = first_pad_one(ctx);
  if (one == nullptr) return std::nullopt;
  const auto& b = ctx.body;
  const double hx = b.size[0] / 2, hy = b.size[1] / 2;
  const double c = std::min(hx, hy);
  const double r = std::min(std::max(0.18 * c, 0.12), 0.5);
  const double e = 0.24 * c + r;
  if (c < r + e) return std::nullopt;
  const double cx = b.offset[0] + (b.offset[0] <= one->at[0] ? 1 : -1) * (hx - e);
  const double cy = b.offset[1] + (b.offset[1] <= one->at[1] ? 1 : -1) * (hy - e);
  return solid(circle_extrusion({cx, cy}, r, top - 0.01, top + 0.006), SolidKind::Overlay,
               MaterialKey::body({58, 58, 63}, MaterialFamily::ic));
}

std::vector<BodySolid> chip_body(const BodyContext& ctx) {
  const auto& b = ctx.body;
  const double L = b.size[0], W = b.size[1], H = b.size[2];
  const double ox = b.offset[0], oy = b.offset[1];
  double T = b.leads ? b.leads->length : 0.2 * L;
  T = std::clamp(T, 0.08 * L, 0.35 * L);
  std::vector<BodySolid> out;
  for (const double s : {-1.0, 1.0})
    out.push_back(solid(box_at({ox + s * (L - T) / 2, oy}, {T / 2, W / 2}, 0, H),
                        SolidKind::MeshOnly, MaterialKey::lead(METAL, LeadWord::terminal)));
  if (ctx.kind == PartKind::Led) {
    out.push_back(solid(box_at({ox, oy}, {(L - T) / 2, 0.48 * W}, 0.01, 0.55 * H),
                        SolidKind::Exact, MaterialKey::body({242, 242, 238}, MaterialFamily::led)));
    out.push_back(solid(box_at({ox, oy}, {0.45 * (L - T), 0.432 * W}, 0.5 * H, 0.97 * H),
                        SolidKind::Exact,
                        MaterialKey::body(led_color(ctx.led_color_text), MaterialFamily::led)));
    return out;
  }
  out.push_back(solid(box_at({ox, oy}, {(L - T) / 2, 0.48 * W}, 0.01, 0.97 * H),
                      SolidKind::Exact, kind_body_material(ctx.kind)));
  if (ctx.kind == PartKind::Diode)
    out.push_back(polarity_band(ctx, {L - T, 0.96 * W}, 0.97 * H, T / 2 + 0.06));
  return out;
}

std::vector<BodySolid> melf_body(const BodyContext& ctx) {
  const auto& b = ctx.body;
  const double L = b.size[0], W = b.size[1];
  const double ox = b.offset[0], oy = b.offset[1];
  double T = b.leads ? b.leads->length : 0.15 * L;
  T = std::clamp(T, 0.08 * L, 0.3 * L);
  const double r = W / 2;
  // A circle in the y-z plane, extruded along x.
  auto cylinder = [&](double rho, double x0, double x1) {
    Extrusion e = circle_extrusion({oy, r}, rho, std::min(x0, x1), std::max(x0, x1));
    e.x_axis = {0, 1, 0};
    e.y_axis = {0, 0, 1};
    e.normal = {1, 0, 0};
    return e;
  };
  std::vector<BodySolid> out;
  for (const double s : {-1.0, 1.0})
    out.push_back(solid(cylinder(r, ox + s * (L / 2 - T), ox + s * L / 2), SolidKind::MeshOnly,
                        MaterialKey::lead(METAL, LeadWord::terminal)));
  out.push_back(solid(cylinder(0.97 * r, ox - L / 2 + T / 2, ox + L / 2 - T / 2), SolidKind::Exact,
                      MaterialKey::body({42, 42, 44}, MaterialFamily::diode)));
  const PadInfo* one = first_pad_one(ctx);
  const double d = (one != nullptr && one->at[0] > ox) ? 1.0 : -1.0;
  const double c = ox + d * (L / 2 - T - 0.25);
  out.push_back(solid(cylinder(0.97 * r + 0.006, c - 0.15, c + 0.15), SolidKind::Overlay,
                      MaterialKey::body({169, 169, 166}, MaterialFamily::diode)));
  return out;
}

std::vector<BodySolid> switch_body(const BodyContext& ctx) {
  const auto& b = ctx.body;
  const double sx = b.size[0], sy = b.size[1], sz = b.size[2];
  const double ox = b.offset[0], oy = b.offset[1];
  const std::string name = upper_ascii(ctx.footprint_name);
  std::vector<BodySolid> out;
  const bool slide = name.find("SPDT") != std::string::npos ||
                     name.find("SLIDE") != std::string::npos ||
                     name.find("MSK") != std::string::npos;
  if (slide) {
    out.push_back(solid(box_at({ox, oy}, {sx / 2, sy / 2}, 0.05, sz), SolidKind::Exact,
                        MaterialKey::body(METAL, MaterialFamily::shield)));
    double sum = 0;
    std::size_t n = 0;
    for (const auto& p : ctx.pads)
      if (p.pin() && p.number != "SH") {
        sum += p.at[1] - oy;
        ++n;
      }
    const double m = n == 0 ? 0 : sum / static_cast<double>(n);
    const double u = m > 0.2 ? -1 : (m < -0.2 ? 1 : -1);
    const double e = oy + u * sy / 2;
    const double v = u < 0 ? e - (ctx.footprint_box[1] + 0.25) : (ctx.footprint_box[3] - 0.25) - e;
    const double r = v > 0.5 ? v : 1.0;
    const double y0 = u < 0 ? e - r : e - 0.3;
    const double y1 = u < 0 ? e + 0.3 : e + r;
    out.push_back(solid(box_at({ox, (y0 + y1) / 2}, {0.75, (y1 - y0) / 2}, 0.25 * sz, 0.8 * sz),
                        SolidKind::Exact, MaterialKey::body(DARK_PLASTIC, MaterialFamily::switch_)));
    for (auto& leg : switch_legs(ctx, 0.4 * sz)) out.push_back(std::move(leg));
    return out;
  }
  const double f = sz <= 2.5 ? 0.62 * sz : std::min(0.6 * sz, 3.5);
  out.push_back(solid(box_at({ox, oy}, {sx / 2, sy / 2}, 0.05, f), SolidKind::Exact,
                      MaterialKey::body(DARK_PLASTIC, MaterialFamily::switch_)));
  out.push_back(solid(box_at({ox, oy}, {(sx - 0.3) / 2, (sy - 0.3) / 2}, f - 0.05, f + 0.15),
                      SolidKind::Exact, MaterialKey::body(METAL, MaterialFamily::shield)));
  if (sz > f + 0.25)
    out.push_back(solid(circle_extrusion({ox, oy}, 0.29 * std::min(sx, sy), f + 0.1, sz),
                        SolidKind::Exact, MaterialKey::body({44, 44, 48}, MaterialFamily::switch_)));
  for (auto& leg : switch_legs(ctx, f)) out.push_back(std::move(leg));
  return out;
}

std::vector<BodySolid> switch_legs(const BodyContext& ctx, double x) {
  const Vec2 o{ctx.body.offset[0], ctx.body.offset[1]};
  std::vector<BodySolid> out;
  for (const auto& pad : ctx.pads) {
    if (pad.number.empty()) continue;
    if (pad.hole && !pad.hole->plated && pad.number != "SH") continue;
    const auto s = pad_side(ctx, pad);
    const double n = std::abs(s.p);
    if (pad.plated_hole()) {
      const Vec2 section{std::min(pad.hole->size[0], 0.8) * 0.7, std::min(pad.hole->size[1], 0.8) * 0.45};
      const double t = std::max(0.45 * x, 0.4) + 0.15;
      if (auto pin = through_hole_pin(section, METAL, ctx, 1.5, t, pad)) out.push_back(std::move(*pin));
      const double reach = n + std::max(section[0], section[1]) / 2;
      const std::vector<Vec2> bar{{s.h - 0.4, t - 0.3}, {reach, t - 0.3}, {reach, t}, {s.h - 0.4, t}};
      out.push_back({side_profile_extrusion(s.side, o, bar, s.q, std::max(std::min(section[0], section[1]), 0.3)),
                     SolidKind::Boxed, MaterialKey::lead(METAL, LeadWord::pin)});
    } else if (s.h + 0.2 < n + s.length / 2) {
      const double a = std::max(0.5 * x, 0.15);
      const double p = std::min(std::max(n - s.length / 2 + 0.1, s.h + 0.1), n + s.length / 2 - 0.2);
      const auto band = polyline_band({{s.h - 0.15, a}, {s.h + 0.05, a}, {p, 0.075}, {n + s.length / 2 - 0.15, 0.075}}, 0.15);
      out.push_back({side_profile_extrusion(s.side, o, band, s.q, std::min(0.6 * s.width, 1.0)), SolidKind::MeshOnly,
                     MaterialKey::lead(METAL, LeadWord::lead)});
    } else if (pad.max[0] - pad.min[0] > 0.2 && pad.max[1] - pad.min[1] > 0.2) {
      out.push_back(solid(box_at({(pad.min[0] + pad.max[0]) / 2, (pad.min[1] + pad.max[1]) / 2},
                                 {(pad.max[0] - pad.min[0]) / 2 - 0.1, (pad.max[1] - pad.min[1]) / 2 - 0.1}, 0, 0.12),
                          SolidKind::MeshOnly, MaterialKey::lead(METAL, LeadWord::terminal)));
    }
  }
  return out;
}

}  // namespace kv_3d
