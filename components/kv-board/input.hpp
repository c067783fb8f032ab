// What a board is built from, still in millimetres and by name: the design's board
// settings, the process context, the circuit's parts with their resolved placements,
// the pin-to-net map and the layout's items. Only prepare_board makes one; routers keep
// one and rebuild boards from changed copies of it.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kv-board/rules.hpp"
#include "kv-library/footprint/footprint.hpp"
#include "kv-model/resolve.hpp"

namespace kv_board {

// ---- what the design build hands over ----

struct LegendPin {
  std::string pin;
  std::string text;
  bool fixed = false;
  bool operator==(const LegendPin&) const = default;
};

// A part's position inside its block, relative to the block's placement.
struct BlockPosition {
  double x = 0;  // mm
  double y = 0;
  double rotate = 0;  // degrees
  kv_model::Side side = kv_model::Side::top;
  bool locked = false;
  bool operator==(const BlockPosition&) const = default;
};

struct BundlePart {
  std::string path;
  std::optional<std::string> designator;
  std::optional<std::string> value;
  bool do_not_place = false;
  kv_library::Footprint footprint;
  std::vector<LegendPin> legend;
  std::optional<BlockPosition> in_block;
  bool operator==(const BundlePart&) const = default;
};

struct NetMember {
  std::string part;  // part path
  std::string pin;
  bool operator==(const NetMember&) const = default;
};

struct BundleNet {
  std::string name;
  std::vector<NetMember> members;
  bool operator==(const BundleNet&) const = default;
};

struct DecouplingRecord {
  std::string capacitor;  // part path
  std::string part;       // the decoupled part's path
  std::vector<std::string> pins;
  double distance = 0;  // mm
  bool operator==(const DecouplingRecord&) const = default;
};

// The expanded circuit as the board needs it.
struct CircuitBundle {
  std::vector<BundlePart> parts;
  std::vector<BundleNet> nets;
  std::vector<DecouplingRecord> decoupling;
  bool operator==(const CircuitBundle&) const = default;
};

// ---- the board input ----

struct PartPlacement {
  enum class State : std::uint8_t { NotPlaced, Placed, Locked };
  double x = 0;  // mm
  double y = 0;
  double rotate = 0;  // degrees, [0, 360)
  kv_model::Side side = kv_model::Side::top;
  State state = State::NotPlaced;
  bool operator==(const PartPlacement&) const = default;
};

struct BoardPartInput {
  BundlePart part;
  std::string path;
  std::string designator;
  std::optional<kv_model::ResolvedDesignatorPlacement> designator_settings;
  std::optional<std::map<std::string, kv_model::ResolvedLegendPlacement>> legend_settings;
  PartPlacement placement;
  bool operator==(const BoardPartInput&) const = default;
};

// (part path, pin) to net name.
using PinNets = std::map<std::pair<std::string, std::string>, std::string>;

struct BoardInput {
  kv_model::ResolvedRules rules;
  kv_model::ResolvedOutline outline;
  std::vector<kv_model::ResolvedCutout> cutouts;
  std::vector<kv_model::ResolvedNetClass> net_classes;
  std::optional<std::string> process_key;
  double thickness = 0;
  double outer_copper = 0;
  double inner_copper = 0;
  std::uint32_t layers = 2;
  bool castellated = false;
  kv_model::MaskColor mask = kv_model::MaskColor::green;
  kv_model::Finish finish = kv_model::Finish::hasl_lead_free;
  kv_model::SilkColor silk = kv_model::SilkColor::white;
  BoardProcess process;
  std::vector<BoardPartInput> parts;
  std::vector<kv_model::ResolvedTrack> tracks;
  std::vector<kv_model::ResolvedVia> vias;
  std::vector<kv_model::ResolvedZone> zones;
  std::vector<kv_model::ResolvedKeepout> keepouts;
  std::vector<kv_model::ResolvedGraphic> graphics;
  std::vector<DecouplingRecord> decoupling;
  PinNets pin_nets;
  // The design's waivers: the checks run on boards rebuilt from this input (the
  // autorouter's) leave the findings they name out as the design build's check does.
  std::vector<kv_model::Waiver> waivers;
  bool operator==(const BoardInput&) const = default;
};

inline constexpr const char* NO_BOARD_MESSAGE =
    "The design has no board yet: give it a `board` with an outline before building one.";

// Against the built-in board-house profiles.
std::expected<BoardInput, std::string> prepare_board(const kv_model::ResolvedDesign& design,
                                                     CircuitBundle bundle);
// Against a given list of profiles (tests, tools).
std::expected<BoardInput, std::string> prepare_board(const kv_model::ResolvedDesign& design,
                                                     CircuitBundle bundle,
                                                     std::span<const kv_fabs::Profile> profiles);

// The placement of one part: its own entry, else that of its nearest enclosing block
// that has one, else not placed.
PartPlacement resolve_placement(const kv_model::ResolvedLayout& layout, const BundlePart& part);

}  // namespace kv_board
