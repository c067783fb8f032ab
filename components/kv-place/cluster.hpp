// Placement units: one part, or a rigid assembly of parts that moves, turns and flips as
// one body. A unit keeps one `UnitChoice` per orientation of its root part that all its
// members can take: per member the variant it uses and its offset from the unit's point.
//
//   Assembly a = {{.part = root}, {.part = cap, .at = {2, 0}}};
//   PlaceUnit u = make_placement_unit(model, std::move(a));
//   // u.choices[k].entries[i]: member i's variant and offset in choice k
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "kv-place/model.hpp"

namespace kv_board {
struct BuiltBoard;
}
namespace kv_circuit {
struct Circuit;
}

namespace kv_place {

// ---- cluster formation ----

// Where a cluster link came from, in the model's own terms: `Design` for a near
// constraint of the design, `Labelled` for a block's near hint (the block's path) or a
// near-pad rule of the board ("board"), `Circuit` for a link the clustering rules made.
using LinkSource = ConstraintSource;

// One satellite held near pins of one host: the payload of a near-pin constraint.
struct ClusterLink {
  std::vector<std::size_t> pins;  // host pins
  LinkSource source;
  std::size_t part = 0;  // the satellite
  std::size_t host = 0;
  double max = 0;
  bool operator==(const ClusterLink&) const = default;

  Constraint as_constraint() const { return {NearPinRule{part, host, pins, max}, source}; }
};

// A part that its block places at a fixed offset and turn from the block's anchor part.
struct RelativeAttachment {
  std::size_t anchor = 0;
  Pt at;
  double rotate = 0;  // normalised degrees
  bool flipped = false;
  bool operator==(const RelativeAttachment&) const = default;
};
using Attachments = std::vector<std::optional<RelativeAttachment>>;

// The block hints' anchors and place entries as one optional attachment per part; a
// part named by two blocks keeps the first block's, and attachment cycles are cut.
Attachments block_attachments(const PlaceModel& model, const kv_circuit::Circuit& circuit);

// Hangs small parts on the parts they serve: the design's near constraints, the blocks'
// near hints and groups, the board's near-pad rules, then the inferred links (crystals,
// load capacitors, LED and connector resistors, pull resistors, protection parts,
// decoupling capacitors). Rules that do not become links are appended to the model's
// constraints; chains deeper than two links are cut back the same way; every satellite
// keeps only the options on its root's side.
std::vector<ClusterLink> form_clusters(PlaceModel& model, const kv_board::BuiltBoard& board,
                                       const kv_circuit::Circuit& circuit,
                                       const Attachments& attachments);

// Records each part's clearance-keeping cluster host and the host pins it serves, and
// widens the side reaches of every host that keeps a clearance.
void register_clusters(PlaceModel& model, std::span<const ClusterLink> links,
                       const Attachments& attachments);

// The host among (part, pin) candidates: the part with the most candidate pins (the
// lowest index on ties) with those pins in candidate order.
std::optional<std::pair<std::size_t, std::vector<std::size_t>>> best_host(
    std::span<const PinRef> candidates);

// Rounding up to 0.01 mm with a 1e-6 step of slack, and to the nearest 0.01 mm (halves
// away from zero), each then to the whole nanometre.
double ceil_001(double v);
double round_001(double v);

// ---- constraint lists of the starts and the report ----

// A near-pin constraint per link that did not come from the design, its max less the
// margin (not clamped).
std::vector<Constraint> cluster_link_constraints(std::span<const ClusterLink> links,
                                                 double margin);
// The model's list followed by the links 0.1 mm tighter (the starts aim inside them).
std::vector<Constraint> start_constraints(const PlaceModel& model, std::span<const ClusterLink> links);
// The model's list followed by the links at their limits (the report checks them).
std::vector<Constraint> report_constraints(const PlaceModel& model, std::span<const ClusterLink> links);

// One part of an assembly, relative to the assembly's root.
struct AssemblyMember {
  std::size_t part = 0;
  Pt at;
  double rotate = 0;  // normalised degrees relative to the root
  bool flipped = false;
  bool operator==(const AssemblyMember&) const = default;
};
using Assembly = std::vector<AssemblyMember>;

// Appends every member of the source to the target, moved by the placement (offset,
// angle, flip).
void attach_assembly(Assembly& target, std::span<const AssemblyMember> source, Pt offset,
                     double angle, bool flipped);

struct ChoiceEntry {
  std::size_t variant = 0;
  double dx = 0;
  double dy = 0;
  bool operator==(const ChoiceEntry&) const = default;
};

// One rigid arrangement of a unit: an entry per member (possibly fewer), and the box of
// the arranged members relative to the unit's point.
struct UnitChoice {
  std::vector<ChoiceEntry> entries;
  Box box;
  bool operator==(const UnitChoice&) const = default;
};

struct PlaceUnit {
  Assembly members;
  std::vector<UnitChoice> choices;
  std::vector<std::size_t> nets;  // ascending
  // The member whose part carries the edge rule; the member count when none does.
  std::size_t anchor = 0;
  std::optional<EdgeRule> edge_rule;
  double area = 0;
  // A lone unconfined mounting hole or fiducial: pinned, never pulled to the centre.
  bool corner = false;
  bool clustered = false;
  bool operator==(const PlaceUnit&) const = default;

  bool has_anchor() const { return anchor < members.size(); }
};

// The nets of the parts' pads that also reach a pad of a part not in the list, in the
// order the pads give them (repeats kept).
std::vector<std::size_t> external_nets(const PlaceModel& model, std::span<const std::size_t> parts);

// A unit over the assembly (its first member the root): one choice per orientation of
// the root that every member can take.
PlaceUnit make_placement_unit(const PlaceModel& model, Assembly members);

// The full extent of a variant: courtyard, outline and both box lists.
Box variant_extent(const PartVariant& v);

// ---- cluster placement ----

// Steps from a part to its link's host, else to its attachment's anchor, until neither;
// a cycle gives the part count plus one.
std::size_t link_depth(std::span<const std::optional<std::size_t>> satellite_host,
                       const Attachments& attachments, std::size_t part);

// The placement units: every part holding satellites or attached parts gets its
// assemblies (deepest first), satellites that cannot be turned to fit become near-pin
// constraints, and every movable part hanging from nothing becomes a unit carrying its
// first assembly. Adds the variants the units' members need.
std::vector<PlaceUnit> place_part_clusters(PlaceModel& model, std::span<const ClusterLink> links,
                                           const Attachments& attachments);

}  // namespace kv_place
