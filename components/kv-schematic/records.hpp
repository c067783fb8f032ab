// The records every stage of the schematic generator passes to the next:
// sides and turns, symbol instances with their pins and texts, notes for the
// user, and the fault that ends a generation whose own invariants broke.
//
// Geometry is in grid units of 1.27 mm with +y down the sheet; text sizes stay
// in millimetres.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kv-library/enums.hpp"
#include "kv-library/symbol.hpp"

namespace kv_schematic {

inline constexpr double GRID = 1.27;

// A broken internal invariant: the generation stops and the application shows
// its own sentence. Nothing else in this component throws.
class GeneratorFault : public std::logic_error {
 public:
  explicit GeneratorFault(const char* reason) : std::logic_error(reason) {}
};

[[noreturn]] inline void fault(const char* reason) {
  throw GeneratorFault(reason);
}

// Round half away from zero, saturate to 32 bits, NaN to 0: the only way a
// float becomes a grid position (an out-of-range cast would be undefined).
inline std::int32_t to_grid_i32(double v) noexcept {
  if (std::isnan(v)) return 0;
  v = std::round(v);
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// Toward zero (callers floor or ceil first), saturated to 32 bits, NaN to 0.
inline std::int32_t saturate(double v) noexcept {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

inline std::int32_t saturate(std::int64_t v) noexcept {
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// Which way a pin points away from its body, a wire steps or a label faces.
// The opposite of s is (s + 2) mod 4.
enum class PinSide : std::uint8_t { right = 0, bottom = 1, left = 2, top = 3, none = 4 };

inline PinSide opposite(PinSide s) noexcept {
  return static_cast<PinSide>((static_cast<unsigned>(s) + 2) % 4);
}

struct Orientation {
  bool mirrored = false;
  std::uint8_t turns = 0;  // quarter turns; only turns mod 4 counts
  friend bool operator==(const Orientation&, const Orientation&) = default;
};

enum class TextAnchor : std::uint8_t { start = 0, middle = 1, end = 2 };
// The texts of a symbol, then the captions of the label and port drawings
// and of a bus's name.
enum class TextKind : std::uint8_t {
  reference = 0,
  value = 1,
  pin_name = 2,
  pin_number = 3,
  label = 4,
  port = 5,
  bus = 6
};
// The placer's wish for the reference and value texts.
enum class TextSide : std::uint8_t { split = 0, below = 1, above = 2 };

struct SymbolText {
  std::string text;
  double x = 0;
  double y = 0;
  double size = 0;  // millimetres
  bool vertical = false;
  bool bold = false;
  bool overline = false;
  TextAnchor anchor = TextAnchor::start;
  TextKind kind = TextKind::reference;
  friend bool operator==(const SymbolText&, const SymbolText&) = default;
};

struct InstancePin {
  std::string number;
  std::string name;
  std::int32_t x = 0;
  std::int32_t y = 0;
  double length = 0;
  bool name_visible = true;
  bool number_visible = true;
  bool active_low = false;
  PinSide side = PinSide::left;
  kv_library::ElectricalType type = kv_library::ElectricalType::passive;
  friend bool operator==(const InstancePin&, const InstancePin&) = default;
};

struct GridPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const GridPoint&, const GridPoint&) = default;
};

struct OrientedPin {
  std::int32_t x = 0;
  std::int32_t y = 0;
  PinSide side = PinSide::left;
  GridPoint inner;
  friend bool operator==(const OrientedPin&, const OrientedPin&) = default;
};

// A box in grid units: min and max corners.
struct GridBox {
  GridPoint min;
  GridPoint max;
  friend bool operator==(const GridBox&, const GridBox&) = default;
};

struct SymbolInstance {
  std::vector<InstancePin> pins;
  std::vector<kv_library::symbol::Graphic> graphics;  // library millimetres, +y up
  GridPoint min{-0.5, -0.5};
  GridPoint max{0.5, 0.5};
  bool has_body = false;
  std::uint8_t kind = 0;  // the part's SymbolClass
  friend bool operator==(const SymbolInstance&, const SymbolInstance&) = default;
};

// How a net is drawn, and whether a frame holds a design block or a group the
// generator formed; the model and the document share both.
enum class NetDrawing : std::uint8_t { wire = 0, label = 1, power = 2 };
enum class FrameKind : std::uint8_t { block = 0, group = 1 };

// A remark for the user: its sentence and the paths it is about.
struct SchematicNote {
  std::string text;
  std::vector<std::string> items;
  friend bool operator==(const SchematicNote&, const SchematicNote&) = default;
};

// Where a placed symbol stands and how it is turned.
struct SymbolPlacement {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool mirrored = false;
  std::uint8_t turns = 0;
  TextSide text_side = TextSide::split;
  bool positioned = false;
  friend bool operator==(const SymbolPlacement&, const SymbolPlacement&) = default;
};

// How a label is drawn: a supply or ground port, the net name in a flag
// outline, or the bare name. Any value above flag is read as text.
enum class LabelForm : std::uint8_t { power = 0, ground = 1, flag = 2, text = 3 };

struct LabelPin {
  std::size_t part = 0;
  std::size_t pin = 0;
  friend auto operator<=>(const LabelPin&, const LabelPin&) = default;
};

struct GridXY {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend auto operator<=>(const GridXY&, const GridXY&) = default;
};

// A label placed for a net: its anchor is relative to the part it hangs on,
// when it hangs on a pin.
struct PlacedLabel {
  std::optional<LabelPin> pin;
  std::optional<std::size_t> group;  // into the layout's LabelGroups
  std::size_t net = 0;
  GridXY at;
  std::uint32_t id = 0;
  LabelForm form = LabelForm::text;
  PinSide direction = PinSide::right;  // the way it extends from its anchor
  friend bool operator==(const PlacedLabel&, const PlacedLabel&) = default;
};

// Flag labels of one interface that line up with one common text length.
struct LabelGroup {
  std::string interface;
  std::vector<std::size_t> labels;  // indexes into the layout's PlacedLabels
  double length = 0;                // millimetres
  friend bool operator==(const LabelGroup&, const LabelGroup&) = default;
};

// A point in millimetres relative to a drawing's anchor, +y down.
struct MmPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const MmPoint&, const MmPoint&) = default;
};

struct LabelDrawing {
  std::vector<MmPoint> outline;  // closed: the last point repeats the first
  SymbolText caption;
  friend bool operator==(const LabelDrawing&, const LabelDrawing&) = default;
};

struct PowerSymbolDrawing {
  std::vector<std::array<MmPoint, 2>> lines;
  SymbolText caption;
  friend bool operator==(const PowerSymbolDrawing&, const PowerSymbolDrawing&) = default;
};

// A grid point with the direction in which a wire or stub may leave it.
struct Terminal {
  std::int32_t x = 0;
  std::int32_t y = 0;
  PinSide side = PinSide::right;
  friend auto operator<=>(const Terminal&, const Terminal&) = default;
};

// One wire inside a frame: its net and corner points, first to last.
struct FrameWire {
  std::size_t net = 0;
  std::vector<GridXY> points;
  friend bool operator==(const FrameWire&, const FrameWire&) = default;
};

// The terminal a wire of a net tree was routed from.
struct WireTag {
  std::size_t net = 0;
  std::uint32_t piece = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const WireTag&, const WireTag&) = default;
};

// A connection dot of a frame: its net and point.
struct FrameJunction {
  std::size_t net = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const FrameJunction&, const FrameJunction&) = default;
};

}  // namespace kv_schematic
