#pragma once

// The program's HTTP client (libcurl underneath). Plain http goes only to this
// computer; header texts with a control character are refused before anything is sent;
// header values may hold secrets and are wiped, with libcurl's copies, once the transfer
// has ended.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kv_http {

struct Header {
  std::string name;
  std::string value;
};

// Called for each piece of the body as it arrives: its length and the size the server
// announced (none when it gave no Content-Length).
using PieceCallback = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;

struct Request {
  std::string url;
  std::vector<Header> headers;
  long timeout_seconds = 15;         // for the connection and for the whole transfer; 0: none
  std::size_t body_cap = 16u << 20;  // a longer body is not kept (see Response)
  // When set, the connection's own limit in place of timeout_seconds.
  std::optional<long> connect_timeout_seconds = {};
  // When above 0, a transfer that receives nothing for this long fails as timed out.
  long stall_seconds = 0;
  PieceCallback on_piece = {};
};

struct Response {
  long status = 0;
  std::string body;
  bool body_over_cap = false;  // the body passed the cap: the transfer stopped, body empty
};

struct Failure {
  enum class Kind { refused, setup, transport, timed_out, no_connection };
  Kind kind = Kind::transport;
  // refused: a sentence for the user; setup: the client could not be made ready;
  // transport: libcurl's description of the fault; timed_out: the connection or the
  // transfer outlasted the timeout; no_connection: the host could not be resolved or
  // connected to. The last three carry libcurl's description.
  std::string message;
};

inline constexpr const char* CONTROL_IN_HEADER =
    "A request header holds a line break or another control character, so nothing was sent.";

// Whether a header name or value is free of control characters (below U+0020 but tab,
// and U+007F): a CR or LF would end the header and start another.
bool is_header_text(std::string_view text);

// Sends a GET. Every header value is wiped before this returns, sent or not.
std::expected<Response, Failure> get(Request request);

}  // namespace kv_http
