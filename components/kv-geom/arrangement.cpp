#include "kv-geom/arrangement.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "kv-geom/grid.hpp"

namespace kv_geom {
namespace {

// Up to this many edges, pairs and points are compared one by one rather than through a
// grid, which costs more to build than it saves.
constexpr std::size_t SMALL_EDGES = 48;

// ---------------------------------------------------------------------------------------
// Crossings and hot pixels.
//
// The hot pixels are the half-open unit squares [x - 1/2, x + 1/2) x [y - 1/2, y + 1/2)
// around grid points, so that every point of the plane lies in exactly one; that is what
// keeps edges bent through their centres from crossing.

I128 floor_div(I128 n, I128 d) {
  if (d < 0) {
    n = -n;
    d = -d;
  }
  const I128 q = n / d;
  return (n % d != 0 && n < 0) ? q - 1 : q;
}

// Where two segments that cross meet: the exact point when it lies on whole nanometres,
// else the pixel holding it (floor(p + 1/2) per axis); `whole` tells which.
Point crossing_at(const Segment& s1, const Segment& s2, bool& whole) {
  const I128 d1x = I128{s1.b.x} - s1.a.x, d1y = I128{s1.b.y} - s1.a.y;
  const I128 d2x = I128{s2.b.x} - s2.a.x, d2y = I128{s2.b.y} - s2.a.y;
  const I128 ex = I128{s2.a.x} - s1.a.x, ey = I128{s2.a.y} - s1.a.y;
  const I128 den = d1x * d2y - d1y * d2x;  // not 0: the segments cross
  const I128 t = ex * d2y - ey * d2x;      // the crossing is s1.a + d1 * t / den
  const I128 nx = I128{s1.a.x} * den + d1x * t, ny = I128{s1.a.y} * den + d1y * t;
  whole = nx % den == 0 && ny % den == 0;
  if (whole) return Point{static_cast<Coord>(nx / den), static_cast<Coord>(ny / den)};
  const I128 x = floor_div(2 * nx + den, 2 * den);
  const I128 y = floor_div(2 * ny + den, 2 * den);
  return Point{static_cast<Coord>(x), static_cast<Coord>(y)};
}

// Whether the segment meets the half-open pixel around h. In doubled coordinates the
// pixel is [l, r) x [b, t); it is met exactly when the closed box moved by (-e, -e), for an
// infinitesimal e, is: the separating axes of a segment and a box, with the move decided
// symbolically.
bool meets_pixel(const WeightedEdge& e, Point h) {
  const Point a{2 * e.a.x, 2 * e.a.y}, b{2 * e.b.x, 2 * e.b.y};
  const Coord l = 2 * h.x - 1, r = 2 * h.x + 1, lo = 2 * h.y - 1, hi = 2 * h.y + 1;
  if (std::max(a.x, b.x) < l || std::min(a.x, b.x) >= r || std::max(a.y, b.y) < lo ||
      std::min(a.y, b.y) >= hi) {
    return false;
  }
  // A corner exactly on the line moves to the side that (-1, -1) points to.
  const Coord slant = (b.y - a.y) - (b.x - a.x);
  const int tie = slant > 0 ? 1 : slant < 0 ? -1 : 0;
  int left = 0, right = 0;
  for (const Point c : {Point{l, lo}, Point{r, lo}, Point{r, hi}, Point{l, hi}}) {
    int s = orient(a, b, c);
    if (s == 0) s = tie;
    left += s > 0;
    right += s < 0;
  }
  return left < 4 && right < 4;
}

// Every edge cut at each of the points that lies strictly inside it (or, snapping, at
// every hot pixel it meets), in order along it.
std::vector<WeightedEdge> cut_at(const std::vector<WeightedEdge>& edges,
                                 const std::vector<Point>& extra, bool snap) {
  std::vector<Point> pts = extra;
  pts.reserve(extra.size() + 2 * edges.size());
  for (const WeightedEdge& e : edges) {
    pts.push_back(e.a);
    pts.push_back(e.b);
  }
  // A few points are tried one by one; more are bucketed in a grid first.
  std::optional<PointGrid> grid;
  if (edges.size() > SMALL_EDGES) {
    grid.emplace(std::move(pts));
  } else {
    std::sort(pts.begin(), pts.end());
    pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
  }
  auto near = [&](const WeightedEdge& e, auto&& f) {
    if (grid) {
      grid->near(e.a, e.b, snap ? 1.0 : 0.0, f);
    } else {
      for (const Point& p : pts) f(p);
    }
  };
  std::vector<WeightedEdge> out;
  out.reserve(edges.size());
  std::vector<Point> via;
  for (const WeightedEdge& e : edges) {
    via.clear();
    const Rect eb = Rect::from_corners(e.a, e.b);
    near(e, [&](Point p) {
      if (p == e.a || p == e.b) return;
      if (snap ? meets_pixel(e, p) : eb.contains_point(p) && cross(e.a, e.b, p) == 0) {
        via.push_back(p);
      }
    });
    const I128 dx = I128{e.b.x} - e.a.x, dy = I128{e.b.y} - e.a.y;
    auto along = [&](Point p) { return (I128{p.x} - e.a.x) * dx + (I128{p.y} - e.a.y) * dy; };
    std::sort(via.begin(), via.end(), [&](Point p, Point q) {
      const I128 tp = along(p), tq = along(q);
      return tp != tq ? tp < tq : p < q;
    });
    Point from = e.a;
    for (const Point& h : via) {
      out.push_back({from, h, e.subject, e.clip});
      from = h;
    }
    out.push_back({from, e.b, e.subject, e.clip});
  }
  return out;
}

// One round of snap rounding: every end and every rounded crossing point is a hot pixel,
// and each edge is bent through the centre of every hot pixel it passes, in order along
// it. Edges that met inside a pixel now meet at its centre; no new crossing can appear
// between edges bent this way, and a later round catches any the exact tests disagree on.
std::vector<WeightedEdge> snap_round(const std::vector<WeightedEdge>& edges,
                                     const std::vector<Point>& crossings) {
  return cut_at(edges, crossings, true);
}

// Edges cut at every crossing point (all on whole nanometres) and every end lying inside
// them, so that edges meet only at shared ends and overlapping stretches become equal.
std::vector<WeightedEdge> cut_exactly(const std::vector<WeightedEdge>& edges,
                                      const std::vector<Point>& crossings) {
  return cut_at(edges, crossings, false);
}

// Snap rounding can in principle need another round where the exact pixel tests and the
// rounded crossing points disagree; more than a few rounds never occur.
constexpr int SNAP_ROUNDS = 16;

// ---------------------------------------------------------------------------------------
// Rings from boundary edges.

struct PointHash {
  std::size_t operator()(const Point& p) const {
    std::uint64_t h = static_cast<std::uint64_t>(p.x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(p.y) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h);
  }
};

// Points where a ring runs straight on mark no corner of the region; they go.
void drop_straight_points(std::vector<Point>& ring) {
  const std::size_t n = ring.size();
  std::vector<Point> kept;
  kept.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Point prev = ring[(i + n - 1) % n], at = ring[i], next = ring[(i + 1) % n];
    const I128 ahead = (I128{at.x} - prev.x) * (I128{next.x} - at.x) +
                       (I128{at.y} - prev.y) * (I128{next.y} - at.y);
    if (cross(prev, at, next) != 0 || ahead <= 0) kept.push_back(at);
  }
  if (kept.size() != n) ring = std::move(kept);
}

// A ring that passes a point twice is cut there into loops that each pass through every
// point once; together they wind around every point as the ring did. Loops without area
// are dropped, and so are points where a loop runs straight on.
void split_pinches(std::vector<Point> ring, std::vector<std::vector<Point>>& out) {
  auto emit = [&out](std::vector<Point> loop) {
    drop_straight_points(loop);
    if (loop.size() >= 3 && ring_area2(loop) != 0) out.push_back(std::move(loop));
  };
  if (!has_repeated_point(ring)) {
    emit(std::move(ring));
    return;
  }
  std::vector<Point> stack;
  stack.reserve(ring.size());
  std::unordered_map<Point, std::size_t, PointHash> at;
  at.reserve(ring.size());
  for (const Point& p : ring) {
    auto found = at.find(p);
    if (found == at.end()) {
      at.emplace(p, stack.size());
      stack.push_back(p);
      continue;
    }
    const std::size_t k = found->second;
    std::vector<Point> loop(stack.begin() + static_cast<std::ptrdiff_t>(k), stack.end());
    for (std::size_t i = k + 1; i < stack.size(); ++i) at.erase(stack[i]);
    stack.resize(k + 1);
    emit(std::move(loop));
  }
  emit(std::move(stack));
}

Point direction(Point from, Point to) {
  return {to.x - from.x, to.y - from.y};
}

// Rings traced from directed edges that meet only at their ends, taking at each vertex the
// widest turn (the first outgoing edge counter-clockwise from the way back), so that two
// lobes meeting at a point keep one outer ring around the hole they enclose. Rings that
// still pass a vertex twice are then cut there.
std::vector<std::vector<Point>> trace_rings(const std::vector<Segment>& kept) {
  struct End {
    Point v;
    Point dir;
    std::uint32_t edge;
    bool out;
  };
  std::vector<End> ends;
  ends.reserve(2 * kept.size());
  for (std::uint32_t e = 0; e < kept.size(); ++e) {
    const Segment& x = kept[e];
    ends.push_back({x.a, direction(x.a, x.b), e, true});
    ends.push_back({x.b, direction(x.b, x.a), e, false});
  }
  std::sort(ends.begin(), ends.end(), [](const End& l, const End& r) {
    if (l.v != r.v) return l.v < r.v;
    if (angle_less(l.dir, r.dir)) return true;
    if (angle_less(r.dir, l.dir)) return false;
    return l.edge < r.edge;
  });
  std::vector<std::uint32_t> next(kept.size(), UINT32_MAX);
  std::vector<bool> taken;
  for (std::size_t i = 0; i < ends.size();) {
    std::size_t j = i;
    while (j < ends.size() && ends[j].v == ends[i].v) ++j;
    const std::size_t m = j - i;
    taken.assign(m, false);
    for (std::size_t k = 0; k < m; ++k) {
      if (ends[i + k].out) continue;
      for (std::size_t step = 1; step <= m; ++step) {
        const std::size_t t = (k + step) % m;
        if (ends[i + t].out && !taken[t]) {
          taken[t] = true;
          next[ends[i + k].edge] = ends[i + t].edge;
          break;
        }
      }
    }
    i = j;
  }
  std::vector<std::vector<Point>> out;
  std::vector<bool> used(kept.size(), false);
  for (std::uint32_t e = 0; e < kept.size(); ++e) {
    if (used[e]) continue;
    std::vector<Point> ring;
    std::uint32_t at = e;
    for (std::size_t guard = 0; guard < kept.size() && at != UINT32_MAX && !used[at]; ++guard) {
      used[at] = true;
      ring.push_back(kept[at].a);
      at = next[at];
    }
    split_pinches(std::move(ring), out);
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// The plane graph of edges that meet only at shared ends, and the windings of its faces.

struct Winding {
  std::int64_t subject = 0;
  std::int64_t clip = 0;
};

bool fill_covers(std::int64_t w, FillRule fill) {
  switch (fill) {
    case FillRule::NonZero:
      return w != 0;
    case FillRule::EvenOdd:
      return (w & 1) != 0;
    case FillRule::Positive:
      return w > 0;
    case FillRule::Negative:
      return w < 0;
  }
  return false;
}

bool rule_covers(Winding w, OverlayRule rule, FillRule fill) {
  const bool s = fill_covers(w.subject, fill);
  const bool c = fill_covers(w.clip, fill);
  switch (rule) {
    case OverlayRule::Subject:
      return s;
    case OverlayRule::Intersect:
      return s && c;
    case OverlayRule::Union:
      return s || c;
    case OverlayRule::Difference:
      return s && !c;
    case OverlayRule::Xor:
      return s != c;
  }
  return false;
}

class PlaneGraph {
 public:
  static constexpr std::uint32_t NONE = UINT32_MAX;

  explicit PlaneGraph(const std::vector<WeightedEdge>& edges) {
    net_edges(edges);
    if (net_.empty()) return;
    build_vertices();
    order_around_vertices();
    trace_faces();
    find_components();
    spread_windings();
  }

  // The netted edges on which the region changes, each directed with the region on its
  // left.
  std::vector<Segment> boundary(OverlayRule rule, FillRule fill) const {
    std::vector<Segment> out;
    for (std::uint32_t u = 0; u < net_.size(); ++u) {
      const bool left = rule_covers(wind_[face_[2 * u]], rule, fill);
      const bool right = rule_covers(wind_[face_[2 * u + 1]], rule, fill);
      if (left == right) continue;
      out.push_back(left ? Segment{net_[u].p, net_[u].q} : Segment{net_[u].q, net_[u].p});
    }
    return out;
  }

 private:
  // Netted edge p < q: copies p->q less copies q->p, for the subject and the clip.
  struct Net {
    Point p;
    Point q;
    Winding m;
  };

  // Copies of an edge become one edge with its multiplicities; edges that cancel go.
  void net_edges(const std::vector<WeightedEdge>& edges) {
    std::vector<Net> dir;
    dir.reserve(edges.size());
    for (const WeightedEdge& e : edges) {
      if (e.a == e.b) continue;
      if (e.a < e.b) {
        dir.push_back({e.a, e.b, {e.subject, e.clip}});
      } else {
        dir.push_back({e.b, e.a, {-std::int64_t{e.subject}, -std::int64_t{e.clip}}});
      }
    }
    std::sort(dir.begin(), dir.end(),
              [](const Net& l, const Net& r) { return l.p != r.p ? l.p < r.p : l.q < r.q; });
    for (std::size_t i = 0; i < dir.size();) {
      std::size_t j = i;
      Winding m;
      for (; j < dir.size() && dir[j].p == dir[i].p && dir[j].q == dir[i].q; ++j) {
        m.subject += dir[j].m.subject;
        m.clip += dir[j].m.clip;
      }
      if (m.subject != 0 || m.clip != 0) net_.push_back({dir[i].p, dir[i].q, m});
      i = j;
    }
  }

  // Half-edge h: 2u runs p->q, 2u+1 runs q->p.
  void build_vertices() {
    verts_.reserve(2 * net_.size());
    for (const Net& e : net_) {
      verts_.push_back(e.p);
      verts_.push_back(e.q);
    }
    std::sort(verts_.begin(), verts_.end());
    verts_.erase(std::unique(verts_.begin(), verts_.end()), verts_.end());
    auto vid = [&](Point p) {
      return static_cast<std::uint32_t>(std::lower_bound(verts_.begin(), verts_.end(), p) -
                                        verts_.begin());
    };
    origin_.resize(2 * net_.size());
    for (std::size_t u = 0; u < net_.size(); ++u) {
      origin_[2 * u] = vid(net_[u].p);
      origin_[2 * u + 1] = vid(net_[u].q);
    }
  }

  Point from(std::uint32_t h) const { return verts_[origin_[h]]; }
  Point to(std::uint32_t h) const { return verts_[origin_[h ^ 1u]]; }
  Winding mult(std::uint32_t h) const {
    const Winding m = net_[h / 2].m;
    return (h & 1u) ? Winding{-m.subject, -m.clip} : m;
  }

  // Outgoing half-edges around each vertex, counter-clockwise.
  void order_around_vertices() {
    const std::size_t nh = origin_.size();
    start_.assign(verts_.size() + 1, 0);
    for (std::uint32_t o : origin_) ++start_[o + 1];
    for (std::size_t i = 1; i < start_.size(); ++i) start_[i] += start_[i - 1];
    around_.resize(nh);
    std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
    for (std::uint32_t h = 0; h < nh; ++h) around_[fill[origin_[h]]++] = h;
    pos_.resize(nh);
    for (std::size_t v = 0; v < verts_.size(); ++v) {
      auto b = around_.begin() + start_[v], e = around_.begin() + start_[v + 1];
      std::sort(b, e, [&](std::uint32_t l, std::uint32_t r) {
        const Point dl = direction(from(l), to(l)), dr = direction(from(r), to(r));
        if (angle_less(dl, dr)) return true;
        if (angle_less(dr, dl)) return false;
        return l < r;
      });
      for (std::uint32_t k = start_[v]; k < start_[v + 1]; ++k) pos_[around_[k]] = k - start_[v];
    }
  }

  // The face on the left of h continues with the outgoing edge just clockwise of the way
  // back.
  std::uint32_t next_of(std::uint32_t h) const {
    const std::uint32_t t = h ^ 1u;
    const std::uint32_t v = origin_[t];
    const std::uint32_t k = start_[v + 1] - start_[v];
    return around_[start_[v] + (pos_[t] + k - 1) % k];
  }

  void trace_faces() {
    const std::size_t nh = origin_.size();
    face_.assign(nh, NONE);
    for (std::uint32_t h0 = 0; h0 < nh; ++h0) {
      if (face_[h0] != NONE) continue;
      const auto f = static_cast<std::uint32_t>(face_first_.size());
      I128 a2 = 0;
      std::uint32_t h = h0;
      for (std::size_t guard = 0; guard <= nh && face_[h] == NONE; ++guard) {
        face_[h] = f;
        const Point p = from(h), q = to(h);
        a2 += I128{p.x} * q.y - I128{q.x} * p.y;
        h = next_of(h);
      }
      face_first_.push_back(h0);
      face_area_.push_back(a2);
    }
  }

  // Components of the graph (they share no point), each named by its lowest vertex, with
  // its edges, its box and its outside face (the one its traced cycle runs clockwise:
  // every edge lies on a cycle, since the windings balance at every vertex).
  void find_components() {
    comp_.resize(verts_.size());
    std::iota(comp_.begin(), comp_.end(), 0u);
    auto root = [&](std::uint32_t i) {
      while (comp_[i] != i) {
        comp_[i] = comp_[comp_[i]];
        i = comp_[i];
      }
      return i;
    };
    for (std::size_t u = 0; u < net_.size(); ++u) {
      const std::uint32_t a = root(origin_[2 * u]), b = root(origin_[2 * u + 1]);
      if (a != b) comp_[std::max(a, b)] = std::min(a, b);
    }
    for (std::uint32_t v = 0; v < verts_.size(); ++v) comp_[v] = root(v);
    std::vector<std::uint32_t> index_of(verts_.size(), NONE);
    for (std::uint32_t v = 0; v < verts_.size(); ++v) {
      if (comp_[v] == v) {
        index_of[v] = static_cast<std::uint32_t>(roots_.size());
        roots_.push_back(v);
      }
    }
    for (std::uint32_t& c : comp_) c = index_of[c];
    outside_.assign(roots_.size(), NONE);
    for (std::uint32_t f = 0; f < face_first_.size(); ++f) {
      if (face_area_[f] >= 0) continue;
      const std::uint32_t c = comp_[origin_[face_first_[f]]];
      if (outside_[c] == NONE) outside_[c] = f;
    }
    // Edges by component, counted first and then placed.
    comp_edges_.assign(roots_.size() + 1, 0);
    for (std::size_t u = 0; u < net_.size(); ++u) ++comp_edges_[comp_[origin_[2 * u]] + 1];
    for (std::size_t i = 1; i < comp_edges_.size(); ++i) comp_edges_[i] += comp_edges_[i - 1];
    by_comp_.resize(net_.size());
    std::vector<std::uint32_t> fill(comp_edges_.begin(), comp_edges_.end() - 1);
    for (std::uint32_t u = 0; u < net_.size(); ++u) by_comp_[fill[comp_[origin_[2 * u]]]++] = u;
    comp_box_.resize(roots_.size());
    for (std::size_t k = 0; k < roots_.size(); ++k) {
      const Net& first = net_[by_comp_[comp_edges_[k]]];
      Rect r = Rect::from_corners(first.p, first.q);
      for (std::uint32_t i = comp_edges_[k]; i < comp_edges_[k + 1]; ++i) {
        r = r.include(net_[by_comp_[i]].p).include(net_[by_comp_[i]].q);
      }
      comp_box_[k] = r;
    }
  }

  // The winding of component k's edges around p, which lies on none of them.
  Winding winding_of(std::size_t k, Point p) const {
    Winding w;
    for (std::uint32_t i = comp_edges_[k]; i < comp_edges_[k + 1]; ++i) {
      const Net& e = net_[by_comp_[i]];
      int side = 0;
      if (e.p.y <= p.y && p.y < e.q.y && cross(e.p, e.q, p) > 0) side = 1;
      if (e.q.y <= p.y && p.y < e.p.y && cross(e.p, e.q, p) < 0) side = -1;
      w.subject += side * e.m.subject;
      w.clip += side * e.m.clip;
    }
    return w;
  }

  // Each component's outside face takes its winding from the other components around its
  // lowest vertex; the windings then spread across edges (left minus right is the
  // multiplicity).
  void spread_windings() {
    // Components whose boxes hold a point, found through a grid over the boxes.
    Rect all = comp_box_[0];
    for (const Rect& b : comp_box_) all = Rect::union_(all, b);
    const CellGrid grid(all, roots_.size());
    std::vector<std::uint32_t> start(grid.count() + 1, 0);
    auto each_cell = [&](const Rect& b, auto&& f) { grid.cells_in(b, f); };
    for (const Rect& b : comp_box_) each_cell(b, [&](std::size_t c) { ++start[c + 1]; });
    for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    std::vector<std::uint32_t> in_cell(start.back());
    {
      std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
      for (std::uint32_t k = 0; k < comp_box_.size(); ++k) {
        each_cell(comp_box_[k], [&](std::size_t c) { in_cell[fill[c]++] = k; });
      }
    }
    wind_.assign(face_first_.size(), Winding{});
    std::vector<bool> known(face_first_.size(), false);
    std::vector<std::uint32_t> queue;
    const std::size_t nh = origin_.size();
    for (std::size_t k = 0; k < roots_.size(); ++k) {
      const Point p = verts_[roots_[k]];
      Winding w;
      const std::size_t c = grid.cell(p);
      for (std::uint32_t i = start[c]; i < start[c + 1]; ++i) {
        const std::uint32_t other = in_cell[i];
        if (other == k || !comp_box_[other].contains_point(p)) continue;
        const Winding add = winding_of(other, p);
        w.subject += add.subject;
        w.clip += add.clip;
      }
      const std::uint32_t f0 = outside_[k];
      if (f0 == NONE) continue;  // cannot happen for balanced edges
      wind_[f0] = w;
      known[f0] = true;
      queue.assign(1, f0);
      while (!queue.empty()) {
        const std::uint32_t f = queue.back();
        queue.pop_back();
        std::uint32_t h = face_first_[f];
        for (std::size_t guard = 0; guard <= nh; ++guard) {
          const std::uint32_t g = face_[h ^ 1u];
          if (!known[g]) {
            const Winding m = mult(h);
            wind_[g] = Winding{wind_[f].subject - m.subject, wind_[f].clip - m.clip};
            known[g] = true;
            queue.push_back(g);
          }
          h = next_of(h);
          if (h == face_first_[f]) break;
        }
      }
    }
  }

  std::vector<Net> net_;
  std::vector<Point> verts_;
  std::vector<std::uint32_t> origin_;
  std::vector<std::uint32_t> start_, around_, pos_;
  std::vector<std::uint32_t> face_, face_first_;
  std::vector<I128> face_area_;
  std::vector<std::uint32_t> comp_, roots_, outside_, comp_edges_, by_comp_;
  std::vector<Rect> comp_box_;
  std::vector<Winding> wind_;
};

}  // namespace

void append_ring_edges(std::vector<WeightedEdge>& out, RingRef ring, bool clip) {
  const std::size_t n = ring.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Point a = ring[i], b = ring[i + 1 == n ? 0 : i + 1];
    if (a != b) out.push_back({a, b, clip ? 0 : 1, clip ? 1 : 0});
  }
}

bool has_repeated_point(std::span<const Point> points) {
  if (points.size() <= 16) {
    for (std::size_t i = 0; i < points.size(); ++i) {
      for (std::size_t j = i + 1; j < points.size(); ++j) {
        if (points[i] == points[j]) return true;
      }
    }
    return false;
  }
  if (points.size() >= (std::size_t{1} << 30)) {
    std::vector<Point> sorted(points.begin(), points.end());
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
  }
  // An open-addressed table of point numbers at most half full: each point either finds
  // its equal on the way to a free slot or takes it. Faster than sorting a copy, which
  // every overlay of many rings did.
  const std::size_t size = std::bit_ceil(points.size() * 2);
  const std::size_t mask = size - 1;
  constexpr std::uint32_t FREE = UINT32_MAX;
  std::vector<std::uint32_t> slots(size, FREE);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point p = points[i];
    std::uint64_t h = static_cast<std::uint64_t>(p.x) * 0x9E3779B97F4A7C15ULL ^
                      static_cast<std::uint64_t>(p.y);
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 29;
    for (std::size_t at = h & mask;; at = (at + 1) & mask) {
      if (slots[at] == FREE) {
        slots[at] = static_cast<std::uint32_t>(i);
        break;
      }
      if (points[slots[at]] == p) return true;
    }
  }
  return false;
}

