// The record orderings: the listed cases of each, and on random records with
// NaNs, signed zeros, infinities and repeated keys, that every ordering sorts
// by its keys and keeps equal records in their input order.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "kv-circuit/erc/order.hpp"

namespace {

using namespace kv_circuit;
using kv_model::Quantity;
using kv_model::Rating;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

kv_library::InterfaceType i2c_type() {
  kv_library::InterfaceType t;
  t.id = "i2c";
  t.signals.resize(2);
  t.signals[0].name = "SCL";
  t.signals[1].name = "SDA";
  return t;
}

// IEEE totalOrder spelled out by classes, as a reference for the bit key.
int reference_total(double a, double b) {
  auto rank = [](double v) {
    const bool neg = std::signbit(v);
    if (std::isnan(v)) return neg ? 0 : 7;
    if (std::isinf(v)) return neg ? 1 : 6;
    if (v == 0) return neg ? 3 : 4;
    return neg ? 2 : 5;
  };
  const int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (std::isnan(a)) {  // NaNs of one sign: a larger payload lies further out
    const auto pa = std::bit_cast<std::uint64_t>(a) & 0x7fffffffffffffffULL;
    const auto pb = std::bit_cast<std::uint64_t>(b) & 0x7fffffffffffffffULL;
    if (pa == pb) return 0;
    return (pa < pb) != std::signbit(a) ? -1 : 1;
  }
  if (a == b) return 0;
  return a < b ? -1 : 1;
}

double random_double(std::mt19937_64& rng) {
  static const double specials[] = {0.0,  -0.0, kNaN, -kNaN,  kInf,    -kInf, 1.0,
                                    -1.0, 3.3,  -3.3, 5e-324, -5e-324, 1e308, -1e308};
  if (rng() % 2) return specials[rng() % std::size(specials)];
  if (rng() % 8 == 0) {  // a NaN with a random payload and sign
    return std::bit_cast<double>((rng() | 0x7ff0000000000001ULL) & (rng() | 0x7fffffffffffffffULL));
  }
  return std::bit_cast<double>(rng());
}

TEST(TotalOrder, MatchesTheClassOrderOnRandomPairs) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 200000; ++i) {
    const double a = random_double(rng), b = random_double(rng);
    const int want = reference_total(a, b);
    const auto got = total_order(a, b);
    ASSERT_EQ(got < 0, want < 0) << a << " " << b;
    ASSERT_EQ(got == 0, want == 0) << a << " " << b;
    ASSERT_EQ(got == 0, std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b));
  }
}

TEST(TotalOrder, IsATotalPreorderOnRandomTriples) {
  std::mt19937_64 rng(11);
  for (int i = 0; i < 100000; ++i) {
    const double a = random_double(rng), b = random_double(rng), c = random_double(rng);
    ASSERT_EQ(total_order(a, b) < 0, total_order(b, a) > 0);
    if (total_order(a, b) <= 0 && total_order(b, c) <= 0) {
      ASSERT_TRUE(total_order(a, c) <= 0);
    }
  }
}

// Equal records; doubles by their bits, so NaNs and signed zeros count.
bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
template <class T>
bool same(const T& a, const T& b) {
  return a == b;
}
bool same(const double& a, const double& b) {
  return same_bits(a, b);
}
bool same(const std::pair<std::size_t, double>& a, const std::pair<std::size_t, double>& b) {
  return a.first == b.first && same_bits(a.second, b.second);
}
bool same(const ExposedPin& a, const ExposedPin& b) {
  return a.component == b.component && a.pin == b.pin && same_bits(a.limit, b.limit);
}

