// One exchange with the model on an open session: the message is sent, the
// session's events are followed until the agent is idle, progress is reported
// (throttled), a model that spends its whole output allowance twice without
// progress is stopped, and the turn ends with the reply or a Failure.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brannox-ai/failure/failure.hpp"
#include "brannox-ai/providers/setup.hpp"
#include "brannox-ai/session/session.hpp"
#include "brannox-ai/turn/events.hpp"

namespace brannox_ai::turn {

using Millis = std::chrono::milliseconds;
using Instant = std::chrono::steady_clock::time_point;
using MonotonicClock = std::function<Instant()>;
using failure::Failure;
using failure::ProviderKind;

// (kind, text): "step", "thinking", "bytes", "writing", "restart", "delta", "message",
// "status"; a part turn's sink gets only status sentences, under "reading".
using ProgressSink = std::function<void(std::string_view kind, std::string_view text)>;

inline constexpr std::size_t REASONING_KEPT_LIMIT = 4'000;
inline constexpr std::size_t REASONING_TAIL = 2'000;
inline constexpr std::size_t REPLY_LIMIT = 32'000;
inline constexpr std::size_t FINAL_MESSAGE_CHARS = 8'000;
inline constexpr std::int64_t ALLOWANCE_TOKENS = 16'000;

// At most one emission of a kind per period, inclusive: two calls exactly a period
// apart give one.
class EmitThrottle {
 public:
  EmitThrottle(MonotonicClock clock, Millis period) : clock_(std::move(clock)), period_(period) {}
  bool allow(std::string_view kind);

 private:
  MonotonicClock clock_;
  Millis period_;
  std::map<std::string, Instant, std::less<>> last_;
};

struct TurnState {
  std::uint32_t step = 0;
  std::int64_t output_tokens = 0;
  std::uint64_t written = 0;
  bool progressed = false;
  std::uint32_t misses = 0;
  std::string reply;
  std::optional<std::string> message_id;
  std::string thinking;
};

enum class TurnVariant : std::uint8_t { Chat, Part };

struct TurnPicture {
  std::string data;
  std::string mime_type;
  std::string display_name;
};

struct TurnInputs {
  const session::AgentSession* session = nullptr;
  std::string message;  // with its context paragraphs
  std::vector<TurnPicture> pictures;
  const providers::ProviderSetup* setup = nullptr;
  ProgressSink sink;
  std::atomic<bool>* sent = nullptr;  // the chat turn's, set once the send is accepted
  std::shared_ptr<session::RetryAfterSlot> retry_after;
  TurnVariant variant = TurnVariant::Chat;
  MonotonicClock clock = [] { return std::chrono::steady_clock::now(); };
  Millis throttle{350};
  Millis retry_after_wait{3'000};
  // Polled while the turn waits; the turn ends as Cancelled once it answers true.
  std::function<bool()> cancelled;
  std::optional<Instant> deadline;  // the turn ends as TimedOut past it
};

// The text of the allowance failure of the variant and back end.
std::string allowance_text(TurnVariant variant, ProviderKind kind);

// The caller's race: Cancelled, TimedOut, or the turn's own result.
enum class TurnEnd : std::uint8_t { Done, Cancelled, TimedOut };
template <class T>
struct TurnOutcome {
  TurnEnd end = TurnEnd::Done;
  std::optional<std::expected<T, Failure>> result;  // Done
};

// The generic driver: the reply once the agent is idle.
TurnOutcome<std::string> run_turn(const TurnInputs& inputs);

// What the chat turn's tools left, taken under the tool context's lock.
template <class Payload>
struct Completion {
  bool has_build = false;
  std::optional<std::string> failed_build;
  Payload payload;  // the build, the proposal and the counters
};

// The chat turn's end after the agent went idle: no build and a failed one is a
// build failure, no build and a blank reply is a failure, else the reply.
template <class Payload>
std::expected<std::pair<std::string, Payload>, Failure> complete_chat_turn(
    std::string reply, ProviderKind kind, const std::function<Completion<Payload>()>& take) {
  Completion<Payload> taken = take();
  if (!taken.has_build) {
    if (taken.failed_build) {
      Failure f = failure::other_failure("Design unchanged. The last build failed: " + *taken.failed_build);
      f.reason = failure::FailureReason::Build;
      return std::unexpected(std::move(f));
    }
    if (account::trim_blanks(reply).empty()) {
      return std::unexpected(
          failure::other_failure(std::string(failure::sentence_name(kind)) + " finished without a reply or a build."));
    }
  }
  return std::pair<std::string, Payload>{std::move(reply), std::move(taken.payload)};
}

template <class Payload>
TurnOutcome<std::pair<std::string, Payload>> run_chat_turn(const TurnInputs& inputs,
                                                           const std::function<Completion<Payload>()>& take) {
  TurnOutcome<std::string> driven = run_turn(inputs);
  TurnOutcome<std::pair<std::string, Payload>> out;
  out.end = driven.end;
  if (driven.end != TurnEnd::Done) return out;
  if (!*driven.result) {
    out.result = std::unexpected(std::move(driven.result->error()));
    return out;
  }
  out.result = complete_chat_turn<Payload>(std::move(**driven.result), inputs.setup->kind, take);
  return out;
}

// The part wizard's failure text: the hosted service's message alone, else the message
// with its detail.
std::string part_turn_failure_text(const Failure& failure, ProviderKind kind);

}  // namespace brannox_ai::turn
