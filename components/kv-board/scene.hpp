// The board scene: what the front end draws a built board from. Meshes hold filled shapes
// of one kind on one layer (convex rings drawn as fans, capsules drawn from a segment
// count, general triangles), strips hold polylines of one kind, layer and width; every
// piece names the entry of a header list it belongs to. `build_scene` runs the layer
// groups on the pool, adds the board's own geometry, writes the JSON header and encodes
// the "KVB1" record.
//
//   auto record = build_scene(board, &fills, connectivity);  // bytes, or a sentence
//
// Pour triangulations are kept across builds in one process-wide cache (`pour_triangles`).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-board/connectivity.hpp"
#include "kv-board/zone_fill.hpp"
#include "kv-geom/triangulate.hpp"
#include "kv-json/value.hpp"

namespace kv_board {

// The owner of a piece that belongs to no list entry.
inline constexpr std::uint32_t NO_OWNER = 0xFFFF'FFFFu;
// Every curve of the scene is flattened within 5 µm.
inline constexpr ArcTolerance SCENE_TOLERANCE{.max_error = 5'000, .outside = false};

struct SceneMesh {
  std::vector<float> ring_vertices;
  std::vector<std::uint32_t> ring_starts;
  std::vector<std::uint32_t> ring_owners;
  std::vector<float> capsules;  // x0, y0, x1, y1, width per capsule
  std::vector<std::uint16_t> capsule_segments;
  std::vector<std::uint32_t> capsule_owners;
  std::vector<float> vertices;
  std::vector<std::uint32_t> indices;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;  // (owner, triangle count)
  std::string_view kind;
  std::optional<std::string_view> layer;
  std::optional<std::string_view> owners;

  static SceneMesh of(std::string_view kind, std::optional<std::string_view> layer,
                      std::optional<std::string_view> owners) {
    SceneMesh m;
    m.kind = kind;
    m.layer = layer;
    m.owners = owners;
    return m;
  }
  void push_ring(std::span<const Point> ring, std::uint32_t owner);
  void push_triangles(std::span<const Point> points, std::span<const std::uint32_t> indices,
                      std::uint32_t owner);
  void push_capsule(Point a, Point b, Coord width, std::uint32_t owner);
  std::expected<void, std::string> push_polygons(const PolygonSet& set, std::uint32_t owner);
  std::expected<void, std::string> push_track_piece(const TrackPiece& piece, Coord width,
                                                    std::uint32_t owner);
  std::expected<void, std::string> push_stroke(const Stroke& stroke, std::uint32_t owner);
};

struct SceneStrip {
  std::optional<double> width;  // mm
  std::vector<float> points;
  std::vector<std::uint32_t> strip_starts;
  std::vector<std::uint32_t> strip_owners;
  std::string_view kind;
  std::optional<std::string_view> layer;
  std::optional<std::string_view> owners;
  bool closed = false;

  static SceneStrip of(std::string_view kind, std::optional<std::string_view> layer,
                       std::optional<std::string_view> owners, bool closed) {
    SceneStrip s;
    s.kind = kind;
    s.layer = layer;
    s.owners = owners;
    s.closed = closed;
    return s;
  }
  void push_polyline(std::span<const Point> points, std::uint32_t owner);
};

// A path element of a mark or outline: a straight segment or an arc.
using ScenePiece = std::variant<TrackPiece::Line, kv_geom::CircularArc>;

// The strip collector of one layer group: one strip per (owners word, width), in that key
// order; a piece that starts where the same owner's last piece ended continues its line.
class StripSet {
 public:
  StripSet(std::optional<std::string_view> layer, std::string_view kind)
      : layer_(layer), kind_(kind) {}
  std::expected<void, std::string> add_piece(std::string_view owners, Coord width,
                                             std::uint32_t owner, const ScenePiece& piece);
  std::vector<SceneStrip> strips() &&;

 private:
  struct Entry {
    SceneStrip strip;
    std::optional<std::pair<std::uint32_t, Point>> last;
  };
  std::optional<std::string_view> layer_;
  std::string_view kind_;
  std::map<std::pair<std::string_view, Coord>, Entry> entries_;
};

struct SceneGroupGeometry {
  std::vector<SceneMesh> meshes;
  std::vector<SceneStrip> strips;
  void extend(SceneGroupGeometry other);
};

// Marks of one layer: kind 0 copper (index the copper code), 2 mask, 3 paste, 4 fab (index
// the side). Meshes "components" then "graphics", then the strips.
std::expected<SceneGroupGeometry, std::string> build_mark_layer(std::span<const BoardGraphic> marks,
                                                                std::uint8_t layer_kind,
                                                                std::uint8_t index,
                                                                std::string_view kind);

// ---- pour triangulation cache ----

std::uint64_t pour_key(const Polygon& polygon);

struct PourTriangles {
  std::vector<Point> vertices;
  std::vector<std::uint32_t> indices;
};
using SharedPourTriangles = std::shared_ptr<const PourTriangles>;
using PourTriangulator = kv_geom::GeomResult<kv_geom::Triangulation> (*)(const PolygonSet&);

class PourTriangleCache {
 public:
  static constexpr std::uint64_t BUDGET = 1'000'000;
  static constexpr std::uint64_t TRIM_TO = 750'000;

  using KeyFn = std::uint64_t (*)(const Polygon&);
  // The process's cache uses the kernel and `pour_key`; tests substitute either.
  explicit PourTriangleCache(PourTriangulator triangulate = &kv_geom::triangulate_polygon,
                             KeyFn key = nullptr)
      : triangulate_(triangulate), key_(key) {}
  // The process's one cache.
  static PourTriangleCache& shared();

  std::expected<SharedPourTriangles, std::string> get(const Polygon& polygon);
  std::uint64_t total_weight() const;
  std::size_t size() const;
  bool holds(const Polygon& polygon) const;
  void clear();

 private:
  struct Entry {
    Polygon polygon;
    SharedPourTriangles triangles;
    std::uint64_t last_used = 0;
    std::uint64_t weight = 0;
  };
  std::uint64_t key_of(const Polygon& polygon) const;
  PourTriangulator triangulate_;
  KeyFn key_;
  mutable std::mutex lock_;
  std::unordered_map<std::uint64_t, Entry> entries_;
  std::uint64_t total_weight_ = 0;
  std::uint64_t clock_ = 0;
};

// SipHash-1-3 under the zero key of the counts and points (pour_key) names a polygon.
std::expected<SharedPourTriangles, std::string> pour_triangles(const Polygon& polygon);

// ---- layer groups ----

struct SceneGroup {
  std::uint8_t code = 0;   // 0 copper, 1 mask and paste, 2 silkscreen, 3 fab
  std::uint8_t index = 0;  // copper code or side
  bool operator==(const SceneGroup&) const = default;
};

std::vector<SceneGroup> scene_groups(const BuiltBoard& board);
std::expected<SceneGroupGeometry, std::string> build_scene_group(const BuiltBoard& board,
                                                                 const std::vector<ZoneFill>* fills,
                                                                 SceneGroup group);

// ---- header ----

// Millimetres rounded to whole nanometres; never negative zero.
double scene_mm(double nm);
kv_json::Value scene_point(Point p);
kv_json::Value pad_shape_value(const BoardPadShape& shape);

class ValueTable {
 public:
  std::size_t intern(kv_json::Value value);
  const kv_json::Array& values() const { return values_; }

 private:
  kv_json::Array values_;
  std::unordered_map<std::string, std::size_t> positions_;
};

// Drawn totals of a mesh, as the header and the encoder count them.
struct MeshCounts {
  std::uint64_t ring_vertices = 0;
  std::uint64_t rings = 0;
  std::uint64_t capsules = 0;
  std::uint64_t capsule_vertices = 0;
  std::uint64_t own_vertices = 0;
  std::uint64_t own_triangles = 0;
  std::uint64_t vertices() const { return ring_vertices + own_vertices + capsule_vertices; }
  std::uint64_t triangles() const {
    return (ring_vertices - 2 * rings) + (capsule_vertices - 2 * capsules) + own_triangles;
  }
  bool index16() const { return own_vertices <= 65'536; }
};
MeshCounts mesh_counts(const SceneMesh& mesh);
kv_json::Value mesh_info(const SceneMesh& mesh);
kv_json::Value strip_info(const SceneStrip& strip);

kv_json::Value build_scene_header(const BuiltBoard& board, const std::vector<ZoneFill>* fills,
                                  const Connectivity& connectivity,
                                  std::span<const SceneMesh> meshes,
                                  std::span<const SceneStrip> strips);

// ---- record ----

std::expected<std::vector<std::uint8_t>, std::string> encode_scene(
    const kv_json::Value& header, std::span<const SceneMesh> meshes,
    std::span<const SceneStrip> strips);

std::expected<std::vector<std::uint8_t>, std::string> build_scene(
    const BuiltBoard& board, const std::vector<ZoneFill>* fills, const Connectivity& connectivity);

}  // namespace kv_board
