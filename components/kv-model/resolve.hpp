// Resolution: every length and angle of the board and the layout evaluated against
// the design's parameters into plain numbers (millimetres, degrees, ohms), each
// failing field reported at its path. Everything downstream of the document works on
// the ResolvedDesign rather than on expressions.
//
//   auto resolved = design.resolve();     // ResolvedDesign, or every failing field
//   if (!resolved) show(resolved.error());
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "kv-model/design.hpp"

namespace kv_model {

// A point or size: [x, y] as numbers.
struct ResolvedXy {
  double x = 0;
  double y = 0;
  bool operator==(const ResolvedXy&) const = default;
};

// An arc entry of a polygon's points; its angles stay as evaluated (their order gives
// the direction).
struct ResolvedArc {
  ResolvedXy center;
  double radius = 0;
  double from = 0;
  double to = 0;
  bool operator==(const ResolvedArc&) const = default;
};

using ResolvedOutlinePoint = std::variant<ResolvedXy, ResolvedArc>;

struct ResolvedTrackArc {
  ResolvedXy through;
  ResolvedXy end;
  bool operator==(const ResolvedTrackArc&) const = default;
};

using ResolvedPathPoint = std::variant<ResolvedXy, ResolvedTrackArc>;

struct ResolvedRectArea {
  ResolvedXy at;
  ResolvedXy size;
  std::optional<double> corners;
  double rotate = 0;  // in [0, 360)
  bool operator==(const ResolvedRectArea&) const = default;
};

struct ResolvedCircleArea {
  ResolvedXy at;
  double diameter = 0;
  bool operator==(const ResolvedCircleArea&) const = default;
};

// The polygon form of areas and board outlines.
struct ResolvedPolygon {
  std::vector<ResolvedOutlinePoint> points;
  bool operator==(const ResolvedPolygon&) const = default;
};

struct ResolvedSlotArea {
  ResolvedXy from;
  ResolvedXy to;
  double width = 0;
  bool operator==(const ResolvedSlotArea&) const = default;
};

using ResolvedArea =
    std::variant<ResolvedRectArea, ResolvedCircleArea, ResolvedPolygon, ResolvedSlotArea>;

struct ResolvedCutout {
  std::string id;
  ResolvedArea area;
  bool operator==(const ResolvedCutout&) const = default;
};

struct ResolvedRectOutline {
  ResolvedXy size;
  std::optional<double> corners;
  std::optional<double> chamfer;
  bool operator==(const ResolvedRectOutline&) const = default;
};

struct ResolvedSvgOutline {
  std::string asset;
  ResolvedXy size;
  bool operator==(const ResolvedSvgOutline&) const = default;
};

using ResolvedOutline = std::variant<ResolvedRectOutline, ResolvedPolygon, ResolvedSvgOutline>;

// Only the overrides the document gives; the process's values are not merged in.
struct ResolvedRules {
  std::optional<double> clearance;
  std::optional<double> track_width;
  std::optional<double> via_drill;
  std::optional<double> via_diameter;
  std::optional<double> annular_ring;
  std::optional<double> drill;
  std::optional<double> hole_to_hole;
  std::optional<double> hole_clearance;
  std::optional<double> edge_clearance;
  std::optional<double> silk_width;
  std::optional<double> silk_text_height;
  std::optional<double> silk_clearance;
  std::optional<double> mask_web;
  std::optional<double> mask_expansion;
  bool operator==(const ResolvedRules&) const = default;
};

struct ResolvedViaSize {
  double drill = 0;
  double diameter = 0;
  bool operator==(const ResolvedViaSize&) const = default;
};

struct ResolvedPairSize {
  double width = 0;
  double gap = 0;
  std::optional<double> impedance;
  bool operator==(const ResolvedPairSize&) const = default;
};

struct ResolvedNetClass {
  std::string id;
  std::vector<std::string> nets;
  std::optional<double> width;
  std::optional<double> clearance;
  std::optional<ResolvedViaSize> via;
  std::optional<ResolvedPairSize> pair;
  std::optional<double> impedance;  // ohms
  bool operator==(const ResolvedNetClass&) const = default;
};

struct ResolvedBoard {
  ResolvedOutline outline;
  std::vector<ResolvedCutout> cutouts;
  double thickness = 0;
  std::vector<ResolvedNetClass> net_classes;
  ResolvedRules rules;
  std::uint32_t layers = 2;
  Copper copper;
  std::optional<std::string> process;
  MaskColor mask = MaskColor::green;
  SilkColor silk = SilkColor::white;
  Finish finish = Finish::hasl_lead_free;
  bool castellated = false;
  bool operator==(const ResolvedBoard&) const = default;
};

struct ResolvedPlacement {
  ResolvedXy at;
  double rotate = 0;  // in [0, 360)
  Side side = Side::top;
  bool locked = false;
  bool operator==(const ResolvedPlacement&) const = default;
};

struct ResolvedDesignatorPlacement {
  std::optional<ResolvedXy> offset;
  std::optional<double> rotate;
  std::optional<double> size;
  bool hidden = false;
  bool operator==(const ResolvedDesignatorPlacement&) const = default;
};

struct ResolvedLegendPlacement {
  std::optional<ResolvedXy> offset;
  std::optional<double> rotate;
  std::optional<double> size;
  std::optional<std::string> text;
  bool hidden = false;
  bool operator==(const ResolvedLegendPlacement&) const = default;
};

struct ResolvedEdgeConstraint {
  BoardEdge edge = BoardEdge::left;
  std::vector<PartPath> parts;
  std::optional<double> max;
  bool operator==(const ResolvedEdgeConstraint&) const = default;
};

struct ResolvedNearConstraint {
  PartPath near;
  PartPath to;
  double max = 0;
  bool operator==(const ResolvedNearConstraint&) const = default;
};

struct ResolvedAwayConstraint {
  PartPath away;
  PartPath from;
  double min = 0;
  bool operator==(const ResolvedAwayConstraint&) const = default;
};

struct ResolvedRegionConstraint {
  ResolvedArea region;
  std::vector<PartPath> parts;
  bool operator==(const ResolvedRegionConstraint&) const = default;
};

struct ResolvedOrientConstraint {
  std::vector<double> orient;  // each in [0, 360)
  std::vector<PartPath> parts;
  bool operator==(const ResolvedOrientConstraint&) const = default;
};

// Side and group constraints hold no number, so they stay as written.
using ResolvedConstraintKind = std::variant<ResolvedEdgeConstraint, ResolvedNearConstraint,
                                            ResolvedAwayConstraint, SideConstraint, GroupConstraint,
                                            ResolvedRegionConstraint, ResolvedOrientConstraint>;

struct ResolvedConstraint {
  std::string id;
  ResolvedConstraintKind kind;
  bool operator==(const ResolvedConstraint&) const = default;
};

struct ResolvedTrack {
  std::string id;
  std::string net;
  CopperLayer layer = CopperLayer::Front;
  double width = 0;
  std::vector<ResolvedPathPoint> path;
  bool auto_routed = false;
  bool locked = false;
  bool operator==(const ResolvedTrack&) const = default;
};

struct ResolvedVia {
  std::string id;
  std::string net;
  ResolvedXy at;
  double drill = 0;
  double diameter = 0;
  std::optional<CopperSpan> layers;
  bool auto_routed = false;
  bool locked = false;
  bool operator==(const ResolvedVia&) const = default;
};

struct ResolvedThermal {
  std::optional<double> gap;
  std::optional<double> spoke;
  bool operator==(const ResolvedThermal&) const = default;
};

struct ResolvedZone {
  std::string id;
  std::string net;
  std::vector<CopperLayer> layers;
  std::optional<ResolvedArea> outline;
  std::uint32_t priority = 0;
  std::optional<double> clearance;
  std::optional<double> min_width;
  std::optional<ResolvedThermal> thermal;
  ZoneConnect connect = ZoneConnect::thermal;
  Islands islands = Islands::remove;
  std::optional<std::string> name;
  bool operator==(const ResolvedZone&) const = default;
};

struct ResolvedKeepout {
  std::string id;
  ResolvedArea outline;
  std::vector<CopperLayer> layers;
  std::vector<KeepoutItem> forbid;
  std::optional<std::string> name;
  bool operator==(const ResolvedKeepout&) const = default;
};

struct ResolvedTextGraphic {
  std::string text;
  ResolvedXy at;
  double size = 0;  // character height
  std::optional<double> thickness;
  double rotate = 0;
  Align align = Align::center;
  bool operator==(const ResolvedTextGraphic&) const = default;
};

struct ResolvedLineGraphic {
  ResolvedXy from;
  ResolvedXy to;
  double width = 0;
  bool operator==(const ResolvedLineGraphic&) const = default;
};

struct ResolvedRectGraphic {
  ResolvedXy at;
  ResolvedXy size;
  std::optional<double> corners;
  double rotate = 0;
  double width = 0;
  bool fill = false;
  bool operator==(const ResolvedRectGraphic&) const = default;
};

struct ResolvedCircleGraphic {
  ResolvedXy at;
  double diameter = 0;
  double width = 0;
  bool fill = false;
  bool operator==(const ResolvedCircleGraphic&) const = default;
};

struct ResolvedPolygonGraphic {
  std::vector<ResolvedOutlinePoint> points;
  double width = 0;
  bool fill = false;
  bool operator==(const ResolvedPolygonGraphic&) const = default;
};

struct ResolvedSvgGraphic {
  std::string asset;
  ResolvedXy at;
  ResolvedXy size;
  double rotate = 0;
  bool operator==(const ResolvedSvgGraphic&) const = default;
};

using ResolvedGraphicShape =
    std::variant<ResolvedTextGraphic, ResolvedLineGraphic, ResolvedRectGraphic,
                 ResolvedCircleGraphic, ResolvedPolygonGraphic, ResolvedSvgGraphic>;

struct ResolvedGraphic {
  std::string id;
  BoardLayer layer = BoardLayer::FrontCopper;
  ResolvedGraphicShape shape;
  bool operator==(const ResolvedGraphic&) const = default;
};

struct ResolvedLayout {
  std::map<PartPath, ResolvedPlacement> place;
  std::map<PartPath, ResolvedDesignatorPlacement> designators;
  std::map<PartPath, std::map<std::string, ResolvedLegendPlacement>> legends;
  std::vector<ResolvedConstraint> constraints;
  std::vector<ResolvedTrack> tracks;
  std::vector<ResolvedVia> vias;
  std::vector<ResolvedZone> zones;
  std::vector<ResolvedKeepout> keepouts;
  std::vector<ResolvedGraphic> graphics;
  bool operator==(const ResolvedLayout&) const = default;
};

// The design with its board and layout as numbers. Owns all of its data; the design
// it came from is neither referenced nor changed.
struct ResolvedDesign {
  std::uint32_t version = 0;
  std::string title;
  std::vector<BriefItem> brief;
  std::vector<Parameter> parameters;
  std::optional<ResolvedBoard> board;
  std::vector<Block> blocks;
  std::vector<Part> parts;
  std::vector<DesignNet> nets;
  std::map<PinRef, std::map<std::string, PinSpec>> pinmux;
  std::map<PartPath, std::string> designators;
  ResolvedLayout layout;
  Schematic schematic;
  Assembly assembly;
  Checks checks;
  bool operator==(const ResolvedDesign&) const = default;
};

// Parameter values by id; of two parameters with one id, the later wins.
struct ScopeHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};
using ParameterScope = std::unordered_map<std::string, double, ScopeHash, std::equal_to<>>;

