// The library and wizard commands over loopback against the library calls they wrap, in
// the same run: "search_library" against a bare Library::search of the same query on the
// built-in library, "check_part_draft" of a 100-pin draft against validate_draft and
// suggest_footprint called directly, and "reload_library" against assemble_library.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "kv-json/parse.hpp"
#include "kv-library/wizard/draft.hpp"
#include "kv-library/wizard/suggest.hpp"
#include "kv-library/wizard/validate.hpp"
#include "library/commands.hpp"
#include "program_fixture.hpp"
#include "wizard/commands.hpp"

namespace {

using korvane::testing::InProcessProgram;

constexpr std::string_view SEARCH_TEXT = "ldo regulator 3.3";

struct Program : InProcessProgram {
  Program() : InProcessProgram(4) {
    korvane::register_library_commands(shell.dispatcher);
    korvane::register_wizard_commands(shell.dispatcher);
    (void)desktop->library();
  }
};

Program& program() {
  static Program* instance = new Program();  // never torn down: workers may still be parked
  return *instance;
}

// A 100-pin microcontroller-like draft in an LQFP-100 the suggester reads from its words.
std::string hundred_pin_draft() {
  std::string pins;
  for (int i = 1; i <= 100; ++i) {
    if (i > 1) pins += ",";
    const bool ground = i % 25 == 0;
    const bool supply = i % 25 == 1;
    pins += R"({"number":")" + std::to_string(i) + R"(","name":")" +
            (ground   ? "VSS" + std::to_string(i)
             : supply ? "VDD" + std::to_string(i)
                      : "PA" + std::to_string(i)) +
            R"(","type":")" + (ground || supply ? "power-in" : "bidirectional") + R"("})";
  }
  return R"({"version":1,"name":"BENCH100","description":"A 100-pin test microcontroller.",)"
         R"("category":"mcu","keywords":["mcu"],"manufacturer":"Bench","mpns":["BENCH100"],)"
         R"("reference":"U","pins":[)" +
         pins +
         R"(],"packages":[{"name":"LQFP-100","description":"LQFP-100 14x14 mm 0.5 mm pitch"}]})";
}

void BM_SearchLibraryCommand(benchmark::State& state) {
  Program& p = program();
  auto client = p.connect();
  const std::string body = R"({"query":{"text":")" + std::string(SEARCH_TEXT) + R"("}})";
  for (auto _ : state) {
    auto reply = p.invoke(*client, "search_library", body);
    if (reply.status != 200) state.SkipWithError("search refused");
    benchmark::DoNotOptimize(reply.body);
  }
}

void BM_SearchLibraryBare(benchmark::State& state) {
  auto library = program().desktop->library();
  kv_library::LibraryQuery query;
  query.text = std::string(SEARCH_TEXT);
  query.limit = 20;
  for (auto _ : state) {
    auto guard = library->read_library();
    benchmark::DoNotOptimize(guard->search(query));
  }
}

void BM_CheckPartDraftCommand(benchmark::State& state) {
  Program& p = program();
  auto client = p.connect();
  const std::string body = R"({"draft":)" + hundred_pin_draft() + "}";
  for (auto _ : state) {
    auto reply = p.invoke(*client, "check_part_draft", body);
    if (reply.status != 200) state.SkipWithError("check refused");
    benchmark::DoNotOptimize(reply.body);
  }
}

void BM_CheckPartDraftBare(benchmark::State& state) {
  auto library = program().desktop->library();
  const auto value = kv_json::parse_json_value(hundred_pin_draft());
  const auto draft = kv_library::parse_draft(*value);
  if (!draft) {
    state.SkipWithError("the draft does not read");
    return;
  }
  kv_library::SuggestionInput input;
  for (const auto& pin : draft->pins) input.pin_numbers.push_back(*pin.number);
  for (auto _ : state) {
    auto guard = library->read_library();
    benchmark::DoNotOptimize(kv_library::validate_draft(*draft, *guard));
    benchmark::DoNotOptimize(
        kv_library::suggest_footprint(*draft->packages.front().description, input));
  }
}

void BM_ReloadLibraryCommand(benchmark::State& state) {
  Program& p = program();
  auto client = p.connect();
  for (auto _ : state) {
    auto reply = p.invoke(*client, "reload_library");
    if (reply.status != 200) state.SkipWithError("reload refused");
    benchmark::DoNotOptimize(reply.body);
  }
}

void BM_AssembleLibraryBare(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(korvane::assemble_library({}, {}));
  }
}

BENCHMARK(BM_SearchLibraryCommand)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchLibraryBare)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckPartDraftCommand)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckPartDraftBare)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReloadLibraryCommand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssembleLibraryBare)->Unit(benchmark::kMillisecond);

}  // namespace
