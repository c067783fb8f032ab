// Pictures of one schematic sheet for the assistant: the sheet's SVG read into
// a render tree with the sheet's extent in millimetres, then drawn whole, as a
// region or zoomed onto named things, with magenta highlights, a caption of
// short tags in the title strip and a legend of sentences.
//
//   auto sheet = kv_render::read_schematic_svg(svg);
//   auto picture = kv_render::render_schematic_picture(*sheet, {}, std::nullopt,
//                                                      {.title = "Sheet 1 of 2", .width = 800, .height = 600});
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-render/svg.hpp"
#include "kv-render/tool/args.hpp"

namespace kv_render {

struct SchematicSvg {
  SvgTree tree;
  std::array<double, 4> extent{};  // min x, min y, max x, max y in sheet mm
  SvgAffine to_sheet;              // tree units back to sheet mm
  SvgAffine to_tree;               // sheet mm to tree units
};

std::expected<SchematicSvg, std::string> read_schematic_svg(std::string_view text);

// The numbers of a viewBox, split at Unicode white space or commas,
// empty and unreadable pieces skipped.
std::vector<double> parse_view_box(std::string_view text);

enum class TargetKind : std::uint8_t { Part = 0, Net = 1, Block = 2, Pin = 3, Sheet = 4 };
std::string_view target_kind_word(TargetKind kind);

struct SchematicTarget {
  std::string id;
  std::string label;
  std::array<double, 4> box{};  // two corners in sheet mm, any order
  TargetKind kind = TargetKind::Part;
};

using HighlightGroup = std::vector<const SchematicTarget*>;  // at least one

struct SchematicView {
  std::optional<std::array<double, 4>> region;  // two corners in sheet mm
  std::string title;
  std::uint32_t width = 0, height = 0;
};

struct SchematicPicture {
  RenderResult picture;
  double scale = 0;  // px per sheet mm
};

std::expected<SchematicPicture, std::string> render_schematic_picture(
    const SchematicSvg& sheet, const std::vector<HighlightGroup>& groups,
    const std::optional<std::vector<const SchematicTarget*>>& focus, const SchematicView& view);

// The box grown by the zoom margin of its kind, as (min x, min y, max x, max y).
std::array<double, 4> target_view_region(const std::array<double, 4>& box, TargetKind kind);
std::string describe_target(const SchematicTarget& target);
std::vector<std::string> highlight_descriptions(const std::vector<HighlightGroup>& groups);
std::vector<std::string> highlight_tag_names(const std::vector<HighlightGroup>& groups);

}  // namespace kv_render
