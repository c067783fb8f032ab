#include "kv-kicad/items/items.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kv_kicad {

namespace {

constexpr unsigned BOARD_DECIMALS = 6;

Sexpr xy_list(std::string_view head, KicadPoint p) {
  return Sexpr::list(head).num(p.x, BOARD_DECIMALS).num(p.y, BOARD_DECIMALS);
}

KicadError line_error(std::string message, std::uint32_t line) {
  KicadError error{std::move(message), std::nullopt};
  if (line != 0) error.line = line;
  return error;
}

KicadResult<KicadPoint> named_point(const Sexpr& node, std::string_view name) {
  auto child = node.require(name);
  if (!child) return std::unexpected(std::move(child.error()));
  auto xy = (*child)->xy();
  if (!xy) return std::unexpected(std::move(xy.error()));
  return KicadPoint{xy->first, xy->second};
}

std::string_view shape_name(const KicadGraphic& g) {
  switch (g.shape.index()) {
    case 0: return g.marker ? "vector" : "line";
    case 1: return "arc";
    case 2: return "circle";
    case 3: return g.marker ? "bbox" : "rect";
    case 4: return "poly";
    default: return "curve";
  }
}

std::string_view fill_word(KicadGraphicFill fill) {
  switch (fill) {
    case KicadGraphicFill::No: return "no";
    case KicadGraphicFill::Yes: return "yes";
    case KicadGraphicFill::Hatch: return "hatch";
    case KicadGraphicFill::ReverseHatch: return "reverse_hatch";
    case KicadGraphicFill::CrossHatch: break;
  }
  return "cross_hatch";
}

KicadGraphicFill fill_of(const Sexpr& fill) {
  const auto args = fill.args();
  if (args.empty() || args[0].is_list()) return KicadGraphicFill::Yes;
  const std::string& word = args[0].text;
  if (word == "yes" || word == "true" || word == "solid") return KicadGraphicFill::Yes;
  if (word == "hatch") return KicadGraphicFill::Hatch;
  if (word == "reverse_hatch") return KicadGraphicFill::ReverseHatch;
  if (word == "cross_hatch") return KicadGraphicFill::CrossHatch;
  return KicadGraphicFill::No;
}

// KiCad 5's arc: centre in `start`, the arc's first point in `end`, and the
// sweep in degrees; turned into the three-point form.
KicadResult<KicadGraphicArc> centre_angle_arc(const Sexpr& node) {
  auto c = named_point(node, "start");
  if (!c) return std::unexpected(std::move(c.error()));
  auto p = read_shape_end(node);
  if (!p) return std::unexpected(std::move(p.error()));
  auto angle = node.require("angle");
  if (!angle) return std::unexpected(std::move(angle.error()));
  auto sweep = (*angle)->number_at(0);
  if (!sweep) return std::unexpected(std::move(sweep.error()));
  const double r = std::hypot(p->x - c->x, p->y - c->y);
  const double t0 = std::atan2(p->y - c->y, p->x - c->x);
  const double a = *sweep * 0.017453292519943295;
  return KicadGraphicArc{*p,
                         {c->x + r * std::cos(t0 + a / 2), c->y + r * std::sin(t0 + a / 2)},
                         {c->x + r * std::cos(t0 + a), c->y + r * std::sin(t0 + a)}};
}

KicadResult<KicadGraphicShape> read_geometry(const Sexpr& node, std::string_view kind,
                                             bool& marker) {
  auto two = [&](std::string_view a, std::string_view b)
      -> KicadResult<std::pair<KicadPoint, KicadPoint>> {
    auto p = named_point(node, a);
    if (!p) return std::unexpected(std::move(p.error()));
    auto q = named_point(node, b);
    if (!q) return std::unexpected(std::move(q.error()));
    return std::pair{*p, *q};
  };
  if (kind == "line" || kind == "vector" || kind == "rect" || kind == "bbox") {
    marker = kind == "vector" || kind == "bbox";
    auto ends = two("start", "end");
    if (!ends) return std::unexpected(std::move(ends.error()));
    if (kind == "line" || kind == "vector") return KicadLine{ends->first, ends->second};
    return KicadRect{ends->first, ends->second};
  }
  if (kind == "circle") {
    auto ends = two("center", "end");
    if (!ends) return std::unexpected(std::move(ends.error()));
    return KicadGraphicCircle{ends->first, ends->second};
  }
  if (kind == "arc") {
    if (node.child("mid") == nullptr && node.child("angle") != nullptr) {
      auto arc = centre_angle_arc(node);
      if (!arc) return std::unexpected(std::move(arc.error()));
      return *arc;
    }
    auto start = named_point(node, "start");
    if (!start) return std::unexpected(std::move(start.error()));
    auto mid = named_point(node, "mid");
    if (!mid) return std::unexpected(std::move(mid.error()));
    auto end = named_point(node, "end");
    if (!end) return std::unexpected(std::move(end.error()));
    return KicadGraphicArc{*start, *mid, *end};
  }
  // poly and curve
  auto pts = node.require("pts");
  if (!pts) return std::unexpected(std::move(pts.error()));
  auto items = read_pts(**pts);
  if (!items) return std::unexpected(std::move(items.error()));
  if (kind == "poly") return KicadPoly{std::move(*items)};
  std::vector<KicadPoint> points;
  for (const PtsItem& item : *items) {
    if (const auto* p = std::get_if<KicadPoint>(&item)) points.push_back(*p);
  }
  if (points.size() != 4) {
    return std::unexpected(line_error("a curve needs exactly four points", node.line));
  }
  return KicadCurve{{points[0], points[1], points[2], points[3]}};
}

}  // namespace

