// The placement model: everything the automatic placer needs about one board, worked out
// once per run from the built board, the expanded circuit and the design's placement
// constraints, then read (never written) by every start, anneal, legalisation and report.
//
//   auto model = build_place_model(board, circuit, layout.constraints, scope, options,
//                                  std::nullopt, PlaceMode::Fresh);
//   if (!model) return model.error();     // "The board has no outline." or its sibling
//   std::size_t v = model->parts[0].variant_for(90, false);
//
// Lengths are millimetres (f64), rotations degrees counter-clockwise. Every footprint is
// kept in its own frame (the board part's transform undone) and turned once per allowed
// orientation; the placer never turns geometry in its inner loops.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kv-library/enums.hpp"
#include "kv-model/resolve.hpp"
#include "kv-place/geom.hpp"
#include "kv-place/raster.hpp"

namespace kv_board {
struct BuiltBoard;
}
namespace kv_circuit {
struct Circuit;
}
namespace kv_model {
struct Design;
struct PlacementConstraint;
}  // namespace kv_model

namespace kv_place {

// ---- options and inputs ----

struct PlaceOptions {
  // Part paths or block paths to place (a block path stands for all its parts); empty
  // means every part that isn't locked.
  std::vector<std::string> parts;
  std::chrono::nanoseconds budget = std::chrono::seconds(3);
  bool scale_budget = true;
  std::uint64_t seed = 1;
  std::uint64_t starts = 4;
  double effort = 1.0;
  // The placement grid (mm); the model keeps it, floored at 0.001, as `option_value`.
  double step = 0.05;
  // A shared copy of the design's description, only while the board is being fitted.
  std::shared_ptr<const kv_model::Design> board_design;
  bool allow_bottom = false;
  // Connectors and other parts with a facing side go to some board edge.
  bool model_rules = true;
  bool keep_placed = false;
  bool with_designators = true;
  // Differential pairs get their series parts faced and their legs kept uncrossed.
  bool pairs = false;
};

enum class PlaceMode : std::uint8_t { Fresh, KeepPlaced, Refine };

struct SeedRecord {
  std::size_t part = 0;  // board part index
  double x = 0;
  double y = 0;
  double rotation = 0;
  std::uint8_t side = 0;  // 0 top, 1 bottom
  bool operator==(const SeedRecord&) const = default;
};

struct SeedBoard {
  double width = 0;
  double height = 0;
  double corner_radius = 0;
  bool operator==(const SeedBoard&) const = default;
};

// A trial board: seed places for some parts and a board size that stands in for the
// board's own outline (a rectangle centred on the origin).
struct SeedLayout {
  std::optional<std::vector<SeedRecord>> seeds;
  std::optional<SeedBoard> board;
  bool operator==(const SeedLayout&) const = default;
};

// ---- parts ----

enum class PartClass : std::uint8_t {
  MultiPin,
  Connector,
  Resistor,
  Capacitor,
  Inductor,
  Crystal,
  Led,
  Diode,
  Protection,
  Switch,
  MountingHole,
  Fiducial,
  TestPoint,
  SolderJumper,
  Minor,
};

// One footprint turned for one rotation and board side; every geometry is relative to
// the part's position. A part's base footprint is the variant at 0 degrees on the top.
struct PartVariant {
  std::optional<Pt> pin1;
  std::vector<Pt> pin_points;     // pad centres, one per pad
  std::vector<Box> pad_boxes;     // one per pad
  std::vector<Box> extra_boxes;   // own keep-outs and series-part room
  std::vector<Box> legend_boxes;  // room for the pin legends
  std::vector<Side> pad_sides;    // the package side each pad leaves on, one per pad
  std::vector<Pt> net_points;     // pin points pushed out by the routing room
  Side edge_code = SIDE_NONE;
  double edge_reach = 0;
  double rotation = 0;
  Box courtyard;
  Box outline;
  Box pad_box;
  std::array<double, 4> reaches{};  // keep-clear reaches: right, top, left, bottom
  std::uint8_t side = 0;            // 0 top, 1 bottom
  bool operator==(const PartVariant&) const = default;
};

// The base footprint turned for a rotation and side; `facing` is the part's facing side.
PartVariant orient_variant(const PartVariant& base, Side facing, double rotation, bool bottom);

struct EdgeRule {
  std::optional<double> max;
  std::optional<std::size_t> source;  // the design constraint's position; none when automatic
  bool any = false;
  Side edge = SIDE_LEFT;
  bool operator==(const EdgeRule&) const = default;
};

struct Orientation {
  double rotation = 0;
  std::uint8_t side = 0;
  bool operator==(const Orientation&) const = default;
};

struct PinInfo {
  std::string name;
  kv_library::ElectricalType type = kv_library::ElectricalType::unspecified;
  bool operator==(const PinInfo&) const = default;
};

inline constexpr std::uint8_t NO_SIDE = 2;  // existing side of a part not yet placed

struct PlacePart {
  std::optional<std::size_t> companion;  // the switching regulator whose loop it shares
  PartVariant base;
  std::optional<std::size_t> region;
  std::optional<EdgeRule> edge_rule;
  Side edge_code = SIDE_LEFT;
  std::string name;
  std::vector<std::optional<std::size_t>> pad_nets;
  std::vector<std::string> pad_names;
  std::vector<std::optional<PinInfo>> pins;
  std::vector<Orientation> orientations;
  std::vector<PartVariant> variants;
  Pt existing;
  double existing_rotation = 0;
  std::uint8_t existing_side = NO_SIDE;
  std::size_t board_index = 0;
  std::size_t spacing_class = 0;
  double clearance = 0;
  double fine_pitch = std::numeric_limits<double>::infinity();
  bool through_hole = false;
  bool to_place = false;
  // Already placed and kept near its place: moved by at most 3.000001 mm.
  bool keep = false;
  bool moved = false;
  bool crystal_or_sensor = false;
  bool edge_mounted = false;
  bool pin_header = false;
  Side facing = SIDE_NONE;
  PartClass part_class = PartClass::Minor;
  // Written when clusters are registered: the first host up the part's cluster chain
  // that keeps a clearance, and the host pins this part serves (empty unless its own
  // host keeps one).
  std::optional<std::size_t> cluster_host;
  std::vector<std::size_t> host_pins;
  bool operator==(const PlacePart&) const = default;