// Every pair of edges whose cells meet is classified exactly. A shared end is the one
// contact left alone here: within a ring it shows as a repeated point, checked apart.
Contacts find_contacts(std::span<const WeightedEdge> edges, ContactScan scan) {
  Contacts out;
  // Classifies one pair; true when the scan can stop.
  auto meet = [&](const WeightedEdge& e, const WeightedEdge& f) {
    if (std::max(f.a.x, f.b.x) < std::min(e.a.x, e.b.x) ||
        std::min(f.a.x, f.b.x) > std::max(e.a.x, e.b.x) ||
        std::max(f.a.y, f.b.y) < std::min(e.a.y, e.b.y) ||
        std::min(f.a.y, f.b.y) > std::max(e.a.y, e.b.y)) {
      return false;
    }
    const Segment se{e.a, e.b}, sf{f.a, f.b};
    switch (Segment::intersection_kind(se, sf)) {
      case SegmentIntersection::Disjoint:
        return false;
      case SegmentIntersection::Cross: {
        out.crossing = true;
        if (scan == ContactScan::UntilAny) return true;
        if (scan == ContactScan::Collect) {
          bool whole = true;
          out.crossings.push_back(crossing_at(se, sf, whole));
          out.whole = out.whole && whole;
        }
        return false;
      }
      case SegmentIntersection::Overlap:
        out.touching = true;
        break;
      case SegmentIntersection::Touch:
        if (e.a != f.a && e.a != f.b && e.b != f.a && e.b != f.b) out.touching = true;
        break;
    }
    return out.touching && scan != ContactScan::Collect;
  };
  auto finish = [&]() {
    std::sort(out.crossings.begin(), out.crossings.end());
    out.crossings.erase(std::unique(out.crossings.begin(), out.crossings.end()),
                        out.crossings.end());
    return out;
  };
  // A few edges are compared pair by pair; more are bucketed in a grid first.
  if (edges.size() <= SMALL_EDGES) {
    for (std::size_t i = 0; i < edges.size(); ++i) {
      for (std::size_t j = i + 1; j < edges.size(); ++j) {
        if (meet(edges[i], edges[j])) return out;
      }
    }
    return finish();
  }
  bool stopped = false;
  for_each_close_pair(
      edges.size(),
      [&](std::size_t i) {
        return Segment{edges[i].a, edges[i].b};
      },
      [&](std::size_t i, std::size_t j) {
        stopped = meet(edges[i], edges[j]);
        return !stopped;
      });
  if (stopped) return out;
  return finish();
}

