#include "kv-board/route_ids.hpp"

namespace kv_board {

std::string RouteIds::next() {
  for (;;) {
    ++counter;
    std::string id = prefix + std::to_string(counter);
    if (!taken.contains(id)) return id;
  }
}

}  // namespace kv_board
