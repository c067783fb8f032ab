#include "kv-board/route_ids.hpp"

#include "kv-model/resolve.hpp"

namespace kv_board {

std::string RouteIds::next() {
  for (;;) {
    ++counter;
    std::string id = prefix + std::to_string(counter);
    if (!taken.contains(id)) return id;
  }
}

namespace {

template <class Record>
std::set<std::string> ids_of(std::span<const Record> records) {
  std::vector<std::string> ids;
  ids.reserve(records.size());
  for (const Record& r : records) ids.push_back(r.id);
  return std::set<std::string>(ids.begin(), ids.end());
}

template <class Record>
void remove_by_id(std::vector<Record>& records, const std::set<std::string>& ids) {
  if (ids.empty()) return;
  std::erase_if(records, [&](const Record& r) { return ids.contains(r.id); });
}

}  // namespace

std::set<std::string> layout_item_ids(std::span<const kv_model::ResolvedTrack> tracks) {
  return ids_of(tracks);
}
std::set<std::string> layout_item_ids(std::span<const kv_model::ResolvedVia> vias) {
  return ids_of(vias);
}
void remove_tracks_by_id(std::vector<kv_model::ResolvedTrack>& tracks,
                         const std::set<std::string>& ids) {
  remove_by_id(tracks, ids);
}
void remove_vias_by_id(std::vector<kv_model::ResolvedVia>& vias, const std::set<std::string>& ids) {
  remove_by_id(vias, ids);
}

}  // namespace kv_board