namespace {

// A ring's edges bucketed by rows of y, so that the winding around a point looks only at
// the edges whose height spans the point's row.
class RingRows {
 public:
  explicit RingRows(RingRef ring) : ring_(ring) {
    const Rect box = ring_box(ring);
    y0_ = double(box.min_y);
    rows_ = std::max<std::size_t>(1, static_cast<std::size_t>(std::sqrt(double(ring.size()))));
    const double span = double(box.max_y) - y0_;
    inv_ = span > 0 ? double(rows_) / span : 0.0;
    start_.assign(rows_ + 1, 0);
    for_rows([&](std::size_t r, std::uint32_t) { ++start_[r + 1]; });
    for (std::size_t r = 1; r <= rows_; ++r) start_[r] += start_[r - 1];
    edges_.resize(start_.back());
    std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
    for_rows([&](std::size_t r, std::uint32_t i) { edges_[fill[r]++] = i; });
  }

  // The winding number around p, which lies on no edge.
  std::int64_t winding(Point p) const {
    const std::size_t r = row(double(p.y));
    std::int64_t w = 0;
    const std::size_t n = ring_.size();
    for (std::uint32_t k = start_[r]; k < start_[r + 1]; ++k) {
      const std::uint32_t i = edges_[k];
      const Point a = ring_[i], b = ring_[i + 1 == n ? 0 : i + 1];
      if (a.y <= p.y && p.y < b.y && cross(a, b, p) > 0) ++w;
      if (b.y <= p.y && p.y < a.y && cross(a, b, p) < 0) --w;
    }
    return w;
  }

