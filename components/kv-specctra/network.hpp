// The network and wiring sections of the Specctra design file: each net with its pins,
// the classes that carry widths, clearances and vias (split by isolation barrier), the
// clearance rules between the two sides of a barrier, and the copper the router keeps.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-specctra/dsn.hpp"
#include "kv-specctra/names.hpp"
#include "kv-specctra/writer.hpp"

namespace kv_specctra {

struct NetworkCounts {
  std::size_t nets = 0;
  std::size_t classes = 0;
  std::size_t class_pairs = 0;
  std::size_t wires = 0;
  std::size_t vias = 0;
};

// The barriers, in order, whose field side holds the net.
std::vector<std::size_t> barrier_numbers(const kv_board::BuiltBoard& board, std::size_t net);

// Whether the wiring carries the track or via: drawn by hand, locked, or every one when
// the caller asks for the router's own routes too.
bool carried(bool auto_routed, bool locked, const DsnOptions& options);

// The padstack of every via the wiring carries, registered after the class vias; none
// for the others.
std::vector<std::optional<std::string>> register_board_vias(const kv_board::BuiltBoard& board,
                                                            const DsnOptions& options,
                                                            PadstackRegistry& vias);

// pin_refs: (pad index, "component-pin" as written) of every written pin, ascending by
// pad; class_vias: each class's via padstack name, empty for none.
void write_network(SexprWriter& writer, const kv_board::BuiltBoard& board, const NetNames& nets,
                   const std::vector<std::pair<std::size_t, std::string>>& pin_refs,
                   const std::vector<std::string>& class_vias, kv_geom::Coord margin,
                   NetworkCounts& counts);

void write_wiring(SexprWriter& writer, const kv_board::BuiltBoard& board, const NetNames& nets,
                  const std::vector<std::optional<std::string>>& via_padstacks,
                  const DsnOptions& options, NetworkCounts& counts);

}  // namespace kv_specctra