KicadGraphic KicadGraphic::make(KicadGraphicShape shape, std::string layer, double width) {
  KicadGraphic g;
  g.shape = std::move(shape);
  g.layer = std::move(layer);
  g.stroke.width = width;
  g.stroke.type = "solid";
  return g;
}

Sexpr write_pts(const std::vector<PtsItem>& items) {
  Sexpr pts = Sexpr::list("pts");
  // Zone fills run to thousands of points: no growth steps moving them.
  pts.items.reserve(items.size() + 1);
  for (const PtsItem& item : items) {
    if (const auto* p = std::get_if<KicadPoint>(&item)) {
      pts = std::move(pts).push(xy_list("xy", *p));
    } else {
      const auto& arc = std::get<KicadArcPoints>(item);
      pts = std::move(pts).push(Sexpr::list("arc")
                                    .push(xy_list("start", arc.start))
                                    .push(xy_list("mid", arc.mid))
                                    .push(xy_list("end", arc.end)));
    }
  }
  return pts;
}

Sexpr write_kicad_graphic(const KicadGraphic& g, std::string_view prefix) {
  Sexpr out = Sexpr::list(std::string(prefix) + "_" + std::string(shape_name(g)));
  std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, KicadLine> || std::is_same_v<T, KicadRect>) {
          out = std::move(out).push(xy_list("start", s.start)).push(xy_list("end", s.end));
        } else if constexpr (std::is_same_v<T, KicadGraphicArc>) {
          out = std::move(out)
                    .push(xy_list("start", s.start))
                    .push(xy_list("mid", s.mid))
                    .push(xy_list("end", s.end));
        } else if constexpr (std::is_same_v<T, KicadGraphicCircle>) {
          out = std::move(out).push(xy_list("center", s.center)).push(xy_list("end", s.end));
        } else if constexpr (std::is_same_v<T, KicadPoly>) {
          out = std::move(out).push(write_pts(s.items));
        } else {
          out = std::move(out).push(
              write_pts(std::vector<PtsItem>(s.points.begin(), s.points.end())));
        }
      },
      g.shape);
  if (g.radius) out = std::move(out).push(Sexpr::list("radius").num(*g.radius, BOARD_DECIMALS));
  if (g.layer) {
    out = std::move(out).push(write_stroke(g.stroke, BOARD_DECIMALS));
  } else if (!g.marker) {
    out = std::move(out).push(Sexpr::list("width").num(g.stroke.width, BOARD_DECIMALS));
  }
  if (g.fill) out = std::move(out).push(Sexpr::list("fill").sym(fill_word(*g.fill)));
  if (g.locked) out = std::move(out).yes_no("locked", true);
  if (g.layer) out = std::move(out).push(Sexpr::list("layer").str(*g.layer));
  if (g.net) out = std::move(out).push(Sexpr::list("net").str(*g.net));
  if (g.uuid) out = std::move(out).push(Sexpr::list("uuid").str(*g.uuid));
  return push_sexpr_values(std::move(out), g.extras);
}

