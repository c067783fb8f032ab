#include "kv-board/svg.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "kv-board/svg_reader.hpp"
#include "kv-geom/boolean.hpp"
#include "kv-geom/units.hpp"
#include "kv-model/text.hpp"

namespace kv_board {

using namespace svg_detail;

namespace {

using Ring = std::vector<std::pair<double, double>>;
using Rings = std::vector<Ring>;

constexpr double MM_PER_PX = 0.26458333333333334;
constexpr std::string_view NOT_NUMBERS = "This SVG has coordinates that aren't valid numbers.";
constexpr std::string_view NO_SHAPES = "This SVG has no filled shapes or strokes to import.";
constexpr std::string_view ONLY_TEXT =
    "This SVG only has text; convert it to paths (outlines) in your drawing app first.";

std::string too_much_detail(std::uint64_t max_points) {
  return "This SVG has too much detail to import (more than " + std::to_string(max_points) +
         " outline points); simplify it in your drawing app first.";
}

std::string size_message(std::uint64_t max_bytes) {
  return "This SVG is larger than " +
         kv_model::plain_decimal(static_cast<double>(max_bytes) / 1'000'000) +
         " MB; simplify the drawing or save it without embedded pictures.";
}

struct Shape {
  Rings rings;
  bool even_odd = false;
};

// Turns path commands into rings, counting points against the document's limit.
class Flattener {
 public:
  Flattener(const Affine& m, double tol, std::uint64_t& finished, std::uint64_t max_points)
      : m_(m), tol_(tol), finished_(finished), max_points_(max_points) {}

  std::expected<void, std::string> run(const std::vector<PathCmd>& cmds) {
    for (const auto& c : cmds) {
      std::expected<void, std::string> r;
      switch (c.cmd) {
        case Cmd::Move:
          if (r = finish(); !r) return r;
          r = add(map(c.p[0], c.p[1]));
          break;
        case Cmd::Line:
          r = add(map(c.p[0], c.p[1]));
          break;
        case Cmd::Quad:
          r = quad(map(c.p[0], c.p[1]), map(c.p[2], c.p[3]));
          break;
        case Cmd::Cubic:
          r = cubic(map(c.p[0], c.p[1]), map(c.p[2], c.p[3]), map(c.p[4], c.p[5]));
          break;
        case Cmd::Close:
          if (r = finish(); !r) return r;
          r = check();
          break;
      }
      if (!r) return r;
    }
    return finish();
  }

  Rings take() { return std::move(rings_); }

