// The numbering of the layout items a router adds: "at1", "at2", ... for tracks and
// "av1", ... for vias, each the next count whose id no kept item holds.
//
//   RouteIds tracks{"at", 0, taken_track_ids};
//   std::string id = tracks.next();
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace kv_board {

struct RouteIds {
  std::string prefix;
  std::uint64_t counter = 0;
  std::set<std::string> taken;
  // Counts on past every taken id. The counter only grows, so no id is given twice and
  // the taken set never changes.
  std::string next();
};

}  // namespace kv_board
