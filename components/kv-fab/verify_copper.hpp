// The copper-net check of the read-back package: the nets its copper files
// split, compared with the pieces the board itself leaves them in.
//
//   join_net_pieces({{{"R1-1", "R2-1"}, 1}, {{"U1-3"}, 0}}, describe_pad)
//       == "R1 pin 1, R2 pin 1 and 1 via | U1 pin 3"    // with a describer giving such names
#pragma once

#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-fab/netlist.hpp"
#include "kv-fab/order.hpp"
#include "kv-fab/plan.hpp"
#include "kv-geom/point.hpp"
#include "kv-gerber/fabset.hpp"

namespace kv_fab {

// How a pad name reads in a finding.
using PadDescriber = std::function<std::string(std::string_view)>;

// One piece as "and"-joined items: its first four pads described, "{k} more"
// for the rest, "{v} via"/"vias".
std::string describe_net_piece(const NetGroup& piece, const PadDescriber& describe_pad);

// Each piece as "and"-joined items (its first four pads described, "{k} more"
// for the rest, "{v} via"/"vias"), the pieces joined with " | ".
std::string join_net_pieces(std::span<const NetGroup> pieces, const PadDescriber& describe_pad);

// A net the package's copper leaves in two or more pieces, each piece the
// names of its items.
struct SplitNet {
  std::string net;
  std::vector<std::vector<std::string>> pieces;
};

// The piece summary of a file piece: its items that are pads (sorted), and
// the number of the others.
NetGroup summarise_piece(std::span<const std::string> items, const std::set<std::string, std::less<>>& pad_names);

// For each split net in order: an error when the board connects it, a warning
// when the board leaves it in the same pieces ("isn't routed yet"), else an
// error with both counts; then a warning for each net the board splits (by
// name) that the files didn't. Findings of check "nets", without file or point.
void check_split_nets(std::span<const SplitNet> split, const std::map<std::string, std::vector<NetGroup>>& board_nets,
                      const std::set<std::string, std::less<>>& pad_names, const PadDescriber& describe_pad,
                      std::vector<PackageFinding>& findings);

// A piece of the package's copper carrying two or more nets.
struct CopperShort {
  std::vector<std::string> nets;
  std::vector<std::string> pads;
  kv_geom::Point at;  // files' coordinates, nm
};

// Two pieces on one copper layer within 1 um of each other, not touching.
struct NearMiss {
  std::vector<std::string> first;  // net names of each side, maybe none
  std::vector<std::string> second;
  kv_geom::Point at;
  std::uint32_t layer = 1;
};

// Where a point of the files lies (describe_place over the plan).
using PlaceOf = std::function<Place(kv_geom::Point)>;
// Whether the pads (through their aliases) are one piece of copper on the board.
using OnePiece = std::function<bool(std::span<const std::string>)>;

// Shorts (a warning when only "N/C" copper whose pads are one piece on the
// board, else an error with the place), pads on no copper, then near
// touches ("copper on no net" for a side without nets). Check "nets"; the
// place's point, in mm, where it gives one.
void check_shorts_and_near_misses(std::span<const CopperShort> shorts, std::span<const std::string> missing_pads,
                                  std::span<const NearMiss> near_misses, const PlaceOf& place_of,
                                  const OnePiece& one_piece, const PadDescriber& describe_pad,
                                  std::vector<PackageFinding>& findings);

// The nets the package's copper and drill files make (net points from their
// netlist) against the board's: split nets, shorts, pads off copper and near
// touches, pads named as the board's netlist names them. A connectivity that
// can't be worked out is the one error "The copper's nets can't be checked:
// {error}". Check "nets". `known` holds image areas already worked out for the
// files (by index, at the check's 200 nm tolerance), so none is worked out twice.
void check_copper_nets(const FabPlan& plan, const kv_gerber::FabSet& files, std::vector<PackageFinding>& findings,
                       kv_gerber::KnownAreas known = {});

}  // namespace kv_fab
