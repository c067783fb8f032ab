// jlcsearch, the community part search: lookups by number, text searches and passive
// candidates, each one or two GET requests with a form-encoded query.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-catalog/provider.hpp"

namespace kv_catalog {

// The pairs as application/x-www-form-urlencoded text (a space as "+").
std::string form_urlencode(std::span<const std::pair<std::string, std::string>> pairs);

// One entry of an answer list; none without a canonical "lcsc".
std::optional<CatalogPart> parse_jlcsearch_part(const kv_json::Value& entry, TimeMs checked_at);

// The parts under `list` of a 200 answer, or the error the answer's status calls for.
PartsResult read_jlcsearch_answer(const HttpResponse& answer, std::string_view list,
                                  TimeMs checked_at);

class JlcSearch final : public Provider {
 public:
  explicit JlcSearch(std::string_view base_address);
  const ProviderInfo& info() const override { return JLCSEARCH_PROVIDER; }
  PartsResult lookup(const WebClient& client, std::span<const std::string> lcsc) const override;
  PartsResult search(const WebClient& client, const Search& search) const override;
  PartsResult find_passives(const WebClient& client, const PassiveQuery& query) const override;

 private:
  PartsResult get(const WebClient& client, std::string_view path,
                  std::span<const std::pair<std::string, std::string>> pairs,
                  std::string_view list) const;
  std::string base_;
};

}  // namespace kv_catalog
