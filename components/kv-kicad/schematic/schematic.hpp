// One KiCad schematic file (".kicad_sch", KiCad 6 and later) as records.
//
// The reader streams the file one top-level element at a time and keeps
// what a project import needs: the embedded library symbols, the placed
// symbols with their properties and instance paths, wires, buses, bus
// entries, junctions, no-connect markers, the four kinds of labels and the
// sheet boxes with their pins. Every other top-level list is kept whole, with
// its line, in `other` (title blocks, instance tables, bus aliases, texts).
// Numbers stay as the file writes them: millimetres, degrees, +Y down. The
// reader opens no other file and joins nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-kicad/sexpr/effects.hpp"
#include "kv-kicad/sexpr/items.hpp"
#include "kv-kicad/sexpr/read.hpp"
#include "kv-kicad/sexpr/sexpr.hpp"
#include "kv-kicad/symbol/symbol.hpp"

namespace kv_kicad {

struct KicadPlacedPin {
  std::string number;
  std::optional<std::string> uuid;
  friend bool operator==(const KicadPlacedPin&, const KicadPlacedPin&) = default;
};

struct KicadSymbolInstance {
  std::string project;  // empty when the project list names none
  std::string path;
  std::optional<std::string> reference;
  std::optional<std::uint32_t> unit;
  friend bool operator==(const KicadSymbolInstance&, const KicadSymbolInstance&) = default;
};

struct KicadPlacedSymbol {
  Sexpr::At at;
  std::string lib_id;
  std::vector<KicadProperty> properties;
  std::vector<KicadPlacedPin> pins;
  std::vector<KicadSymbolInstance> instances;
  std::vector<Sexpr> other;
  std::optional<std::string> lib_name;
  std::optional<std::string> mirror;
  std::optional<std::string> uuid;
  std::optional<std::uint32_t> unit;
  std::optional<std::uint32_t> body_style;  // `body_style`, or KiCad 6's `convert`
  std::optional<bool> exclude_from_sim, in_bom, on_board, dnp;

  // The value of the first property of that name, if any.
  const std::string* property(std::string_view name) const;
  friend bool operator==(const KicadPlacedSymbol&, const KicadPlacedSymbol&) = default;
};

// Wires and buses.
struct KicadWire {
  KicadStroke stroke;
  std::vector<KicadPoint> points;  // arc entries of the point list are dropped
  std::optional<std::string> uuid;
  friend bool operator==(const KicadWire&, const KicadWire&) = default;
};

struct KicadJunction {
  std::optional<double> diameter;
  std::optional<std::string> uuid;
  KicadPoint at;
  friend bool operator==(const KicadJunction&, const KicadJunction&) = default;
};

struct KicadNoConnect {
  std::optional<std::string> uuid;
  KicadPoint at;
  friend bool operator==(const KicadNoConnect&, const KicadNoConnect&) = default;
};

struct KicadBusEntry {
  std::optional<std::string> uuid;
  KicadPoint at;
  std::pair<double, double> size{0, 0};
  friend bool operator==(const KicadBusEntry&, const KicadBusEntry&) = default;
};

// Net-class flags are read as directive labels.
enum class KicadLabelKind : std::uint8_t { Local = 0, Global = 1, Hierarchical = 2, Directive = 3 };

struct KicadLabel {
  Sexpr::At at;
  TextEffects effects;
  std::string text;
  std::vector<KicadProperty> properties;
  std::vector<Sexpr> other;
  std::optional<std::string> shape;
  std::optional<std::string> uuid;
  KicadLabelKind kind = KicadLabelKind::Local;
  friend bool operator==(const KicadLabel&, const KicadLabel&) = default;
};

struct KicadSheetPin {
  Sexpr::At at;
  std::string name;
  std::string shape;  // empty when the pin names none
  std::optional<std::string> uuid;
  friend bool operator==(const KicadSheetPin&, const KicadSheetPin&) = default;
};

struct KicadSheetInstance {
  std::string path;
  std::optional<std::string> page;
  friend bool operator==(const KicadSheetInstance&, const KicadSheetInstance&) = default;
};

struct KicadSheet {
  std::vector<KicadProperty> properties;
  std::vector<KicadSheetPin> pins;
  std::vector<KicadSheetInstance> instances;
  std::vector<Sexpr> other;
  std::optional<std::string> uuid;
  KicadPoint at;
  std::pair<double, double> size{0, 0};
  friend bool operator==(const KicadSheet&, const KicadSheet&) = default;
};

struct KicadSchematic {
  std::vector<KicadSymbol> lib_symbols;
  std::vector<KicadPlacedSymbol> symbols;
  std::vector<KicadWire> wires;
  std::vector<KicadWire> buses;
  std::vector<KicadBusEntry> bus_entries;
  std::vector<KicadJunction> junctions;
  std::vector<KicadNoConnect> no_connects;
  std::vector<KicadLabel> labels;  // the four kinds in one list, file order
  std::vector<KicadSheet> sheets;
  std::vector<Sexpr> other;
  std::optional<std::string> generator;
  std::optional<std::string> generator_version;
  std::optional<std::string> uuid;
  std::optional<std::string> paper;
  std::optional<std::uint32_t> version;
  friend bool operator==(const KicadSchematic&, const KicadSchematic&) = default;
};

// The oldest schematic format KiCad 6 wrote.
inline constexpr std::uint32_t FIRST_KICAD6_SCHEMATIC = 20211123;

// The limits every schematic of an import is read under.
SexprLimits schematic_limits();

// A whole ".kicad_sch" text, streamed. A file older than KiCad 6 is refused
// only once the whole text has read cleanly, so a syntax error is reported
// where it is. `buffer_bytes` exists for tests.
KicadResult<KicadSchematic> read_kicad_schematic(std::string_view bytes, SexprLimits limits,
                                                 std::size_t buffer_bytes = SEXPR_BUFFER_BYTES);
KicadResult<KicadPlacedSymbol> read_kicad_placed_symbol(const Sexpr& node);
KicadResult<KicadLabel> read_kicad_label(const Sexpr& node, KicadLabelKind kind);
KicadResult<KicadWire> read_kicad_wire(const Sexpr& node);
// Argument 1 of the node's first (uuid ...) child; none without one.
KicadResult<std::optional<std::string>> read_uuid_child(const Sexpr& node);

// The library symbol a placed symbol is drawn from: by its lib_name, else
// its lib_id, compared exactly; none when the file has no such symbol.
const KicadSymbol* find_lib_symbol(const std::vector<KicadSymbol>& lib_symbols,
                                   const KicadPlacedSymbol& symbol);

// The reference a power test reads: the "Reference" property unless it ends
// in "?", then the first instance entry that has one, else the property as
// is; none without either.
std::optional<std::string> power_test_reference(const KicadPlacedSymbol& symbol);

// A power symbol never becomes a part: its library symbol carries a power
// mark, or its reference (at least four bytes) starts with "#PWR".
bool is_power_symbol(const std::vector<KicadSymbol>& lib_symbols, const KicadPlacedSymbol& symbol);

}  // namespace kv_kicad