ParameterScope parameter_scope(const Design& design);

// The path of the value being resolved, kept as a chain of steps on the stack and
// written out only when a field fails, so a design that resolves cleanly builds no
// path text at all. Every step refers to text that outlives it.
class ResolvePath {
 public:
  // A path whose whole text is given ("board", "layout", or a test's own).
  explicit ResolvePath(std::string_view text) : kind_(Kind::Text), text_(text) {}
  // parent.key (the key alone under an empty parent).
  ResolvePath field(std::string_view key) const { return {this, Kind::Field, key, 0}; }
  // parent[i]
  ResolvePath index(std::size_t i) const { return {this, Kind::Index, {}, i}; }
  // parent[label]: a list item named by its usable label, else by its position.
  ResolvePath item(const std::optional<std::string_view>& label, std::size_t i) const {
    return label ? ResolvePath{this, Kind::Label, *label, 0} : index(i);
  }
  // error_path_push(parent, key): a map entry.
  ResolvePath entry(std::string_view key) const { return {this, Kind::Entry, key, 0}; }

  std::string text() const;

 private:
  enum class Kind : std::uint8_t { Text, Field, Index, Label, Entry };
  ResolvePath(const ResolvePath* parent, Kind kind, std::string_view text, std::size_t index)
      : parent_(parent), kind_(kind), text_(text), index_(index) {}
  void append_to(std::string& out) const;

