// The wire between the engine and the agent program: JSON-RPC 2.0 over the
// child's standard input and output, each message framed as
// "Content-Length: N\r\n\r\n" followed by N bytes of UTF-8 JSON.
//
// Requests to the agent (params → answer):
//   "auth.getStatus"            {}                        → the sign-in status
//   "models.list"               {}                        → {"models":[…]}
//   "mcp.discover"              {"workingDirectory"}      → {"servers":[{"name"},…]}
//   "session.create"            the session configuration → {"sessionId"}
//   "session.resume"            the configuration with "sessionId" → {"sessionId"}
//   "session.options.update"    {"plugins":[],"sessionId"} → {}
//   "session.model.getCurrent"  {"sessionId"}             → {"modelId","reasoningEffort"?}
//   "session.model.switchTo"    {"sessionId","modelId","reasoningEffort"?} → {}
//   "session.send"              {"sessionId","prompt","attachments":[{"type":"blob","data",
//                                "mimeType","displayName"}],"headers"} → {} once accepted
//   "session.abort", "session.detach", "session.delete"  {"sessionId"} → {}
// Notifications from the agent:
//   "session.event"             {"sessionId","agentId"?,"type","data"}
// Requests from the agent, answered by us:
//   "tool.call"                 {"sessionId","toolCallId","toolName","arguments"}
//                               → {"textResultForLlm","resultType","error"?,"pictures"?},
//                                 pictures being {"data","mimeType","type","description"}
//   "permission.request"        {"sessionId",…}           → {"kind":"user-not-available"}
//   "autoModeSwitch.request"    {"sessionId","errorCode","retryAfterSeconds"?,
//                                "autoModeRecovery"?}     → {"response":"no"}
//   "provider.token"            {"sessionId","provider"}  → {"token"}, or an error
//                                                           carrying the source's sentence
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-json/value.hpp"

namespace brannox_ai::agent {

// Nothing in the protocol bounds a message; these do, so that a broken or hostile
// program cannot make us hold unbounded memory.
inline constexpr std::size_t HEADER_LIMIT = std::size_t{8} << 10;
inline constexpr std::size_t BODY_LIMIT = std::size_t{64} << 20;

// "Content-Length: N\r\n\r\n" and the body.
std::string frame(std::string_view body);

// Cuts a byte stream into message bodies, whatever the reads' sizes. A header
// without a valid length, a header past HEADER_LIMIT or a length past BODY_LIMIT
// is a protocol failure, after which the reader takes nothing more.
class FrameReader {
 public:
  // Takes the bytes of one read; complete bodies are appended to `out`.
  std::expected<void, std::string> feed(std::string_view bytes, std::vector<std::string>& out);
  bool failed() const { return failed_; }
  // Whether bytes of an unfinished message are held.
  bool partial() const { return !buffer_.empty() || body_size_.has_value(); }

 private:
  std::expected<void, std::string> take_header(std::string_view header);
  std::string buffer_;
  std::optional<std::size_t> body_size_;  // set while a body is being read
  bool failed_ = false;
};

// One decoded JSON-RPC message.
struct Message {
  enum class Kind : std::uint8_t { Request, Notification, Response };
  Kind kind = Kind::Notification;
  kv_json::Value id;  // a request's or a response's id (number or text)
  std::string method;
  kv_json::Value params;
  kv_json::Value result;
  bool has_error = false;
  std::int64_t error_code = 0;
  std::string error_message;
};

// A body as one message, or the protocol failure it is.
std::expected<Message, std::string> decode_message(std::string_view body);

std::string encode_request(std::uint64_t id, std::string_view method, const kv_json::Value& params);
std::string encode_notification(std::string_view method, const kv_json::Value& params);
std::string encode_result(const kv_json::Value& id, const kv_json::Value& result);
std::string encode_error(const kv_json::Value& id, std::int64_t code, std::string_view message);

}  // namespace brannox_ai::agent