// Sorts a random list of (key, input position) records with the ordering and
// checks the result against the reference comparison of keys: ascending by
// it, and equal keys in input order. Lists are shorter than max_size.
template <class Record, class Sort, class Make, class Cmp>
void check_sorts_stably(Sort sort, Make make, Cmp cmp, std::uint64_t seed,
                        std::size_t max_size = 40, int rounds = 300) {
  std::mt19937_64 rng(seed);
  for (int round = 0; round < rounds; ++round) {
    const std::size_t n = rng() % max_size;
    std::vector<std::pair<Record, std::size_t>> tagged;
    for (std::size_t i = 0; i < n; ++i) tagged.emplace_back(make(rng), i);
    std::vector<Record> list;
    for (const auto& t : tagged) list.push_back(t.first);
    sort(list);
    std::stable_sort(tagged.begin(), tagged.end(),
                     [&](const auto& x, const auto& y) { return cmp(x.first, y.first) < 0; });
    ASSERT_EQ(list.size(), tagged.size());
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_TRUE(same(list[i], tagged[i].first)) << "round " << round << " at " << i;
    }
  }
}

std::string random_name(std::mt19937_64& rng) {
  static const char* names[] = {"",    "1",   "01",  "007",   "7",   "10", "2",  "A2",
                                "a2",  "A10", "PA1", "pa1",   "U10", "U2", "u2", "SCL",
                                "SDA", "INT", "scl", "ALERT", "x9",  "X09"};
  return names[rng() % std::size(names)];
}

TEST(Orderings, FloatOrdersSortByTotalOrderAndKeepTies) {
  check_sorts_stably<std::pair<std::size_t, double>>(
      [](auto& l) { order_loads_by_current(l); },
      [](std::mt19937_64& r) { return std::pair<std::size_t, double>(r() % 4, random_double(r)); },
      [](const auto& a, const auto& b) { return -reference_total(a.second, b.second); }, 1);
  check_sorts_stably<ExposedPin>(
      [](auto& l) { order_exposed_pins_by_limit(l); },
      [](std::mt19937_64& r) {
        return ExposedPin{r() % 3, r() % 3, random_double(r)};
      },
      [](const ExposedPin& a, const ExposedPin& b) { return reference_total(a.limit, b.limit); },
      2);
  check_sorts_stably<double>([](auto& l) { order_claimed_voltages(l); },
                             [](std::mt19937_64& r) { return random_double(r); },
                             [](double a, double b) { return reference_total(a, b); }, 3);
}

