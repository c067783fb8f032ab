#include "kv-catalog/provider.hpp"

#include "kv-json/parse.hpp"

namespace kv_catalog {

ProviderError ProviderError::from(const NetError& error) {
  switch (error.kind) {
    case NetError::Kind::Unreachable:
      return offline(error.text());
    case NetError::Kind::SlowDown:
      return rate_limited(error.until);
    case NetError::Kind::Cancelled:
      return cancelled();
    case NetError::Kind::ServerProblem:
    case NetError::Kind::TooLarge:
    case NetError::Kind::Refused:
      break;
  }
  return failed(error.text());
}

std::string ProviderError::display() const {
  switch (kind) {
    case Kind::Offline:
    case Kind::Rejected:
    case Kind::Failed:
      return text;
    case Kind::RateLimited:
      return "it asked Korvane to slow down; it will be asked again after " + format_utc_time(until);
    case Kind::BadAnswer:
      return "its answer couldn't be read (" + text +
             "); it may have changed its format, so check for a Korvane update";
    case Kind::Cancelled:
      return "the lookup was cancelled";
    case Kind::Unsupported:
      break;
  }
  return "it doesn't offer this";
}

std::expected<kv_json::Value, ProviderError> parse_answer(std::string_view body,
                                                          std::string_view what) {
  auto parsed = kv_json::parse_json_value(body);
  if (!parsed) {
    return std::unexpected(ProviderError::bad_answer(std::string(what) + " isn't JSON: " +
                                                     parsed.error().text()));
  }
  return std::move(*parsed);
}

PartsResult Provider::search(const WebClient&, const Search&) const {
  return std::unexpected(ProviderError::unsupported());
}

PartsResult Provider::find_passives(const WebClient&, const PassiveQuery&) const {
  return std::unexpected(ProviderError::unsupported());
}

}  // namespace kv_catalog
