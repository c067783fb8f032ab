// The JLCPCB Parts API: the user's keys, their entry check, request signing, the
// lookup and the reading of its answers.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kv-catalog/provider.hpp"

namespace kv_json {
class Value;
}

namespace kv_catalog {

struct JlcpcbKeys {
  std::string app_id;
  std::string access_key;
  std::string secret_key;  // the MAC key only; never sent
  bool is_complete() const;
};

// The keys the user entered, trimmed, or the sentence that refuses them.
std::expected<JlcpcbKeys, std::string> check_jlcpcb_keys(const JlcpcbKeys& entered);

inline constexpr std::string_view JLCPCB_LOOKUP_PATH =
    "/overseas/openapi/component/getComponentDetailByCode";

// The Authorization value of one request.
std::string jlcpcb_authorization(const JlcpcbKeys& keys, std::string_view method,
                                 std::string_view path, std::int64_t timestamp,
                                 std::string_view nonce, std::string_view body);

// A fresh version-4 UUID as 32 lower-case hex digits.
std::string random_nonce();

// One element of the answer's component list; none without a usable "componentCode".
std::optional<CatalogPart> read_jlcpcb_component(TimeMs checked_at, const kv_json::Value& element);

// The parts of one answer the fetch returned for `url`.
PartsResult read_jlcpcb_answer(const WebClient& client, std::string_view url,
                               const HttpResponse& answer);

class JlcpcbProvider final : public Provider {
 public:
  JlcpcbProvider(std::string_view base_address, JlcpcbKeys keys);
  ~JlcpcbProvider() override;
  const ProviderInfo& info() const override { return JLCPCB_PROVIDER; }
  PartsResult lookup(const WebClient& client, std::span<const std::string> lcsc) const override;

 private:
  std::string base_;
  JlcpcbKeys keys_;
};

}  // namespace kv_catalog
