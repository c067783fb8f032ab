// The SVG reader behind the drawing import: XML through expat into a flat element tree,
// then styles, units, view boxes, references and transforms resolved into a list of
// drawn paths with their fill and stroke. Internal to the svg module.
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

struct DrawPath {
  std::vector<PathCmd> cmds;
  Affine transform;
  std::optional<bool> fill_even_odd;  // present when the fill is painted
  std::optional<StrokeStyle> stroke;  // present when the stroke is painted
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
  bool clipped = false;
};

// Step 4: the element tree, or the sentence of an XML failure.
std::expected<XmlDoc, std::string> parse_svg_xml(std::string_view text,
                                                 const SvgImportOptions& options);
bool svg_has_element(const XmlDoc& doc, std::string_view local_name);
// Step 5: the drawn paths in document order, or the sentence of a reader failure.
std::expected<ResolvedSvg, std::string> resolve_svg(const XmlDoc& doc,
                                                    const SvgImportOptions& options);
// Path data in the full grammar; an error ends the path there.
std::vector<PathCmd> parse_path_data(std::string_view d);

}  // namespace kv_board::svg_detail
