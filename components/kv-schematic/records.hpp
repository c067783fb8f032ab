// The records every stage of the schematic generator passes to the next:
// sides and turns, symbol instances with their pins and texts, notes for the
// user, and the fault that ends a generation whose own invariants broke.
//
// Geometry is in grid units of 1.27 mm with +y down the sheet; text sizes stay
// in millimetres.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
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
// The texts of a symbol, then the captions of the label and port drawings.
enum class TextKind : std::uint8_t {
  reference = 0,
  value = 1,
  pin_name = 2,
  pin_number = 3,
  label = 4,
  port = 5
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

}  // namespace kv_schematic
