// Pieces of the Specctra design writer that the sections share: the interchange's error,
// the registry that names each padstack definition once, and the via padstacks' names
// and definitions.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <set>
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
#include "kv-specctra/writer.hpp"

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

struct DsnOptions {
  std::string name = "board";
  double clearance_margin = 0.002;  // mm, added to every clearance; 0 to 0.1
  bool include_auto_routes = false;
  bool inner_planes = true;
};

// The margin in nanometres, once it is checked to lie in 0 to 0.1 mm.
std::expected<kv_geom::Coord, SpecctraError> margin_nm(const DsnOptions& options);
// The board's outline check, after the margin's.
std::expected<void, SpecctraError> check_outline(const kv_board::BuiltBoard& board);
// In1.Cu and In2.Cu where a zone stands on them, with inner planes on.
std::set<kv_board::CopperCode> plane_layers(const kv_board::BuiltBoard& board,
                                            const DsnOptions& options);
// The clearances of the zones on plane layers, ascending, once each; position k (from 1)
// is the class kv.zone<k>.
std::vector<kv_geom::Coord> plane_zone_clearances(const kv_board::BuiltBoard& board,
                                                  const std::set<kv_board::CopperCode>& planes);
// The outside router's three arguments: copper to edge (with the margin), hole to hole
// (the larger of the hole and via spacings) and neck width.
std::array<std::string, 3> router_args(const kv_board::BuiltBoard& board, kv_geom::Coord margin);

// The file's head: the pcb list opened with the design's name, the parser, resolution
// and unit lines.
void write_design_head(SexprWriter& writer, const DsnOptions& options);
// The structure's layers, boundary, class via padstacks (registered into the registry;
// the name of each class's via, none on a one-layer board, goes into class_vias), the
// rule and the control line. The structure stays open for the keepouts and planes.
void write_structure_rules(SexprWriter& writer, const kv_board::BuiltBoard& board,
                           kv_geom::Coord margin, const std::set<kv_board::CopperCode>& planes,
                           PadstackRegistry& vias, std::vector<std::string>& class_vias);

}  // namespace kv_specctra
