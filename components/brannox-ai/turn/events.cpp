#include "brannox-ai/turn/events.hpp"

#include <limits>

#include "kv-model/text.hpp"

namespace brannox_ai::turn {
namespace {

std::optional<std::int64_t> integer(const kv_json::Value* v) {
  if (!v) return std::nullopt;
  if (v->is_i64()) return v->as_i64();
  if (v->is_u64() && v->as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(v->as_u64());
  }
  return std::nullopt;
}

const std::string* text_of(const kv_json::Value& data, std::string_view key) {
  const kv_json::Value* v = data.find(key);
  return v ? v->if_string() : nullptr;
}

bool has_visible(std::string_view text) {
  return !kv_model::trim_white_space(text).empty();
}

}  // namespace

AgentEvent classify_event(std::string_view type, const kv_json::Value& data) {
  using K = AgentEvent::Kind;
  AgentEvent e;
  if (type == "session.idle") {
    e.kind = K::Idle;
  } else if (type == "session.error") {
    const std::string* error_type = text_of(data, "errorType");
    if (error_type && *error_type == "model_call") {
      e.kind = K::ModelCallError;
    } else {
      e.kind = K::SessionError;
      e.error_data = &data;
    }
  } else if (type == "assistant.usage") {
    e.kind = K::Usage;
    e.number = integer(data.find("outputTokens")).value_or(0);
  } else if (type == "session.usage_record") {
    e.kind = K::Usage;
    const kv_json::Value* usage = data.find("usage");
    e.number = usage && usage->is_object() ? integer(usage->find("outputTokens")).value_or(0) : 0;
  } else if (type == "assistant.message") {
    e.kind = K::Message;
    if (const std::string* content = text_of(data, "content"); content && has_visible(*content)) {
      e.text = *content;
      e.has_text = true;
    }
    const kv_json::Value* requests = data.find("toolRequests");
    e.has_tool_requests = requests && requests->is_array() && !requests->array().empty();
  } else if (type == "assistant.turn_end") {
    e.kind = K::TurnEnd;
  } else if (type == "assistant.turn_start") {
    e.kind = K::TurnStart;
  } else if (type == "tool.execution_start") {
    e.kind = K::ToolStart;
  } else if (type == "assistant.message_delta") {
    if (const std::string* delta = text_of(data, "deltaContent")) {
      e.kind = K::MessageDelta;
      e.text = *delta;
      if (const std::string* id = text_of(data, "messageId")) e.message_id = std::string_view(*id);
    }
  } else if (type == "assistant.reasoning_delta") {
    if (const std::string* delta = text_of(data, "deltaContent")) {
      e.kind = K::Reasoning;
      e.text = *delta;
    }
  } else if (type == "assistant.streaming_delta") {
    if (auto total = integer(data.find("totalResponseSizeBytes"))) {
      e.kind = K::Streaming;
      e.number = *total;
    }
  } else if (type == "assistant.tool_call_delta") {
    e.kind = K::ToolInput;
    if (const std::string* input = text_of(data, "inputDelta")) e.input_bytes = input->size();
  }
  return e;
}

}  // namespace brannox_ai::turn
