#include "kv-board/artwork.hpp"

#include <cmath>
#include <utility>

#include "kv-board/font.hpp"
#include "kv-geom/shapes.hpp"
#include "kv-model/text.hpp"

namespace kv_board {

namespace {

using kv_geom::CircularArc;
using kv_geom::sat_add;
using kv_geom::sat_sub;
using kv_geom::Transform;
using kv_library::Layer;

template <class T>
std::unexpected<std::string> fail(std::expected<T, std::string>& r) {
  return std::unexpected(std::move(r.error()));
}

// Arcs and circles of drawings become polygons within 5 µm, inside the curve.
constexpr ArcTolerance DRAWING_TOLERANCE{.max_error = 5'000, .outside = false};
constexpr Coord NM_LIMIT = 1'000'000'000;
constexpr double DEFAULT_STROKE_RATIO = 0.15;
constexpr Coord FALLBACK_DESIGNATOR_HEIGHT = 1'000'000;

constexpr std::uint8_t COPPER = 0, SILKSCREEN = 1, MASK = 2, PASTE = 3, FAB = 4;

Coord half_up(Coord width) {
  return width / 2 + width % 2;
}

Rect grown_box(Point a, Point b, Coord width) {
  return Rect::from_corners(a, b).inflate(half_up(std::max<Coord>(width, 0)));
}

// The rotation a LegendText records: the transform's, negated when it mirrors, in
// [0, 360) and on the 1e-6 degree grid, never -0.
double recorded_rotation(const Transform& t) {
  double r = std::fmod(t.mirror ? -t.rotation : t.rotation, 360.0);
  if (r < 0) r += 360.0;
  r = std::round(r * 1e6) / 1e6;
  if (r >= 360.0 || r == 0.0) r = 0.0;
  return r;
}

// The footprint layer a part graphic lands on; front and back swap on the bottom side.
std::optional<BoardLayer> footprint_layer(Layer layer, bool bottom) {
  const auto side = [&](std::uint8_t kind, bool back) {
    return BoardLayer{kind, static_cast<std::uint8_t>(back != bottom ? 1 : 0)};
  };
  switch (layer) {
    case Layer::f_cu:
      return BoardLayer{COPPER, bottom ? B_CU : F_CU};
    case Layer::b_cu:
      return BoardLayer{COPPER, bottom ? F_CU : B_CU};
    case Layer::f_mask:
      return side(MASK, false);
    case Layer::b_mask:
      return side(MASK, true);
    case Layer::f_paste:
      return side(PASTE, false);
    case Layer::b_paste:
      return side(PASTE, true);
    case Layer::f_silkscreen:
      return side(SILKSCREEN, false);
    case Layer::b_silkscreen:
      return side(SILKSCREEN, true);
    case Layer::f_fab:
      return side(FAB, false);
    case Layer::b_fab:
      return side(FAB, true);
    default:
      return std::nullopt;
  }
}

Layer graphic_layer(const kv_library::Graphic& graphic) {
  return std::visit([](const auto& g) { return g.layer; }, graphic);
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

void push_segment(BoardArtwork& art, BoardLayer layer, ArtOwner owner, Point a, Point b,
                  Coord width) {
  art.graphics.push_back(BoardGraphic{owner, std::nullopt, BoardGraphic::Line{a, b}, width, layer});
}

}  // namespace

BoardLayer board_layer(kv_model::BoardLayer layer) {
  using L = kv_model::BoardLayer;
  const auto v = layer.value();
  if (v <= L::BackCopper) return BoardLayer{COPPER, static_cast<std::uint8_t>(v)};
  if (v == L::EdgeCuts) return BoardLayer{6, 0};
  // The side layers come in front/back pairs from F.Silkscreen on.
  const int k = static_cast<int>(v) - static_cast<int>(L::FrontSilkscreen);
  return BoardLayer{static_cast<std::uint8_t>(SILKSCREEN + k / 2),
                    static_cast<std::uint8_t>(k % 2)};
}

bool is_bottom_layer(BoardLayer layer) {
  if (layer.kind == COPPER) return layer.index == B_CU;
  return layer.kind != 6 && layer.index == 1;
}

std::expected<void, std::string> lay_out_text(BoardArtwork& art, BoardLayer layer, ArtOwner owner,
                                              TextKind kind, std::string_view text, Coord height,
                                              Coord width, kv_model::Align align, Point at,
                                              const Transform& transform) {
  if (width < 1 || height < 1 || kv_model::trim_white_space(text).empty()) return {};
  const auto lines = stroke_text(text, static_cast<double>(height) / 1e6, align);
  const std::size_t text_index = art.texts.size();
  std::optional<Rect> bounds;
  std::vector<Point> points;
  for (const TextPolyline& line : lines) {
    points.clear();
    for (const TextPoint p : line) {
      const Point q = transform.apply(
          Point{kv_geom::round_to_coord(p.x * 1e6), kv_geom::round_to_coord(p.y * 1e6)});
      if (q.x < -NM_LIMIT || q.x > NM_LIMIT || q.y < -NM_LIMIT || q.y > NM_LIMIT)
        return std::unexpected("The text \"" + std::string(text) +
                               "\" reaches beyond the 1 m the board engine works within.");
      points.push_back(q);
    }
    const auto add = [&](Point a, Point b) {
      art.graphics.push_back(
          BoardGraphic{owner, text_index, BoardGraphic::Line{a, b}, width, layer});
      bounds = Rect::union_opt(bounds, grown_box(a, b, width));
    };
    if (points.size() == 1) add(points[0], points[0]);
    for (std::size_t i = 1; i < points.size(); ++i) add(points[i - 1], points[i]);
  }
  art.texts.push_back(LegendText{owner, std::string(text), at, recorded_rotation(transform), height,
                                 width, bounds.value_or(Rect{at.x, at.y, at.x, at.y}), layer,
                                 kind});
  return {};
}

void push_fill(BoardArtwork& art, BoardLayer layer, ArtOwner owner, PolygonSet set) {
  if (set.polygons.empty()) return;
  art.graphics.push_back(BoardGraphic{owner, std::nullopt, std::move(set), 0, layer});
}

void push_arc(BoardArtwork& art, BoardLayer layer, std::size_t graphic, const CircularArc& arc,
              Coord width) {
  art.graphics.push_back(
      BoardGraphic{{ArtOwner::Kind::Board, graphic}, std::nullopt, arc, width, layer});
}

std::expected<void, std::string> push_path(BoardArtwork& art, BoardLayer layer, std::size_t graphic,
                                           const kv_geom::Path& path, Coord width,
                                           const Phrase& context) {
  auto elements = with_context(path.elements(), context);
  if (!elements) return fail(elements);
  const ArtOwner owner{ArtOwner::Kind::Board, graphic};
  for (const auto& element : *elements) {
    if (const auto* s = std::get_if<kv_geom::Segment>(&element)) {
      if (s->a != s->b) push_segment(art, layer, owner, s->a, s->b, width);
    } else {
      push_arc(art, layer, graphic, std::get<CircularArc>(element), width);
    }
  }
  return {};
}

void outline_contour(BoardArtwork& art, BoardLayer layer, std::size_t part,
                     const kv_geom::Contour& contour, Coord width, bool fill) {
  const ArtOwner owner{ArtOwner::Kind::Part, part};
  if (fill) {
    // A contour the kernel can't make an area of adds no fill, and no error.
    if (auto set = simplify_ring(contour.points, kv_geom::FillRule::NonZero))
      push_fill(art, layer, owner, std::move(*set));
  }
  if (width < 1) return;
  const auto& p = contour.points;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Point a = p[i], b = p[(i + 1) % p.size()];
    if (a != b) push_segment(art, layer, owner, a, b, width);
  }
}

std::string drawing_error(const kv_model::ResolvedGraphic& graphic, std::string_view asset,
                          std::string_view reason) {
  return "Graphic `" + graphic.id + "` on " + std::string(graphic.layer.fmt()) + "'s drawing `" +
         std::string(asset) + "` " + std::string(reason);
}

std::expected<void, std::string> draw_board_graphic(BoardArtwork& art,
                                                    const kv_model::ResolvedGraphic& graphic,
                                                    std::size_t index,
                                                    const DrawingSource& drawings) {
  const BoardLayer layer = board_layer(graphic.layer);
  const bool bottom = is_bottom_layer(layer);
  const ArtOwner owner{ArtOwner::Kind::Board, index};
  auto phrase = [&] {
    return "Graphic `" + graphic.id + "` on " + std::string(graphic.layer.fmt());
  };
  const Phrase context(phrase);
  const auto xy = [&](const kv_model::ResolvedXy& p) { return point_nm(p.x, p.y, context); };
  const auto nm = [&](double mm) { return value_nm(mm, context); };

  if (const auto* line = std::get_if<kv_model::ResolvedLineGraphic>(&graphic.shape)) {
    auto from = xy(line->from);
    if (!from) return fail(from);
    auto to = xy(line->to);
    if (!to) return fail(to);
    auto width = nm(line->width);
    if (!width) return fail(width);
    push_segment(art, layer, owner, *from, *to, *width);
    return {};
  }
  if (const auto* rect = std::get_if<kv_model::ResolvedRectGraphic>(&graphic.shape)) {
    auto at = xy(rect->at);
    if (!at) return fail(at);
    auto w = nm(rect->size.x);
    if (!w) return fail(w);
    auto h = nm(rect->size.y);
    if (!h) return fail(h);
    auto corners = nm(rect->corners.value_or(0.0));
    if (!corners) return fail(corners);
    auto width = nm(rect->width);
    if (!width) return fail(width);
    if (rect->fill) {
      auto shape = with_context(
          rect_shape(*at, sat_add(*w, *width), sat_add(*h, *width), sat_add(*corners, *width / 2),
                     0, rect->rotate, DRAWING_TOLERANCE),
          context);
      if (!shape) return fail(shape);
      push_fill(art, layer, owner, std::move(shape->polygons));
      return {};
    }
    auto shape = with_context(rect_shape(*at, *w, *h, *corners, 0, rect->rotate, DRAWING_TOLERANCE),
                              context);
    if (!shape) return fail(shape);
    for (const auto& path : shape->paths) {
      if (auto r = push_path(art, layer, index, path, *width, context); !r) return r;
    }
    return {};
  }
  if (const auto* circle = std::get_if<kv_model::ResolvedCircleGraphic>(&graphic.shape)) {
    auto at = xy(circle->at);
    if (!at) return fail(at);
    auto d = nm(circle->diameter);
    if (!d) return fail(d);
    auto width = nm(circle->width);
    if (!width) return fail(width);
    if (circle->fill) {
      auto set = with_context(
          PolygonSet::circle(*at, sat_add(*d / 2, *width / 2), DRAWING_TOLERANCE), context);
      if (!set) return fail(set);
      push_fill(art, layer, owner, std::move(*set));
      return {};
    }
    auto arc = with_context(CircularArc::from_polar(*at, *d / 2, 0.0, 360.0), context);
    if (!arc) return fail(arc);
    push_arc(art, layer, index, *arc, *width);
    return {};
  }
  if (const auto* polygon = std::get_if<kv_model::ResolvedPolygonGraphic>(&graphic.shape)) {
    auto width = nm(polygon->width);
    if (!width) return fail(width);
    auto path = points_path(polygon->points, context);
    if (!path) return fail(path);
    if (polygon->fill) {
      auto contour = with_context(path->to_contour(DRAWING_TOLERANCE), context);
      if (!contour) return fail(contour);
      auto set = with_context(simplify_ring(contour->points, kv_geom::FillRule::NonZero), context);
      if (!set) return fail(set);
      push_fill(art, layer, owner, std::move(*set));
      if (*width < 1) return {};
    }
    return push_path(art, layer, index, *path, *width, context);
  }
  if (const auto* svg = std::get_if<kv_model::ResolvedSvgGraphic>(&graphic.shape)) {
    auto at = xy(svg->at);
    if (!at) return fail(at);
    auto w = nm(svg->size.x);
    if (!w) return fail(w);
    auto h = nm(svg->size.y);
    if (!h) return fail(h);
    auto rings = drawings.load(svg->asset);
    if (!rings)
      return std::unexpected(phrase() + " uses the drawing `" + svg->asset + "`, but " +
                             rings.error() + ".");
    auto transform =
        with_context(Transform::new_(bottom ? -svg->rotate : svg->rotate, bottom, *at), context);
    if (!transform) return fail(transform);
    auto fitted = fit_drawing(*rings, *w, *h, *transform);
    if (!fitted) return std::unexpected(drawing_error(graphic, svg->asset, fitted.error()));
    push_fill(art, layer, owner, std::move(fitted->polygons));
    return {};
  }
  const auto& text = std::get<kv_model::ResolvedTextGraphic>(graphic.shape);
  auto at = xy(text.at);
  if (!at) return fail(at);
  auto height = nm(text.size);
  if (!height) return fail(height);
  Coord width = kv_geom::round_to_coord(static_cast<double>(*height) * DEFAULT_STROKE_RATIO);
  if (text.thickness) {
    auto given = nm(*text.thickness);
    if (!given) return fail(given);
    width = *given;
  }
  auto transform =
      with_context(Transform::new_(bottom ? -text.rotate : text.rotate, bottom, *at), context);
  if (!transform) return fail(transform);
  return lay_out_text(art, layer, owner, TextKind::Text, text.text, *height, width, text.align, *at,
                      *transform);
}

std::expected<std::optional<DesignatorLabel>, std::string> draw_footprint_graphics(
    BoardArtwork& art, std::span<const kv_library::Graphic> graphics, const FootprintPart& part) {
  const Transform& t = part.transform;
  const ArtOwner owner{ArtOwner::Kind::Part, part.index};
  auto graphics_phrase = [&] { return part.label() + "'s graphics"; };
  const Phrase in_graphics(graphics_phrase);
  const auto map = [&](const kv_library::Point& p) -> std::expected<Point, std::string> {
    auto q = point_nm(p[0], p[1], in_graphics);
    if (!q) return q;
    return t.apply(*q);
  };
  const auto nm = [&](double mm) { return value_nm(mm, in_graphics); };
  const auto& placement = part.placement;
  std::optional<DesignatorLabel> label;

  std::vector<BoardGraphic> scratch_graphics;
  std::vector<LegendText> scratch_texts;
  BoardArtwork scratch{scratch_graphics, scratch_texts};

  for (const kv_library::Graphic& graphic : graphics) {
    const auto layer = footprint_layer(graphic_layer(graphic), part.bottom);
    if (!layer) continue;
    if (const auto* line = std::get_if<kv_library::GraphicLine>(&graphic)) {
      auto a = map(line->start);
      if (!a) return fail(a);
      auto b = map(line->end);
      if (!b) return fail(b);
      auto width = nm(line->width);
      if (!width) return fail(width);
      push_segment(art, *layer, owner, *a, *b, *width);
    } else if (const auto* arc = std::get_if<kv_library::GraphicArc>(&graphic)) {
      auto a = map(arc->start);
      if (!a) return fail(a);
      auto m = map(arc->mid);
      if (!m) return fail(m);
      auto b = map(arc->end);
      if (!b) return fail(b);
      auto width = nm(arc->width);
      if (!width) return fail(width);
      // Three points that admit no arc draw the chord.
      if (auto through = CircularArc::through(*a, *m, *b)) {
        art.graphics.push_back(BoardGraphic{owner, std::nullopt, *through, *width, *layer});
      } else {
        push_segment(art, *layer, owner, *a, *b, *width);
      }
    } else if (const auto* circle = std::get_if<kv_library::GraphicCircle>(&graphic)) {
      auto c = map(circle->center);
      if (!c) return fail(c);
      auto r = nm(circle->radius);
      if (!r) return fail(r);
      auto width = nm(circle->width);
      if (!width) return fail(width);
      if (circle->fill) {
        auto set = with_context(PolygonSet::circle(*c, sat_add(*r, *width / 2), DRAWING_TOLERANCE),
                                part.label);
        if (!set) return fail(set);
        push_fill(art, *layer, owner, std::move(*set));
      } else if (*r >= 1) {
        auto full = with_context(CircularArc::from_polar(*c, *r, 0.0, 360.0), part.label);
        if (!full) return fail(full);
        art.graphics.push_back(BoardGraphic{owner, std::nullopt, *full, *width, *layer});
      }
    } else if (const auto* rect = std::get_if<kv_library::GraphicRect>(&graphic)) {
      auto p = point_nm(rect->start[0], rect->start[1], in_graphics);
      if (!p) return fail(p);
      auto q = point_nm(rect->end[0], rect->end[1], in_graphics);
      if (!q) return fail(q);
      auto width = nm(rect->width);
      if (!width) return fail(width);
      auto contour =
          with_context(kv_geom::CenteredRect::from_corners(*p, *q).contour(), part.label);
      if (!contour) return fail(contour);
      const kv_geom::Contour mapped{t.apply_points(contour->points)};
      outline_contour(art, *layer, part.index, mapped, *width, rect->fill);
    } else if (const auto* polygon = std::get_if<kv_library::GraphicPolygon>(&graphic)) {
      kv_geom::Contour mapped;
      mapped.points.reserve(polygon->points.size());
      for (const auto& p : polygon->points) {
        auto q = map(p);
        if (!q) return fail(q);
        mapped.points.push_back(*q);
      }
      auto width = nm(polygon->width);
      if (!width) return fail(width);
      outline_contour(art, *layer, part.index, mapped, *width, polygon->fill);
    } else {
      const auto& text = std::get<kv_library::GraphicText>(graphic);
      TextKind kind = TextKind::Text;
      std::string shown;
      if (text.text == "${REFERENCE}") {
        kind = TextKind::Designator;
        shown = part.designator;
      } else if (text.text == "${VALUE}") {
        kind = TextKind::Value;
        shown = part.value;
      } else {
        shown = replace_all(replace_all(text.text, "${REFERENCE}", part.designator), "${VALUE}",
                            part.value);
      }
      auto at = point_nm(text.at[0], text.at[1], in_graphics);
      if (!at) return fail(at);
      auto height = nm(text.size);
      if (!height) return fail(height);
      auto width = nm(text.thickness);
      if (!width) return fail(width);
      // Keep the text readable: turn it over when it would read upside down.
      const double a = kv_geom::normalize_angle(part.rotation + text.rotation);
      const double own_rotation = a > 90 && a <= 270 ? text.rotation + 180 : text.rotation;
      auto own = with_context(Transform::new_(own_rotation, false, *at), part.label);
      if (!own) return fail(own);
      Transform placed = Transform::then(*own, t);
      Point anchor = t.apply(*at);
      const bool silkscreen = layer->kind == SILKSCREEN;
      const bool designator = kind == TextKind::Designator && silkscreen;
      BoardArtwork* target = &art;
      if (designator && placement) {
        if (placement->size) {
          auto h = nm(*placement->size);
          if (!h) return fail(h);
          *width = kv_geom::round_to_coord(static_cast<double>(*h) * static_cast<double>(*width) /
                                           static_cast<double>(std::max<Coord>(*height, 1)));
          *height = *h;
        }
        if (placement->offset) {
          auto offset = point_nm(placement->offset->x, placement->offset->y,
                                 [&] { return part.label() + "'s designator offset"; });
          if (!offset) return fail(offset);
          const Point moved{sat_add(t.offset.x, offset->x), sat_add(t.offset.y, offset->y)};
          placed.offset = Point{sat_add(placed.offset.x, sat_sub(moved.x, anchor.x)),
                                sat_add(placed.offset.y, sat_sub(moved.y, anchor.y))};
          anchor = moved;
        }
        if (placement->rotate) {
          auto given =
              with_context(Transform::new_(part.bottom ? -*placement->rotate : *placement->rotate,
                                           part.bottom, anchor),
                           part.label);
          if (!given) return fail(given);
          placed = *given;
        }
        if (placement->hidden) target = &scratch;
      }
      const std::size_t before = target->texts.size();
      if (auto r = lay_out_text(*target, *layer, owner, kind, shown, *height, *width,
                                kv_model::Align::center, anchor, placed);
          !r)
        return std::unexpected(std::move(r.error()));
      if (designator && !label && target->texts.size() > before)
        label = DesignatorLabel{target->texts.back(), placement && placement->hidden,
                                placement.has_value(), true};
    }
  }

  if (!label && placement && placement->offset && !part.designator.empty() && !placement->hidden) {
    auto offset = point_nm(placement->offset->x, placement->offset->y,
                           [&] { return part.label() + "'s designator offset"; });
    if (!offset) return fail(offset);
    Coord height = FALLBACK_DESIGNATOR_HEIGHT;
    if (placement->size) {
      auto h = nm(*placement->size);
      if (!h) return fail(h);
      height = *h;
    }
    const Coord width = kv_geom::round_to_coord(static_cast<double>(height) * DEFAULT_STROKE_RATIO);
    const Point anchor{sat_add(t.offset.x, offset->x), sat_add(t.offset.y, offset->y)};
    const double rotate = placement->rotate.value_or(0.0);
    auto transform = with_context(
        Transform::new_(part.bottom ? -rotate : rotate, part.bottom, anchor), part.label);
    if (!transform) return fail(transform);
    const BoardLayer layer{SILKSCREEN, static_cast<std::uint8_t>(part.bottom ? 1 : 0)};
    const std::size_t before = art.texts.size();
    if (auto r = lay_out_text(art, layer, owner, TextKind::Designator, part.designator, height,
                              width, kv_model::Align::center, anchor, *transform);
        !r)
      return std::unexpected(std::move(r.error()));
    if (art.texts.size() > before) label = DesignatorLabel{art.texts.back(), false, true, true};
  }
  return label;
}

std::optional<Rect> graphic_bounds(const BoardGraphic& graphic) {
  if (const auto* line = std::get_if<BoardGraphic::Line>(&graphic.shape))
    return grown_box(line->a, line->b, graphic.width);
  if (const auto* arc = std::get_if<CircularArc>(&graphic.shape))
    return arc->bounds().inflate(half_up(std::max<Coord>(graphic.width, 0)));
  return std::get<PolygonSet>(graphic.shape).bounds();
}

}  // namespace kv_board
