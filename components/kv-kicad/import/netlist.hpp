// The netlist of a KiCad schematic: its components and its nets, read from
// the root sheet and every sheet it uses, as KiCad itself joins and names
// them.
//
// `read_kicad_netlist` walks every use of every sheet file (a file used twice
// is read once and walked twice), places each symbol's pins, joins pins,
// wires, junctions, labels, power symbols, sheet pins and buses in one
// union-find store, and names each net after its best label or, without
// one, after one of its pins the way KiCad does ("Net-(R1-Pad2)").
//
//   std::uint64_t budget = 0;
//   std::vector<KicadNote> notes;
//   auto netlist = read_kicad_netlist(root, folder, budget, notes);
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-json/value.hpp"
#include "kv-kicad/notes.hpp"
#include "kv-kicad/schematic/schematic.hpp"
#include "kv-kicad/symbol/symbol.hpp"

namespace kv_kicad {

// ---- names -------------------------------------------------------------------

// Line feeds and carriage returns dropped, every "/" written "{slash}".
std::string escape_kicad_net_name(std::string_view text);

// The unit letters of a multi-unit symbol: 1 is A, 26 is Z, 27 is AA; 0 is A.
std::string kicad_unit_letters(std::uint32_t unit);

// The pin name KiCad shows in default net names: "~" is no name before the
// schematic format 20250318.
std::string_view shown_pin_name(std::string_view name, std::optional<std::uint32_t> version);

// What the default net name of one pin is made of.
struct DefaultNameContext {
  const KicadPin* pin = nullptr;
  std::span<const KicadPin* const> symbol_pins;  // the placed unit's pins, this one among them
  std::optional<std::uint32_t> version;           // of the pin's file
  std::string_view reference;
  std::optional<std::uint32_t> unit;  // only for a symbol of several units
  std::string_view pad_number;        // the pin's first number
};

// "Net-(R1-Pad2)", "Net-(U1A-SDA)", "unconnected-(U2-GND-Pad9)".
std::string kicad_default_net_name(const DefaultNameContext& context, bool unconnected);

// ---- buses -------------------------------------------------------------------

// Whether a label or sheet pin text is a bus: a vector D[0..7] or a group
// {A B} / I2C{SDA SCL}.
bool has_bus_form(std::string_view text);

inline constexpr std::size_t BUS_MEMBER_LIMIT = 256;

// The members of a vector bus: D[0..3] gives D0 to D3, D[3..0] counts down,
// at most 256 indexes; none for any other text.
std::optional<std::vector<std::string>> expand_bus_members(std::string_view text);

// Alias name to members; a name keeps the members it was first given.
using BusAliases = std::map<std::string, std::vector<std::string>, std::less<>>;
void add_bus_alias(BusAliases& aliases, std::string_view name, std::vector<std::string> members);
// The project file's aliases first, then each sheet's (bus_alias ...) lists in
// the order given.
BusAliases collect_bus_aliases(const kv_json::Value* project,
                               std::span<const KicadSchematic* const> sheets);
// Every vector member expanded in place; other members kept.
std::vector<std::string> expand_bus_member_list(std::span<const std::string> members);
// The member names of a bus text, aliases expanded (not inside aliases);
// none when it can't be read or gives nothing.
std::optional<std::vector<std::string>> expand_bus(std::string_view text,
                                                   const BusAliases& aliases);

// ---- the netlist ---------------------------------------------------------------

using KicadPinSet = std::set<std::pair<std::string, std::string>>;  // (reference, number)

struct KicadComponent {
  KicadSymbol symbol;  // named by the item part of its lib_id
  std::string reference;
  std::string lib_id;
  std::vector<std::string> paths;  // instance key of every placed unit
  std::string sheet;               // display name of the file it was first met in
  std::map<std::string, std::string, std::less<>> fields;
  bool dnp = false;
  bool on_board = true;
  friend bool operator==(const KicadComponent&, const KicadComponent&) = default;
};

struct KicadSchematicNet {
  std::optional<std::string> name;
  KicadPinSet pins;
  bool default_name = false;  // named after one of its pins
  bool no_connect = false;    // a no-connect marker stands on it
  friend bool operator==(const KicadSchematicNet&, const KicadSchematicNet&) = default;
};

struct KicadNetlist {
  std::vector<KicadComponent> components;  // by reference, byte order
  std::vector<KicadSchematicNet> nets;
  std::vector<std::string> files;  // display names, sorted
  std::optional<std::string> title;
  std::optional<std::uint32_t> version;
  friend bool operator==(const KicadNetlist&, const KicadNetlist&) = default;
};

inline constexpr std::size_t SHEET_INSTANCE_LIMIT = 2000;
inline constexpr std::size_t SHEET_FILE_LIMIT = 200;
inline constexpr std::size_t SHEET_DEPTH_LIMIT = 16;
// Far above any importable project (1,000 parts), far below what would
// exhaust memory.
inline constexpr std::size_t SCHEMATIC_PIN_LIMIT = 1'000'000;
// Wire ends, recorded points and names of every sheet instance together.
inline constexpr std::size_t SCHEMATIC_NODE_LIMIT = 4'000'000;
// Points tested against slanted wires, which no row or column index narrows.
inline constexpr std::uint64_t SLANTED_WIRE_TEST_LIMIT = 100'000'000;
inline constexpr std::uint64_t SCHEMATIC_FILE_BYTES = 268'435'456;
inline constexpr std::uint64_t PROJECT_FILE_BYTES = 16'777'216;

// Reads the root schematic and every sheet under it, each file through
// `read_capped_file` against `budget`; a sheet file must lie inside the
// project folder. Notes are warnings but for the bus summary. One error
// sentence ends the reading.
std::expected<KicadNetlist, std::string> read_kicad_netlist(
    const std::filesystem::path& root, const std::filesystem::path& project_folder,
    std::uint64_t& budget, std::vector<KicadNote>& notes);

// The nets of a schematic written by the export, read back: each net's name
// (the empty text for one without) and pins.
std::expected<std::vector<std::pair<std::string, KicadPinSet>>, std::string> read_back_netlist(
    const std::filesystem::path& path);

}  // namespace kv_kicad
