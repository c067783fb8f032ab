#include "brannox-ai/account/errors.hpp"

#include <string>

namespace brannox_ai::account {

namespace {

struct ErrorFields {
  std::string code;
  std::string message;
  std::optional<std::string> type;
  std::optional<std::string> param;
  std::optional<std::string> url;
  std::optional<std::uint64_t> retry_after_seconds;
};
struct ErrorBody {
  ErrorFields error;
};


const kv_json::RecordInfo& json_record(kv_json::Tag<ErrorFields>);
const kv_json::RecordInfo& json_record(kv_json::Tag<ErrorBody>);

constexpr kv_json::FieldInfo ERROR_FIELDS[] = {
    kv_json::req<&ErrorFields::code>("code"),
    kv_json::req<&ErrorFields::message>("message"),
    kv_json::opt<&ErrorFields::type>("type"),
    kv_json::opt<&ErrorFields::param>("param"),
    kv_json::opt<&ErrorFields::url>("url"),
    kv_json::opt<&ErrorFields::retry_after_seconds>("retryAfterSeconds"),
};
constexpr kv_json::RecordInfo ERROR_FIELDS_INFO{"struct ApiError", ERROR_FIELDS,
                                                kv_json::UnknownKeys::Skip, false};
constexpr kv_json::FieldInfo ERROR_BODY_FIELDS[] = {kv_json::req<&ErrorBody::error>("error")};
constexpr kv_json::RecordInfo ERROR_BODY{"struct ApiErrorBody", ERROR_BODY_FIELDS,
                                         kv_json::UnknownKeys::Skip, false};

// The Unicode white space code points, as UTF-8, beyond ASCII's.
constexpr std::string_view WIDE_BLANKS[] = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

std::size_t blank_at(std::string_view s) {
  if (s.empty()) return 0;
  const char c = s.front();
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  for (std::string_view w : WIDE_BLANKS) {
    if (s.starts_with(w)) return w.size();
  }
  return 0;
}

const kv_json::RecordInfo& json_record(kv_json::Tag<ErrorFields>) { return ERROR_FIELDS_INFO; }
const kv_json::RecordInfo& json_record(kv_json::Tag<ErrorBody>) { return ERROR_BODY; }

}  // namespace

ApiError ApiError::from_answer(std::uint16_t status, std::string_view body) {
  auto read = kv_json::from_text<ErrorBody>(body);
  if (!read) {
    return ApiError{"http_" + std::to_string(status),
                    "Brannox answered with an error (HTTP " + std::to_string(status) + ").",
                    {}, {}, {}, {}, status};
  }
  ErrorFields& e = read->error;
  return ApiError{std::move(e.code), std::move(e.message), std::move(e.type), std::move(e.param),
                  std::move(e.url),  e.retry_after_seconds, status};
}

std::string sign_in_message(const AccountError& error) {
  using K = AccountError::Kind;
  switch (error.kind) {
    case K::NotSignedIn: return "Sign in to Brannox to use Brannox AI.";
    case K::Api: return error.api.message;
    case K::Unreachable: return "Brannox couldn't be reached: " + error.text;
    case K::SignInAgain: return "Sign in to Brannox again (" + error.text + ").";
    case K::BadAnswer: return "Brannox sent an answer that couldn't be read: " + error.text;
    case K::CodeExpired: return "The sign-in code expired. Start again.";
    case K::Declined: return "The sign-in was declined on the website.";
    case K::Cancelled: return "Sign-in cancelled.";
    case K::InProgress: return "A sign-in is already in progress.";
    case K::NoApiKey: return "This build can't sign in to Brannox: it has no Firebase API key.";
    case K::Other: return error.text;
  }
  return error.text;
}

std::string_view trim_blanks(std::string_view text) {
  while (std::size_t n = blank_at(text)) text.remove_prefix(n);
  // From the end: a blank is one of the known sequences ending there.
  for (bool more = true; more && !text.empty();) {
    more = false;
    const char c = text.back();
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      text.remove_suffix(1);
      more = true;
      continue;
    }
    for (std::string_view w : WIDE_BLANKS) {
      if (text.ends_with(w)) {
        text.remove_suffix(w.size());
        more = true;
        break;
      }
    }
  }
  return text;
}

std::string_view body_or_null(std::string_view body) {
  if (trim_blanks(body).empty()) return "null";
  return body;
}

AccountError identity_error(std::uint16_t status, std::string_view body) {
  std::string text = "HTTP " + std::to_string(status);
  if (auto value = kv_json::parse_json_value(body); value && value->is_object()) {
    if (const kv_json::Value* e = value->object().find("error"); e && e->is_object()) {
      if (const kv_json::Value* m = e->object().find("message"); m && m->is_string()) {
        text = m->string();
      }
    }
  }
  const auto kind = status >= 500 && status <= 599 ? AccountError::Kind::Unreachable
                                                   : AccountError::Kind::SignInAgain;
  return AccountError::of(kind, std::move(text));
}

std::string percent_encode(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(HEX[c >> 4]);
      out.push_back(HEX[c & 0xF]);
    }
  }
  return out;
}

}  // namespace brannox_ai::account
