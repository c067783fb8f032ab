// The placement report: the chosen start's state turned into what the application keeps
// and shows: the new positions as rows and as a layout change, the parts left waiting,
// one status per constraint, notes, a room estimate, metrics and a one-line summary.
// Also the fault check that refuses a broken start, and the wire measures.
//
//   if (auto problems = find_placement_problems(state); !problems.empty()) ...refuse
//   PlacementOutcome out = placement_report({&layout, terms, moves, accepted, ms, seed,
//                                            truncated}, state);
//
// Everything here reads the state and the model and changes neither.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kv-json/record.hpp"
#include "kv-json/value.hpp"
#include "kv-place/state.hpp"

namespace kv_model {
struct Layout;
}

namespace kv_place {

struct PlacementRow {
  std::string name;
  double x = 0;
  double y = 0;
  double rotation = 0;
  std::uint8_t side = 0;
  bool operator==(const PlacementRow&) const = default;
};

struct CongestionSummary {
  double peak = 0;
  double busiest = 0;
  double mean = 0;
  double over = 0;
  bool operator==(const CongestionSummary&) const = default;
};

struct PlacementMetrics {
  double hpwl = 0;
  double ratsnest = 0;
  std::uint64_t overlaps = 0;
  std::uint64_t violations = 0;
  CongestionSummary congestion;
  std::uint64_t placed = 0;
  std::uint64_t shifted = 0;
  double max_shift = 0;
  double density = 0;
  std::uint64_t moves = 0;
  std::uint64_t accepted = 0;
  std::uint64_t millis = 0;
  bool truncated = false;
  std::uint64_t seed = 0;
  bool operator==(const PlacementMetrics&) const = default;
};

struct ConstraintStatus {
  std::string id;
  std::string kind;
  std::vector<std::string> parts;
  bool met = true;
  std::string detail;
  bool operator==(const ConstraintStatus&) const = default;
};

struct Fit {
  bool fits = true;
  double parts_area = 0;
  double board_area = 0;
  double density = 0;
  std::optional<std::array<double, 2>> suggested;
  std::optional<std::string> note;
  bool operator==(const Fit&) const = default;
};

struct PlacementOutcome {
  Fit fit;
  std::vector<PlacementRow> rows;
  std::vector<std::string> unplaced;
  std::vector<ConstraintStatus> constraints;
  std::vector<std::string> notes;
  std::string summary;
  kv_json::Value changes;
  PlacementMetrics metrics;
  bool operator==(const PlacementOutcome&) const = default;
};

struct ReportInput {
  const kv_model::Layout* layout = nullptr;
  std::vector<Constraint> constraints;
  std::uint64_t moves = 0;
  std::uint64_t accepted = 0;
  std::uint64_t millis = 0;
  std::uint64_t seed = 0;
  bool truncated = false;
};

// To the nearest 0.001, halves away from zero, -0 as 0.
double round_report(double v);
// Two decimals of the exact double, as the C library prints them.
std::string two_decimals(double v);
// The shortest text that reads back to the same double ("2" for 2.0).
std::string shortest(double v);
// Each name between backquotes, the first `max` joined by ", ", then " and {k} more".
std::string name_list(const PlaceModel& model, std::span<const std::size_t> parts, std::size_t max);

// Both placed, on the same side, bodies overlapping by more than 1e-6 on both axes.
bool parts_overlap(const State& state, std::size_t a, std::size_t b);
// What makes a placement unusable: parts off the board, then overlapping pairs (pairs of
// two unchanged parts skipped). Empty when sound.
std::vector<std::string> find_placement_problems(const State& state);
// (half-perimeter, spanning tree length) over the nets that are not ground nets.
std::pair<double, double> wire_measures(const State& state);
CongestionSummary congestion_summary(const State& state);

std::pair<bool, std::string> constraint_detail(const State& state, const Constraint& constraint);
std::vector<ConstraintStatus> design_constraint_statuses(const ReportInput& input, const State& state);
std::vector<ConstraintStatus> implied_constraint_statuses(const ReportInput& input, const State& state);
std::vector<ConstraintStatus> isolation_statuses(const State& state);
// The closest pair across barrier `group` and its description.
std::optional<std::pair<double, std::string>> barrier_closest_pair(const State& state, std::size_t group);
Fit fit_estimate(const State& state, std::size_t unplaced);

// The one-sentence summary from the outcome's rows, unplaced names, statuses and metrics.
std::string placement_summary(const PlacementOutcome& outcome);

PlacementOutcome placement_report(const ReportInput& input, const State& state);

// The JSON forms, keys in their declared order (the application's result writers call
// these).
const kv_json::RecordInfo& json_record(kv_json::Tag<CongestionSummary>);
const kv_json::RecordInfo& json_record(kv_json::Tag<PlacementMetrics>);
const kv_json::RecordInfo& json_record(kv_json::Tag<ConstraintStatus>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Fit>);
kv_json::Value write_metrics(const PlacementMetrics& metrics);
kv_json::Value write_constraint_status(const ConstraintStatus& status);
kv_json::Value write_fit(const Fit& fit);

}  // namespace kv_place
