// The schematic model: every part with its symbol in grid units and the nets
// of its pins, every net with the text its labels show and how it is drawn,
// the interface links, and the parts gathered into titled, ranked frames.
// Built once per generation from the expanded circuit, then only read.
//
//   SchematicModel m = build_schematic_model(circuit, library, design.schematic, false);
//   for (const PartGroup& g : m.groups) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kv-circuit/circuit.hpp"
#include "kv-library/library.hpp"
#include "kv-model/schematic.hpp"
#include "kv-schematic/order.hpp"
#include "kv-schematic/records.hpp"

namespace kv_schematic {

// The class of a part's symbol; classes below 4 are the central parts that
// others gather around.
namespace SymbolClass {
inline constexpr std::uint8_t generic = 0;
inline constexpr std::uint8_t connector = 1;
inline constexpr std::uint8_t regulator = 2;
inline constexpr std::uint8_t opamp = 3;
inline constexpr std::uint8_t resistor = 4;
inline constexpr std::uint8_t capacitor = 5;
inline constexpr std::uint8_t inductor = 6;
inline constexpr std::uint8_t diode = 7;
inline constexpr std::uint8_t led = 8;
inline constexpr std::uint8_t crystal = 9;
inline constexpr std::uint8_t fuse = 10;
inline constexpr std::uint8_t switch_ = 11;
inline constexpr std::uint8_t transistor = 12;
inline constexpr std::uint8_t jumper = 13;
inline constexpr std::uint8_t test_point = 14;
inline constexpr std::uint8_t mounting = 15;
}  // namespace SymbolClass

inline bool is_central(std::uint8_t symbol_class) noexcept {
  return symbol_class < 4;
}

// The category code of a component: its Category, or 17 for none.
inline constexpr std::uint8_t NO_CATEGORY = 17;

inline constexpr std::size_t NO_GROUP = std::numeric_limits<std::size_t>::max();

struct GridPos {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const GridPos&, const GridPos&) = default;
};

struct ModelPart {
  std::string path;
  std::string designator;
  std::string part;
  SymbolInstance symbol;
  std::vector<std::optional<std::size_t>> pin_nets;    // per symbol pin
  std::vector<bool> pin_nc;                            // per symbol pin
  std::vector<std::optional<std::size_t>> stacked_on;  // per symbol pin: its stack's carrier
  std::optional<std::string> title;
  std::optional<std::string> name;
  std::optional<std::string> value_text;
  std::optional<std::string> value;
  std::optional<std::string> block;  // the top-level block instance holding the part
  std::size_t index = 0;
  std::optional<GridPos> at;
  bool dnp = false;
  std::uint8_t rotate_given = 2;  // 0: no rotate given, 1: given, 2: no symbols entry
  std::uint8_t turns = 0;
  bool mirror = false;
  std::uint8_t category = NO_CATEGORY;
  friend bool operator==(const ModelPart&, const ModelPart&) = default;
};

struct PinRef {
  std::size_t part = 0;
  std::size_t pin = 0;
  friend auto operator<=>(const PinRef&, const PinRef&) = default;
};

struct ModelNet {
  std::string name;
  std::string label;
  std::vector<PinRef> members;  // by part, then pin
  bool draw_chosen = false;
  kv_circuit::NetKind kind = kv_circuit::NetKind::signal;
  NetDrawing drawn = NetDrawing::wire;
  friend bool operator==(const ModelNet&, const ModelNet&) = default;
};

struct InterfaceLink {
  std::string interface;
  std::vector<std::size_t> nets;  // at least two
  std::size_t owner = 0;
  friend bool operator==(const InterfaceLink&, const InterfaceLink&) = default;
};

struct GroupLink {
  std::size_t satellite = 0;
  std::size_t host = 0;
  std::vector<std::size_t> host_pins;
  friend bool operator==(const GroupLink&, const GroupLink&) = default;
};

struct PartGroup {
  std::optional<std::size_t> anchor;
  std::string id;
  std::string title;
  std::vector<std::size_t> parts;
  std::vector<GroupLink> links;
  std::optional<std::string> block;
  std::optional<std::string> subtitle;
  std::size_t first = 0;
  std::optional<GridPos> at;
  std::int32_t order = 0;
  FrameKind kind = FrameKind::group;
  friend bool operator==(const PartGroup&, const PartGroup&) = default;
};

