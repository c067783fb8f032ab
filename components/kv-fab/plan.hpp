// What the fabrication plan gives the package's later steps: where a point of
// the package's files lies on the board or the panel, in the words of the
// verification's findings.
//
//   describe_place(origin, {}, {1'000'000, 2'000'000})
//       // {"near (x, y) mm", at (x, y)}: the point in board millimetres
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "kv-geom/point.hpp"

namespace kv_fab {

// One board of a panel: its number, its offset on the panel and the box its
// outline takes there, all in nanometres of the panel.
struct PanelBoard {
  std::uint32_t number = 1;
  kv_geom::Point offset;
  kv_geom::Rect box;
};

struct Place {
  std::string text;
  std::optional<std::array<double, 2>> at;  // millimetres on the board
  bool operator==(const Place&) const = default;
};

// A point of the package's files, moved by the files' origin (saturating).
// A single board (no panel boards): "near (x, y) mm" and the point. On a
// panel: the first board whose box holds the point (edges included) gives
// "on board {n} near (x, y) mm" with the point on that board; none gives
// "on the panel's frame near (x, y) mm from its lower-left corner" with the
// point as the files give it, and no point. Coordinates with three decimals.
Place describe_place(kv_geom::Point origin, std::span<const PanelBoard> panel_boards, kv_geom::Point point);

}  // namespace kv_fab
