// The catalogue's one way to the outside: the transport interface, the clock, the
// cancel of an operation, per-host pacing, and the fetch that ties them together.
// Everything blocks: a wait or a send ends early when the operation's cancel is raised.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kv-catalog/time.hpp"

namespace kv_catalog {

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string url;
  std::vector<HttpHeader> headers;  // sent in order; a name may repeat
  std::string body;                 // sent only with `post`
  bool post = false;
};

// The first value whose name equals `name` with ASCII letters compared case-insensitively.
std::optional<std::string_view> header_value(const std::vector<HttpHeader>& headers,
                                             std::string_view name);

struct HttpResponse {
  std::uint16_t status = 0;
  std::vector<HttpHeader> headers;  // received order, lower-case names
  std::string body;
  std::optional<std::string_view> header(std::string_view name) const {
    return header_value(headers, name);
  }
};

enum class HttpFailureKind : std::uint8_t { TimedOut = 0, ConnectFailed = 1, TooLarge = 2, Other = 3 };

struct HttpFailure {
  std::string message;
  HttpFailureKind kind = HttpFailureKind::Other;
};

// The cancel of one catalogue operation.
class Cancel {
 public:
  virtual ~Cancel() = default;
  virtual bool cancelled() const = 0;
  // Waits up to `duration`; true when it ended because the operation was cancelled.
  virtual bool wait(std::chrono::milliseconds duration) const = 0;
};

// A cancel raised by hand; waits end as soon as it is raised.
class CancelFlag final : public Cancel {
 public:
  void raise();
  bool cancelled() const override;
  bool wait(std::chrono::milliseconds duration) const override;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable raised_;
  bool cancelled_ = false;
};

// A cancel that is never raised.
const Cancel& never_cancelled();

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since 1970 UTC, negative before, saturating at the i64 range.
  virtual TimeMs now_ms() const = 0;
  // False when the cancel ended the sleep early.
  virtual bool sleep(std::int64_t ms, const Cancel& cancel) const = 0;
};

// The wall clock.
class SystemClock final : public Clock {
 public:
  TimeMs now_ms() const override;
  bool sleep(std::int64_t ms, const Cancel& cancel) const override;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Any number of sends may run at once. A raised cancel abandons the send.
  virtual std::expected<HttpResponse, HttpFailure> send(HttpRequest request,
                                                        const Cancel& cancel) const = 0;
};

// Stands in for the HTTPS transport when it couldn't be set up: every send fails with
// the set-up sentence, kind ConnectFailed, and nothing is sent.
class FailingTransport final : public HttpTransport {
 public:
  explicit FailingTransport(std::string sentence) : sentence_(std::move(sentence)) {}
  std::expected<HttpResponse, HttpFailure> send(HttpRequest request,
                                                const Cancel& cancel) const override;

 private:
  std::string sentence_;
};

// The largest answer body kept, in bytes (64 MiB).
inline constexpr std::size_t ANSWER_LIMIT = 67'108'864;

struct NetError {
  enum class Kind : std::uint8_t { Unreachable, SlowDown, ServerProblem, TooLarge, Refused, Cancelled };
  Kind kind = Kind::Cancelled;
  std::string service;  // Unreachable, SlowDown, ServerProblem, TooLarge; the target for Refused
  std::string detail;   // Unreachable: the failure; Refused: the reason
  TimeMs until = 0;     // SlowDown
  std::uint16_t status = 0;  // ServerProblem
  std::string text() const;
};

// An absolute address as the fetch reads it: lower-cased host (empty when the address has
// none, as with "data:") and the path as written.
struct WebAddress {
  std::string scheme;
  std::string host;
  std::string path;
};
std::optional<WebAddress> parse_web_address(std::string_view text);

// The host of the address with ASCII letters lower-cased; none when the text is no absolute
// address or has no host.
std::optional<std::string> host_key(std::string_view address);

// Why the catalogue may not request this address; none when it may.
std::optional<std::string_view> lookup_refusal(const WebAddress& address);

// The pause a Retry-After header asks for, in milliseconds.
std::optional<std::int64_t> retry_after(const std::vector<HttpHeader>& headers, TimeMs now);

// Per-host spacing of requests and pauses after slow-down answers; one lock, held only
// inside each operation.
class HostPacer {
 public:
  explicit HostPacer(std::int64_t spacing_ms) : spacing_ms_(spacing_ms) {}
  // The wait before the request may start (a slot is taken), or the time the host is free
  // when that wait would exceed `max_wait_ms` (nothing taken).
  std::expected<std::int64_t, TimeMs> reserve(std::string_view host, TimeMs now,
                                              std::int64_t max_wait_ms);
  TimeMs slow_down(std::string_view host, TimeMs now, std::optional<std::int64_t> retry_ms);
  void reset(std::string_view host);
  std::optional<TimeMs> is_paused(std::string_view host, TimeMs now) const;

 private:
  struct Entry {
    std::optional<TimeMs> next_slot;
    std::optional<TimeMs> paused_until;
    std::int64_t backoff_ms = 0;
  };
  std::int64_t spacing_ms_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> hosts_;
};

inline constexpr std::string_view USER_AGENT = "Korvane/1.1.0 (PCB design app; part lookups)";

// What one catalogue operation's fetches need.
struct WebClient {
  const HttpTransport& transport;
  const Clock& clock;
  HostPacer& pacer;
  const Cancel& cancel;
  std::string user_agent = std::string(USER_AGENT);
  std::int64_t max_wait_ms = 30'000;

  std::expected<HttpResponse, NetError> fetch(const HttpRequest& request) const;
  // Records a slow-down asked for inside an answer body; gives the pause's end.
  TimeMs slow_down_url(std::string_view address) const;
};

}  // namespace kv_catalog