  // The index of the variant for this rotation and side, appended when there is none.
  std::size_t variant_for(double rotation, bool bottom);
  // Every variant oriented again from the base footprint, each keeping its index.
  void rebuild_variants();
  // Drops the legend room from the base footprint and every variant.
  void clear_legend_room();
};

// ---- nets, constraints, barriers ----

enum class NetKind : std::uint8_t { Ground, Power, Signal };

using PinRef = std::pair<std::size_t, std::size_t>;  // (part, pad)

struct PlaceNet {
  std::vector<PinRef> pins;
  double weight = 1.0;
  NetKind kind = NetKind::Signal;
  std::string name;
  bool operator==(const PlaceNet&) const = default;
};

enum class ConstraintKind : std::uint8_t {
  NearPin,
  Near,
  Away,
  Group,
  Stay,
  Isolation,
  FieldNet,
  Facing,
  Crossing,
};

struct ConstraintSource {
  enum class Kind : std::uint8_t { Design, Labelled, Circuit, Kept, Barrier };
  Kind kind = Kind::Circuit;
  std::size_t index = 0;  // Design: the constraint's position; Barrier: the group's
  std::string label;      // Labelled only
  bool operator==(const ConstraintSource&) const = default;
};

struct NearPinRule {
  std::size_t part = 0;
  std::size_t target = 0;
  std::vector<std::size_t> pins;  // pads of target
  double max = 0;
  bool operator==(const NearPinRule&) const = default;
};
struct NearRule {
  std::vector<std::size_t> near;
  std::vector<std::size_t> to;
  double max = 0;
  bool operator==(const NearRule&) const = default;
};
struct AwayRule {
  std::vector<std::size_t> away;
  std::vector<std::size_t> from;
  double min = 0;
  bool operator==(const AwayRule&) const = default;
};
struct GroupRule {
  std::vector<std::size_t> parts;
  std::optional<double> max;
  bool operator==(const GroupRule&) const = default;
};
struct StayRule {
  std::size_t part = 0;
  double x = 0;
  double y = 0;
  bool operator==(const StayRule&) const = default;
};
struct IsolationRule {
  std::vector<std::size_t> pads_a;  // empty: the whole part
  std::vector<std::size_t> pads_b;
  std::size_t part_a = 0;
  std::size_t part_b = 0;
  double min = 0;
  bool operator==(const IsolationRule&) const = default;
};
struct FieldNetRule {
  std::vector<std::size_t> net_parts;  // ascending, each once
  std::vector<std::size_t> pads;       // of part; empty: the whole part
  std::size_t net = 0;
  std::size_t part = 0;
  double min = 0;
  bool operator==(const FieldNetRule&) const = default;
};
struct FacingRule {
  std::size_t part = 0;
  std::size_t pin = 0;
  std::vector<PinRef> targets;
  bool operator==(const FacingRule&) const = default;
};
struct Leg {
  std::size_t part = 0;
  std::size_t pin = 0;
  std::vector<PinRef> targets;
  bool operator==(const Leg&) const = default;
};
struct CrossingRule {
  std::array<Leg, 2> legs;
  std::optional<std::size_t> part;
  bool operator==(const CrossingRule&) const = default;
};

// In the order of ConstraintKind.
using ConstraintRule = std::variant<NearPinRule, NearRule, AwayRule, GroupRule, StayRule,
                                    IsolationRule, FieldNetRule, FacingRule, CrossingRule>;

struct Constraint {
  ConstraintRule rule;
  ConstraintSource source;
  bool operator==(const Constraint&) const = default;

