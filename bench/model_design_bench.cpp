// A design at the document's limits (1,000 parts, 20,000 track segments, 10,000
// vias, 100 zones), read into records and written back in canonical form, against
// parsing and writing the same JSON with the value layer alone, in one run. The
// records' cost is the difference between each pair (for writing, against both the
// bare text and a canonical tree made, written and freed). Reading validates;
// validation alone is measured beside it, as a share of a read from text.
#include <benchmark/benchmark.h>

#include <string>

#include "kv-json/canonical.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-json/value.hpp"
#include "kv-model/design.hpp"
#include "kv-model/write_design.hpp"
#include "limit_design.hpp"

namespace {

using namespace kv_model;

struct Fixture {
  Design design = limit_design();
  std::string text = kv_json::to_compact(write_design(design).value());
  kv_json::Value value = *kv_json::parse_json_value(text);
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fixture().text.size()));
}

void BM_ReadValueOnly(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(kv_json::parse_json_value(f.text));
  set_bytes(state);
}

void BM_ReadDesign(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    auto value = kv_json::parse_json_value(f.text);
    benchmark::DoNotOptimize(parse_design(*value));
  }
  set_bytes(state);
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
BENCHMARK(BM_ValidateDesign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteValueOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCanonicalValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteDesign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SizeValueOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SizeDesign)->Unit(benchmark::kMillisecond);

}  // namespace
