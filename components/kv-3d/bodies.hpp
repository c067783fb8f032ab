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
std::vector<BodySolid> chip_body(const BodyContext& ctx);
std::vector<BodySolid> melf_body(const BodyContext& ctx);
Rgb led_color(const std::optional<std::string>& text);

// True when a solid is sound: finite numbers, no negative half width, a first loop that
// runs counter-clockwise.
bool solid_is_sound(const BodySolid& solid);

BoxStack box_at(Vec2 centre, Vec2 half, double bottom, double top);

}  // namespace kv_3d
