// The client against a fake service on a loopback port: what it refuses never leaves,
// and the header values it was given are wiped.
#include "kv-http/client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <kv-test/loopback_http.hpp>
#include <optional>
#include <string>

namespace {

// Answers each request with 200 and a small body, and keeps what it was sent.
struct Service : kv_test::LoopbackHttp {
  Service()
      : kv_test::LoopbackHttp([](const kv_test::Request&, kv_test::Exchange& ex) { ex.send(200, "ok"); },
                              kv_test::ServerLimits{64}) {}
  int connections() const { return static_cast<int>(requests().size()); }
};

TEST(Client, RefusedFormsNeverLeave) {
  Service service;
  const std::string port = std::to_string(service.port());
  // Each of these reaches 127.0.0.1 through libcurl; none is a canonical spelling, so
  // the key must not be sent over plain http to them.
  const std::string refused[] = {
      "http://127.0.0.01:" + port + "/v1",      "http://127.000.000.001:" + port + "/v1",
      "http://0177.0.0.1:" + port + "/v1",      "http://0x7f.0.0.1:" + port + "/v1",
      "http://127.1:" + port + "/v1",           "http://2130706433:" + port + "/v1",
      "http://%31%32%37.0.0.1:" + port + "/v1",
  };
  for (const std::string& url : refused) {
    kv_http::Request request{url, {{"Authorization", "Bearer sk-planted"}}};
    auto answer = kv_http::get(std::move(request));
    ASSERT_FALSE(answer) << url;
    EXPECT_EQ(answer.error().kind, kv_http::Failure::Kind::refused) << url;
    EXPECT_EQ(answer.error().message,
              "`" + url +
                  "` must use https, or http on this computer (127.0.0.1, localhost or "
                  "[::1]).");
  }
  EXPECT_EQ(service.connections(), 0);
  // The canonical spelling of the same address goes out, with its header.
  auto sent = kv_http::get({"http://127.0.0.1:" + port + "/v1", {{"Authorization", "Bearer k"}}});
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(sent->status, 200);
  EXPECT_EQ(sent->body, "ok");
  EXPECT_EQ(service.connections(), 1);
  EXPECT_EQ(service.requests().back().header("Authorization"), "Bearer k");
}

TEST(Client, ControlCharactersInHeadersAreRefused) {
  Service service;
  const std::string url = "http://127.0.0.1:" + std::to_string(service.port()) + "/v1";
  struct Case {
    std::string name, value;
    bool sent;
  };
  const Case cases[] = {
      {"x-api-key", "sk-1\r\nX-Injected: 1", false},
      {"x-api-key", "sk-1\nX-Injected: 1", false},
      {"x-api-key", "sk-1\rX", false},
      {"x-api-key", std::string("sk-1\0x", 6), false},
      {"x-api-key", "sk-1\x7f", false},
      {"x-api-key", "sk-1\x1b[0m", false},
      {"x-api\r\nkey", "sk-1", false},
      {"", "sk-1", false},
      {"x-api-key", "sk-1\twith tab", true},
      {"x-api-key", "sk-1", true},
  };
  int expected_connections = 0;
  for (const Case& c : cases) {
    auto answer = kv_http::get({url, {{c.name, c.value}}});
    EXPECT_EQ(static_cast<bool>(answer), c.sent) << c.value;
    if (c.sent) ++expected_connections;
    if (!c.sent && !answer) {
      EXPECT_EQ(answer.error().kind, kv_http::Failure::Kind::refused);
      EXPECT_EQ(answer.error().message, kv_http::CONTROL_IN_HEADER);
    }
    EXPECT_EQ(service.connections(), expected_connections) << c.value;
  }
  for (const kv_test::Request& sent : service.requests()) {
    for (const auto& [name, value] : sent.headers) {
      EXPECT_EQ((name + value).find("X-Injected"), std::string::npos) << name;
    }
  }
}

// A listener that takes the request and never answers it.
struct Silent : kv_test::LoopbackHttp {
  Silent()
      : kv_test::LoopbackHttp([](const kv_test::Request&, kv_test::Exchange& ex) {
          ex.pause(std::chrono::seconds(30));
        }) {}
};

TEST(Client, TimeoutsAndMissingServersAreToldApart) {
  using Kind = kv_http::Failure::Kind;
  Silent silent;
  Service service;
  struct Case {
    const char* what;
    std::string url;
    std::optional<Kind> kind;  // none: an answer
  };
  const Case cases[] = {
      {"a listener that never answers",
       "http://127.0.0.1:" + std::to_string(silent.port()) + "/", Kind::timed_out},
      {"a closed port", "http://127.0.0.1:" + std::to_string(kv_test::closed_port()) + "/",
       Kind::no_connection},
      {"a service that answers", "http://127.0.0.1:" + std::to_string(service.port()) + "/",
       std::nullopt},
  };
  for (const Case& c : cases) {
    kv_http::Request request{c.url, {}};
    request.timeout_seconds = 1;
    const auto started = std::chrono::steady_clock::now();
    auto answer = kv_http::get(std::move(request));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.what;
    if (!c.kind) {
      EXPECT_TRUE(answer) << c.what << ": " << answer.error().message;
      continue;
    }
    ASSERT_FALSE(answer) << c.what;
    EXPECT_EQ(answer.error().kind, *c.kind) << c.what << ": " << answer.error().message;
    EXPECT_FALSE(answer.error().message.empty()) << c.what;
  }
}

}  // namespace
