// The stream of session events the stand-in agent sends for a burst, and that the
// benchmark parses in process as its reference: the same bytes on both sides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "brannox-ai/agent/protocol.hpp"

namespace brannox_ai::testing {

// The frame of the i-th event of a burst: its JSON text is 60 to 2,000 bytes.
inline std::string burst_event(std::size_t i) {
  static constexpr const char* TYPES[] = {"assistant.message_delta", "assistant.reasoning_delta",
                                          "assistant.streaming_delta", "assistant.usage",
                                          "assistant.tool_call_delta"};
  const char* type = TYPES[i % 5];
  const std::size_t target = 60 + (i * 7919) % 1941;
  std::string head = R"({"jsonrpc":"2.0","method":"session.event","params":{"sessionId":"s1","type":")";
  head += type;
  head += R"(","data":{)";
  std::string data;
  switch (i % 5) {
    case 0:
      data = R"("messageId":"m1","deltaContent":")";
      break;
    case 1:
      data = R"("deltaContent":")";
      break;
    case 4:
      data = R"("inputDelta":")";
      break;
    case 2:
      data = R"("totalResponseSizeBytes":)" + std::to_string(i * 13) + R"(,"pad":")";
      break;
    default:
      data = R"("outputTokens":)" + std::to_string(i % 20000) + R"(,"pad":")";
      break;
  }
  std::string body = head + data;
  const std::string tail = "\"}}}";
  const std::size_t fill = target > body.size() + tail.size() ? target - body.size() - tail.size() : 1;
  for (std::size_t k = 0; k < fill; ++k) body += static_cast<char>('a' + (k + i) % 26);
  body += tail;
  return agent::frame(body);
}

}  // namespace brannox_ai::testing
