#include "kv-schematic/symbols.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <variant>

namespace kv_schematic {

namespace {

constexpr double DEFAULT_FACTOR = 0.66;

constexpr std::array<double, 128> ascii_factors() {
  std::array<double, 128> f{};
  for (double& v : f) v = DEFAULT_FACTOR;
  for (char c : std::string_view("!',.:;`ijl|")) f[std::size_t(c)] = 0.28;
  for (char c : std::string_view(" ()-/I[\\]frt{}")) f[std::size_t(c)] = 0.38;
  f[std::size_t('_')] = 0.52;
  for (char c : std::string_view("abcdeghknopqsuvxyz")) f[std::size_t(c)] = 0.54;
  for (char c = '0'; c <= '9'; ++c) f[std::size_t(c)] = 0.57;
  for (char c : std::string_view("#$&*+<=>^~")) f[std::size_t(c)] = 0.6;
  for (char c : std::string_view("mw")) f[std::size_t(c)] = 0.82;
  for (char c : std::string_view("%@MW")) f[std::size_t(c)] = 0.88;
  return f;
}
constexpr std::array<double, 128> ASCII_FACTORS = ascii_factors();

double code_point_factor(char32_t c) noexcept {
  if (c < 128) return ASCII_FACTORS[c];
  switch (c) {
    case 0x00B5:
    case 0x03BC:
      return 0.54;
    case 0x00B1:
    case 0x2013:
    case 0x2212:
      return 0.6;
    case 0x03A9:
      return 0.78;
    default:
      return DEFAULT_FACTOR;
  }
}

// The next code point of the text; a byte that starts no well-formed sequence
// counts as one character of its own.
char32_t next_code_point(std::string_view text, std::size_t& i) noexcept {
  const auto b0 = static_cast<unsigned char>(text[i]);
  std::size_t len = 0;
  char32_t cp = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + len > text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += len;
  return cp;
}

GridPoint lib_point(const kv_library::Point& p) noexcept {
  return {p[0] / GRID, p[1] / -GRID};
}

GridBox box_of(GridPoint a, GridPoint b) noexcept {
  return {{std::fmin(a.x, b.x), std::fmin(a.y, b.y)}, {std::fmax(a.x, b.x), std::fmax(a.y, b.y)}};
}

GridBox grown(GridBox b, double w) noexcept {
  return {{b.min.x - w, b.min.y - w}, {b.max.x + w, b.max.y + w}};
}

PinSide side_from_library(kv_library::Side s) noexcept {
  switch (s) {
    case kv_library::Side::left:
      return PinSide::left;
    case kv_library::Side::right:
      return PinSide::right;
    case kv_library::Side::top:
      return PinSide::top;
    case kv_library::Side::bottom:
      return PinSide::bottom;
  }
  return PinSide::left;
}

const InstancePin& pin_at(const SymbolInstance& s, std::size_t pin) {
  if (pin >= s.pins.size()) fault("pin index");
  return s.pins[pin];
}

}  // namespace

double text_width(std::string_view text, double size) noexcept {
  double sum = 0;
  for (std::size_t i = 0; i < text.size();) sum += code_point_factor(next_code_point(text, i));
  return (size * sum) * 1.04;
}

void include(GridBox& box, GridPoint p) noexcept {
  box.min.x = std::fmin(box.min.x, p.x);
  box.min.y = std::fmin(box.min.y, p.y);
  box.max.x = std::fmax(box.max.x, p.x);
  box.max.y = std::fmax(box.max.y, p.y);
}

void include(GridBox& box, const GridBox& other) noexcept {
  include(box, other.min);
  include(box, other.max);
}

std::optional<GridBox> graphic_box(const kv_library::symbol::Graphic& graphic) {
  namespace sym = kv_library::symbol;
  return std::visit(
      [](const auto& g) -> std::optional<GridBox> {
        using T = std::decay_t<decltype(g)>;
        if constexpr (std::is_same_v<T, sym::Polyline>) {
          if (g.points.empty()) return std::nullopt;
          GridBox b{lib_point(g.points[0]), lib_point(g.points[0])};
          for (const auto& p : g.points) include(b, lib_point(p));
          return grown(b, g.width / 2 / GRID);
        } else if constexpr (std::is_same_v<T, sym::Rect>) {
          return grown(box_of(lib_point(g.start), lib_point(g.end)), g.width / 2 / GRID);
        } else if constexpr (std::is_same_v<T, sym::Circle>) {
          const GridPoint c = lib_point(g.center);
          const double r = (g.radius + g.width / 2) / GRID;
          return GridBox{{c.x - r, c.y - r}, {c.x + r, c.y + r}};
        } else if constexpr (std::is_same_v<T, sym::Arc>) {
          // The bulge beyond the three points is not counted.
          GridBox b = box_of(lib_point(g.start), lib_point(g.end));
          include(b, lib_point(g.mid));
          return grown(b, g.width / 2 / GRID);
        } else {
          const GridPoint c = lib_point(g.at);
          const double hw = text_width(g.text, g.size) / GRID / 2;
          const double hh = g.size / GRID / 2;
          return GridBox{{c.x - hw, c.y - hh}, {c.x + hw, c.y + hh}};
        }
      },
      graphic);
}

std::vector<InstancePin> instance_pins(const std::vector<kv_library::SymbolPin>& pins) {
  std::vector<InstancePin> out;
  out.reserve(pins.size());
  for (const kv_library::SymbolPin& p : pins) {
    InstancePin ip;
    ip.number = p.number;
    ip.name = p.name;
    ip.x = to_grid_i32(p.at[0] / GRID);
    ip.y = to_grid_i32(p.at[1] / -GRID);
    ip.length = p.length / GRID;
    ip.name_visible = p.name_visible;
    ip.number_visible = p.number_visible;
    ip.active_low = p.active_low;
    ip.side = side_from_library(p.side);
    ip.type = p.type;
    out.push_back(std::move(ip));
  }
  return out;
}

std::vector<kv_library::symbol::Graphic> copy_graphics(const kv_library::Symbol& symbol) {
  return symbol.graphics;
}

SymbolInstance schematic_symbol(const kv_library::Symbol& symbol, std::uint8_t kind) {
  SymbolInstance s;
  s.pins = instance_pins(symbol.pins);
  s.graphics = copy_graphics(symbol);
  s.kind = kind;
  if (symbol.body) {
    const GridBox b = box_of(lib_point((*symbol.body)[0]), lib_point((*symbol.body)[1]));
    s.min = b.min;
    s.max = b.max;
    s.has_body = true;
    return s;
  }
  std::optional<GridBox> all;
  for (const auto& g : symbol.graphics) {
    if (auto b = graphic_box(g)) {
      if (all) {
        include(*all, *b);
      } else {
        all = *b;
      }
    }
  }
  if (all) {
    s.min = all->min;
    s.max = all->max;
  }
  return s;
}

GridPoint orient_point(GridPoint p, Orientation o) noexcept {
  for (unsigned t = 0; t < o.turns % 4u; ++t) p = {p.y, -p.x};
  if (o.mirrored) p.x = -p.x;
  return p;
}

PinSide orient_side(PinSide s, Orientation o) noexcept {
  unsigned v = static_cast<unsigned>(s) % 4;
  v = (v + 3 * (o.turns % 4u)) % 4;
  if (o.mirrored && (v == 0 || v == 2)) v = 2 - v;
  return static_cast<PinSide>(v);
}

GridPoint side_vector(PinSide s) noexcept {
  switch (s) {
    case PinSide::right:
      return {1, 0};
    case PinSide::bottom:
      return {0, 1};
    case PinSide::left:
      return {-1, 0};
    case PinSide::top:
      return {0, -1};
    case PinSide::none:
      break;
  }
  return {0, 0};
}

namespace {

// Whole-unit points turn exactly: a quarter turn only swaps and negates.
std::pair<std::int32_t, std::int32_t> orient_whole(std::int32_t x, std::int32_t y, Orientation o) {
  // Negation of the most negative value would overflow; go through 64 bits
  // and saturate, as every other float-to-grid conversion does.
  std::int64_t px = x, py = y;
  for (unsigned t = 0; t < o.turns % 4u; ++t) {
    const std::int64_t nx = py;
    py = -px;
    px = nx;
  }
  if (o.mirrored) px = -px;
  auto sat = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
  };
  return {sat(px), sat(py)};
}

OrientedPin orient_pin(const InstancePin& p, Orientation o) {
  OrientedPin op;
  const auto [x, y] = orient_whole(p.x, p.y, o);
  op.x = x;
  op.y = y;
  op.side = orient_side(p.side, o);
  const GridPoint u = side_vector(p.side);
  op.inner = orient_point({double(p.x) - p.length * u.x, double(p.y) - p.length * u.y}, o);
  return op;
}

}  // namespace

