// The reader of what an outside router gives back: its session file, or a routed design
// file, as wires and vias in nanometres. It decides nothing about the board.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-geom/point.hpp"
#include "kv-geom/units.hpp"

namespace kv_specctra {

struct SessionWire {
  std::string net;
  std::string layer;
  std::vector<kv_geom::Point> points;  // never empty
  kv_geom::Coord width = 0;
  bool fixed = false;
};

struct SessionVia {
  std::string net;
  std::string padstack;
  kv_geom::Coord x = 0;
  kv_geom::Coord y = 0;
  bool fixed = false;
};

struct SpecctraRoutes {
  std::vector<SessionWire> wires;
  std::vector<SessionVia> vias;
  std::vector<std::string> notes;  // "a `polygon` of net `GND`"
  std::map<std::string, std::optional<kv_geom::Coord>> padstacks;  // circle diameters
};

// A converted length beyond this magnitude is far off any board.
inline constexpr kv_geom::Coord FAR_OFF_NM = 1'000'000'000;

std::expected<SpecctraRoutes, std::string> read_specctra_session(std::string_view text);
// "Via[<layers>]_<diameter>:<drill>_<unit>" as (diameter, drill) in nanometres.
std::optional<std::pair<kv_geom::Coord, kv_geom::Coord>> parse_via_padstack_name(
    std::string_view name);
// Nanometres of "inch", "mil", "cm", "mm" or "um", ASCII case folded.
std::optional<double> unit_nm(std::string_view word);

}  // namespace kv_specctra
