// The failures of the account code, the service's error record, and the helpers
// that turn an answer's status and body into a record or one failure.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kv-json/error.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"

namespace brannox_ai::account {

// The service's description of a refused request.
struct ApiError {
  std::string code;
  std::string message;
  std::optional<std::string> type;
  std::optional<std::string> param;
  std::optional<std::string> url;
  std::optional<std::uint64_t> retry_after_seconds;
  std::uint16_t status = 0;  // the answer's HTTP status, not from the body
  bool operator==(const ApiError&) const = default;

  // The error body {"error": {...}} read strictly; anything unreadable gives
  // the code "http_<status>" and a sentence naming the status.
  static ApiError from_answer(std::uint16_t status, std::string_view body);
};

struct AccountError {
  enum class Kind : std::uint8_t {
    NotSignedIn,
    Api,
    Unreachable,
    SignInAgain,
    BadAnswer,
    CodeExpired,
    Declined,
    Cancelled,
    InProgress,
    NoApiKey,
    Other,
  };
  Kind kind = Kind::Other;
  ApiError api;      // Api
  std::string text;  // Unreachable, SignInAgain, BadAnswer, Other

  static AccountError of(Kind kind, std::string text = {}) { return {kind, {}, std::move(text)}; }
  static AccountError from_api(ApiError api) { return {Kind::Api, std::move(api), {}}; }
};

// The sentence shown to the user.
std::string sign_in_message(const AccountError& error);

template <class T>
using AccountResult = std::expected<T, AccountError>;

// The text without Unicode white space at either end.
std::string_view trim_blanks(std::string_view text);

// A body that is empty or only white space (as Unicode has it) reads as null.
std::string_view body_or_null(std::string_view body);

// The body of a 2xx answer of the service as T, strictly; failing, BadAnswer.
template <class T, class Read>
AccountResult<T> decode_answer(std::string_view body, Read read) {
  auto out = read(body_or_null(body));
  if (!out) return std::unexpected(AccountError::of(AccountError::Kind::BadAnswer, out.error().message));
  return std::move(*out);
}

// An identity service answer: a 2xx body is read as T (no blank rule); a 5xx is
// Unreachable and any other status SignInAgain, with the error's message when
// the body gives one as a text, else "HTTP <status>".
AccountError identity_error(std::uint16_t status, std::string_view body);
template <class T, class Read>
AccountResult<T> read_identity_answer(std::uint16_t status, std::string_view body, Read read) {
  if (status < 200 || status > 299) return std::unexpected(identity_error(status, body));
  auto out = read(body);
  if (!out) return std::unexpected(AccountError::of(AccountError::Kind::BadAnswer, out.error().message));
  return std::move(*out);
}

// Percent-encoding of a path segment or a form value: letters, digits and "-._~"
// stay, every other byte becomes "%XX" with upper-case hex.
std::string percent_encode(std::string_view text);

}  // namespace brannox_ai::account
