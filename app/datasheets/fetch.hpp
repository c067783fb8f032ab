#pragma once

// Downloading a datasheet: one request at a time through the datasheet client, redirects
// followed here (https only, at most five), requests to one host spaced apart, and only a
// PDF of at most 50 MB accepted.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/task.hpp"

namespace korvane {
class Runtime;
}

namespace korvane::datasheets {

inline constexpr std::string_view DATASHEET_USER_AGENT =
    "Korvane/1.1.0 (Windows app for designing circuit boards; fetches a part's datasheet when "
    "its user asks)";

class DatasheetResponse {
 public:
  virtual ~DatasheetResponse() = default;
  virtual std::uint16_t status() const = 0;
  // The header's value; names are asked in lower case.
  virtual std::optional<std::string> header(std::string_view name) const = 0;
  // The next piece of the body, none at its end, or a failure clause.
  virtual Task<std::expected<std::optional<std::string>, std::string>> chunk() = 0;
};

class DatasheetClient {
 public:
  virtual ~DatasheetClient() = default;
  // One GET asking for "application/pdf"; redirects come back unchanged.
  virtual Task<std::expected<std::unique_ptr<DatasheetResponse>, std::string>> get(std::string url) = 0;
};

// The download settings and the per-host table every download of the process shares.
struct Fetcher {
  std::uint64_t max_bytes = 50'000'000;
  std::uint64_t max_redirects = 5;
  std::chrono::steady_clock::duration host_interval = std::chrono::seconds(1);
  std::shared_ptr<DatasheetClient> client;
  std::mutex next_request_mutex;
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> next_request;
};

// The file's bytes or a failure clause. `url` is an absolute https address.
Task<std::expected<std::string, std::string>> download_pdf(Fetcher& fetcher, std::string url);

// A reference resolved against an absolute base address; none when it can't be.
std::optional<std::string> resolve_reference(std::string_view base, std::string_view reference);
// The host of an absolute address in lower case, empty when it has none.
std::string host_of(std::string_view url);

enum class TransportFailure { timed_out, no_connection, other };
// "the site didn't answer in time", "the site couldn't be reached", or
// "the download failed ({error})" with the address taken out of the error.
std::string datasheet_transport_text(TransportFailure kind, std::string_view error,
                                     std::string_view url);

// The client over libcurl: https only, no redirects followed, a connection within 10 s
// and no limit on the whole transfer (the callers bound it), but a transfer that moves
// under a byte a second for `stall_time` ends as "the site didn't answer in time". An
// https proxy from the environment is used as libcurl finds it. A failed set-up answers
// "Korvane couldn't set up its connection ({error})." for every request. `ca_file`
// replaces the system's trusted certificates, and a short `stall_time` is for tests.
std::shared_ptr<DatasheetClient> curl_datasheet_client(Runtime& runtime, std::string ca_file = {},
                                                       std::chrono::seconds stall_time = std::chrono::seconds(60));

}  // namespace korvane::datasheets
