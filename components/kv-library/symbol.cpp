// The drawing checks of a symbol and its comparison with the pin table.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "kv-json/number.hpp"
#include "kv-library/names.hpp"
#include "kv-library/pin.hpp"
#include "kv-library/symbol.hpp"

namespace kv_library {

namespace {

constexpr double GRID = 1.27;
constexpr double TOLERANCE = 1e-6;
constexpr double MAX_LENGTH = 20.0;

using Key = std::pair<std::int64_t, std::int64_t>;

bool on_grid(double v) {
  const double steps = v / GRID;
  return std::abs(steps - std::round(steps)) < TOLERANCE;  // NaN compares false
}

// Whole micrometres, halves away from zero (std::llround does exactly that).
Key point_key(const Point& p) {
  return {std::llround(p[0] * 1000.0), std::llround(p[1] * 1000.0)};
}

std::string point_text(const Point& p) {
  return "[" + kv_json::f64_text(p[0]) + ", " + kv_json::f64_text(p[1]) + "]";
}

Point body_end(const SymbolPin& pin) {
  switch (pin.side) {
    case Side::left:
      return {pin.at[0] + pin.length, pin.at[1]};
    case Side::right:
      return {pin.at[0] - pin.length, pin.at[1]};
    case Side::top:
      return {pin.at[0], pin.at[1] - pin.length};
    case Side::bottom:
      return {pin.at[0], pin.at[1] + pin.length};
  }
  return pin.at;
}

struct Segment {
  const SymbolPin* pin;
  Point end;
  double lo[2];
  double hi[2];
  bool horizontal;
};

Segment segment(const SymbolPin& pin) {
  Segment s{&pin, body_end(pin), {}, {}, false};
  for (int a = 0; a < 2; ++a) {
    s.lo[a] = std::min(pin.at[a], s.end[a]);
    s.hi[a] = std::max(pin.at[a], s.end[a]);
  }
  s.horizontal = std::abs(pin.at[1] - s.end[1]) < TOLERANCE;
  return s;
}

bool overlap(const Segment& a, const Segment& b) {
  for (int k = 0; k < 2; ++k) {
    if (!(a.hi[k] + TOLERANCE >= b.lo[k] && b.hi[k] + TOLERANCE >= a.lo[k])) return false;
  }
  if (a.horizontal == b.horizontal) return true;
  const bool corner =
      std::abs(a.end[0] - b.end[0]) <= TOLERANCE && std::abs(a.end[1] - b.end[1]) <= TOLERANCE;
  return !corner;
}

}  // namespace

std::optional<std::string> Symbol::problems() const {
  std::map<Key, const SymbolPin*> visible;
  for (const SymbolPin& pin : pins) {
    if (!on_grid(pin.at[0]) || !on_grid(pin.at[1])) {
      return "Pin " + pin.number + " at " + point_text(pin.at) + " is off the 1.27 mm grid.";
    }
    if (!pin.stacked && !visible.emplace(point_key(pin.at), &pin).second) {
      return "Pin " + pin.number + " shares its connection point with another pin.";
    }
    if (!(pin.length >= 0.0 && pin.length < MAX_LENGTH)) {
      return "Pin " + pin.number + " has a bad length.";
    }
  }
  for (const SymbolPin& pin : pins) {
    if (!pin.stacked) continue;
    const auto it = visible.find(point_key(pin.at));
    if (it == visible.end()) {
      return "Pin " + pin.number + " is stacked, but no visible pin is at its point.";
    }
    const SymbolPin& shown = *it->second;
    if (shown.name != pin.name || shown.type != pin.type || shown.side != pin.side ||
        !(std::abs(shown.length - pin.length) <= TOLERANCE)) {
      return "Pin " + pin.number + " is stacked on pin " + shown.number +
             ", which differs in name, type, side or length.";
    }
    if (pin.name_visible || pin.number_visible) {
      return "Stacked pin " + pin.number + " must hide its name and number.";
    }
  }
  std::vector<Segment> segments;
  segments.reserve(pins.size());
  for (const SymbolPin& pin : pins) {
    if (!pin.stacked) segments.push_back(segment(pin));
  }
  for (std::size_t i = 0; i < segments.size(); ++i) {
    for (std::size_t j = i + 1; j < segments.size(); ++j) {
      if (overlap(segments[i], segments[j])) {
        return "Pins " + segments[i].pin->number + " and " + segments[j].pin->number + " overlap.";
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> check_symbol_pins(const Symbol& symbol, const std::vector<Pin>& pins) {
  std::map<std::string_view, std::size_t> counts;
  for (const SymbolPin& pin : symbol.pins) ++counts[pin.number];
  std::vector<std::string_view> missing;
  for (const Pin& pin : pins) {
    if (!counts.contains(pin.number)) missing.push_back(pin.number);
  }
  if (!missing.empty()) {
    std::stable_sort(missing.begin(), missing.end(), NameLess{});
    std::string list;
    for (std::string_view n : missing) {
      if (!list.empty()) list += ", ";
      list += n;
    }
    return "The symbol is missing pins " + list + ".";
  }
  for (const auto& [number, count] : counts) {
    if (count >= 2) return "The symbol shows pin " + std::string(number) + " more than once.";
  }
  std::set<std::string_view> numbers;
  for (const Pin& pin : pins) numbers.insert(pin.number);
  for (const SymbolPin& pin : symbol.pins) {
    if (!numbers.contains(pin.number)) {
      return "The symbol has pin " + pin.number + ", which the part doesn't.";
    }
  }
  return std::nullopt;
}

}  // namespace kv_library
