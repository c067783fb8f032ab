// The copper the autorouter lays before its grid search: escape stubs that take the pads
// of fine-pitch parts out of the part's body to grid nodes (with a lane kept free beyond
// them), thermal vias in the exposed pads of pour nets, and leads from escaped pads to
// vias under the part. Each step writes into the one shared world and obstacle set as it
// goes, so an earlier stub or via constrains every later one.
//
//   PadEscapes escapes = escape_lanes(board, world, obstacles, plan);
//   auto vias = place_thermal_vias(board, world, obstacles, pour_nets, largest_drill);
//   escape_leads(board, world, obstacles, plan, escapes);
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "kv-board/obstacles.hpp"
#include "kv-route/plan.hpp"
#include "kv-route/router.hpp"
#include "kv-route/world.hpp"

namespace kv_route {

using kv_board::Obstacles;

// The switches the escape steps read; `escape_lanes` and `escape_leads` without them
// read KV_ROUTE_LANES and KV_ROUTE_LEADS afresh at every call, KV_ROUTE_BODY_LEADS
// afresh for every part that would take body leads, and the rest from the process-wide
// route switches.
struct EscapeSwitches {
  bool lanes = true;
  bool straight = true;
  bool pin_filter = true;
  bool crossings = true;
  bool leads = true;
  bool body_leads = true;
  bool operator==(const EscapeSwitches&) const = default;
};
EscapeSwitches escape_switches();

// Stubs for the pads of placed parts finer than 0.7 mm whose pads face two sides or
// more, each registered with the obstacles (tagged with the pad index) and the world.
PadEscapes escape_lanes(const BuiltBoard& board, World& world, Obstacles& obstacles,
                        std::span<const NetJob> plan, const EscapeSwitches& switches);
PadEscapes escape_lanes(const BuiltBoard& board, World& world, Obstacles& obstacles,
                        std::span<const NetJob> plan);

// ---- escape leads ----

// A frame-axis box in a part's frame (f64 nm).
struct FrameBox {
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  bool operator==(const FrameBox&) const = default;
};

// A lead while a part's leads are collected: the lead and the radius its via keeps.
struct CollectedLead {
  std::size_t pad = 0;
  EscapeLead lead;
  double keep = 0;
};

// The pour channel out of an exposed pad: from the corner of the box on the chosen
// diagonal out past the courtyard, in board coordinates.
struct LeadChannel {
  Point start;
  Point end;
  bool operator==(const LeadChannel&) const = default;
};

// The diagonal crossing the fewest lead vias (within their keep radius + 0.15 mm), tried
// as (+1, +1), (−1, +1), (−1, −1), (+1, −1), an earlier one kept on a tie. `reach` is the
// courtyard's largest frame coordinate; `rotation` the part's frame angle in degrees.
LeadChannel choose_lead(const FrameBox& box, double reach, Point origin, double rotation,
                        std::span<const CollectedLead> leads);

// Leads from escaped pads to vias under the part: every escaped pad off the exposed pad's
// net of an exposed-pad part, and same-net pads split by a foreign pad on four-sided
// parts. Each lead keeps its clearance from the part's earlier leads of other nets, as
// they all become copper together. For an exposed pad poured on other layers a 0.3 mm
// channel is stamped into the world on those layers, and leads whose via would crowd it
// are dropped.
void escape_leads(const BuiltBoard& board, World& world, const Obstacles& obstacles,
                  std::span<const NetJob> plan, PadEscapes& escapes,
                  const EscapeSwitches& switches);
void escape_leads(const BuiltBoard& board, World& world, const Obstacles& obstacles,
                  std::span<const NetJob> plan, PadEscapes& escapes);

// ---- thermal vias ----

struct ThermalVia {
  std::size_t net = 0;
  Point at;
  Coord diameter = 0;
  Coord drill = 0;
  bool operator==(const ThermalVia&) const = default;
};

// What the site tests of one exposed pad look at.
struct ThermalSiteContext {
  std::span<const Stroke> paste;  // openings a hole must keep 0.16 mm from
  Stroke copper;                  // the exposed pad's own copper
  Rect bounds;                    // its box
  Coord diameter = 0;
  Coord drill = 0;
  Coord spacing = 0;  // least centre distance between two of its vias
};

struct ThermalCandidate {
  Point at;
  bool nudge = false;
  bool operator==(const ThermalCandidate&) const = default;
};

// The order thermal vias try the crossings of paste gaps in: nearer the pad's centre
// first (exact squared distances), then lower x, then lower y.
bool crossing_order(Point a, Point b, Point centre);

// The four tests of one site: clear of paste, on the pad's copper, inside the box less
// half the diameter and 0.1 mm, and far enough from the sites already taken.
bool thermal_site_ok(Point site, std::span<const Point> taken, const ThermalSiteContext& context);

// The accepted sites in order, at most `limit`: a candidate that may be nudged and fails
// moves to the nearest passing offset of a 50 µm lattice within 0.6 mm; every site must
// then fit as a via of the net among the obstacles.
std::vector<Point> thermal_via_sites(std::span<const ThermalCandidate> candidates,
                                     std::size_t limit, const ThermalSiteContext& context,
                                     const Obstacles& obstacles, std::size_t net);

// The vias for the heat-sink pads of the pour nets on boards of two routing layers or
// more; `largest_drill` is the largest via drill of the run's nets (it sizes the keep-out
// set in the world's via map around each hole).
std::vector<ThermalVia> place_thermal_vias(const BuiltBoard& board, World& world,
                                           Obstacles& obstacles, const std::set<std::size_t>& pour_nets,
                                           Coord largest_drill, const EscapeSwitches& switches);
std::vector<ThermalVia> place_thermal_vias(const BuiltBoard& board, World& world,
                                           Obstacles& obstacles, const std::set<std::size_t>& pour_nets,
                                           Coord largest_drill);

// The nets poured by a zone on some copper layer, selected (an empty selection takes
// all) and with two pads or more, ascending.
std::set<std::size_t> pour_nets_to_route(const BuiltBoard& board,
                                         const std::set<std::string>& selected);

// A number of millimetres as the debug lines print it: the shortest text that reads back,
// with ".0" for whole numbers.
std::string debug_mm(Coord nm);

}  // namespace kv_route
