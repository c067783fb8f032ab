// A scripted HTTP/1.1 server on 127.0.0.1 that plays the hosted service and the
// identity service. Routes are set per test; every request is recorded.
#pragma once

#include <kv-test/loopback_http.hpp>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brannox_ai::testing {

struct Route {
  int status = 200;
  std::string body;
  int delay_ms = 0;
  bool endless = false;  // a body that never ends
  bool close = false;    // close the connection without an answer
};

struct Seen {
  std::string method, path, query, body;
  kv_test::Fields headers;
  std::string header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
      if (boost::beast::iequals(k, name)) return v;
    }
    return "<none>";
  }
};

class LoopbackServer {
 public:
  LoopbackServer()
      : server_([this](const kv_test::Request& r, kv_test::Exchange& ex) { answer(r, ex); },
                kv_test::ServerLimits{1024, std::chrono::milliseconds(60'000)}) {}
  std::string base() const { return server_.url(""); }
  std::string host() const { return "127.0.0.1:" + std::to_string(server_.port()); }
  int port() const { return server_.port(); }
  void route(std::string method, std::string path, Route r) {
    std::lock_guard lock(mutex_);
    routes_[method + " " + path] = std::move(r);
  }
  std::vector<Seen> seen() const {
    std::vector<Seen> out;
    for (const kv_test::Request& r : server_.requests()) {
      out.push_back(Seen{r.method, r.path(), r.query(), r.body, r.headers});
    }
    return out;
  }

 private:
  void answer(const kv_test::Request& request, kv_test::Exchange& ex) {
    Route r{404, "", 0, false, false};
    {
      std::lock_guard lock(mutex_);
      if (auto it = routes_.find(request.method + " " + request.path()); it != routes_.end()) r = it->second;
    }
    if (r.delay_ms > 0 && !ex.pause(std::chrono::milliseconds(r.delay_ms))) return;
    if (r.close) return;
    if (r.endless) {
      kv_test::http::response<kv_test::http::empty_body> head(kv_test::http::status::ok, 11);
      head.set(kv_test::http::field::content_type, "application/json");
      if (!ex.send_head(std::move(head))) return;
      const std::string chunk(1 << 16, ' ');
      while (ex.write(chunk)) {
      }
      return;
    }
    ex.send(static_cast<unsigned>(r.status), r.body);
  }

  std::mutex mutex_;
  std::map<std::string, Route> routes_;
  kv_test::LoopbackHttp server_;  // last: it stops before the routes go
};

}  // namespace brannox_ai::testing
