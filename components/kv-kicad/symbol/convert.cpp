#include "kv-kicad/symbol/convert.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "kv-kicad/helpers.hpp"
#include "kv-kicad/import/names.hpp"
#include "kv-kicad/items/items.hpp"
#include "kv-kicad/order.hpp"

namespace kv_kicad {

namespace {

using kv_library::ElectricalType;
using kv_library::Point;
using kv_library::Side;

constexpr std::size_t NAME_CHARS = 32;
constexpr double DEFAULT_STROKE = 0.1524;

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

bool is_allowed_mark(char c) {
  return c == '!' || c == '+' || c == '-' || c == '.' || c == '/' || c == '~';
}
bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Cleaned texts are ASCII, so characters and bytes are the same here.
std::string first_chars(std::string s, std::size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

// round(v x 10000) / 10000, -0 as 0.
double round_pin(double v) {
  const double r = std::round(v * 10000.0) / 10000.0;
  return r == 0.0 ? 0.0 : r;
}

kv_library::Align align_of(const std::vector<std::string>& justify) {
  if (std::ranges::find(justify, "left") != justify.end()) return kv_library::Align::left;
  if (std::ranges::find(justify, "right") != justify.end()) return kv_library::Align::right;
  return kv_library::Align::center;
}

Point point(KicadPoint p, double shift) {
  return {p.x + shift, p.y};
}

// The point of a pin and its unit and name: a hidden pin under a visible pin
// of the same key is a stacked copy of it.
using PinKey = std::tuple<std::int64_t, std::int64_t, std::uint32_t, std::string>;

struct PinEntry {
  std::string number;
  std::vector<std::string> other_names;
  const KicadPin* pin = nullptr;
  std::uint32_t unit = 0;
};

PinKey key_of(const PinEntry& e, const std::string& name) {
  return {micrometre_key(e.pin->position.x), micrometre_key(e.pin->position.y), e.unit, name};
}

double width_of(const KicadStroke& stroke) {
  return stroke.width > 0 ? stroke.width : DEFAULT_STROKE;
}

void add_drawing(const KicadSymbolGraphic& graphic, double shift,
                 std::vector<kv_library::symbol::Graphic>& out) {
  namespace ks = kv_library::symbol;
  if (const auto* shape = std::get_if<KicadShapeGraphic>(&graphic)) {
    const double width = width_of(shape->stroke);
    const kv_library::Fill fill = library_fill(shape->fill.type);
    std::visit(
        [&](const auto& g) {
          using G = std::decay_t<decltype(g)>;
          if constexpr (std::is_same_v<G, KicadRectangle>) {
            out.emplace_back(ks::Rect{point(g.start, shift), point(g.end, shift), width, fill});
          } else if constexpr (std::is_same_v<G, KicadPolyline>) {
            ks::Polyline line{{}, width, fill};
            for (KicadPoint p : g.points) line.points.push_back(point(p, shift));
            out.emplace_back(std::move(line));
          } else if constexpr (std::is_same_v<G, KicadCircle>) {
            out.emplace_back(ks::Circle{point(g.center, shift), g.radius, width, fill});
          } else if constexpr (std::is_same_v<G, KicadArc>) {
            out.emplace_back(
                ks::Arc{point(g.start, shift), point(g.mid, shift), point(g.end, shift), width});
          } else {
            ks::Polyline line{{}, width, fill};
            if (g.points.size() == 4) {
              const std::array<KicadPoint, 4> control{g.points[0], g.points[1], g.points[2],
                                                      g.points[3]};
              for (unsigned i = 0; i <= 16; ++i) {
                line.points.push_back(point(cubic_bezier_point(control, 16, i), shift));
              }
            } else {
              for (KicadPoint p : g.points) line.points.push_back(point(p, shift));
            }
            out.emplace_back(std::move(line));
          }
        },
        shape->geometry);
  } else if (const auto* text = std::get_if<KicadTextGraphic>(&graphic)) {
    if (text->hide || text->effects.hidden) return;
    std::string plain = strip_text_markup(text->text);
    if (trim(plain).empty()) return;
    out.emplace_back(ks::Text{{text->position.x + shift, text->position.y},
                              std::move(plain),
                              text->effects.size.first,
                              align_of(text->effects.justify)});
  } else if (const auto* box = std::get_if<KicadTextBox>(&graphic)) {
    const double x = box->position.x + shift, y = box->position.y;
    const double w = box->size.first, h = box->size.second;
    out.emplace_back(
        ks::Rect{{x, y}, {x + w, y - h}, width_of(box->stroke), library_fill(box->fill.type)});
    std::string plain = strip_text_markup(box->text);
    std::ranges::replace(plain, '\n', ' ');
    const std::string_view shown = trim(plain);
    if (!shown.empty()) {
      out.emplace_back(ks::Text{{x + w / 2, y - h / 2},
                                std::string(shown),
                                box->effects.size.first,
                                kv_library::Align::center});
    }
  }
}

struct Extent {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  bool any = false;
  void add(double x) {
    any = true;
    lo = std::min(lo, x);
    hi = std::max(hi, x);
    if (std::isnan(x)) lo = hi = x;  // poisons the result: no extent
  }
};

// The layout texts of one side: the unit's pins sorted by key, with a gap
// text per skipped pitch (at most three) and one text between units.
void append_side(std::vector<std::string>& side,
                 std::vector<std::pair<double, const std::string*>>& pins) {
  if (pins.empty()) return;
  std::ranges::stable_sort(
      pins, [](const auto& a, const auto& b) { return std::strong_order(a.first, b.first) < 0; });
  if (!side.empty()) side.emplace_back();
  for (std::size_t i = 0; i < pins.size(); ++i) {
    if (i > 0) {
      const double steps = std::round((pins[i].first - pins[i - 1].first) / 2.54);
      if (!std::isnan(steps)) {
        const double gaps = std::clamp(steps - 1, 0.0, 3.0);
        for (int g = 0; g < static_cast<int>(gaps); ++g) side.emplace_back();
      }
    }
    side.push_back("#" + *pins[i].second);
  }
}

}  // namespace

// ---- Pin texts ----

std::string clean_identifier(std::string_view text) {
  // Bytes, not characters: every byte of a non-ASCII character maps to "_"
  // and the run collapses to the one "_" the character gives.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (is_ascii_alnum(c) || is_allowed_mark(c) || c == '_') {
      out.push_back(c);
    } else if (out.empty() || out.back() != '_') {
      out.push_back('_');
    }
  }
  const std::size_t first = out.find_first_not_of('_');
  if (first == std::string::npos) return {};
  const std::size_t last = out.find_last_not_of('_');
  return out.substr(first, last - first + 1);
}

