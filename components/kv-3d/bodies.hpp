// Part bodies made from a package's numbers: the dispatch by body family, the fallback
// box, the two-terminal and switch bodies and the details they share.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "kv-3d/records.hpp"

namespace kv_3d {

constexpr Rgb METAL{201, 204, 201};
constexpr Rgb DARK_PLASTIC{30, 30, 32};

// The body colour and material family of a part kind.
MaterialKey kind_body_material(PartKind kind);

// none -> nothing; an unusable size -> the fallback box; else the special bodies, then the
// family's generator. Solids that would be inverted or not finite are left out.
std::vector<BodySolid> generate_part_body(const BodyContext& ctx);
std::vector<BodySolid> fallback_body(const BodyContext& ctx);
std::optional<BodySolid> through_hole_pin(std::optional<Vec2> section, Rgb colour,
                                          const BodyContext& ctx, double depth, double top,
                                          const PadInfo& pad);
BodySolid polarity_band(const BodyContext& ctx, Vec2 span, double top, double inset);
std::optional<BodySolid> pin_one_dot(const BodyContext& ctx, double top);
std::vector<BodySolid> switch_body(const BodyContext& ctx);
// For every pad in order: a plug in a non-plated hole, a terminal plate on a numbered pad
// without a hole, a pin up to `top` in a plated hole; "SH" and "MP" pads in the shield colour.
std::vector<BodySolid> pad_pin_solids(const BodyContext& ctx, Rgb signal, Rgb shield, double top);
std::vector<BodySolid> switch_legs(const BodyContext& ctx, double leg_height);
std::vector<BodySolid> chip_body(const BodyContext& ctx);
std::vector<BodySolid> melf_body(const BodyContext& ctx);
Rgb led_color(const std::optional<std::string>& text);

// A pad's place against the body: its side (0 +X, 1 -X, 2 +Y, 3 -Y), the body's half
// extent h toward it, the pad's coordinate p along the side's axis and q across it (both
// from the body offset), and its length L along and width W across.
struct PadSide {
  int side = 0;
  double h = 0;
  double p = 0;
  double q = 0;
  double length = 0;
  double width = 0;
};
PadSide pad_side(const BodyContext& ctx, const PadInfo& pad);

std::vector<Vec2> polyline_band(const std::vector<Vec2>& points, double thickness);
// Points (u along the side's axis, z) standing on one side of a centre, extruded across.
Extrusion side_profile_extrusion(int side, Vec2 centre, const std::vector<Vec2>& points,
                                 double lateral, double width);
std::vector<BodySolid> edge_terminals(const BodyContext& ctx, double reach, double top, Rgb colour);
BodySolid gull_wing_lead(const BodyContext& ctx, int side, double h, double toe, double foot,
                         double lateral, double width, double thickness, double shoulder);
std::vector<BodySolid> gull_wing_body(const BodyContext& ctx);
std::vector<BodySolid> no_lead_body(const BodyContext& ctx);
std::vector<BodySolid> led_body(const BodyContext& ctx);
std::vector<BodySolid> module_body(const BodyContext& ctx,
                                   const std::optional<std::vector<ProfileLoop>>& shield);
std::vector<BodySolid> dpak_body(const BodyContext& ctx);
std::vector<BodySolid> crystal_smd_body(const BodyContext& ctx);
std::vector<BodySolid> crystal_hc49_body(const BodyContext& ctx);
std::vector<BodySolid> molded_body(const BodyContext& ctx);
std::vector<BodySolid> electrolytic_body(const BodyContext& ctx);
std::vector<BodySolid> power_inductor_body(const BodyContext& ctx);
// The pad's box and the body box overlapping, shrunk by 0.05, as a plate; none when empty.
std::optional<BodySolid> terminal_plate(const PadInfo& pad, Box2 body, double height);
bool is_to92_row(const BodyContext& ctx);
std::vector<BodySolid> to92_body(const BodyContext& ctx);

// True when a solid is sound: finite numbers, no negative half width, heights that do not
// go back down, a first loop that runs counter-clockwise.
bool solid_is_sound(const BodySolid& solid);

BoxStack box_at(Vec2 centre, Vec2 half, double bottom, double top);

}  // namespace kv_3d
