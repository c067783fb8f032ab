#include "kv-catalog/https_transport.hpp"

#include <curl/curl.h>
#include <string.h>
#include <strings.h>

#include "kv-http/address.hpp"
#include "kv-http/client.hpp"
#include "kv-http/curl_setup.hpp"

namespace kv_catalog {

namespace {

constexpr std::string_view OVER_LIMIT = "the answer is over 64 MB";

void wipe(std::string& text) {
  if (!text.empty()) explicit_bzero(text.data(), text.size());
  text.clear();
}

bool is_token(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

bool visible_or_tab(std::string_view value) {
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7e)) return false;
  }
  return true;
}

struct Transfer {
  HttpResponse response;
  bool over = false;
  const Cancel* cancel = nullptr;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* out) {
  auto* t = static_cast<Transfer*>(out);
  const std::size_t n = size * count;
  if (n > ANSWER_LIMIT - t->response.body.size()) {
    t->over = true;
    return 0;  // stops the transfer
  }
  t->response.body.append(data, n);
  return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* out) {
  auto* t = static_cast<Transfer*>(out);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new answer head (after a 1xx, say): its headers alone count.
    t->response.headers.clear();
    return n;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (!visible_or_tab(value)) return n;
  std::string name(line.substr(0, colon));
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  t->response.headers.push_back({std::move(name), std::string(value)});
  return n;
}

int on_progress(void* out, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(out)->cancel->cancelled() ? 1 : 0;
}

HttpFailureKind failure_kind(CURLcode rc) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpFailureKind::TimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return HttpFailureKind::ConnectFailed;
    case CURLE_FILESIZE_EXCEEDED:
      return HttpFailureKind::TooLarge;
    default:
      return HttpFailureKind::Other;
  }
}

HttpFailure other(std::string message) { return {std::move(message), HttpFailureKind::Other}; }

}  // namespace

std::string error_chain_text(std::string_view error, std::string_view detail) {
  std::string out(error);
  if (!detail.empty() && out.find(detail) == std::string::npos) {
    out += ": ";
    out += detail;
  }
  return out;
}

std::expected<HttpResponse, HttpFailure> HttpsTransport::send(HttpRequest request,
                                                              const Cancel& cancel) const {
  struct WipeOnExit {
    HttpRequest& request;
    ~WipeOnExit() {
      for (HttpHeader& h : request.headers) wipe(h.value);
    }
  } wipe_on_exit{request};

  // Nothing is set up, let alone sent, for a header the wire can't carry as given.
  for (const HttpHeader& h : request.headers) {
    if (!is_token(h.name) || !kv_http::is_header_text(h.value)) {
      return std::unexpected(other("a request header can't be sent as given, so nothing was sent"));
    }
  }
  // Keys travel in headers: plain http only to this computer.
  if (!kv_http::check_clear_text(request.url)) {
    return std::unexpected(other("the address doesn't use https, so nothing was sent"));
  }
  kv_http::detail::curl_ready();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return std::unexpected(other("out of memory"));

  curl_slist* headers = nullptr;
  struct FreeList {
    curl_slist*& list;
    ~FreeList() { curl_slist_free_all(list); }
  } free_list{headers};
  bool has_accept = false;
  auto append = [&](std::string line) {
    curl_slist* grown = curl_slist_append(headers, line.c_str());
    wipe(line);
    if (grown == nullptr) return false;
    headers = grown;
    return true;
  };
  for (const HttpHeader& h : request.headers) {
    has_accept = has_accept || (h.name.size() == 6 && strncasecmp(h.name.c_str(), "accept", 6) == 0);
    if (!append(h.name + ": " + h.value)) return std::unexpected(other("out of memory"));
  }
  // libcurl's own additions would change the request: no Accept the caller didn't ask for,
  // and no 100-continue wait before a body.
  if ((!has_accept && !append("Accept:")) || !append("Expect:")) {
    return std::unexpected(other("out of memory"));
  }
  for (HttpHeader& h : request.headers) wipe(h.value);

  Transfer transfer;
  transfer.cancel = &cancel;
  char error_buffer[CURL_ERROR_SIZE] = {};
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  if (request.post) {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
  } else {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect_ms));
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.total_ms));
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!limits_.ca_file.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, limits_.ca_file.c_str());
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(ANSWER_LIMIT));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);

  const CURLcode rc = curl_easy_perform(handle);
  if (transfer.over || rc == CURLE_FILESIZE_EXCEEDED) {
    return std::unexpected(HttpFailure{std::string(OVER_LIMIT), HttpFailureKind::TooLarge});
  }
  if (rc != CURLE_OK) {
    return std::unexpected(
        HttpFailure{error_chain_text(curl_easy_strerror(rc), error_buffer), failure_kind(rc)});
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  transfer.response.status = static_cast<std::uint16_t>(status);
  return std::move(transfer.response);
}

std::expected<std::shared_ptr<const HttpTransport>, std::string> build_lookup_client() {
  kv_http::detail::curl_ready();
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  std::string error;
  if (info == nullptr || (info->features & CURL_VERSION_SSL) == 0) {
    error = "libcurl has no TLS support";
  } else if (std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> probe(curl_easy_init(),
                                                                      &curl_easy_cleanup);
             !probe) {
    error = "libcurl could not make a transfer handle";
  }
  if (!error.empty()) return std::unexpected("Couldn't set up HTTPS for part lookups: " + error);
  return std::make_shared<const HttpsTransport>();
}

}  // namespace kv_catalog