std::optional<std::string> clean_pin_name(std::string_view kicad_name) {
  const std::string plain = strip_text_markup(kicad_name);
  const std::string_view trimmed = trim(plain);
  if (trimmed.empty() || trimmed == "~") return std::nullopt;
  std::string clean = first_chars(clean_identifier(trimmed), NAME_CHARS);
  if (clean.empty()) return std::nullopt;
  return clean;
}

std::optional<kv_library::PinFunction> pin_function_pair(std::string_view kicad_name) {
  const std::string clean = clean_identifier(strip_text_markup(kicad_name));
  if (clean.empty() || clean == "~") return std::nullopt;
  const std::size_t cut = clean.find('_');
  if (cut == std::string::npos) {
    return kv_library::PinFunction{first_chars(ascii_lower(clean), NAME_CHARS),
                                   first_chars(clean, NAME_CHARS)};
  }
  return kv_library::PinFunction{first_chars(ascii_lower(clean.substr(0, cut)), NAME_CHARS),
                                 first_chars(clean.substr(cut + 1), NAME_CHARS)};
}

bool is_usable_pin_number(std::string_view text) {
  if (text.empty() || text.size() > NAME_CHARS) return false;
  return std::ranges::all_of(
      text, [](char c) { return is_ascii_alnum(c) || is_allowed_mark(c) || c == '_'; });
}

std::string suffix_letters(std::uint32_t number) {
  std::uint64_t n = number == 0 ? 1 : number;
  std::string out;
  while (n != 0) {
    out.push_back(static_cast<char>('A' + (n - 1) % 26));
    n = (n - 1) / 26;
  }
  std::ranges::reverse(out);
  return out;
}

