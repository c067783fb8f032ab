// Laying satellites out around their host: the placed shapes of an assembly, the ways a
// satellite can be turned beside its host (link variants), the measures between a
// satellite and its host or its neighbours, and the side rows that line the satellites
// of one host side up, each as near its target as the row allows.
//
// Everything works in the host's own frame: the host at the origin, unturned. Side codes
// are 0 right, 1 top, 2 left, 3 bottom; a side's row runs along x for sides 1 and 3 and
// along y for sides 0 and 2, and its sign is +1 for sides 0 and 1, -1 for 2 and 3.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kv-place/cluster.hpp"
#include "kv-place/model.hpp"
#include "kv-place/order.hpp"

namespace kv_place {

// ---- side geometry ----

bool along_x(Side s);
double side_sign(Side s);
double along_of(Pt p, Side s);
double across_of(Pt p, Side s);
// The box's extent along the side's row.
std::pair<double, double> along_extent(const Box& b, Side s);
// A point from its across and along coordinates.
Pt side_point(double across, double along, Side s);

// ---- placed shapes and link variants ----

// One assembly member placed: its pads, boxes and pin-1 mark in the placement's frame.
struct MemberShape {
  std::size_t part = 0;
  std::optional<Pt> mark;
  std::vector<std::pair<std::size_t, Pt>> pads;  // (pad, centre)
  std::vector<Box> pad_boxes;
  Box courtyard;
  Box body;  // the outline box
  bool operator==(const MemberShape&) const = default;
};

// The members of an assembly moved by a placement, as `attach_assembly` moves them.
std::vector<MemberShape> member_shapes(const PlaceModel& model, std::span<const AssemblyMember> members,
                                       Pt offset, double angle, bool flipped);

struct Connection {
  Pt pin;
  std::vector<Pt> targets;  // host pin points
  double weight = 0;
  bool operator==(const Connection&) const = default;
};

// One way to lay a satellite (with its own assembly) beside its host.
struct LinkVariant {
  std::vector<MemberShape> shapes;
  std::vector<Connection> connections;
  std::vector<bool> signal;  // one per connection
  std::size_t alternative = 0;
  double rotation = 0;
  Box row_box;   // the members' courtyards
  Box body_box;  // the members' outline boxes
  Pt reference;
  bool operator==(const LinkVariant&) const = default;
};

// The nets of the link's host pins, in pin order (pins on no net left out).
std::vector<std::size_t> link_nets(const PlaceModel& model, const ClusterLink& link);

// Every turn (0, 90, 180, 270) of every alternative that all its members allow, with
// the pulls of its pins toward the host. `flip`: the host lies on the bottom.
std::vector<LinkVariant> satellite_variants(const PlaceModel& model, const ClusterLink& link,
                                            std::span<const Assembly> alternatives, bool flip);

// ---- the arrangement around one host ----

struct KeptLink {
  std::size_t link = 0;                // into the cluster links
  std::vector<Assembly> alternatives;  // the satellite's
  bool operator==(const KeptLink&) const = default;
};

struct HostIsolation {
  std::vector<Box> pads_a;  // the host's pad boxes on the barrier's first side
  std::vector<Box> pads_b;
  const IsolationGroup* group = nullptr;
};

struct HostArrangement {
  std::vector<std::vector<LinkVariant>> variants;  // per kept link
  std::vector<PinWindow> windows;
  std::vector<Side> free_sides;
  std::vector<Side> pin_sides;
  std::optional<HostIsolation> isolation;
  double margin = 0;
  const PlaceModel* model = nullptr;
  std::span<const ClusterLink> links;
  std::vector<KeptLink> kept;
  std::size_t host = 0;

  const ClusterLink& link(std::size_t k) const { return links[kept[k].link]; }
};

// Where one kept link's satellite lies; side 4: nowhere yet.
struct SatelliteSlot {
  std::size_t variant = 0;
  Pt at;
  Side side = SIDE_NONE;
  bool operator==(const SatelliteSlot&) const = default;

