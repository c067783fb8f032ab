// Which copper of a package's Gerber and drill files is one piece, and how that holds
// against the package's netlist: nets split over several pieces, pieces holding several
// nets, net points off copper, and different copper closer than 1 um.
//
//   auto copper = CopperConnectivity::build(layers, holes, npth, profile);
//   CopperReport report = gerber_connectivity(*copper, net_points);
//
// Islands are the polygons of each layer after the non-plated holes are cut away and the
// copper is clipped to the board; only plated holes join layers. Every decision is an
// exact integer test.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kv-geom/arc.hpp"
#include "kv-geom/polygon.hpp"
#include "kv-geom/spatial.hpp"
#include "kv-gerber/attributes.hpp"
#include "kv-gerber/excellon_reader.hpp"
#include "kv-gerber/gerber_image.hpp"

namespace kv_gerber {

using kv_geom::Rect;

inline constexpr Coord NEAR_TOUCH_NM = 1000;

struct PlatedHole {
  std::vector<Point> path;  // one point for a drilled hole, the centre line of a slot
  Coord diameter = 0;       // 0 when the tool isn't in the table
  std::uint32_t first_layer = 0;
  std::uint32_t last_layer = 0;  // either order
  bool operator==(const PlatedHole&) const = default;
};

// Every slot (its flattened path) and every hole (a one-point path) of a drill file, with
// its tool's diameter, spanning the given layers.
std::vector<PlatedHole> plated_holes_of(const DrillFile& file, std::uint32_t first_layer,
                                        std::uint32_t last_layer,
                                        kv_geom::ArcTolerance tol = {.max_error = 200,
                                                                     .outside = false});

struct CopperIsland {
  kv_geom::PolygonIndex polygons;  // exactly one polygon
  std::uint32_t layer = 0;
};

class LayerIslands;  // the islands of one copper layer in an R-tree over their boxes

struct CopperConnectivity {
  std::vector<CopperIsland> islands;
  std::vector<std::uint64_t> component_of;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> near_pairs;
  // One index per copper layer number. A number given twice (two files claiming one
  // layer) indexes the islands of both files, so no copper is dropped from the check.
  std::map<std::uint32_t, std::shared_ptr<const LayerIslands>> layer_index;

  static GerberResult<CopperConnectivity> build(
      const std::vector<std::pair<std::uint32_t, PolygonSet>>& layers,
      const std::vector<PlatedHole>& holes, const PolygonSet& npth_area,
      const std::optional<PolygonSet>& profile);

  std::optional<std::uint64_t> locate(std::uint32_t layer, Point p) const;
};

struct NetPointAccess {
  std::optional<std::uint32_t> layer;  // absent: every layer
  bool operator==(const NetPointAccess&) const = default;
  static NetPointAccess all_layers() { return {}; }
  static NetPointAccess on(std::uint32_t n) { return {n}; }
};

struct NetPoint {
  std::string net;    // may be empty, or "N/C" for a pad on no net
  std::string label;  // how reports name the point
  std::optional<std::pair<std::string, std::string>> pin;  // designator, pin
  NetPointAccess access;
  Point position;
  bool operator==(const NetPoint&) const = default;
};

struct SplitNet {
  std::string net;
  std::vector<std::vector<std::string>> groups;
  bool operator==(const SplitNet&) const = default;
};

struct CopperShort {
  std::vector<std::string> nets;
  std::vector<std::string> labels;
  Point at;
  bool operator==(const CopperShort&) const = default;
};

struct NearTouch {
  std::vector<std::string> nets_a;
  std::vector<std::string> nets_b;
  Point at;
  std::uint32_t layer = 0;
  bool operator==(const NearTouch&) const = default;
};

struct CopperReport {
  std::vector<SplitNet> split_nets;
  std::vector<CopperShort> shorts;
  std::vector<std::string> off_copper;
  std::vector<NearTouch> near_touches;
  bool operator==(const CopperReport&) const = default;
};

// A disjoint-set forest whose roots are always their set's smallest member.
class IslandSets {
 public:
  explicit IslandSets(std::size_t n);
  std::uint64_t find(std::uint64_t i);
  void unite(std::uint64_t a, std::uint64_t b);

 private:
  std::vector<std::uint64_t> parent_;
};

std::optional<std::uint64_t> locate_net_point(const CopperConnectivity& copper,
                                              const NetPoint& point);
CopperReport gerber_connectivity(const CopperConnectivity& copper,
                                 const std::vector<NetPoint>& points);

// Net points of the flashes of a copper image that carry a .N attribute, each placed on
// its pad's copper.
GerberResult<std::vector<NetPoint>> pad_points(const GerberImage& image, std::uint32_t layer,
                                               kv_geom::ArcTolerance tol);

}  // namespace kv_gerber
