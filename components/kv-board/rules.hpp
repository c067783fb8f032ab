// The board's manufacturing rules: the process context in millimetres (the board
// house's minimum and recommended rule sets with the design's overrides written over
// both), one rule set in nanometres, and the net classes with their fallbacks.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-fabs/options.hpp"
#include "kv-fabs/process.hpp"
#include "kv-fabs/profile.hpp"
#include "kv-geom/units.hpp"
#include "kv-model/resolve.hpp"

namespace kv_board {

class KeyHasher;

using kv_geom::Coord;

// One of the circuit's isolation barriers as the board input carries it.
struct IsolationRequirement {
  std::vector<std::string> barrier;  // part paths
  std::vector<std::string> field_nets;
  std::vector<std::string> logic_nets;
  double gap = 0;  // mm
  bool operator==(const IsolationRequirement&) const = default;
};

// The process context a board is built for, in millimetres.
struct BoardProcess {
  kv_fabs::ProcessRules minimum;
  kv_fabs::ProcessRules recommended;
  kv_fabs::Options options;
  kv_fabs::ProcessRef process;
  // The design's process key when no loaded profile has it (the generic process stands in).
  std::optional<std::string> unknown_process;
  // The first service of the profile's assembly section, when it lists one.
  const kv_fabs::Service* assembly_service = nullptr;
  std::vector<IsolationRequirement> isolation;  // filled by the design build

  bool operator==(const BoardProcess&) const = default;

  // Against the built-in profiles; never fails.
  static BoardProcess resolve(const kv_model::ResolvedBoard& board);
  // Against a given list of profiles; fails only when it has no generic process.
  static std::expected<BoardProcess, std::string> resolve(
      std::span<const kv_fabs::Profile> profiles, const kv_model::ResolvedBoard& board);
};

// Writes each override the design gives into both rule sets, minimum first.
void apply_design_rules(BoardProcess& process, const kv_model::ResolvedRules& rules);
// "{profile name} {process name}".
std::string process_label(const BoardProcess& process);

// One rule set in nanometres.
struct BoardRules {
  Coord clearance = 0;
  Coord track_width = 0;
  Coord via_drill = 0;
  Coord via_diameter = 0;
  Coord via_annular_ring = 0;
  Coord annular_ring = 0;
  Coord drill = 0;
  Coord max_drill = 0;
  Coord npth_drill = 0;
  Coord slot_width = 0;
  Coord npth_slot_width = 0;
  Coord hole_to_hole = 0;
  Coord via_to_via = 0;
  Coord hole_clearance = 0;
  Coord pth_hole_clearance = 0;
  Coord pad_to_pad = 0;
  Coord edge_clearance = 0;
  Coord silk_width = 0;
  Coord silk_text_height = 0;
  Coord silk_clearance = 0;
  Coord mask_web = 0;
  Coord mask_expansion = 0;
  Coord mask_to_trace = 0;
  std::optional<Coord> inner_hole_clearance;
  std::optional<Coord> inner_pth_clearance;

  bool operator==(const BoardRules&) const = default;

  // Rows 1 to 23 in order, then the two optional rows when present; the first failure
  // is the result ("The {label} rule `{key}`: ...").
  static std::expected<BoardRules, std::string> from_rule_set(const kv_fabs::ProcessRules& rules,
                                                              std::string_view label);
};

struct PairRules {
  Coord width = 0;
  Coord gap = 0;
  bool operator==(const PairRules&) const = default;
};

struct BoardNetClass {
  std::string name;
  std::optional<Coord> clearance;
  Coord width = 0;
  Coord via_drill = 0;
  Coord via_diameter = 0;
  std::optional<PairRules> pair;
  std::optional<double> impedance;       // ohms
  std::optional<double> pair_impedance;  // ohms, given with the pair taken

  bool operator==(const BoardNetClass&) const = default;

  // One class: its own lengths, else the default class's (vias and pairs whole), else
  // the recommended rules with their floors.
  static std::expected<BoardNetClass, std::string> resolve(
      const kv_model::ResolvedNetClass* default_class, const BoardRules& recommended,
      const kv_model::ResolvedNetClass* net_class, std::string_view name);

  // Every class in list order (fill_keys.cpp); the caller feeds the list's length first.
  static void hash_into(std::span<const BoardNetClass> classes, KeyHasher& hasher);
};

// "default" first, then the design's other classes in order.
std::expected<std::vector<BoardNetClass>, std::string> board_net_classes(
    std::span<const kv_model::ResolvedNetClass> classes, const BoardRules& recommended);

// "*" any run of characters, "?" one character, case counting.
bool net_pattern_matches(std::string_view pattern, std::string_view name);
// The place of the net's class in the board's class list (0: default).
std::size_t net_class_index(std::span<const kv_model::ResolvedNetClass> classes,
                            std::string_view name);
// Each name of the ordered set, ascending, with its class index.
std::vector<std::pair<std::string, std::size_t>> net_class_of_names(
    std::span<const kv_model::ResolvedNetClass> classes, const std::set<std::string>& names);

}  // namespace kv_board
