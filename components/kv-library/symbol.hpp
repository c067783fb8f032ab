// A built schematic symbol as stored beside each package of a part: its pins,
// body rectangle, graphics and the places of the reference and value texts.
// Millimetres; a point is [x, y].
#pragma once

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kv-json/record.hpp"
#include "kv-json/tagged.hpp"
#include "kv-library/enums.hpp"

namespace kv_library {

using Point = std::array<double, 2>;

struct SymbolPin {
  std::string number;
  std::string name;
  Point at{};
  Side side = Side::left;
  double length = 0.0;
  bool name_visible = true;
  bool number_visible = true;
  ElectricalType type = ElectricalType::passive;
  bool active_low = false;
  bool stacked = false;  // drawn under another pin at the same point
  friend bool operator==(const SymbolPin&, const SymbolPin&) = default;
};

struct Field {
  Point at{};
  Align align = Align::left;
  friend bool operator==(const Field&, const Field&) = default;
};

namespace symbol {
struct Polyline {
  std::vector<Point> points;
  double width = 0.0;
  Fill fill = Fill::none;
  friend bool operator==(const Polyline&, const Polyline&) = default;
};
struct Rect {
  Point start{};
  Point end{};
  double width = 0.0;
  Fill fill = Fill::none;
  friend bool operator==(const Rect&, const Rect&) = default;
};
struct Circle {
  Point center{};
  double radius = 0.0;
  double width = 0.0;
  Fill fill = Fill::none;
  friend bool operator==(const Circle&, const Circle&) = default;
};
struct Arc {
  Point start{};
  Point mid{};
  Point end{};
  double width = 0.0;
  friend bool operator==(const Arc&, const Arc&) = default;
};
struct Text {
  Point at{};
  std::string text;
  double size = 0.0;
  Align align = Align::left;
  friend bool operator==(const Text&, const Text&) = default;
};
// One alternative per kind, in the order of SymbolGraphicKind.
using Graphic = std::variant<Polyline, Rect, Circle, Arc, Text>;
inline const kv_json::InternallyTagged& json_tagged(kv_json::Tag<Graphic>) {
  return symbol_graphic_tagging();
}

const kv_json::RecordInfo& json_record(kv_json::Tag<Polyline>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Rect>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Circle>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Arc>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Text>);
}  // namespace symbol

struct Symbol {
  std::vector<SymbolPin> pins;
  std::optional<std::array<Point, 2>> body;  // two corners
  std::vector<symbol::Graphic> graphics;
  Field reference;
  Field value;

  // The first problem of the pins' drawing as a sentence, or nothing: every
  // connection point on the 1.27 mm grid, no two visible pins on one point,
  // lengths in [0, 20), stacked pins hidden under a like visible pin, and no
  // two visible pins overlapping.
  std::optional<std::string> problems() const;

  friend bool operator==(const Symbol&, const Symbol&) = default;
};

struct Pin;

// The symbol shows every pin of the table once and no other pin: the missing
// pins (natural order), else the first repeated number (byte order), else the
// first pin the table lacks (symbol order).
std::optional<std::string> check_symbol_pins(const Symbol& symbol, const std::vector<Pin>& pins);

const kv_json::RecordInfo& json_record(kv_json::Tag<SymbolPin>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Field>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Symbol>);

}  // namespace kv_library
