// The answers every assistant tool gives the model, and the two text helpers the
// tools share.
//
//   tool_result(answer, true)              // the answer as compact JSON, "success"
//   tool_failure("No builds left ...")     // {"error": ...} as a failure
//   clip_chars("a long part name ...", 60) // status-line names
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "brannox-ai/agent/client.hpp"
#include "kv-json/value.hpp"

namespace korvane {

using ToolResult = brannox_ai::agent::ToolResult;

// The value as compact JSON; "success" when ok, else "failure" with the same text as
// its error.
ToolResult tool_result(const kv_json::Value& value, bool ok);
// {"error": message} as a failure.
ToolResult tool_failure(std::string_view message);
// {"error": message, left_key: left} as a failure: a tool's own failure keeps telling
// the model what it has left.
ToolResult tool_failure(std::string_view message, std::string_view left_key, std::uint64_t left);
// A ready text with the given type and nothing else.
ToolResult tool_text_result(std::string text, std::string_view result_type);

// The text whole when it holds at most `n` characters (scalar values), else its first
// `n` with the white space at their end taken off, then "…".
std::string clip_chars(std::string_view text, std::size_t n);
// The text without white space at either end (Unicode White_Space); none when nothing
// is left or there was no text.
std::optional<std::string> trimmed_nonempty(const std::optional<std::string>& text);

}  // namespace korvane
