#pragma once

// The blocking work of the set-up commands that use the impedance model: the presets, the
// sizing of a class's tracks and the impedance table. Each takes its command's query and
// the project's built board (none when the project has no board) and returns its reply
// record or a sentence for the user. They run on the blocking pool; the impedance table
// computes its copper layers on threads of their own.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boardsetup/queries.hpp"
#include "boardsetup/setup.hpp"
#include "kv-board/board.hpp"
#include "kv-board/impedance.hpp"
#include "kv-json/record.hpp"
#include "kv-model/layers.hpp"

namespace korvane::boardsetup {

using BoardPtr = std::shared_ptr<const kv_board::BuiltBoard>;

// The reply of "board_setup_suggest".
struct Suggestion {
  double size = 0;  // mm, rounded to 0.001
  Measured measured;
  std::optional<std::string> note;
  friend bool operator==(const Suggestion&, const Suggestion&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<Suggestion>);

// The reply of "board_setup_impedance".
struct ImpedanceReport {
  std::string id;
  std::optional<StackSummary> stack;
  std::optional<double> target;
  std::optional<double> pair_target;
  std::optional<std::string> assumed;
  std::vector<LayerImpedance> layers;
  std::optional<std::string> none;
  friend bool operator==(const ImpedanceReport&, const ImpedanceReport&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<ImpedanceReport>);

// The preset rows for the process's stack (or the saved board's), the page's track width
// and clearance; the "publishes no stack" sentence without a stack.
std::expected<std::vector<kv_board::PresetReport>, std::string> work_out_presets(
    const PresetQuery& query, const BoardPtr& board);

// The class's track width, pair width or pair gap for its target on the layer, measured at
// the rounded size, with the note the page shows beside it.
std::expected<Suggestion, std::string> size_tracks(const ImpedanceQuery& query,
                                                   kv_model::CopperLayer layer, SizeKind size,
                                                   const BoardPtr& board);

// The impedance of the class on every copper layer that has a plane beside it. Never a
// sentence: a missing stack is told in "none". A layer whose thread fails makes the whole
// step fail (it throws).
ImpedanceReport work_out_impedance(const ImpedanceQuery& query, const BoardPtr& board);

// The reply of "board_setup_presets" as JSON text.
std::string presets_json(const std::vector<kv_board::PresetReport>& rows);

}  // namespace korvane::boardsetup
