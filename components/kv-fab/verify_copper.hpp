// The copper-net check of the read-back package: the nets its copper files
// split, compared with the pieces the board itself leaves them in.
//
//   describe_pieces({{{"R1-1", "R2-1"}, 1}, {{"U1-3"}, 0}}, describe_pad)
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

namespace kv_fab {

// How a pad name reads in a finding.
using PadDescriber = std::function<std::string(std::string_view)>;

// Each piece as "and"-joined items (its first four pads described, "{k} more"
// for the rest, "{v} via"/"vias"), the pieces joined with " | ".
std::string describe_pieces(std::span<const NetGroup> pieces, const PadDescriber& describe_pad);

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

}  // namespace kv_fab
