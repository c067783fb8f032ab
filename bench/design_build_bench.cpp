// The design build on the README's example board and on the limit design, against the
// same engines called by hand one after another on one thread (circuit, board input,
// board, fill, connectivity, rule check, scene): the build draws the scene beside the
// check, so it should stay below that sum. Then the commands as the front end calls them
// over a kept-alive loopback connection to the program's server in this process:
// "commit_edit" of the whole design against the bare build, and "read_board" of the
// stored revision with a matching "known" (its median round trip).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "design/build.hpp"
#include "desktop/projects.hpp"
#include "kv-board/build.hpp"
#include "kv-board/design_bundle.hpp"
#include "kv-board/scene.hpp"
#include "kv-fabs/process.hpp"
#include "kv-json/parse.hpp"
#include "kv-model/write_design.hpp"
#include "library/library.hpp"
#include "example_designs.hpp"
#include "program_fixture.hpp"
#include "store/project_store.hpp"

namespace {

using namespace korvane;

using bench_designs::design;
using bench_designs::library;

void BM_DesignBuild(benchmark::State& state) {
  const kv_model::Design& d = design(state.range(0));
  for (auto _ : state) {
    auto context = BuildContext::detached();  // every round fills and checks afresh
    auto built = DesignBuild::build(d, BuildLibrary{library(), nullptr}, *context, false, {});
    if (built && built->board) benchmark::DoNotOptimize(built->board->scene->board_scene());
    benchmark::DoNotOptimize(built);
  }
}

// Seconds per stage, summed over the rounds and reported per round as counters, so a
// slow build shows which engine holds it.
void BM_EnginesInSequence(benchmark::State& state) {
  const kv_model::Design& d = design(state.range(0));
  const kv_board::EmptyDrawings drawings;
  const char* names[] = {"circuit", "input", "board", "fill", "connect", "check", "scene"};
  double seconds[7] = {};
  auto clock = std::chrono::steady_clock::now();
  const auto lap = [&](int stage) {
    const auto now = std::chrono::steady_clock::now();
    seconds[stage] += std::chrono::duration<double>(now - clock).count();
    clock = now;
  };
  for (auto _ : state) {
    clock = std::chrono::steady_clock::now();
    auto read = library()->read_library();
    auto circuit = kv_board::expand_circuit(d, *read);
    if (!circuit) {
      state.SkipWithError("the circuit does not build");
      break;
    }
    auto resolved = d.resolve();
    if (!resolved) {
      state.SkipWithError("the design does not resolve");
      break;
    }
    lap(0);
    auto input =
        kv_board::prepare_design_board(*resolved, *circuit, *read, kv_fabs::loaded_profiles());
    if (!input) {
      state.SkipWithError("the board input is refused");
      break;
    }
    lap(1);
    auto board = kv_board::build_board(*input, drawings);
    if (!board) {
      state.SkipWithError("the board does not build");
      break;
    }
    lap(2);
    kv_board::FillCache cache;
    auto fills = kv_board::fill_board(*board, cache, nullptr);
    if (!fills) {
      state.SkipWithError("the zones do not fill");
      break;
    }
    lap(3);
    auto connectivity = kv_board::board_connectivity(*board, &*fills);
    lap(4);
    auto report = kv_board::run_drc(*board, &*fills, connectivity, {});
    lap(5);
    auto scene = kv_board::build_scene(*board, &*fills, connectivity);
    lap(6);
    benchmark::DoNotOptimize(report);
    benchmark::DoNotOptimize(scene);
  }
  for (int i = 0; i < 7; ++i)
    state.counters[std::string(names[i]) + "_s"] =
        benchmark::Counter(seconds[i], benchmark::Counter::kAvgIterations);
}

// The program with one project per run, and the design as the front end sends it.
struct Program {
  korvane::testing::InProcessProgram program{4};
  std::unique_ptr<korvane::testing::HttpClient> page = program.connect();

  static Program& get() {
    static Program instance;
    return instance;
  }
  std::string project() {
    auto created = kv_json::parse_json_value(program.invoke(*page, "create_project").body);
    return created->find("id")->string();
  }
  // The project's epoch as the store holds it.
  std::uint64_t epoch(const std::string& id) {
    StoreLock store(*program.desktop);
    return store->read_project(id).value().epoch;
  }
  // A fresh build context, so that each commit fills and checks afresh as the bare build
  // does.
  void forget_last_build(const std::string& id) {
    auto contexts = program.desktop->build_contexts.lock();
    contexts->erase(id);
  }
};

std::string design_text(std::int64_t which) {
  return kv_json::to_compact(kv_model::write_design(design(which)).value());
}

// A project is renewed every REVISIONS commits: the store's tidying after a commit walks
// every older revision, so one project committed thousands of times would measure that
// walk instead of the command.
constexpr int REVISIONS = 25;

void BM_CommitEdit(benchmark::State& state) {
  Program& p = Program::get();
  std::string id = p.project();
  const std::string text = design_text(state.range(0));
  int commits = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (++commits % REVISIONS == 0) id = p.project();
    p.forget_last_build(id);
    const std::string body = R"({"id":")" + id + R"(","epoch":)" + std::to_string(p.epoch(id)) +
                             R"(,"design":)" + text + R"(,"label":"Bench"})";
    state.ResumeTiming();
    auto reply = p.program.invoke(*p.page, "commit_edit", body);
    if (reply.status != 200) {
      state.SkipWithError(reply.body.substr(0, 200).c_str());
      break;
    }
    benchmark::DoNotOptimize(reply);
  }
}

// Round trips of "read_board" with the key of the stored board: the reply is the small
// "KVBK" frame. The median is the figure that counts.
void BM_ReadBoardKnown(benchmark::State& state) {
  Program& p = Program::get();
  const std::string id = p.project();
  const std::string commit = R"({"id":")" + id + R"(","epoch":0,"design":)" +
                             design_text(state.range(0)) + R"(,"label":"Bench"})";
  if (p.program.invoke(*p.page, "commit_edit", commit).status != 200) {
    state.SkipWithError("the commit failed");
    return;
  }
  const std::string source = R"({"id":")" + id + R"(","source":{"kind":"revision"})";
  auto whole = p.program.invoke(*p.page, "read_board", source + "}");
  if (!whole.body.starts_with("KVB1")) {
    state.SkipWithError("the revision has no board");
    return;
  }
  const std::string known = source + R"(,"known":")" + korvane::content_key(whole.body) + "\"}";
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto reply = p.program.invoke(*p.page, "read_board", known);
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
    if (reply.status != 200 || !reply.body.starts_with("KVBK")) {
      state.SkipWithError("no KVBK frame");
      break;
    }
  }
  if (micros.empty()) return;
  std::nth_element(micros.begin(), micros.begin() + micros.size() / 2, micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
}

BENCHMARK(BM_DesignBuild)->Arg(0)->Arg(1)->ArgName("limit")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EnginesInSequence)->Arg(0)->Arg(1)->ArgName("limit")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CommitEdit)->Arg(0)->Arg(1)->ArgName("limit")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadBoardKnown)->Arg(0)->ArgName("limit")->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
