#include "kv-fab/verify_files.hpp"

#include <algorithm>
#include <limits>
#include <tuple>

#include "kv-fab/netlist.hpp"

namespace kv_fab {

std::vector<NamedText> attribute_free_texts(const std::vector<FabFileText>& files) {
  std::vector<NamedText> out;
  for (const auto& f : files) {
    if (f.kind == PackageFileKind::TestNetlist) continue;
    NamedText kept{.name = std::string(f.name), .text = {}};
    kept.text.reserve(f.text.size());
    bool first = true;
    std::size_t from = 0;
    while (from < f.text.size()) {
      std::size_t end = f.text.find('\n', from);
      const std::size_t next = end == std::string_view::npos ? f.text.size() : end + 1;
      if (end == std::string_view::npos) end = f.text.size();
      else if (end > from && f.text[end - 1] == '\r') --end;
      const std::string_view line = f.text.substr(from, end - from);
      if (line.find("TF.FileFunction") == std::string_view::npos) {
        if (!first) kept.text += '\n';
        kept.text += line;
        first = false;
      }
      from = next;
    }
    out.push_back(std::move(kept));
  }
  return out;
}

namespace {

kv_geom::Coord saturating_add(kv_geom::Coord a, kv_geom::Coord b) {
  kv_geom::Coord sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<kv_geom::Coord>::max() : std::numeric_limits<kv_geom::Coord>::min();
}

kv_geom::Coord negated(kv_geom::Coord v) {
  return v == std::numeric_limits<kv_geom::Coord>::min() ? std::numeric_limits<kv_geom::Coord>::max() : -v;
}

kv_geom::Segment normalised(kv_geom::Segment s) {
  if (std::tie(s.b.x, s.b.y) < std::tie(s.a.x, s.a.y)) std::swap(s.a, s.b);
  return s;
}

bool line_less(const kv_geom::Segment& l, const kv_geom::Segment& r) {
  return std::tie(l.a.x, l.a.y, l.b.x, l.b.y) < std::tie(r.a.x, r.a.y, r.b.x, r.b.y);
}

std::size_t missing_from(const std::vector<TestPointKey>& points, const std::vector<TestPointKey>& sorted_other) {
  return static_cast<std::size_t>(std::count_if(points.begin(), points.end(), [&](const TestPointKey& p) {
    return !std::binary_search(sorted_other.begin(), sorted_other.end(), p);
  }));
}

}  // namespace

void check_vscore_lines(std::string_view file, std::span<const kv_geom::Segment> panel_lines,
                        kv_geom::Point origin, std::span<const kv_geom::Segment> file_lines,
                        std::vector<PackageFinding>& findings) {
  const kv_geom::Coord dx = negated(origin.x), dy = negated(origin.y);
  std::vector<kv_geom::Segment> panel, drawn;
  for (const auto& l : panel_lines)
    panel.push_back(normalised({{saturating_add(l.a.x, dx), saturating_add(l.a.y, dy)},
                                {saturating_add(l.b.x, dx), saturating_add(l.b.y, dy)}}));
  for (const auto& l : file_lines) drawn.push_back(normalised(l));
  std::sort(panel.begin(), panel.end(), line_less);
  std::sort(drawn.begin(), drawn.end(), line_less);
  if (panel == drawn) return;
  findings.push_back(PackageFinding{.at = std::nullopt,
                                    .message = std::string(file) + "'s V-score lines aren't the panel's: it draws " +
                                               std::to_string(drawn.size()) + ", and the panel has " +
                                               std::to_string(panel.size()) + " where they don't match.",
                                    .file = std::string(file),
                                    .severity = Severity::Error,
                                    .check = PackageCheck::Outline});
}

void check_test_points(std::string_view file, std::span<const kv_gerber::TestPoint> board_points,
                       std::span<const kv_gerber::TestPoint> file_points, std::vector<PackageFinding>& findings) {
  std::vector<TestPointKey> board = board_test_point_keys(board_points);
  std::vector<TestPointKey> listed = file_test_point_keys(file_points);
  std::sort(board.begin(), board.end());
  std::sort(listed.begin(), listed.end());
  if (board == listed) return;
  const std::size_t foreign = missing_from(listed, board), missing = missing_from(board, listed);
  findings.push_back(PackageFinding{
      .at = std::nullopt,
      .message = std::string(file) + " doesn't list the board's pads and vias: " + std::to_string(foreign) +
                 " of its test points aren't the board's and " + std::to_string(missing) +
                 " of the board's are missing.",
      .file = std::string(file),
      .severity = Severity::Error,
      .check = PackageCheck::Netlist});
}

}  // namespace kv_fab
