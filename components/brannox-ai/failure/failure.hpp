// One record for every way an assistant turn or request fails: a reason from a
// fixed list, a sentence for the user that names the back end, what the back end
// said, how long to wait, and a page that helps. Every function here is pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "brannox-ai/account/errors.hpp"
#include "brannox-ai/agent/error.hpp"
#include "kv-json/value.hpp"

namespace brannox_ai::failure {

enum class FailureReason : std::uint8_t {
  Network = 0,
  RateLimit = 1,
  Quota = 2,
  SignIn = 3,
  NotAllowed = 4,
  TooLong = 5,
  Model = 6,
  Slow = 7,
  Build = 8,
  Credits = 9,
  Suspended = 10,
  Update = 11,
  Other = 13,
};
// "network", "rate-limit", "quota", "sign-in", "not-allowed", "too-long", "model",
// "slow", "build", "credits", "suspended", "update", "other".
std::string_view reason_name(FailureReason reason);

// The back end that served a turn.
enum class ProviderKind : std::uint8_t { Copilot = 0, Brannox = 1, Byok = 2, Local = 3 };
// "copilot", "brannox", "byok", "local".
std::string_view provider_word(ProviderKind provider);
// "Copilot", "Brannox AI", "Your AI provider", "The local model".
std::string_view sentence_name(ProviderKind provider);
// "Copilot", "Brannox AI", "your AI provider", "the local model".
std::string_view inner_name(ProviderKind provider);

struct Failure {
  FailureReason reason = FailureReason::Other;
  std::string message;
  std::optional<std::string> detail;  // never empty, never equal to `message`
  std::optional<std::uint64_t> retry_after;
  std::optional<std::string> url;
  bool operator==(const Failure&) const = default;

  // The sentence with the back end's text, trimmed, as detail; a rate limit also
  // takes the wait the text states.
  static Failure make(FailureReason reason, std::string sentence, std::string_view raw);
};

// {"reason","detail"?,"retryAfter"?,"url"?}: the message is not part of it.
kv_json::Value failure_json(const Failure& failure);

// Reason other, the finished sentence as message, nothing else.
Failure other_failure(std::string text);

std::string failure_message(FailureReason reason, ProviderKind provider);
std::string unavailable_message(ProviderKind provider);
std::string timeout_message(ProviderKind provider);

// The message, then " (detail)" when there is one.
std::string format_failure(const Failure& failure);

// The hosted site's page for credits, suspended and update, when no url is set yet.
Failure with_remediation_link(Failure failure, std::string_view site);

// A free error text read by the phrases and status codes it holds.
Failure classify_failure(ProviderKind provider, std::string_view text);
// The data of a session's error event.
Failure failure_from_error_data(ProviderKind provider, const kv_json::Value& data);
// A hosted service error code; none for a code it does not know.
std::optional<Failure> failure_from_service_code(std::string_view code, std::string_view message,
                                                 std::optional<std::int64_t> status);
// A failure of the hosted service's client, with the site's page linked.
Failure failure_from_service_error(const account::AccountError& error, std::string_view site);

// An agent client failure while opening, preparing or switching a session or
// sending a message: `context` is the caller's sentence, put before the failure.
Failure failure_with_context(ProviderKind provider, std::string_view context,
                             const agent::AgentError& error);
// Reason network with the lost-connection sentence.
Failure connection_lost_failure(ProviderKind provider, std::string_view text);

// The wait a failure text states, in whole seconds.
std::optional<std::uint64_t> parse_retry_after(std::string_view text);
// The wait written at `position` of a lower-cased text, just after a phrase that
// announces it (a character boundary).
std::optional<std::uint64_t> parse_wait(std::string_view lowered, std::size_t position);

// A number of seconds rounded up; the largest u64 past its range; none for values
// that are not finite or not above zero.
std::optional<std::uint64_t> whole_seconds(double seconds);

}  // namespace brannox_ai::failure
