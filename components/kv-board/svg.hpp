// SVG drawings as filled area: `import_svg_artwork` reads one document (our own reader
// over expat, with a stroker and a dasher) into rings in millimetres, y up, with notes on
// what it left out; `ProjectDrawings` is the drawing source of a project's folder of
// imported drawings, with a cache keyed by file size and modification time.
//
//   auto art = import_svg_artwork(bytes, SvgImportOptions{});  // rings + notes, or a sentence
//   ProjectDrawings drawings(folder, SvgImportOptions{});
//   auto rings = drawings.load("logo");                        // rings, or a clause
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-board/outline.hpp"
#include "kv-geom/polygon.hpp"

namespace kv_board {

struct SvgImportOptions {
  std::uint64_t max_bytes = 10'000'000;
  std::uint64_t max_points = 200'000;
  double tolerance_ratio = 0.0001;
  std::uint32_t max_xml_nodes = 1'000'000;
  std::uint32_t max_nesting = 256;
  // Text elements are kept (for pictures of an SVG; the import draws no text).
  bool read_text = false;
};

struct SvgArtwork {
  DrawingRings rings;
  std::vector<std::string> notes;
};

std::expected<SvgArtwork, std::string> import_svg_artwork(std::span<const std::uint8_t> bytes,
                                                          const SvgImportOptions& options);
std::expected<SvgArtwork, std::string> import_svg_artwork(std::string_view text,
                                                          const SvgImportOptions& options);

// A sentence as a clause another sentence embeds: one final "." dropped, and the first
// letter lower-cased unless the second character is an upper-case letter too.
std::string sentence_as_clause(std::string_view sentence);

// Removes the rings whose shoelace area is below the threshold (a NaN area too),
// keeping the order of the others.
void drop_small_rings(std::vector<std::vector<std::pair<double, double>>>& rings, double threshold);

// Each point (round((x − x0)·s), round((y − y0)·s)): NaN 0, saturating.
std::vector<std::vector<Point>> svg_points_to_nm(const DrawingRings& rings, double x0, double y0,
                                                 double s);
// The rings of each polygon, outer first, as (x / scale + ox, y / scale + oy).
DrawingRings artwork_rings(const PolygonSet& set, double scale, std::pair<double, double> offset);

// The project's imported drawings, "<name>.svg" in one folder. Loads run one at a time
// under one lock; a result stays cached while the file keeps its size and time.
class ProjectDrawings final : public DrawingSource {
 public:
  ProjectDrawings(std::filesystem::path folder, SvgImportOptions options)
      : folder_(std::move(folder)), options_(options) {}
  std::expected<DrawingRings, std::string> load(std::string_view name) const override;

 private:
  struct Entry {
    std::uint64_t size = 0;
    std::optional<std::int64_t> mtime_ns;
    std::expected<DrawingRings, std::string> answer;
  };
  std::filesystem::path folder_;
  SvgImportOptions options_;
  mutable std::mutex lock_;
  mutable std::map<std::string, Entry, std::less<>> cache_;
};

}  // namespace kv_board
