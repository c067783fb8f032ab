#pragma once

// The board set-up service: the views the set-up page shows of a board-house process
// (its rules with their citations, the options it doesn't offer, its stack-up), the list
// of board houses, and the pieces of the impedance table (the stack the figures are
// computed on, the ground beside a class's tracks, one row per copper layer). Everything
// here only reads its arguments and the loaded profiles, so it runs on any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "boardsetup/queries.hpp"
#include "kv-board/board.hpp"
#include "kv-board/impedance.hpp"
#include "kv-fabs/process.hpp"
#include "kv-fabs/profile.hpp"
#include "kv-json/record.hpp"

namespace korvane::boardsetup {

inline constexpr std::string_view LAYER_COUNT_REFUSED = "A board has 1, 2 or 4 copper layers.";
inline constexpr std::string_view SAVED_BOARD_STACK =
    "the saved board's stack, until the new process and options are saved";
inline constexpr std::string_view USB_PAIR_ASSUMED =
    "USB 2.0's 90 \u03a9, as its nets' names say; the class sets none";
inline constexpr std::string_view NO_PLANE_LAYER =
    "No copper layer of this board has a plane next to it, so its tracks have no defined "
    "impedance.";

// The fourteen rules the page shows, in its order.
inline constexpr std::string_view SETUP_RULE_KEYS[] = {
    "clearance",     "trackWidth",     "viaDrill",      "viaDiameter", "annularRing",
    "drill",         "holeToHole",     "holeClearance", "edgeClearance", "silkWidth",
    "silkTextHeight", "silkClearance", "maskWeb",       "maskExpansion"};

// ---- the process view ----

struct RuleSource {
  std::string title;
  std::optional<std::string> url;
  bool verified = true;
  std::optional<std::string> note;
  friend bool operator==(const RuleSource&, const RuleSource&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<RuleSource>);

struct RuleRow {
  std::string name;
  std::optional<double> minimum;
  std::optional<double> recommended;
  std::optional<RuleSource> source;
  friend bool operator==(const RuleRow&, const RuleRow&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<RuleRow>);

struct OptionProblem {
  std::string option;
  kv_fabs::Severity severity = kv_fabs::Severity::Error;
  std::string message;
  std::optional<std::string> source;
  friend bool operator==(const OptionProblem&, const OptionProblem&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<OptionProblem>);

struct BoardSetupView {
  std::string process;
  std::string title;
  std::optional<std::string> unknown;
  std::vector<RuleRow> rules;
  std::vector<OptionProblem> problems;
  std::optional<kv_fabs::Stackup> stackup;
  friend bool operator==(const BoardSetupView&, const BoardSetupView&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<BoardSetupView>);

struct StackupSummary {
  std::string id;
  std::string name;
  double thickness = 0;
  double outer_copper = 0;
  std::optional<double> inner_copper;
  friend bool operator==(const StackupSummary&, const StackupSummary&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<StackupSummary>);

struct ProcessSummary {
  std::string id;
  std::string name;
  std::string summary;
  std::uint32_t layers = 0;
  bool impedance_control = false;
  kv_fabs::OptionSpecs options;
  std::vector<StackupSummary> stackups;
  std::vector<kv_fabs::SizeLimit> sizes;
  friend bool operator==(const ProcessSummary&, const ProcessSummary&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<ProcessSummary>);

struct FabSummary {
  std::string id;
  std::string name;
  std::string website;
  std::string last_checked;
  std::vector<ProcessSummary> processes;
  friend bool operator==(const FabSummary&, const FabSummary&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<FabSummary>);

// The query's process when a loaded profile knows its key, else the generic process for
// the layer count.
kv_fabs::ProcessRef resolve_process(const std::optional<std::string>& key, std::uint32_t layers);

// "{profile name} {process name}".
std::string process_title(kv_fabs::ProcessRef ref);

// Where a rule's cited value comes from: the title and address of the profile's source of
// the cited id, or the cited id itself as the title (and no address) when the profile
// lists no such source.
RuleSource rule_source(kv_fabs::ProcessRef ref, const kv_fabs::Cited& cited);

// "board_setup": the resolved process with its fourteen rule rows, the options it doesn't
// offer and the stack-up it builds for the options.
BoardSetupView board_setup_view(const Query& query);

// "board_setup_fabs": every loaded profile in load order with all its processes.
std::vector<FabSummary> fab_summaries();

// ---- the impedance table ----

struct StackSummary {
  std::string id;
  std::string name;
  bool published = false;
  std::vector<std::string> assumptions;
  friend bool operator==(const StackSummary&, const StackSummary&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<StackSummary>);

// The figures of one line: "z" rounded to 0.1 ohm, the structure the model chose, the
// delay (ps/mm) rounded to 0.01.
struct Measured {
  double z = 0;
  std::string structure;
  double delay = 0;
  friend bool operator==(const Measured&, const Measured&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<Measured>);

struct LayerImpedance {
  std::string layer;  // "F.Cu" ... "B.Cu"
  bool outer = false;
  std::optional<double> ground;
  std::optional<Measured> track;
  std::optional<Measured> pair;
  std::vector<std::string> notes;
  friend bool operator==(const LayerImpedance&, const LayerImpedance&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<LayerImpedance>);

// The stack the impedance model works on, with what the page is told of it.
struct SetupStack {
  kv_board::ImpedanceStackup stack;
  StackSummary summary;
};

// The process's stack-up for the options; else the board's own stack, noted as the saved
// board's when the board was built with another layer count, process or options; else
// none.
std::optional<SetupStack> setup_impedance_stack(const kv_board::BuiltBoard* board,
                                                std::uint32_t layers,
                                                const kv_fabs::Options& options,
                                                kv_fabs::ProcessRef process);

// "{title} publishes no stack for a {t} mm board with {oz} oz copper, so Korvane can't
// work out impedance: choose a thickness and copper it builds a stack for."
std::string no_stack_sentence(kv_fabs::ProcessRef process, const kv_fabs::Options& options);

// The page's value of the rule when it sends one, else the process's recommended value
// for the options, else 0.
double rule_value(const RuleValues& rules, std::string_view key, kv_fabs::ProcessRef process,
                  const kv_fabs::Options& options);

// The smallest effective clearance (mm) of the board's pours on the layer, passing over
// pours of the left-out nets: per pour the largest of its own clearance, the class's
// (or 0) and the floor, rounded to 0.0001 mm. None when no pour counts.
std::optional<double> pour_gap(const kv_board::BuiltBoard& board, kv_board::CopperCode layer,
                               std::span<const std::string> left_out,
                               std::optional<double> class_clearance, double floor);

// The gap (mm) between the class's tracks and the nearest pour of another net on the
// layer, the clearance rule as the floor. None without a board or such a pour.
std::optional<double> ground_gap(const kv_board::BuiltBoard* board, kv_board::CopperCode layer,
                                 const ClassQuery& net_class, double rule);

// Whether the board pours copper on the layer.
bool layer_has_pour(const kv_board::BuiltBoard* board, kv_board::CopperCode layer);

// The line's figures, or none with the model's sentence added to `notes` (once).
std::optional<Measured> impedance_value(const kv_board::ImpedanceStackup& stack,
                                        const kv_board::TraceLine& line,
                                        std::vector<std::string>& notes);

// One copper layer's row: a single track of the class's width and, for a class routed as
// a pair, the pair, both with the ground gap.
LayerImpedance impedance_row(const kv_board::ImpedanceStackup& stack,
                             const kv_board::TraceLayer& layer, const ClassQuery& net_class,
                             std::optional<double> ground);

// 90 ohms for a class whose id holds "usb" or one of whose nets holds "USB", ignoring
// ASCII case; none otherwise.
std::optional<double> usb_impedance_hint(std::string_view class_id,
                                         const std::vector<std::string>& nets);

// Rounded half away from zero to that many decimals.
double round_to(double value, int decimals);

}  // namespace korvane::boardsetup
