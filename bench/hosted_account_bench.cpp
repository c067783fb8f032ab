// Reading the service's answers against a plain parse of the same texts: a
// 200-tier list and an ended turn, shaped as the service sends them.
#include <benchmark/benchmark.h>

#include <string>

#include "brannox-ai/account/records.hpp"
#include "kv-json/parse.hpp"

namespace {

using namespace brannox_ai::account;

std::string tier_list(int n) {
  TiersResponse list;
  list.default_tier = "tier-0";
  for (int i = 0; i < n; ++i) {
    list.tiers.push_back({"tier-" + std::to_string(i), "Tier " + std::to_string(i),
                          "Quick and inexpensive. Good for small edits, questions and simple designs.",
                          "gpt-6.2-sol", i % 2 ? "high" : "medium", true, 50000 + i, 260000, 32000});
  }
  return write_tiers_response(list);
}

const std::string ENDED =
    R"({"turn":{"id":"turn_01HZX3","product":"korvane","kind":"design","tier":"balanced",)"
    R"("model":"gpt-6.2-sol","status":"ended","outcome":"completed","requests":4,)"
    R"("inputTokens":18234,"cachedTokens":12000,"cacheWriteTokens":3000,"outputTokens":2211,)"
    R"("reasoningTokens":812,"chargedMicros":41250,"startedAt":"2026-12-20T08:00:00Z",)"
    R"("endedAt":"2026-12-20T08:00:41Z"},"balanceMicros":4958750})";

void BM_TiersRecord(benchmark::State& state) {
  const std::string text = tier_list(200);
  for (auto _ : state) benchmark::DoNotOptimize(read_tiers_response(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
void BM_TiersParseOnly(benchmark::State& state) {
  const std::string text = tier_list(200);
  for (auto _ : state) benchmark::DoNotOptimize(kv_json::parse_json_value(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
void BM_EndedTurnRecord(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(EndedTurn::read_json(ENDED));
}
void BM_EndedTurnParseOnly(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kv_json::parse_json_value(ENDED));
}

BENCHMARK(BM_TiersRecord);
BENCHMARK(BM_TiersParseOnly);
BENCHMARK(BM_EndedTurnRecord);
BENCHMARK(BM_EndedTurnParseOnly);

}  // namespace
