#include "kv-place/geom.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

namespace kv_place {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double DEG = 0.017453292519943295;

double point_box_distance(const Box& b, Pt p) {
  const double dx = std::max({b.x0 - p.x, p.x - b.x1, 0.0});
  const double dy = std::max({b.y0 - p.y, p.y - b.y1, 0.0});
  return std::hypot(dx, dy);
}

double point_segment_distance(Pt p, Pt a, Pt b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  if (!(len2 > 0)) return std::hypot(p.x - a.x, p.y - a.y);
  const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Which side of the line pq the point r lies on: +1, -1, or 0 on the line.
int orientation(Pt p, Pt q, Pt r) {
  const double v = (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
  return (v > 0) - (v < 0);
}

bool segments_cross(Pt a, Pt b, Pt c, Pt d) {
  const int o1 = orientation(a, b, c);
  const int o2 = orientation(a, b, d);
  const int o3 = orientation(c, d, a);
  const int o4 = orientation(c, d, b);
  return o1 * o2 < 0 && o3 * o4 < 0;
}

}  // namespace

Box Box::empty() {
  return {INF, INF, -INF, -INF};
}

bool Box::valid() const {
  return x0 <= x1 && y0 <= y1;
}

void Box::include(Pt p) {
  x0 = std::fmin(x0, p.x);
  y0 = std::fmin(y0, p.y);
  x1 = std::fmax(x1, p.x);
  y1 = std::fmax(y1, p.y);
}

void Box::include(const Box& b) {
  x0 = std::fmin(x0, b.x0);
  y0 = std::fmin(y0, b.y0);
  x1 = std::fmax(x1, b.x1);
  y1 = std::fmax(y1, b.y1);
}

double box_gap(const Box& a, const Box& b) {
  const double dx = std::max({b.x0 - a.x1, a.x0 - b.x1, 0.0});
  const double dy = std::max({b.y0 - a.y1, a.y0 - b.y1, 0.0});
  return std::hypot(dx, dy);
}

double normalize_rotation(double degrees) {
  double r = std::fmod(degrees, 360.0);
  if (r < 0) r += 360.0;
  const double n = std::round(r);  // halves away from zero
  if (std::abs(r - n) < 0.001) r = n;
  if (r >= 360.0) r = 0;
  return r;
}

Pt Turn::apply(Pt p) const {
  const double x = bottom ? -p.x : p.x;
  return {x * c - p.y * s, x * s + p.y * c};
}

Turn turn_for(double degrees, bool bottom) {
  double t = std::fmod(bottom ? -degrees : degrees, 360.0);
  if (t < 0) t += 360.0;
  Turn turn;
  turn.bottom = bottom;
  if (t == 0) {
    turn.c = 1, turn.s = 0;
  } else if (t == 90) {
    turn.c = 0, turn.s = 1;
  } else if (t == 180) {
    turn.c = -1, turn.s = 0;
  } else if (t == 270) {
    turn.c = 0, turn.s = -1;
  } else {
    turn.c = std::cos(t * DEG);
    turn.s = std::sin(t * DEG);
  }
  return turn;
}

Pt rotate_point(Pt p, double degrees, bool bottom) {
  return turn_for(degrees, bottom).apply(p);
}

namespace {
Box turn_box(const Turn& t, const Box& b) {
  Box out = Box::empty();
  for (Pt corner : {Pt{b.x0, b.y0}, Pt{b.x1, b.y0}, Pt{b.x1, b.y1}, Pt{b.x0, b.y1}})
    out.include(t.apply(corner));
  return out;
}
}  // namespace

Box rotate_offset(const Box& box, double degrees, bool bottom) {
  return turn_box(turn_for(degrees, bottom), box);
}

std::vector<Pt> rotate_points(std::span<const Pt> points, double degrees, bool bottom) {
  const Turn t = turn_for(degrees, bottom);
  std::vector<Pt> out;
  out.reserve(points.size());
  for (Pt p : points) out.push_back(t.apply(p));
  return out;
}

std::vector<Box> rotate_boxes(std::span<const Box> boxes, double degrees, bool bottom) {
  const Turn t = turn_for(degrees, bottom);
  std::vector<Box> out;
  out.reserve(boxes.size());
  for (const Box& b : boxes) out.push_back(turn_box(t, b));
  return out;
}

Side side_of_vector(double u, double v) {
  if (std::abs(u) < 1e-6 && std::abs(v) < 1e-6) return SIDE_NONE;
  if (std::abs(u) >= std::abs(v)) return u > 0 ? SIDE_RIGHT : SIDE_LEFT;
  return v > 0 ? SIDE_TOP : SIDE_BOTTOM;
}

Pt side_direction(Side side) {
  switch (side) {
    case SIDE_RIGHT:
      return {1, 0};
    case SIDE_TOP:
      return {0, 1};
    case SIDE_LEFT:
      return {-1, 0};
    case SIDE_BOTTOM:
      return {0, -1};
    default:
      return {0, 0};
  }
}

Side rotate_side(Side side, double degrees, bool bottom) {
  if (side >= SIDE_NONE) return SIDE_NONE;
  const Pt d = rotate_point(side_direction(side), degrees, bottom);
  return side_of_vector(d.x, d.y);
}

std::vector<Side> rotate_sides(std::span<const Side> sides, double degrees, bool bottom) {
  const Turn t = turn_for(degrees, bottom);
  std::vector<Side> out;
  out.reserve(sides.size());
  for (Side s : sides) {
    if (s >= SIDE_NONE) {
      out.push_back(SIDE_NONE);
      continue;
    }
    const Pt d = t.apply(side_direction(s));
    out.push_back(side_of_vector(d.x, d.y));
  }
  return out;
}

std::vector<std::pair<std::size_t, std::size_t>> minimum_spanning_tree(std::span<const Pt> points) {
  const std::size_t n = points.size();
  std::vector<std::pair<std::size_t, std::size_t>> edges;
  if (n < 2) return edges;
  edges.reserve(n - 1);
  std::vector<double> best(n, INF);
  std::vector<std::size_t> parent(n, 0);
  std::vector<bool> in_tree(n, false);
  best[0] = 0;
  for (std::size_t step = 0; step < n; ++step) {
    std::size_t pick = n;
    for (std::size_t i = 0; i < n; ++i) {
      if (in_tree[i]) continue;
      if (pick == n || std::strong_order(best[i], best[pick]) < 0) pick = i;
    }
    in_tree[pick] = true;
    if (pick != 0) edges.emplace_back(parent[pick], pick);
    for (std::size_t i = 0; i < n; ++i) {
      if (in_tree[i]) continue;
      const double d = std::hypot(points[i].x - points[pick].x, points[i].y - points[pick].y);
      if (best[i] > d) {
        best[i] = d;
        parent[i] = pick;
      }
    }
  }
  return edges;
}

double segment_box_distance(const Box& box, Pt a, Pt b) {
  const double d = std::min(point_box_distance(box, a), point_box_distance(box, b));
  if (d <= 0) return 0;
  const Pt corners[4] = {{box.x0, box.y0}, {box.x1, box.y0}, {box.x1, box.y1}, {box.x0, box.y1}};
  for (int i = 0; i < 4; ++i)
    if (segments_cross(a, b, corners[i], corners[(i + 1) % 4])) return 0;
  double best = d;
  for (Pt c : corners) best = std::min(best, point_segment_distance(c, a, b));
  return best;
}

std::vector<Pt> arc_points(Pt centre, double radius, double start, double end, std::size_t n,
                           std::size_t first, std::size_t last) {
  std::vector<Pt> out;
  if (n == 0 || last < first) return out;
  out.reserve(last - first + 1);
  for (std::size_t i = first; i <= last; ++i) {
    const double t =
        (start + static_cast<double>(i) * (end - start) / static_cast<double>(n)) * DEG;
    out.push_back({centre.x + radius * std::cos(t), centre.y + radius * std::sin(t)});
    if (i == last) break;  // last may be the largest size_t
  }
  return out;
}

std::size_t arc_step_count(double start, double end) {
  const double steps = std::ceil(std::abs(end - start) / 5.0);
  // A sweep that does not read as a number, or an absurd one, still gets one step; the
  // count is capped so that a wild angle cannot ask for millions of points.
  if (!(steps >= 1)) return 1;
  return static_cast<std::size_t>(std::min(steps, 720.0));
}

std::string_view leading_letters(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() &&
         ((text[n] >= 'A' && text[n] <= 'Z') || (text[n] >= 'a' && text[n] <= 'z')))
    ++n;
  return text.substr(0, n);
}

Box footprint_points_box(std::span<const kv_geom::Point> points,
                         std::span<const std::optional<PartPlacement>> parts, std::size_t part) {
  Box box = Box::empty();
  const std::optional<PartPlacement>& place = parts[part];
  const Turn t = place ? turn_for(place->rotation, place->bottom) : Turn{};
  for (const kv_geom::Point& p : points) {
    if (!place) {
      box.include(Pt{static_cast<double>(p.x) / 1e6, static_cast<double>(p.y) / 1e6});
      continue;
    }
    const kv_geom::Point q = place->transform.apply(p);
    const Pt r = t.apply({static_cast<double>(q.x) / 1e6, static_cast<double>(q.y) / 1e6});
    box.include(Pt{r.x + place->at.x, r.y + place->at.y});
  }
  return box;
}

}  // namespace kv_place
