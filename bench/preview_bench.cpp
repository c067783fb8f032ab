// The editor's previews on the limit design, against one full build of it in the same
// run: a fast preview of a one-part move after a full build, the time from admitting a
// newer generation to the older one's "Superseded by a newer preview." while it fills
// and checks, and a commit that reuses the preview (the revision write and its picture,
// which the picture cache keeps after the first run).
//
// GCC pairs asio's coroutine-frame allocator with the wrong delete when it inlines the
// awaits below and warns; asio allocates and frees the frames with its own matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "design/build.hpp"
#include "design/editor.hpp"
#include "library/kicad.hpp"
#include "library/library.hpp"
#include "limit_design.hpp"
#include "platform/runtime.hpp"
#include "store/project_store.hpp"

namespace {

using namespace korvane;
using Clock = std::chrono::steady_clock;

const kv_model::Design& limit() {
  static const kv_model::Design design = limit_design();
  return design;
}

SharedLibrary library() {
  static const SharedLibrary state =
      load_library_state(std::filesystem::temp_directory_path() / "korvane-bench-no-library",
                         std::make_shared<KicadLibraries>());
  return state;
}

BuildLibrary libraries() {
  return BuildLibrary{library(), nullptr};
}

// The design with its first part moved by `dx` mm.
kv_model::Design moved(double dx) {
  kv_model::Design d = limit();
  auto& at = d.layout.place.begin()->second.at;
  at.x = kv_model::Expr{std::get<double>(at.x.value) + dx};
  return d;
}

void BM_FullBuild(benchmark::State& state) {
  for (auto _ : state) {
    auto context = BuildContext::detached();
    auto built = DesignBuild::build(limit(), libraries(), *context, false, {});
    benchmark::DoNotOptimize(built);
  }
}

void BM_FastPreviewOfAMove(benchmark::State& state) {
  auto context = BuildContext::detached();
  if (!DesignBuild::build(limit(), libraries(), *context, false, {})) {
    state.SkipWithError("the full build failed");
    return;
  }
  double dx = 0.5;
  for (auto _ : state) {
    auto built = DesignBuild::build(moved(dx), libraries(), *context, true, {});
    benchmark::DoNotOptimize(built);
    dx = -dx;
  }
}

// Generation N builds on the blocking pool; after a delay generation N+1 is admitted,
// which cancels N's token; the time runs until N's finish answers. The build stops
// between its circuit and board steps and polls the flag inside the board build, the
// fill and the check. In milliseconds the delays land in the circuit (0, 20 ms), the
// board build (60 ms) and the fill (300 to 1700 ms on the limit design under load); in
// per-mille of a full build timed just before, late in the fill and in the check.
// "longest_ms" is the slowest answer of the run: the aim holds for every one.
template <bool OfBuild>
void BM_Supersession(benchmark::State& state) {
  Runtime runtime;
  Editor editor;
  std::uint64_t generation = 0;
  double longest = 0;
  // The design and the library are made before the first timed answer.
  (void)limit();
  (void)library();
  std::chrono::nanoseconds delay = std::chrono::milliseconds(state.range(0));
  if (OfBuild) {
    const auto start = Clock::now();
    auto context = BuildContext::detached();
    (void)DesignBuild::build(limit(), libraries(), *context, false, {});
    delay = (Clock::now() - start) * state.range(0) / 1000;
  }
  for (auto _ : state) {
    // A cold context: the fill is the full one the user's first edit meets.
    auto context = BuildContext::detached();
    auto admitted = editor.begin_preview("p", 1, ++generation);
    if (!admitted) {
      state.SkipWithError("not admitted");
      return;
    }
    Clock::time_point answered;
    std::string answer;
    std::thread running([&] {
      auto built = runtime.block_on(build_design_async(runtime, limit(), libraries(), context,
                                                        admitted->token, false));
      PreviewOutcome outcome = std::unexpected(std::string());
      if (built) {
        outcome = std::pair(limit(), std::move(*built));
      } else {
        outcome = std::unexpected(built.error());
      }
      auto reply = editor.finish_preview("p", admitted->sequence, std::move(outcome));
      answered = Clock::now();
      answer = reply ? "reply" : reply.error();
    });
    std::this_thread::sleep_for(delay);
    const Clock::time_point admitted_at = Clock::now();
    (void)editor.begin_preview("p", 1, ++generation);
    running.join();
    if (answer != SUPERSEDED) {
      state.SkipWithError(("answered " + answer).c_str());
      return;
    }
    const double seconds = std::chrono::duration<double>(answered - admitted_at).count();
    longest = std::max(longest, seconds);
    state.SetIterationTime(seconds);
  }
  state.counters["longest_ms"] = longest * 1000.0;
}

// "commit_edit" of the previewed design: the take, the revision write and the cache copy.
void BM_ReusingCommit(benchmark::State& state) {
  const auto root = std::filesystem::temp_directory_path() / "korvane-preview-bench";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  ProjectStore store(root);
  Project project = store.create_project("Bench").value();
  auto context = BuildContext::detached();
  auto built = DesignBuild::build(limit(), libraries(), *context, false, {});
  if (!built) {
    state.SkipWithError("the build failed");
    return;
  }
  Editor editor;
  std::uint64_t generation = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto admitted = editor.begin_preview(project.id, project.epoch, ++generation);
    (void)editor.finish_preview(project.id, admitted->sequence, std::pair(limit(), *built));
    auto claim = store.begin_change(project.id, project.epoch).value();
    state.ResumeTiming();
    auto taken = editor.take_preview(project.id, claim.ticket.epoch, limit());
    if (!taken) {
      state.SkipWithError("the preview was not taken");
      return;
    }
    auto cached = std::make_shared<const DesignBuild>(*taken);
    auto committed =
        store.commit_revision(claim.ticket, taken->store_view(),
                              store.history_entry("edit", RevisionSource::editor), {}, std::nullopt);
    store.release_change(claim.ticket.change_id);
    if (!committed) {
      state.SkipWithError(committed.error().c_str());
      return;
    }
    project = std::move(*committed);
    benchmark::DoNotOptimize(cached);
  }
  std::filesystem::remove_all(root);
}

BENCHMARK(BM_FullBuild)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FastPreviewOfAMove)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_TEMPLATE(BM_Supersession, false)
    ->Arg(0)
    ->Arg(20)
    ->Arg(60)
    ->Arg(300)
    ->Arg(600)
    ->Arg(1700)
    ->ArgName("delay_ms")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_TEMPLATE(BM_Supersession, true)
    ->Arg(860)
    ->Arg(900)
    ->ArgName("permille_of_build")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_ReusingCommit)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