Sexpr write_kicad_text(const KicadText& t) {
  Sexpr out = t.kind ? Sexpr::list("fp_text").sym(*t.kind) : Sexpr::list("gr_text");
  Sexpr at = Sexpr::list("at").num(t.x, BOARD_DECIMALS).num(t.y, BOARD_DECIMALS);
  if (t.angle) at = std::move(at).num_sig(*t.angle);
  out = std::move(out).str(t.text).push(std::move(at));
  if (t.unlocked) out = std::move(out).yes_no("unlocked", true);
  if (t.locked) out = std::move(out).yes_no("locked", true);
  Sexpr layer = Sexpr::list("layer").str(t.layer);
  if (t.knockout) layer = std::move(layer).sym("knockout");
  out = std::move(out).push(std::move(layer));
  if (t.hide) out = std::move(out).yes_no("hide", true);
  if (t.uuid) out = std::move(out).push(Sexpr::list("uuid").str(*t.uuid));
  out = std::move(out).push(write_text_effects(t.effects, BOARD_DECIMALS));
  return push_sexpr_values(std::move(out), t.extras);
}

KicadResult<std::vector<PtsItem>> read_pts(const Sexpr& pts) {
  std::vector<PtsItem> items;
  for (const Sexpr& entry : pts.args()) {
    auto read = read_pts_entry(entry);
    if (!read) return std::unexpected(std::move(read.error()));
    if (*read) items.push_back(std::move(**read));
  }
  return items;
}

KicadResult<KicadPoint> read_shape_end(const Sexpr& node) { return named_point(node, "end"); }

KicadResult<KicadGraphic> read_kicad_graphic(const Sexpr& node) {
  const std::string_view head = node.head();
  const auto underscore = head.find('_');
  const std::string_view kind =
      underscore == std::string_view::npos ? std::string_view() : head.substr(underscore + 1);
  static constexpr std::string_view KINDS[] = {"line", "vector", "rect", "bbox",
                                               "arc",  "circle", "poly", "curve"};
  if (std::ranges::find(KINDS, kind) == std::end(KINDS)) {
    return std::unexpected(line_error(
        "`" + std::string(head.empty() ? std::string_view("?") : head) + "` is not a shape",
        node.line));
  }
  KicadGraphic g;
  auto shape = read_geometry(node, kind, g.marker);
  if (!shape) return std::unexpected(std::move(shape.error()));
  g.shape = std::move(*shape);
  auto stroke = read_stroke_or_width(node);
  if (!stroke) return std::unexpected(std::move(stroke.error()));
  g.stroke = std::move(*stroke);
  g.locked = node.has_symbol("locked");
  for (const Sexpr& child : node.args()) {
    if (!child.is_list()) continue;
    const std::string_view name = child.head();
    if (name == "start" || name == "mid" || name == "end" || name == "center" || name == "pts" ||
        name == "angle" || name == "width" || name == "stroke") {
      continue;
    }
    if (name == "layer" || name == "uuid" || name == "tstamp") {
      auto text = child.text_at(0);
      if (!text) return std::unexpected(std::move(text.error()));
      (name == "layer" ? g.layer : g.uuid) = std::move(*text);
    } else if (name == "net") {
      g.net.reset();
      for (const Sexpr& arg : child.args()) {
        if (arg.kind == Sexpr::Kind::Str) {
          g.net = arg.text;
          break;
        }
      }
    } else if (name == "radius") {
      auto r = child.number_at(0);
      if (!r) return std::unexpected(std::move(r.error()));
      g.radius = *r;
    } else if (name == "locked") {
      g.locked = child.is_true();
    } else if (name == "fill") {
      g.fill = fill_of(child);
    } else {
      g.extras.push_back(child);
    }
  }
  return g;
}

