#include "shell/server.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "http_client.hpp"
#include "shell_fixture.hpp"

namespace {

// A server on its own thread, which stands for the program's main thread.
struct RunningServer {
  korvane::testing::ShellFixture shell;
  std::unique_ptr<korvane::Server> server;
  std::thread loop;

  explicit RunningServer(std::chrono::milliseconds stranger_time = korvane::STRANGER_TIME) {
    auto bound = korvane::Server::bind(shell.dispatcher, shell.app);
    EXPECT_TRUE(bound);
    server = std::move(*bound);
    server->set_stranger_time(stranger_time);
    server->start();
    loop = std::thread([this] { server->run(); });
  }
  ~RunningServer() {
    server->stop();
    loop.join();
  }
  korvane::testing::Headers headers() const {
    return korvane::testing::call_headers(server->port(), server->token());
  }
};

TEST(Server, StrangersCannotHoldConnections) {
  using namespace std::chrono_literals;
  {
    RunningServer running(300ms);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(running.server->port()) + "\r\n";
    korvane::testing::RawConnection silent(running.server->port());
    korvane::testing::RawConnection half(running.server->port());
    half.send("POST /invoke/ai_presets HTTP/1.1\r\n" + host);
    // The page's own connection, once it has shown the token, may idle between calls.
    korvane::testing::HttpClient page(running.server->port());
    EXPECT_EQ(page.request("/invoke/ai_presets", "", running.headers()).status, 200);
    EXPECT_TRUE(silent.closed_within(5s));
    EXPECT_TRUE(half.closed_within(5s));
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(page.request("/invoke/ai_presets", "", running.headers()).status, 200);
  }
  // A flood of silent connections: the oldest give way, and the page still gets in.
  RunningServer running;
  std::vector<korvane::testing::RawConnection> flood;
  for (std::size_t i = 0; i < korvane::STRANGER_LIMIT + 10; ++i) {
    flood.emplace_back(running.server->port());
  }
  for (std::size_t i = 0; i < 10; ++i) EXPECT_TRUE(flood[i].closed_within(5s)) << i;
  EXPECT_FALSE(flood.back().closed_within(100ms));
  EXPECT_EQ(korvane::testing::http_once(running.server->port(), "/invoke/ai_presets", "",
                                        running.headers())
                .status,
            200);
}

TEST(Server, EventsReachEveryConnectedPageInOrder) {
  RunningServer running;
  // With no page connected an event is dropped.
  EXPECT_FALSE(running.shell.app->emit("library-changed", "{}"));
  korvane::testing::EventClient page(running.server->port(), running.headers());
  ASSERT_EQ(page.status(), 101);
  // The page counts as connected once the server has taken it in.
  for (int i = 0; i < 500 && !running.shell.app->emit("library-changed", "{}"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(running.shell.app->emit("catalog-progress",
                                      R"({"task":"t","provider":"p","done":1,"total":2})"));
  EXPECT_EQ(page.read(), R"({"event":"library-changed","payload":{}})");
  EXPECT_EQ(
      page.read(),
      R"({"event":"catalog-progress","payload":{"task":"t","provider":"p","done":1,"total":2}})");
}

TEST(Server, KeptConnectionServesOneAnswerPerRequest) {
  RunningServer running;
  korvane::testing::HttpClient client(running.server->port());
  for (int i = 0; i < 3; ++i) {
    auto reply = client.request("/invoke/ai_presets", "", running.headers());
    EXPECT_EQ(reply.status, 200);
  }
  auto other = client.request("/elsewhere", "", running.headers());
  EXPECT_EQ(other.status, 404);
  // Raw bytes with the request's headers: named arguments are not in them.
  auto headers = running.headers();
  headers.push_back({"Content-Type", "application/octet-stream"});
  auto bytes = client.request("/invoke/cancel_catalog", "\x89PNG", headers);
  EXPECT_EQ(bytes.status, 400);
  EXPECT_EQ(bytes.body,
            R"("invalid args `operation` for command `cancel_catalog`: command cancel_catalog )"
            R"(expected a value for key operation but the IPC call used a bytes payload")");
}

TEST(Server, MalformedAndOversizedHeaders) {
  korvane::testing::ShellFixture shell;
  auto server = std::move(*korvane::Server::bind(shell.dispatcher, shell.app));
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server->port()) + "\r\n";
  const std::string auth = "Authorization: Bearer " + server->token() + "\r\n";
  struct Case {
    std::string request;
    std::string status_line;
  };
  const Case cases[] = {
      {"GARBAGE\r\n\r\n", "HTTP/1.1 400"},
      {"POST /invoke/ai_presets HTTP/1.1\r\n" + host + auth +
           "X-Big: " + std::string(17 * 1024, 'a') + "\r\n\r\n",
       "HTTP/1.1 431"},
      {"POST /invoke/ai_presets HTTP/1.1\r\n" + host + host + auth + "\r\n", "HTTP/1.1 403"},
      {"POST /invoke/ai_presets HTTP/1.1\r\n" + host + auth + auth + "\r\n", "HTTP/1.1 401"},
      {"POST /invoke/ai_presets HTTP/1.1\r\n" + host + auth + "Content-Length: 0\r\n\r\n",
       "HTTP/1.1 200"},
      {"POST /invoke/ai_presets HTTP/1.1\r\n" + host + auth + "Content-Length: 2\r\n\r\n{", ""},
  };
  for (const Case& c : cases) {
    auto exchange = server->serve_bytes(c.request);
    EXPECT_TRUE(exchange.response.starts_with(c.status_line)) << exchange.response.substr(0, 60);
    EXPECT_EQ(exchange.responses, c.status_line.empty() ? 0u : 1u);
  }
}

}  // namespace
