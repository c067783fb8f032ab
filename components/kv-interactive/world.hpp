// The interactive router's view of a built board: every copper piece, drilled hole and
// keep-out polygon as one item, indexed per copper layer, with the clearance rules that
// new copper is tested against. A session builds it once; each step asks it what a track
// piece or a via would come too close to, hands it the copper it added or moved as an
// overlay, and takes world items out and puts them back as it goes.
//
//   auto world = build_session_world(board);          // or a message
//   std::vector<Collision> out;
//   world->collisions(overlay, 0, {net, stroke, false}, out, 8);
//
// Queries only read the world; `insert` and `set_present` change it. One thread at a time.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <map>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-board/stroke.hpp"
#include "kv-geom/spatial.hpp"

namespace kv_interactive {

using kv_board::BuiltBoard;
using kv_board::CopperCode;
using kv_board::Stroke;
using kv_geom::Coord;
using kv_geom::I128;
using kv_geom::Point;
using kv_geom::Rect;
using kv_geom::Segment;

// A board track or via that a shove may move; tracks order before vias.
struct MovableRef {
  enum class Kind : std::uint8_t { Track, Via };
  Kind kind = Kind::Track;
  std::uint32_t index = 0;
  friend auto operator<=>(const MovableRef&, const MovableRef&) = default;
};

enum class Mobility : std::uint8_t { MovableTrack, MovableVia, Fixed };

enum class ItemKind : std::uint8_t {
  MovedTrack = 0,
  MovedVia = 1,
  Pad = 2,
  Track = 3,
  Via = 4,
  CopperGraphic = 5,
  Hole = 6,
  Keepout = 7,
  Route = 8,
};

enum class ClearanceClass : std::uint8_t { PlainHole = 0, PlatedHole = 1, Copper = 2, Keepout = 4 };

struct WorldItem {
  std::optional<std::uint32_t> net;
  Mobility mobility = Mobility::Fixed;
  std::uint32_t movable_index = 0;  // the board track or via, unless Fixed
  ItemKind kind = ItemKind::Pad;
  std::uint32_t source = 0;  // pad, track, via, hole or keep-out index; moved: board index
  Stroke stroke;
  std::uint32_t layers = 0;  // bit i: world layer i
  ClearanceClass clearance = ClearanceClass::Copper;
  bool plated = false;          // holes: copper of the hole's own net may come near
  bool via_hole = false;        // holes: a via's drill
  bool forbids_tracks = false;  // keep-outs
  bool forbids_vias = false;    // keep-outs

  std::optional<MovableRef> movable() const;
};

// What a query comes too close to: a world or overlay item by index, the board's edge,
// or a corner sharper than a right angle (added by the route session's own checks).
struct Collision {
  enum class Kind : std::uint8_t { Item, BoardEdge, SharpCorner };
  Kind kind = Kind::Item;
  std::uint32_t index = 0;
  Point at;
  bool operator==(const Collision&) const = default;
  static Collision item(std::uint32_t i) { return {Kind::Item, i, {}}; }
  static Collision board_edge() { return {Kind::BoardEdge, 0, {}}; }
  static Collision sharp_corner(Point p) { return {Kind::SharpCorner, 0, p}; }
};

// A moved via's new centre or a moved track's new points.
using ItemGeometry = std::variant<Point, std::vector<Point>>;
// What a session moved, tracks (by board index) before vias.
using MovedItems = std::map<MovableRef, ItemGeometry>;

// The caller's items beside the world (index = world item count + position) and the world
// items the tree searches skip.
struct WorldOverlay {
  std::vector<WorldItem> items;
  std::unordered_set<std::uint32_t> hidden;
  std::set<MovableRef> moved;  // the board items this overlay holds moved copies of
  MovedItems moves;            // their new shapes
};

struct CollisionQuery {
  std::optional<std::uint32_t> net;
  Stroke stroke;
  bool is_via = false;
};

// The least and greatest x, y, x + y and x − y of a shape.
struct Octagon {
  Coord min_x = 0, min_y = 0, min_sum = 0, min_diff = 0;
  Coord max_x = 0, max_y = 0, max_sum = 0, max_diff = 0;
  bool operator==(const Octagon&) const = default;
};

class SessionWorld {
 public:
  SessionWorld();
  SessionWorld(SessionWorld&&) noexcept;
  SessionWorld& operator=(SessionWorld&&) noexcept;
  ~SessionWorld();