KicadResult<KicadText> read_kicad_text(const Sexpr& node) {
  KicadText t;
  std::size_t text_at = 0;
  if (node.head() == "fp_text") {
    auto kind = node.text_at(0);
    if (!kind) return std::unexpected(std::move(kind.error()));
    t.kind = std::move(*kind);
    text_at = 1;
  }
  auto text = node.text_at(text_at);
  if (!text) return std::unexpected(std::move(text.error()));
  t.text = std::move(*text);
  auto at = node.require("at");
  if (!at) return std::unexpected(std::move(at.error()));
  auto position = (*at)->at();
  if (!position) return std::unexpected(std::move(position.error()));
  t.x = position->x;
  t.y = position->y;
  t.angle = position->angle;
  t.hide = node.flag("hide");
  t.unlocked = node.flag("unlocked");
  t.locked = node.flag("locked");
  for (const Sexpr& child : node.args()) {
    if (!child.is_list()) continue;
    const std::string_view name = child.head();
    if (name == "at" || name == "hide" || name == "locked" || name == "unlocked") continue;
    if (name == "layer") {
      auto layer = child.text_at(0);
      if (!layer) return std::unexpected(std::move(layer.error()));
      t.layer = std::move(*layer);
      t.knockout = child.has_symbol("knockout");
    } else if (name == "uuid" || name == "tstamp") {
      auto uuid = child.text_at(0);
      if (!uuid) return std::unexpected(std::move(uuid.error()));
      t.uuid = std::move(*uuid);
    } else if (name == "effects") {
      auto effects = read_text_effects(child);
      if (!effects) return std::unexpected(std::move(effects.error()));
      t.effects = std::move(*effects);
      if (t.effects.hidden) t.hide = true;
    } else {
      t.extras.push_back(child);
    }
  }
  return t;
}

std::vector<KicadPoint> arc_through_points(KicadPoint s, KicadPoint m, KicadPoint e,
                                           std::uint64_t steps) {
  const double d = 2 * (s.x * (m.y - e.y) + m.x * (e.y - s.y) + e.x * (s.y - m.y));
  if (std::abs(d) < 1e-12) return {s, e};
  const double ss = s.x * s.x + s.y * s.y, mm = m.x * m.x + m.y * m.y, ee = e.x * e.x + e.y * e.y;
  const KicadPoint c{(ss * (m.y - e.y) + mm * (e.y - s.y) + ee * (s.y - m.y)) / d,
                     (ss * (e.x - m.x) + mm * (s.x - e.x) + ee * (m.x - s.x)) / d};
  const double r = std::hypot(s.x - c.x, s.y - c.y);
  const double a0 = std::atan2(s.y - c.y, s.x - c.x);
  const double a1 = std::atan2(m.y - c.y, m.x - c.x);
  const double a2 = std::atan2(e.y - c.y, e.x - c.x);
  constexpr double TAU = 2 * std::numbers::pi;
  auto turn = [&](double a) {
    double t = std::fmod(a - a0, TAU);
    return t < 0 ? t + TAU : t;
  };
  const double d1 = turn(a1), d2 = turn(a2);
  const double sweep = d2 < d1 ? d2 - TAU : d2;
  const std::uint64_t n = steps == 0 ? 1 : steps;
  std::vector<KicadPoint> points;
  points.reserve(n + 1);
  points.push_back(s);
  for (std::uint64_t i = 1; i < n; ++i) {
    const double theta = a0 + sweep * static_cast<double>(i) / static_cast<double>(n);
    points.push_back({c.x + r * std::cos(theta), c.y + r * std::sin(theta)});
  }
  points.push_back(e);
  return points;
}

std::vector<KicadPoint> flatten_pts(const std::vector<PtsItem>& items, std::uint64_t steps) {
  std::vector<KicadPoint> points;
  for (const PtsItem& item : items) {
    if (const auto* p = std::get_if<KicadPoint>(&item)) {
      points.push_back(*p);
    } else {
      const auto& arc = std::get<KicadArcPoints>(item);
      auto run = arc_through_points(arc.start, arc.mid, arc.end, steps);
      points.insert(points.end(), run.begin(), run.end());
    }
  }
  return points;
}

}  // namespace kv_kicad
