#include "copilot/tools/results.hpp"

#include <cstdint>
#include <utility>

#include "kv-json/sink.hpp"
#include "kv-model/text.hpp"

namespace korvane {

ToolResult tool_result(const kv_json::Value& value, bool ok) {
  ToolResult result;
  result.text_result_for_llm = kv_json::to_compact(value);
  if (ok) {
    result.result_type = "success";
  } else {
    result.result_type = "failure";
    result.error = result.text_result_for_llm;
  }
  return result;
}

ToolResult tool_failure(std::string_view message) {
  kv_json::Object answer;
  answer.insert("error", kv_json::Value(message));
  return tool_result(kv_json::Value(std::move(answer)), false);
}

ToolResult tool_failure(std::string_view message, std::string_view left_key, std::uint64_t left) {
  kv_json::Object answer;
  answer.insert("error", kv_json::Value(message));
  answer.insert(left_key, kv_json::Value(left));
  return tool_result(kv_json::Value(std::move(answer)), false);
}

ToolResult tool_text_result(std::string text, std::string_view result_type) {
  ToolResult result;
  result.text_result_for_llm = std::move(text);
  result.result_type = std::string(result_type);
  return result;
}

std::string clip_chars(std::string_view text, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t count = 0; at < text.size(); ++count) {
    if (count == n) {
      // Drop the white space the cut leaves at the end, character by character.
      std::size_t end = 0;
      for (std::size_t i = 0; i < at;) {
        auto c = kv_model::decode_utf8(text, i);
        i += c.size;
        if (!kv_model::is_white_space(c.code)) end = i;
      }
      return std::string(text.substr(0, end)) + "\u2026";
    }
    at += kv_model::decode_utf8(text, at).size;
  }
  return std::string(text);
}

std::optional<std::string> trimmed_nonempty(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto trimmed = kv_model::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace korvane