  std::shared_ptr<const kv_geom::PolygonIndex> outside;  // the region beyond the board
  std::vector<CopperCode> layers;
  std::vector<WorldItem> items;
  std::vector<std::uint8_t> absent;  // 1 while a session has taken the item out
  std::vector<std::shared_ptr<const kv_geom::PolygonIndex>> keepout_indexes;
  std::vector<std::optional<Coord>> class_clearance;  // per board net
  std::vector<kv_board::IsolationBarrier> barriers;
  Coord clearance = 0;
  // [plain outer, plain inner, plated outer, plated inner]
  std::array<Coord, 4> drill_clearance{};
  Coord via_spacing = 0;
  Coord drill_spacing = 0;
  Coord edge_clearance = 0;
  Coord query_margin = 0;

  std::uint32_t item_count() const { return static_cast<std::uint32_t>(items.size()); }
  const WorldItem& item(std::uint32_t index, const WorldOverlay& overlay) const;
  // Appends the item, present, to the tree of every layer in its mask.
  std::uint32_t insert(WorldItem item);
  // Takes a present item out or puts an absent one back; otherwise nothing.
  void set_present(std::uint32_t index, bool present);
  bool item_matches(std::uint32_t index, ItemKind kind, std::uint32_t source) const;
  // The indices of every item, present or not, of that kind and source, ascending; null
  // when items were added other than through `insert`.
  const std::vector<std::uint32_t>* items_from(ItemKind kind, std::uint32_t source) const;
  // The clearance of a hole item on world layer `layer`.
  Coord drill_clearance_of(const WorldItem& item, std::uint32_t layer) const;

  // Appends what the query comes too close to on world layer `layer`: the board edge
  // first (never limited), then items while `out` holds fewer than `limit` entries.
  void collisions(const WorldOverlay& overlay, std::uint32_t layer, const CollisionQuery& query,
                  std::vector<Collision>& out, std::size_t limit) const;
  // The holes a drill of that diameter at that centre would come too close to.
  void drill_conflicts(const WorldOverlay& overlay, Point centre, Coord diameter,
                       std::vector<Collision>& out) const;
  // Candidate item indices near `box` within `distance` on a layer: tree hits in the
  // tree's order (hidden ones skipped), then the overlay in list order.
  std::vector<std::uint32_t> near_items(const WorldOverlay& overlay, std::uint32_t layer,
                                        const Rect& box, Coord distance) const;
  // The same into `out`, which it clears first (a buffer kept across queries).
  void near_items(const WorldOverlay& overlay, std::uint32_t layer, const Rect& box,
                  Coord distance, std::vector<std::uint32_t>& out) const;
  // The item indices each layer's tree holds, ascending (for checks of the index).
  std::vector<std::uint32_t> tree_contents(std::uint32_t layer) const;

