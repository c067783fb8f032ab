// The read_datasheet tool: one of the turn's 12 reads, the datasheet of a library part,
// of a catalogue part ("lcsc:" and its number) or of one the user attached, fetched over
// https into the datasheet cache when it isn't attached, its text extracted once, and the
// pages the model asked for (or those answering its query, or the outline) as the answer.
//
//   auto result = co_await read_datasheet_tool(context, arguments);
//   // {"notice", "document", ..., "cite", "datasheetReadsLeftThisTurn": 11}
#pragma once

#include <string_view>

#include "copilot/tools/context.hpp"
#include "copilot/tools/results.hpp"
#include "kv-json/value.hpp"
#include "platform/task.hpp"

namespace korvane {

inline constexpr std::string_view ONE_DATASHEET_SOURCE =
    "Pass `part` (a library part id) or `asset` (an attached datasheet's id): one of them.";
inline constexpr std::string_view NO_DATASHEET_SERVICE =
    "Korvane's datasheet reader isn't running, so no datasheet can be read now.";

// Never fails: every outcome is a tool result, and all but the budget refusal tell the
// model how many reads are left.
Task<ToolResult> read_datasheet_tool(SharedToolContext context, kv_json::Value arguments);

}  // namespace korvane
