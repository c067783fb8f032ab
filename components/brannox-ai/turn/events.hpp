// The few kinds of session event the turn driver acts on, with the fields it needs.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "kv-json/value.hpp"

namespace brannox_ai::turn {

struct AgentEvent {
  enum class Kind : std::uint8_t {
    TurnStart,
    Reasoning,
    Streaming,
    ToolInput,
    ToolStart,
    Usage,
    TurnEnd,
    MessageDelta,
    Message,
    ModelCallError,
    SessionError,
    Idle,
    Other,
  };
  Kind kind = Kind::Other;
  std::string_view text;                     // Reasoning, MessageDelta, Message (when `has_text`)
  bool has_text = false;                     // Message
  std::optional<std::string_view> message_id;  // MessageDelta
  std::int64_t number = 0;                   // Streaming (bytes), Usage (output tokens)
  std::uint64_t input_bytes = 0;             // ToolInput
  bool has_tool_requests = false;            // Message
  const kv_json::Value* error_data = nullptr;  // SessionError
};

// Views into `data`, which must outlive the answer.
AgentEvent classify_event(std::string_view type, const kv_json::Value& data);

// The counter becomes the larger of the two.
inline void raise_to(std::int64_t& counter, std::int64_t value) {
  if (value > counter) counter = value;
}

}  // namespace brannox_ai::turn
