// Drawn artwork: the layout's graphics, each placed part's footprint graphics and every
// laid-out text become stroke segments, arcs and filled polygon sets in nm, tagged with
// their layer and owner, plus one LegendText per text. The lists only ever grow, so an
// item's `text` index stays valid.
//
//   BoardArtwork art{board.drawings, board.texts};
//   auto drawn = lay_out_text(art, {1, 0}, {ArtOwner::Kind::Board, 0}, TextKind::Text, "R1",
//                             1'000'000, 150'000, kv_model::Align::center, at, *transform);
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-board/outline.hpp"
#include "kv-board/units.hpp"
#include "kv-geom/transform.hpp"
#include "kv-library/footprint/footprint.hpp"
#include "kv-model/resolve.hpp"

namespace kv_board {

// The two lists a drawing step appends to: the board's, or a scratch pair.
struct BoardArtwork {
  std::vector<BoardGraphic>& graphics;
  std::vector<LegendText>& texts;
};

// The drawn layer of a design layer.
BoardLayer board_layer(kv_model::BoardLayer layer);
// B.Cu and the back of the side layers; F.Cu, the inner layers and Edge.Cuts never.
bool is_bottom_layer(BoardLayer layer);

// Lays one text out in the stroke font (height and stroke width in nm, the strokes placed
// by the transform) and appends a Segment per stroke piece, then its LegendText. A text
// blank after trimming, or a height or width below 1 nm, adds nothing.
std::expected<void, std::string> lay_out_text(BoardArtwork& art, BoardLayer layer, ArtOwner owner,
                                              TextKind kind, std::string_view text, Coord height,
                                              Coord width, kv_model::Align align, Point at,
                                              const kv_geom::Transform& transform);

// One layout graphic (its place in the layout's list as the owner index).
std::expected<void, std::string> draw_board_graphic(BoardArtwork& art,
                                                    const kv_model::ResolvedGraphic& graphic,
                                                    std::size_t index,
                                                    const DrawingSource& drawings);

// One placed part as the footprint-graphics step reads it.
struct FootprintPart {
  std::size_t index = 0;
  const kv_geom::Transform& transform;
  bool bottom = false;
  double rotation = 0;  // the placement's degrees
  std::string_view designator;
  const std::optional<kv_model::ResolvedDesignatorPlacement>& placement;
  std::string_view value;  // empty without one
  const Phrase& label;     // names the part in messages
};

// The footprint's graphics through the part's transform (front and back swapped on the
// bottom side), "${REFERENCE}" and "${VALUE}" filled in, the designator moved by the
// layout's placement; answers the designator's label, if one was laid out.
std::expected<std::optional<DesignatorLabel>, std::string> draw_footprint_graphics(
    BoardArtwork& art, std::span<const kv_library::Graphic> graphics, const FootprintPart& part);

// Appending steps shared by the two drawing functions.
// A closed contour of a part: its fill (when asked and the contour makes one), then one
// Segment per edge whose ends differ when the width is at least 1 nm.
void outline_contour(BoardArtwork& art, BoardLayer layer, std::size_t part,
                     const kv_geom::Contour& contour, Coord width, bool fill);
// Nothing for an empty set.
void push_fill(BoardArtwork& art, BoardLayer layer, ArtOwner owner, PolygonSet set);
void push_arc(BoardArtwork& art, BoardLayer layer, std::size_t graphic,
              const kv_geom::CircularArc& arc, Coord width);
// A Segment per line whose ends differ and an Arc per arc of the path.
std::expected<void, std::string> push_path(BoardArtwork& art, BoardLayer layer, std::size_t graphic,
                                           const kv_geom::Path& path, Coord width,
                                           const Phrase& context);
// "Graphic `{id}` on {layer}'s drawing `{asset}` {reason}".
std::string drawing_error(const kv_model::ResolvedGraphic& graphic, std::string_view asset,
                          std::string_view reason);

// The box of one drawn item: a segment's ends or an arc's extent grown by half its width
// rounded up, a fill's box; none for an empty fill.
std::optional<Rect> graphic_bounds(const BoardGraphic& graphic);

}  // namespace kv_board