 private:
  using P = std::pair<double, double>;
  P map(double x, double y) const {
    const auto [tx, ty] = m_.apply(x, y);
    return {tx * MM_PER_PX, -ty * MM_PER_PX};
  }
  std::expected<void, std::string> check() const {
    if (finished_ + current_.size() > max_points_)
      return std::unexpected(too_much_detail(max_points_));
    return {};
  }
  std::expected<void, std::string> add(P p) {
    current_.push_back(p);
    return check();
  }
  P last() const { return current_.empty() ? P{0, 0} : current_.back(); }
  static std::size_t pieces(double n) {
    if (!std::isfinite(n)) return 10'000;
    return n < 2 ? 1 : static_cast<std::size_t>(std::min(n, 10'000.0));
  }
  std::expected<void, std::string> quad(P p1, P p2) {
    const P p0 = last();
    const double n = std::ceil(std::sqrt(
        std::hypot(p0.first - 2 * p1.first + p2.first, p0.second - 2 * p1.second + p2.second) /
        (4 * tol_)));
    const auto count = pieces(n);
    for (std::size_t i = 1; i < count; ++i) {
      const double t = static_cast<double>(i) / static_cast<double>(count), u = 1 - t;
      if (auto r = add({u * u * p0.first + 2 * u * t * p1.first + t * t * p2.first,
                        u * u * p0.second + 2 * u * t * p1.second + t * t * p2.second});
          !r)
        return r;
    }
    return add(p2);
  }
  std::expected<void, std::string> cubic(P p1, P p2, P p3) {
    const P p0 = last();
    const double d1 =
        std::hypot(p0.first - 2 * p1.first + p2.first, p0.second - 2 * p1.second + p2.second);
    const double d2 =
        std::hypot(p1.first - 2 * p2.first + p3.first, p1.second - 2 * p2.second + p3.second);
    const double n = std::ceil(std::sqrt(0.75 * std::max(d1, d2) / tol_));
    const auto count = pieces(std::isnan(d1) || std::isnan(d2) ? NAN : n);
    for (std::size_t i = 1; i < count; ++i) {
      const double t = static_cast<double>(i) / static_cast<double>(count), u = 1 - t;
      const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
      if (auto r = add({a * p0.first + b * p1.first + c * p2.first + d * p3.first,
                        a * p0.second + b * p1.second + c * p2.second + d * p3.second});
          !r)
        return r;
    }
    return add(p3);
  }
  std::expected<void, std::string> finish() {
    Ring ring;
    ring.reserve(current_.size());
    for (const auto& p : current_)
      if (ring.empty() || ring.back() != p) ring.push_back(p);
    current_.clear();
    while (ring.size() > 1 && ring.back() == ring.front()) ring.pop_back();
    for (const auto& [x, y] : ring)
      if (!std::isfinite(x) || !std::isfinite(y)) return std::unexpected(std::string(NOT_NUMBERS));
    if (ring.size() < 3) return {};
    finished_ += ring.size();
    rings_.push_back(std::move(ring));
    return {};
  }

  Affine m_;
  double tol_;
  std::uint64_t& finished_;
  std::uint64_t max_points_;
  Ring current_;
  Rings rings_;
};

// ---- stroker ----

struct Polyline {
  Ring points;
  bool closed = false;
};

// The path in its own coordinates as polylines within `tol`; `budget` counts vertices.
bool own_polylines(const std::vector<PathCmd>& cmds, double tol, std::uint64_t& budget,
                   std::uint64_t limit, std::vector<Polyline>& out) {
  Polyline cur;
  auto flush = [&] {
    if (!cur.points.empty()) out.push_back(std::move(cur));
    cur = {};
  };
  auto add = [&](double x, double y) {
    cur.points.emplace_back(x, y);
    return ++budget <= limit;
  };
  auto last = [&] { return cur.points.empty() ? std::pair{0.0, 0.0} : cur.points.back(); };
  auto count = [](double n) -> std::size_t {
    if (!std::isfinite(n)) return 10'000;
    return n < 2 ? 1 : static_cast<std::size_t>(std::min(n, 10'000.0));
  };
  for (const auto& c : cmds) {
    switch (c.cmd) {
      case Cmd::Move:
        flush();
        if (!add(c.p[0], c.p[1])) return false;
        break;
      case Cmd::Line:
        if (!add(c.p[0], c.p[1])) return false;
        break;
      case Cmd::Quad: {
        const auto [x0, y0] = last();
        const double n = std::ceil(
            std::sqrt(std::hypot(x0 - 2 * c.p[0] + c.p[2], y0 - 2 * c.p[1] + c.p[3]) / (4 * tol)));
        const auto k = count(n);
        for (std::size_t i = 1; i <= k; ++i) {
          const double t = static_cast<double>(i) / static_cast<double>(k), u = 1 - t;
          if (!add(u * u * x0 + 2 * u * t * c.p[0] + t * t * c.p[2],
                   u * u * y0 + 2 * u * t * c.p[1] + t * t * c.p[3]))
            return false;
        }
        break;
      }
      case Cmd::Cubic: {
        const auto [x0, y0] = last();
        const double d1 = std::hypot(x0 - 2 * c.p[0] + c.p[2], y0 - 2 * c.p[1] + c.p[3]);
        const double d2 = std::hypot(c.p[0] - 2 * c.p[2] + c.p[4], c.p[1] - 2 * c.p[3] + c.p[5]);
        const auto k = count(std::ceil(std::sqrt(0.75 * std::max(d1, d2) / tol)));
        for (std::size_t i = 1; i <= k; ++i) {
          const double t = static_cast<double>(i) / static_cast<double>(k), u = 1 - t;
          const double a = u * u * u, b = 3 * u * u * t, cc = 3 * u * t * t, d = t * t * t;
          if (!add(a * x0 + b * c.p[0] + cc * c.p[2] + d * c.p[4],
                   a * y0 + b * c.p[1] + cc * c.p[3] + d * c.p[5]))
            return false;
        }
        break;
      }
      case Cmd::Close:
        cur.closed = true;
        flush();
        break;
    }
  }
  flush();
  for (auto& pl : out) {
    Ring clean;
    for (const auto& p : pl.points)
      if (clean.empty() || clean.back() != p) clean.push_back(p);
    if (pl.closed)
      while (clean.size() > 1 && clean.back() == clean.front()) clean.pop_back();
    pl.points = std::move(clean);
  }
  return true;
}

// The on-intervals of the dash pattern along each polyline, as open polylines.
bool dash_polylines(const std::vector<Polyline>& in, const std::vector<double>& pattern,
                    double offset, std::uint64_t& budget, std::uint64_t limit,
                    std::vector<Polyline>& out) {
  double sum = 0;
  for (double d : pattern) sum += d;
  for (const auto& pl : in) {
    Ring pts = pl.points;
    if (pl.closed && !pts.empty()) pts.push_back(pts.front());
    // Start within the pattern at the offset.
    double phase = std::fmod(offset, sum);
    if (phase < 0) phase += sum;
    std::size_t idx = 0;
    while (phase >= pattern[idx]) {
      phase -= pattern[idx];
      idx = (idx + 1) % pattern.size();
    }
    double left = pattern[idx] - phase;
    bool on = idx % 2 == 0;
    Polyline cur;
    if (on && !pts.empty()) cur.points.push_back(pts[0]);
    for (std::size_t i = 1; i < pts.size(); ++i) {
      auto [ax, ay] = pts[i - 1];
      const auto [bx, by] = pts[i];
      double seg = std::hypot(bx - ax, by - ay);
      while (seg > left) {
        const double t = left / seg;
        ax += (bx - ax) * t;
        ay += (by - ay) * t;
        seg -= left;
        if (on) {
          cur.points.emplace_back(ax, ay);
          if (++budget > limit) return false;
          out.push_back(std::move(cur));
          cur = {};
        } else {
          cur.points.emplace_back(ax, ay);
          if (++budget > limit) return false;
        }
        on = !on;
        idx = (idx + 1) % pattern.size();
        left = pattern[idx];
      }
      left -= seg;
      if (on) {
        cur.points.emplace_back(bx, by);
        if (++budget > limit) return false;
      }
    }
    if (on && cur.points.size() > 1) out.push_back(std::move(cur));
  }
  return true;
}

using Piece = std::vector<std::pair<double, double>>;

void circle_piece(double cx, double cy, double r, double tol, std::vector<Piece>& pieces) {
  const double ratio = std::clamp(1 - tol / r, -1.0, 1.0);
  const double step = std::acos(ratio);
  std::size_t n = step > 0 ? static_cast<std::size_t>(std::ceil(std::numbers::pi / step)) : 8;
  n = std::clamp<std::size_t>(n, 8, 4096);
  Piece p;
  for (std::size_t i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
    p.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  pieces.push_back(std::move(p));
}

// Segment quads, joins and caps of one polyline.
void stroke_pieces(const Polyline& pl, const StrokeStyle& st, double tol,
                   std::vector<Piece>& pieces) {
  const double h = st.width / 2;
  const auto& pts = pl.points;
  if (pts.empty()) return;
  if (pts.size() == 1) {
    if (pl.closed) return;
    const auto [x, y] = pts[0];
    if (st.cap == Cap::Round)
      circle_piece(x, y, h, tol, pieces);
    else if (st.cap == Cap::Square)
      pieces.push_back({{x - h, y - h}, {x + h, y - h}, {x + h, y + h}, {x - h, y + h}});
    return;
  }
  const std::size_t n = pts.size();
  const std::size_t segs = pl.closed ? n : n - 1;
  auto seg_dir = [&](std::size_t i) {
    const auto [ax, ay] = pts[i];
    const auto [bx, by] = pts[(i + 1) % n];
    const double len = std::hypot(bx - ax, by - ay);
    return std::pair{(bx - ax) / len, (by - ay) / len};
  };
  for (std::size_t i = 0; i < segs; ++i) {
    const auto [ax, ay] = pts[i];
    const auto [bx, by] = pts[(i + 1) % n];
    const auto [dx, dy] = seg_dir(i);
    double sx = 0, sy = 0, ex = 0, ey = 0;
    if (!pl.closed && st.cap == Cap::Square) {
      if (i == 0) sx = -dx * h, sy = -dy * h;
      if (i + 1 == segs) ex = dx * h, ey = dy * h;
    }
    const double nx = -dy * h, ny = dx * h;
    pieces.push_back({{ax + sx + nx, ay + sy + ny},
                      {ax + sx - nx, ay + sy - ny},
                      {bx + ex - nx, by + ey - ny},
                      {bx + ex + nx, by + ey + ny}});
  }
  // Joins at the interior vertices, and at the first vertex of a closed polyline.
  for (std::size_t v = pl.closed ? 0 : 1; v < (pl.closed ? n : n - 1); ++v) {
    const auto [x, y] = pts[v];
    const auto [d0x, d0y] = seg_dir((v + n - 1) % n);
    const auto [d1x, d1y] = seg_dir(v);
    // Along a flattened curve the segments barely turn: the gap a join would fill is
    // within the tolerance, and leaving it out spares the union most of its pieces.
    if (d0x * d1x + d0y * d1y > 0 && h * std::hypot(d1x - d0x, d1y - d0y) <= tol) continue;
    if (st.join == Join::Round) {
      circle_piece(x, y, h, tol, pieces);
      continue;
    }
    const double cross = d0x * d1y - d0y * d1x;
    if (cross == 0 && d0x * d1x + d0y * d1y > 0) continue;
    // The outer side is to the right of a left turn.
    const double side = cross > 0 ? -1 : 1;
    const std::pair<double, double> p0{x - d0y * h * side, y + d0x * h * side};
    const std::pair<double, double> p1{x - d1y * h * side, y + d1x * h * side};
    Piece piece{{x, y}, p0};
    if (st.join == Join::Miter) {
      const double cos_theta = -(d0x * d1x + d0y * d1y);  // angle between the segments
      const double sin_half = std::sqrt(std::max(0.0, (1 - cos_theta) / 2));
      if (sin_half > 0 && 1 / sin_half <= st.miter_limit) {
        const double bx = -d0x + d1x, by = -d0y + d1y;  // bisector away from the corner
        const double bl = std::hypot(bx, by);
        if (bl > 0) {
          const double m = h / sin_half;
          // The miter tip lies opposite the bisector of the inner angle.
          piece.emplace_back(x - bx / bl * m, y - by / bl * m);
        }
      }
    }
    piece.push_back(p1);
    pieces.push_back(std::move(piece));
  }
  if (!pl.closed && st.cap == Cap::Round) {
    circle_piece(pts.front().first, pts.front().second, h, tol, pieces);
    circle_piece(pts.back().first, pts.back().second, h, tol, pieces);
  }
}

double shoelace2(const Ring& ring) {
  double s = 0;
  const std::size_t n = ring.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto& [x0, y0] = ring[i];
    const auto& [x1, y1] = ring[(i + 1) % n];
    s += x0 * y1 - x1 * y0;
  }
  return s;
}

struct Frame {
  double cx = 0, cy = 0, s = 1;
};

Frame rings_frame(const std::vector<const Ring*>& rings, double extent) {
  double min_x = std::numeric_limits<double>::infinity(), min_y = min_x;
  double max_x = -min_x, max_y = -min_x;
  for (const auto* ring : rings)
    for (const auto& [x, y] : *ring) {
      min_x = std::min(min_x, x), max_x = std::max(max_x, x);
      min_y = std::min(min_y, y), max_y = std::max(max_y, y);
    }
  Frame f;
  if (!(min_x <= max_x)) return f;
  f.cx = (min_x + max_x) / 2;
  f.cy = (min_y + max_y) / 2;
  const double side = std::max(max_x - min_x, max_y - min_y);
  f.s = side > 0 ? extent / side : 1;
  return f;
}

// The stroke outline in the path's own coordinates, as move/line/close commands.
std::expected<std::vector<PathCmd>, std::string> stroke_outline(
    const DrawPath& path, double res_scale, bool& dash_dropped, std::uint64_t& budget,
    std::uint64_t budget_limit, std::uint64_t max_points) {
  const StrokeStyle& st = *path.stroke;
  const double tol = 1 / (4 * res_scale);
  std::vector<Polyline> lines;
  if (!own_polylines(path.cmds, tol, budget, budget_limit, lines))
    return std::unexpected(too_much_detail(max_points));
  std::vector<double> pattern = st.dashes;
  if (pattern.size() % 2 == 1) pattern.insert(pattern.end(), st.dashes.begin(), st.dashes.end());
  double sum = 0;
  bool negative = false;
  for (double d : pattern) sum += d, negative = negative || d < 0;
  if (!pattern.empty() && !negative && sum > 0 && std::isfinite(sum)) {
    // The length over the stored points, control points included.
    double length = 0, px = 0, py = 0;
    bool first = true;
    for (const auto& c : path.cmds) {
      const int pairs = c.cmd == Cmd::Close   ? 0
                        : c.cmd == Cmd::Quad  ? 2
                        : c.cmd == Cmd::Cubic ? 3
                                              : 1;
      for (int i = 0; i < pairs; ++i) {
        const double x = c.p[2 * i], y = c.p[2 * i + 1];
        if (!first) length += std::hypot(x - px, y - py);
        px = x, py = y, first = false;
      }
    }
    const double periods = length / sum;
    if (std::isfinite(periods) && periods <= 10'000) {
      std::vector<Polyline> dashed;
      if (!dash_polylines(lines, pattern, st.dash_offset, budget, budget_limit, dashed))
        return std::unexpected(too_much_detail(max_points));
      lines = std::move(dashed);
    } else {
      dash_dropped = true;
    }
  }
  std::vector<Piece> pieces;
  for (const auto& pl : lines) stroke_pieces(pl, st, tol, pieces);
  for (const auto& p : pieces) {
    budget += p.size();
    if (budget > budget_limit) return std::unexpected(too_much_detail(max_points));
    for (const auto& [x, y] : p)
      if (!std::isfinite(x) || !std::isfinite(y)) return std::unexpected(std::string(NOT_NUMBERS));
  }
  if (pieces.empty()) return std::vector<PathCmd>{};
  // One non-zero union on an integer grid sized to this path.
  std::vector<const Ring*> refs;
  for (auto& p : pieces) {
    if (shoelace2(p) < 0) std::reverse(p.begin(), p.end());
    refs.push_back(&p);
  }
  const Frame f = rings_frame(refs, 1e9);
  DrawingRings as_rings(pieces.begin(), pieces.end());
  const auto grid = svg_points_to_nm(as_rings, f.cx, f.cy, f.s);
  std::vector<kv_geom::RingRef> subject(grid.begin(), grid.end());
  auto united =
      kv_geom::boolean_op(subject, {}, kv_geom::OverlayRule::Subject, kv_geom::FillRule::NonZero);
  if (!united)
    return std::unexpected("This SVG's shapes couldn't be combined: " + united.error().fmt() + ".");
  std::vector<PathCmd> out;
  for (const auto& ring : artwork_rings(*united, f.s, {f.cx, f.cy})) {
    for (std::size_t i = 0; i < ring.size(); ++i)
      out.push_back({i == 0 ? Cmd::Move : Cmd::Line, {ring[i].first, ring[i].second}});
    out.push_back({Cmd::Close, {}});
  }
  return out;
}

}  // namespace

std::string sentence_as_clause(std::string_view sentence) {
  std::string s(sentence);
  if (!s.empty() && s.back() == '.') s.pop_back();
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  if (!s.empty() && upper(s[0]) && !(s.size() > 1 && upper(s[1])))
    s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

void drop_small_rings(std::vector<std::vector<std::pair<double, double>>>& rings,
                      double threshold) {
  std::erase_if(rings, [&](const Ring& ring) {
    const double area = std::abs(shoelace2(ring) / 2);
    return !(threshold <= area);
  });
}

std::vector<std::vector<Point>> svg_points_to_nm(const DrawingRings& rings, double x0, double y0,
                                                 double s) {
  std::vector<std::vector<Point>> out;
  out.reserve(rings.size());
  for (const auto& ring : rings) {
    std::vector<Point> points;
    points.reserve(ring.size());
    for (const auto& [x, y] : ring)
      points.push_back(
          {kv_geom::round_to_coord((x - x0) * s), kv_geom::round_to_coord((y - y0) * s)});
    out.push_back(std::move(points));
  }
  return out;
}

DrawingRings artwork_rings(const PolygonSet& set, double scale, std::pair<double, double> offset) {
  DrawingRings out;
  auto add = [&](const kv_geom::Contour& c) {
    Ring ring;
    ring.reserve(c.points.size());
    for (const auto& p : c.points)
      ring.emplace_back(static_cast<double>(p.x) / scale + offset.first,
                        static_cast<double>(p.y) / scale + offset.second);
    out.push_back(std::move(ring));
  };
  for (const auto& poly : set.polygons) {
    add(poly.outer);
    for (const auto& hole : poly.holes) add(hole);
  }
  return out;
}

std::expected<SvgArtwork, std::string> import_svg_artwork(std::string_view text,
                                                          const SvgImportOptions& options) {
  return import_svg_artwork(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), options);
}

namespace {

bool valid_utf8(std::span<const std::uint8_t> b) {
  std::size_t i = 0;
  while (i < b.size()) {
    const std::uint8_t c = b[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF)
      len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF)
      len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4)
      len = 4, cp = c & 0x07;
    else
      return false;
    if (i + len > b.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((b[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b[i + k] & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += len;
  }
  return true;
}

}  // namespace

std::expected<SvgArtwork, std::string> import_svg_artwork(std::span<const std::uint8_t> bytes,
                                                          const SvgImportOptions& options) {
  // Size, compression, text.
  if (bytes.size() > options.max_bytes) return std::unexpected(size_message(options.max_bytes));
  if (bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B)
    return std::unexpected(
        "Compressed SVG files (.svgz) aren't supported; save the drawing as plain SVG.");
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    bytes = bytes.subspan(3);
  if (!valid_utf8(bytes)) return std::unexpected("This SVG isn't readable text (UTF-8).");
  // The XML and the resolved drawing.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto doc = parse_svg_xml(text, options);
  if (!doc) return std::unexpected(doc.error());
  auto svg = resolve_svg(*doc, options);
  if (!svg) return std::unexpected(svg.error());
  const bool has_text = svg_has_element(*doc, "text");
  const std::string nothing(has_text ? ONLY_TEXT : NO_SHAPES);
  // The box of the drawn paths (control points included, stroke widths not).
  double min_x = std::numeric_limits<double>::infinity(), min_y = min_x;
  double max_x = -min_x, max_y = -min_x;
  for (const auto& path : svg->paths)
    for (const auto& c : path.cmds) {
      const int pairs = c.cmd == Cmd::Close   ? 0
                        : c.cmd == Cmd::Quad  ? 2
                        : c.cmd == Cmd::Cubic ? 3
                                              : 1;
      for (int i = 0; i < pairs; ++i) {
        const auto [x, y] = path.transform.apply(c.p[2 * i], c.p[2 * i + 1]);
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        min_x = std::min(min_x, x), max_x = std::max(max_x, x);
        min_y = std::min(min_y, y), max_y = std::max(max_y, y);
      }
    }
  if (!(min_x <= max_x)) return std::unexpected(nothing);
  const double w = (max_x - min_x) * 25.4 / 96, h = (max_y - min_y) * 25.4 / 96;
  const double tol = std::max(std::min(w, h) * options.tolerance_ratio, std::max(w, h) * 0.000001);
  if (!(std::isfinite(tol) && tol > 0)) return std::unexpected(nothing);
  // The shapes of every drawn path.
  std::vector<Shape> shapes;
  std::uint64_t finished = 0;
  std::uint64_t budget = 0;
  const std::uint64_t budget_limit =
      options.max_points > std::numeric_limits<std::uint64_t>::max() / 10
          ? std::numeric_limits<std::uint64_t>::max()
          : options.max_points * 10;
  bool dash_dropped = false;
  for (const auto& path : svg->paths) {
    if (path.fill_even_odd) {
      Flattener f(path.transform, tol, finished, options.max_points);
      if (auto r = f.run(path.cmds); !r) return std::unexpected(r.error());
      shapes.push_back({f.take(), *path.fill_even_odd});
    }
    if (path.stroke) {
      const auto& m = path.transform;
      double k = std::max(std::hypot(m.a, m.b), std::hypot(m.c, m.d));
      if (!(std::isfinite(k) && k > 0)) k = 1;
      const double res = std::clamp((k * 25.4 / 96) / (2 * tol), 0.001, 1'000'000.0);
      auto outline =
          stroke_outline(path, res, dash_dropped, budget, budget_limit, options.max_points);
      if (!outline) return std::unexpected(outline.error());
      Flattener f(path.transform, tol / 2, finished, options.max_points);
      if (auto r = f.run(*outline); !r) return std::unexpected(r.error());
      shapes.push_back({f.take(), false});
    }
  }
  // Notes on what was left out.
  SvgArtwork art;
  if (has_text)
    art.notes.emplace_back(
        "Text isn't imported; convert it to paths (outlines) in your drawing app first.");
  if (svg_has_element(*doc, "image"))
    art.notes.emplace_back("Pictures in the SVG aren't imported.");
  if (svg->clipped)
    art.notes.emplace_back(
        "Clipping paths and masks aren't applied, so clipped shapes import whole.");
  if (dash_dropped)
    art.notes.emplace_back("Dashed strokes with very many dashes import as solid lines.");
  // Specks go.
  for (auto& shape : shapes) drop_small_rings(shape.rings, (2 * tol) * (2 * tol));
  std::erase_if(shapes, [](const Shape& s) { return s.rings.empty(); });
  if (shapes.empty()) return std::unexpected(nothing);
  // One frame for all rings, then each shape.
  std::vector<const Ring*> all;
  for (const auto& shape : shapes)
    for (const auto& ring : shape.rings) all.push_back(&ring);
  const Frame frame = rings_frame(all, 100'000'000);
  for (auto& shape : shapes) {
    if (shape.even_odd) {
      const auto grid = svg_points_to_nm(shape.rings, frame.cx, frame.cy, frame.s);
      std::vector<kv_geom::RingRef> subject(grid.begin(), grid.end());
      auto united = kv_geom::boolean_op(subject, {}, kv_geom::OverlayRule::Subject,
                                        kv_geom::FillRule::EvenOdd);
      if (!united)
        return std::unexpected("This SVG's shapes couldn't be combined: " + united.error().fmt() +
                               ".");
      for (auto& ring : artwork_rings(*united, frame.s, {frame.cx, frame.cy}))
        art.rings.push_back(std::move(ring));
    } else {
      double sum = 0;
      for (const auto& ring : shape.rings) sum += shoelace2(ring);
      if (sum < 0)
        for (auto& ring : shape.rings) std::reverse(ring.begin(), ring.end());
      for (auto& ring : shape.rings) art.rings.push_back(std::move(ring));
    }
  }
  return art;
}

std::expected<DrawingRings, std::string> ProjectDrawings::load(std::string_view name) const {
  const std::string missing =
      "there's no imported drawing `" + std::string(name) + "` in this project";
  const bool good =
      !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
      });
  if (!good) return std::unexpected(missing);
  const std::string file = (folder_ / (std::string(name) + ".svg")).string();
  struct stat meta {};
  if (::stat(file.c_str(), &meta) != 0) return std::unexpected(missing);

  std::lock_guard guard(lock_);
  const std::string unreadable = "`" + std::string(name) + ".svg` can't be read (";
  // Opened without blocking so that a FIFO or device is refused instead of waited on; the
  // size and time cached are those of the file actually opened.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(unreadable + std::strerror(errno) + ")");
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(unreadable + std::strerror(errno) + ")");
  if (!S_ISREG(st.st_mode)) return std::unexpected(unreadable + "not a regular file)");
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::int64_t mtime =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  if (const auto it = cache_.find(name);
      it != cache_.end() && it->second.size == size && it->second.mtime_ns == mtime)
    return it->second.answer;

  std::expected<DrawingRings, std::string> answer;
  if (size > options_.max_bytes) {
    answer = std::unexpected(sentence_as_clause(size_message(options_.max_bytes)));
  } else {
    // Never more than the limit and one byte, whatever the metadata said.
    std::vector<std::uint8_t> bytes;
    const std::uint64_t cap = options_.max_bytes == std::numeric_limits<std::uint64_t>::max()
                                  ? options_.max_bytes
                                  : options_.max_bytes + 1;
    bool failed = false;
    int error = 0;
    std::uint8_t chunk[65536];
    while (bytes.size() < cap) {
      const auto want =
          static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, cap - bytes.size()));
      const ssize_t got = ::read(fd, chunk, want);
      if (got < 0) {
        if (errno == EINTR) continue;
        failed = true;
        error = errno;
        break;
      }
      if (got == 0) break;
      bytes.insert(bytes.end(), chunk, chunk + got);
    }
    if (failed)
      answer = std::unexpected(unreadable + std::strerror(error) + ")");
    else if (bytes.size() > options_.max_bytes)
      answer = std::unexpected(sentence_as_clause(size_message(options_.max_bytes)));
    else if (auto art = import_svg_artwork(std::span<const std::uint8_t>(bytes), options_))
      answer = std::move(art->rings);
    else
      answer = std::unexpected(sentence_as_clause(art.error()));
  }
  // Committed in one step once the answer is whole.
  cache_.insert_or_assign(std::string(name), Entry{size, mtime, answer});
  return answer;
}

}  // namespace kv_board
