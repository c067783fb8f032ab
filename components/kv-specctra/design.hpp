// The Specctra design file of a built board for an outside autorouter. It only reads
// the board: it writes no file and starts no program.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-specctra/dsn.hpp"

namespace kv_specctra {

struct DsnExport {
  std::string text;  // ends with one line feed
  std::array<std::string, 3> router_args;
  std::vector<std::string> unplaced_parts;  // part ids in board order
  std::size_t components = 0;
  std::size_t pins = 0;
  std::size_t nets = 0;
  std::size_t classes = 0;
  std::size_t class_pairs = 0;
  std::size_t padstacks = 0;
  std::size_t images = 0;
  std::size_t keepouts = 0;
  std::size_t planes = 0;
  std::size_t wires = 0;
  std::size_t vias = 0;
};

std::expected<DsnExport, SpecctraError> write_specctra_design(const kv_board::BuiltBoard& board,
                                                              const DsnOptions& options);

}  // namespace kv_specctra
