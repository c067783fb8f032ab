// The numbering of the layout items a router adds: "at1", "at2", ... for tracks and
// "av1", ... for vias, each the next count whose id no kept item holds; and the id sets
// and removals by id over a board input's track and via lists that the routers share.
//
//   RouteIds tracks{"at", 0, taken_track_ids};
//   std::string id = tracks.next();
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace kv_model {
struct ResolvedTrack;
struct ResolvedVia;
}  // namespace kv_model

namespace kv_board {

struct RouteIds {
  std::string prefix;
  std::uint64_t counter = 0;
  std::set<std::string> taken;
  // Counts on past every taken id. The counter only grows, so no id is given twice and
  // the taken set never changes.
  std::string next();
};

std::set<std::string> layout_item_ids(std::span<const kv_model::ResolvedTrack> tracks);
std::set<std::string> layout_item_ids(std::span<const kv_model::ResolvedVia> vias);
// Every item whose id is in the set goes; the others keep their order.
void remove_tracks_by_id(std::vector<kv_model::ResolvedTrack>& tracks,
                         const std::set<std::string>& ids);
void remove_vias_by_id(std::vector<kv_model::ResolvedVia>& vias, const std::set<std::string>& ids);

}  // namespace kv_board
