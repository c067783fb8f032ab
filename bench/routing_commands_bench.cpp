// "route_move" round trips over one kept-alive loopback connection to the program's
// shell, on a four-layer board of 500 parts, against `move_route_to` called directly on an
// identical session in the same run: the difference is the command layer (the frame, the
// registry, the hand-over to the blocking pool, the reply) and the connection. Each
// benchmark reports its median and 99th percentile in microseconds.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commands/dispatcher.hpp"
#include "desktop/desktop.hpp"
#include "kv-board/tests/fill_boards.hpp"
#include "platform/runtime.hpp"
#include "routing/commands.hpp"
#include "routing/routes.hpp"
#include "shell/managed.hpp"
#include "shell/server.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
namespace ki = kv_interactive;

namespace {

// 160 × 100 mm, four layers, 500 two-pad parts, tracks, vias and pours; seed 7.
const std::shared_ptr<const ki::BuiltBoard>& bench_board() {
  static const auto board = [] {
    kv_board::fill_testing::GeneratedBoard g;
    g.width_mm = 160;
    g.height_mm = 100;
    g.layers = 4;
    g.parts = 500;
    return std::make_shared<const ki::BuiltBoard>(kv_board::fill_testing::generated_board(7, g));
  }();
  return board;
}

// Where the route starts: the first top pad on a net near the board's middle.
std::array<double, 2> start_point(const ki::BuiltBoard& board) {
  std::array<double, 2> best{};
  double closest = 1e300;
  for (const kv_board::BoardPad& pad : board.pads) {
    if (!pad.net || !pad.on_layer(kv_board::F_CU)) continue;
    const double x = pad.position.x / 1e6, y = pad.position.y / 1e6;
    const double d = (x - 80) * (x - 80) + (y - 50) * (y - 50);
    if (d < closest) {
      closest = d;
      best = {x, y};
    }
  }
  return best;
}

ki::RouteSession new_session() {
  ki::StartOptions options;
  options.at = start_point(*bench_board());
  // The generated board's net class sets no sizes of its own.
  options.width = 0.2;
  options.via = ki::ViaSizeMm{0.3, 0.6};
  auto session = ki::start_route(bench_board(), nullptr, options);
  if (!session) throw std::runtime_error(session.error());
  return std::move(*session);
}

// The cursor swings between two points 6 mm away from the start, so that every move
// routes anew.
std::array<double, 2> cursor(std::size_t i) {
  const std::array<double, 2> at = start_point(*bench_board());
  return i % 2 == 0 ? std::array<double, 2>{at[0] + 6, at[1] + 2} : std::array<double, 2>{at[0] + 5, at[1] - 3};
}

struct Shell {
  korvane::Runtime runtime;
  korvane::AppHandle app = std::make_shared<korvane::App>(korvane::build_app_config(), runtime);
  korvane::Dispatcher dispatcher{runtime};
  std::unique_ptr<korvane::Server> server;
  std::thread loop;

  Shell() {
    korvane::manage_startup_states(app->states());
    korvane::register_immediate_commands(dispatcher);
    korvane::routing::register_routing_commands(dispatcher);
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

void report(benchmark::State& state, std::vector<double>& micros) {
  std::sort(micros.begin(), micros.end());
  if (micros.empty()) return;
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void BM_MoveRouteToReference(benchmark::State& state) {
  ki::RouteSession session = new_session();
  std::vector<double> micros;
  std::size_t i = 0;
  for (auto _ : state) {
    const auto at = cursor(i++);
    const auto start = std::chrono::steady_clock::now();
    auto view = ki::move_route_to(session, at[0], at[1]);
    benchmark::DoNotOptimize(view);
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  report(state, micros);
}
BENCHMARK(BM_MoveRouteToReference)->MinTime(2.0)->UseRealTime();

void BM_RouteMoveCommand(benchmark::State& state) {
  Shell shell;
  auto routes = shell.app->states().get<korvane::routing::Routes>();
  const std::uint64_t id = routes->sessions.insert(
      "bench", 0, korvane::routing::RouteEntry::Held(std::make_unique<ki::RouteSession>(new_session())));
  Client client(shell.server->port());
  std::vector<double> micros;
  std::size_t i = 0;
  for (auto _ : state) {
    const auto at = cursor(i++);
    http::request<http::string_body> req{http::verb::post, "/invoke/route_move", 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(shell.server->port()));
    req.set(http::field::authorization, "Bearer " + shell.server->token());
    req.body() = R"({"session":)" + std::to_string(id) + R"(,"at":[)" + std::to_string(at[0]) + "," +
                 std::to_string(at[1]) + R"(],"generation":)" + std::to_string(i) + "}";
    req.prepare_payload();
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(client.round_trip(req));
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  report(state, micros);
}
BENCHMARK(BM_RouteMoveCommand)->MinTime(2.0)->UseRealTime();

}  // namespace
