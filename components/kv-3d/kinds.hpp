// What kind of part each shown part is, and the names and colours of the materials.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kv-3d/records.hpp"

namespace kv_3d {

// The category code a part without a library category is classified with.
constexpr std::uint8_t NO_CATEGORY = 17;

PartKind classify_part_kind(std::string_view footprint, const kv_library::Body* body,
                            std::uint8_t category, std::size_t pin_pads);

std::string_view part_kind_text(PartKind kind);
std::string_view material_family_text(MaterialFamily family);
MaterialFamily kind_family(PartKind kind);

std::string material_name(const MaterialKey& key);
Rgb material_color(const MaterialKey& key, const BoardModel& model);
double srgb_to_linear(std::uint8_t component);

// The three board colours from the design's choices.
Rgb mask_rgb(std::string_view mask);
Rgb silk_rgb(std::string_view silk);
Rgb finish_rgb(std::string_view finish);

}  // namespace kv_3d