std::pair<std::int32_t, std::int32_t> pin_point(const SymbolInstance& s, Orientation o,
                                                std::size_t pin) {
  const InstancePin& p = pin_at(s, pin);
  return orient_whole(p.x, p.y, o);
}

PinSide pin_side(const SymbolInstance& s, Orientation o, std::size_t pin) {
  return orient_side(pin_at(s, pin).side, o);
}

std::vector<OrientedPin> oriented_pins(const SymbolInstance& s, Orientation o) {
  std::vector<OrientedPin> out;
  out.reserve(s.pins.size());
  for (const InstancePin& p : s.pins) out.push_back(orient_pin(p, o));
  return out;
}

std::vector<std::size_t> stacked_pins(const std::vector<InstancePin>& pins, std::size_t i) {
  if (i >= pins.size()) fault("pin index");
  std::vector<std::size_t> out;
  for (std::size_t k = i; k < pins.size(); ++k) {
    if (pins[k].x == pins[i].x && pins[k].y == pins[i].y && pins[k].side == pins[i].side) {
      out.push_back(k);
    }
  }
  return out;
}

std::vector<std::int32_t> side_pin_offsets(const SymbolInstance& s, Orientation o,
                                           std::size_t skip_a, std::size_t skip_b, PinSide wanted,
                                           std::size_t reference, PinSide direction) {
  if (skip_a >= s.pins.size() || skip_b >= s.pins.size()) fault("pin index");
  const auto [rx, ry] = pin_point(s, o, reference);
  std::vector<std::int32_t> out;
  for (std::size_t k = 0; k < s.pins.size(); ++k) {
    if (k == skip_a || k == skip_b || pin_side(s, o, k) != wanted) continue;
    const auto [x, y] = pin_point(s, o, k);
    // Differences wrap as 32-bit values, as every grid sum does.
    const auto dx = std::int32_t(std::uint32_t(x) - std::uint32_t(rx));
    const auto dy = std::int32_t(std::uint32_t(y) - std::uint32_t(ry));
    switch (direction) {
      case PinSide::right:
        out.push_back(dx);
        break;
      case PinSide::bottom:
        out.push_back(dy);
        break;
      case PinSide::left:
        out.push_back(std::int32_t(0u - std::uint32_t(dx)));
        break;
      default:
        out.push_back(std::int32_t(0u - std::uint32_t(dy)));
        break;
    }
  }
  return out;
}

