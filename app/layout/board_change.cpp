#include "layout/board_change.hpp"

#include "kv-fabs/process.hpp"
#include "kv-fabs/profile.hpp"

namespace korvane::layout {

const kv_json::Value& default_outline() {
  static const kv_json::Value outline = [] {
    kv_json::Object o;
    o.insert("kind", kv_json::Value("rect"));
    o.insert("size", kv_json::Value(kv_json::Array{kv_json::Value(100u), kv_json::Value(100u)}));
    return kv_json::Value(std::move(o));
  }();
  return outline;
}

kv_json::Value board_change_for(std::string_view fab_profile_id, std::uint32_t layers) {
  kv_json::Object board;
  board.insert("outline", default_outline());
  board.insert("layers", kv_json::Value(static_cast<std::uint64_t>(layers)));
  if (const kv_fabs::Profile* profile = kv_fabs::find_profile(fab_profile_id)) {
    for (const kv_fabs::Process& process : profile->processes) {
      if (process.layers == layers) {
        board.insert("process", kv_json::Value(process.id));
        break;
      }
    }
  }
  kv_json::Object change;
  change.insert("board", kv_json::Value(std::move(board)));
  return kv_json::Value(std::move(change));
}

}  // namespace korvane::layout
