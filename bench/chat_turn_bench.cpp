// A chat turn's context assembly against reading the design once: a turn must not cost
// what reading its design costs. The assembly is what the turn makes before its session
// opens: the settings snapshot, the selection note of 24 entries over the limit design,
// and the system prompt. The reference parses the same design's text. The prompt's size
// is reported in bytes and characters, with and without the pictures paragraph.
//
// A whole scripted turn through the stand-in agent (get_design, one build_design, a reply,
// the commit), with a warm runtime, against the bare build of the same change plus the
// parse of the design's text.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "chat_whole_turn.hpp"
#include "copilot/chat_checks.hpp"
#include "design/build.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/patch.hpp"
#include "library/kicad.hpp"
#include "library/library.hpp"
#include "copilot/session_setup.hpp"
#include "copilot/system_prompt.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/design.hpp"
#include "kv-model/text.hpp"
#include "kv-model/write_design.hpp"
#include "limit_design.hpp"

namespace {

const kv_model::Design& design() {
  static const kv_model::Design d = limit_design();
  return d;
}

std::vector<std::string> selection() {
  std::vector<std::string> out;
  for (const kv_model::Part& p : design().parts) {
    out.push_back(p.id);
    if (out.size() == 30) break;
  }
  return out;
}

void BM_ContextAssembly(benchmark::State& state) {
  korvane::Settings settings;
  settings.ai = korvane::CopilotProvider{};
  settings.model = "gpt-test";
  const std::vector<std::string> entries = selection();
  for (auto _ : state) {
    auto provider = korvane::settings_provider(settings);
    auto picked = korvane::pick_selection(entries);
    auto note = korvane::selection_note(design(), picked);
    auto prompt = korvane::build_system_prompt(true);
    benchmark::DoNotOptimize(provider);
    benchmark::DoNotOptimize(note);
    benchmark::DoNotOptimize(prompt);
  }
  const std::string with = korvane::build_system_prompt(true);
  const std::string without = korvane::build_system_prompt(false);
  state.counters["promptBytes"] = static_cast<double>(with.size());
  state.counters["promptChars"] = static_cast<double>(kv_model::char_count(with));
  state.counters["noPicturesBytes"] = static_cast<double>(without.size());
  state.counters["noPicturesChars"] = static_cast<double>(kv_model::char_count(without));
}

void BM_ReferenceParseDesign(benchmark::State& state) {
  const std::string text = kv_json::to_compact(kv_model::write_design(design()).value());
  for (auto _ : state) {
    auto parsed = kv_model::parse_design(*kv_json::parse_json_value(text));
    benchmark::DoNotOptimize(parsed);
  }
  state.counters["designBytes"] = static_cast<double>(text.size());
}

constexpr std::size_t WHOLE_TURNS = 12;

void BM_WholeTurn(benchmark::State& state) { chat_bench::time_turns(state, WHOLE_TURNS); }

void BM_ReferenceBuildAndParse(benchmark::State& state) {
  char pattern[] = "/tmp/korvane-chat-ref-XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(pattern);
  const korvane::SharedLibrary library =
      korvane::load_library_state(dir / "library", std::make_shared<korvane::KicadLibraries>());
  const std::string text = chat_bench::example_text();
  const auto context = korvane::BuildContext::detached();
  std::size_t n = 0;
  for (auto _ : state) {
    auto design = kv_model::parse_design(*kv_json::parse_json_value(text));
    auto changes = kv_model::parse_changes(*kv_json::parse_json_value(chat_bench::change_of(n++)));
    auto changed = kv_model::apply_changes(*design, std::move(*changes));
    auto built = korvane::DesignBuild::build(std::move(*changed), {library, nullptr}, *context, false, {});
    benchmark::DoNotOptimize(built);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace

BENCHMARK(BM_WholeTurn)->Iterations(WHOLE_TURNS)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReferenceBuildAndParse)->Iterations(WHOLE_TURNS)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ContextAssembly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceParseDesign)->Unit(benchmark::kMillisecond);
