#include "kv-fab/plan.hpp"

#include <limits>

namespace kv_fab {
namespace {

kv_geom::Coord saturating_add(kv_geom::Coord a, kv_geom::Coord b) {
  kv_geom::Coord sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<kv_geom::Coord>::max() : std::numeric_limits<kv_geom::Coord>::min();
}

kv_geom::Coord saturating_sub(kv_geom::Coord a, kv_geom::Coord b) {
  kv_geom::Coord diff = 0;
  if (!__builtin_sub_overflow(a, b, &diff)) return diff;
  return b < 0 ? std::numeric_limits<kv_geom::Coord>::max() : std::numeric_limits<kv_geom::Coord>::min();
}

// Nanometres as millimetres with three decimals, rounded half away from zero
// on whole micrometres; never "-0.000".
std::string mm3(kv_geom::Coord nm) {
  const bool negative = nm < 0;
  // In unsigned arithmetic so the lowest value has a magnitude too.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(nm) : static_cast<std::uint64_t>(nm);
  const std::uint64_t um = (magnitude + 500) / 1000;
  std::string digits = std::to_string(um % 1000);
  std::string text = (negative && um != 0 ? "-" : "") + std::to_string(um / 1000) + "." +
                     std::string(3 - digits.size(), '0') + digits;
  return text;
}

std::string coordinates(kv_geom::Point p) { return "(" + mm3(p.x) + ", " + mm3(p.y) + ") mm"; }

std::array<double, 2> in_mm(kv_geom::Point p) {
  return {static_cast<double>(p.x) / 1e6, static_cast<double>(p.y) / 1e6};
}

}  // namespace

Place describe_place(kv_geom::Point origin, std::span<const PanelBoard> panel_boards, kv_geom::Point point) {
  const kv_geom::Point moved{saturating_add(point.x, origin.x), saturating_add(point.y, origin.y)};
  if (panel_boards.empty()) return Place{.text = "near " + coordinates(moved), .at = in_mm(moved)};
  for (const PanelBoard& b : panel_boards) {
    if (moved.x < b.box.min_x || moved.x > b.box.max_x || moved.y < b.box.min_y || moved.y > b.box.max_y) continue;
    const kv_geom::Point on_board{saturating_sub(moved.x, b.offset.x), saturating_sub(moved.y, b.offset.y)};
    return Place{.text = "on board " + std::to_string(b.number) + " near " + coordinates(on_board),
                 .at = in_mm(on_board)};
  }
  return Place{.text = "on the panel's frame near " + coordinates(point) + " from its lower-left corner",
               .at = std::nullopt};
}

}  // namespace kv_fab
