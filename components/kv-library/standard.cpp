// Standard symbols: the fixed drawings and the kinds drawn from the pin table.
#include "kv-library/standard.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "kv-library/layout.hpp"
#include "kv-library/names.hpp"
#include "kv-model/text.hpp"

namespace kv_library {

namespace {

constexpr double LINE = 0.254;

using symbol::Arc;
using symbol::Circle;
using symbol::Polyline;
using symbol::Rect;

Polyline poly(std::initializer_list<Point> points, double width = LINE, Fill fill = Fill::none) {
  return Polyline{std::vector<Point>(points), width, fill};
}
Polyline filled(std::initializer_list<Point> points) {
  return poly(points, LINE, Fill::outline);
}
Rect rect(Point a, Point b, Fill fill = Fill::none) {
  return Rect{a, b, LINE, fill};
}
Circle circle(Point c, double r, Fill fill = Fill::none) {
  return Circle{c, r, LINE, fill};
}
Arc arc(Point a, Point m, Point b) {
  return Arc{a, m, b, LINE};
}

TemplatePin role(const char* name, Point at, Side side, double length, bool shown = false) {
  return TemplatePin{name, at, length, shown, side};
}

Field field(Point at, Align align) {
  return Field{at, align};
}

StandardTemplate two_pin_vertical(double length, double x, std::vector<symbol::Graphic> g) {
  return StandardTemplate{
      {role("1", {0, 3.81}, Side::top, length), role("2", {0, -3.81}, Side::bottom, length)},
      std::move(g),
      field({x, 1.27}, Align::left),
      field({x, -1.27}, Align::left)};
}

symbol::Graphic resistor_body(bool zigzag) {
  if (zigzag) {
    return poly({{0, 2.54},
                 {1.016, 2.117},
                 {-1.016, 1.27},
                 {1.016, 0.423},
                 {-1.016, -0.423},
                 {1.016, -1.27},
                 {-1.016, -2.117},
                 {0, -2.54}});
  }
  return rect({-1.016, -2.54}, {1.016, 2.54});
}

StandardTemplate diode_family(Polyline bar, bool led) {
  StandardTemplate t{
      {role("K", {-3.81, 0}, Side::left, 2.54), role("A", {3.81, 0}, Side::right, 2.54)},
      {filled({{1.27, 1.27}, {1.27, -1.27}, {-1.27, 0}, {1.27, 1.27}}), std::move(bar),
       poly({{-1.27, 0}, {1.27, 0}})},
      field({0, 2.54}, Align::center),
      field({0, -2.54}, Align::center)};
  if (led) {
    t.graphics.push_back(poly({{-0.254, 1.778}, {0.762, 2.794}}));
    t.graphics.push_back(filled({{0.762, 2.794}, {0.254, 2.54}, {0.508, 2.286}, {0.762, 2.794}}));
    t.graphics.push_back(poly({{0.762, 1.778}, {1.778, 2.794}}));
    t.graphics.push_back(filled({{1.778, 2.794}, {1.27, 2.54}, {1.524, 2.286}, {1.778, 2.794}}));
  }
  return t;
}

std::vector<symbol::Graphic> crystal_graphics() {
  return {rect({-1.143, -1.905}, {1.143, 1.905}), poly({{-1.905, 1.27}, {-1.905, -1.27}}, 0.508),
          poly({{1.905, 1.27}, {1.905, -1.27}}, 0.508)};
}

StandardTemplate bipolar(bool npn) {
  return StandardTemplate{
      {role("B", {-5.08, 0}, Side::left, 4.572), role("C", {2.54, 5.08}, Side::top, 2.54),
       role("E", {2.54, -5.08}, Side::bottom, 2.54)},
      {circle({0.635, 0}, 2.794), poly({{-0.508, 1.905}, {-0.508, -1.905}}, 0.508),
       poly({{-0.508, 0.635}, {2.54, 2.54}}), poly({{-0.508, -0.635}, {2.54, -2.54}}),
       npn ? filled({{2.54, -2.54}, {1.27, -2.286}, {1.778, -1.524}, {2.54, -2.54}})
           : filled({{-0.508, -0.635}, {0.762, -0.889}, {0.254, -1.651}, {-0.508, -0.635}})},
      field({4.064, 1.27}, Align::left),
      field({4.064, -1.27}, Align::left)};
}

StandardTemplate mosfet(bool nmos) {
  return StandardTemplate{
      {role("G", {-5.08, 0}, Side::left, 3.81), role("D", {2.54, 5.08}, Side::top, 2.54),
       role("S", {2.54, -5.08}, Side::bottom, 2.54)},
      {circle({0.635, 0}, 2.794), poly({{-1.27, 1.905}, {-1.27, -1.905}}),
       poly({{-0.508, 2.159}, {-0.508, 1.143}}), poly({{-0.508, 0.508}, {-0.508, -0.508}}),
       poly({{-0.508, -1.143}, {-0.508, -2.159}}),
       poly({{-0.508, 1.651}, {2.54, 1.651}, {2.54, 2.54}}),
       poly({{-0.508, -1.651}, {2.54, -1.651}, {2.54, -2.54}}),
       poly({{-0.508, 0}, {2.54, 0}, {2.54, -1.651}}),
       nmos ? filled({{-0.254, 0}, {0.762, 0.508}, {0.762, -0.508}, {-0.254, 0}})
            : filled({{1.778, 0}, {0.762, 0.508}, {0.762, -0.508}, {1.778, 0}})},
      field({4.064, 1.27}, Align::left),
      field({4.064, -1.27}, Align::left)};
}

using SK = StandardSymbol;

std::string join(const std::vector<std::string>& items, const char* empty) {
  if (items.empty()) return empty;
  std::string out;
  for (const auto& s : items) out += (out.empty() ? "" : ", ") + s;
  return out;
}

std::string several_message(std::string_view role, std::string_view part) {
  return "`" + std::string(role) + "` of " + std::string(part) +
         "'s symbol matches several pins; map it to one `#number`.";
}

struct Matched {
  std::vector<const Pin*> roles;
  std::vector<const Pin*> rest;
};

std::expected<Matched, std::string> match_standard_roles(
    const std::vector<TemplatePin>& roles, const std::vector<Pin>& pins,
    const std::map<std::string, std::string>& map, std::string_view part) {
  Matched m;
  for (const TemplatePin& r : roles) {
    if (auto it = map.find(r.role); it != map.end()) {
      auto found = find_pin(pins, it->second, it->second, part);
      if (!found) return std::unexpected(std::move(found.error()));
      if (found->size() > 1) return std::unexpected(several_message(r.role, part));
      m.roles.push_back(found->front());
      continue;
    }
    std::vector<const Pin*> by_name;
    for (const Pin& p : pins) {
      if (p.name == r.role) by_name.push_back(&p);
    }
    if (by_name.size() == 1) {
      m.roles.push_back(by_name.front());
      continue;
    }
    const PinRefs by_number = pins_with_number(pins, r.role);
    if (by_number.size() == 1) {
      m.roles.push_back(by_number.front());
    } else if (by_number.empty()) {
      return std::unexpected(std::string(part) + "'s symbol needs a pin for `" + r.role +
                             "`; name one in the symbol's `map`.");
    } else {
      return std::unexpected(several_message(r.role, part));
    }
  }
  for (std::size_t i = 0; i < m.roles.size(); ++i) {
    if (std::find(m.roles.begin(), m.roles.begin() + static_cast<std::ptrdiff_t>(i), m.roles[i]) !=
        m.roles.begin() + static_cast<std::ptrdiff_t>(i)) {
      return std::unexpected(std::string(part) + "'s symbol uses pin " + m.roles[i]->number +
                             " for two roles.");
    }
  }
  for (const Pin& p : pins) {
    if (std::find(m.roles.begin(), m.roles.end(), &p) == m.roles.end()) m.rest.push_back(&p);
  }
  return m;
}

SymbolPin role_pin(const TemplatePin& r, const Pin& p) {
  SymbolPin s;
  s.number = p.number;
  s.name = p.name;
  s.at = r.at;
  s.side = r.side;
  s.length = r.length;
  s.name_visible = r.name_visible;
  s.number_visible = false;
  s.type = p.type;
  s.active_low = p.active_low;
  return s;
}

std::expected<std::vector<SymbolPin>, std::string> place_extra_pins(
    const std::vector<const Pin*>& pins, const std::vector<double>& slots, double y,
    std::string_view part) {
  if (pins.size() > slots.size()) {
    return std::unexpected(std::string(part) + " has more pins (" + std::to_string(pins.size()) +
                           ") than its symbol has room for.");
  }
  std::vector<SymbolPin> out;
  for (std::size_t k = 0; k < pins.size(); ++k) {
    SymbolPin s;
    s.number = pins[k]->number;
    s.name = pins[k]->name;
    s.at = {slots[k], y};
    s.side = Side::bottom;
    s.length = 2.54;
    s.name_visible = true;
    s.number_visible = false;
    s.type = pins[k]->type;
    s.active_low = pins[k]->active_low;
    out.push_back(std::move(s));
  }
  return out;
}

std::expected<Symbol, std::string> build_fixed(SK kind, const std::vector<Pin>& pins,
                                               const std::map<std::string, std::string>& map,
                                               bool zigzag, std::string_view part) {
  StandardTemplate t = *standard_symbol(kind, zigzag);
  if (kind == SK::mounting_hole && pins.size() == 1) {
    t.roles.push_back(role("1", {0, -3.81}, Side::bottom, 2.54));
  }
  auto m = match_standard_roles(t.roles, pins, map, part);
  if (!m) return std::unexpected(std::move(m.error()));
  if (!m->rest.empty()) {
    std::vector<std::string> names;
    for (const auto& r : t.roles) names.push_back(r.role);
    const Pin& p = *m->rest.front();
    return std::unexpected(std::string(part) + " has pin " + p.number + " (" + p.name +
                           "), which its symbol has no place for (roles: " + join(names, "none") +
                           ").");
  }
  Symbol s;
  for (std::size_t i = 0; i < t.roles.size(); ++i)
    s.pins.push_back(role_pin(t.roles[i], *m->roles[i]));
  s.graphics = std::move(t.graphics);
  s.reference = t.reference;
  s.value = t.value;
  return s;
}

std::expected<Symbol, std::string> build_connector(const std::vector<Pin>& pins, int rows,
                                                   std::string_view part) {
  if (pins.empty()) return std::unexpected(std::string(part) + " has no pins to draw.");
  std::vector<const Pin*> ordered;
  for (const Pin& p : pins) ordered.push_back(&p);
  std::stable_sort(ordered.begin(), ordered.end(), [](const Pin* a, const Pin* b) {
    return compare_names(a->number, b->number) < 0;
  });
  const std::size_t n = ordered.size();
  const bool two = rows == 2 && n % 2 == 0;
  const std::size_t m = two ? n / 2 : n;
  const double top = snap_to_grid((static_cast<double>(m) - 1) * 2.54 * 0.5);
  // Two columns face each other inside the body. It is made wide enough for
  // the shown names of each row side by side, counting every character as wide
  // as the widest letter at the name size (1.17 mm for 1.27 mm text) with a
  // pin's margin on each side, so no name runs into the other column's name or
  // over its pins. Without shown names the body stays 2.54 wide.
  double half = 1.27;
  if (two) {
    std::size_t widest = 0;
    const auto shown = [](const Pin& p) {
      return p.name == p.number ? std::size_t{0} : kv_model::char_count(p.name);
    };
    for (std::size_t i = 0; i + 1 < n; i += 2)
      widest = std::max(widest, shown(*ordered[i]) + shown(*ordered[i + 1]));
    if (widest > 0) {
      const double need = 1.17 * static_cast<double>(widest) + 2 * 1.27;
      half = std::ceil(need / 2.54 - 1e-9) * 2.54 / 2;
    }
  }
  const double edge = snap_to_grid(half);
  const double pin_x = snap_to_grid(half + 3.81);
  const double stub = std::round((edge - 0.762) * 1e6) / 1e6;  // the contacts' inner ends
  Symbol s;
  const double bottom_y = snap_to_grid(top - 2.54 * static_cast<double>(m) + 1.27);
  const double top_y = snap_to_grid(top + 1.27);
  s.body = std::array<Point, 2>{Point{-edge, bottom_y}, Point{edge, top_y}};
  s.graphics.push_back(Rect{s.body->at(0), s.body->at(1), LINE, Fill::background});
  for (std::size_t i = 0; i < n; ++i) {
    const bool right = two && i % 2 == 1;
    const std::size_t row = two ? i / 2 : i;
    const double y = snap_to_grid(top - 2.54 * static_cast<double>(row));
    SymbolPin sp;
    sp.number = ordered[i]->number;
    sp.name = ordered[i]->name;
    sp.at = {right ? pin_x : -pin_x, y};
    sp.side = right ? Side::right : Side::left;
    sp.length = 3.81;
    sp.name_visible = ordered[i]->name != ordered[i]->number;
    sp.number_visible = true;
    sp.type = ordered[i]->type;
    sp.active_low = ordered[i]->active_low;
    s.pins.push_back(std::move(sp));
    s.graphics.push_back(right ? poly({{stub, y}, {edge, y}}) : poly({{-edge, y}, {-stub, y}}));
  }
  s.reference = field({0, snap_to_grid(top + 2.54)}, Align::center);
  s.value = field({0, snap_to_grid(top - 2.54 * static_cast<double>(m))}, Align::center);
  return s;
}

std::expected<Symbol, std::string> build_optocoupler(const std::vector<Pin>& pins,
                                                     const std::map<std::string, std::string>& map,
                                                     std::string_view part) {
  const auto present = [&](const std::string& text) {
    return map.contains(text) ||
           std::any_of(pins.begin(), pins.end(), [&](const Pin& p) { return p.name == text; });
  };
  std::vector<std::string> suffixes;
  if (!present("A")) {
    for (int i = 1; i <= 8; ++i) {
      if (present("A" + std::to_string(i))) suffixes.push_back(std::to_string(i));
    }
  }
  if (suffixes.empty()) suffixes.push_back("");
  const bool base = present("B" + suffixes.front());
  std::vector<TemplatePin> roles;
  Symbol s;
  for (std::size_t i = 0; i < suffixes.size(); ++i) {
    const double v = -10.16 * static_cast<double>(i);
    const std::string& x = suffixes[i];
    roles.push_back({"A" + x, {-7.62, snap_to_grid(v + 2.54)}, 2.54, false, Side::left});
    roles.push_back({"K" + x, {-7.62, snap_to_grid(v - 2.54)}, 2.54, false, Side::left});
    roles.push_back({"C" + x, {7.62, snap_to_grid(v + 2.54)}, 2.54, false, Side::right});
    roles.push_back({"E" + x, {7.62, snap_to_grid(v - 2.54)}, 2.54, false, Side::right});
    if (base) roles.push_back({"B" + x, {1.27, snap_to_grid(v - 6.35)}, 2.54, false, Side::bottom});
    const auto at = [v](double px, double py) { return Point{px, py + v}; };
    auto& g = s.graphics;
    g.push_back(Rect{at(-5.08, -3.81), at(5.08, 3.81), LINE, Fill::background});
    g.push_back(poly({at(-5.08, 2.54), at(-2.54, 2.54), at(-2.54, -2.54), at(-5.08, -2.54)}));
    g.push_back(
        filled({at(-3.556, 0.762), at(-1.524, 0.762), at(-2.54, -0.762), at(-3.556, 0.762)}));
    g.push_back(poly({at(-3.556, -0.762), at(-1.524, -0.762)}));
    g.push_back(poly({at(-1.016, 0.508), at(0.254, 0.508)}));
    g.push_back(filled({at(0.508, 0.508), at(-0.254, 0.889), at(-0.254, 0.127), at(0.508, 0.508)}));
    g.push_back(poly({at(-1.016, -0.508), at(0.254, -0.508)}));
    g.push_back(
        filled({at(0.508, -0.508), at(-0.254, -0.127), at(-0.254, -0.889), at(0.508, -0.508)}));
    g.push_back(poly({at(1.27, 1.524), at(1.27, -1.524)}, 0.508));
    g.push_back(poly({at(1.27, 0.635), at(3.302, 2.032), at(3.302, 2.54), at(5.08, 2.54)}));
    g.push_back(poly({at(1.27, -0.635), at(3.302, -2.032), at(3.302, -2.54), at(5.08, -2.54)}));
    g.push_back(
        filled({at(3.302, -2.032), at(2.286, -1.905), at(2.794, -1.143), at(3.302, -2.032)}));
    if (base) g.push_back(poly({at(1.27, -3.81), at(1.27, -1.524)}));
  }
  auto m = match_standard_roles(roles, pins, map, part);
  if (!m) return std::unexpected(std::move(m.error()));
  for (std::size_t i = 0; i < roles.size(); ++i) s.pins.push_back(role_pin(roles[i], *m->roles[i]));
  const double channels = static_cast<double>(suffixes.size());
  auto extra = place_extra_pins(m->rest, {-1.27, -3.81, 3.81, 2.54},
                                snap_to_grid(-10.16 * (channels - 1) - 6.35), part);
  if (!extra) return std::unexpected(std::move(extra.error()));
  for (SymbolPin& p : *extra) {
    p.name_visible = false;
    s.pins.push_back(std::move(p));
  }
  s.reference = field({-5.08, 5.08}, Align::left);
  s.value = field({-5.08, snap_to_grid(-10.16 * (channels - 1) - 8.89)}, Align::left);
  return s;
}

std::expected<Symbol, std::string> build_switch_spdt(const std::vector<Pin>& pins,
                                                     const std::map<std::string, std::string>& map,
                                                     std::string_view part) {
  const std::vector<TemplatePin> roles = {role("2", {-5.08, 0}, Side::left, 2.54),
                                          role("1", {5.08, 2.54}, Side::right, 2.54),
                                          role("3", {5.08, -2.54}, Side::right, 2.54)};
  auto m = match_standard_roles(roles, pins, map, part);
  if (!m) return std::unexpected(std::move(m.error()));
  Symbol s;
  for (std::size_t i = 0; i < roles.size(); ++i) s.pins.push_back(role_pin(roles[i], *m->roles[i]));
  auto extra = place_extra_pins(m->rest, {0, -2.54, -5.08}, -5.08, part);
  if (!extra) return std::unexpected(std::move(extra.error()));
  for (SymbolPin& p : *extra) s.pins.push_back(std::move(p));
  s.graphics = {circle({-2.032, 0}, 0.508), circle({2.032, 2.54}, 0.508),
                circle({2.032, -2.54}, 0.508), poly({{-1.651, 0.381}, {1.651, 2.286}})};
  s.reference = field({0, 4.318}, Align::center);
  s.value = field({0, -4.318}, Align::center);
  return s;
}

}  // namespace

std::optional<StandardTemplate> standard_symbol(StandardSymbol kind, bool zigzag) {
  switch (kind) {
    case SK::resistor:
      return two_pin_vertical(1.27, 2.032, {resistor_body(zigzag)});
    case SK::potentiometer:
      return StandardTemplate{
          {role("1", {0, 3.81}, Side::top, 1.27), role("3", {0, -3.81}, Side::bottom, 1.27),
           role("2", {3.81, 0}, Side::right, 1.27)},
          {resistor_body(zigzag), poly({{2.54, 0}, {1.778, 0}}),
           filled({{1.016, 0}, {1.778, 0.508}, {1.778, -0.508}, {1.016, 0}})},
          field({-2.032, 1.27}, Align::right),
          field({-2.032, -1.27}, Align::right)};
    case SK::capacitor:
      return two_pin_vertical(3.048, 2.794,
                              {poly({{-2.032, 0.762}, {2.032, 0.762}}, 0.508),
                               poly({{-2.032, -0.762}, {2.032, -0.762}}, 0.508)});
    case SK::capacitor_polarized:
      return two_pin_vertical(
          2.794, 3.048,
          {rect({-2.286, 0.508}, {2.286, 1.016}),
           rect({-2.286, -1.016}, {2.286, -0.508}, Fill::outline),
           poly({{-1.778, 2.286}, {-0.762, 2.286}}), poly({{-1.27, 2.794}, {-1.27, 1.778}})});
    case SK::inductor:
      return two_pin_vertical(
          1.27, 1.778,
          {arc({0, 2.54}, {0.635, 1.905}, {0, 1.27}), arc({0, 1.27}, {0.635, 0.635}, {0, 0}),
           arc({0, 0}, {0.635, -0.635}, {0, -1.27}), arc({0, -1.27}, {0.635, -1.905}, {0, -2.54})});
    case SK::ferrite_bead:
      return two_pin_vertical(2.286, 2.54,
                              {poly({{-1.778, 0.508},
                                     {-0.762, 2.286},
                                     {1.778, -0.508},
                                     {0.762, -2.286},
                                     {-1.778, 0.508}}),
                               poly({{0, 1.524}, {0, 0.762}}), poly({{0, -0.762}, {0, -1.524}})});
    case SK::fuse:
      return two_pin_vertical(
          1.27, 2.032, {rect({-0.762, -2.54}, {0.762, 2.54}), poly({{0, 2.54}, {0, -2.54}})});
    case SK::diode:
      return diode_family(poly({{-1.27, 1.27}, {-1.27, -1.27}}), false);
    case SK::led:
      return diode_family(poly({{-1.27, 1.27}, {-1.27, -1.27}}), true);
    case SK::zener:
      return diode_family(poly({{-0.762, 1.27}, {-1.27, 1.27}, {-1.27, -1.27}, {-1.778, -1.27}}),
                          false);
    case SK::schottky:
      return diode_family(poly({{-0.635, 0.635},
                                {-0.635, 1.27},
                                {-1.27, 1.27},
                                {-1.27, -1.27},
                                {-1.905, -1.27},
                                {-1.905, -0.635}}),
                          false);
    case SK::tvs:
      return diode_family(poly({{-0.762, 1.778}, {-1.27, 1.27}, {-1.27, -1.27}, {-1.778, -1.778}}),
                          false);
    case SK::tvs_bidirectional:
      return StandardTemplate{
          {role("1", {-5.08, 0}, Side::left, 2.54), role("2", {5.08, 0}, Side::right, 2.54)},
          {filled({{-2.54, 1.27}, {-2.54, -1.27}, {0, 0}, {-2.54, 1.27}}),
           filled({{2.54, 1.27}, {2.54, -1.27}, {0, 0}, {2.54, 1.27}}),
           poly({{0.508, 1.778}, {0, 1.27}, {0, -1.27}, {-0.508, -1.778}}),
           poly({{-2.54, 0}, {2.54, 0}})},
          field({0, 2.54}, Align::center),
          field({0, -2.54}, Align::center)};
    case SK::crystal:
      return StandardTemplate{
          {role("1", {-3.81, 0}, Side::left, 1.905), role("2", {3.81, 0}, Side::right, 1.905)},
          crystal_graphics(),
          field({0, 3.81}, Align::center),
          field({0, -3.81}, Align::center)};
    case SK::crystal_gnd24: {
      auto g = crystal_graphics();
      g.push_back(poly({{-2.54, 2.54}, {2.54, 2.54}}));
      g.push_back(poly({{-2.54, -2.54}, {2.54, -2.54}}));
      return StandardTemplate{
          {role("1", {-3.81, 0}, Side::left, 1.905), role("3", {3.81, 0}, Side::right, 1.905),
           role("4", {0, 5.08}, Side::top, 2.54), role("2", {0, -5.08}, Side::bottom, 2.54)},
          std::move(g),
          field({3.81, 3.81}, Align::left),
          field({3.81, -3.81}, Align::left)};
    }
    case SK::push_button:
      return StandardTemplate{
          {role("1", {-5.08, 0}, Side::left, 2.54), role("2", {5.08, 0}, Side::right, 2.54)},
          {circle({-2.032, 0}, 0.508), circle({2.032, 0}, 0.508),
           poly({{-2.54, 1.27}, {2.54, 1.27}}), poly({{0, 1.27}, {0, 3.048}})},
          field({0, 4.318}, Align::center),
          field({0, -4.318}, Align::center)};
    case SK::npn:
      return bipolar(true);
    case SK::pnp:
      return bipolar(false);
    case SK::nmos:
      return mosfet(true);
    case SK::pmos:
      return mosfet(false);
    case SK::opamp:
      return StandardTemplate{
          {role("+", {-7.62, 2.54}, Side::left, 2.54, true),
           role("-", {-7.62, -2.54}, Side::left, 2.54, true),
           role("OUT", {7.62, 0}, Side::right, 2.54), role("V+", {-2.54, 7.62}, Side::top, 3.81),
           role("V-", {-2.54, -7.62}, Side::bottom, 3.81)},
          {poly({{-5.08, 5.08}, {5.08, 0}, {-5.08, -5.08}, {-5.08, 5.08}}, LINE, Fill::background)},
          field({0, 6.35}, Align::left),
          field({0, -6.35}, Align::left)};
    case SK::test_point:
      return StandardTemplate{{role("1", {0, -2.54}, Side::bottom, 1.778)},
                              {circle({0, 0}, 0.762)},
                              field({1.27, 0.635}, Align::left),
                              field({1.27, -0.635}, Align::left)};
    case SK::mounting_hole:
      return StandardTemplate{{},
                              {circle({0, 0}, 1.27)},
                              field({2.54, 0.635}, Align::left),
                              field({2.54, -0.635}, Align::left)};
    case SK::fiducial:
      return StandardTemplate{{},
                              {circle({0, 0}, 1.27, Fill::outline)},
                              field({2.54, 0.635}, Align::left),
                              field({2.54, -0.635}, Align::left)};
    case SK::solder_jumper:
      return StandardTemplate{
          {role("1", {-3.81, 0}, Side::left, 2.54), role("2", {3.81, 0}, Side::right, 2.54)},
          {filled({{-0.254, 1.016},
                   {-1.27, 1.016},
                   {-1.27, -1.016},
                   {-0.254, -1.016},
                   {-0.254, 1.016}}),
           filled(
               {{0.254, 1.016}, {1.27, 1.016}, {1.27, -1.016}, {0.254, -1.016}, {0.254, 1.016}})},
          field({0, 2.54}, Align::center),
          field({0, -2.54}, Align::center)};
    case SK::relay:
      return StandardTemplate{
          {role("COIL1", {-5.08, 5.08}, Side::top, 2.54),
           role("COIL2", {-5.08, -5.08}, Side::bottom, 2.54),
           role("NC", {0, 5.08}, Side::top, 2.54), role("NO", {5.08, 5.08}, Side::top, 2.54),
           role("COM", {2.54, -5.08}, Side::bottom, 2.54)},
          {rect({-6.985, -2.54}, {-3.175, 2.54}), poly({{-6.985, -1.27}, {-3.175, 1.27}}),
           poly({{0, 2.54}, {0.762, 2.54}}), poly({{5.08, 2.54}, {4.318, 2.54}}),
           poly({{2.54, -2.54}, {0.762, 2.54}}), poly({{-3.175, 0}, {-2.54, 0}}),
           poly({{-1.905, 0}, {-1.27, 0}}), poly({{-0.635, 0}, {0, 0}}),
           poly({{0.635, 0}, {1.27, 0}})},
          field({7.62, 1.27}, Align::left),
          field({7.62, -1.27}, Align::left)};
    case SK::connector:
    case SK::regulator:
    case SK::optocoupler:
    case SK::switch_spdt:
      return std::nullopt;  // built from the pin table
  }
  return std::nullopt;
}

std::expected<Symbol, std::string> build_standard_symbol(
    StandardSymbol kind, const std::vector<Pin>& pins,
    const std::map<std::string, std::string>& map, int rows, bool zigzag,
    std::string_view part_name) {
  switch (kind) {
    case SK::connector:
      return build_connector(pins, rows, part_name);
    case SK::regulator:
      return layout_symbol(pins, std::nullopt, true, {}, part_name);
    case SK::optocoupler:
      return build_optocoupler(pins, map, part_name);
    case SK::switch_spdt:
      return build_switch_spdt(pins, map, part_name);
    default:
      return build_fixed(kind, pins, map, zigzag, part_name);
  }
}

}  // namespace kv_library
