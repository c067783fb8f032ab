#include "kv-board/zone_fill.hpp"

#include <algorithm>

namespace kv_board {

bool is_starved(const PadThermal& t) {
  if (t.kept < 1) return false;
  const unsigned e = t.pocket ? 0u : t.kept;
  if (e > 1) return false;
  const unsigned sum = std::min(255u, e + t.tracks);
  return sum == 1 || (sum == 0 && t.kept == 1);
}

std::size_t ZoneFill::starved_count() const {
  return static_cast<std::size_t>(std::count_if(thermals.begin(), thermals.end(), is_starved));
}

}  // namespace kv_board