  const ResolvePath* parent_ = nullptr;
  Kind kind_;
  std::string_view text_;
  std::size_t index_ = 0;
};

// What every resolver is handed: the errors so far, in visiting order, and the scope.
struct ResolveContext {
  std::vector<ModelError> errors;
  ParameterScope scope;
  // Resolving only to check: a list of points that are all plain numbers in range can
  // fail nothing, and the board rules look only at its arcs, so it is left empty.
  bool only_checking = false;
};

// A rotation brought into [0, 360): -90 gives 270, 360 gives 0, -1e-20 gives 0.
double normalize_rotation(double degrees);

// One field: its value, or 0 with one error at the path (a value out of range is
// kept, with its error).
double eval_field(ResolveContext& context, const Expr& expr, const ResolvePath& path);
// A pair: x at path[0], then y at path[1].
ResolvedXy eval_point(ResolveContext& context, const XyPair& xy, const ResolvePath& path);

// The walks over lists and maps: each hands every item to `resolve` with the context
// and the item's own path, keeps the results in the input's order, and reports
// nothing itself; an empty list or map calls nothing.

// Items with ids: each at list[label], or list[i] when its id can't serve as a label.
template <class Item, class Resolve>
auto resolve_labelled_list(const std::vector<Item>& items, ResolveContext& context,
                           const ResolvePath& list_path, Resolve resolve) {
  std::vector<std::optional<std::string_view>> ids;
  ids.reserve(items.size());
  for (const Item& item : items) ids.emplace_back(std::string_view(item.id));
  const auto labels = item_labels(ids);
  std::vector<decltype(resolve(items.front(), context, list_path))> out;
  out.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    out.push_back(resolve(items[i], context, list_path.item(labels[i], i)));
  }
  return out;
}

