// A page of a document drawn in memory: paths and text runs in painting order,
// in millimetres from the top-left corner with y down. The writer turns pages
// into a PDF file; nothing else reaches the file.
//
//   kv_pdf::PdfPage page{.width = 210, .height = 297};
//   page.line({10, 10}, {200, 10}, kv_pdf::PdfStroke{.width = 0.25});
//   page.text({.text = "Top side", .at = {105, 20}, .size = 4, .align =
//   kv_pdf::TextAlign::Center});
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kv_pdf {

struct PdfPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const PdfPoint&, const PdfPoint&) = default;
};

struct PdfRgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const PdfRgb&, const PdfRgb&) = default;
};

enum class LineJoin : std::uint8_t { Miter = 0, Round = 1 };
enum class LineCap : std::uint8_t { Butt = 0, Round = 1, Square = 2 };
enum class TextAlign : std::uint8_t { Left = 0, Center = 1, Right = 2 };

struct PdfStroke {
  std::optional<std::pair<double, double>> dash;  // (on, off) in mm; absent: solid
  double width = 0;
  LineJoin join = LineJoin::Miter;
  LineCap cap = LineCap::Butt;
  PdfRgb color;
};

struct PdfFill {
  PdfRgb color;
  bool even_odd = false;
};

struct PathSeg {
  enum class Kind : std::uint8_t { MoveTo, LineTo, CurveTo, Close };
  Kind kind = Kind::MoveTo;
  PdfPoint p1, p2, p3;  // MoveTo/LineTo: p1; CurveTo: control 1, control 2, end
  friend bool operator==(const PathSeg&, const PathSeg&) = default;

  static PathSeg move_to(PdfPoint p) { return {Kind::MoveTo, p, {}, {}}; }
  static PathSeg line_to(PdfPoint p) { return {Kind::LineTo, p, {}, {}}; }
  static PathSeg curve_to(PdfPoint c1, PdfPoint c2, PdfPoint end) {
    return {Kind::CurveTo, c1, c2, end};
  }
  static PathSeg close() { return {Kind::Close, {}, {}, {}}; }
};

struct PdfPath {
  std::optional<PdfStroke> stroke;
  std::optional<PdfFill> fill;
  std::vector<PathSeg> segments;
};

struct TextRun {
  std::string text;     // one line; line feeds are not interpreted
  PdfPoint at;          // the anchor on the baseline, by `align`
  double size = 0;      // the em in mm
  double rotation = 0;  // degrees, counter-clockwise on the page
  bool bold = false;
  TextAlign align = TextAlign::Left;
  PdfRgb color;

  double width() const;     // mm, in the face `bold` selects
  PdfPoint origin() const;  // where the first glyph starts on the baseline
};

using PdfOp = std::variant<PdfPath, TextRun>;

struct PdfPage {
  std::vector<PdfOp> ops;
  double width = 0;
  double height = 0;
  std::string title;
  std::optional<std::string> scale;

  // Adds nothing without a stroke.
  void line(PdfPoint from, PdfPoint to, const std::optional<PdfStroke>& stroke);
  // Adds nothing for an empty or blank text or a size that is not above 0.
  void text(TextRun run);
};

std::vector<PathSeg> rect_path(PdfPoint a, PdfPoint b);
std::vector<PathSeg> circle_path(PdfPoint centre, double r);
void append_arc(std::vector<PathSeg>& segments, PdfPoint centre, double r, double start,
                double sweep);
struct ArcCurve {
  PdfPoint c1, c2, end;
};
std::vector<ArcCurve> arc_curves(PdfPoint centre, double r, double start, double sweep);
std::vector<PathSeg> polyline_path(const std::vector<PdfPoint>& points, bool closed);
// Corners i0 .. i1 - 1 of a regular n-gon, counter-clockwise on the page; a start
// of 90 puts corner 0 straight above the centre.
std::vector<PdfPoint> regular_polygon_points(PdfPoint centre, double r, unsigned n, double start,
                                             unsigned i0, unsigned i1);

}  // namespace kv_pdf
