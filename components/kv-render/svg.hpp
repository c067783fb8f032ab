// Pictures of SVG documents (the generated schematic's drawing): the document
// read by the board's SVG reader into drawn paths and texts, and drawn onto a
// canvas under a transform, text in the picture font.
//
// The subset drawn: svg, g, a, switch, use (within the document), path, rect,
// circle, ellipse, line, polyline, polygon and text; fill and stroke colours
// ("#rgb", "#rrggbb", their alpha forms, rgb(), rgba() and basic names), fill-
// and stroke-opacity, opacity, fill-rule, stroke width, caps, dashes, style
// sheets by type, class and id; text with x, y, font-size, font-weight,
// font-family and text-anchor, set without shaping. No DTD, no entities
// beyond XML's own, no images and nothing outside the document.
//
//   auto tree = kv_render::read_svg_tree(svg);  // or "The schematic's SVG doesn't read: ..."
//   kv_render::render_svg_tree(*tree, {s, 0, 0, s, dx, dy}, canvas);
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "kv-board/svg_reader.hpp"
#include "kv-render/canvas.hpp"

namespace kv_render {

using SvgAffine = kv_board::svg_detail::Affine;

struct SvgTree {
  kv_board::svg_detail::ResolvedSvg drawing;  // in the root's px
  std::string view_box;                       // the root's viewBox text, as written
  bool has_view_box = false;
};

// The parser step of `read_schematic_svg`: the text read into drawn paths and
// texts, or "The schematic's SVG doesn't read: " and the reader's sentence.
std::expected<SvgTree, std::string> read_svg_tree(std::string_view text);

// Paths and texts in document order, each mapped by its own transform and then
// by `transform` onto the canvas.
void render_svg_tree(const SvgTree& tree, const SvgAffine& transform, Canvas& canvas);

}  // namespace kv_render