std::string fit_name_with_suffix(std::string_view name, std::string_view suffix) {
  // Characters, not bytes: a cut never splits a UTF-8 sequence.
  const std::size_t suffix_chars = static_cast<std::size_t>(
      std::ranges::count_if(suffix, [](char c) { return (c & 0xC0) != 0x80; }));
  const std::size_t keep = suffix_chars >= NAME_CHARS ? 0 : NAME_CHARS - suffix_chars;
  std::size_t end = 0, chars = 0;
  while (end < name.size()) {
    if ((name[end] & 0xC0) != 0x80) {
      if (chars == keep) break;
      ++chars;
    }
    ++end;
  }
  std::string out(name.substr(0, end));
  out += suffix;
  return out;
}

std::string designator_prefix(std::string_view text) {
  const auto digit = std::ranges::find_if(text, [](char c) { return c >= '0' && c <= '9'; });
  return std::string(text.begin(), digit);
}

std::string capital_prefix(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  while (i < text.size() && i < n && text[i] >= 'A' && text[i] <= 'Z') ++i;
  return std::string(text.substr(0, i));
}

// ---- Symbol conversion ----

ElectricalType library_pin_type(KicadPinType type) {
  switch (type) {
    case KicadPinType::Input:
      return ElectricalType::input;
    case KicadPinType::Output:
      return ElectricalType::output;
    case KicadPinType::Bidirectional:
      return ElectricalType::bidirectional;
    case KicadPinType::TriState:
      return ElectricalType::tri_state;
    case KicadPinType::Passive:
    case KicadPinType::Free:
      return ElectricalType::passive;
    case KicadPinType::Unspecified:
      return ElectricalType::unspecified;
    case KicadPinType::PowerIn:
      return ElectricalType::power_in;
    case KicadPinType::PowerOut:
      return ElectricalType::power_out;
    case KicadPinType::OpenCollector:
      return ElectricalType::open_collector;
    case KicadPinType::OpenEmitter:
      return ElectricalType::open_emitter;
    case KicadPinType::NoConnect:
      return ElectricalType::no_connect;
  }
  return ElectricalType::unspecified;
}

kv_library::Fill library_fill(std::string_view kicad_fill) {
  if (kicad_fill == "outline") return kv_library::Fill::outline;
  if (kicad_fill == "background" || kicad_fill == "color") return kv_library::Fill::background;
  return kv_library::Fill::none;
}

Side pin_side(std::optional<double> angle) {
  double a = std::round(angle.value_or(0.0));
  if (!std::isfinite(a)) a = 0;
  a = std::fmod(a, 360.0);
  if (a < 0) a += 360.0;
  if (a >= 45 && a < 135) return Side::bottom;
  if (a >= 135 && a < 225) return Side::right;
  if (a >= 225 && a < 315) return Side::top;
  return Side::left;
}

std::optional<std::pair<double, double>> symbol_x_extent(
    std::span<const KicadSymbolGraphic* const> graphics, std::span<const KicadPin* const> pins) {
  Extent e;
  for (const KicadSymbolGraphic* graphic : graphics) {
    if (const auto* shape = std::get_if<KicadShapeGraphic>(graphic)) {
      std::visit(
          [&](const auto& g) {
            using G = std::decay_t<decltype(g)>;
            if constexpr (std::is_same_v<G, KicadRectangle>) {
              e.add(g.start.x);
              e.add(g.end.x);
            } else if constexpr (std::is_same_v<G, KicadCircle>) {
              e.add(g.center.x - g.radius);
              e.add(g.center.x + g.radius);
            } else if constexpr (std::is_same_v<G, KicadArc>) {
              for (KicadPoint p : arc_through_points(g.start, g.mid, g.end, 8)) e.add(p.x);
            } else {
              for (KicadPoint p : g.points) e.add(p.x);
            }
          },
          shape->geometry);
    } else if (const auto* text = std::get_if<KicadTextGraphic>(graphic)) {
      e.add(text->position.x);
    } else if (const auto* box = std::get_if<KicadTextBox>(graphic)) {
      e.add(box->position.x);
      e.add(box->position.x + box->size.first);
    }
  }
  for (const KicadPin* pin : pins) e.add(pin->position.x);
  if (!e.any || !std::isfinite(e.lo) || !std::isfinite(e.hi)) return std::nullopt;
  return std::pair{e.lo, e.hi};
}