  ConstraintKind kind() const { return static_cast<ConstraintKind>(rule.index()); }
  // The parts whose position can change the constraint's measure.
  std::vector<std::size_t> parts() const;
};

// What one design placement constraint named, resolved to and why it could not be met.
struct DesignConstraint {
  std::vector<std::string> names;
  std::vector<std::size_t> parts;
  std::optional<std::string> problem;
  std::string kind;  // "edge", "near", "away", "side", "group", "region", "orient"
  Side edge = SIDE_NONE;
  bool operator==(const DesignConstraint&) const = default;
};

struct Barrier {
  std::vector<std::size_t> pads_a;
  std::vector<std::size_t> pads_b;
  std::size_t part_a = 0;
  std::size_t part_b = 0;
  double gap = 0;
  bool operator==(const Barrier&) const = default;
};

struct BarrierPart {
  std::vector<std::size_t> pads_a;
  std::size_t part = 0;
  std::vector<std::size_t> pads_b;
  bool operator==(const BarrierPart&) const = default;
};

struct IsolationGroup {
  std::vector<BarrierPart> barrier_parts;
  std::vector<std::size_t> side_a;  // the field parts
  std::vector<std::size_t> side_b;  // the logic parts
  std::vector<std::size_t> guarded_nets;
  double gap = 0;
  bool operator==(const IsolationGroup&) const = default;
};

// ---- the model ----

struct PlaceModel {
  std::vector<PlacePart> parts;
  std::vector<PlaceNet> nets;
  std::vector<std::vector<std::size_t>> part_nets;
  RasterSum board_raster;
  RasterSum inner_raster;
  std::vector<RasterSum> region_rasters;
  std::vector<Constraint> constraints;
  std::vector<DesignConstraint> design_constraints;
  std::vector<std::vector<double>> spacing;
  std::vector<std::optional<std::size_t>> partners;
  std::vector<std::vector<std::size_t>> partner_pins;
  std::vector<IsolationGroup> isolation_groups;
  std::vector<Barrier> barriers;
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> part_barriers;
  std::array<std::optional<RasterSum>, 2> side_rasters;
  Box board_box;
  double edge_clearance = 0;
  double edge_inset = 0.05;
  double option_value = 0.05;
  double routing_pitch = 0.05;
  std::uint32_t copper_layers = 1;
  double board_area = 0;
  double part_gap = 0;
  double pin1_mark_clearance = 0;
  bool operator==(const PlaceModel&) const = default;

