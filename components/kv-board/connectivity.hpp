// Which copper of a built board is joined: islands of same-net pads, tracks, vias and
// zone-fill pieces, the unrouted count and ratsnest of each net, the open ends of tracks
// and the layers on which each via meets its net. Only copper of one net ever joins;
// overlapping copper of two nets is a short, which is the design-rule check's business.
//
//   Connectivity c = board_connectivity(board, fills);   // or std::nullopt without fills
//   c.unrouted_count();                                   // the build's unrouted figure
//   IslandMap m = board_islands(board, nullptr, {net});   // the interactive router's view
//
// Nodes: pads 0..P-1, tracks P..P+T-1 (every piece of a track is the track's node), vias
// P+T..P+T+V-1, then the fill pieces fill by fill. A pad or via is one node on all its
// layers, which is how vias and through-hole pads join layers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-board/zone_fill.hpp"

namespace kv_board {

// Path halving and union by size; on equal sizes b's root goes under a's.
struct UnionFind {
  std::vector<std::uint32_t> parent;
  std::vector<std::uint32_t> size;

  explicit UnionFind(std::size_t nodes);
  std::uint32_t find(std::uint32_t x);
  // `union` in the model; a keyword in C++.
  void unite(std::uint32_t a, std::uint32_t b);
};

enum class AnchorKind : std::uint8_t { Pad = 0, Via = 1, TrackStart = 2, TrackEnd = 3 };

struct Anchor {
  AnchorKind kind = AnchorKind::Pad;
  std::uint64_t index = 0;
  bool operator==(const Anchor&) const = default;
};

struct RatsnestLine {
  Anchor from;  // in the part of the net already joined
  Anchor to;    // in the island the line adds
  std::size_t net = 0;
  Point from_point;
  Point to_point;
  bool operator==(const RatsnestLine&) const = default;
};

struct CopperIsland {
  std::vector<std::size_t> pads;
  std::vector<std::size_t> tracks;
  std::vector<std::size_t> vias;
  std::vector<std::pair<std::size_t, std::size_t>> fill_pieces;  // (fill, piece)
  std::size_t net = 0;
  bool operator==(const CopperIsland&) const = default;
};

// Counted islands hold a pad, track or via; islands of fill pieces alone are isolated
// copper, not missing connections.
struct NetStatus {
  std::uint64_t pads = 0;
  std::uint64_t islands = 0;
  std::uint64_t unrouted = 0;
  bool operator==(const NetStatus&) const = default;
};

struct DanglingEnd {
  Point at;
  std::size_t track = 0;
  bool is_start = false;
  // A piece of the net touches this end but was counted for the nearer other end of
  // that piece.
  bool covered = false;
  bool operator==(const DanglingEnd&) const = default;
};

struct EndContacts {
  std::uint64_t a_count = 0;
  bool a_touched = false;
  std::uint64_t b_count = 0;
  bool b_touched = false;
  bool operator==(const EndContacts&) const = default;
};

struct Connectivity {
  std::vector<CopperIsland> islands;
  std::vector<std::optional<std::size_t>> pad_islands;  // none for a pad without a net
  std::vector<std::size_t> track_islands;
  std::vector<std::size_t> via_islands;
  std::vector<std::vector<std::size_t>> fill_islands;  // per fill, per piece
  std::vector<RatsnestLine> ratsnest;
  std::vector<NetStatus> nets;
  std::vector<DanglingEnd> dangling_ends;
  std::vector<std::uint8_t> via_layers_joined;
  bool operator==(const Connectivity&) const = default;

