// Designs at the document's limits in two shapes (design_shapes.hpp): number-heavy
// (1,000 placed parts, 20,000 track segments, 10,000 vias, 100 zones, about 8.1 MB)
// and text-heavy (40,000 attributes of 200 characters, exactly 8 MiB). Each is read
// from text into records, the "parses" counter giving the read as a multiple of the
// bare parse of the same text in the same run; the number-heavy one is also written
// back in canonical form, against parsing and writing the same JSON with the value
// layer alone. The
// records' cost is the difference between each pair (for writing, against both the
// bare text and a canonical tree made, written and freed). Reading validates;
// validation alone is measured beside it, as a share of a read from text.
#include <benchmark/benchmark.h>

#include <string>

#include "design_shapes.hpp"
#include "kv-json/canonical.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-json/value.hpp"
#include "kv-model/design.hpp"
#include "kv-model/write_design.hpp"
#include "parse_ratio.hpp"

namespace {

using namespace kv_model;

struct Fixture {
  Design design = number_heavy_design();
  std::string text = kv_json::to_compact(write_design(design).value());
  kv_json::Value value = *kv_json::parse_json_value(text);
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

struct TextFixture {
  std::string text = kv_json::to_compact(write_design(text_heavy_design()).value());
};

const TextFixture& text_fixture() {
  static const TextFixture f;
  return f;
}

void set_bytes(benchmark::State& state, const std::string& text) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

void set_bytes(benchmark::State& state) {
  set_bytes(state, fixture().text);
}

void parse_text(const std::string& text) {
  benchmark::DoNotOptimize(kv_json::parse_json_value(text));
}

void read_design_text(benchmark::State& state, const std::string& text) {
  auto design = parse_design(*kv_json::parse_json_value(text));
  if (!design) state.SkipWithError("the design did not read");
  benchmark::DoNotOptimize(design);
}

void BM_ReadValueOnly(benchmark::State& state) {
  const auto& f = fixture();
  run_reference(state, [&] { parse_text(f.text); });
  set_bytes(state);
}

void BM_ReadDesign(benchmark::State& state) {
  const auto& f = fixture();
  run_against(
      state, [&] { parse_text(f.text); }, "parses", [&] { read_design_text(state, f.text); });
  set_bytes(state);
}

void BM_TextHeavyReadValueOnly(benchmark::State& state) {
  const auto& f = text_fixture();
  run_reference(state, [&] { parse_text(f.text); });
  set_bytes(state, f.text);
}

void BM_TextHeavyReadDesign(benchmark::State& state) {
  const auto& f = text_fixture();
  run_against(
      state, [&] { parse_text(f.text); }, "parses", [&] { read_design_text(state, f.text); });
  set_bytes(state, f.text);
}

void BM_ValidateDesign(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(f.design.validate());
  set_bytes(state);
}

void BM_WriteValueOnly(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(kv_json::to_compact(f.value));
  set_bytes(state);
}

// The value layer doing all that write_design's caller pays for: a whole tree made
// (a copy of the parsed one), put in canonical form, written and freed. Writing
// alone (above) makes no tree, so it is the floor rather than the like.
void BM_WriteCanonicalValue(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(kv_json::to_compact(kv_json::canonical_json(f.value)));
  }
  set_bytes(state);
}

void BM_WriteDesign(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(kv_json::to_compact(write_design(f.design).value()));
  set_bytes(state);
}

void BM_SizeValueOnly(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(kv_json::compact_size(f.value));
  set_bytes(state);
}

void BM_SizeDesign(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(check_json_size(f.design, "The design would be"));
  set_bytes(state);
}

BENCHMARK(BM_ReadValueOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDesign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextHeavyReadValueOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextHeavyReadDesign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValidateDesign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteValueOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCanonicalValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteDesign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SizeValueOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SizeDesign)->Unit(benchmark::kMillisecond);

}  // namespace
