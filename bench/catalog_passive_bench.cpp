// The passive pick over a saved list's worth of catalogue records (100,000,
// with attributes written the way the catalogue services write them), beside a
// plain scan that applies the value match to each record's precomputed class
// and parameters; the class and parameter derivation per record; and the
// pricing of a 1,000-line bill of materials beside building the index of its parts.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "kv-catalog/passive.hpp"
#include "kv-catalog/pricing.hpp"
#include "kv-model/values.hpp"

namespace {

using namespace kv_catalog;

constexpr double E12[] = {1.0, 1.2, 1.5, 1.8, 2.2, 2.7, 3.3, 3.9, 4.7, 5.6, 6.8, 8.2};
constexpr const char* PACKAGES[] = {"0402", "0603", "0805", "1206"};
constexpr const char* DIELECTRICS[] = {"X7R", "X5R", "C0G", "NP0", "Y5V"};
constexpr const char* COLORS[] = {"Red", "Green", "Blue", "White", "Yellow", "Emerald"};

std::string si(double v, kv_model::Quantity q) {
  std::string s = kv_model::format_si(v, q);
  std::erase(s, ' ');
  return s;
}

std::vector<CatalogPart> make_records(std::size_t n) {
  std::mt19937_64 rng(125);
  std::vector<CatalogPart> out;
  out.reserve(n);
  using Q = kv_model::Quantity;
  for (std::size_t i = 0; i < n; ++i) {
    CatalogPart p =
        CatalogPart::make("C" + std::to_string(1000 + i), "basic-list", 1'795'000'000'000);
    const double e = E12[rng() % 12];
    p.package = PACKAGES[rng() % 4];
    p.jlc = static_cast<JlcClass>(rng() % 3);
    p.stock = rng() % 100'000;
    p.prices = {{1, 0.001 * static_cast<double>(rng() % 50 + 1)}, {100, 0.0008}};
    switch (rng() % 10) {
      case 0:
      case 1:
      case 2: {
        const double ohms = e * std::pow(10.0, static_cast<double>(rng() % 7));
        p.category = "Resistors";
        p.subcategory = "Chip Resistor - Surface Mount";
        p.attributes = {{"Resistance", si(ohms, Q::Resistance)},
                        {"Tolerance", rng() % 2 ? "±1%" : "±5%"},
                        {"Power(Watts)", rng() % 2 ? "100mW" : "62.5mW"},
                        {"Type", "Thick Film Resistors"}};
        p.description = si(ohms, Q::Resistance) + " 1% " + *p.package;
        break;
      }
      case 3:
      case 4:
      case 5: {
        const double farads = e * std::pow(10.0, -12.0 + static_cast<double>(rng() % 7));
        p.category = "Capacitors";
        p.subcategory = "Multilayer Ceramic Capacitors MLCC - SMD/SMT";
        const int volts[] = {6, 10, 16, 25, 50};
        p.attributes = {{"Capacitance", si(farads, Q::Capacitance)},
                        {"Voltage Rated", std::to_string(volts[rng() % 5]) + "V"},
                        {"Temperature Coefficient", DIELECTRICS[rng() % 5]},
                        {"Tolerance", "±10%"}};
        p.description = si(farads, Q::Capacitance) + " " + *p.package + " MLCC";
        break;
      }
      case 6: {
        const double henries = e * std::pow(10.0, -7.0 + static_cast<double>(rng() % 4));
        p.category = "Inductors, Coils, Chokes";
        p.subcategory = "Power Inductors";
        p.attributes = {{"Inductance", si(henries, Q::Inductance)},
                        {"Rated Current", "1.2A"},
                        {"Tolerance", "±20%"}};
        break;
      }
      case 7: {
        p.category = "Optoelectronics";
        p.subcategory = "LED Indication - Discrete";
        p.attributes = {{"Emitted Color", COLORS[rng() % 6]}, {"Forward Current", "20mA"}};
        p.description = "LED " + *p.package;
        break;
      }
      case 8: {
        const double mhz[] = {8, 12, 16, 25, 32};
        p.category = "Crystals, Oscillators, Resonators";
        p.subcategory = "Crystals";
        p.package = "SMD3225-4P";
        p.attributes = {{"Frequency", si(mhz[rng() % 5] * 1e6, Q::Frequency)},
                        {"Load Capacitance", rng() % 2 ? "18pF" : "12pF"},
                        {"Frequency Stability", "±20ppm"}};
        break;
      }
      default:
        p.category = "Embedded Processors & Controllers";
        p.subcategory = "Microcontrollers";
        p.description = "32-bit MCU";
        p.attributes = {{"Supply Voltage", "1.8V~3.6V"}};
        break;
    }
    out.push_back(std::move(p));
  }
  for (CatalogPart& p : out) p.derive_params();
  return out;
}

const std::vector<CatalogPart>& records() {
  static const std::vector<CatalogPart> r = make_records(100'000);
  return r;
}

std::vector<ResolvedNeed> needs() {
  const auto make = [](std::string part, std::string value, std::optional<std::string> package,
                       std::optional<double> wv) {
    PassiveNeed n;
    n.part = std::move(part);
    n.value = std::move(value);
    n.package = std::move(package);
    n.working_voltage = wv;
    n.quantity = 10;
    return *ResolvedNeed::from_need(n);
  };
  return {make("resistor", "10k 1%", "0603", {}), make("capacitor", "100nF X7R 16V", "0402", 12.0),
          make("capacitor", "4.7uF", "0805", {}), make("led", "red", "0603", {}),
          make("crystal", "12MHz 18pF", {}, {}),  make("resistor", "4.7k", "0402", {}),
          make("inductor", "2.2uH", {}, {}),      make("capacitor", "10pF C0G", "0402", {}),
          make("resistor", "1M 5%", "0805", {}),  make("led", "green", {}, {})};
}

void BM_ChoosePassive(benchmark::State& state) {
  const auto& list = records();
  const auto ns = needs();
  std::size_t picked = 0;
  for (auto _ : state) {
    for (const ResolvedNeed& n : ns) picked += choose_passive(n, list).picks.size();
  }
  benchmark::DoNotOptimize(picked);
  state.counters["records"] = static_cast<double>(list.size());
}
BENCHMARK(BM_ChoosePassive)->Unit(benchmark::kMillisecond);

// The same scan with needs that no record matches: the cost of the pass
// over the list alone, without candidates to check and rank.
void BM_ChoosePassiveNoMatch(benchmark::State& state) {
  const auto& list = records();
  std::vector<ResolvedNeed> ns = needs();
  for (ResolvedNeed& n : ns) {
    if (n.value) n.value->value *= 1.2345;
    if (n.color) n.color = "uv";
  }
  std::size_t picked = 0;
  for (auto _ : state) {
    for (const ResolvedNeed& n : ns) picked += choose_passive(n, list).picks.size();
  }
  benchmark::DoNotOptimize(picked);
}
BENCHMARK(BM_ChoosePassiveNoMatch)->Unit(benchmark::kMillisecond);

// The reference: the value match over precomputed classes and parameters.
void BM_PlainScan(benchmark::State& state) {
  const auto& list = records();
  std::vector<std::pair<PassiveClass, const Params*>> pre;
  pre.reserve(list.size());
  for (const CatalogPart& p : list) pre.emplace_back(p.passive_class(), &p.params);
  std::vector<PassiveQuery> queries;
  for (const ResolvedNeed& n : needs()) queries.push_back(PassiveQuery::from_need(n));
  std::size_t found = 0;
  for (auto _ : state) {
    for (const PassiveQuery& q : queries) {
      for (const auto& [cls, params] : pre) found += q.matches(cls, *params) ? 1 : 0;
    }
  }
  benchmark::DoNotOptimize(found);
  state.counters["matches"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PlainScan)->Unit(benchmark::kMillisecond);

void BM_PassiveClass(benchmark::State& state) {
  const auto& list = records();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(list[i].passive_class());
    i = (i + 1) % list.size();
  }
}
BENCHMARK(BM_PassiveClass);

void BM_DeriveParams(benchmark::State& state) {
  std::vector<CatalogPart> list(records().begin(), records().begin() + 10'000);
  std::size_t i = 0;
  for (auto _ : state) {
    list[i].derive_params();
    benchmark::DoNotOptimize(list[i].params);
    i = (i + 1) % list.size();
  }
}
BENCHMARK(BM_DeriveParams);

std::vector<BomLine> bom_lines() {
  std::vector<BomLine> lines;
  for (std::size_t i = 0; i < 1000; ++i) {
    lines.push_back({"C" + std::to_string(1000 + i * 7),
                     {"R" + std::to_string(i)},
                     static_cast<std::uint32_t>(i % 4 + 1)});
  }
  return lines;
}

void BM_PriceBom(benchmark::State& state) {
  const std::vector<CatalogPart> parts(records().begin(), records().begin() + 7000);
  const auto lines = bom_lines();
  const BomPricing pricing{"USD", {{"feeder", {JlcClass::extended}, 3.0}}};
  for (auto _ : state) benchmark::DoNotOptimize(price_bom(lines, 5, parts, pricing));
}
BENCHMARK(BM_PriceBom)->Unit(benchmark::kMicrosecond);

void BM_BomIndexOnly(benchmark::State& state) {
  const std::vector<CatalogPart> parts(records().begin(), records().begin() + 7000);
  for (auto _ : state) {
    std::unordered_map<std::string_view, const CatalogPart*> index;
    index.reserve(parts.size());
    for (const CatalogPart& p : parts) index[p.lcsc] = &p;
    benchmark::DoNotOptimize(index);
  }
}
BENCHMARK(BM_BomIndexOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
