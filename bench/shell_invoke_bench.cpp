// Round trips of immediate commands through the loopback shell, over one kept-alive
// connection to an in-process server, against a bare Beast HTTP echo server in the same
// run. Each benchmark reports its median and 99th percentile in microseconds.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "loopback_shell.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using bench_shell::Client;
using bench_shell::Shell;

namespace {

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
  bench_shell::report_percentiles(state, micros);
}

void BM_EchoReference(benchmark::State& state) {
  EchoServer echo;
  Client client(echo.port());
  run_round_trips(state, client, bench_shell::request(echo.port(), "", "/invoke/ai_presets", ""));
  client.close();
}
BENCHMARK(BM_EchoReference)->MinTime(2.0)->UseRealTime();

void BM_AiPresets(benchmark::State& state) {
  Shell shell;
  Client client(shell.server->port());
  run_round_trips(state, client, bench_shell::request(shell, "/invoke/ai_presets", ""));
}
BENCHMARK(BM_AiPresets)->MinTime(2.0)->UseRealTime();

void BM_CancelCatalog(benchmark::State& state) {
  Shell shell;
  Client client(shell.server->port());
  run_round_trips(state, client,
                  bench_shell::request(shell, "/invoke/cancel_catalog", R"({"operation":"search"})"));
}
BENCHMARK(BM_CancelCatalog)->MinTime(2.0)->UseRealTime();

}  // namespace
