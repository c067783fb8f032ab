#include "kv-fab/rows.hpp"

#include <algorithm>
#include <tuple>

#include "kv-fab/text.hpp"

namespace kv_fab {

namespace {

template <class T>
void by_designator(std::vector<T>& items) {
  std::stable_sort(items.begin(), items.end(), [](const T& a, const T& b) {
    return natural_cmp(a.designator, b.designator) < 0;
  });
}

bool first_designator_less(const BomLine& a, const BomLine& b) {
  return natural_cmp(a.designators.front(), b.designators.front()) < 0;
}

}  // namespace

void sort_designators(std::vector<std::string>& designators) {
  std::stable_sort(designators.begin(), designators.end(), NaturalLess{});
}

void sort_bom_lines(std::vector<BomLine>& lines) {
  std::stable_sort(lines.begin(), lines.end(), first_designator_less);
}

void sort_hand_soldered(std::vector<HandSolderedLine>& lines) {
  std::stable_sort(lines.begin(), lines.end(),
                   [](const HandSolderedLine& a, const HandSolderedLine& b) {
                     if (a.reason != b.reason) return a.reason < b.reason;
                     return first_designator_less(a.line, b.line);
                   });
}

void sort_placement_rows(std::vector<PlacementRow>& rows) { by_designator(rows); }
void sort_part_notes(std::vector<LeftOff>& parts) { by_designator(parts); }
void sort_part_notes(std::vector<Pegged>& parts) { by_designator(parts); }
void sort_assembled_parts(std::vector<PartFigures>& parts) { by_designator(parts); }

void sort_sides(std::vector<kv_fabs::Side>& sides) {
  std::stable_sort(sides.begin(), sides.end());
}

void sort_drill_legend(std::vector<std::pair<std::int64_t, bool>>& sizes) {
  std::stable_sort(sizes.begin(), sizes.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second;
    return a.first < b.first;
  });
}

void sort_drill_sizes(std::vector<std::pair<std::int64_t, std::uint8_t>>& sizes) {
  std::stable_sort(sizes.begin(), sizes.end());
}

void sort_designator_cases(std::vector<std::pair<std::string, std::string>>& cases) {
  std::stable_sort(cases.begin(), cases.end());
}

void sort_alias_pairs(std::vector<std::pair<std::string, std::string>>& pairs) {
  std::stable_sort(pairs.begin(), pairs.end());
}

void sort_piece_summaries(std::vector<NetGroup>& pieces) {
  std::stable_sort(pieces.begin(), pieces.end());
}

void sort_test_points(std::vector<kv_gerber::TestPoint>& points) {
  std::stable_sort(points.begin(), points.end(),
                   [](const kv_gerber::TestPoint& a, const kv_gerber::TestPoint& b) {
                     return std::tie(a.net, a.designator, a.pin, a.x, a.y) <
                            std::tie(b.net, b.designator, b.pin, b.x, b.y);
                   });
}

}  // namespace kv_fab