  bool present() const { return side != SIDE_NONE; }
};

struct KeepClear {
  enum class Kind : std::uint8_t { None, OwnBus, ForeignBus };
  Kind kind = Kind::None;
  std::size_t link = 0;  // own bus: the kept link whose bus it is
  double lo = 0;
  double hi = 0;
  bool operator==(const KeepClear&) const = default;
};

struct RowPlacement {
  Pt position;
  std::size_t link = 0;  // the kept link
  bool aligned = false;
  bool operator==(const RowPlacement&) const = default;
};

// ---- measures ----

// The signed across offset at which the shapes clear the host on the side: class
// spacing from its outline box and, with the border term, the larger clearance from its
// courtyard and legend boxes. Never pulled toward the host.
double host_clearance(const PlaceModel& model, std::span<const MemberShape> shapes, std::size_t host,
                      Side side, bool with_border);
// How far the satellite of kept link k, in variant v at the point, lies beyond its
// link's distance less 0.1 mm (five times that for a capacitor); 0 with no pair of pads
// to measure.
double near_pin_penalty(const HostArrangement& ctx, std::size_t k, std::size_t v, Pt at);
// The largest class spacing between members of the two slots' variants.
double pair_spacing(const HostArrangement& ctx, std::span<const SatelliteSlot> slots, std::size_t a,
                    std::size_t b);
// The least along distance from a's position to b's when a precedes b in a row.
double neighbour_gap(const HostArrangement& ctx, std::span<const SatelliteSlot> slots, std::size_t a,
                     std::size_t b, bool a_aligned, bool b_aligned);
// The room the host's escaping pins need between two neighbours.
double channel_allowance(double margin, double pitch, std::span<const PinWindow> windows, const Box& a,
                         const Box& b, Side side, bool a_aligned, bool b_aligned);

// ---- the side-row solver ----

struct RowLimits {
  double host_lo = 0;
  double low_allowance = 0;
  double host_hi = 0;
  double high_allowance = 0;
  double lower() const { return host_lo - low_allowance; }
  double upper() const { return host_hi + high_allowance; }
};

struct RowTarget {
  double target = 0;
  double weight = 1.0;
  double lo = 0;
  double hi = 0;
  bool operator==(const RowTarget&) const = default;
};

using Window = std::optional<std::pair<double, double>>;

// The point of kept link k at along position x: out from the host by its clearance.
Pt row_point(const HostArrangement& ctx, std::span<const SatelliteSlot> slots, std::size_t k, double x);
// The near-pin penalty of kept link k in its slot's variant at its row point for x.
double row_member_penalty(const HostArrangement& ctx, std::span<const SatelliteSlot> slots, std::size_t k,
                          double x);
std::vector<RowTarget> row_targets(const HostArrangement& ctx, std::span<const SatelliteSlot> slots,
                                   std::span<const std::size_t> members, Side side, const Window& window,
                                   const RowLimits& limits);
std::vector<double> row_gaps(const HostArrangement& ctx, std::span<const SatelliteSlot> slots,
                             std::span<const std::size_t> members);
// Ordered one-dimensional placement: each target clamped into its bounds, blocks of
// neighbours closer than their gap merged at their weighted mean; 0.01 mm positions.
std::vector<double> place_in_order(std::span<const RowTarget> targets, std::span<const double> gaps);
std::pair<bool, std::vector<double>> row_fit_and_penalties(const HostArrangement& ctx,
                                                           std::span<const SatelliteSlot> slots,
                                                           std::span<const std::size_t> members,
                                                           std::span<const double> positions,
                                                           const RowLimits& limits);
std::vector<double> settle_row(const HostArrangement& ctx, std::span<const SatelliteSlot> slots,
                               std::span<const std::size_t> members, Side side, const Window& window,
                               const RowLimits& limits);
// The row's positions, and whether the keep-clear span was kept whole (or did not apply).
std::pair<std::vector<double>, bool> solve_row(const HostArrangement& ctx,
                                               std::span<const SatelliteSlot> slots,
                                               std::span<const std::size_t> members, Side side,
                                               const KeepClear& span, const RowLimits& limits);

// The point behind the first row for an evicted satellite at along position x.
Pt second_row_point(const HostArrangement& ctx, std::span<const SatelliteSlot> slots, std::size_t k,
                    double x, std::span<const std::size_t> first_row, std::span<const Pt> points);
// The position of the row whose eviction to a second row costs least in near-pin
// penalty (the earliest on ties, the starting position included) and that total.
std::pair<std::size_t, double> best_move_evaluation(const HostArrangement& ctx,
                                                    std::span<const SatelliteSlot> slots,
                                                    std::span<const std::size_t> row, Side side,
                                                    const KeepClear& span, const RowLimits& limits,
                                                    double best_total, std::size_t best_position);
// Host pads whose nets reach one foreign IC, and those distinct nets.
struct PadGroup {
  std::vector<std::size_t> pads;
  std::vector<std::size_t> nets;
};
// The pads of the group (in ascending part order) with at least four distinct nets and
// the most pads, a later group winning ties; empty when none has four.
std::vector<std::size_t> busiest_foreign_group(std::span<const PadGroup> groups);

RowLimits row_limits(const HostArrangement& ctx, Side side);
KeepClear keep_clear_span(const HostArrangement& ctx, std::span<const SatelliteSlot> slots, Side side);

// The satellites on one side: the first row in row order, then the second row.
std::vector<RowPlacement> layout_side_row(const HostArrangement& ctx, std::span<const SatelliteSlot> slots,
                                          Side side);

// ---- satellite positions, costs and the arrangement ----

// A variant's slot on a side: centred on the link's host pins along the side, out from
// the host by its clearance.
SatelliteSlot slot_position(const HostArrangement& ctx, std::size_t k, std::size_t v, Side side);
double connection_wire_length(const LinkVariant& v, Pt at);
double isolation_penalty(const HostArrangement& ctx, const LinkVariant& v, Pt at);
std::size_t connection_crossings(const LinkVariant& v, Pt at);
double slot_cost(const HostArrangement& ctx, std::size_t k, const SatelliteSlot& slot);
double side_cost(const HostArrangement& ctx, std::span<const SatelliteSlot> slots, Side side,
                 std::span<const RowPlacement> row);

// The context of one host in one mode (4: no side kept free).
HostArrangement host_arrangement(const PlaceModel& model, std::span<const ClusterLink> links,
                                 std::size_t host, Side mode, std::vector<KeptLink> kept);
// The host's assembly for the mode: the host, the base assembly, then each kept link's
// satellite alternative where the arrangement put it.
Assembly arrange_host(const PlaceModel& model, std::span<const ClusterLink> links, std::size_t host,
                      Side mode, const Assembly& base, std::span<const MemberShape> base_shapes,
                      const std::vector<KeptLink>& kept);

}  // namespace kv_place