// Entries without ids: each at list[i].
template <class Entry, class Resolve>
auto resolve_indexed_list(const std::vector<Entry>& entries, ResolveContext& context,
                          const ResolvePath& list_path, Resolve resolve) {
  std::vector<decltype(resolve(entries.front(), context, list_path))> out;
  out.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out.push_back(resolve(entries[i], context, list_path.index(i)));
  }
  return out;
}

inline const std::string& map_key_text(const PartPath& key) {
  return key.text();
}
inline const std::string& map_key_text(const std::string& key) {
  return key;
}

// Entries in ascending byte order of their keys, each at error_path_push(map, key).
template <class Key, class Value, class Resolve>
auto resolve_keyed_map(const std::map<Key, Value>& map, ResolveContext& context,
                       const ResolvePath& map_path, Resolve resolve) {
  using Resolved = decltype(resolve(map.begin()->second, context, map_path));
  std::map<Key, Resolved> out;
  for (const auto& [key, value] : map) {
    out.emplace_hint(out.end(), key, resolve(value, context, map_path.entry(map_key_text(key))));
  }
  return out;
}

// The record resolvers, one per kind of record (Board, Area, Track...): each always
// gives a resolved record; failed fields hold 0 and their errors are in the context.
ResolvedBoard resolve(const Board& board, ResolveContext& context, const ResolvePath& path);
ResolvedOutline resolve(const Outline& outline, ResolveContext& context, const ResolvePath& path);
ResolvedArea resolve(const Area& area, ResolveContext& context, const ResolvePath& path);
ResolvedOutlinePoint resolve_outline_point(const PolygonPoint& entry, ResolveContext& context,
                                           const ResolvePath& path);
ResolvedRules resolve(const Rules& rules, ResolveContext& context, const ResolvePath& path);
ResolvedNetClass resolve(const NetClass& net_class, ResolveContext& context,
                         const ResolvePath& path);
ResolvedZone resolve(const Zone& zone, ResolveContext& context, const ResolvePath& path);
ResolvedLayout resolve(const Layout& layout, ResolveContext& context, const ResolvePath& path);
ResolvedPlacement resolve(const Placement& placement, ResolveContext& context,
                          const ResolvePath& path);
ResolvedDesignatorPlacement resolve(const DesignatorPlacement& placement, ResolveContext& context,
                                    const ResolvePath& path);
ResolvedLegendPlacement resolve(const LegendPlacement& placement, ResolveContext& context,
                                const ResolvePath& path);
ResolvedConstraint resolve(const PlacementConstraint& constraint, ResolveContext& context,
                           const ResolvePath& path);
ResolvedTrack resolve(const Track& track, ResolveContext& context, const ResolvePath& path);
ResolvedPathPoint resolve_path_point(const TrackPoint& step, ResolveContext& context,
                                     const ResolvePath& path);
ResolvedVia resolve(const Via& via, ResolveContext& context, const ResolvePath& path);
ResolvedKeepout resolve(const Keepout& keepout, ResolveContext& context, const ResolvePath& path);
// What Design::resolve() checks, without making the resolved design: its board and
// layout as numbers and the board rules on them. Validation's last stage.
std::expected<void, ModelErrors> check_resolution(const Design& design);

ResolvedGraphic resolve(const LayoutGraphic& graphic, ResolveContext& context,
                        const ResolvePath& path);

}  // namespace kv_model
