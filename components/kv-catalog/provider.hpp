// The interface every source of catalogue parts answers through, its errors, and the
// services' default base addresses.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-catalog/net.hpp"
#include "kv-catalog/part.hpp"
#include "kv-catalog/passive.hpp"
#include "kv-catalog/provider_info.hpp"
#include "kv-json/value.hpp"
#include "kv-library/enums.hpp"

namespace kv_catalog {

struct ProviderError {
  enum class Kind : std::uint8_t {
    Offline,
    RateLimited,
    Rejected,
    Failed,
    BadAnswer,
    Cancelled,
    Unsupported
  };
  Kind kind = Kind::Failed;
  std::string text;  // Offline, Rejected, Failed: the sentence; BadAnswer: the detail
  TimeMs until = 0;  // RateLimited

  static ProviderError offline(std::string text) { return {Kind::Offline, std::move(text), 0}; }
  static ProviderError rate_limited(TimeMs until) { return {Kind::RateLimited, {}, until}; }
  static ProviderError rejected(std::string text) { return {Kind::Rejected, std::move(text), 0}; }
  static ProviderError failed(std::string text) { return {Kind::Failed, std::move(text), 0}; }
  static ProviderError bad_answer(std::string detail) { return {Kind::BadAnswer, std::move(detail), 0}; }
  static ProviderError cancelled() { return {Kind::Cancelled, {}, 0}; }
  static ProviderError unsupported() { return {Kind::Unsupported, {}, 0}; }
  // A failed fetch, in the provider's terms.
  static ProviderError from(const NetError& error);

  std::string display() const;
};

// The catalogue's keyword search.
struct Search {
  std::string text;
  std::optional<kv_library::Category> category;  // none: any
  std::optional<std::string> package;
  bool basic_only = false;
  bool in_stock = false;
  std::optional<std::uint64_t> limit;  // 20 when absent, within 1 to 200

  // The local filter of a search over a candidate part.
  bool accepts(const CatalogPart& part) const;
};

using PartsResult = std::expected<std::vector<CatalogPart>, ProviderError>;

// One source of parts; shared, and called from several operations at once. Each call
// blocks until done and stops early on the client's cancel.
class Provider {
 public:
  virtual ~Provider() = default;
  virtual const ProviderInfo& info() const = 0;
  virtual PartsResult lookup(const WebClient& client, std::span<const std::string> lcsc) const = 0;
  // By default a provider doesn't search and sends nothing.
  virtual PartsResult search(const WebClient& client, const Search& search) const;
  virtual PartsResult find_passives(const WebClient& client, const PassiveQuery& query) const;
};

// The body of an answer as JSON; "{what} isn't JSON: {error}" when it isn't.
std::expected<kv_json::Value, ProviderError> parse_answer(std::string_view body,
                                                          std::string_view what);

// The default base addresses of the services, without a trailing "/".
struct ServiceAddresses {
  std::string jlcpcb = "https://open.jlcpcb.com";
  std::string jlcsearch = "https://jlcsearch.tscircuit.com";
  std::string basic_list = "https://bouni.github.io/kicad-jlcpcb-tools";
};

}  // namespace kv_catalog
