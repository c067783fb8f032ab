// Pad rows joined ahead: two pads of one net close together on a part with a pad of
// another net between them are joined before the routing, part by part, each part's
// pairs on a copy of the world fenced 2.5 mm around them and within 0.6 s. A part whose
// pairs all come out joined and free of clashes hands its routes to every routing
// variant; any other part is left wholly to the routing.
//
//   auto rows = route_rows(board, connectivity, world, jobs, escapes, costs, mask, &cancel);
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "kv-route/negotiate.hpp"

namespace kv_route {

struct RowPair {
  std::uint64_t group_a = 0;
  std::uint64_t group_b = 0;
  std::uint64_t job = 0;
  std::uint64_t pad_a = 0;
  std::uint64_t pad_b = 0;
  bool operator==(const RowPair&) const = default;
};

struct RowRoute {
  Route route;
  std::uint64_t net = 0;
  std::uint64_t pad_a = 0;
  std::uint64_t pad_b = 0;
  bool operator==(const RowRoute&) const = default;
};

// The pads of the range with a net, no drill and one copper layer, ascending.
std::vector<std::size_t> row_pads_of_part(const BuiltBoard& board, kv_board::IndexRange pads);
// Pad → island position; a pad listed by several islands maps to the last.
std::map<std::uint64_t, std::uint64_t> island_of_pad(std::span<const kv_board::CopperIsland> islands);

// The rows of the board, one per placed part with at least one pair, in part order.
std::vector<std::vector<RowPair>> find_rows(const BuiltBoard& board,
                                            const Connectivity& connectivity,
                                            std::span<const NetJob> jobs);

// Every row routed on its own; the routes of the rows that were joined whole.
std::vector<RowRoute> route_rows(const BuiltBoard& board, const Connectivity& connectivity,
                                 const World& world, std::span<const NetJob> jobs,
                                 const PadEscapes& escapes, const SearchCosts& costs,
                                 std::uint8_t layer_mask, const std::atomic<bool>* cancel);

// The names as the debug lines print them: ["a", "b"] with quotes, backslashes and
// control characters escaped.
std::string quoted_names(std::span<const std::string> names);

}  // namespace kv_route
