// Applying a change to designs at the document's limits, in one run, each design in
// two shapes (design_shapes.hpp): number-heavy (1,000 placed parts, 20,000 track
// segments, 10,000 vias, 100 zones, about 8.1 MB) and text-heavy (40,000 attributes
// of 200 characters, exactly 8 MiB). Measured: a one-entry change (one part moved;
// the title set) end to end and stage by stage (copy, patch, trim, validation,
// size), a router output re-sending every automatic track and via, and the
// references an edit is judged against: the design's text parsed by the value layer
// alone (the floor), the text read through parse_design, and write_design to text.
// Every edit, the assistant's included, goes through apply_changes, so an edit
// should cost well under one parse of the document: the "parses" counter gives each
// as a multiple of the bare parse of the same design's text in the same run.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>

#include "design_shapes.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-json/value.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/design.hpp"
#include "kv-model/patch.hpp"
#include "kv-model/write_design.hpp"
#include "parse_ratio.hpp"

namespace {

using namespace kv_model;

// The number-heavy design with a third of its vias made by the router, as its
// tracks are.
Design routed_number_heavy_design() {
  Design design = number_heavy_design();
  for (std::size_t i = 0; i < design.layout.vias.size(); i += 3) {
    design.layout.vias[i].auto_routed = true;
  }
  return design;
}

Changes one_part_moved() {
  Changes changes;
  changes.layout.emplace();
  Placement placement;
  placement.at = XyPair{Expr{12.5}, Expr{40.0}};
  placement.rotate = Expr{90.0};
  changes.layout->place.emplace(*parse_part_path("p500"), placement);
  return changes;
}

// What the router hands back after rerouting every net unchanged.
Changes router_output(const Design& design) {
  AutoRoutes routes;
  for (const auto& track : design.layout.tracks) {
    if (track.auto_routed) routes.tracks.push_back(track);
  }
  for (const auto& via : design.layout.vias) {
    if (via.auto_routed) routes.vias.push_back(via);
  }
  Changes changes;
  changes.layout.emplace();
  changes.layout->auto_routes = std::move(routes);
  return changes;
}

// Every track sent again as an entry: each replaces its namesake in place.
Changes every_track_replaced(const Design& design) {
  Changes changes;
  changes.layout.emplace();
  changes.layout->tracks = design.layout.tracks;
  return changes;
}

// Every part removed: each takes its placement and every other reference with it.
Changes every_part_removed(const Design& design) {
  Changes changes;
  for (const auto& part : design.parts) changes.remove_parts.push_back(part.id);
  return changes;
}

Changes title_set() {
  Changes changes;
  changes.title = "CCC";
  return changes;
}

struct Fixture {
  Design design = routed_number_heavy_design();
  std::string text = kv_json::to_compact(write_design(design).value());
  Changes move = one_part_moved();
  Changes reroute = router_output(design);
  Changes retrack = every_track_replaced(design);
  Changes unpart = every_part_removed(design);
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

struct TextFixture {
  Design design = text_heavy_design();
  std::string text = kv_json::to_compact(write_design(design).value());
};

const TextFixture& text_fixture() {
  static const TextFixture f;
  return f;
}

// The bare parse of each shape's text: the unit of the "parses" counters.
void parse_number_heavy() {
  benchmark::DoNotOptimize(kv_json::parse_json_value(fixture().text));
}
void parse_text_heavy() {
  benchmark::DoNotOptimize(kv_json::parse_json_value(text_fixture().text));
}

template <class Body>
void number_heavy(benchmark::State& state, Body body) {
  run_against(state, parse_number_heavy, "parses", body);
}
template <class Body>
void text_heavy(benchmark::State& state, Body body) {
  run_against(state, parse_text_heavy, "parses", body);
}

void BM_RefParseValue(benchmark::State& state) {
  run_reference(state, parse_number_heavy);
}

void BM_ApplyOneMove(benchmark::State& state) {
  const auto& f = fixture();
  number_heavy(state, [&] { benchmark::DoNotOptimize(apply_changes(f.design, Changes(f.move))); });
}

void BM_ApplyTitle(benchmark::State& state) {
  const auto& f = fixture();
  const Changes title = title_set();
  number_heavy(state, [&] { benchmark::DoNotOptimize(apply_changes(f.design, Changes(title))); });
}

void BM_TextHeavyRefParseValue(benchmark::State& state) {
  run_reference(state, parse_text_heavy);
}

void BM_TextHeavyApplyTitle(benchmark::State& state) {
  const auto& f = text_fixture();
  const Changes title = title_set();
  text_heavy(state, [&] {
    auto changed = apply_changes(f.design, Changes(title));
    if (!changed) state.SkipWithError("the change was refused");
    benchmark::DoNotOptimize(changed);
  });
}

// The stages of a change on the text-heavy design, each against its parse.
void BM_TextHeavyStageCopy(benchmark::State& state) {
  const auto& f = text_fixture();
  text_heavy(state, [&] {
    Design copy = f.design;
    benchmark::DoNotOptimize(copy);
  });
}

void BM_TextHeavyStageTrim(benchmark::State& state) {
  const auto& f = text_fixture();
  Design copy = f.design;
  // Trimming a trimmed design changes nothing, so one copy serves every iteration.
  text_heavy(state, [&] {
    copy.trim_text();
    benchmark::DoNotOptimize(copy);
  });
}

// The checks and the size of a copy, as a change meets them: what later walks cost
// depends on how the copy laid the design out in memory.
void BM_TextHeavyStageValidate(benchmark::State& state) {
  const Design copy = text_fixture().design;
  text_heavy(state, [&] { benchmark::DoNotOptimize(copy.validate()); });
}

void BM_TextHeavyStageSize(benchmark::State& state) {
  const Design copy = text_fixture().design;
  text_heavy(state,
             [&] { benchmark::DoNotOptimize(check_json_size(copy, "The design would be")); });
}

void BM_StageCopy(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    Design copy = f.design;
    benchmark::DoNotOptimize(copy);
  }
}

void BM_StagePatch(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    Design copy = f.design;
    Changes changes = f.move;
    state.ResumeTiming();
    ModelErrors errors;
    patch_design(errors, copy, std::move(changes));
    benchmark::DoNotOptimize(errors);
    state.PauseTiming();
    copy = Design{};
    state.ResumeTiming();
  }
}

