// The SVG reader behind the drawing import: XML through expat into a flat element tree,
// then styles, units, view boxes, references and transforms resolved into a list of
// drawn paths with their fill and stroke, and (for pictures) colours, opacity and
// text. The drawing import and the picture renderer read it.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-board/svg.hpp"

namespace kv_board::svg_detail {

// x' = a·x + c·y + e, y' = b·x + d·y + f.
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  // This transform applied after `inner`.
  Affine operator*(const Affine& inner) const {
    return {a * inner.a + c * inner.b,     b * inner.a + d * inner.b,
            a * inner.c + c * inner.d,     b * inner.c + d * inner.d,
            a * inner.e + c * inner.f + e, b * inner.e + d * inner.f + f};
  }
  std::pair<double, double> apply(double x, double y) const {
    return {a * x + c * y + e, b * x + d * y + f};
  }
};

enum class Cmd : std::uint8_t { Move, Line, Quad, Cubic, Close };
// The end point is the last pair used: Move/Line p[0..1], Quad p[0..3], Cubic p[0..5].
struct PathCmd {
  Cmd cmd = Cmd::Move;
  std::array<double, 6> p{};
};

enum class Cap : std::uint8_t { Butt, Round, Square };
enum class Join : std::uint8_t { Miter, Round, Bevel };

struct StrokeStyle {
  double width = 1;
  Cap cap = Cap::Butt;
  Join join = Join::Miter;
  double miter_limit = 4;
  std::vector<double> dashes;
  double dash_offset = 0;
};

// A paint's colour; a paint that names no colour we read (a gradient, a name
// outside the basic ones) is black.
using PaintColour = std::array<std::uint8_t, 3>;

struct DrawPath {
  std::vector<PathCmd> cmds;
  Affine transform;
  std::optional<bool> fill_even_odd;  // present when the fill is painted
  std::optional<StrokeStyle> stroke;  // present when the stroke is painted
  PaintColour fill_colour{};
  PaintColour stroke_colour{};
  // The paint's own alpha times its fill- or stroke-opacity times the opacity
  // of the element and its ancestors.
  double fill_alpha = 1;
  double stroke_alpha = 1;
};

// A text element (only read when asked for): its character data with white
// space collapsed, set at (x, y) under the transform.
struct DrawText {
  std::string text;
  double x = 0, y = 0;
  double size = 16;
  bool bold = false;
  std::uint8_t anchor = 0;  // 0 start, 1 middle, 2 end
  std::string family;
  Affine transform;
  PaintColour colour{};
  double alpha = 1;
  std::size_t paths_before = 0;  // drawn after this many paths
};

struct XmlNode {
  std::string name;                                        // local name
  std::vector<std::pair<std::string, std::string>> attrs;  // local names
  std::string text;                                        // character data (style only)
  std::vector<std::uint32_t> children;
};

struct XmlDoc {
  std::vector<XmlNode> nodes;  // nodes[0] is the root element
};

struct ResolvedSvg {
  std::vector<DrawPath> paths;
  std::vector<DrawText> texts;
  bool clipped = false;
  double width = 0, height = 0;  // the root's size in px
};

// Step 4: the element tree, or the sentence of an XML failure.
std::expected<XmlDoc, std::string> parse_svg_xml(std::string_view text,
                                                 const SvgImportOptions& options);
bool svg_has_element(const XmlDoc& doc, std::string_view local_name);
// Step 5: the drawn paths in document order, or the sentence of a reader failure.
std::expected<ResolvedSvg, std::string> resolve_svg(const XmlDoc& doc,
                                                    const SvgImportOptions& options);
// A colour text: "#rgb", "#rgba", "#rrggbb", "#rrggbbaa", rgb()/rgba() and the
// basic names; none for anything else.
std::optional<PaintColour> parse_paint_colour(std::string_view text);
// Path data in the full grammar; an error ends the path there.
std::vector<PathCmd> parse_path_data(std::string_view d);

}  // namespace kv_board::svg_detail
