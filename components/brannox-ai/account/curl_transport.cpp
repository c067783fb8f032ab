#include "brannox-ai/account/curl_transport.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "kv-http/address.hpp"
#include "kv-http/client.hpp"
#include "kv-http/curl_setup.hpp"

namespace brannox_ai::account {

namespace {

struct Collected {
  std::string body;
  bool over = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  auto* c = static_cast<Collected*>(out);
  const std::size_t n = size * count;
  if (c->body.size() + n > ANSWER_CAP) {
    c->over = true;
    return 0;  // stops the transfer
  }
  c->body.append(data, n);
  return n;
}

// The share's connection cache is used from many threads: libcurl asks for a lock.
struct Share {
  CURLSH* handle = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];
  Share() {
    handle = curl_share_init();
    if (handle == nullptr) return;
    curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, &lock);
    curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &unlock);
    curl_share_setopt(handle, CURLSHOPT_USERDATA, this);
    curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  ~Share() {
    if (handle != nullptr) curl_share_cleanup(handle);
  }
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Share*>(self)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Share*>(self)->locks[data].unlock();
  }
};

// Finished handles, reset, for the next requests: a new handle for each request costs
// more than the exchange itself on a kept connection.
class HandlePool {
 public:
  ~HandlePool() {
    for (CURL* h : idle_) curl_easy_cleanup(h);
  }
  CURL* take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        CURL* h = idle_.back();
        idle_.pop_back();
        return h;
      }
    }
    return curl_easy_init();
  }
  void give(CURL* h) {
    curl_easy_reset(h);  // no option of the last request stays
    std::lock_guard lock(mutex_);
    if (idle_.size() < KEPT) {
      idle_.push_back(h);
      return;
    }
    curl_easy_cleanup(h);
  }

 private:
  static constexpr std::size_t KEPT = 8;
  std::mutex mutex_;
  std::vector<CURL*> idle_;
};

class CurlTransport final : public Transport {
 public:
  explicit CurlTransport(CurlLimits limits) : limits_(limits) {}

  std::expected<HttpAnswer, std::string> send(const HttpRequest& request) override {
    if (auto clear = kv_http::check_clear_text(request.url); !clear) {
      return std::unexpected(std::string("the address must use https"));
    }
    for (const HttpHeader& h : request.headers) {
      if (h.name.empty() || !kv_http::is_header_text(h.name) || !kv_http::is_header_text(h.value)) {
        return std::unexpected(std::string(kv_http::CONTROL_IN_HEADER));
      }
    }
    auto give_back = [this](CURL* h) { pool_.give(h); };
    std::unique_ptr<CURL, decltype(give_back)> curl(pool_.take(), give_back);
    if (!curl) return std::unexpected(std::string("out of memory"));
    curl_slist* headers = nullptr;
    struct FreeList {
      curl_slist*& list;
      ~FreeList() { curl_slist_free_all(list); }
    } free_list{headers};
    for (const HttpHeader& h : request.headers) {
      std::string line = h.name + ": " + h.value;
      curl_slist* grown = curl_slist_append(headers, line.c_str());
      wipe(line);
      if (grown == nullptr) return std::unexpected(std::string("out of memory"));
      headers = grown;
    }
    // libcurl sends its own "Expect: 100-continue" for larger bodies; the service needs none.
    headers = curl_slist_append(headers, "Expect:");

    Collected collected;
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_SHARE, share_.handle);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    if (limits_.limit_ms) {
      curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, *limits_.limit_ms);
      curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, *limits_.limit_ms);
    } else {
      curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, limits_.connect_seconds);
      curl_easy_setopt(handle, CURLOPT_TIMEOUT,
                       std::min(limits_.total_seconds, request.total_seconds.value_or(limits_.total_seconds)));
    }
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    if (limits_.no_proxy) curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.body) {
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body->data());
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body->size()));
    } else if (request.method == "POST") {
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "");
    }
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &collected);
    CURLcode rc = curl_easy_perform(handle);
    HttpAnswer out;
    if (rc == CURLE_WRITE_ERROR && collected.over) {
      wipe(collected.body);
      out.over_cap = true;
      rc = CURLE_OK;
    }
    // libcurl's description alone: the address (and a key in it) stays out.
    if (rc != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(rc)));
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    out.status = static_cast<std::uint16_t>(status);
    out.body = std::move(collected.body);
    return out;
  }

 private:
  CurlLimits limits_;
  Share share_;
  HandlePool pool_;  // goes before the share its handles use
};

}  // namespace

std::shared_ptr<Transport> curl_transport(CurlLimits limits) {
  kv_http::detail::curl_ready();
  return std::make_shared<CurlTransport>(limits);
}

}  // namespace brannox_ai::account
