// The end of a session: the route (or the moves of a drag) as one layout change for the
// design, with the counts and one summary sentence. The change is answered, never applied.
//
//   auto done = end_route(std::move(session));   // the commit, or a sentence
//   done->changes;                                // {"layout": {"tracks": [...], ...}}
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kv-board/route_ids.hpp"
#include "kv-interactive/redundant.hpp"
#include "kv-interactive/session.hpp"
#include "kv-json/value.hpp"
#include "kv-model/resolve.hpp"

namespace kv_interactive {

struct RouteCommit {
  std::string summary;
  kv_json::Value changes;
  std::uint64_t added_tracks = 0;
  std::uint64_t added_vias = 0;
  std::uint64_t moved = 0;
  std::uint64_t removed = 0;
  bool completes = false;
};

// "1 track", "0 tracks", "3 tracks".
std::string count_phrase(std::uint64_t n, std::string_view one, std::string_view many);
// {"layout": {...}} with "tracks", "vias", "removeTracks", "removeVias", each only when
// not empty.
kv_json::Value layout_patch(const std::vector<kv_json::Value>& tracks,
                            const std::vector<kv_json::Value>& vias,
                            const std::vector<std::string>& remove_tracks,
                            const std::vector<std::string>& remove_vias);

// The ids the board's tracks and vias carry.
std::set<std::string> board_track_ids(const BuiltBoard& board);
std::set<std::string> board_via_ids(const BuiltBoard& board);

// The moved tracks and vias as the design's records, in key order, keys in `leave_out`
// and shapes of the other kind skipped.
struct MovedRecords {
  std::vector<kv_json::Value> tracks;
  std::vector<kv_json::Value> vias;
};
MovedRecords moved_records(const BuiltBoard& board, const MovedItems& moved,
                           const std::set<MovableRef>& leave_out = {});

// One polyline on one layer.
struct LayerPolyline {
  CopperCode layer = 0;
  Path points;
  bool operator==(const LayerPolyline&) const = default;
};
// The route's legs for track 0 (the net) or 1 (the partner) joined into polylines: a via
// breaks the chain; a leg on another layer, not continuing the chain or past 2,000 points
// starts a new one; each is simplified and those of fewer than two points dropped.
std::vector<LayerPolyline> join_route_pieces(const std::vector<FixedPiece>& pieces,
                                             std::size_t track);
// Each net's summed piece lengths, nm.
std::vector<double> net_lengths(const std::vector<std::vector<LayerPolyline>>& pieces);
// The layers of every piece, F.Cu, In1.Cu, In2.Cu, B.Cu order, each once.
std::vector<CopperCode> route_layers(const std::vector<std::vector<LayerPolyline>>& pieces);
// Lengths in nm as millimetre texts.
std::vector<std::string> millimetre_texts(const std::vector<double>& lengths);

struct CommitRequest {
  const BuiltBoard* board = nullptr;
  std::uint32_t net = 0;
  std::optional<std::uint32_t> partner_net;
  Coord width = 0;
  ViaSize via;
  const std::vector<FixedPiece>* pieces = nullptr;
  const MovedItems* moved = nullptr;
  std::optional<ItemRef> start;
  std::optional<ItemRef> end;
  bool completes = false;
};
RouteCommit commit_route(const CommitRequest& request);

// A drag's moves; `item` names the dragged item ("track `t3`").
RouteCommit commit_drag(const BuiltBoard& board, const MovedItems& moved, std::string_view item);

// Finishes the route and commits it; the session is released on every path.
std::expected<RouteCommit, std::string> end_route(RouteSession session);

}  // namespace kv_interactive
