#include "kv-pdf/page.hpp"

#include <cmath>
#include <numbers>

#include "kv-pdf/font.hpp"

namespace kv_pdf {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

constexpr double DEG = std::numbers::pi / 180.0;

}  // namespace

double TextRun::width() const {
  return pdf_text_width(text, size, bold);
}

PdfPoint TextRun::origin() const {
  double offset = 0;
  if (align == TextAlign::Center)
    offset = -width() / 2;
  else if (align == TextAlign::Right)
    offset = -width();
  const double theta = rotation * DEG;
  return {at.x + offset * std::cos(theta), at.y - offset * std::sin(theta)};
}

void PdfPage::line(PdfPoint from, PdfPoint to, const std::optional<PdfStroke>& stroke) {
  if (!stroke) return;
  ops.emplace_back(PdfPath{stroke, std::nullopt, {PathSeg::move_to(from), PathSeg::line_to(to)}});
}

void PdfPage::text(TextRun run) {
  if (!(run.size > 0)) return;
  bool blank = true;
  for (char32_t c : decode_utf8(run.text))
    if (!is_white_space(c)) {
      blank = false;
      break;
    }
  if (blank) return;
  ops.emplace_back(std::move(run));
}

std::vector<PathSeg> rect_path(PdfPoint a, PdfPoint b) {
  return {PathSeg::move_to(a), PathSeg::line_to({b.x, a.y}), PathSeg::line_to(b),
          PathSeg::line_to({a.x, b.y}), PathSeg::close()};
}

std::vector<ArcCurve> arc_curves(PdfPoint c, double r, double start, double sweep) {
  double pieces = std::ceil(std::fabs(sweep) / 90.0);
  // A sweep that is not a number, or not above 0, is one piece; the count is
  // held to what a full turn of any page drawing needs many times over.
  if (!(pieces >= 1)) pieces = 1;
  if (pieces > 1e6) pieces = 1e6;
  const auto n = static_cast<std::size_t>(pieces);
  const double d = (sweep / double(n)) * DEG;
  const double k = (4.0 / 3.0) * std::tan(d / 4.0);
  double a0 = start * DEG;
  std::vector<ArcCurve> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double a1 = a0 + d;
    const double c0 = std::cos(a0), s0 = std::sin(a0), c1 = std::cos(a1), s1 = std::sin(a1);
    out.push_back({{c.x + r * c0 - k * r * s0, c.y + r * s0 + k * r * c0},
                   {c.x + r * c1 + k * r * s1, c.y + r * s1 - k * r * c1},
                   {c.x + r * c1, c.y + r * s1}});
    a0 = a1;
  }
  return out;
}

void append_arc(std::vector<PathSeg>& segments, PdfPoint centre, double r, double start,
                double sweep) {
  for (const auto& a : arc_curves(centre, r, start, sweep))
    segments.push_back(PathSeg::curve_to(a.c1, a.c2, a.end));
}

std::vector<PathSeg> circle_path(PdfPoint centre, double r) {
  std::vector<PathSeg> s{PathSeg::move_to({centre.x + r, centre.y})};
  append_arc(s, centre, r, 0, 360);
  s.push_back(PathSeg::close());
  return s;
}

std::vector<PathSeg> polyline_path(const std::vector<PdfPoint>& points, bool closed) {
  std::vector<PathSeg> s;
  if (points.empty()) return s;
  s.push_back(PathSeg::move_to(points[0]));
  for (std::size_t i = 1; i < points.size(); ++i) s.push_back(PathSeg::line_to(points[i]));
  if (closed) s.push_back(PathSeg::close());
  return s;
}

std::vector<PdfPoint> regular_polygon_points(PdfPoint c, double r, unsigned n, double start,
                                             unsigned i0, unsigned i1) {
  std::vector<PdfPoint> out;
  for (unsigned i = i0; i < i1; ++i) {
    const double theta = (double(i) * 360.0 / double(n) + start) * DEG;
    out.push_back({c.x + r * std::cos(theta), c.y - r * std::sin(theta)});
  }
  return out;
}

}  // namespace kv_pdf
