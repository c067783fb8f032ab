#include "kv-fab/panel_outline.hpp"

#include "kv-board/board.hpp"

namespace kv_fab {

namespace {

constexpr kv_geom::ArcTolerance PREVIEW_TOLERANCE{5'000, false};

void add_path(const kv_geom::Path& path, std::vector<std::vector<std::array<double, 2>>>& out) {
  auto points = path.polyline(PREVIEW_TOLERANCE);
  if (!points || points->empty()) return;
  std::vector<std::array<double, 2>> mm;
  mm.reserve(points->size());
  for (const kv_geom::Point& p : *points)
    mm.push_back({static_cast<double>(p.x) / 1e6, static_cast<double>(p.y) / 1e6});
  out.push_back(std::move(mm));
}

}  // namespace

std::vector<std::vector<std::array<double, 2>>> panel_outline_points(
    const kv_board::BuiltBoard& board) {
  std::vector<std::vector<std::array<double, 2>>> out;
  for (const kv_geom::Path& path : board.outline.paths) add_path(path, out);
  for (const kv_board::BoardCutout& cutout : board.cutouts)
    for (const kv_geom::Path& path : cutout.shape.paths) add_path(path, out);
  return out;
}

}  // namespace kv_fab