  std::uint64_t unrouted_count() const;
};

struct IslandMap {
  std::vector<std::optional<std::size_t>> pads;
  std::vector<std::optional<std::size_t>> tracks;
  std::vector<std::optional<std::size_t>> vias;
  bool operator==(const IslandMap&) const = default;
};

// Never fails; reads the board and fills only, splitting the contact search and the end
// and via scans over the data-parallel pool. The result never depends on the thread count.
Connectivity board_connectivity(const BuiltBoard& board, const std::vector<ZoneFill>* fills);

// The islands alone, as board_connectivity finds them (islands and the pad, track, via and
// fill lists); nets, ratsnest, dangling ends and via joins left empty. For readers that
// need only which copper is joined, at a fraction of the cost.
Connectivity board_copper_islands(const BuiltBoard& board, const std::vector<ZoneFill>* fills);

// The grouping restricted to the listed nets, on the caller's thread: copper of other nets
// never joins, even over listed copper. Numbers are dense over pads, tracks, vias.
IslandMap board_islands(const BuiltBoard& board, const std::vector<ZoneFill>* fills,
                        std::span<const std::size_t> nets);

// ---- dangling ends and via joins ----

EndContacts track_end_contacts(const BuiltBoard& board, const std::vector<ZoneFill>* fills,
                               std::size_t track, std::size_t piece, Point a, Point b);
std::vector<DanglingEnd> dangling_ends_of_track(const BuiltBoard& board,
                                                const std::vector<ZoneFill>* fills,
                                                std::size_t track);
std::uint8_t via_joined_layers(const BuiltBoard& board, const std::vector<ZoneFill>* fills,
                               std::size_t via);

// ---- the steps the two groupings share ----

// The contact rule: overlapping copper joins; copper meeting exactly joins only when every
// stroke involved has no width.
bool strokes_touch(const Stroke& a, const Stroke& b);
bool piece_touches(const FillPiece& piece, const Stroke& stroke);

// The node of a pad, track piece or via item; none for other copper.
std::optional<std::uint32_t> item_node(const BuiltBoard& board, const CopperItem& item);

// The first node of every fill: P+T+V, then each previous entry plus its pieces.
std::vector<std::uint64_t> fill_node_offsets(const BuiltBoard& board,
                                             const std::vector<ZoneFill>& fills);

// Every touching same-net pair (item, later item) that the item at `position` in the board's
// copper list makes on the layer of tree `layer_slot`; nothing for other copper or no net.
void next_contact_pairs(const BuiltBoard& board, std::size_t layer_slot, std::size_t position,
                        std::vector<std::pair<std::uint32_t, std::uint32_t>>& out);

// Same-net copper of `layer` touching the stroke, other than the ignored item.
bool net_copper_touches(const BuiltBoard& board, std::size_t net, CopperCode layer,
                        const Stroke& stroke, const CopperSource& ignore);

// A walk over the pads, track pieces and vias of one net whose boxes meet a box, layer by
// layer in the given order; each call of `next_net_copper` gives the next one (its
// position in the board's copper list) with its layer, none at the end.
struct NetCopperWalk {
  const BuiltBoard* board = nullptr;
  std::size_t net = 0;
  std::vector<CopperCode> layers;
  Rect box;
  std::size_t layer_at = 0;
  std::vector<std::size_t> hits;  // of the current layer
  std::size_t hit_at = 0;
  bool started = false;
};
std::optional<std::pair<std::size_t, CopperCode>> next_net_copper(NetCopperWalk& walk);

// Fills of a layer (with their places in the fill list), all or of the requested nets.
std::vector<std::pair<std::size_t, const ZoneFill*>> fills_on_layer(
    const std::vector<ZoneFill>& fills, CopperCode layer);
std::vector<std::pair<std::size_t, const ZoneFill*>> net_fills_on_layer(
    const std::vector<ZoneFill>& fills, CopperCode layer, std::span<const std::size_t> nets);

// A fill piece, its node and a same-net pad, track piece or via whose box meets the
// piece's box; the box is only a pre-filter.
struct FillPieceContact {
  const FillPiece* piece = nullptr;
  std::uint32_t node = 0;
  const CopperItem* item = nullptr;
};

// The candidates of the selected fills of one layer, fill after fill, piece after piece,
// in the order the layer's box query gives.
std::vector<FillPieceContact> fill_contact_list(
    const BuiltBoard& board, std::span<const std::pair<std::size_t, const ZoneFill*>> selected,
    std::span<const std::uint64_t> offsets, CopperCode layer);

// The touching candidates as (piece node, item node) pairs, appended in candidate order.
void fill_contacts(const BuiltBoard& board, std::span<const FillPieceContact> candidates,
                   std::vector<std::pair<std::uint32_t, std::uint32_t>>& out);

// Appends the island number of each item of one kind (none unless its net is listed),
// dense in the order roots are first met; `first_node` is the kind's first node and
// `nets` is sorted.
void island_ids(UnionFind& joins, std::span<const std::optional<std::size_t>> item_nets,
                std::uint32_t first_node, std::span<const std::size_t> nets,
                std::vector<std::optional<std::size_t>>& numbers,
                std::unordered_map<std::uint32_t, std::size_t>& roots);

}  // namespace kv_board