 private:
  friend std::expected<SessionWorld, std::string> build_session_world(const BuiltBoard& board);
  struct Trees;
  std::unique_ptr<Trees> trees_;
};

std::expected<SessionWorld, std::string> build_session_world(const BuiltBoard& board);

// Copper of two nets: the board clearance, their class clearances, separating barriers.
Coord net_clearance(const SessionWorld& world, std::optional<std::uint32_t> a,
                    std::optional<std::uint32_t> b);

// Less when the stroke comes closer than the clearance to the indexed polygons or starts
// inside them. A polygon stroke is measured along its outer ring only.
std::strong_ordering edge_clearance_cmp(const kv_geom::PolygonIndex& index, const Stroke& stroke,
                                        Coord clearance);

// The board tracks (by index) that another same-net track end or via touches somewhere
// other than at their own two ends, and the vias that sit inside a same-net track.
std::vector<bool> tapped_tracks(const BuiltBoard& board);
std::vector<bool> tapped_vias(const BuiltBoard& board);
// A track's line pieces, arcs left out.
std::vector<Segment> straight_segments(const kv_board::BoardTrack& track);

// The copper layers other than the two inner ones, in list order.
std::vector<CopperCode> outer_copper_layers(const std::vector<CopperCode>& layers);
// A track's pieces as straight segments in piece order, collected in one go: a line as
// itself, an arc as the chords of its flattening within 500 nm (vertices on the arc), or its
// single chord when it cannot be flattened.
std::vector<Segment> piece_segments_next(const std::vector<kv_board::TrackPiece>& pieces);

// A track's path as the session sees it: its moved points, else the built path (arcs
// flattened within 500 nm) as each segment's start and the last segment's end.
std::vector<Point> current_path(const BuiltBoard& board, const MovedItems& moved,
                                std::uint32_t track);
// The clearance items of a moved track (one per pair of points) or via (its copper disc on
// its layers and its drill on every layer); none when the shape is of the other kind.
std::vector<WorldItem> moved_item_shapes(const BuiltBoard& board, const SessionWorld& world,
                                         MovableRef key, const ItemGeometry& shape);
// A moved track's clearance items along its new points: one per pair of points.
std::vector<WorldItem> moved_track_items(const BuiltBoard& board, const SessionWorld& world,
                                         std::uint32_t track, const std::vector<Point>& points);
// The present world items that stand for a board track or via, in index order: its earlier
// moved copies, its board copper and, for a via, its first hole's item.
std::vector<std::uint32_t> world_items_of(const BuiltBoard& board, const SessionWorld& world,
                                          MovableRef key);
// Hides what stands for the item, appends its moved copy and records the move.
void move_item(const BuiltBoard& board, const SessionWorld& world, WorldOverlay& overlay,
               MovableRef key, ItemGeometry shape);

// Writes moved items into the world itself: each item's earlier copies, board copper and
// (for a via) first hole are taken out, each once, and its new items appended. Answers the
// ids taken out and the ids added, in that order of work, for the session's undo.
struct CommittedMoves {
  std::vector<std::uint32_t> hidden;
  std::vector<std::uint32_t> added;
};
CommittedMoves commit_moved_items(const BuiltBoard& board, SessionWorld& world,
                                  const MovedItems& moved);

// One leaf of a layer's tree: the item's stroke bounds, as doubles and exactly.
struct IndexEntry {
  std::array<double, 4> envelope{};  // min x, min y, max x, max y
  Rect bounds;
  std::uint32_t item = 0;
  bool operator==(const IndexEntry&) const = default;
};
// The leaves of the items on a layer, in item order (the tree's bulk load).
std::vector<IndexEntry> layer_index_entries(const std::vector<WorldItem>& items,
                                            std::uint32_t layer);
// The items without the route's own pieces, the others in their order.
std::vector<WorldItem> drop_route_items(std::vector<WorldItem> items);

// What moved tracks and vias collide with, each once and at most `limit` entries, in an
// overlay rebuilt from the moves (which it answers too). A moved via's own hole is no hit.
struct DragCollisions {
  std::vector<Collision> hits;
  WorldOverlay overlay;
};
DragCollisions drag_collisions(const BuiltBoard& board, const SessionWorld& world,
                               const MovedItems& moves, std::size_t limit);

// A collision named for the user, with a point in millimetres.
struct CollisionNote {
  std::string text;
  std::array<double, 2> at{};
  bool operator==(const CollisionNote&) const = default;
};
// Names what the collision is; the board edge is placed at `at`, an item at its shape's
// first point, a sharp corner at the corner.
CollisionNote describe_collision(const BuiltBoard& board, const SessionWorld& world,
                                 const WorldOverlay& overlay, const Collision& collision, Point at);

// Appends Item(i) unless the list holds it already.
void push_item_collision(std::vector<Collision>& out, std::uint32_t index);

// What a path query asks: the route's net (its copper is no obstacle), a net whose items
// are dropped (a pair's partner), the items a callback ignores, the layer and the width.
struct HullCache;  // walk.hpp

// What one segment of a path runs into first under one query: the nearest obstacle and its
// fraction, and the fraction where the board edge comes too close.
struct SegmentHit {
  std::optional<std::uint32_t> item;
  double fraction = 0.0;
  std::optional<double> edge;
};
// Segment answers by the segment's ends and whether obstacles holding its start are passed
// over; valid only while everything the query reads stays as it was.
struct SegmentMemo {
  struct Key {
    Point a, b;
    bool skip_start = false;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const;
  };
  std::unordered_map<Key, SegmentHit, KeyHash> hits;
};

struct QueryContext {
  const SessionWorld* world = nullptr;
  const WorldOverlay* overlay = nullptr;
  std::optional<std::uint32_t> route_net;
  std::optional<std::uint32_t> skipped_net;
  std::function<bool(std::uint32_t)> ignore;  // empty: ignores nothing
  std::uint32_t layer = 0;
  Coord width = 0;
  HullCache* hulls = nullptr;  // the walk-around's; none: nothing is cached
  SegmentMemo* segments = nullptr;  // none: each segment is searched again
  // The route net's existing copper on the layer, for the test of sharp junctions.
  const std::vector<std::vector<Point>>* net_copper = nullptr;

