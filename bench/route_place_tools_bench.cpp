// The status-line reporter runs on the router's threads for every progress record; its
// cost per record against the bare lock it takes. The place_parts and route_board tools
// on the README's example, against the bare placement and routing runs they wrap.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <unistd.h>

#include "copilot/tools/context.hpp"
#include "copilot/tools/dispatch.hpp"
#include "copilot/tools/progress_lines.hpp"
#include "kv-json/parse.hpp"
#include "layout/place_job.hpp"
#include "layout/route_job.hpp"
#include "library/kicad.hpp"
#include "library/library.hpp"
#include "store/project_store.hpp"

namespace {

using namespace korvane;

// The example design, the library and a runtime, made once.
struct Example {
  Runtime runtime{RuntimeOptions{2, {}}};
  SharedLibrary library;
  kv_model::Design design;
  std::shared_ptr<BuildContext> build_context = BuildContext::detached();
  std::optional<DesignBuild> start;

  Example() {
    const auto root = std::filesystem::temp_directory_path() /
                      ("korvane-bench-library-" + std::to_string(::getpid()));
    library = load_library_state(root, std::make_shared<KicadLibraries>());
    std::ifstream in(KV_EXAMPLE_DESIGN, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto value = kv_json::parse_json_value(text);
    if (value) {
      if (auto read = design_from_value(*value)) design = std::move(*read);
    }
    auto built = DesignBuild::build(design, {library, nullptr}, *build_context, false, {});
    if (built) start = std::move(*built);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  bool ok() const { return start.has_value(); }

  ToolResult call(ToolKind kind, std::string_view arguments) {
    auto context = std::make_shared<ToolContext>(runtime, *start, BuildLibrary{library, nullptr},
                                                 build_context);
    auto value = kv_json::parse_json_value(arguments);
    return runtime.block_on(dispatch_tool(context, kind, std::move(*value)));
  }
};

Example& example() {
  static Example made;
  return made;
}

void BM_PlacePartsTool(benchmark::State& state) {
  Example& ex = example();
  if (!ex.ok()) return state.SkipWithError("the example didn't build");
  for (auto _ : state) benchmark::DoNotOptimize(ex.call(ToolKind::place_parts, "{}"));
}
BENCHMARK(BM_PlacePartsTool)->Unit(benchmark::kMillisecond);

void BM_ReferencePlaceDesign(benchmark::State& state) {
  Example& ex = example();
  if (!ex.ok()) return state.SkipWithError("the example didn't build");
  for (auto _ : state) {
    benchmark::DoNotOptimize(ex.runtime.block_on(
        layout::place_design(ex.runtime, ex.design, {ex.library, nullptr}, ex.build_context,
                             "jlcpcb", jobs::Request{}, CancellationToken(), {})));
  }
}
BENCHMARK(BM_ReferencePlaceDesign)->Unit(benchmark::kMillisecond);

void BM_RouteBoardTool(benchmark::State& state) {
  Example& ex = example();
  if (!ex.ok()) return state.SkipWithError("the example didn't build");
  for (auto _ : state) benchmark::DoNotOptimize(ex.call(ToolKind::route_board, R"({"timeLimit":5})"));
}
BENCHMARK(BM_RouteBoardTool)->Unit(benchmark::kMillisecond);

void BM_ReferenceRouteDesign(benchmark::State& state) {
  Example& ex = example();
  if (!ex.ok()) return state.SkipWithError("the example didn't build");
  for (auto _ : state) {
    jobs::RouteRequest request;
    request.time_limit = 5;
    benchmark::DoNotOptimize(ex.runtime.block_on(
        layout::route_design(ex.runtime, ex.design, {ex.library, nullptr}, ex.build_context,
                             std::move(request), CancellationToken(), CancellationToken(), {})));
  }
}
BENCHMARK(BM_ReferenceRouteDesign)->Unit(benchmark::kMillisecond);

void BM_ReportRouteProgress(benchmark::State& state) {
  std::size_t lines = 0;
  auto reporter = korvane::route_progress_reporter([&](std::string_view) { ++lines; });
  std::uint64_t done = 0;
  for (auto _ : state) {
    korvane::report_route_progress(*reporter, kv_route::RouteProgress{0, done++ % 57, 57, 1});
  }
  benchmark::DoNotOptimize(lines);
}
BENCHMARK(BM_ReportRouteProgress);

void BM_ReferenceMutexLockUnlock(benchmark::State& state) {
  std::mutex lock;
  std::uint64_t n = 0;
  for (auto _ : state) {
    const std::lock_guard guard(lock);
    benchmark::DoNotOptimize(++n);
  }
}
BENCHMARK(BM_ReferenceMutexLockUnlock);

}  // namespace
