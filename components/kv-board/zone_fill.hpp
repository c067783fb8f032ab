// The result of pouring one zone on one copper layer. The zone pour makes these records
// and nothing changes them afterwards; connectivity, the design-rule check, the board
// scene, the router's obstacles and via stitching read them, and reuse copies them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-geom/spatial.hpp"

namespace kv_board {

// One connected piece of a fill: its outline with its holes, indexed for point-in-piece
// and distance questions (bounds absent only for an empty piece).
using FillPiece = kv_geom::PolygonIndex;

struct PadThermal {
  std::size_t pad = 0;          // into BuiltBoard::pads
  std::uint8_t candidates = 0;  // spokes laid out, 0 to 4
  std::uint8_t kept = 0;        // spokes that reach the poured copper, 0 to 4
  std::uint8_t tracks = 0;      // tracks of the zone's net joining the pad to the copper
  // Every piece the kept spokes land on is reached by no other thermal pad and touches
  // no other copper of the zone's net on the layer.
  bool pocket = false;
};

// A pad held by too few joins: with e = 0 for a pocket and e = kept otherwise, starved
// when kept >= 1, e <= 1, and e + tracks (saturating at 255) is 1, or is 0 with kept 1.
bool is_starved(const PadThermal& thermal);

struct ZoneFill {
  kv_geom::PolygonSet copper;           // the first polygon of every piece, in piece order
  std::vector<FillPiece> pieces;        // ordered by their first polygon
  std::vector<PadThermal> thermals;     // by ascending pad index
  std::vector<kv_geom::Point> removed;  // first point of each removed island's outer ring
  std::vector<std::size_t> isolated;    // ascending indices into pieces: kept, joined to nothing
  std::size_t zone = 0;                 // into BuiltBoard::zones
  std::size_t net = 0;                  // into BuiltBoard::nets
  std::uint64_t fingerprint = 0;        // the key of everything that decided this fill
  CopperCode layer = 0;

  std::size_t starved_count() const;
};

// A fill ends with a message, or cancelled through the caller's flag (no message).
struct FillCancelled {
  friend bool operator==(const FillCancelled&, const FillCancelled&) = default;
};
using FillError = std::variant<std::string, FillCancelled>;

}  // namespace kv_board
