#include "kv-board/pad.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "kv-geom/offset.hpp"
#include "kv-geom/shapes.hpp"
#include "kv-geom/transform.hpp"

namespace kv_board {

namespace {

using kv_geom::CenteredRect;
using kv_geom::Contour;
using kv_geom::GeomResult;
using kv_geom::sat_add;
using kv_geom::sat_sub;

constexpr Point ORIGIN{0, 0};

Coord twice(Coord v) {
  return sat_add(v, v);
}

CenteredRect centred(Coord w, Coord h) {
  return CenteredRect{.center = ORIGIN, .width = w, .height = h};
}

// A pen is never negative: a side at or below zero draws a line of no width.
Coord pen(Coord w) {
  return std::max<Coord>(w, 0);
}

// The stroke of a w × h rectangle swept by a pen of diameter d: the inner rectangle
// (w − d) × (h − d) drawn with the pen, collapsing to a segment or a dot.
GeomResult<Stroke> swept_rect(Coord w, Coord h, Coord d) {
  const Coord iw = sat_sub(w, d);
  const Coord ih = sat_sub(h, d);
  if (iw <= 0 && ih <= 0) return Stroke::dot(ORIGIN, pen(d));
  if (iw <= 0) return Stroke::segment({0, -(ih / 2)}, {0, ih - ih / 2}, pen(w));
  if (ih <= 0) return Stroke::segment({-(iw / 2), 0}, {iw - iw / 2, 0}, pen(h));
  auto ring = centred(iw, ih).contour();
  if (!ring) return std::unexpected(ring.error());
  return Stroke::polygon(Polygon{std::move(*ring), {}}, pen(d));
}

GeomResult<Stroke> frame_stroke(const BoardPadShape& shape) {
  using S = BoardPadShape;
  return std::visit(
      [&](const auto& s) -> GeomResult<Stroke> {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, S::Circle>) {
          return Stroke::dot(ORIGIN, pen(s.diameter));
        } else if constexpr (std::is_same_v<T, S::Rect>) {
          if (s.width <= 0 && s.height <= 0) return Stroke::dot(ORIGIN, 0);
          if (s.width <= 0)
            return Stroke::segment({0, -(s.height / 2)}, {0, s.height - s.height / 2},
                                   pen(s.width));
          if (s.height <= 0)
            return Stroke::segment({-(s.width / 2), 0}, {s.width - s.width / 2, 0}, pen(s.height));
          auto ring = centred(s.width, s.height).contour();
          if (!ring) return std::unexpected(ring.error());
          return Stroke::polygon(Polygon{std::move(*ring), {}}, 0);
        } else if constexpr (std::is_same_v<T, S::RoundRect>) {
          return swept_rect(s.width, s.height, twice(s.radius));
        } else if constexpr (std::is_same_v<T, S::Oval>) {
          return swept_rect(s.width, s.height, twice(std::min(s.width, s.height) / 2));
        } else if constexpr (std::is_same_v<T, S::ChamferedRect>) {
          auto ring = shape.polygons(PAD_STROKE_TOLERANCE);
          if (!ring) return std::unexpected(ring.error());
          return Stroke::polygon(Polygon{std::move(*ring), {}}, 0);
        } else {
          return Stroke::polygon(Polygon{Contour{s.points}, {}}, 0);
        }
      },
      shape.shape);
}

}  // namespace

std::expected<Stroke, std::string> pad_stroke(const BoardPadShape& shape, double rotation,
                                              Point position, const Phrase& label) {
  auto local = frame_stroke(shape);
  if (!local) return std::unexpected(context_message(label, local.error()));
  auto transform = kv_geom::Transform::new_(rotation, false, position);
  if (!transform) return std::unexpected(context_message(label, transform.error()));
  Stroke out = std::move(*local);
  if (auto* p = std::get_if<Point>(&out.shape)) {
    *p = transform->apply(*p);
  } else if (auto* s = std::get_if<Segment>(&out.shape)) {
    const Point a = transform->apply(s->a);
    const Point b = transform->apply(s->b);
    if (a == b) {
      out.shape = a;
    } else {
      *s = Segment{a, b};
    }
  } else {
    auto& polygon = std::get<Polygon>(out.shape);
    polygon = transform->apply_polygon(polygon);
  }
  return out;
}

