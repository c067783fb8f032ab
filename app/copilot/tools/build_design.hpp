// The tool through which the model changes the design: a change record to the working
// design or a whole design, built and checked as the editor's preview is, then made the
// turn's working design. Runs under the turn's lock, which the dispatcher holds.
//
//   auto answer = co_await run_build_design(context, state, std::move(arguments));
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "copilot/tools/results.hpp"
#include "kv-json/value.hpp"
#include "platform/task.hpp"

namespace kv_model {
struct Design;
}

namespace korvane {

struct ToolContext;
struct TurnState;

inline constexpr std::string_view ONE_OF_CHANGES_OR_DESIGN =
    "Pass exactly one of `changes` (edits) or `design` (complete).";
inline constexpr std::string_view NOTHING_CHANGED_NOTE =
    "Nothing changed; the last successful build is still the draft.";

// Counts one build, reads the arguments, builds, and commits the build to the turn.
Task<ToolResult> run_build_design(ToolContext& context, TurnState& state, kv_json::Value arguments);

// The failure of build number `number`: the "Build N failed: …" status line, the message
// kept as the turn's failure note, and {"ok": false, "error", "buildsLeftThisTurn",
// "note"}.
ToolResult build_failure_result(const ToolContext& context, TurnState& state, std::uint64_t number,
                                std::string_view message);

// The ids of the silkscreen texts both designs hold whose placement (the element without
// its words) differs, in byte order.
std::set<std::string> moved_silkscreen_texts(const kv_model::Design& before,
                                             const kv_model::Design& after);

}  // namespace korvane
