// Natural name order against plain byte order, sorting the same 100,000
// designators and pin numbers in the same run: the figure that matters is the
// ratio of BM_SortNatural to BM_SortBytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "kv-library/footprint/generators/bga.hpp"
#include "kv-library/names.hpp"

namespace {

// Designators (R1..., C12, U3A) and pin numbers (1..., A1..., AB12), shuffled.
const std::vector<std::string>& names() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    const char* prefixes[] = {"R", "C", "U", "D", "L", "J", "Q", "TP", "FB", "SW"};
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> number(1, 2000);
    while (out.size() < 60000) {
      std::string n = prefixes[out.size() % 10] + std::to_string(number(rng));
      if (out.size() % 7 == 0) n += 'A';
      out.push_back(std::move(n));
    }
    for (int pin = 1; out.size() < 80000; ++pin) out.push_back(std::to_string(pin % 1024 + 1));
    for (std::uint32_t k = 0; out.size() < 100000; ++k) {
      out.push_back(*kv_library::ball_row_name(k % 40) + std::to_string(k % 39 + 1));
    }
    std::shuffle(out.begin(), out.end(), rng);
    return out;
  }();
  return all;
}

std::vector<std::string_view> views() {
  return {names().begin(), names().end()};
}

void BM_SortNatural(benchmark::State& state) {
  const std::vector<std::string_view> source = views();
  for (auto _ : state) {
    std::vector<std::string_view> v = source;
    std::stable_sort(v.begin(), v.end(), kv_library::NameLess{});
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}
BENCHMARK(BM_SortNatural)->Unit(benchmark::kMillisecond);

void BM_SortBytes(benchmark::State& state) {
  const std::vector<std::string_view> source = views();
  for (auto _ : state) {
    std::vector<std::string_view> v = source;
    std::stable_sort(v.begin(), v.end());
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}
BENCHMARK(BM_SortBytes)->Unit(benchmark::kMillisecond);

}  // namespace