  // The routing room parts a and b keep between them; 0 when none.
  double pair_room(std::size_t a, std::size_t b) const;
  // Scales every part's routing room by the factor (a try that did not fit).
  void scale_room(double factor);
};

// Builds the model. `constraints` are the design layout's placement constraints in
// document order; their numbers are resolved with `parameters`. The only errors are
// "The board has no outline." and "The board has no area to place parts on."; a
// constraint that cannot be met is recorded with it and never fails the build.
std::expected<PlaceModel, std::string> build_place_model(
    const kv_board::BuiltBoard& board, const kv_circuit::Circuit& circuit,
    std::span<const kv_model::PlacementConstraint> constraints,
    const kv_model::ParameterScope& parameters, const PlaceOptions& options,
    const std::optional<SeedLayout>& seed, PlaceMode mode);

// ---- queries used while the model is built and refined ----

// Keep-clear reaches (right, top, left, bottom) of part p from the pins that leave on
// each side toward another part, leaving out the excluded pins.
std::array<double, 4> side_reaches(const PlacePart& part, std::size_t index,
                                   std::span<const PlaceNet> nets,
                                   std::span<const std::size_t> excluded);
// Net points rebuilt from the pin points: a pad on a side of the part moves out beyond
// the courtyard by the room plus 0.5 mm; an inner pad keeps its pin point.
void push_net_points(PartVariant& base, double room);
// Recomputes a part's reaches (leaving out the pins) and rebuilds its variants.
void refresh_side_reach(PlaceModel& model, std::size_t part, std::span<const std::size_t> excluded);
// The smallest centre distance between the small pads of a footprint, or +infinity.
double fine_pitch(const PartVariant& footprint);

struct IsolationPair {
  std::vector<std::size_t> pads_a;  // empty: the whole part
  std::size_t part_a = 0;
  std::size_t part_b = 0;
  std::vector<std::size_t> pads_b;
  bool operator==(const IsolationPair&) const = default;
};
std::vector<IsolationPair> isolation_pairs(const IsolationGroup& group);
enum class IsolationSide : std::uint8_t { A, B, Neither };
IsolationSide isolation_side(const IsolationGroup& group, std::size_t part);

// The lone two-pad resistor or inductor in series on net k (its other pad on neither
// pair net): (part, pin, the net's entries on other parts).
struct SeriesPart {
  std::size_t part = 0;
  std::size_t pin = 0;
  std::vector<PinRef> others;
  bool operator==(const SeriesPart&) const = default;
};
std::optional<SeriesPart> series_part_on_net(std::span<const PlacePart> parts,
                                             std::span<const PlaceNet> nets, std::size_t p,
                                             std::size_t q, std::size_t k);
// A part's pins on the A and the B side of two ascending net sets; unconnected pins take
// the side of the nearest pin that has one.
std::pair<std::vector<std::size_t>, std::vector<std::size_t>> pins_by_domain(
    std::span<const PlacePart> parts, std::size_t part, std::span<const std::size_t> a,
    std::span<const std::size_t> b);

// The package side each pad leaves on, against the pads-only box and its centre.
std::vector<Side> pad_sides(std::span<const Box> pad_boxes, std::span<const Pt> centres,
                            const Box& pad_box, Pt centre);

// The class and spacing-class rules, exposed for their tables.
struct ClassInput {
  std::string_view footprint;  // package name
  std::string_view part;       // library part id
  std::string_view designator;
  std::optional<kv_library::Category> category;
  std::size_t connected_pads = 0;
};
PartClass part_class(const ClassInput& input);
// The family name of a package ("chip-0603", "qfn", ...), none when no rule matches.
std::optional<std::string> spacing_family(std::string_view footprint);

// Whether the part name equals the reference or lies below it ("power" covers
// "power/U1", not "powerline/U1").
bool name_matches(std::string_view name, std::string_view reference);

}  // namespace kv_place
