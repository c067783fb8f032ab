// The program's wire to the service: libcurl, one connection cache for the
// process, 10 s to connect and 30 s for a whole request, http and https only,
// no redirects, and answers read up to ANSWER_CAP.
#pragma once

#include <memory>
#include <optional>

#include "brannox-ai/account/client.hpp"

namespace brannox_ai::account {

struct CurlLimits {
  long connect_seconds = 10;
  long total_seconds = 30;
  bool no_proxy = false;  // when the caller asks for a direct connection
  // A finer limit for both the connection and the whole request, in place of the two above.
  std::optional<long> limit_ms;
};

// One per process; every request shares its connection cache.
std::shared_ptr<Transport> curl_transport(CurlLimits limits = {});

}  // namespace brannox_ai::account
