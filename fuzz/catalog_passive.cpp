// Builds a passive need and a list of catalogue records from the input and
// runs the pick and the BOM pricing over them: at most 5 picks and 3 near
// misses, every pick warning-free, and totals that are the sums of the lines.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kv-catalog/passive.hpp"
#include "kv-catalog/pricing.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr const char* PARTS[] = {"resistor", "capacitor", "inductor", "ferrite",
                                 "crystal",  "led",       "fuse",     " Resistor"};
constexpr const char* VALUES[] = {"10k",   "10k 1%", "100nF X7R 16V", "4.7uF",  "12MHz 18pF",
                                  "600R",  "red",    "white",         "1uH 2A", "10k 0.25W",
                                  "bogus", "100pF",  "10uF 6.3V",     ""};
constexpr const char* PACKAGES[] = {"0603", "0402", "0805 (2012 Metric)", "3216-18", "SOT-23", ""};
constexpr const char* SUBCATEGORIES[] = {"Chip Resistor - Surface Mount",
                                         "Multilayer Ceramic Capacitors",
                                         "Power Inductors",
                                         "Ferrite Beads",
                                         "Crystals",
                                         "LED Indication - Discrete",
                                         "Tantalum Capacitors",
                                         "Other"};
constexpr const char* DIELECTRICS[] = {"C0G", "X7R", "X5R", "Y5V", "Z5U", "NP0", "bad"};
constexpr const char* COLORS[] = {"red", "green", "white", "warm-white"};

template <class T, std::size_t N>
const char* pick(FuzzedDataProvider& in, const T (&table)[N]) {
  return table[in.ConsumeIntegralInRange<std::size_t>(0, N - 1)];
}

std::optional<double> maybe(FuzzedDataProvider& in, double base) {
  if (!in.ConsumeBool()) return std::nullopt;
  const int step = in.ConsumeIntegralInRange<int>(-2, 2);
  return step == 0 ? base : base * (1.0 + step * 0.0000006);
}

kv_catalog::CatalogPart make_record(FuzzedDataProvider& in, std::size_t i) {
  using namespace kv_catalog;
  const unsigned number = in.ConsumeIntegralInRange<unsigned>(0, 40);
  CatalogPart p = CatalogPart::make(number == 0 ? "CX" : "C" + std::to_string(number),
                                    in.ConsumeBool() ? "jlcpcb" : "jlcsearch",
                                    in.ConsumeIntegralInRange<std::int64_t>(-5, 5));
  p.subcategory = pick(in, SUBCATEGORIES);
  if (in.ConsumeBool()) p.package = pick(in, PACKAGES);
  if (in.ConsumeBool()) p.jlc = static_cast<JlcClass>(in.ConsumeIntegralInRange<int>(0, 2));
  if (in.ConsumeBool()) p.stock = in.ConsumeIntegralInRange<std::uint64_t>(0, 5000);
  if (in.ConsumeBool()) p.stock_checked_at = in.ConsumeIntegral<std::int32_t>();
  const int breaks = in.ConsumeIntegralInRange<int>(0, 3);
  std::uint64_t min = in.ConsumeIntegralInRange<std::uint64_t>(0, 100);
  for (int b = 0; b < breaks; ++b) {
    p.prices.push_back({min, in.ConsumeFloatingPointInRange<double>(0.0, 2.0)});
    min += in.ConsumeIntegralInRange<std::uint64_t>(1, 1000);
  }
  if (in.ConsumeBool()) p.currency = "CNY";
  if (in.ConsumeBool()) p.min_order = in.ConsumeIntegral<std::uint64_t>();
  if (in.ConsumeBool()) p.attrition = in.ConsumeIntegral<std::uint64_t>();
  p.params.resistance = maybe(in, 10'000);
  p.params.capacitance = maybe(in, in.ConsumeBool() ? 1e-7 : 18e-12);
  p.params.inductance = maybe(in, 1e-6);
  p.params.impedance = maybe(in, 600);
  p.params.frequency = maybe(in, 12e6);
  p.params.voltage = maybe(in, in.ConsumeIntegralInRange<int>(1, 100));
  p.params.tolerance = maybe(in, in.ConsumeBool() ? 1 : 5);
  p.params.power = maybe(in, 0.1);
  p.params.current = maybe(in, 2);
  if (in.ConsumeBool()) p.params.dielectric = pick(in, DIELECTRICS);
  if (in.ConsumeBool()) p.params.color = pick(in, COLORS);
  (void)i;
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kv_catalog;
  FuzzedDataProvider in(data, size);
  PassiveNeed need;
  need.part = pick(in, PARTS);
  need.value = pick(in, VALUES);
  if (in.ConsumeBool()) need.package = pick(in, PACKAGES);
  if (in.ConsumeBool()) need.package_aliases.push_back(pick(in, PACKAGES));
  if (in.ConsumeBool()) need.working_voltage = in.ConsumeFloatingPointInRange<double>(-5, 60);
  if (in.ConsumeBool()) need.quantity = in.ConsumeIntegralInRange<std::uint64_t>(0, 3000);
  const int curated = in.ConsumeIntegralInRange<int>(0, 3);
  for (int i = 0; i < curated; ++i) {
    kv_library::Lcsc entry;
    entry.number = "C" + std::to_string(in.ConsumeIntegralInRange<unsigned>(1, 40));
    entry.value = pick(in, VALUES);
    if (in.ConsumeBool()) entry.package = pick(in, PACKAGES);
    if (in.ConsumeBool()) entry.jlc = static_cast<JlcClass>(in.ConsumeIntegralInRange<int>(0, 2));
    if (in.ConsumeBool()) entry.checked = "2026-11-27";
    need.curated.push_back(entry);
  }
  std::vector<CatalogPart> records;
  const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 30);
  for (std::size_t i = 0; i < count; ++i) records.push_back(make_record(in, i));

  if (auto resolved = ResolvedNeed::from_need(need)) {
    const PassivePick p = choose_passive(*resolved, records);
    check(p.picks.size() <= 5 && p.near.size() <= 3 && !p.reason.empty());
    for (const PickEntry& e : p.picks) {
      check(check_candidate(*resolved, e.part, e.curated).reasons.empty());
    }
    for (const PickEntry& e : p.near) {
      check(check_candidate(*resolved, e.part, e.curated).reasons.size() == 1);
    }
  }

  std::vector<BomLine> lines;
  for (const CatalogPart& r : records) {
    lines.push_back({in.ConsumeBool() ? r.lcsc : "c" + r.lcsc.substr(1),
                     {"R1"},
                     in.ConsumeIntegral<std::uint32_t>()});
  }
  lines.push_back({"R-10k", {}, 1});
  const BomPricing pricing{"USD", {{"setup", {JlcClass::extended}, 3.0}}};
  const BomPrice b = price_bom(lines, in.ConsumeIntegral<std::uint32_t>(), records, pricing);
  double parts = 0;
  double fees = 0;
  bool complete = true;
  for (const PricedLine& l : b.lines) {
    if (l.extended_price) parts += *l.extended_price;
    for (const Fee& f : l.fees) fees += f.amount;
    complete = complete && l.problems.empty();
    check(l.charged >= l.needed);
  }
  // Prices are finite and counts at most 2^64, so the sums are finite too.
  check(parts == b.parts);
  check(fees == b.fees);
  check(b.total == b.parts + b.fees);
  check(complete == b.complete);
  return 0;
}
