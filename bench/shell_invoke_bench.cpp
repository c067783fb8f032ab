// Round trips of immediate commands through the loopback shell, over one kept-alive
// connection to an in-process server, against a bare Beast HTTP echo server in the same
// run. Each benchmark reports its median and 99th percentile in microseconds.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands/dispatcher.hpp"
#include "desktop/desktop.hpp"
#include "platform/runtime.hpp"
#include "shell/managed.hpp"
#include "shell/server.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// The program's shell on a thread of its own, which stands for the main thread.
struct Shell {
  korvane::Runtime runtime;
  korvane::AppHandle app = std::make_shared<korvane::App>(korvane::build_app_config(), runtime);
  korvane::Dispatcher dispatcher{runtime};
  std::unique_ptr<korvane::Server> server;
  std::thread loop;

  Shell() {
    korvane::manage_startup_states(app->states());
    korvane::register_immediate_commands(dispatcher);
    app->states().manage(std::make_shared<korvane::Desktop>(
        app, "/nonexistent/korvane-bench", korvane::Settings{}, korvane::UniqueFd()));
    server = std::move(*korvane::Server::bind(dispatcher, app));
    server->start();
    loop = std::thread([this] { server->run(); });
  }
  ~Shell() {
    server->stop();
    loop.join();
  }
};

// The reference: reads a request and answers its body, nothing else.
struct EchoServer {
  asio::io_context io;
  tcp::acceptor acceptor{io, {asio::ip::make_address_v4("127.0.0.1"), 0}};
  std::thread loop;

  EchoServer() {
    loop = std::thread([this] {
      beast::error_code ec;
      tcp::socket socket(io);
      acceptor.accept(socket, ec);
      if (ec) return;
      socket.set_option(tcp::no_delay(true), ec);
      beast::flat_buffer buffer;
      while (true) {
        http::request<http::string_body> req;
        http::read(socket, buffer, req, ec);
        if (ec) return;
        http::response<http::string_body> res{http::status::ok, 11};
        res.set(http::field::content_type, "application/json");
        res.keep_alive(req.keep_alive());
        res.body() = std::move(req.body());
        res.prepare_payload();
        http::write(socket, res, ec);
        if (ec) return;
      }
    });
  }
  ~EchoServer() { loop.join(); }
  std::uint16_t port() const { return acceptor.local_endpoint().port(); }
};

class Client {
 public:
  explicit Client(std::uint16_t port) : socket_(io_) {
    socket_.connect({asio::ip::make_address_v4("127.0.0.1"), port});
    socket_.set_option(tcp::no_delay(true));
  }
  void close() {
    beast::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_both, ec);
  }
  std::size_t round_trip(const http::request<http::string_body>& req) {
    http::write(socket_, req);
    http::response<http::string_body> res;
    http::read(socket_, buffer_, res);
    if (res.result() != http::status::ok) throw std::runtime_error("unexpected status");
    return res.body().size();
  }

 private:
  asio::io_context io_;
  tcp::socket socket_;
  beast::flat_buffer buffer_;
};

http::request<http::string_body> request(std::uint16_t port, const std::string& token,
                                         const std::string& target, const std::string& body) {
  http::request<http::string_body> req{http::verb::post, target, 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
  req.body() = body;
  req.prepare_payload();
  return req;
}

void run_round_trips(benchmark::State& state, Client& client,
                     const http::request<http::string_body>& req) {
  std::vector<double> micros;
  micros.reserve(1 << 16);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(client.round_trip(req));
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(micros.begin(), micros.end());
  if (micros.empty()) return;
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void BM_EchoReference(benchmark::State& state) {
  EchoServer echo;
  Client client(echo.port());
  run_round_trips(state, client, request(echo.port(), "", "/invoke/ai_presets", ""));
  client.close();
}
BENCHMARK(BM_EchoReference)->MinTime(2.0)->UseRealTime();

void BM_AiPresets(benchmark::State& state) {
  Shell shell;
  Client client(shell.server->port());
  run_round_trips(state, client,
                  request(shell.server->port(), shell.server->token(), "/invoke/ai_presets", ""));
}
BENCHMARK(BM_AiPresets)->MinTime(2.0)->UseRealTime();

void BM_CancelCatalog(benchmark::State& state) {
  Shell shell;
  Client client(shell.server->port());
  run_round_trips(state, client,
                  request(shell.server->port(), shell.server->token(), "/invoke/cancel_catalog",
                          R"({"operation":"search"})"));
}
BENCHMARK(BM_CancelCatalog)->MinTime(2.0)->UseRealTime();

}  // namespace
