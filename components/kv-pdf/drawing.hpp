// What the assembly, fabrication and panel drawings share: a board fitted to a
// page area at a standard scale, the mapping of board nanometres (y up) onto
// page millimetres (y down), builders that turn board geometry into path
// segments, and the marks drawn on boards: the origin symbol, slot stadiums,
// drill symbols, headings, dimensions and the solder-mask stack-up entries.
//
//   auto view = kv_pdf::fit_drawing_view(bounds, {20, 33}, {277, 167}, false);
//   std::vector<kv_pdf::PathSeg> segs;
//   view.outline(segs, board.outline);
//   page.scale = kv_pdf::drawing_scale_label(view);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kv-fabs/options.hpp"
#include "kv-fabs/profile.hpp"
#include "kv-geom/arc.hpp"
#include "kv-geom/path.hpp"
#include "kv-geom/point.hpp"
#include "kv-geom/polygon.hpp"
#include "kv-pdf/page.hpp"
#include "kv-pdf/table.hpp"

namespace kv_pdf {

// The distance between two board points in mm, from exact squared differences.
double board_distance_mm(kv_geom::Point a, kv_geom::Point b);
// The midpoint of two board points, halves rounded away from zero.
kv_geom::Point board_midpoint(kv_geom::Point a, kv_geom::Point b);

struct DrawingView {
  double scale = 1;        // page mm per board mm
  PdfPoint board_center;   // board mm
  PdfPoint page_center;    // page mm
  bool mirrored = false;   // board x runs right to left (a bottom side seen from below)

  PdfPoint map_mm(double x, double y) const;
  PdfPoint map(kv_geom::Point p) const;

  // CurveTo segments only: the caller has moved to the arc's start.
  void arc(std::vector<PathSeg>& segs, const kv_geom::CircularArc& arc) const;
  // A closed sub-path; nothing for no points.
  void ring(std::vector<PathSeg>& segs, const std::vector<kv_geom::Point>& points) const;
  void open_shape(std::vector<PathSeg>& segs,
                  const std::variant<kv_geom::Segment, kv_geom::CircularArc>& shape) const;
  // One closed sub-path per ring, outer ring first; filled non-zero.
  void polygons(std::vector<PathSeg>& segs, const kv_geom::PolygonSet& set) const;
  // The path as one closed sub-path; nothing when it does not resolve.
  void outline(std::vector<PathSeg>& segs, const kv_geom::Path& path) const;
};

// The largest standard scale the fit reaches (20:1 down to 1:10); a fit below
// 0.1 is taken as it is.
DrawingView fit_drawing_view(const kv_geom::Rect& bounds, PdfPoint area_min, PdfPoint area_max,
                             bool mirrored);
std::string drawing_scale_label(const DrawingView& view);

// A circle with two filled quarters; mirrored, the other two quarters.
void origin_mark(PdfPage& page, PdfPoint centre, double radius, bool mirrored);
void append_stadium(std::vector<PathSeg>& segs, PdfPoint a, PdfPoint b, double radius);

// Dimension lines and stroked marks: 0.15 mm, round, black.
inline constexpr PdfStroke THIN_STROKE{.width = 0.15, .join = LineJoin::Round,
                                       .cap = LineCap::Round};

// One of twelve drill-map symbols, by `symbol` mod 12, of overall diameter `size`.
void drill_symbol(std::vector<PathSeg>& segs, std::uint64_t symbol, PdfPoint centre, double size);
// A drawing's title and, when given, its grey subtitle below it.
void draw_drawing_heading(PdfPage& page, PdfPoint corner, std::string_view title,
                          std::string_view subtitle);
// A linear dimension between two page points: extension lines, the line at
// `offset` along `direction` (not normalised), two arrowheads and the text,
// upright and 1 mm off the line.
void draw_dimension(PdfPage& page, PdfPoint from, PdfPoint to, PdfPoint direction, double offset,
                    std::string_view text);

struct CrossSectionLayer {
  std::string label;
  double thickness = 0;  // mm
  bool copper = false;
  PdfRgb colour;
};

std::string copper_layer_label(std::string_view layer);
PdfRgb mask_colour(std::string_view key);
// The stack-up table's row of one solder mask; `side` is "Top" or "Bottom".
PdfRow mask_stackup_row(const kv_fabs::Options& options, std::string_view side,
                        const std::optional<kv_fabs::MaskCoat>& coat);
void push_mask_section_layer(const kv_fabs::Options& options,
                             std::vector<CrossSectionLayer>& layers, std::string_view side);

}  // namespace kv_pdf
