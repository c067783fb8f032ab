// Pieces of the Specctra design writer that the sections share: the interchange's error,
// the registry that names each padstack definition once, and the via padstacks' names
// and definitions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-board/drc.hpp"
#include "kv-geom/units.hpp"

namespace kv_specctra {

// The error of the Specctra interchange: the reader's text, a sentence shown unchanged,
// or an error of the board code.
struct SpecctraError {
  struct Read {
    std::string text;
  };
  struct Message {
    std::string sentence;
  };
  struct Board {
    kv_board::BoardError error;
  };
  std::variant<Read, Message, Board> kind;
};

// The error's text: the reader's text, the sentence, or the board error's own text
// ("the operation was cancelled" when cancelled).
std::string specctra_error_text(const SpecctraError& error);

// Padstack (or image) definitions in registration order, each named once: an equal
// definition text gets the name it got before; a new one the proposed name, or the
// proposed name with "_2", "_3", ... when that name is in use.
class PadstackRegistry {
 public:
  struct Entry {
    std::string name;
    std::string definition;
  };
  std::string register_definition(std::string definition, std::string proposed);
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::string> by_definition_;
  std::unordered_set<std::string> names_;
};

// "Via[0-<n-1>]_<diameter>:<drill>_um", the lengths in micrometres.
std::string via_padstack_name(std::size_t copper_layers, kv_geom::Coord diameter,
                              kv_geom::Coord drill);
// One circle shape per copper layer in board order, "(attach off)" and the drill, one
// element per line.
std::string via_padstack_definition(const std::vector<kv_board::CopperCode>& layers,
                                    kv_geom::Coord diameter, kv_geom::Coord drill);

}  // namespace kv_specctra