  Coord half_width() const { return (width + 1) / 2; }
  // Not hidden (world items only), not ignored, not of the skipped net.
  bool wanted(std::uint32_t index, bool world_item) const;
};

// Where a path first runs into something: the obstacle (none when clear), the segment
// (from point k to k + 1) and the fraction along it where the obstacle begins.
struct PathCollision {
  std::optional<Collision> hit;
  std::uint64_t segment = 0;
  double fraction = 0.0;
};

// The item's 45-degree octagon grown so that a centre line of that net and half width
// keeps clear of it by `slack`; none when the item does not obstruct that net.
std::optional<Octagon> obstacle_octagon(const SessionWorld& world, const WorldItem& item,
                                        std::optional<std::uint32_t> net, Coord half_width,
                                        std::uint32_t layer, Coord slack);

// The first obstacle along the path (octagons grown by 10 nm) or the board edge, which
// loses ties. `ignore_start_inside` passes over obstacles holding the first point on the
// first segment.
PathCollision first_collision(const QueryContext& context, const std::vector<Point>& path,
                              bool ignore_start_inside);

// The exact collisions of each segment's stroke, stopping after a segment once `limit`
// entries are listed; ignored items and items of the skipped net are then dropped.
std::vector<Collision> path_collisions(const QueryContext& context,
                                       const std::vector<Point>& path, std::size_t limit);
// Drops the items the context does not want; edge and corner entries stay.
void drop_ignored_hits(const QueryContext& context, std::vector<Collision>& hits);

// The movable tracks and vias the stroke collides with, each once in collision order;
// none when anything it collides with cannot be pushed.
std::optional<std::vector<MovableRef>> shovable_blockers(const SessionWorld& world,
                                                         const WorldOverlay& overlay,
                                                         std::uint32_t layer, const Stroke& stroke,
                                                         std::optional<std::uint32_t> net,
                                                         bool is_via);
// A callback that ignores the movable items outside `keep` (and nothing fixed).
std::function<bool(std::uint32_t)> unmoved_filter(const SessionWorld& world,
                                                  const WorldOverlay& overlay,
                                                  std::set<MovableRef> keep);

}  // namespace kv_interactive