Rect capsule_bounds(const Capsule& capsule) {
  Rect box;
  if (const auto* p = std::get_if<Point>(&capsule.shape)) {
    box = Rect{p->x, p->y, p->x, p->y};
  } else {
    const auto& s = std::get<Segment>(capsule.shape);
    box = Rect::from_corners(s.a, s.b);
  }
  return box.inflate(kv_geom::clamp_to_coord((I128{capsule.width} + 1) / 2));
}

// ---- BoardPadShape ----

GeomResult<Contour> BoardPadShape::polygons(ArcTolerance tolerance) const {
  return std::visit(
      [&](const auto& s) -> GeomResult<Contour> {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, Circle>) {
          return Contour::circle(ORIGIN, s.diameter / 2, tolerance);
        } else if constexpr (std::is_same_v<T, Rect>) {
          return centred(s.width, s.height).contour();
        } else if constexpr (std::is_same_v<T, RoundRect>) {
          return Contour::rounded_rect(centred(s.width, s.height), s.radius, tolerance);
        } else if constexpr (std::is_same_v<T, Oval>) {
          return Contour::oval(centred(s.width, s.height), tolerance);
        } else if constexpr (std::is_same_v<T, ChamferedRect>) {
          return Contour::chamfered_rect(centred(s.width, s.height), s.radius,
                                         {s.chamfer_bottom_left, s.chamfer_bottom_right,
                                          s.chamfer_top_right, s.chamfer_top_left},
                                         tolerance);
        } else {
          return Contour{s.points};
        }
      },
      shape);
}

std::optional<BoardPadShape> BoardPadShape::grown(Coord mx, Coord my) const {
  const Coord m = std::min(mx, my);
  return std::visit(
      [&](const auto& s) -> std::optional<BoardPadShape> {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, Circle>) {
          const Coord d = sat_add(s.diameter, twice(m));
          if (d <= 0) return std::nullopt;
          return BoardPadShape{Circle{d}};
        } else if constexpr (std::is_same_v<T, Custom>) {
          if (mx == 0 && my == 0) return *this;
          auto set = kv_geom::offset_polygon(PolygonSet::from_contour(Contour{s.points}), m,
                                             kv_geom::OffsetJoin::round(), CUSTOM_GROW_TOLERANCE);
          if (!set || set->empty() || set->polygons.front().outer.empty()) return std::nullopt;
          return BoardPadShape{Custom{std::move(set->polygons.front().outer.points)}};
        } else {
          const Coord w = sat_add(s.width, twice(mx));
          const Coord h = sat_add(s.height, twice(my));
          if (w <= 0 || h <= 0) return std::nullopt;
          if constexpr (std::is_same_v<T, Rect>) {
            return BoardPadShape{Rect{w, h}};
          } else if constexpr (std::is_same_v<T, Oval>) {
            return BoardPadShape{Oval{w, h}};
          } else if constexpr (std::is_same_v<T, RoundRect>) {
            const Coord r = std::min(std::max<Coord>(0, sat_add(s.radius, m)), std::min(w, h) / 2);
            return BoardPadShape{RoundRect{w, h, r}};
          } else {
            // An uncut corner stays uncut; a cut that shrinks away leaves the corner square.
            auto cut = [&](Coord c) -> Coord {
              const Coord g = sat_add(c, m);
              return c >= 1 && g >= 1 ? g : 0;
            };
            return BoardPadShape{ChamferedRect{
                w, h, std::max<Coord>(0, sat_add(s.radius, m)), cut(s.chamfer_bottom_left),
                cut(s.chamfer_bottom_right), cut(s.chamfer_top_right), cut(s.chamfer_top_left)}};
          }
        }
      },
      shape);
}

