// The program's loopback shell for round-trip benchmarks: the server on a thread of its
// own (standing for the main thread) with the immediate commands and any others a
// benchmark registers, a client over one kept-alive connection, the request it sends and
// the median and 99th percentile of the measured times.
//
//   bench_shell::Shell shell(korvane::routing::register_routing_commands);
//   bench_shell::Client client(shell.server->port());
//   client.round_trip(bench_shell::request(shell, "/invoke/ai_presets", ""));
#pragma once

#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commands/dispatcher.hpp"
#include "desktop/desktop.hpp"
#include "platform/runtime.hpp"
#include "shell/managed.hpp"
#include "shell/server.hpp"

namespace bench_shell {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct Shell {
  korvane::Runtime runtime;
  korvane::AppHandle app = std::make_shared<korvane::App>(korvane::build_app_config(), runtime);
  korvane::Dispatcher dispatcher{runtime};
  std::unique_ptr<korvane::Server> server;
  std::thread loop;

  explicit Shell(const std::function<void(korvane::Dispatcher&)>& more_commands = {}) {
    korvane::manage_startup_states(app->states());
    korvane::register_immediate_commands(dispatcher);
    if (more_commands) more_commands(dispatcher);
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
    if (res.result() != http::status::ok) throw std::runtime_error("unexpected status: " + res.body());
    return res.body().size();
  }

 private:
  asio::io_context io_;
  tcp::socket socket_;
  beast::flat_buffer buffer_;
};

// A POST of `body` to `target`, with the bearer token when there is one.
inline http::request<http::string_body> request(std::uint16_t port, const std::string& token,
                                                const std::string& target, const std::string& body) {
  http::request<http::string_body> req{http::verb::post, target, 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
  req.body() = body;
  req.prepare_payload();
  return req;
}
inline http::request<http::string_body> request(const Shell& shell, const std::string& target,
                                                const std::string& body) {
  return request(shell.server->port(), shell.server->token(), target, body);
}

// The counters "p50_us" and "p99_us" of the measured times (µs).
inline void report_percentiles(benchmark::State& state, std::vector<double>& micros) {
  std::sort(micros.begin(), micros.end());
  if (micros.empty()) return;
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

}  // namespace bench_shell
