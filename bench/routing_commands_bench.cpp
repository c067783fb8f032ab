// "route_move" round trips over one kept-alive loopback connection to the program's
// shell, on a four-layer board of 500 parts, against `move_route_to` called directly on an
// identical session in the same run: the difference is the command layer (the frame, the
// registry, the hand-over to the blocking pool, the reply) and the connection. Each
// benchmark reports its median and 99th percentile in microseconds.
//
// "autoroute" of a 100-net board through the long-job frame against `route_design`
// called bare with the same options: the difference is the frame, the commit and the
// reply.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <array>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <filesystem>
#include <future>

#include "commands/design.hpp"
#include "commands/dispatcher.hpp"
#include "design/access.hpp"
#include "desktop/desktop.hpp"
#include "desktop/projects.hpp"
#include "jobs/frame.hpp"
#include "jobs/requests.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/design_ops.hpp"
#include "kv-model/write_design.hpp"
#include "layout/route_job.hpp"
#include "loopback_shell.hpp"
#include "kv-board/tests/fill_boards.hpp"
#include "platform/runtime.hpp"
#include "routing/commands.hpp"
#include "routing/routes.hpp"
#include "shell/managed.hpp"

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
  bench_shell::report_percentiles(state, micros);
}
BENCHMARK(BM_MoveRouteToReference)->MinTime(2.0)->UseRealTime();

void BM_RouteMoveCommand(benchmark::State& state) {
  bench_shell::Shell shell(korvane::routing::register_routing_commands);
  auto routes = shell.app->states().get<korvane::routing::Routes>();
  const std::uint64_t id = routes->sessions.insert(
      "bench", 0, korvane::routing::RouteEntry::Held(std::make_unique<ki::RouteSession>(new_session())));
  bench_shell::Client client(shell.server->port());
  std::vector<double> micros;
  std::size_t i = 0;
  for (auto _ : state) {
    const auto at = cursor(i++);
    const auto req = bench_shell::request(
        shell, "/invoke/route_move",
        R"({"session":)" + std::to_string(id) + R"(,"at":[)" + std::to_string(at[0]) + "," +
            std::to_string(at[1]) + R"(],"generation":)" + std::to_string(i) + "}");
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(client.round_trip(req));
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  bench_shell::report_percentiles(state, micros);
}
BENCHMARK(BM_RouteMoveCommand)->MinTime(2.0)->UseRealTime();

// 100 resistors in a ring on a 60 × 60 mm two-layer board: pin 1 of each and pin 2 of the
// next share a net, 100 nets of two pads, nothing routed.
kv_model::Design ring_design() {
  using namespace kv_model;
  Design d = new_design("Ring");
  d.board = Board{};
  d.board->outline = RectOutline{XyPair{Expr{60.0}, Expr{60.0}}, Expr{1.0}, {}};
  d.board->layers = 2;
  constexpr std::size_t PARTS = 100;
  std::vector<NamedNet> nets(PARTS);
  for (std::size_t i = 0; i < PARTS; ++i) {
    Part part;
    part.id = "r" + std::to_string(i);
    part.part = "resistor";
    part.value = "10k";
    part.package = "0603";
    d.parts.push_back(std::move(part));
    nets[i].name = "N" + std::to_string(i);
    nets[i].pins.push_back(*parse_pin_ref("r" + std::to_string(i) + "#1"));
    nets[(i + 1) % PARTS].pins.push_back(*parse_pin_ref("r" + std::to_string(i) + "#2"));
    Placement place;
    place.at = XyPair{Expr{-22.5 + 5.0 * static_cast<double>(i % 10)}, Expr{-22.5 + 5.0 * static_cast<double>(i / 10)}};
    d.layout.place.emplace(*parse_part_path("r" + std::to_string(i)), place);
  }
  for (auto& net : nets) d.nets.emplace_back(std::move(net));
  return d;
}

constexpr std::string_view ROUTE_OPTIONS = R"({"timeLimit":30})";

struct Program {
  korvane::Runtime runtime;
  korvane::AppHandle app = std::make_shared<korvane::App>(korvane::build_app_config(), runtime);
  korvane::Dispatcher dispatcher{runtime};
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("korvane-bench-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
  std::shared_ptr<korvane::Desktop> desktop;
  std::string id;

  Program() {
    korvane::manage_startup_states(app->states());
    korvane::register_immediate_commands(dispatcher);
    korvane::register_design_commands(dispatcher);
    korvane::jobs::register_job_commands(dispatcher);
    korvane::routing::register_routing_commands(dispatcher);
    std::filesystem::create_directories(dir / "projects");
    desktop = std::make_shared<korvane::Desktop>(app, dir, korvane::Settings::defaults(), korvane::UniqueFd());
    app->states().manage(desktop);
    {
      korvane::StoreLock store(*desktop);
      id = store->create_project("Ring").value().id;
    }
    const std::string design = kv_json::to_compact(kv_model::write_design(ring_design()).value());
    call("commit_edit", R"({"id":")" + id + R"(","epoch":0,"label":"start","design":)" + design + "}");
  }
  ~Program() {
    app->states().clear();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::uint64_t epoch() {
    korvane::StoreLock store(*desktop);
    return store->read_project(id).value().epoch;
  }
  korvane::Answer call(std::string command, std::string body) {
    auto promise = std::make_shared<std::promise<korvane::Answer>>();
    auto answer = promise->get_future();
    korvane::Invocation inv;
    inv.command = command;
    inv.payload.body = std::move(body);
    inv.app = app;
    inv.id = dispatcher.next_call_id();
    inv.reply = korvane::Reply(std::move(command), inv.id,
                               [promise](korvane::Answer a) { promise->set_value(std::move(a)); });
    dispatcher.dispatch(inv);
    korvane::Answer got = answer.get();
    if (got.kind != korvane::Answer::Kind::json) throw std::runtime_error(got.body);
    return got;
  }
};

void BM_RouteDesignReference(benchmark::State& state) {
  Program program;
  const auto request = kv_json::from_value<korvane::jobs::RouteRequest>(*kv_json::parse_json_value(ROUTE_OPTIONS));
  const kv_model::Design design = ring_design();
  for (auto _ : state) {
    auto routed = program.runtime.block_on(korvane::layout::route_design(
        program.runtime, design, korvane::project_build_library(*program.desktop, program.id),
        korvane::project_build_context(*program.desktop, program.id), *request, {}, {}, {}));
    if (!routed) throw std::runtime_error(routed.error());
    benchmark::DoNotOptimize(routed);
  }
}
BENCHMARK(BM_RouteDesignReference)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AutorouteCommand(benchmark::State& state) {
  Program program;
  for (auto _ : state) {
    benchmark::DoNotOptimize(program.call("autoroute", R"({"id":")" + program.id + R"(","epoch":)" +
                                                           std::to_string(program.epoch()) + R"(,"options":)" +
                                                           std::string(ROUTE_OPTIONS) + "}"));
  }
}
BENCHMARK(BM_AutorouteCommand)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
