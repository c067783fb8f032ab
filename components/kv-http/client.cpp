#include "kv-http/client.hpp"

#include <curl/curl.h>
#include <string.h>

#include <memory>

#include "kv-http/address.hpp"
#include "kv-http/curl_setup.hpp"

namespace kv_http {

namespace {

void wipe(std::string& secret) {
  if (!secret.empty()) explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

void wipe_headers(std::vector<Header>& headers) {
  for (Header& h : headers) wipe(h.value);
}

struct Collected {
  std::string body;
  std::size_t cap = 0;
  bool over = false;
  CURL* handle = nullptr;
  const PieceCallback* on_piece = nullptr;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  auto* collected = static_cast<Collected*>(out);
  const std::size_t n = size * count;
  if (collected->body.size() + n > collected->cap) {
    collected->over = true;
    return 0;  // stops the transfer
  }
  curl_off_t length = -1;
  std::optional<std::uint64_t> total;
  if (curl_easy_getinfo(collected->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
          CURLE_OK &&
      length >= 0) {
    total = static_cast<std::uint64_t>(length);
  }
  // A large body announced by its size is kept in one allocation.
  if (collected->body.empty() && total && *total <= collected->cap) {
    collected->body.reserve(static_cast<std::size_t>(*total));
  }
  collected->body.append(data, n);
  if (collected->on_piece != nullptr && *collected->on_piece) (*collected->on_piece)(n, total);
  return n;
}

Failure::Kind transport_kind(CURLcode rc) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      return Failure::Kind::timed_out;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return Failure::Kind::no_connection;
    default:
      return Failure::Kind::transport;
  }
}

Failure refused(std::string sentence) {
  return Failure{Failure::Kind::refused, std::move(sentence)};
}

}  // namespace

bool is_header_text(std::string_view text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7f) return false;
  }
  return true;
}

std::expected<Response, Failure> get(Request request) {
  // Every way out wipes the header values.
  struct WipeOnExit {
    std::vector<Header>& headers;
    ~WipeOnExit() { wipe_headers(headers); }
  } wipe_on_exit{request.headers};

  if (auto clear = check_clear_text(request.url); !clear)
    return std::unexpected(refused(clear.error()));
  for (const Header& h : request.headers) {
    if (h.name.empty() || !is_header_text(h.name) || !is_header_text(h.value)) {
      return std::unexpected(refused(CONTROL_IN_HEADER));
    }
  }
  detail::curl_ready();
  // The address goes to libcurl already parsed, by the parser the loopback judgement used.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url) return std::unexpected(Failure{Failure::Kind::setup, "out of memory"});
  if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), 0);
      rc != CURLUE_OK) {
    return std::unexpected(Failure{Failure::Kind::transport, curl_url_strerror(rc)});
  }
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return std::unexpected(Failure{Failure::Kind::setup, "out of memory"});

  // Each line is built in a buffer wiped as soon as libcurl holds its own copy, which
  // libcurl frees (wiped) with the list.
  curl_slist* headers = nullptr;
  struct FreeList {
    curl_slist*& list;
    ~FreeList() { curl_slist_free_all(list); }
  } free_list{headers};
  for (const Header& h : request.headers) {
    std::string line;
    line.reserve(h.name.size() + 2 + h.value.size());
    line += h.name;
    line += ": ";
    line += h.value;
    curl_slist* grown = curl_slist_append(headers, line.c_str());
    wipe(line);
    if (grown == nullptr) return std::unexpected(Failure{Failure::Kind::setup, "out of memory"});
    headers = grown;
  }
  wipe_headers(request.headers);

  Collected collected;
  collected.cap = request.body_cap;
  CURL* handle = curl.get();
  collected.handle = handle;
  collected.on_piece = &request.on_piece;
  curl_easy_setopt(handle, CURLOPT_CURLU, url.get());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, request.timeout_seconds);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT,
                   request.connect_timeout_seconds.value_or(request.timeout_seconds));
  if (request.stall_seconds > 0) {
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, request.stall_seconds);
  }
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // A key is never carried to another host by a redirect.
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &collected);
  CURLcode rc = curl_easy_perform(handle);
  if (rc == CURLE_WRITE_ERROR && collected.over) {
    rc = CURLE_OK;
    collected.body.clear();
  }
  Response out;
  out.body_over_cap = collected.over;
  if (rc == CURLE_OK) curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &out.status);
  if (rc != CURLE_OK) {
    return std::unexpected(Failure{transport_kind(rc), curl_easy_strerror(rc)});
  }
  out.body = std::move(collected.body);
  return out;
}

}  // namespace kv_http