kv_library::Field field_placement(std::span<const KicadProperty> properties,
                                  std::string_view name) {
  const auto it =
      std::ranges::find_if(properties, [&](const KicadProperty& p) { return p.name == name; });
  if (it == properties.end()) return {};
  kv_library::Field field;
  if (it->at) field.at = {round_pin(it->at->x), round_pin(it->at->y)};
  field.align = it->effects ? align_of(it->effects->justify) : kv_library::Align::left;
  return field;
}

std::expected<SymbolConversion, std::string> convert_kicad_symbol(const KicadSymbol& symbol) {
  std::vector<const KicadUnit*> units;
  for (const KicadUnit& u : symbol.units) {
    if (u.body_style <= 1) units.push_back(&u);
  }

  // 1. One entry per pin number, in order of first appearance.
  std::vector<PinEntry> entries;
  std::map<std::string, std::size_t, std::less<>> by_number;
  std::set<std::string, std::less<>> conflicting;
  for (const KicadUnit* unit : units) {
    for (const KicadPin& pin : unit->pins) {
      if (trim(pin.number).empty()) {
        return std::unexpected("symbol `" + symbol.name + "` has a pin without a number");
      }
      for (std::string& number : split_stacked_pin_numbers(pin.number)) {
        if (!is_usable_pin_number(number)) {
          return std::unexpected("pin number `" + number +
                                 "` isn't usable as a pin number (1 to 32 letters, digits or "
                                 "`_ + - ~ / . !`)");
        }
        const auto found = by_number.find(number);
        if (found == by_number.end()) {
          if (entries.size() == KICAD_SYMBOL_PIN_LIMIT) {
            return std::unexpected("symbol `" + symbol.name + "` has more than " +
                                   std::to_string(KICAD_SYMBOL_PIN_LIMIT) + " pins");
          }
          by_number.emplace(number, entries.size());
          entries.push_back({std::move(number), {}, &pin, unit->unit});
          continue;
        }
        PinEntry& entry = entries[found->second];
        const auto had = clean_pin_name(entry.pin->name);
        auto now = clean_pin_name(pin.name);
        if (had == now) continue;
        if (now && std::ranges::find(entry.other_names, *now) == entry.other_names.end()) {
          entry.other_names.push_back(*now);
        }
        if (entry.pin->electrical_type == KicadPinType::NoConnect) entry.pin = &pin;
        conflicting.insert(entry.number);
      }
    }
  }
  // 2.
  if (entries.empty()) return std::unexpected("symbol `" + symbol.name + "` has no pins");

  SymbolConversion out;
  // 3.
  if (!conflicting.empty()) {
    std::string list;
    for (const std::string& n : conflicting) {
      if (!list.empty()) list += ", ";
      list += n;
    }
    const bool one = conflicting.size() == 1;
    out.notes.push_back("pin" + std::string(one ? "" : "s") + " " + list + " appear" +
                        (one ? "s" : "") +
                        " more than once with different names; each is one pin answering to "
                        "all of them");
  }

  // 4. Names, with the unit letter where a name repeats across units.
  std::vector<std::optional<std::string>> clean_names;
  std::vector<std::string> names;
  clean_names.reserve(entries.size());
  names.reserve(entries.size());
  for (const PinEntry& e : entries) {
    clean_names.push_back(clean_pin_name(e.pin->name));
    names.push_back(clean_names.back() ? *clean_names.back() : e.number);
  }
  {
    std::map<std::string_view, std::set<std::uint32_t>> units_of_name;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].unit != 0) units_of_name[names[i]].insert(entries[i].unit);
    }
    std::vector<std::string> renamed = names;
    bool changed = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto it = units_of_name.find(names[i]);
      if (it == units_of_name.end() || it->second.size() < 2) continue;
      std::string fitted = fit_name_with_suffix(names[i], "_" + suffix_letters(entries[i].unit));
      changed = changed || fitted != names[i];
      renamed[i] = std::move(fitted);
    }
    names = std::move(renamed);
    if (changed) out.notes.push_back("names repeated across units carry the unit letter (`IN+_A`)");
  }

  // 5. The type of the first visible pin at each key.
  std::map<PinKey, KicadPinType> visible_types;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].pin->hide)
      visible_types.emplace(key_of(entries[i], names[i]), entries[i].pin->electrical_type);
  }

  // 6. Part pins.
  std::size_t took_type = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PinEntry& e = entries[i];
    KicadPinType type = e.pin->electrical_type;
    if (e.pin->hide) {
      const auto it = visible_types.find(key_of(e, names[i]));
      if (it != visible_types.end() && it->second != type) {
        type = it->second;
        ++took_type;
      }
    }
    kv_library::Pin pin = kv_library::Pin::make(e.number, names[i], library_pin_type(type));
    pin.active_low = kicad_pin_active_low(*e.pin);
    for (const KicadPinAlternate& alt : e.pin->alternates) {
      auto pair = pin_function_pair(alt.name);
      if (pair && std::ranges::find(pin.functions, *pair) == pin.functions.end()) {
        pin.functions.push_back(std::move(*pair));
      }
    }
    out.pins.push_back(std::move(pin));
    out.kicad_names.push_back(e.pin->name);
  }
  if (took_type > 0) {
    out.notes.push_back(std::to_string(took_type) + " hidden stacked pin" +
                        (took_type == 1 ? "" : "s") +
                        " take the type of the visible pin above them");
  }

  // 7. Aliases: a name offered by one pin name alone and no pin's name.
  {
    std::map<std::string, std::set<std::string>> offers;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::string& name = out.pins[i].name;
      std::vector<std::string> candidates;
      if (name.find('/') != std::string::npos) {
        std::vector<std::string> pieces;
        std::size_t start = 0;
        bool all_long = true;
        while (true) {
          const std::size_t slash = name.find('/', start);
          pieces.push_back(
              name.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
          if (pieces.back().size() < 2) all_long = false;
          if (slash == std::string::npos) break;
          start = slash + 1;
        }
        if (all_long) candidates = std::move(pieces);
      }
      candidates.insert(candidates.end(), entries[i].other_names.begin(),
                        entries[i].other_names.end());
      for (std::string& c : candidates) {
        if (is_usable_pin_number(c) && c != name) offers[std::move(c)].insert(name);
      }
    }
    std::set<std::string_view> final_names;
    for (const kv_library::Pin& p : out.pins) final_names.insert(p.name);
    for (kv_library::Pin& pin : out.pins) {
      for (const auto& [alias, offered_by] : offers) {
        if (offered_by.size() == 1 && *offered_by.begin() == pin.name &&
            !final_names.contains(alias)) {
          pin.aliases.push_back(alias);
        }
      }
    }
  }

  // 8. Side layout in KiCad's order, unit by unit.
  {
    std::uint32_t first_unit = 0;
    for (const PinEntry& e : entries) {
      if (e.unit != 0 && (first_unit == 0 || e.unit < first_unit)) first_unit = e.unit;
    }
    std::map<std::uint32_t, std::array<std::vector<std::pair<double, const std::string*>>, 4>>
        by_unit;
    for (const PinEntry& e : entries) {
      const std::uint32_t u = e.unit != 0 ? e.unit : first_unit;
      const Side side = pin_side(e.pin->position.angle);
      const bool vertical = side == Side::left || side == Side::right;
      // -y is written +0 for y = 0 so that a -0 never sorts apart from 0.
      const double key = vertical ? -e.pin->position.y + 0.0 : e.pin->position.x + 0.0;
      by_unit[u][static_cast<std::size_t>(side)].emplace_back(key, &e.number);
    }
    std::array<std::vector<std::string>*, 4> sides{&out.layout.left, &out.layout.right,
                                                   &out.layout.top, &out.layout.bottom};
    for (auto& [u, unit_sides] : by_unit) {
      for (std::size_t s = 0; s < 4; ++s) append_side(*sides[s], unit_sides[s]);
    }
  }

  // 9.-11. Units side by side, each drawn with its pins.
  kv_library::Symbol drawn;
  {
    std::set<std::uint32_t> unit_numbers;
    for (const KicadUnit* u : units) {
      if (u->unit != 0) unit_numbers.insert(u->unit);
    }
    if (unit_numbers.empty()) unit_numbers.insert(0);
    std::set<PinKey> visible_keys;
    for (const auto& [key, type] : visible_types) visible_keys.insert(key);

    bool placed_one = false;
    double cursor = 0;
    bool first = true;
    for (const std::uint32_t u : unit_numbers) {
      std::vector<const KicadSymbolGraphic*> graphics;
      if (u != 0) {
        for (const KicadUnit* unit : units) {
          if (unit->unit == u) {
            for (const auto& g : unit->graphics) graphics.push_back(&g);
          }
        }
      }
      for (const KicadUnit* unit : units) {
        if (unit->unit == 0) {
          for (const auto& g : unit->graphics) graphics.push_back(&g);
        }
      }
      std::vector<std::size_t> unit_entries;
      std::vector<const KicadPin*> unit_pins;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].unit == u || (first && entries[i].unit == 0)) {
          unit_entries.push_back(i);
          unit_pins.push_back(entries[i].pin);
        }
      }
      first = false;

      double shift = 0;
      if (const auto extent = symbol_x_extent(graphics, unit_pins)) {
        if (placed_one) shift = 2.54 * std::ceil((cursor - extent->first) / 2.54 - 1e-9);
        if (shift == 0) shift = 0;  // no -0 from a negative ceiling
        cursor = shift + extent->second + 5.08;
        placed_one = true;
      }

      for (const KicadSymbolGraphic* g : graphics) add_drawing(*g, shift, drawn.graphics);

      const KicadPin* previous = nullptr;
      for (const std::size_t i : unit_entries) {
        const PinEntry& e = entries[i];
        const kv_library::Pin& part_pin = out.pins[i];
        kv_library::SymbolPin sp;
        sp.number = e.number;
        sp.name = part_pin.name;
        sp.type = part_pin.type;
        sp.active_low = part_pin.active_low;
        sp.at = {round_pin(e.pin->position.x + shift), round_pin(e.pin->position.y)};
        sp.side = pin_side(e.pin->position.angle);
        sp.length = e.pin->length;
        sp.stacked =
            e.pin == previous || (e.pin->hide && visible_keys.contains(key_of(e, part_pin.name)));
        previous = e.pin;
        sp.number_visible = !sp.stacked && !symbol.pin_numbers.value_or(false);
        sp.name_visible = !sp.stacked && !(symbol.pin_names && symbol.pin_names->hide) &&
                          clean_names[i].has_value();
        drawn.pins.push_back(std::move(sp));
      }
    }
  }

  // 12. Body, reference and value.
  {
    const kv_library::symbol::Rect* body = nullptr;
    std::size_t filled = 0;
    for (const auto& g : drawn.graphics) {
      const auto* r = std::get_if<kv_library::symbol::Rect>(&g);
      if (r != nullptr && r->fill == kv_library::Fill::background) {
        body = r;
        ++filled;
      }
    }
    if (filled == 1) {
      drawn.body = std::array<Point, 2>{
          Point{std::min(body->start[0], body->end[0]), std::min(body->start[1], body->end[1])},
          Point{std::max(body->start[0], body->end[0]), std::max(body->start[1], body->end[1])}};
    }
    drawn.reference = field_placement(symbol.properties, "Reference");
    drawn.value = field_placement(symbol.properties, "Value");
  }

  // 13. The library's checks decide whether the drawing stays.
  if (auto problem = drawn.problems()) {
    out.symbol = std::move(*problem);
  } else if (auto mismatch = kv_library::check_symbol_pins(drawn, out.pins)) {
    out.symbol = std::move(*mismatch);
  } else {
    out.symbol = std::move(drawn);
  }
  return out;
}

}  // namespace kv_kicad
