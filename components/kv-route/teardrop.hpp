// Teardrops: a short wider track laid over a track's end where it meets a via or pad of
// its net that is at least 1.25 times as wide, running along the track's first segment.
// The autorouter adds them to the tracks of its run; the board editor to the board's
// tracks (all, or the ones it names). A teardrop the board's obstacles leave no room
// for is not made; each one made stands among the obstacles for the next.
//
//   auto tracks = teardrops(board, {}, false);   // ids td1, td2, ... over the board's
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-model/layout.hpp"
#include "kv-route/grid.hpp"
#include "kv-route/output.hpp"

namespace kv_route {

struct TrackLine {
  std::vector<Point> points;
  std::size_t net = 0;
  Coord width = 0;
  kv_board::CopperCode layer = 0;
  bool operator==(const TrackLine&) const = default;
};

struct ViaDisc {
  Point centre;
  std::size_t net = 0;
  Coord diameter = 0;
  bool operator==(const ViaDisc&) const = default;
};

// The track's straight pieces chained into points; none when it has an arc piece.
std::optional<TrackLine> teardrop_track_of(const kv_board::BoardTrack& track);

// Layout tracks and vias of the board's nets in nanometres; arc entries of a path left
// out, records of nets the board lacks passed over.
std::vector<TrackLine> track_lines_of(std::span<const kv_model::Track> tracks,
                                      const kv_board::BuiltBoard& board);
std::vector<ViaDisc> via_discs_of(std::span<const kv_model::Via> vias,
                                  const kv_board::BuiltBoard& board);

// The board's tracks not excluded, each that has no arc piece as a line.
std::vector<TrackLine> board_track_teardrop_inputs(std::span<const kv_board::BoardTrack> tracks,
                                                   std::span<const std::string> excluded);
std::set<std::string> board_track_ids(std::span<const kv_board::BoardTrack> tracks);

// The worker: one teardrop track per end that takes one, in the order made.
std::vector<kv_model::Track> make_teardrops(const kv_board::BuiltBoard& board,
                                            std::span<const TrackLine> tracks,
                                            std::span<const ViaDisc> vias, IdSource& ids,
                                            bool auto_routed);

// The board editor's entry: teardrops for the board's tracks (only those named when
// `track_ids` is not empty), named td1, td2, ... past the board's own track ids.
std::vector<kv_model::Track> teardrops(const kv_board::BuiltBoard& board,
                                       std::span<const std::string> track_ids, bool auto_routed);

// The autorouter's entry: teardrops for the tracks and vias of its output.
std::vector<kv_model::Track> route_teardrops(const kv_board::BuiltBoard& board,
                                             std::span<const kv_model::Track> tracks,
                                             std::span<const kv_model::Via> vias, IdSource& ids);

}  // namespace kv_route
