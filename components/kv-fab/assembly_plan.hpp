// The assembly plan of one built board for one order and house: which parts the
// house places and which it leaves off (and why), the merged bill-of-materials
// lines, one placement row per placed part with its angle as the house wants
// it, the joint, placement and class counts the estimate prices, and the pin
// pitches and chip sizes the assembly limits check reads.
//
//   FabInput input{&board, &fills, &circuit, &design.assembly, footprints_by_path(bundle)};
//   AssemblyPlan plan = plan_assembly(input, *order.assembly, order.quantity, profile,
//                                     {0, 0}, fab_solders_through_hole(order, profile));
//   AssemblyPlan panel = panel_assembly_plan(plan, copies, {64, 36});
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-board/input.hpp"
#include "kv-board/zone_fill.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-fab/assembly.hpp"
#include "kv-fab/order.hpp"
#include "kv-fabs/profile.hpp"
#include "kv-library/footprint/footprint.hpp"
#include "kv-model/schematic.hpp"

namespace kv_fab {

// What the package steps read of one build: the board, its fills, the circuit
// (none for a board without one), the design's assembly settings (none: the
// defaults) and the part's footprints by part path. Everything is borrowed.
struct FabInput {
  const kv_board::BuiltBoard* board = nullptr;
  const std::vector<kv_board::ZoneFill>* fills = nullptr;
  const kv_circuit::Circuit* circuit = nullptr;
  const kv_model::Assembly* assembly = nullptr;
  std::unordered_map<std::string, const kv_library::Footprint*> footprints;