void BM_StageTrim(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    Design copy = f.design;
    state.ResumeTiming();
    copy.trim_text();
    benchmark::DoNotOptimize(copy);
    state.PauseTiming();
    copy = Design{};
    state.ResumeTiming();
  }
}

void BM_StageValidate(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(f.design.validate());
}

void BM_StageSize(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(check_json_size(f.design, "The design would be"));
}

void BM_RefParseDesign(benchmark::State& state) {
  const auto& f = fixture();
  number_heavy(state, [&] {
    auto value = kv_json::parse_json_value(f.text);
    benchmark::DoNotOptimize(parse_design(*value));
  });
}

void BM_RefWriteDesign(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(kv_json::to_compact(write_design(f.design).value()));
}

// The record is copied outside the timing: its maker builds it, the change consumes it.
void apply_large(benchmark::State& state, const Changes& record) {
  const auto& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    Changes changes = record;
    state.ResumeTiming();
    auto changed = apply_changes(f.design, std::move(changes));
    if (!changed) state.SkipWithError("the change was refused");
    benchmark::DoNotOptimize(changed);
  }
}

void BM_ApplyRouterOutput(benchmark::State& state) {
  apply_large(state, fixture().reroute);
}

void BM_ApplyEveryTrackReplaced(benchmark::State& state) {
  apply_large(state, fixture().retrack);
}

// The patch alone: what the removals leave need not pass validation.
void BM_PatchEveryPartRemoved(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    Design copy = f.design;
    Changes changes = f.unpart;
    state.ResumeTiming();
    ModelErrors errors;
    patch_design(errors, copy, std::move(changes));
    if (!errors.errors.empty()) state.SkipWithError("a removal found nothing");
    benchmark::DoNotOptimize(copy);
    state.PauseTiming();
    copy = Design{};
    state.ResumeTiming();
  }
}

BENCHMARK(BM_RefParseValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyOneMove)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyTitle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextHeavyRefParseValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextHeavyApplyTitle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextHeavyStageCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextHeavyStageTrim)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextHeavyStageValidate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextHeavyStageSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StagePatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageTrim)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageValidate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefParseDesign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefWriteDesign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyRouterOutput)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyEveryTrackReplaced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatchEveryPartRemoved)->Unit(benchmark::kMillisecond);

}  // namespace
