// The zone fill: every zone of a built board poured on every copper layer it lists, inside
// the board's edge clearance, less other nets' copper, holes, keep-outs and earlier fills
// grown by their clearance, held to the zone's minimum width, joined to its own pads by
// thermal spokes or solidly, islands removed or kept. Unchanged zones, strips and spoke
// sets come back from the caller's FillCache by 64-bit content keys.
//
//   FillCache cache;
//   auto fills = fill_board(board, cache, &cancel);   // expected<vector<ZoneFill>, FillError>
//   auto again = fill_board(edited, cache, nullptr);  // repours only what the edit touched
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-board/zone_fill.hpp"
#include "kv-geom/spatial.hpp"

namespace kv_board {

// Knock-outs, pad outlines and spokes are flattened outside the curve (they must cover the
// item); the shrink and the grow-back on it, so that a shrink never takes in ground.
inline constexpr ArcTolerance FILL_OUTSIDE{.max_error = 5'000, .outside = true};
inline constexpr ArcTolerance FILL_ON_CURVE{.max_error = 5'000, .outside = false};

enum class FillObstacleKind : std::uint8_t { Pad = 0, Stroke = 1, Hole = 2, Keepout = 3, Fill = 4 };

// One obstacle of a pour; exactly the pointer of its kind is set.
struct ObstacleItem {
  FillObstacleKind kind = FillObstacleKind::Stroke;
  Coord margin = 0;
  const BoardPad* pad = nullptr;
  const Stroke* stroke = nullptr;
  const BoardHole* hole = nullptr;
  const PolygonSet* polygons = nullptr;  // a keep-out's
  const ZoneFill* fill = nullptr;        // an earlier fill's copper
};

// An obstacle grown by its margin, with the box of that outline.
struct KnockOut {
  PolygonSet outline;
  std::optional<Rect> bounds;
};

// The item's reuse key and its search box (before the margin, then grown by margin +
// 21,000 nm); none for an item without extent.
std::pair<std::uint64_t, std::optional<Rect>> fill_item_key(const ObstacleItem& item);

// The copper of one strip of a pour (or of a whole single-region pour): its polygons,
// a box tree over their outer rings and, when the zone has thermal pads, their index.
struct StripFill {
  PolygonSet copper;
  std::optional<kv_geom::PolygonIndex> index;
  CopperTree tree;  // entries: outer-ring box, position in `copper`

  static std::shared_ptr<const StripFill> make(PolygonSet copper,
                                               std::optional<kv_geom::PolygonIndex> index);
};

struct ThermalSpoke {
  PolygonSet copper;  // one polygon
  Point probe;
};

// One pad's kept spokes in direction order and its candidate count.
struct CachedSpokes {
  std::vector<ThermalSpoke> spokes;
  std::uint8_t candidates = 0;
};

using StripList = std::vector<std::pair<std::uint64_t, std::shared_ptr<const StripFill>>>;
using SpokeList = std::vector<std::pair<std::uint64_t, std::shared_ptr<const CachedSpokes>>>;

// The caller's record of its last successful fill run.
struct FillCache {
  std::unordered_map<std::uint64_t, ZoneFill> fills;
  std::unordered_map<std::uint64_t, StripList> strips;
  std::unordered_map<std::uint64_t, SpokeList> spokes;
  std::size_t reused = 0;
  std::uint64_t outlines_built = 0;
};

// The thresholds of the strip decision (tests lower them to force the strip path).
struct FillSettings {
  std::size_t strip_threshold = 2'500;
  Coord min_strip_width = 4'000'000;
};

struct PourResult {
  ZoneFill fill;
  StripList strips;
  SpokeList spokes;
  std::uint64_t outlines_built = 0;
};

struct ZoneRun {
  PourResult result;
  std::size_t zone = 0;
  bool from_cache = false;
};

// The fills ordered by zone, then by layer position; on failure the cache is unchanged.
std::expected<std::vector<ZoneFill>, FillError> fill_board(const BuiltBoard& board,
                                                           FillCache& cache,
                                                           const std::atomic<bool>* cancel,
                                                           const FillSettings& settings = {});
// The core: reads the cache, never changes it.
std::expected<std::vector<ZoneRun>, FillError> fill_all_layers(const BuiltBoard& board,
                                                               const FillCache& cache,
                                                               bool keep_islands,
                                                               const std::atomic<bool>* cancel,
                                                               const FillSettings& settings = {});

// The x positions that cut a pour of the given width into strips; empty for one region.
std::vector<Coord> strip_cuts(Coord min_x, Coord max_x, Coord half, std::size_t items,
                              const FillSettings& settings = {});

// Via stitching: grid points where a via of the net is covered by the net's copper on
// every layer that carries it and keeps its distances from everything else.
struct StitchRequest {
  std::optional<std::pair<std::pair<double, double>, std::pair<double, double>>> region;  // mm
  std::string net;
  double pitch = 0;     // mm
  double drill = 0;     // mm
  double diameter = 0;  // mm
  bool stagger = false;
};
// Messages begin "Stitching vias for {net}"; the fill's own errors pass through.
std::expected<std::vector<Point>, std::string> stitch_via_positions(const BuiltBoard& board,
                                                                    const StitchRequest& request);
bool stitch_via_clear(const BuiltBoard& board, std::size_t net, Coord x, Coord y, Coord diameter,
                      Coord drill);

}  // namespace kv_board
