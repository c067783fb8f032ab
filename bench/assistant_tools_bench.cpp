// The assistant's two main tools against the work they wrap, each beside its reference
// in the same run: build_design of a one-part change through the handler, the
// dispatcher, the commit and the answer with its report, against the build of the
// changed design alone (the example board and the limit design); and get_design of the
// limit design (summary, report, 400 nets, pin choices) against reading the same design
// from its text.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "copilot/tools/context.hpp"
#include "copilot/tools/dispatch.hpp"
#include "design/build.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/patch.hpp"
#include "kv-model/write_design.hpp"
#include "library/kicad.hpp"
#include "library/library.hpp"
#include "example_designs.hpp"
#include "store/project_store.hpp"

namespace {

using namespace korvane;

using bench_designs::design;
using bench_designs::library;

// A one-part change: the design's first part with another value (the limit design
// already holds as many parts as a design may).
kv_json::Value one_part_change(const kv_model::Design& d) {
  const auto& first = d.parts.front();
  kv_json::Object part;
  part.insert("id", kv_json::Value(first.id));
  part.insert("part", kv_json::Value(first.part));
  part.insert("value", kv_json::Value("4k7"));
  if (first.package) part.insert("package", kv_json::Value(*first.package));
  kv_json::Array parts;
  parts.push_back(kv_json::Value(std::move(part)));
  kv_json::Object changes;
  changes.insert("parts", kv_json::Value(std::move(parts)));
  kv_json::Object arguments;
  arguments.insert("changes", kv_json::Value(std::move(changes)));
  return kv_json::Value(std::move(arguments));
}

Runtime& runtime() {
  static Runtime shared(RuntimeOptions{2, {}});
  return shared;
}

DesignBuild built(const kv_model::Design& d) {
  auto context = BuildContext::detached();
  return DesignBuild::build(d, BuildLibrary{library(), nullptr}, *context, false, {}).value();
}

SharedToolContext turn(std::int64_t which) {
  return std::make_shared<ToolContext>(runtime(), built(design(which)),
                                       BuildLibrary{library(), nullptr}, BuildContext::detached());
}

void BM_BuildDesignTool(benchmark::State& state) {
  auto context = turn(state.range(0));
  ChatToolHandler handler(context, ToolKind::build_design);
  brannox_ai::agent::ToolCall call;
  call.arguments = one_part_change(design(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    // Every round builds the same change on the design the turn began with, afresh.
    context->state.design = context->start_build.design;
    context->state.budgets = TurnBudgets{};
    context->build_context = BuildContext::detached();
    state.ResumeTiming();
    auto answer = handler.call(call);
    if (answer.result_type != "success") {
      state.SkipWithError(answer.text_result_for_llm.substr(0, 300).c_str());
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
}

void BM_BuildAlone(benchmark::State& state) {
  auto changes =
      kv_model::parse_changes(*one_part_change(design(state.range(0))).object().find("changes"));
  const kv_model::Design changed =
      kv_model::apply_changes(design(state.range(0)), std::move(*changes)).value();
  for (auto _ : state) {
    auto context = BuildContext::detached();
    auto build = DesignBuild::build(changed, BuildLibrary{library(), nullptr}, *context, false, {});
    benchmark::DoNotOptimize(build);
  }
}

void BM_GetDesignTool(benchmark::State& state) {
  auto context = turn(1);
  ChatToolHandler handler(context, ToolKind::get_design);
  brannox_ai::agent::ToolCall call;
  call.arguments = kv_json::Value(kv_json::Object{});
  for (auto _ : state) {
    auto answer = handler.call(call);
    benchmark::DoNotOptimize(answer);
  }
}

void BM_ParseDesignText(benchmark::State& state) {
  const std::string text = kv_json::to_compact(*kv_model::write_design(design(1)));
  for (auto _ : state) {
    auto value = kv_json::parse_json_value(text);
    auto read = kv_model::parse_design(*value);
    benchmark::DoNotOptimize(read);
  }
}

BENCHMARK(BM_BuildDesignTool)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BuildAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GetDesignTool)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseDesignText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
