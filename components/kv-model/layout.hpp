// The layout section: placements, silkscreen texts, constraints, routed copper,
// pours, keep-outs and drawn graphics.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kv-model/enums.hpp"
#include "kv-model/expr.hpp"
#include "kv-model/ids.hpp"
#include "kv-model/layers.hpp"
#include "kv-model/shapes.hpp"

namespace kv_model {

struct Placement {
  XyPair at;
  Expr rotate = expr_number(0);
  Side side = Side::top;
  bool locked = false;
  bool operator==(const Placement&) const = default;
};

// What an entry leaves out, the program chooses.
struct DesignatorPlacement {
  std::optional<XyPair> offset;
  std::optional<Expr> rotate;
  std::optional<Expr> size;
  bool hidden = false;
  bool operator==(const DesignatorPlacement&) const = default;
  // Sets nothing, so overrides nothing: the document never keeps such an entry.
  bool is_empty() const { return !offset && !rotate && !size && !hidden; }
};

struct LegendPlacement {
  std::optional<XyPair> offset;
  std::optional<Expr> rotate;
  std::optional<Expr> size;
  std::optional<std::string> text;
  bool hidden = false;
  bool operator==(const LegendPlacement&) const = default;
  // Sets nothing; a present text counts as set, even an empty one.
  bool is_empty() const { return !offset && !rotate && !size && !text && !hidden; }
};

struct Track {
  std::string id;
  std::string net;
  CopperLayer layer = CopperLayer::Front;
  Expr width;
  std::vector<TrackPoint> path;
  bool auto_routed = false;  // "auto": made by the router, which may rip it up
  bool locked = false;
  bool operator==(const Track&) const = default;
};

// A via's first and last copper layer.
struct CopperSpan {
  CopperLayer first = CopperLayer::Front;
  CopperLayer last = CopperLayer::Back;
  bool operator==(const CopperSpan&) const = default;
};

struct Via {
  std::string id;
  std::string net;
  XyPair at;
  Expr drill;
  Expr diameter;
  std::optional<CopperSpan> layers;  // absent: a through via
  bool auto_routed = false;
  bool locked = false;
  bool operator==(const Via&) const = default;
};

struct Thermal {
  std::optional<Expr> gap;
  std::optional<Expr> spoke;
  bool operator==(const Thermal&) const = default;
};

struct Zone {
  std::string id;
  std::string net;
  std::vector<CopperLayer> layers;
  std::optional<Area> outline;  // absent: the whole board
  std::uint32_t priority = 0;
  std::optional<Expr> clearance;
  std::optional<Expr> min_width;
  std::optional<Thermal> thermal;
  ZoneConnect connect = ZoneConnect::thermal;
  Islands islands = Islands::remove;
  std::optional<std::string> name;
  bool operator==(const Zone&) const = default;
};

struct Keepout {
  std::string id;
  Area outline;
  std::vector<CopperLayer> layers;
  std::vector<KeepoutItem> forbid;
  std::optional<std::string> name;
  bool operator==(const Keepout&) const = default;
};

struct Layout {
  std::map<PartPath, Placement> place;
  std::map<PartPath, DesignatorPlacement> designators;
  // part path -> pin key (any text, as written) -> legend change
  std::map<PartPath, std::map<std::string, LegendPlacement>> legends;
  std::vector<PlacementConstraint> constraints;
  std::vector<Track> tracks;
  std::vector<Via> vias;
  std::vector<Zone> zones;
  std::vector<Keepout> keepouts;
  std::vector<LayoutGraphic> graphics;
  bool operator==(const Layout&) const = default;
  bool is_empty() const {
    return place.empty() && designators.empty() && legends.empty() && constraints.empty() &&
           tracks.empty() && vias.empty() && zones.empty() && keepouts.empty() && graphics.empty();
  }
};

}  // namespace kv_model