GeomResult<PolygonSet> BoardPadShape::grown_polygons(Coord margin, ArcTolerance tolerance) const {
  const Coord m = margin;
  auto offset = [&]() -> GeomResult<PolygonSet> {
    auto ring = polygons(tolerance);
    if (!ring) return std::unexpected(ring.error());
    return kv_geom::offset_polygon(PolygonSet::from_contour(std::move(*ring)), m,
                                   kv_geom::OffsetJoin::round(), tolerance);
  };
  auto rounded = [&](Coord w, Coord h, Coord r) -> GeomResult<PolygonSet> {
    const Coord gw = sat_add(w, twice(m));
    const Coord gh = sat_add(h, twice(m));
    if (gw <= 0 || gh <= 0) return PolygonSet{};
    return PolygonSet::rounded_rect(centred(gw, gh), r, tolerance);
  };
  return std::visit(
      [&](const auto& s) -> GeomResult<PolygonSet> {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, Circle>) {
          const Coord d = sat_add(s.diameter, twice(m));
          if (d <= 0) return PolygonSet{};
          return PolygonSet::circle(ORIGIN, d / 2, tolerance);
        } else if constexpr (std::is_same_v<T, Rect>) {
          if (m < 0) return offset();
          return rounded(s.width, s.height, m);
        } else if constexpr (std::is_same_v<T, RoundRect>) {
          const Coord r = sat_add(s.radius, m);
          if (r < 0) return offset();
          return rounded(s.width, s.height, r);
        } else if constexpr (std::is_same_v<T, Oval>) {
          const Coord gw = sat_add(s.width, twice(m));
          const Coord gh = sat_add(s.height, twice(m));
          if (gw <= 0 || gh <= 0) return PolygonSet{};
          return PolygonSet::oval(centred(gw, gh), tolerance);
        } else {
          return offset();
        }
      },
      shape);
}

Coord BoardPadShape::half_width() const {
  return std::visit(
      [](const auto& s) -> Coord {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, Circle>) {
          return s.diameter / 2;
        } else if constexpr (std::is_same_v<T, Custom>) {
          if (s.points.empty()) return 0;
          Coord hi = s.points.front().x;
          Coord lo = hi;
          for (const Point& p : s.points) {
            hi = std::max(hi, p.x);
            lo = std::min(lo, p.x);
          }
          return std::max(hi, kv_geom::sat_neg(lo));
        } else {
          return s.width / 2;
        }
      },
      shape);
}

// ---- BoardPad ----

bool BoardPad::on_layer(CopperCode layer) const {
  return std::find(layers.begin(), layers.end(), layer) != layers.end();
}

Rect BoardPad::bounds() const {
  return stroke.bounds();
}

kv_geom::Transform BoardPad::transform() const {
  auto t = kv_geom::Transform::new_(rotation, false, position);
  if (t) return *t;
  return kv_geom::Transform{0.0, false, position};
}

std::expected<Contour, std::string> BoardPad::copper_polygons(ArcTolerance tolerance) const {
  auto ring = shape.polygons(tolerance);
  if (!ring) return std::unexpected(context_message([&] { return "Pad " + number; }, ring.error()));
  const auto t = transform();
  return Contour{t.apply_points(ring->points)};
}

std::expected<PolygonSet, std::string> BoardPad::grown_polygons(Coord margin,
                                                                ArcTolerance tolerance) const {
  auto set = shape.grown_polygons(margin, tolerance);
  if (!set) return std::unexpected(context_message([&] { return "Pad " + number; }, set.error()));
  return transform().apply_polygons(*set);
}

std::optional<BoardPadShape> BoardPad::mask_shape() const {
  return shape.grown(mask_margin, mask_margin);
}

std::optional<BoardPadShape> BoardPad::paste_shape() const {
  return shape.grown(paste_margin.first, paste_margin.second);
}

std::optional<Stroke> BoardPad::paste_stroke() const {
  auto grown_shape = paste_shape();
  if (!grown_shape) return std::nullopt;
  auto s = pad_stroke(*grown_shape, rotation, position, "Paste");
  if (!s) return std::nullopt;
  return std::move(*s);
}

}  // namespace kv_board
