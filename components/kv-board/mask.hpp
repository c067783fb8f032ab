// What the board house prints around the copper: each side's solder-mask openings (pads
// grown by their mask margin and the drawings on the mask layer) and the silkscreen as
// it will really print, cut back from openings, holes and the board edge. Drawings become
// strokes here one way for every engine that looks at them (mask, silkscreen, legends,
// the design-rule check).
//
//   auto openings = mask_items(board, 0);          // the top side's openings
//   auto silk = clip_silkscreen(board, 0);         // Unchanged references and Clipped ink
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kv-board/board.hpp"

namespace kv_board {

// The shape of a board drawing: a line, an arc, or filled polygons.
using GraphicShape = decltype(BoardGraphic::shape);

struct MaskSource {
  enum class Kind : std::uint8_t { Pad, Drawing };
  Kind kind = Kind::Pad;
  std::size_t index = 0;  // the pad's or the drawing's place on the board
  bool operator==(const MaskSource&) const = default;
};

struct MaskItem {
  MaskSource source;
  std::optional<std::size_t> net;  // the pad's net; none for drawings
  Stroke stroke;
  bool operator==(const MaskItem&) const = default;
};

// The openings of one side's mask (0 top, 1 bottom): pads of placed parts in pad order,
// then the side's mask drawings of no part or of placed parts. A pad whose mask stroke
// cannot be made fails the call with that message.
std::expected<std::vector<MaskItem>, std::string> mask_items(const BuiltBoard& board,
                                                             std::uint8_t side);

// The items at the given positions, in the order given; every position must be valid.
std::vector<const MaskItem*> mask_items_by_index(const std::vector<std::size_t>& positions,
                                                 const std::vector<MaskItem>& items);

// Polygons as width-0 outlines; lines and arcs as segments (a dot where the ends meet),
// arcs flattened within 500 nm and drawn with a pen 1,000 nm wider.
std::vector<Stroke> drawing_strokes(const GraphicShape& shape, Coord width);

// One piece of printed ink: a board drawing as it is, or what survived of it.
struct SilkPiece {
  struct Unchanged {
    std::size_t drawing = 0;
    bool operator==(const Unchanged&) const = default;
  };
  struct Clipped {
    std::size_t drawing = 0;  // where the ink came from
    // Owner, text and layer of the source; a kept line piece or the surviving polygons.
    BoardGraphic graphic;
    bool operator==(const Clipped&) const = default;
  };
  std::variant<Unchanged, Clipped> piece;
  bool operator==(const SilkPiece&) const = default;

  std::size_t drawing() const;
};

// The silkscreen of one side as printed, in the board's drawing order.
std::expected<std::vector<SilkPiece>, std::string> clip_silkscreen(const BuiltBoard& board,
                                                                   std::uint8_t side);
// The same for the non-text silkscreen drawings of the given parts whose box meets the
// part's box, against openings the caller already has.
std::expected<std::vector<SilkPiece>, std::string> clip_part_silkscreen(
    const BuiltBoard& board, std::uint8_t side, const std::vector<MaskItem>& openings,
    const std::map<std::size_t, Rect>& parts);

// The pieces of a straight line left once every blocker keeps its clearance (plus 10 nm);
// none when a blocker's shape is beyond the analytic cut (a hole ring, a right turn).
std::optional<std::vector<Segment>> split_silk_line(const Segment& line, Coord width,
                                                    const std::vector<Stroke>& blockers,
                                                    Coord clearance);

// Silkscreen graphics as the checks hold them: a segment or an arc with a width, or a
// filled polygon set.
struct DrawnElement {
  struct Line {
    Segment segment;
    Coord width = 0;
    bool operator==(const Line&) const = default;
  };
  struct Arc {
    kv_geom::CircularArc arc;
    Coord width = 0;
    bool operator==(const Arc&) const = default;
  };
  std::variant<Line, Arc, PolygonSet> shape;
  bool operator==(const DrawnElement&) const = default;
};

// The area in mm² that the elements, drawn with their widths, share with the region; an
// element that cannot be drawn or intersected adds nothing.
double drawn_overlap_area(const PolygonSet& region, const Rect& region_box, ArcTolerance tolerance,
                          const std::vector<DrawnElement>& elements);
double drawn_element_area_in(const DrawnElement& element, ArcTolerance tolerance,
                             const PolygonSet& region);

}  // namespace kv_board