GridBox oriented_box(const SymbolInstance& s, Orientation o) noexcept {
  return box_of(orient_point(s.min, o), orient_point(s.max, o));
}

Orientation orientation_for_side(const SymbolInstance& s, std::size_t pin, PinSide wanted) {
  const PinSide side = pin_at(s, pin).side;
  for (bool mirrored : {false, true}) {
    for (std::uint8_t t = 0; t < 4; ++t) {
      const Orientation o{mirrored, t};
      if (orient_side(side, o) == wanted) return o;
    }
  }
  return {};
}

std::optional<GridPoint> text_beside_pins(const std::vector<OrientedPin>& pins, const GridBox& box,
                                          PinSide side, double from, double to) {
  bool hit = false;
  bool any = false;
  double max_x = 0;
  double extreme_y = side == PinSide::top ? box.min.y : box.max.y;
  for (const OrientedPin& p : pins) {
    if (p.side != side) continue;
    const double x = p.x;
    if (x > from - 0.5 && x < to + 0.5) hit = true;
    max_x = any ? std::fmax(max_x, x) : x;
    any = true;
    extreme_y = side == PinSide::top ? std::fmin(extreme_y, double(p.y))
                                     : std::fmax(extreme_y, double(p.y));
  }
  if (!hit) return std::nullopt;
  const double edge = side == PinSide::top ? box.min.y : box.max.y;
  return GridPoint{max_x + 0.6, (edge + extreme_y) / 2};
}