  const kv_library::Footprint* footprint(std::string_view path) const;
};

// The footprints of the board input's circuit bundle by part path; the bundle
// must outlive the map.
std::unordered_map<std::string, const kv_library::Footprint*> footprints_by_path(
    const kv_board::CircuitBundle& bundle);

// The house's part class for a library part's JLC class; none when the class is unknown.
std::optional<kv_fabs::PartClass> part_class(const std::optional<kv_library::JlcClass>& jlc);

// Why the house doesn't place a part; `Fitted` marks one it places.
enum class LeaveReason : std::uint8_t { Dnp, Excluded, Side, ThroughHole, Fitted };
// "dnp", "excluded", "side", "throughHole"; "fitted".
std::string_view word(LeaveReason reason);

struct LeftOff {
  std::string designator;
  LeaveReason reason = LeaveReason::Dnp;
  bool operator==(const LeftOff&) const = default;
};

struct Pegged {
  std::string designator;
  std::uint32_t pegs = 0;
  bool operator==(const Pegged&) const = default;
};

// A line of parts left for the user to solder, with the reason (never dnp).
struct HandSolderedLine {
  BomLine line;
  LeaveReason reason = LeaveReason::Excluded;
  bool operator==(const HandSolderedLine&) const = default;
};

// The JSON forms the application's view of a plan is made of. A line:
// "designators", "value", "footprint", "lcsc", "mpn", "manufacturer",
// "description", "mount", "class" (the optional ones null when absent); a
// hand-soldered line adds "reason"; a part left off is {"designator", "reason"},
// a pegged part {"designator", "pegs"}.
const kv_json::EnumInfo& json_enum(kv_json::Tag<LeaveReason>);
const kv_json::RecordInfo& json_record(kv_json::Tag<BomLine>);
const kv_json::RecordInfo& json_record(kv_json::Tag<HandSolderedLine>);
const kv_json::RecordInfo& json_record(kv_json::Tag<LeftOff>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Pegged>);

struct AssemblyPlan {
  std::optional<double> min_pitch;       // mm
  std::optional<double> min_ball_pitch;  // mm
  std::optional<std::string> smallest_chip;
  std::string service;
  std::vector<kv_fabs::Side> sides;         // that hold placed parts, ascending
  std::array<double, 2> board_size{0, 0};  // mm
  std::uint32_t quantity = 0;
  std::uint32_t smt_joints = 0;
  std::uint32_t tht_joints = 0;
  std::uint32_t placements = 0;
  std::uint32_t basic_lines = 0;
  std::uint32_t preferred_lines = 0;
  std::uint32_t extended_lines = 0;
  std::uint32_t hidden_joint_parts = 0;
  std::vector<BomLine> bom;
  std::vector<BomLine> dnp;
  std::vector<PlacementRow> rows;
  std::vector<LeftOff> left_off;
  std::vector<HandSolderedLine> hand_soldered;
  std::vector<Pegged> pegged;
  bool operator==(const AssemblyPlan&) const = default;
};

// The plan of one board. The origin (nm) is where placement coordinates are
// measured from. Never fails.
AssemblyPlan plan_assembly(const FabInput& input, const AssemblyForm& request,
                           std::uint32_t quantity, const kv_fabs::Profile& profile,
                           kv_geom::Point origin, bool solders_through_hole);

// The plan of a panel of copies of the board: joint, placement and hidden-joint
// counts multiplied, designators suffixed per copy (two or more copies), rows
// moved to their copy; the line counts and the rest kept. Size in mm.
AssemblyPlan panel_assembly_plan(const AssemblyPlan& plan, std::span<const PanelCopy> copies,
                                 std::array<double, 2> panel_size);

// The figures of that panel plan alone (what the house's service checks and prices):
// the size, the multiplied counts and the kept pitches, chip, service, sides, quantity
// and line counts, with every list left empty.
AssemblyPlan panel_plan_figures(const AssemblyPlan& plan, std::size_t copies,
                                std::array<double, 2> panel_size);

// dnp (the board part or its component says so), excluded (the part's path is
// in the design's exclude list), else fitted.
LeaveReason part_fate(const kv_model::Assembly* assembly, const kv_circuit::Circuit* circuit,
                      const kv_board::BoardPart& part);

// The part's designator: its label through plain_ascii, its path when empty.
std::string assembly_designator(const kv_board::BoardPart& part);

// The footprint text of the files and the part's names: the board part's
// footprint name, the footprint's aliases, the component's package.
struct FootprintNames {
  std::string text;
  std::vector<std::string> names;
};
FootprintNames footprint_names(const FabInput& input, const kv_board::BoardPart& part,
                               const kv_circuit::Component* component);

// "SMD" or "THT": the board part's mount, else THT when a pad has a plated hole.
std::string_view part_mount(const kv_board::BuiltBoard& board, const kv_board::BoardPart& part);

// ---- part figures ----

struct PartFigures {
  std::string designator;
  std::optional<double> pitch;       // mm
  std::optional<double> ball_pitch;  // mm
  std::optional<std::string> chip;   // one of the chip size codes
  bool operator==(const PartFigures&) const = default;
};

// The pin pitch, ball pitch and chip size of every surface-mount part the plan
// places that has one, by designator in natural order.
std::vector<PartFigures> part_figures(const FabInput& input, const AssemblyPlan& plan);

struct PlanParts;
// The same read off the board's parts already worked out.
std::vector<PartFigures> part_figures(const PlanParts& parts, const AssemblyPlan& plan);

// The figures of one footprint with the part's names (grid array or not, chip
// code from the names).
PartFigures footprint_figures(const kv_library::Footprint* footprint,
                              std::span<const std::string> names);

// ---- parts shared by several plans ----

// One part of the board as every plan of it reads it.
struct PlanPart {
  const kv_board::BoardPart* part = nullptr;
  const kv_circuit::Component* component = nullptr;
  const kv_library::Footprint* footprint = nullptr;
  std::string designator;
  std::string_view mount;   // "SMD" or "THT"
  std::uint32_t order = 0;  // place among all designators in natural order, ties by board order
  std::uint32_t rank = 0;   // among the distinct designators in natural order
  // Surface-mount parts with a pitch or chip code; no designator.
  std::optional<PartFigures> figures;
  // The rest only for a listed part: placed and in one of the files at least.
  bool listed = false;
  LeaveReason fate = LeaveReason::Fitted;  // dnp, excluded or fitted, before sides and soldering
  std::string value;
  FootprintNames names;
  std::optional<BomLine> line;  // none when left out of the bill of materials
  std::uint32_t key = 0;        // the line's key among the board's distinct keys, in key order
  std::uint32_t smt_pads = 0;   // copper pads without and with a plated hole
  std::uint32_t tht_pads = 0;
  bool hidden_joints = false;
};

// The board's parts worked out once, so that plans for several requests (the
// estimate's runs with the through-hole parts soldered and left to the user)
// share the work. Borrows the input.
struct PlanParts {
  std::vector<PlanPart> parts;          // every board part, in board order
  std::vector<std::uint32_t> by_order;  // their indices in natural order of designators
  std::uint32_t ranks = 0;              // distinct designators
  std::uint32_t keys = 0;               // distinct line keys
};
PlanParts plan_parts(const FabInput& input);

// plan_assembly on parts already worked out for the same input. Without rows
// the placement rows are left empty, for callers that only count and price.
AssemblyPlan plan_assembly(const FabInput& input, const PlanParts& parts,
                           const AssemblyForm& request, std::uint32_t quantity,
                           const kv_fabs::Profile& profile, kv_geom::Point origin,
                           bool solders_through_hole, bool with_rows = true);

}  // namespace kv_fab
