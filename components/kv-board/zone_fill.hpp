// The result of pouring one zone on one copper layer. The zone pour makes these records
// and nothing changes them afterwards; connectivity, the design-rule check, the board
// scene, the router's obstacles and via stitching read them, and reuse copies them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-geom/spatial.hpp"

namespace kv_board {

// One connected piece of a fill: its outline with its holes, indexed for point-in-piece
// and distance questions (bounds absent only for an empty piece). The index is shared and
// never changed, so a fill taken again from the cache is a cheap copy; the piece reads as
// its index wherever one is asked for.
class FillPiece {
 public:
  explicit FillPiece(kv_geom::PolygonIndex index)
      : index_(std::make_shared<const kv_geom::PolygonIndex>(std::move(index))) {}

  const kv_geom::PolygonIndex& index() const { return *index_; }
  operator const kv_geom::PolygonIndex&() const { return *index_; }
  const kv_geom::PolygonIndex* operator->() const { return index_.get(); }
  const std::optional<kv_geom::Rect>& bounds() const { return index_->bounds(); }
  const kv_geom::PolygonSet& polygons() const { return index_->polygons(); }
  std::size_t edge_count() const { return index_->edge_count(); }
  kv_geom::PointLocation locate(kv_geom::Point p) const { return index_->locate(p); }

  // Pieces are equal when their polygons are.
  friend bool operator==(const FillPiece& a, const FillPiece& b) {
    return a.index_ == b.index_ || a.polygons() == b.polygons();
  }

 private:
  std::shared_ptr<const kv_geom::PolygonIndex> index_;
};

struct PadThermal {
  std::size_t pad = 0;          // into BuiltBoard::pads
  std::uint8_t candidates = 0;  // spokes laid out, 0 to 4
  std::uint8_t kept = 0;        // spokes that reach the poured copper, 0 to 4
  std::uint8_t tracks = 0;      // tracks of the zone's net joining the pad to the copper
  // Every piece the kept spokes land on is reached by no other thermal pad and touches
  // no other copper of the zone's net on the layer.
  bool pocket = false;
  bool operator==(const PadThermal&) const = default;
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
  bool operator==(const ZoneFill&) const = default;
};

// A fill ends with a message, or cancelled through the caller's flag (no message).
struct FillCancelled {
  friend bool operator==(const FillCancelled&, const FillCancelled&) = default;
};
using FillError = std::variant<std::string, FillCancelled>;

}  // namespace kv_board
