// Whether a design, as built, is ready to be made by the chosen house with the
// chosen options: a checklist of items, each with a fixed id, a verdict, the
// goal as its title, a sentence on the verdict and pointers to the parts,
// nets, zones, findings and places the sentence is about.
//
//   auto items = check_readiness(input, order, process, drc_findings, prices);
//   kv_json::to_json_text(items[0]);   // {"id":"erc","status":"pass",...}
//
// Seven items always (erc, drc, rules, placed, routed, zones, process), then
// panel for an order of panels. Nothing fails: every problem is an item.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-board/drc.hpp"
#include "kv-fab/assembly_plan.hpp"
#include "kv-fab/order.hpp"
#include "kv-fab/order_estimate.hpp"
#include "kv-fabs/options.hpp"
#include "kv-fabs/process.hpp"
#include "kv-json/record.hpp"

namespace kv_fab {

// Written as "pass", "info", "warning", "fail".
enum class ReadinessStatus : std::uint8_t { Pass, Info, Warning, Fail };
const kv_json::EnumInfo& json_enum(kv_json::Tag<ReadinessStatus>);

// What an item's sentences are about. JSON keys "part", "designator", "net",
// "zone", "finding", "at" ([x, y] in mm, a non-finite coordinate as null),
// each left out when absent.
struct ItemPointer {
  std::optional<std::array<double, 2>> at;
  std::optional<std::string> part;  // the part's path
  std::optional<std::string> designator;
  std::optional<std::string> net;
  std::optional<std::string> zone;
  std::optional<std::string> finding;
  bool operator==(const ItemPointer&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<ItemPointer>);

// One entry of the checklist. JSON keys "id", "status", "title", "text",
// "pointers", all always written.
struct ReadinessItem {
  std::string id;
  ReadinessStatus status = ReadinessStatus::Pass;
  std::string title;
  std::string text;
  std::vector<ItemPointer> pointers;
  bool operator==(const ReadinessItem&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<ReadinessItem>);

// None for no problems; else fail when one is an error (warning when all are
// warnings) and their messages joined by one blank.
std::optional<std::pair<ReadinessStatus, std::string>> problems_verdict(
    std::span<const kv_fabs::ProcessProblem> problems);

// Another check's message as a sentence: trailing white space dropped and a
// "." added unless it ends in ".", "!" or "?".
std::string quoted_message(std::string_view message);

// The board part's designator when it has one, else the circuit component's
// of that path, else none.
std::optional<std::string> part_pointer_designator(const kv_board::BuiltBoard& board,
                                                   const kv_circuit::Circuit* circuit,
                                                   std::string_view path);

// One pointer per place of a design-rule finding, or one naming only the
// finding when it has no places. A pad's part is its reference up to the first
// "@" or "#".
std::vector<ItemPointer> finding_pointers(const kv_board::DrcFinding& finding,
                                          const kv_board::BuiltBoard& board,
                                          const kv_circuit::Circuit* circuit);

// Every rule equal: present in both with the same value (NaN never equal) or
// absent from both.
bool rule_sets_equal(const kv_fabs::ProcessRules& a, const kv_fabs::ProcessRules& b);

// One option that differs between the order and the design, worded both ways,
// and whether that option alone changes the process's rules.
struct OptionDifference {
  std::string ordered;
  std::string design;
  bool changes_rules = false;
  bool operator==(const OptionDifference&) const = default;
};

// The differing options in the order finish, outer copper, inner copper,
// mask, thickness, silk, castellated; `design_rules` are the process's rules
// for the design's options.
std::vector<OptionDifference> option_differences(const kv_fabs::Options& design,
                                                 const kv_fabs::Options& ordered,
                                                 kv_fabs::ProcessRef process,
                                                 const kv_fabs::ProcessRules& design_rules);

// ---- the lists the items are made of (each in input order) ----

// The circuit's error findings that aren't waived.
std::vector<const kv_circuit::Finding*> erc_errors_to_fix(
    std::span<const kv_circuit::Finding> findings);

// The design-rule errors that aren't waived, leaving out the rules other items
// report (process, unplaced, unrouted, fiducials, board-size, assembly-edge).
std::vector<const kv_board::DrcFinding*> drc_errors_to_fix(
    std::span<const kv_board::DrcFinding> findings);

// finding_pointers of each finding in turn.
std::vector<ItemPointer> finding_pointers(std::span<const kv_board::DrcFinding* const> findings,
                                          const kv_board::BuiltBoard& board,
                                          const kv_circuit::Circuit* circuit);

// The board's parts that aren't placed.
std::vector<const kv_board::BoardPart*> unplaced_parts(std::span<const kv_board::BoardPart> parts);

// Each part's designator (part_pointer_designator), else its path.
std::vector<std::string> part_display_names(std::span<const kv_board::BoardPart* const> parts,
                                            const kv_board::BuiltBoard& board,
                                            const kv_circuit::Circuit* circuit);

// One pointer per part: its path, its designator when it has one, and the
// centre of its bounds (halves away from zero) in mm.
std::vector<ItemPointer> unplaced_part_pointers(std::span<const kv_board::BoardPart* const> parts,
                                                const kv_board::BuiltBoard& board,
                                                const kv_circuit::Circuit* circuit);

// The notes of the process's adjustments whose condition holds for one set of
// options only.
std::vector<std::string> adjust_notes_that_differ(std::span<const kv_fabs::Adjust> adjust,
                                                  const kv_fabs::Options& ordered,
                                                  const kv_fabs::Options& design,
                                                  std::uint32_t layers);

// One pointer naming each zone.
std::vector<ItemPointer> zone_pointers(std::span<const kv_board::BoardZone> zones);

// The checklist of the order: the seven items, the panel's, then the
// assembly service's when the order asks for assembly.
std::vector<ReadinessItem> check_readiness(const FabInput& input, const OrderForm& order,
                                           kv_fabs::ProcessRef process,
                                           std::span<const kv_board::DrcFinding> findings,
                                           PartPrices prices);

}  // namespace kv_fab