TEST(Orderings, KeyedOrdersSortByTheirKeysAndKeepTies) {
  auto names = [](std::string_view a, std::string_view b) {
    const auto c = kv_circuit::compare_names(a, b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  };
  auto bytes = [](std::string_view a, std::string_view b) { return a < b ? -1 : a > b ? 1 : 0; };
  struct FindingRow {
    Finding f;
    bool operator==(const FindingRow& o) const {
      return f.id == o.f.id && f.severity == o.f.severity && f.message == o.f.message;
    }
  };
  std::uint64_t serial = 0;
  auto findings_sort = [&](std::size_t max_size, int rounds, std::uint64_t seed) {
    check_sorts_stably<FindingRow>(
        [](auto& l) {
          std::vector<Finding> fs;
          for (auto& r : l) fs.push_back(r.f);
          order_findings(fs);
          for (std::size_t i = 0; i < l.size(); ++i) l[i].f = fs[i];
        },
        [&](std::mt19937_64& r) {
          Finding f;
          f.severity = static_cast<Severity>(r() % 3);
          // Ids that share long starts (the sort reads ids eight bytes at a
          // time, the first 15 as one, up to 30 bytes ahead before it reads
          // on) and ids that differ only past that, by a trailing zero byte,
          // by length or by a byte above 0x7f.
          static const std::string starts[] = {"",
                                               "erc.unverified.",
                                               "erc.unverified.n1_core",
                                               "erc.unverified.n1_core.",
                                               "erc.unverified.n1_core.U",
                                               "erc.unverified.n1_core/r\xc3\xa9",
                                               std::string("erc.unverified.n1_core\0", 23),
                                               "erc.decoupling.missing.n12_m",
                                               "erc.decoupling.missing.n12_mc",
                                               "erc.decoupling.missing.n12_mcu",
                                               "erc.decoupling.missing.n12_mcu/",
                                               "erc.decoupling.missing.n12_mcu/u1.VDD"};
          f.id = starts[r() % std::size(starts)] + random_name(r);
          if (r() % 5 == 0) f.id.push_back('\0');
          f.message = std::to_string(serial++);
          return FindingRow{f};
        },
        [&](const FindingRow& a, const FindingRow& b) {
          if (a.f.severity != b.f.severity) return a.f.severity < b.f.severity ? -1 : 1;
          return bytes(a.f.id, b.f.id);
        },
        seed, max_size, rounds);
  };
  findings_sort(40, 300, 4);
  // Long lists, as a circuit's checks give, with many ids equal far in.
  findings_sort(6000, 4, 14);
  struct Assign {
    PinAssignment a;
    bool operator==(const Assign& o) const {
      return a.part == o.a.part && a.interface == o.a.interface && a.number == o.a.number &&
             a.signal == o.a.signal;
    }
  };
  check_sorts_stably<Assign>(
      [](auto& l) {
        std::vector<PinAssignment> as;
        for (auto& r : l) as.push_back(r.a);
        order_pin_assignments(as);
        for (std::size_t i = 0; i < l.size(); ++i) l[i].a = as[i];
      },
      [&](std::mt19937_64& r) {
        PinAssignment a;
        a.part = random_name(r).substr(0, 2);
        a.interface = r() % 2 ? "i2c" : "spi";
        a.number = random_name(r);
        a.signal = std::to_string(serial++);
        return Assign{a};
      },
      [&](const Assign& x, const Assign& y) {
        if (int c = bytes(x.a.part, y.a.part)) return c;
        if (int c = bytes(x.a.interface, y.a.interface)) return c;
        return names(x.a.number, y.a.number);
      },
      5);
  struct Legend {
    LegendPin p;
    bool operator==(const Legend& o) const { return p.pin == o.p.pin && p.text == o.p.text; }
  };
  check_sorts_stably<Legend>(
      [](auto& l) {
        std::vector<LegendPin> ps;
        for (auto& r : l) ps.push_back(r.p);
        order_legend_pins(ps);
        for (std::size_t i = 0; i < l.size(); ++i) l[i].p = ps[i];
      },
      [&](std::mt19937_64& r) {
        return Legend{{random_name(r), std::to_string(serial++), false}};
      },
      [&](const Legend& a, const Legend& b) { return names(a.p.pin, b.p.pin); }, 6);
  const auto type = i2c_type();
  auto pos = [&](const std::string& s) { return definition_position(type, s); };
  check_sorts_stably<std::pair<std::string, std::size_t>>(
      [&](auto& l) {
        order_interface_signals(l, type, [](const auto& x) -> std::string_view { return x.first; });
      },
      [&](std::mt19937_64& r) { return std::pair(random_name(r), std::size_t(serial++)); },
      [&](const auto& a, const auto& b) {
        if (pos(a.first) != pos(b.first)) return pos(a.first) < pos(b.first) ? -1 : 1;
        return bytes(a.first, b.first);
      },
      7);
  check_sorts_stably<std::pair<std::string, std::size_t>>(
      [&](auto& l) {
        order_signals_by_definition(l, type,
                                    [](const auto& x) -> std::string_view { return x.first; });
      },
      [&](std::mt19937_64& r) { return std::pair(random_name(r), std::size_t(serial++)); },
      [&](const auto& a, const auto& b) {
        return pos(a.first) < pos(b.first) ? -1 : pos(a.first) > pos(b.first) ? 1 : 0;
      },
      8);
  std::vector<std::string> pool;  // NameCandidate holds views
  for (int i = 0; i < 64; ++i) pool.push_back("");
  std::mt19937_64 names_rng(9);
  for (auto& s : pool) s = random_name(names_rng);
  check_sorts_stably<std::pair<std::size_t, std::string_view>>(
      [](auto& l) {
        std::vector<NameCandidate> cs;
        for (auto& [d, id] : l) cs.push_back({d, id});
        order_name_candidates(cs);
        for (std::size_t i = 0; i < l.size(); ++i) l[i] = {cs[i].distance, cs[i].id};
      },
      [&](std::mt19937_64& r) {
        return std::pair<std::size_t, std::string_view>(r() % 3, pool[r() % pool.size()]);
      },
      [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first ? -1 : 1;
        return names(a.second, b.second);
      },
      10);
  check_sorts_stably<Rating>(
      [](auto& l) { order_value_measures(l); },
      [&](std::mt19937_64& r) {
        return Rating{static_cast<double>(serial++), static_cast<Quantity>(r() % 7)};
      },
      [](const Rating& a, const Rating& b) {
        const int x = static_cast<int>(a.quantity), y = static_cast<int>(b.quantity);
        return x < y ? -1 : x > y ? 1 : 0;
      },
      11);
  check_sorts_stably<std::pair<std::uint8_t, std::size_t>>(
      [](auto& l) { order_programming_routes(l); },
      [&](std::mt19937_64& r) { return std::pair<std::uint8_t, std::size_t>(r() % 6, serial++); },
      [](const auto& a, const auto& b) {
        return a.first < b.first ? -1 : a.first > b.first ? 1 : 0;
      },
      12);
  check_sorts_stably<std::optional<std::size_t>>(
      [](auto& l) { order_optional_indices(l); },
      [](std::mt19937_64& r) {
        return r() % 4 ? std::optional<std::size_t>(r() % 5) : std::nullopt;
      },
      [](const auto& a, const auto& b) { return a < b   ? -1
                                                : a > b ? 1
                                                        : 0; }, 13);
}

TEST(Orderings, ListedCases) {
  // Findings: errors first whatever the id; the shorter id first; upper case first.
  std::vector<Finding> fs(5);
  fs[0].severity = Severity::warning, fs[0].id = "a";
  fs[1].severity = Severity::error, fs[1].id = "z";
  fs[2].severity = Severity::info, fs[2].id = "erc.power.dropout.range";
  fs[3].severity = Severity::info, fs[3].id = "erc.power.dropout";
  fs[4].severity = Severity::warning, fs[4].id = "A";
  order_findings(fs);
  std::vector<std::string> ids;
  for (const auto& f : fs) ids.push_back(f.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"z", "A", "a", "erc.power.dropout",
                                           "erc.power.dropout.range"}));

  // Pin assignments: parts by bytes, numbers naturally, upper case first.
  std::vector<PinAssignment> as;
  for (auto [part, number] : std::vector<std::pair<std::string, std::string>>{{"U2", "1"},
                                                                              {"U10", "A10"},
                                                                              {"U10", "pa1"},
                                                                              {"U10", "10"},
                                                                              {"U10", "PA1"},
                                                                              {"U10", "A2"},
                                                                              {"U10", "2"}}) {
    PinAssignment a;
    a.part = part, a.interface = "spi", a.number = number;
    as.push_back(a);
  }
  order_pin_assignments(as);
  std::vector<std::string> got;
  for (const auto& a : as) got.push_back(a.part + ":" + a.number);
  EXPECT_EQ(got, (std::vector<std::string>{"U10:2", "U10:10", "U10:A2", "U10:A10", "U10:PA1",
                                           "U10:pa1", "U2:1"}));

  // Legend pins: 10, 2, 1 -> 1, 2, 10; 007 and 7 keep their order; A1 before a1.
  std::vector<LegendPin> ls = {{"10", "", false}, {"a1", "", false}, {"007", "x", false},
                               {"2", "", false},  {"7", "y", false}, {"1", "", false},
                               {"A1", "", false}};
  order_legend_pins(ls);
  got.clear();
  for (const auto& l : ls) got.push_back(l.pin + l.text);
  EXPECT_EQ(got, (std::vector<std::string>{"1", "2", "007x", "7y", "10", "A1", "a1"}));

  // Signals: SDA, INT, SCL, ALERT; scl matches nothing.
  const auto type = i2c_type();
  auto sig = [](std::vector<std::string> v) { return v; };
  auto name = [](const std::string& s) -> std::string_view { return s; };
  auto a = sig({"SDA", "INT", "SCL", "ALERT", "scl"});
  order_interface_signals(a, type, name);
  EXPECT_EQ(a, sig({"SCL", "SDA", "ALERT", "INT", "scl"}));
  a = sig({"SDA", "INT", "SCL", "ALERT"});
  order_signals_by_definition(a, type, name);
  EXPECT_EQ(a, sig({"SCL", "SDA", "INT", "ALERT"}));
  const kv_library::InterfaceType none;
  a = sig({"b", "", "a"});
  order_interface_signals(a, none, name);
  EXPECT_EQ(a, sig({"", "a", "b"}));
  a = sig({"b", "", "a"});
  order_signals_by_definition(a, none, name);
  EXPECT_EQ(a, sig({"b", "", "a"}));

  // Name candidates: (1, R10), (0, R2), (1, R2) -> (0, R2), (1, R2), (1, R10).
  std::vector<NameCandidate> cs = {{1, "R10"}, {0, "R2"}, {1, "R2"}};
  order_name_candidates(cs);
  EXPECT_EQ(cs[0].id, "R2");
  EXPECT_EQ(cs[1].id, "R2");
  EXPECT_EQ(cs[1].distance, 1u);
  EXPECT_EQ(cs[2].id, "R10");

  // Floats: -0 before +0 ascending; a positive NaN last ascending, first descending.
  std::vector<double> vs = {kNaN, 0.0, 3.3, -0.0, -kInf};
  order_claimed_voltages(vs);
  EXPECT_TRUE(std::isinf(vs[0]) && vs[0] < 0);
  EXPECT_TRUE(std::signbit(vs[1]) && vs[1] == 0);
  EXPECT_TRUE(!std::signbit(vs[2]) && vs[2] == 0);
  EXPECT_EQ(vs[3], 3.3);
  EXPECT_TRUE(std::isnan(vs[4]));
  std::vector<std::pair<std::size_t, double>> loads = {{0, -0.0}, {1, 0.5}, {2, kNaN}, {3, 0.0}};
  order_loads_by_current(loads);
  EXPECT_EQ(loads[0].first, 2u);
  EXPECT_EQ(loads[1].first, 1u);
  EXPECT_EQ(loads[2].first, 3u);
  EXPECT_EQ(loads[3].first, 0u);
  std::vector<ExposedPin> ps = {{0, 0, 0.0}, {1, 0, kNaN}, {2, 0, -0.0}, {3, 0, 5.5}};
  order_exposed_pins_by_limit(ps);
  EXPECT_EQ(ps[0].component, 2u);
  EXPECT_EQ(ps[1].component, 0u);
  EXPECT_EQ(ps[2].component, 3u);
  EXPECT_EQ(ps[3].component, 1u);

  // Value measures: a power measure listed before a voltage one ends after it.
  std::vector<Rating> ms = {{1, Quantity::Power}, {2, Quantity::Voltage}, {3, Quantity::Power}};
  order_value_measures(ms);
  EXPECT_EQ(ms[0].value, 2);
  EXPECT_EQ(ms[1].value, 1);
  EXPECT_EQ(ms[2].value, 3);

  // Optional indices: none, 3, 0 -> none, 0, 3; the sets drop repeats.
  std::vector<std::optional<std::size_t>> os = {3, std::nullopt, 0};
  order_optional_indices(os);
  EXPECT_EQ(os, (std::vector<std::optional<std::size_t>>{std::nullopt, 0, 3}));
  EXPECT_EQ(optional_index_set({3, std::nullopt, 3, std::nullopt}),
            (std::vector<std::optional<std::size_t>>{std::nullopt, 3}));
  EXPECT_EQ(index_set({5, 1, 5, 0}), (std::vector<std::size_t>{0, 1, 5}));
  EXPECT_TRUE(index_set({}).empty());
}

}  // namespace