struct SchematicModel {
  std::vector<ModelPart> parts;
  std::vector<ModelNet> nets;
  std::vector<InterfaceLink> interfaces;
  std::vector<PartGroup> groups;
  std::vector<std::size_t> part_group;  // per part: its group, or NO_GROUP
  std::vector<SchematicNote> notes;
  friend bool operator==(const SchematicModel&, const SchematicModel&) = default;
};

using NameIndex = std::unordered_map<std::string_view, std::size_t>;
using BlockPaths = std::set<std::string, std::less<>>;

// The whole build. Never fails on circuit content.
SchematicModel build_schematic_model(const kv_circuit::Circuit& circuit,
                                     const kv_library::Library& library,
                                     const kv_model::Schematic& section, bool resolve_afresh);

// Name to index; on a repeated name the later index holds. Both borrow.
NameIndex net_index_by_name(const std::vector<kv_circuit::Net>& nets);
NameIndex part_index_by_name(const std::vector<ModelPart>& parts);
// The paths of the block instances without a parent, sorted, no repeats.
BlockPaths top_block_paths(const std::vector<kv_circuit::BlockInstance>& blocks);

// The text after the first "/" when the text before it is a top-level block
// path, else the whole name.
std::string short_net_name(std::string_view name, const BlockPaths& top_blocks);

// The labels of the nets: a net shows its short name when exactly one net
// gives that short name and no net's full name equals it; else its name.
std::vector<std::string> net_labels(const std::vector<kv_circuit::Net>& nets,
                                    const BlockPaths& top_blocks);

ModelPart build_model_part(const kv_circuit::Component& component,
                           const kv_library::Library& library, bool resolve_afresh,
                           std::vector<SchematicNote>& notes, const NameIndex& net_index,
                           const BlockPaths& top_blocks, const kv_model::Schematic& section,
                           std::size_t index);
ModelNet build_model_net(const kv_circuit::Net& net, const kv_model::Schematic& section);

// Per symbol pin, the net of the component pin of the same number.
std::vector<std::optional<std::size_t>> map_pin_nets(
    const std::vector<InstancePin>& symbol_pins,
    const std::vector<kv_circuit::ComponentPin>& component_pins, const NameIndex& net_index);

// The symbol of a component, from its library part or drawn from its pins
// (with a note).
SymbolInstance symbol_for_part(const kv_circuit::Component& component,
                               const kv_library::Library& library, bool resolve_afresh,
                               std::vector<SchematicNote>& notes);
std::vector<kv_library::Pin> library_pins_for(const std::vector<kv_circuit::ComponentPin>& pins);
// The class of a standard symbol, or of a part without one by its category.
std::uint8_t standard_symbol_class(kv_library::StandardSymbol standard) noexcept;
std::uint8_t category_symbol_class(std::uint8_t category) noexcept;

// The link of an interface use, or none when its owner is unknown or its
// signals reach fewer than two nets.
std::optional<InterfaceLink> interface_link(const kv_circuit::InterfaceUse& use,
                                            const NameIndex& part_index,
                                            const NameIndex& net_index);

// Some member of the net lies on a part outside the group.
bool net_leaves_group(const SchematicModel& model, std::size_t net, std::size_t group);

// ---- grouping ----

std::vector<PartGroup> group_into_frames(const kv_circuit::Circuit& circuit,
                                         const kv_library::Library& library,
                                         const std::vector<ModelPart>& parts,
                                         const std::vector<ModelNet>& nets,
                                         const NameIndex& part_index,
                                         const kv_model::Schematic& section);

// The pairs of loose positions (`loose_of`: per part its loose position, or
// NO_GROUP) that share signal nets, with their counts, in joining order.
std::vector<GroupPair> weighted_pairs(const std::vector<ModelPart>& parts,
                                      const std::vector<ModelNet>& nets,
                                      const std::vector<std::size_t>& loose_of);

// The best part of the list: by (rank of its class, most connected pins,
// smallest index).
std::optional<std::size_t> choose_anchor(const std::vector<ModelPart>& parts,
                                         const std::vector<std::size_t>& list);

// A union-find over positions whose root is always the smallest position.
struct JoinSets {
  std::vector<std::size_t> parent;
  std::vector<std::size_t> size;
  explicit JoinSets(std::size_t n);
  std::size_t find(std::size_t a);
};
// Joins the two sets unless they are one already or together would hold more
// than `limit` parts.
void join_capped(JoinSets& sets, std::size_t a, std::size_t b, std::size_t limit);

// The rank of a frame by the category code (17: none).
std::int32_t frame_rank(std::uint8_t category, bool power_source) noexcept;

}  // namespace kv_schematic
