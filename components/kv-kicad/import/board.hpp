// A KiCad board as the design's board, layout and placed footprints.
//
// `import_kicad_board` turns the records of `read_kicad_board` into the
// design's `Board` section (outline, cut-outs, 1, 2 or 4 copper layers,
// thickness, copper weights, colours, finish, two rules), its tracks, vias,
// zones, keep-outs and graphics, and one placed footprint per KiCad footprint
// in the footprint's own frame. Whatever the design cannot hold is simplified
// or left out with a note. KiCad measures with +Y down from any origin; the
// design measures with +Y up from the centre of the board's bounding box, and
// every length it gets is rounded to the nanometre.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kv-kicad/board/board.hpp"
#include "kv-kicad/footprint/footprint.hpp"
#include "kv-kicad/import/names.hpp"
#include "kv-kicad/items/items.hpp"
#include "kv-kicad/notes.hpp"
#include "kv-model/board.hpp"
#include "kv-model/layout.hpp"

namespace kv_kicad {

// ---- conversions every step shares --------------------------------------

// To 0.000001 mm, halves away from zero, never -0.
double round_nm(double mm);
// (x - ox, oy - y), each rounded to the nanometre.
KicadPoint design_point(KicadPoint kicad, KicadPoint origin);
kv_model::XyPair design_xy(KicadPoint kicad, KicadPoint origin);
// The design's outline entries of KiCad points, in order, through `design_xy`.
std::vector<kv_model::PolygonPoint> points_from_kicad(std::span<const KicadPoint> points,
                                                      KicadPoint origin);
// Into [0, 360), to 0.000001 degree; 360 after rounding becomes 0.
double normalize_design_angle(double degrees);
// A point of a footprint's frame on the board, and back; no rounding.
KicadPoint footprint_to_board(KicadPoint p, const std::optional<Sexpr::At>& at);
KicadPoint board_to_footprint(KicadPoint p, const std::optional<Sexpr::At>& at);

// "F.x" and "B.x" swapped; every other name unchanged.
std::string flip_layer_name(std::string_view name);
std::vector<std::string> flip_layer_names(const std::vector<std::string>& names);
// Mirrored about the footprint's x axis, layers flipped (a footprint moved to
// the other side, or brought back from it).
void flip_graphic(KicadGraphic& graphic);
void flip_pad(KicadPad& pad);

// The arc through three points in the design's frame: centre, radius, start
// angle and end angle in degrees (clockwise arcs end below their start);
// none for collinear points.
struct ThreePointArc {
  KicadPoint center;
  double radius = 0;
  double from = 0;
  double to = 0;
  friend bool operator==(const ThreePointArc&, const ThreePointArc&) = default;
};
std::optional<ThreePointArc> arc_from_kicad_points(KicadPoint s, KicadPoint m, KicadPoint e);

// One edge of a board outline, in KiCad millimetres: a line, or an arc
// through `mid`.
struct OutlineEdge {
  KicadPoint start, end;
  std::optional<KicadPoint> mid;
  friend bool operator==(const OutlineEdge&, const OutlineEdge&) = default;
};

// A step of a drawn path in the design's frame: a line to a point, or an
// arc by centre, radius and start and end angles.
struct PathLineStep {
  KicadPoint to;
  friend bool operator==(const PathLineStep&, const PathLineStep&) = default;
};
using PathStep = std::variant<PathLineStep, ThreePointArc>;

// One step per KiCad segment (an `OutlineEdge` in KiCad's page frame): a line
// to its end, or the arc through its three points, a line to the end when
// they lie on a line; every coordinate to the nanometre.
std::vector<PathStep> kicad_step_from_segment(std::span<const OutlineEdge> segments,
                                              KicadPoint origin);
// A point of a design path in KiCad's page frame and whether an arc gave it.
struct KicadPathPoint {
  KicadPoint point;
  bool arc = false;
  friend bool operator==(const KicadPathPoint&, const KicadPathPoint&) = default;
};
// A line step's point, or an arc step's points at its start, middle and end
// angle; in KiCad's page frame, to the nanometre.
std::vector<KicadPathPoint> kicad_points_from_graphic(std::span<const PathStep> steps,
                                                      KicadPoint origin);
// One design line per pair of neighbouring points, width copied; to the nanometre.
std::vector<kv_model::LineGraphic> lines_from_kicad_polyline(std::span<const KicadPoint> points,
                                                             double width, KicadPoint origin);
// Each outer contour (design frame, nanometres) as a KiCad point list in the
// page frame, to the nanometre.
std::vector<std::vector<PtsItem>> kicad_polygon_from_contour(
    std::span<const std::vector<std::array<std::int64_t, 2>>> contours, KicadPoint origin);
struct EdgeRing {
  std::vector<OutlineEdge> edges;
  friend bool operator==(const EdgeRing&, const EdgeRing&) = default;
};
struct EdgeCircle {
  KicadPoint center;
  double radius = 0;
  friend bool operator==(const EdgeCircle&, const EdgeCircle&) = default;
};
// A closed outline found on Edge.Cuts.
using OutlineShape = std::variant<EdgeRing, EdgeCircle>;

// A ring's corners: a line gives its start, an arc its start and 15 points
// inside it.
std::vector<KicadPoint> ring_points(const EdgeRing& ring);
// A circle as its inscribed 32-gon, a ring as its `ring_points`.
std::vector<KicadPoint> shape_points(const OutlineShape& shape);
// 17 points of the cubic curve.
std::vector<KicadPoint> curve_points(const std::array<KicadPoint, 4>& control);
double shape_area(const OutlineShape& shape);

inline constexpr std::size_t RING_CORNER_LIMIT = 2000;
// At most RING_CORNER_LIMIT corners of a closed ring: an untouched ring when
// it fits, else the corners kept by a split-and-keep-the-farthest reduction
// whose tolerance doubles from 0.001 mm until the ring fits, with a note.
std::vector<KicadPoint> reduce_ring_corners(std::vector<KicadPoint> points,
                                            std::vector<KicadNote>& notes);

// ---- the import ------------------------------------------------------------

// The KiCad copper layers the design keeps, and which design layer each is.
struct CopperLayerMap {
  std::uint32_t count = 2;
  std::map<std::string, kv_model::CopperLayer, std::less<>> layers;
  std::optional<kv_model::CopperLayer> find(std::string_view kicad) const;
};
// The decided copper layer count and map, with their notes.
CopperLayerMap decide_copper_layers(const KicadBoard& board, std::vector<KicadNote>& notes);

// The layer a board or footprint drawing is drawn on, if the design draws it.
std::optional<kv_model::BoardLayer> drawing_layer(std::string_view kicad,
                                                  const CopperLayerMap& copper);

// The footprint's Reference property, else its reference text, trimmed.
std::optional<std::string> footprint_reference(const KicadFootprint& footprint);
// One drawing of a footprint carried onto the board (a rectangle turned by
// other than a multiple of 90 degrees becomes a polygon); none for texts.
std::optional<KicadGraphic> place_footprint_graphic(const KicadFootprintItem& item,
                                                    const std::optional<Sexpr::At>& at);

struct PadNet {
  std::string number;
  std::optional<std::string> net;
  std::optional<std::string> pin_type;
  friend bool operator==(const PadNet&, const PadNet&) = default;
};

struct PlacedFootprint {
  KicadFootprint footprint;  // in its own frame, as a library footprint
  std::string designator;
  std::string name;  // KiCad's library id, "MountingHole" or "Footprint"
  std::vector<PadNet> pads;
  std::optional<std::string> value;
  std::optional<std::string> schematic_path;
  kv_model::Placement placement;
  bool dnp = false;
  bool board_only = false;
  friend bool operator==(const PlacedFootprint&, const PlacedFootprint&) = default;
};

// A footprint without pads whose drawings went onto the board.
struct DrawnFootprint {
  std::string reference;
  std::optional<std::string> schematic_path;
  friend bool operator==(const DrawnFootprint&, const DrawnFootprint&) = default;
};

struct ImportedBoard {
  kv_model::Board board;
  std::vector<PlacedFootprint> footprints;
  std::vector<DrawnFootprint> drawn_footprints;
  std::vector<kv_model::Track> tracks;
  std::vector<kv_model::Via> vias;
  std::vector<kv_model::Zone> zones;
  std::vector<kv_model::Keepout> keepouts;
  std::vector<kv_model::LayoutGraphic> graphics;
  KicadPoint origin;  // the KiCad point that became the design's (0, 0)
  friend bool operator==(const ImportedBoard&, const ImportedBoard&) = default;
};

inline constexpr double BOARD_SIDE_LIMIT_MM = 1000;
inline constexpr std::size_t OUTLINE_EDGE_LIMIT = 2000;
inline constexpr std::size_t TRACK_LIMIT = 20000;
inline constexpr std::size_t VIA_LIMIT = 10000;
inline constexpr std::size_t ZONE_LIMIT = 100;
inline constexpr std::size_t KEEPOUT_LIMIT = 200;
inline constexpr std::size_t GRAPHIC_LIMIT = 1000;

// The imported board; none for an empty board (no outline and nothing to put
// one around); or a sentence for the user. Notes are appended to `notes`
// (through `push_unique_note`), net names asked of `nets`.
std::expected<std::optional<ImportedBoard>, std::string> import_kicad_board(
    const KicadBoard& board, NetNameMap& nets, std::vector<KicadNote>& notes);

}  // namespace kv_kicad
