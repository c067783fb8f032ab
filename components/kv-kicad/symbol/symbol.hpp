// KiCad symbols as records: the content of a ".kicad_sym" file (KiCad 6 and
// later) and of the symbols a schematic embeds in its lib_symbols section.
//
// The records stay close to the file. Numbers are kept exactly as written
// (millimetres, degrees, KiCad's symbol axes): turning a symbol into a
// library symbol is the conversion's work, not the reader's. Every child list
// the reader does not model is kept verbatim in an `other` (or `extras`) list
// and written back last inside its own node, so what a newer KiCad put there
// survives a read and a write.
//
//   auto lib = read_kicad_symbol_lib(bytes, SexprLimits{});
//   for (const KicadSymbol& s : lib->symbols) { ... }
//   std::string text = write_kicad_symbol_lib(*lib).to_text();
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kv-kicad/sexpr/effects.hpp"
#include "kv-kicad/sexpr/items.hpp"
#include "kv-kicad/sexpr/read.hpp"
#include "kv-kicad/sexpr/sexpr.hpp"

namespace kv_kicad {

// The twelve pin types of KiCad, in KiCad's order.
enum class KicadPinType : std::uint8_t {
  Input,
  Output,
  Bidirectional,
  TriState,
  Passive,
  Free,
  Unspecified,
  PowerIn,
  PowerOut,
  OpenCollector,
  OpenEmitter,
  NoConnect,
};

// Exact, case-sensitive keyword lookup ("tri_state", "power_in", ...).
std::optional<KicadPinType> kicad_pin_type_from_keyword(std::string_view text);
std::string_view kicad_pin_type_keyword(KicadPinType type);

struct KicadPinAlternate {
  std::string name;
  KicadPinType electrical_type = KicadPinType::Unspecified;
  std::string graphic_style = "line";
  friend bool operator==(const KicadPinAlternate&, const KicadPinAlternate&) = default;
};

struct KicadPin {
  KicadPinType electrical_type = KicadPinType::Unspecified;
  std::string graphic_style;  // as written; not checked against a list
  Sexpr::At position;
  double length = 0;
  bool hide = false;
  std::string name;  // "~" stays "~"
  std::optional<TextEffects> name_effects;
  std::string number;
  std::optional<TextEffects> number_effects;
  std::vector<KicadPinAlternate> alternates;
  std::vector<Sexpr> other;
  friend bool operator==(const KicadPin&, const KicadPin&) = default;
};

// True when the pin's name carries KiCad's overbar ("~{") or its style is one
// of the inverted or active-low styles.
bool kicad_pin_active_low(const KicadPin& pin);

// The graphic style of an alternate that names none: "line", whatever the
// reason it could not be read.
std::string pin_style_or_line(const KicadResult<std::string>& style);

struct KicadRectangle {
  KicadPoint start, end;
  std::optional<double> radius;  // corner radius
  friend bool operator==(const KicadRectangle&, const KicadRectangle&) = default;
};
struct KicadPolyline {
  std::vector<KicadPoint> points;
  friend bool operator==(const KicadPolyline&, const KicadPolyline&) = default;
};
struct KicadCircle {
  KicadPoint center;
  double radius = 0;
  friend bool operator==(const KicadCircle&, const KicadCircle&) = default;
};
struct KicadArc {
  KicadPoint start, mid, end;
  friend bool operator==(const KicadArc&, const KicadArc&) = default;
};
struct KicadBezier {
  std::vector<KicadPoint> points;  // control points; the count is not checked
  friend bool operator==(const KicadBezier&, const KicadBezier&) = default;
};

using KicadShape = std::variant<KicadRectangle, KicadPolyline, KicadCircle, KicadArc, KicadBezier>;

struct KicadShapeGraphic {
  KicadShape geometry;
  KicadStroke stroke;  // width 0 and no type when the file has none
  KicadFill fill;
  std::vector<Sexpr> extras;
  friend bool operator==(const KicadShapeGraphic&, const KicadShapeGraphic&) = default;
};

struct KicadTextGraphic {
  std::string text;
  Sexpr::At position;
  TextEffects effects;
  bool hide = false;
  std::vector<Sexpr> extras;
  friend bool operator==(const KicadTextGraphic&, const KicadTextGraphic&) = default;
};

struct KicadTextBox {
  std::string text;
  Sexpr::At position;
  std::pair<double, double> size{0, 0};
  std::optional<std::array<double, 4>> margins;
  TextEffects effects;
  KicadStroke stroke;
  KicadFill fill;
  std::vector<Sexpr> extras;
  friend bool operator==(const KicadTextBox&, const KicadTextBox&) = default;
};

using KicadSymbolGraphic = std::variant<KicadShapeGraphic, KicadTextGraphic, KicadTextBox>;

struct KicadUnit {
  std::uint32_t unit = 0;
  std::uint32_t body_style = 0;
  std::optional<std::string> unit_name;
  std::vector<KicadSymbolGraphic> graphics;
  std::vector<KicadPin> pins;
  std::vector<Sexpr> other;
  friend bool operator==(const KicadUnit&, const KicadUnit&) = default;
};

struct KicadPinNames {
  std::optional<double> offset;
  bool hide = false;
  friend bool operator==(const KicadPinNames&, const KicadPinNames&) = default;
};

struct KicadSymbol {
  std::string name;  // "R" in a library, "Device:R" in a schematic
  std::optional<std::string> extends;
  std::optional<std::string> power;  // "" for a bare (power)
  std::optional<std::vector<std::string>> body_styles;
  std::optional<bool> pin_numbers;  // hidden
  std::optional<KicadPinNames> pin_names;
  std::optional<bool> exclude_from_sim;
  std::optional<bool> in_bom;
  std::optional<bool> on_board;
  std::optional<bool> in_pos_files;
  std::optional<bool> duplicate_pin_numbers_are_jumpers;
  std::optional<bool> embedded_fonts;
  std::vector<KicadProperty> properties;
  std::vector<KicadUnit> units;  // by unit, then body style; equal pairs in file order
  std::vector<Sexpr> other;
  friend bool operator==(const KicadSymbol&, const KicadSymbol&) = default;
};

struct KicadSymbolLib {
  std::optional<std::uint32_t> version;
  std::optional<std::string> generator;
  std::optional<std::string> generator_version;
  std::vector<KicadSymbol> symbols;
  std::vector<Sexpr> other;
  friend bool operator==(const KicadSymbolLib&, const KicadSymbolLib&) = default;

