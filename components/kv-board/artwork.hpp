// Drawn artwork: the layout's graphics, each placed part's footprint graphics and every
// laid-out text become stroke segments, arcs and filled polygon sets in nm, tagged with
// their layer and owner, plus one LegendText per text. The lists only ever grow, so an
// item's `text` index stays valid.
//
//   BoardArtwork art{board.drawings, board.texts};
//   auto drawn = lay_out_text(art, {1, 0}, {ArtOwner::Kind::Board, 0}, TextKind::Text, "R1",
//                             1'000'000, 150'000, kv_model::Align::center, at, *transform);
//
// Also the photoplot image of a built board, layer by layer, as the fabrication files need it:
// flashed pads with their apertures, stroked tracks and drawings, filled regions, the
// board profile and the drills, each with the attributes the Gerber X2 and drill writers
// attach. Nothing here writes files. And the paste opening of a pad with the nearby
// holes cut out, which the artwork, the scene and the pictures share.
//
//   auto art = build_artwork(board, fills);          // whole, or the first message
//   const ArtLayer* top_paste = art->layer(3, 0);    // class 3 (paste), top side
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-board/outline.hpp"
#include "kv-board/units.hpp"
#include "kv-board/zone_fill.hpp"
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

// ---- the photoplot artwork ----

// The shape of a flash in nm, centred on the flash point before rotation.
struct Aperture {
  struct Circle {
    Coord diameter = 0;
    bool operator==(const Circle&) const = default;
  };
  struct Rectangle {
    Coord width = 0;
    Coord height = 0;
    bool operator==(const Rectangle&) const = default;
  };
  struct RoundedRectangle {
    Coord width = 0;
    Coord height = 0;
    Coord radius = 0;
    bool operator==(const RoundedRectangle&) const = default;
  };
  struct Oval {
    Coord width = 0;
    Coord height = 0;
    bool operator==(const Oval&) const = default;
  };
  struct Polygon {
    std::vector<Point> points;
    bool operator==(const Polygon&) const = default;
  };
  std::variant<Circle, Rectangle, RoundedRectangle, Oval, Polygon> shape;
  bool operator==(const Aperture&) const = default;
};

// One code space for flashes, draws and regions: a pad function, or conductor and
// non-conductor after them.
struct ArtFunction {
  enum class Kind : std::uint8_t { Pad, Conductor, NonConductor };
  Kind kind = Kind::NonConductor;
  PadFunction pad;  // Kind::Pad only
  bool operator==(const ArtFunction&) const = default;

  static ArtFunction of(PadFunction f) { return {Kind::Pad, f}; }
  static ArtFunction conductor() { return {Kind::Conductor, {}}; }
  static ArtFunction non_conductor() { return {Kind::NonConductor, {}}; }
};

// The part label (designator, or path without one) and the pad number.
using PartPin = std::pair<std::string, std::string>;

struct ArtFlash {
  Aperture aperture;
  std::optional<std::string> net;
  std::optional<PartPin> pin;
  Point position;
  double rotation = 0;
  ArtFunction function;
  bool operator==(const ArtFlash&) const = default;
};

struct ArtDraw {
  TrackPiece piece;
  std::optional<std::string> net;
  Coord width = 0;
  ArtFunction function;
  bool operator==(const ArtDraw&) const = default;
};

struct ArtRegion {
  kv_geom::Contour contour;  // closed, no holes
  std::optional<std::string> net;
  ArtFunction function;
  bool operator==(const ArtRegion&) const = default;
};

// A pour's copper as the fill left it, beside the rings it was fractured into. A writer that
// unites a run of regions back into polygons gets this very set when the run is exactly
// these rings, so it may take the set and skip the union (the most costly step of a copper
// file). The rings are kept whole so that regions edited since (moved, cut, renamed copies
// of other geometry) are told apart exactly, never by a digest.
struct ArtRegionSource {
  kv_geom::PolygonSet polygons;
  std::vector<kv_geom::Contour> rings;
  bool operator==(const ArtRegionSource&) const = default;
};

struct ArtRegionSet {
  std::size_t first = 0;  // into the layer's regions
  std::shared_ptr<const ArtRegionSource> source;
};

struct ArtLayer {
  std::vector<ArtFlash> flashes;
  std::vector<ArtDraw> draws;
  std::vector<ArtRegion> regions;
  BoardLayer layer;
  // Shortcuts for writers, in region order; not part of what the layer draws, so equality
  // leaves them out.
  std::vector<ArtRegionSet> region_sets = {};
  bool operator==(const ArtLayer& o) const {
    return flashes == o.flashes && draws == o.draws && regions == o.regions && layer == o.layer;
  }
  // The source polygons of regions [first, end) when those regions are still exactly its
  // rings, or null.
  const kv_geom::PolygonSet* region_polygons(std::size_t first, std::size_t end) const;
};

struct ArtDrill {
  BoardHole::Shape shape = BoardHole::Shape::Round;
  Point centre;  // round holes
  Point start;   // slots
  Point end;
  Coord diameter = 0;  // a slot's width
  bool plated = false;
  std::uint8_t kind = 0;
  std::optional<std::string> net;
  std::optional<PartPin> pin;  // a pad's hole with a number
  bool operator==(const ArtDrill&) const = default;
};

struct Artwork {
  // Copper in the board's order, then mask, paste and silkscreen of the top, then of the
  // bottom.
  std::vector<ArtLayer> layers;
  // The outline's contours, then every cut-out's, as the board holds them.
  std::vector<kv_geom::Path> profile;
  std::vector<ArtDrill> drills;  // in hole order
  bool operator==(const Artwork&) const = default;

  // The first layer of the class whose second byte matches (the copper code or the side);
  // any second byte for the edge-cuts class.
  const ArtLayer* layer(std::uint8_t kind, std::uint8_t index) const;
};

// "F.Cu" .. "B.Cu", "F.Silkscreen", "F.Mask", "F.Paste", "B.…", "Edge.Cuts".
std::string art_layer_name(const BoardLayer& layer);

std::expected<Artwork, std::string> build_artwork(const BuiltBoard& board,
                                                  std::span<const ZoneFill> fills = {});

// Fractures the set into hole-free contours, one region each; failures read
// "A region on {layer}: {geometry message}".
std::expected<void, std::string> add_regions(ArtLayer& layer, const PolygonSet& polygons,
                                             ArtFunction function,
                                             const std::optional<std::string>& net);

std::optional<PartPin> pad_part_pin(const BuiltBoard& board, std::size_t pad);

// The pad's paste opening less every hole near its copper grown by 0.15 mm; none when
// the ordinary opening applies. Failures read "The paste of {pad phrase}: …".
std::expected<std::optional<PolygonSet>, std::string> paste_around_holes(const BuiltBoard& board,
                                                                         const CopperTree& holes,
                                                                         std::size_t pad);

}  // namespace kv_board
