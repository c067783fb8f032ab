// The catalogue's HTTPS transport over libcurl: one easy handle per send, the answer
// capped at 64 MiB, no redirects, TLS verified, and the send abandoned on cancel.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "kv-catalog/net.hpp"

namespace kv_catalog {

struct HttpsLimits {
  std::int64_t connect_ms = 10'000;
  std::int64_t total_ms = 60'000;
  // A CA bundle trusted instead of the system's; for tests only.
  std::string ca_file;
};

class HttpsTransport final : public HttpTransport {
 public:
  explicit HttpsTransport(HttpsLimits limits = {}) : limits_(std::move(limits)) {}
  std::expected<HttpResponse, HttpFailure> send(HttpRequest request,
                                                const Cancel& cancel) const override;

 private:
  HttpsLimits limits_;
};

// curl's text for a failure, then its detail buffer unless that says nothing new.
std::string error_chain_text(std::string_view error, std::string_view detail);

// The transport for part lookups, or "Couldn't set up HTTPS for part lookups: {error}".
std::expected<std::shared_ptr<const HttpTransport>, std::string> build_lookup_client();

}  // namespace kv_catalog
