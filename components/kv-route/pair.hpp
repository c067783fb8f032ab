// Differential pairs before the other nets: where a pair starts and ends (two ports, or a
// chain of pad sites), the legs between them, and the records the pair steps pass on.
//
//   auto ports = candidate_ports(islands_a, islands_b);      // anchors ≤ 3 mm apart
//   if (auto two = choose_two_ports(ports)) { sites = {pair_site({two->first}), ...}; }
//   auto chain = chain_sites(pair_pad_ends(...a...), pair_pad_ends(...b...));
//   auto routed = route_pair(context, chain->sites, chain->order, true, pitch, run_one);
//
// Positions of islands are positions in a job's `pad_groups` (an island position), not
// board island indices. Distances that decide a choice are exact 128-bit squares.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-board/obstacles.hpp"
#include "kv-route/island.hpp"
#include "kv-route/router.hpp"

namespace kv_route {

using kv_geom::I128;

// A direction in doubles: a unit vector, or (0, 0) for none.
struct Heading {
  double x = 0;
  double y = 0;
  bool operator==(const Heading&) const = default;
  bool none() const { return x == 0 && y == 0; }
};

// One place where the two nets come close: an anchor of each.
struct PairPort {
  Heading heading;  // (0, 0) for ports of the two-port mode
  std::uint64_t island_a = 0;
  Point at_a;
  std::uint64_t island_b = 0;
  Point at_b;
  bool operator==(const PairPort&) const = default;
};

// ((a.x + b.x) / 2, (a.y + b.y) / 2), each halved toward zero.
Point port_midpoint(const PairPort& port);

// A group of ports the pair starts at, ends at or passes through.
struct PairSite {
  std::vector<PairPort> ports;
  Point centre;     // the mean of the midpoints, toward zero
  Heading heading;  // the unit sum of the ports' headings, or (0, 0)
  bool operator==(const PairSite&) const = default;
};

// The sum of the vectors in order from +0.0, scaled to unit length when longer than 1e-9,
// else (0, 0).
Heading unit_heading_sum(std::span<const Heading> headings);

// The site of a non-empty list of ports.
PairSite pair_site(std::vector<PairPort> ports);

// "(x, y) (n ports, out dx,dy)": the centre in mm, shortest with ".0", the heading with two
// decimals.
std::string pair_site_label(const PairSite& site);

// The run end a leg prefers to start from: the previous run's end islands.
struct PreferredStart {
  bool ok = false;
  std::uint64_t island_a = 0;
  std::uint64_t island_b = 0;
  bool operator==(const PreferredStart&) const = default;
};

// What every step of one pair reads about it.
struct PairContext {
  const BuiltBoard& board;
  const World& world;
  const kv_board::Obstacles& obstacles;
  const NetJob& a;
  const NetJob& b;
  std::span<const Island> islands_a;  // per island position of net a
  std::span<const Island> islands_b;
  const std::set<std::size_t>& under;  // pads a run may box in
};

// One coupled run: per net its coupled stretch, its complete wires (fan-in, track, fan-in)
// and its fan-in vias.
struct PairRun {
  std::vector<Wire> run_wires_a;
  std::vector<Wire> run_wires_b;
  std::vector<Wire> wires_a;
  std::vector<Wire> wires_b;
  std::vector<RouteVia> vias_a;
  std::vector<RouteVia> vias_b;
  PairPort start_port;
  PairPort end_port;
  double side = 1.0;  // +1 when net a's track lies left of the centreline
  std::uint8_t under_flag = 0;
  bool operator==(const PairRun&) const = default;
};

// A routed pair: one route per run and net, no stub wires. `compare_without` asks the core
// to keep the board without coupled pairs to weigh against.
struct PairRoute {
  NetState a;
  NetState b;
  std::uint64_t net_a = 0;
  std::uint64_t net_b = 0;
  bool compare_without = false;
  bool operator==(const PairRoute&) const = default;
};

// Passes the result through; a failure prints "  pair not coupled: " + reason under
// KV_ROUTE_DEBUG.
std::optional<PairRun> note_run_failure(std::optional<PairRun> run, std::string_view reason);

// The pair's allowed skew in nm: the option in mm × 1,000,000 rounded half away from zero,
// 150,000 when absent.
Coord pair_tolerance_nm(std::optional<double> tolerance_mm);

// ---- two ports ----

// Every anchor of net a against every anchor of net b at most 3 mm apart, island by island
// of a, anchor by anchor, then island by island of b.
std::vector<PairPort> candidate_ports(std::span<const Island> islands_a,
                                      std::span<const Island> islands_b);

// The two candidates on different islands of both nets, midpoints at least 2 mm apart,
// net a on the same side of the axis at both ends, farthest apart (the first wins a tie).
std::optional<std::pair<PairPort, PairPort>> choose_two_ports(std::span<const PairPort> ports);

// ---- chained mode ----

struct PadEnd {
  Point at;         // the pad's stub end, else its centre
  Heading heading;  // pad centre − part centre, unit, (0, 0) when they coincide
  std::uint64_t island = 0;
  std::uint64_t part = 0;
  bool operator==(const PadEnd&) const = default;
};

// Per island position of the list, each pad of the island in the island's order.
std::vector<PadEnd> pair_pad_ends(const BuiltBoard& board, const Connectivity& connectivity,
                                  std::span<const std::uint64_t> islands,
                                  const PadEscapes& escapes);

// Pad ends of a and b at most 3 mm apart; a port of two pads of one part claims both its
// anchors, so ports of other parts at those anchors are dropped.
std::vector<PairPort> chain_ports(std::span<const PadEnd> ends_a, std::span<const PadEnd> ends_b);

// Ports sharing an island of either net, transitively, form one site; sites in the order
// of their smallest port position, ports in their order.
std::vector<PairSite> group_sites(std::span<const PairPort> ports);

// The visiting order of the sites: the two farthest apart are the ends (lower position
// first), the sites within a 1.5× detour between them nearest-next. None below two sites.
std::optional<std::vector<std::uint64_t>> chain_order(std::span<const PairSite> sites);

// ---- one pair ----

// The fan-in radius of a leg: 1.5 mm between two ports; in chained mode
// min((D − 2 mm)·0.5, 2.5 mm) truncated, none (the leg is skipped) below 0.75 mm.
std::optional<Coord> pair_fan_in_length(bool chained, Point from, Point to);

// One leg's request to the coupled run.
struct PairRunRequest {
  const World& world;  // the pair's own copy, with its earlier runs
  const PairSite& start;
  const PairSite& end;
  Coord fan_in = 0;
  bool chained = false;
  bool heading = false;
  PreferredStart previous;
  std::span<const Wire> laid_a;
  std::span<const Wire> laid_b;
  const std::atomic<bool>* stop = nullptr;
};
using PairRunner = std::function<std::optional<PairRun>(const PairContext&, const PairRunRequest&)>;

// "  pair sites [\"…\", …], runs through [0, 1]".
std::string pair_sites_line(std::span<const PairSite> sites, std::span<const std::uint64_t> order);
// "  pair coupled: R of L runs, A / B mm" (lengths in nm, shown in mm with two decimals).
std::string pair_coupled_line(std::size_t runs, std::size_t legs, double length_a,
                              double length_b);

// Side s of the runs as routes: route k starts at the run's start island of that net
// (`attach` Island(start), `island` end) with id first_id + k.
std::vector<Route> pair_side_routes(std::span<const PairRun> runs, int side,
                                    std::uint32_t first_id, const Grid& grid);

// Walks the legs of the order, asking the runner for each (twice when a site has a
// heading), stamps each run into a private world copy and makes the pair. None when the
// order has fewer than two sites or no leg gave a run.
std::optional<PairRoute> route_pair(const PairContext& context, std::span<const PairSite> sites,
                                    std::span<const std::uint64_t> order, bool chained,
                                    Coord tolerance, const PairRunner& run,
                                    const std::atomic<bool>* stop = nullptr);

// ---- every pair of the plan ----

struct PairSwitches {
  bool chain = true;   // chained sites when two ports fail
  bool under = false;  // runs may box in the pads of parts with a heat-sink pad
  bool operator==(const PairSwitches&) const = default;
};
// KV_ROUTE_PAIR_CHAIN and KV_ROUTE_PAIR_UNDER of the process.
PairSwitches pair_switches();

// With `under` and an escape map: the escaped pads whose part has a heat-sink pad.
std::set<std::size_t> pair_under_set(const BuiltBoard& board, const PadEscapes* escapes,
                                     bool under);

// Routes each pair of the plan once, at its earlier entry: two ports first, then (with
// `chain`) a chain of pad sites. A routed pair's wires (not its vias) are stamped into the
// world and added to the obstacles before the next pair. Pairs that fail are left out.
std::vector<PairRoute> route_pairs(const BuiltBoard& board, const Connectivity& connectivity,
                                   World& world, kv_board::Obstacles& obstacles,
                                   std::span<const NetJob> plan, const PadEscapes* escapes,
                                   Coord tolerance, const std::atomic<bool>* stop,
                                   const PairRunner& run, PairSwitches switches);

// ---- length bumps ----

// The wires that replace a straight piece, and how much longer they are.
struct BumpResult {
  double gain = 0;
  std::vector<Wire> wires;
  bool operator==(const BumpResult&) const = default;
};
using BumpTest = std::function<bool(std::span<const Wire>)>;

// Up to six chamfered bumps of at most 1 mm on the side of the piece, at least a width
// from its ends, the middle offsets tried first; the largest accepted gain, at once when it
// reaches the wanted length within 1 nm. None below (√2 − 1)·width wanted.
std::optional<BumpResult> make_bumps(const Wire& piece, double side, double wanted,
                                     const BumpTest& accept);

// The run bump loop: bumps on the shorter net's coupled stretch, longest runs first, away
// from the partner, until the two nets differ by no more than the tolerance.
void match_run_lengths(std::vector<PairRun>& runs, Coord tolerance, const BumpTest& accept_a,
                       const BumpTest& accept_b);

// ---- pieces of one coupled run ----

// The sizes of a run from net a's width and gap and the larger clearance of the two.
struct PairRunSizes {
  Coord w = 0;      // net a's track width
  Coord clr = 0;    // the larger clearance of the two nets
  Coord gap = 0;    // net a's pair gap, at least clr
  double h0 = 0;    // half the pitch: (gap + w)·0.5
  Coord margin = 0;  // ceil(0.1·h0)
  double reach = 0;  // how far the centreline keeps from other copper
  Coord band = 0;    // the band's width as the barrier keep-offs see it
  double h = 0;      // each track's offset from the centreline: h0 + 1,000
  bool operator==(const PairRunSizes&) const = default;
};
PairRunSizes pair_run_sizes(const NetJob& a, const NetJob& b);

// The band's step thresholds in distance codes (50 nm), straight then diagonal, so the
// segment between two cell centres keeps `reach` too; each within 0 … 65,534.
std::array<std::uint16_t, 2> run_step_thresholds(double reach, Coord pitch);

// The search window of a leg: the box of the two centres grown by max(half its larger
// side, 5 mm), as inclusive column and row ranges; an empty range takes the whole axis.
struct CellWindow {
  std::uint32_t x_min = 0;
  std::uint32_t x_max = 0;
  std::uint32_t y_min = 0;
  std::uint32_t y_max = 0;
  bool operator==(const CellWindow&) const = default;
};
CellWindow run_window(const Grid& grid, Point from, Point to);

// Path cells as grid points in order, repeats skipped and straight continuations merged
// (exact cross and dot products).
std::vector<Point> centreline_points(const Grid& grid, std::span<const std::uint32_t> cells);

// The cells of the layer within the radius of the site's centre with their start costs in
// pitches; with `heading` and a site heading only those within 60° of it, unless none is.
std::vector<std::pair<std::uint32_t, float>> site_cells(const PairSite& site, const Grid& grid,
                                                        std::uint64_t layer, Coord radius,
                                                        bool heading);

// Whether both islands of the port have a cell on the layer.
bool port_reaches(const PairPort& port, std::uint64_t layer, std::span<const Island> islands_a,
                  std::span<const Island> islands_b, const Grid& grid);
// The lowest layer some port of each site reaches; none without layers or start ports.
std::optional<std::uint64_t> run_layer(const PairSite& start, const PairSite& end,
                                       std::span<const Island> islands_a,
                                       std::span<const Island> islands_b, const Grid& grid);

// The chosen side and ports of a run and the track ends they give.
struct RunPorts {
  double side = 1.0;
  std::size_t start = 0;  // positions in the start and end sites' port lists
  std::size_t end = 0;
  std::array<Point, 4> ends{};  // a start, b start, a end, b end
  bool operator==(const RunPorts&) const = default;
};
// The cheapest side and port combination of a centreline (+1 first, earlier ports win ties);
// only ports that reach the run's layer are listed. None: "the tracks would cross".
std::optional<RunPorts> choose_run_ports(std::span<const Point> centreline, double h,
                                         const PairSite& start, std::span<const std::size_t> starts,
                                         const PairSite& end, std::span<const std::size_t> ends,
                                         bool chained, bool dive, PreferredStart preferred);

// The centreline search's prices: vias and right angles all but forbidden, 45° turns
// dearer in chained mode, no estimate weighting.
SearchCosts run_search_costs(std::uint64_t layers, Coord pitch, bool chained);

// A fan-in from one island of a net to one end of its track.
struct FanIn {
  std::vector<Wire> wires;  // from the track to the island
  std::vector<RouteVia> vias;
  Point join;  // where the track's end moves to
  bool operator==(const FanIn&) const = default;
};
enum class DiveMode : std::uint8_t { OnLayer, Under };
// A small search from the island's cells to the cells under the end wire (end 0: its a,
// 1: its b), on the run's layer or, diving under, also on the opposite outer layer.
std::optional<FanIn> dive_to_track(const Island& island, const World& world, const NetJob& job,
                                   const Wire& end_wire, int end, std::uint64_t layer,
                                   DiveMode mode, SearchState& state,
                                   const std::atomic<bool>* stop, bool track_marks);

// One coupled run from the start site to the end site: a centreline for the pair as one
// wide track, the two tracks offset from it, fan-ins at both ends, and the checks against
// other copper, each other, the pair's earlier runs and boxed-in pads. None (with the reason
// printed) when any step fails.
std::optional<PairRun> route_pair_run(const PairContext& context, const PairRunRequest& request,
                                      SearchState& state, bool dive, bool track_marks);

// route_pair_run over one search state with the process's KV_ROUTE_PAIR_DIVE and
// KV_ROUTE_TRACK_MARKS.
PairRunner standard_pair_runner(SearchState& state);

// route_pairs with the standard runner (a search state for the world) and the process's
// pair switches: the core's step before the routing variants.
std::vector<PairRoute> route_pairs(const BuiltBoard& board, const Connectivity& connectivity,
                                   World& world, kv_board::Obstacles& obstacles,
                                   std::span<const NetJob> plan, const PadEscapes* escapes,
                                   Coord tolerance, const std::atomic<bool>* stop);

// Whether the run's copper, stamped into the world, leaves a nearby surface pad unable to
// reach 3 mm from itself on one of its layers: 0 no pad, 1 only pads of the under-set, 2 a
// pad outside it (printed as "  pair boxes in pad N of Part"). Pads at the anchors and pads
// no wire comes within 2.5 mm of are not tested.
std::uint8_t boxes_in_pad(const BuiltBoard& board, const World& world,
                          std::span<const Wire> wires_a, std::span<const Wire> wires_b,
                          const std::array<Point, 4>& anchors, const std::set<std::size_t>& under);

// ---- orders the length matching walks ----

// A straight piece's length: the root of its exact 128-bit squared length.
double piece_length(Point a, Point b);
// Run indices by the total length of their coupled wires on side s (0: net a), larger
// first (a side without coupled wires counts −0.0), then the smaller index.
std::vector<std::size_t> pair_run_order(std::span<const PairRun> runs, int side);
// Wire indices by length, larger first, then the smaller index.
std::vector<std::size_t> run_wire_order(std::span<const Wire> wires);
// One straight piece of a layout track that may take a bump.
struct BumpSegment {
  double length = 0;  // nm
  std::uint64_t track = 0;
  std::uint64_t piece = 0;  // the position of the piece's first point in the path
  bool operator==(const BumpSegment&) const = default;
};
// Longer first, then the smaller track, then the smaller piece.
void sort_bump_segments(std::vector<BumpSegment>& segments);
// Side s's complete wires, then each of its vias as a dot on every layer 0 … layers − 1.
std::vector<Wire> pair_side_wires(const PairRun& run, std::uint64_t layers, int side);

// ---- debug text ----

// "Wire { layer: 0, a: [1000, 2000], b: [3000, 2000], width: 150000 }" (nm).
std::string wire_debug(const Wire& wire);
// "Conflict { hit: Copper(3), required: 200000 }"; the edge is "Edge", holes "Hole(n)",
// keep-outs "Keepout(n)".
std::string conflict_debug(const kv_board::ObstacleHit& hit);
// Why a wire is not clear of other copper: "  pair wire {wire} hits [{conflict}, …]", then
// per copper hit "    {board|fill|routed} net {None|Some(n)} {shape} width {w}".
std::string hit_listing(const kv_board::Obstacles& obstacles, kv_board::CopperCode layer,
                        const Wire& wire, std::optional<std::size_t> net);
// "  pair {first} too close to {second}" for each wire of the first list and each of the
// second on its layer closer than the clearance.
std::string too_close_listing(Coord clearance, std::span<const Wire> first,
                              std::span<const Wire> second);

// ---- geometry shared by the runs and the length bumps ----

// The nearest point of the layer's wires to q with its squared distance (the first wire
// wins a tie); none when no wire lies on the layer.
std::optional<std::pair<I128, Point>> nearest_on_layer(std::span<const Wire> wires,
                                                      std::uint64_t layer, Point q);

// One wire per two consecutive points that differ.
std::vector<Wire> run_wires(std::span<const Point> polyline, std::uint64_t layer, Coord width);

// The polyline moved d·side along its left normals, inner points by (p + q)/(1 + p·q) so
// both neighbouring segments keep exactly d; coordinates rounded half away from zero.
std::vector<Point> offset_polyline(std::span<const Point> polyline, double d, double side);

// No wire of the first list within the clearance of a wire of the second on its layer.
bool tracks_keep_apart(Coord clearance, std::span<const Wire> first, std::span<const Wire> second);

// The wire's copper: a dot where its ends coincide, else the segment.
Stroke wire_stroke(const Wire& wire);

}  // namespace kv_route