namespace {

constexpr double TEXT_SIZE = 1.27;

SymbolText field_text(std::string_view text, double x, double y, TextAnchor anchor, TextKind kind) {
  SymbolText t;
  t.text = std::string(text);
  t.x = x;
  t.y = y;
  t.size = TEXT_SIZE;
  t.anchor = anchor;
  t.kind = kind;
  return t;
}

double run_width(std::string_view text) noexcept {
  return text_width(text, TEXT_SIZE) / GRID;
}

}  // namespace

std::vector<SymbolText> symbol_texts(const SymbolInstance& s, Orientation o,
                                     std::string_view reference,
                                     std::optional<std::string_view> value, TextSide side) {
  if (value && value->empty()) value.reset();
  const std::vector<OrientedPin> pins = oriented_pins(s, o);
  const GridBox box = oriented_box(s, o);
  std::vector<SymbolText> out;

  bool on[4] = {false, false, false, false};
  double top = box.min.y;
  double bottom = box.max.y;
  for (std::size_t i = 0; i < pins.size(); ++i) {
    const OrientedPin& op = pins[i];
    const InstancePin& ip = s.pins[i];
    on[static_cast<unsigned>(op.side) % 4] = true;
    if (op.side == PinSide::top) top = std::fmin(top, double(op.y));
    if (op.side == PinSide::bottom) bottom = std::fmax(bottom, double(op.y));
    const bool vertical_pin = op.side == PinSide::top || op.side == PinSide::bottom;
    const GridPoint mid{(op.x + op.inner.x) / 2, (op.y + op.inner.y) / 2};
    if (ip.number_visible) {
      SymbolText t;
      t.text = ip.number;
      t.size = 1.0;
      t.anchor = TextAnchor::middle;
      t.kind = TextKind::pin_number;
      if (vertical_pin) {
        t.x = mid.x - 0.55;
        t.y = mid.y;
        t.vertical = true;
      } else {
        t.x = mid.x;
        t.y = mid.y - 0.55;
      }
      out.push_back(std::move(t));
    }
    if (ip.name_visible) {
      SymbolText t;
      t.text = ip.name;
      t.size = TEXT_SIZE;
      t.kind = TextKind::pin_name;
      t.overline = ip.active_low;
      t.x = op.inner.x;
      t.y = op.inner.y;
      switch (op.side) {
        case PinSide::bottom:
          t.y -= 0.6;
          t.vertical = true;
          t.anchor = TextAnchor::start;
          break;
        case PinSide::left:
          t.x += 0.6;
          t.anchor = TextAnchor::start;
          break;
        case PinSide::top:
          t.y += 0.6;
          t.vertical = true;
          t.anchor = TextAnchor::end;
          break;
        case PinSide::right:
        case PinSide::none:
          t.x -= 0.6;
          t.anchor = TextAnchor::end;
          break;
      }
      out.push_back(std::move(t));
    }
  }
  const bool has_right = on[0], has_bottom = on[1], has_left = on[2], has_top = on[3];
  const bool boxed = s.has_body || s.kind == 2 || s.kind == 3;

  if (boxed || (has_right && has_bottom && has_left && has_top)) {
    const double above = top - 0.4 - 0.625;
    const double below = bottom + 0.4 + 0.625;
    // A text starts at the body's left edge unless a pin of its side stands in
    // its run (both ends counted); then it goes past the last such pin.
    auto place = [&](std::string_view text, double y, PinSide against, TextKind kind) {
      const double w = run_width(text);
      double x = box.min.x;
      bool blocked = false;
      double max_x = 0;
      bool any = false;
      for (const OrientedPin& p : pins) {
        if (p.side != against) continue;
        if (p.x >= box.min.x - 1.4 && p.x <= box.min.x + w + 1.4) blocked = true;
        max_x = any ? std::fmax(max_x, double(p.x)) : double(p.x);
        any = true;
      }
      if (blocked) x = max_x + 1.6;
      out.push_back(field_text(text, x, y, TextAnchor::start, kind));
    };
    if (boxed || side == TextSide::split) {
      place(reference, above, PinSide::top, TextKind::reference);
      if (value) place(*value, below, PinSide::bottom, TextKind::value);
    } else if (side == TextSide::above) {
      place(reference, above - 1.25, PinSide::top, TextKind::reference);
      if (value) place(*value, above, PinSide::top, TextKind::value);
    } else {
      place(reference, below, PinSide::bottom, TextKind::reference);
      if (value) place(*value, below + 1.25, PinSide::bottom, TextKind::value);
    }
    return out;
  }

  if (has_right && has_left) {
    const double above = top - 0.15 - 0.625;
    const double below = bottom + 0.15 + 0.625;
    const double cx = (box.min.x + box.max.x) / 2;
    auto centred = [&](std::string_view text, double y, PinSide against, TextKind kind) {
      const double w = run_width(text);
      if (auto at = text_beside_pins(pins, box, against, cx - w / 2, cx + w / 2)) {
        out.push_back(field_text(text, at->x, at->y, TextAnchor::start, kind));
      } else {
        out.push_back(field_text(text, cx, y, TextAnchor::middle, kind));
      }
    };
    if (side == TextSide::split) {
      centred(reference, above, PinSide::top, TextKind::reference);
      if (value) centred(*value, below, PinSide::bottom, TextKind::value);
      return out;
    }
    const PinSide against = side == TextSide::below ? PinSide::bottom : PinSide::top;
    const double y = side == TextSide::below ? below : above;
    if (!value) {
      centred(reference, y, against, TextKind::reference);
      return out;
    }
    const double w_ref = run_width(reference);
    const double w_val = run_width(*value);
    if (auto at = text_beside_pins(pins, box, against, cx - 0.35 - w_ref, cx + 0.35 + w_val)) {
      out.push_back(field_text(reference, at->x, at->y, TextAnchor::start, TextKind::reference));
      out.push_back(
          field_text(*value, at->x + w_ref + 0.7, at->y, TextAnchor::start, TextKind::value));
    } else {
      out.push_back(field_text(reference, cx - 0.35, y, TextAnchor::end, TextKind::reference));
      out.push_back(field_text(*value, cx + 0.35, y, TextAnchor::start, TextKind::value));
    }
    return out;
  }

  const double cy = (box.min.y + box.max.y) / 2;
  const bool left = has_right || (side == TextSide::below && !has_right && !has_left);
  const double x = left ? box.min.x - 0.5 : box.max.x + 0.5;
  const TextAnchor anchor = left ? TextAnchor::end : TextAnchor::start;
  if (value) {
    out.push_back(field_text(reference, x, cy - 0.625, anchor, TextKind::reference));
    out.push_back(field_text(*value, x, cy + 0.625, anchor, TextKind::value));
  } else {
    out.push_back(field_text(reference, x, cy, anchor, TextKind::reference));
  }
  return out;
}

GridBox text_box(const SymbolText& t) noexcept {
  const double w = text_width(t.text, t.size) / GRID * (t.bold ? 1.08 : 1.0);
  const double h = t.size * 1.25 / GRID / 2;
  double lo = 0, hi = 0;  // along the reading direction
  switch (t.anchor) {
    case TextAnchor::start:
      lo = 0;
      hi = w;
      break;
    case TextAnchor::middle:
      lo = -w / 2;
      hi = w / 2;
      break;
    case TextAnchor::end:
      lo = -w;
      hi = 0;
      break;
  }
  if (t.vertical) return {{t.x - h, t.y - hi}, {t.x + h, t.y - lo}};
  return {{t.x + lo, t.y - h}, {t.x + hi, t.y + h}};
}

GridBox symbol_extent(const SymbolInstance& s, Orientation o,
                      const std::vector<SymbolText>& texts) {
  GridBox box = oriented_box(s, o);
  for (const InstancePin& p : s.pins) {
    const OrientedPin op = orient_pin(p, o);
    include(box, GridPoint{double(op.x), double(op.y)});
    include(box, op.inner);
  }
  for (const SymbolText& t : texts) include(box, text_box(t));
  return box;
}

}  // namespace kv_schematic