 private:
  std::size_t row(double y) const {
    return static_cast<std::size_t>(
        std::clamp(std::floor((y - y0_) * inv_), 0.0, double(rows_ - 1)));
  }
  template <class F>
  void for_rows(F&& f) const {
    const std::size_t n = ring_.size();
    for (std::uint32_t i = 0; i < n; ++i) {
      const Point a = ring_[i], b = ring_[i + 1 == n ? 0 : i + 1];
      const std::size_t r1 = row(double(std::max(a.y, b.y)));
      for (std::size_t r = row(double(std::min(a.y, b.y))); r <= r1; ++r) f(r, i);
    }
  }

  RingRef ring_;
  double y0_ = 0, inv_ = 0;
  std::size_t rows_ = 1;
  std::vector<std::uint32_t> start_, edges_;
};

// Rings of up to this many points are walked whole for a winding number.
constexpr std::size_t ROWS_MIN_POINTS = 64;

}  // namespace

std::vector<std::vector<Point>> apart_region_rings(std::span<const RingRef> subject,
                                                   std::span<const RingRef> clip, OverlayRule rule,
                                                   FillRule fill) {
  const std::size_t n = subject.size() + clip.size();
  auto ring_at = [&](std::size_t i) {
    return i < subject.size() ? subject[i] : clip[i - subject.size()];
  };
  std::vector<Rect> boxes(n);
  Rect all = ring_box(ring_at(0));
  for (std::size_t i = 0; i < n; ++i) {
    boxes[i] = ring_box(ring_at(i));
    all = Rect::union_(all, boxes[i]);
  }
  // Ring numbers by the grid cells their boxes meet, counted first and then placed.
  const CellGrid grid(all, n);
  std::vector<std::uint32_t> start(grid.count() + 1, 0);
  for (const Rect& b : boxes) grid.cells_in(b, [&](std::size_t c) { ++start[c + 1]; });
  for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  std::vector<std::uint32_t> in_cell(start.back());
  {
    std::vector<std::uint32_t> fill_at(start.begin(), start.end() - 1);
    for (std::uint32_t i = 0; i < n; ++i) {
      grid.cells_in(boxes[i], [&](std::size_t c) { in_cell[fill_at[c]++] = i; });
    }
  }
  // Row indexes of the large rings, built when first asked.
  std::vector<std::unique_ptr<RingRows>> rows(n);
  auto winding = [&](std::size_t j, Point p) -> std::int64_t {
    const RingRef ring = ring_at(j);
    if (ring.size() <= ROWS_MIN_POINTS) return ring_winding(ring, p).value_or(0);
    if (!rows[j]) rows[j] = std::make_unique<RingRows>(ring);
    return rows[j]->winding(p);
  };
  std::vector<std::vector<Point>> out;
  for (std::size_t i = 0; i < n; ++i) {
    const RingRef ring = ring_at(i);
    const I128 a2 = ring_area2(ring);
    if (a2 == 0) continue;
    // The windings of the other rings around the ring's first point, which lies on none
    // of them; near the ring on its outer side they are the same.
    const Point p = ring[0];
    Winding outside;
    const std::size_t c = grid.cell(p);
    for (std::uint32_t k = start[c]; k < start[c + 1]; ++k) {
      const std::uint32_t j = in_cell[k];
      if (j == i || !boxes[j].contains_point(p)) continue;
      const std::int64_t w = winding(j, p);
      (j < subject.size() ? outside.subject : outside.clip) += w;
    }
    // Crossing the ring from its outer side inwards adds its own turn.
    Winding inside = outside;
    (i < subject.size() ? inside.subject : inside.clip) += a2 > 0 ? 1 : -1;
    const bool in = rule_covers(inside, rule, fill), out_side = rule_covers(outside, rule, fill);
    if (in == out_side) continue;
    // The region on the left: a counter-clockwise ring when its inside is covered.
    std::vector<Point> kept(ring.begin(), ring.end());
    if ((a2 > 0) != in) std::reverse(kept.begin(), kept.end());
    drop_straight_points(kept);
    out.push_back(std::move(kept));
  }
  return out;
}

std::optional<std::vector<std::vector<Point>>> region_rings(std::vector<WeightedEdge> edges,
                                                            OverlayRule rule, FillRule fill,
                                                            const Contacts* known) {
  for (int round = 0;; ++round) {
    const Contacts contacts =
        round == 0 && known ? *known : find_contacts(edges, ContactScan::Collect);
    // Crossings on whole nanometres are cut exactly; any other needs snap rounding, which
    // moves every edge by under a nanometre.
    if (!contacts.crossing || contacts.whole) {
      edges = cut_exactly(edges, contacts.crossings);
      break;
    }
    if (round == SNAP_ROUNDS) return std::nullopt;
    edges = snap_round(edges, contacts.crossings);
  }
  const PlaneGraph graph(edges);
  return trace_rings(graph.boundary(rule, fill));
}

}  // namespace kv_geom
