// Reading board-house profiles: a generated profile as large as the largest a
// house needs (100 KB) and the test fixtures, text to a validated `Profile`
// beside parsing the same bytes into a value tree alone, in one run; and
// validation alone on the read profile. The records' and checks' cost is the
// difference within each group.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kv-fabs/profile_json.hpp"
#include "kv-fabs/read.hpp"
#include "kv-fabs/validate.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"

namespace {

std::string fixture(const char* name) {
  std::ifstream in(std::filesystem::path(KV_FABS_DATA_DIR) / "profiles" / name, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The full fixture with its processes, stack-ups and services repeated under
// new ids until the text reaches 100 KB.
const std::string& large_profile() {
  static const std::string text = [] {
    auto base = kv_fabs::parse_profile(fixture("full.json"));
    if (!base) return std::string();
    kv_fabs::Profile p = *base;
    const kv_fabs::Profile seed = p;
    std::string out = kv_json::to_json_pretty(p);
    for (int copy = 1; out.size() < 100 * 1024; ++copy) {
      const std::string suffix = "-" + std::to_string(copy);
      for (kv_fabs::Process process : seed.processes) {
        process.id += suffix;
        p.processes.push_back(std::move(process));
      }
      for (kv_fabs::Stackup stackup : seed.stackups) {
        stackup.id += suffix;
        p.stackups.push_back(std::move(stackup));
      }
      for (kv_fabs::Service service : seed.assembly->services) {
        service.id += suffix;
        p.assembly->services.push_back(std::move(service));
      }
      out = kv_json::to_json_pretty(p);
    }
    return out;
  }();
  return text;
}

// The full fixture with 20,000 (or 40,000, to show the growth) more sources,
// each with a title, an address and a date: the shape of a profile that records
// where each of its many figures came from.
constexpr int MANY_SOURCES = 20'000;
std::string make_many_sources_profile(int count) {
  auto base = kv_fabs::parse_profile(fixture("full.json"));
  if (!base) return std::string();
  kv_fabs::Profile p = *base;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    p.sources.push_back(kv_fabs::Source{"source-" + n, "Capabilities page, section " + n,
                                        "https://example.com/capabilities/" + n, "2026-11-27",
                                        std::nullopt});
  }
  return kv_json::to_json_pretty(p);
}
const std::string& many_sources_profile(int count = MANY_SOURCES) {
  static const std::string twenty = make_many_sources_profile(MANY_SOURCES);
  static const std::string forty = make_many_sources_profile(2 * MANY_SOURCES);
  return count == MANY_SOURCES ? twenty : forty;
}

void read_profile(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto profile = kv_fabs::parse_profile(text);
    if (!profile) state.SkipWithError(kv_fabs::to_string(profile.error()).c_str());
    benchmark::DoNotOptimize(profile);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void parse_only(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto value = kv_json::parse_json_value(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The checks alone, on a profile and document read once.
void validate_only(benchmark::State& state, const std::string& text) {
  auto document = kv_fabs::parse_profile_json(text);
  auto profile = document ? kv_fabs::read_profile(*document)
                          : std::expected<kv_fabs::Profile, kv_fabs::ProfileError>(
                                std::unexpected(document.error()));
  if (!profile) {
    state.SkipWithError(kv_fabs::to_string(profile.error()).c_str());
    return;
  }
  for (auto _ : state) {
    auto valid = kv_fabs::validate_profile(*profile, *document);
    if (!valid) state.SkipWithError(kv_fabs::to_string(valid.error()).c_str());
    benchmark::DoNotOptimize(valid);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_LargeProfile(benchmark::State& state) {
  read_profile(state, large_profile());
}
void BM_LargeProfileParseOnly(benchmark::State& state) {
  parse_only(state, large_profile());
}
void BM_LargeProfileValidateOnly(benchmark::State& state) {
  validate_only(state, large_profile());
}
// Validation against the bare parse of the same bytes, timed side by side in
// one run: `validate_per_parse` is the checks' time over the parse's.
void BM_ManySourcesValidate(benchmark::State& state) {
  const std::string& text = many_sources_profile(static_cast<int>(state.range(0)));
  auto document = kv_fabs::parse_profile_json(text);
  auto profile = document ? kv_fabs::read_profile(*document)
                          : std::expected<kv_fabs::Profile, kv_fabs::ProfileError>(
                                std::unexpected(document.error()));
  if (!profile) {
    state.SkipWithError(kv_fabs::to_string(profile.error()).c_str());
    return;
  }
  using Clock = std::chrono::steady_clock;
  Clock::duration parsing{};
  Clock::duration checking{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto value = kv_json::parse_json_value(text);
    const auto t1 = Clock::now();
    auto valid = kv_fabs::validate_profile(*profile, *document);
    const auto t2 = Clock::now();
    if (!valid) state.SkipWithError(kv_fabs::to_string(valid.error()).c_str());
    benchmark::DoNotOptimize(value);
    benchmark::DoNotOptimize(valid);
    parsing += t1 - t0;
    checking += t2 - t1;
  }
  state.counters["validate_per_parse"] =
      std::chrono::duration<double>(checking) / std::chrono::duration<double>(parsing);
  state.counters["sources"] = static_cast<double>(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
void BM_ManySourcesProfile(benchmark::State& state) {
  read_profile(state, many_sources_profile());
}
void BM_ManySourcesParseOnly(benchmark::State& state) {
  parse_only(state, many_sources_profile());
}
BENCHMARK(BM_ManySourcesValidate)->Arg(MANY_SOURCES)->Arg(2 * MANY_SOURCES);
BENCHMARK(BM_ManySourcesProfile);
BENCHMARK(BM_ManySourcesParseOnly);

BENCHMARK(BM_LargeProfile);
BENCHMARK(BM_LargeProfileParseOnly);
BENCHMARK(BM_LargeProfileValidateOnly);

void BM_Fixture(benchmark::State& state, const char* name) {
  static thread_local std::string text;
  text = fixture(name);
  read_profile(state, text);
}
void BM_FixtureParseOnly(benchmark::State& state, const char* name) {
  static thread_local std::string text;
  text = fixture(name);
  parse_only(state, text);
}
void BM_FixtureValidateOnly(benchmark::State& state, const char* name) {
  static thread_local std::string text;
  text = fixture(name);
  validate_only(state, text);
}
BENCHMARK_CAPTURE(BM_Fixture, full, "full.json");
BENCHMARK_CAPTURE(BM_FixtureParseOnly, full, "full.json");
BENCHMARK_CAPTURE(BM_FixtureValidateOnly, full, "full.json");
BENCHMARK_CAPTURE(BM_Fixture, generic, "generic.json");
BENCHMARK_CAPTURE(BM_FixtureParseOnly, generic, "generic.json");

}  // namespace
