#include "brannox-ai/failure/failure.hpp"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>

#include "kv-json/value.hpp"
#include "kv-model/names.hpp"

namespace brannox_ai::failure {
namespace {

using account::trim_blanks;

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The text without its leading white space (Unicode's).
std::string_view drop_leading_blanks(std::string_view text) {
  const std::string_view trimmed = trim_blanks(text);
  return text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

bool has_phrase(std::string_view lowered, std::initializer_list<std::string_view> phrases) {
  for (std::string_view p : phrases) {
    if (lowered.find(p) != std::string_view::npos) return true;
  }
  return false;
}

// An occurrence of a code with no digit right before or after it.
bool has_code(std::string_view lowered, std::initializer_list<std::string_view> codes) {
  for (std::string_view code : codes) {
    for (std::size_t at = lowered.find(code); at != std::string_view::npos;
         at = lowered.find(code, at + 1)) {
      const bool before = at > 0 && is_digit(lowered[at - 1]);
      const std::size_t end = at + code.size();
      const bool after = end < lowered.size() && is_digit(lowered[end]);
      if (!before && !after) return true;
    }
  }
  return false;
}

std::string named(std::string_view before, std::string_view name, std::string_view after) {
  std::string out(before);
  out += name;
  out += after;
  return out;
}

constexpr std::string_view SERVICE_SIGN_IN = "Sign in to Brannox again to keep using Brannox AI.";
constexpr std::string_view CREDITS_SENTENCE =
    "Your Brannox balance is too low to continue. Buy credits to keep using Brannox AI.";

void set_detail(Failure& failure, std::string_view raw) {
  const std::string_view trimmed = trim_blanks(raw);
  if (trimmed.empty() || trimmed == failure.message) {
    failure.detail.reset();
  } else {
    failure.detail = std::string(trimmed);
  }
}

bool good_url(const kv_json::Value* url) {
  return url && url->is_string() && url->string().size() >= 8 &&
         url->string().starts_with("https://");
}

// The service's message unless it is blank or the provider's generic sign-in
// complaint, which says nothing the user can act on.
std::optional<std::string_view> service_message(std::string_view message) {
  const std::string_view trimmed = trim_blanks(message);
  if (trimmed.empty()) return std::nullopt;
  if (trimmed.size() >= 35 && trimmed.starts_with("Authentication failed with provider")) {
    return std::nullopt;
  }
  return trimmed;
}

bool one_of(std::string_view code, std::initializer_list<std::string_view> codes) {
  for (std::string_view c : codes) {
    if (code == c) return true;
  }
  return false;
}

std::optional<FailureReason> reason_of_provider_code(std::string_view code) {
  using R = FailureReason;
  static constexpr std::pair<std::string_view, R> TABLE[] = {
      {"invalid_api_key", R::SignIn},         {"model_not_found", R::Model},
      {"insufficient_quota", R::Quota},       {"rate_limit_exceeded", R::RateLimit},
      {"authentication_error", R::SignIn},    {"context_length_exceeded", R::TooLong},
      {"string_above_max_length", R::TooLong}, {"billing_hard_limit_reached", R::Quota},
  };
  for (const auto& [c, r] : TABLE) {
    if (c == code) return r;
  }
  return std::nullopt;
}

std::optional<FailureReason> reason_of_error_type(std::string_view type) {
  using R = FailureReason;
  static constexpr std::pair<std::string_view, R> TABLE[] = {
      {"quota", R::Quota},           {"policy", R::NotAllowed},      {"rate_limit", R::RateLimit},
      {"authorization", R::NotAllowed}, {"context_limit", R::TooLong}, {"authentication", R::SignIn},
  };
  for (const auto& [t, r] : TABLE) {
    if (t == type) return r;
  }
  return std::nullopt;
}

std::optional<FailureReason> reason_of_status(std::int64_t status) {
  switch (status) {
    case 401:
      return FailureReason::SignIn;
    case 402:
      return FailureReason::Quota;
    case 403:
      return FailureReason::NotAllowed;
    case 413:
      return FailureReason::TooLong;
    case 429:
      return FailureReason::RateLimit;
    default:
      return std::nullopt;
  }
}

const std::string* string_member(const kv_json::Value& data, std::string_view key) {
  const kv_json::Value* v = data.find(key);
  return v ? v->if_string() : nullptr;
}

std::optional<std::int64_t> status_member(const kv_json::Value& data) {
  const kv_json::Value* v = data.find("statusCode");
  if (!v) return std::nullopt;
  if (v->is_i64()) return v->as_i64();
  if (v->is_u64() && v->as_u64() <= static_cast<std::uint64_t>(
                                        std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(v->as_u64());
  }
  return std::nullopt;
}

// The hosted service's own text inside an agent error message.
std::string_view hosted_text(std::string_view message) {
  constexpr std::string_view MARK = "Last error: ";
  std::string_view text = message;
  if (const std::size_t at = message.rfind(MARK); at != std::string_view::npos) {
    text = message.substr(at + MARK.size());
  }
  text = trim_blanks(text);
  if (text.size() >= 5 && is_digit(text[0]) && is_digit(text[1]) && is_digit(text[2]) &&
      text[3] == ' ') {
    text = trim_blanks(text.substr(4));
  }
  return text;
}

}  // namespace

std::string_view reason_name(FailureReason reason) {
  switch (reason) {
    case FailureReason::Network:
      return "network";
    case FailureReason::RateLimit:
      return "rate-limit";
    case FailureReason::Quota:
      return "quota";
    case FailureReason::SignIn:
      return "sign-in";
    case FailureReason::NotAllowed:
      return "not-allowed";
    case FailureReason::TooLong:
      return "too-long";
    case FailureReason::Model:
      return "model";
    case FailureReason::Slow:
      return "slow";
    case FailureReason::Build:
      return "build";
    case FailureReason::Credits:
      return "credits";
    case FailureReason::Suspended:
      return "suspended";
    case FailureReason::Update:
      return "update";
    case FailureReason::Other:
      return "other";
  }
  return "other";
}

std::string_view provider_word(ProviderKind provider) {
  switch (provider) {
    case ProviderKind::Copilot:
      return "copilot";
    case ProviderKind::Brannox:
      return "brannox";
    case ProviderKind::Byok:
      return "byok";
    case ProviderKind::Local:
      return "local";
  }
  return "copilot";
}

std::string_view sentence_name(ProviderKind provider) {
  switch (provider) {
    case ProviderKind::Copilot:
      return "Copilot";
    case ProviderKind::Brannox:
      return "Brannox AI";
    case ProviderKind::Byok:
      return "Your AI provider";
    case ProviderKind::Local:
      return "The local model";
  }
  return "Copilot";
}

std::string_view inner_name(ProviderKind provider) {
  switch (provider) {
    case ProviderKind::Copilot:
      return "Copilot";
    case ProviderKind::Brannox:
      return "Brannox AI";
    case ProviderKind::Byok:
      return "your AI provider";
    case ProviderKind::Local:
      return "the local model";
  }
  return "Copilot";
}

Failure Failure::make(FailureReason reason, std::string sentence, std::string_view raw) {
  Failure f;
  f.reason = reason;
  f.message = std::move(sentence);
  set_detail(f, raw);
  if (reason == FailureReason::RateLimit) f.retry_after = parse_retry_after(trim_blanks(raw));
  return f;
}

kv_json::Value failure_json(const Failure& f) {
  kv_json::Object o;
  o.insert("reason", kv_json::Value(reason_name(f.reason)));
  if (f.detail) o.insert("detail", kv_json::Value(*f.detail));
  if (f.retry_after) o.insert("retryAfter", kv_json::Value(*f.retry_after));
  if (f.url) o.insert("url", kv_json::Value(*f.url));
  return kv_json::Value(std::move(o));
}

Failure other_failure(std::string text) {
  Failure f;
  f.message = std::move(text);
  return f;
}

std::string failure_message(FailureReason reason, ProviderKind provider) {
  using R = FailureReason;
  using P = ProviderKind;
  switch (reason) {
    case R::Network:
      return named("The connection to ", inner_name(provider), " was lost before it finished.");
    case R::RateLimit:
      return named("", sentence_name(provider), " is getting too many requests right now.");
    case R::Quota:
      if (provider == P::Copilot) return "You've used up your Copilot quota for now.";
      if (provider == P::Brannox) return std::string(CREDITS_SENTENCE);
      return "Your AI provider account has run out of quota or credit.";
    case R::SignIn:
      switch (provider) {
        case P::Copilot:
          return "Your GitHub sign-in has ended, so Copilot couldn't finish.";
        case P::Brannox:
          return std::string(SERVICE_SIGN_IN);
        case P::Byok:
          return "Your AI provider didn't accept the API key. Check it in Settings.";
        case P::Local:
          return "The local model server refused the request. Check its settings.";
      }
      break;
    case R::NotAllowed:
      if (provider == P::Copilot) {
        return "Your Copilot plan or your organization's policy doesn't allow this request.";
      }
      if (provider == P::Brannox) return "Brannox AI doesn't allow this request.";
      return "Your AI provider refused this request.";
    case R::TooLong:
      return "The conversation has grown too long for this model.";
    case R::Credits:
      return std::string(CREDITS_SENTENCE);
    case R::Suspended:
      return "Your Brannox account is on hold. Contact Brannox support to sort it out.";
    case R::Update:
      return "Update this app to keep using Brannox AI.";
    case R::Model:
    case R::Slow:
    case R::Build:
    case R::Other:
      break;
  }
  return named("", sentence_name(provider), " stopped with an error.");
}

std::string unavailable_message(ProviderKind provider) {
  switch (provider) {
    case ProviderKind::Copilot:
      return "Copilot's service is unavailable right now.";
    case ProviderKind::Local:
      return "The local model server isn't answering.";
    case ProviderKind::Brannox:
    case ProviderKind::Byok:
      break;
  }
  return named("", sentence_name(provider), " is unavailable right now.");
}

std::string timeout_message(ProviderKind provider) {
  return named("", sentence_name(provider), " timed out before it answered.");
}

std::string format_failure(const Failure& failure) {
  if (!failure.detail) return failure.message;
  return failure.message + " (" + *failure.detail + ")";
}

Failure with_remediation_link(Failure failure, std::string_view site) {
  if (failure.url) return failure;
  std::string_view path;
  switch (failure.reason) {
    case FailureReason::Credits:
      path = "/account/credits";
      break;
    case FailureReason::Suspended:
      path = "/account/support";
      break;
    case FailureReason::Update:
      path = "/download";
      break;
    default:
      return failure;
  }
  failure.url = std::string(site) + std::string(path);
  return failure;
}

Failure classify_failure(ProviderKind provider, std::string_view text) {
  using R = FailureReason;
  const std::string lowered = kv_model::lower_case(text);
  auto standard = [&](R reason) { return Failure::make(reason, failure_message(reason, provider), text); };
  if (has_phrase(lowered, {"sign in to github copilot", "sign in to brannox", "sign-in has expired",
                           "sign-in expired", "sign-in has ended", "signed out", "not signed in",
                           "not logged in", "not authenticated", "unauthorized", "unauthorised",
                           "bad credentials", "token has expired", "token expired",
                           "authentication failed", "authentication required", "re-authenticate",
                           "reauthenticate", "invalid api key", "incorrect api key"}) ||
      has_code(lowered, {"401"})) {
    return standard(R::SignIn);
  }
  if (has_phrase(lowered, {"brannox balance", "buy credits", "insufficient_balance", "backstop"})) {
    return standard(R::Credits);
  }
  if (has_phrase(lowered, {"premium request", "quota", "billing", "monthly limit", "monthly allowance",
                           "usage limit", "spending limit", "budget limit", "out of requests",
                           "out of copilot requests", "out of credits", "insufficient credits"})) {
    return standard(R::Quota);
  }
  if (has_phrase(lowered, {"rate limit", "rate-limit", "rate_limit", "ratelimit", "too many requests",
                           "slow down"}) ||
      has_code(lowered, {"429"})) {
    return standard(R::RateLimit);
  }
  if (has_phrase(lowered, {"forbidden", "not enabled for", "not allowed", "not permitted",
                           "disabled by", "disabled for", "by your organization",
                           "by your enterprise", "policy", "policies"}) ||
      has_code(lowered, {"403"})) {
    return standard(R::NotAllowed);
  }
  if (has_phrase(lowered, {"context window", "context length", "context limit", "maximum context",
                           "too long for the model", "too long for this model",
                           "too large for the model", "too large for this model",
                           "prompt is too long", "request is too large", "input is too long",
                           "token limit", "too many tokens"})) {
    return standard(R::TooLong);
  }
  if (has_phrase(lowered, {"service unavailable", "bad gateway", "gateway timeout",
                           "gateway time-out", "internal server error", "overloaded"}) ||
      has_code(lowered, {"500", "502", "503", "504"})) {
    return Failure::make(R::Network, unavailable_message(provider), text);
  }
  if (has_phrase(lowered,
                 {"fetch failed", "network", "econnreset", "econnrefused", "econnaborted",
                  "etimedout", "enotfound", "eai_again", "enetunreach", "getaddrinfo",
                  "socket hang up", "connection lost", "connection closed", "connection reset",
                  "connection refused", "connection dropped", "connection was lost",
                  "connection was closed", "connection has been lost", "channel closed",
                  "subscription closed", "disconnected", "offline", "could not reach",
                  "could not connect", "unable to connect", "failed to get response",
                  "premature close", "stream ended", "stream closed", "broken pipe"})) {
    return standard(R::Network);
  }
  if (has_phrase(lowered, {"timed out", "timeout", "time out", "time-out"})) {
    return Failure::make(R::Network, timeout_message(provider), text);
  }
  return standard(R::Other);
}

std::optional<Failure> failure_from_service_code(std::string_view code, std::string_view message,
                                                 std::optional<std::int64_t> status) {
  using R = FailureReason;
  const std::optional<std::string_view> own = service_message(message);
  auto own_or = [&](R reason) {
    Failure f;
    f.reason = reason;
    f.message = own ? std::string(*own) : failure_message(reason, ProviderKind::Brannox);
    return f;
  };
  auto fixed_sentence = [&](R reason) {
    Failure f;
    f.reason = reason;
    f.message = failure_message(reason, ProviderKind::Brannox);
    if (own) set_detail(f, *own);
    return f;
  };
  if (one_of(code, {"internal", "ai_disabled", "maintenance", "upstream_error"})) return own_or(R::Network);
  if (one_of(code, {"conflict", "not_found", "bad_request", "turn_closed", "turn_required"})) {
    return own_or(R::Other);
  }
  if (code == "forbidden") return own_or(R::NotAllowed);
  if (one_of(code, {"turn_limit", "rate_limited"})) {
    Failure f = own_or(R::RateLimit);
    if (own) f.retry_after = parse_retry_after(*own);
    return f;
  }
  if (one_of(code, {"unauthenticated", "device_revoked"})) return fixed_sentence(R::SignIn);
  if (code == "model_mismatch") return own_or(R::Model);
  if (one_of(code, {"insufficient_balance", "backstop_reached"})) return own_or(R::Credits);
  if (code == "account_suspended") return own_or(R::Suspended);
  if (code == "payload_too_large") return own_or(R::TooLong);
  if (code == "app_update_required") return own_or(R::Update);
  if (status == 402) return fixed_sentence(R::Credits);
  return std::nullopt;
}

Failure failure_from_error_data(ProviderKind provider, const kv_json::Value& data) {
  using R = FailureReason;
  const std::string* message_member = string_member(data, "message");
  const std::string_view message = message_member ? std::string_view(*message_member) : "";
  const std::optional<std::int64_t> status = status_member(data);
  const std::string* provider_code = string_member(data, "providerErrorCode");
  const kv_json::Value* url = data.find("url");

  if (provider == ProviderKind::Brannox) {
    const std::string_view code = provider_code ? std::string_view(*provider_code) : "";
    if (auto f = failure_from_service_code(code, hosted_text(message), status)) {
      if (!f->detail) set_detail(*f, message);
      if (good_url(url)) f->url = url->string();
      return std::move(*f);
    }
  }

  std::optional<R> reason;
  if (provider_code) reason = reason_of_provider_code(*provider_code);
  if (!reason) {
    if (const std::string* type = string_member(data, "errorType")) reason = reason_of_error_type(*type);
  }
  if (!reason) {
    if (const std::string* fix = string_member(data, "remediation")) {
      if (*fix == "switch_account") reason = R::NotAllowed;
      if (*fix == "sign_in") reason = R::SignIn;
    }
  }
  if (!reason && status) reason = reason_of_status(*status);
  if (reason == R::SignIn && status == 403) reason = R::NotAllowed;

  Failure f;
  if (reason) {
    f = Failure::make(*reason, failure_message(*reason, provider), message);
  } else if (status && *status >= 500 && *status <= 599) {
    f = Failure::make(R::Network, unavailable_message(provider), message);
  } else {
    f = classify_failure(provider, message);
  }
  if (good_url(url)) f.url = url->string();
  if (f.reason == R::RateLimit) {
    std::optional<double> seconds;
    if (const kv_json::Value* s = data.find("retryAfterSeconds"); s && s->is_number()) {
      seconds = s->number_as_f64();
    } else if (const kv_json::Value* ms = data.find("retryAfterMs"); ms && ms->is_number()) {
      seconds = ms->number_as_f64() / 1000.0;
    }
    if (seconds) {
      if (auto whole = whole_seconds(*seconds)) f.retry_after = whole;
    }
  }
  return f;
}

Failure failure_from_service_error(const account::AccountError& error, std::string_view site) {
  using K = account::AccountError::Kind;
  Failure f;
  switch (error.kind) {
    case K::NotSignedIn:
    case K::SignInAgain:
      f.reason = FailureReason::SignIn;
      f.message = "Sign in to Brannox to use Brannox AI.";
      if (error.kind == K::SignInAgain) set_detail(f, error.text);
      break;
    case K::Api: {
      const account::ApiError& api = error.api;
      if (auto known = failure_from_service_code(api.code, api.message, api.status)) {
        f = std::move(*known);
      } else {
        f.reason = FailureReason::Other;
        f.message = api.message;
      }
      if (api.retry_after_seconds && *api.retry_after_seconds != 0) {
        f.retry_after = api.retry_after_seconds;
      }
      f.url.reset();
      if (api.url && api.url->size() >= 8 && api.url->starts_with("https://")) f.url = api.url;
      break;
    }
    case K::Unreachable:
      f.reason = FailureReason::Network;
      f.message = "Brannox couldn't be reached. Check the internet connection and try again.";
      set_detail(f, error.text);
      break;
    default:
      f.reason = FailureReason::Other;
      f.message = account::sign_in_message(error);
      break;
  }
  return with_remediation_link(std::move(f), site);
}

Failure failure_with_context(ProviderKind provider, std::string_view context,
                             const agent::AgentError& error) {
  std::string text(context);
  text += ": ";
  text += error.display();
  if (error.lost()) return connection_lost_failure(provider, text);
  return classify_failure(provider, text);
}

Failure connection_lost_failure(ProviderKind provider, std::string_view text) {
  return Failure::make(FailureReason::Network, failure_message(FailureReason::Network, provider), text);
}

std::optional<std::uint64_t> whole_seconds(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return std::nullopt;
  const double up = std::ceil(seconds);
  // 2^64 is the first double past the range.
  if (up >= 18446744073709551616.0) return U64_MAX;
  return static_cast<std::uint64_t>(up);
}

std::optional<std::uint64_t> parse_wait(std::string_view lowered, std::size_t position) {
  if (position > lowered.size()) return std::nullopt;
  std::string_view rest = drop_leading_blanks(lowered.substr(position));
  if (rest.starts_with("about ")) rest.remove_prefix(6);
  std::size_t digits = 0;
  while (digits < rest.size() && is_digit(rest[digits])) ++digits;
  if (digits == 0) return std::nullopt;
  std::uint64_t number = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const auto d = static_cast<std::uint64_t>(rest[i] - '0');
    if (number > (U64_MAX - d) / 10) return std::nullopt;
    number = number * 10 + d;
  }
  rest = drop_leading_blanks(rest.substr(digits));
  if (rest.empty()) return std::nullopt;
  auto times = [&](std::uint64_t factor) { return number > U64_MAX / factor ? U64_MAX : number * factor; };
  if (rest.starts_with("ms") || rest.starts_with("milli")) return number / 1000 + (number % 1000 != 0);
  switch (rest.front()) {
    case 'm':
      return times(60);
    case 'h':
      return times(3600);
    case 's':
      return number;
    default:
      return std::nullopt;
  }
}

std::optional<std::uint64_t> parse_retry_after(std::string_view text) {
  const std::string lowered = kv_model::lower_case(text);
  for (std::string_view phrase : {"try again in ", "retry in ", "retry after ", "wait ", "resets in "}) {
    for (std::size_t at = lowered.find(phrase); at != std::string::npos;
         at = lowered.find(phrase, at + 1)) {
      if (auto wait = parse_wait(lowered, at + phrase.size())) return wait;
    }
  }
  return std::nullopt;
}

}  // namespace brannox_ai::failure