  // The library Korvane writes: our version, generator name and version.
  static KicadSymbolLib make(std::vector<KicadSymbol> symbols);
};

// The part of a name after its first ":", or the whole name.
std::string_view strip_kicad_lib_prefix(std::string_view name);

// Reads a whole ".kicad_sym" text as a stream: each symbol's nodes are read,
// turned into a record and dropped before the next is read. `buffer_bytes`
// exists for tests (any size reads the same).
KicadResult<KicadSymbolLib> read_kicad_symbol_lib(std::string_view bytes, SexprLimits limits,
                                                  std::size_t buffer_bytes = SEXPR_BUFFER_BYTES);
KicadResult<KicadSymbol> read_kicad_symbol_node(const Sexpr& node);
KicadResult<KicadUnit> read_kicad_symbol_unit(const Sexpr& node, std::string_view symbol_name);
// The pin type at zero-based argument `index` of `node`.
KicadResult<KicadPinType> read_kicad_pin_type(const Sexpr& node, std::size_t index);
// None when the list's head is not one of the seven drawing keywords.
KicadResult<std::optional<KicadSymbolGraphic>> read_kicad_symbol_graphic(const Sexpr& node);
// Whether a drawing keeps an argument as an extra: every list except the
// children it reads itself (at, center, effects, end, fill, hide, margins,
// mid, pts, radius, size, start, stroke); atoms are never kept.
bool graphic_keeps_child(const Sexpr& argument);
// The four numbers of a (margins ...) list.
KicadResult<std::array<double, 4>> read_text_box_margins(const Sexpr& node);

// The parents a symbol may extend, by name.
using KicadSymbolsByName = std::map<std::string, const KicadSymbol*, std::less<>>;

// The symbol with its whole chain of parents folded in, without `extends`.
KicadResult<KicadSymbol> resolve_kicad_extends(const KicadSymbol& symbol,
                                               const KicadSymbolsByName& parents);
// A copy of `parent` with the child's name, properties first and flags.
KicadSymbol derive_kicad_symbol(const KicadSymbol& child, const KicadSymbol& parent);

Sexpr write_kicad_symbol(const KicadSymbol& symbol);
Sexpr write_kicad_symbol_lib(const KicadSymbolLib& lib);

}  // namespace kv_kicad
