// Generated cases against independent oracles: records written by the writer
// read back equal through both routes and through nlohmann-json member by
// member; the pick against a plain scan that ranks by trying every key in turn.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "kv-catalog/passive.hpp"
#include "kv-json/record_io.hpp"

namespace kv_catalog {
namespace {

using Rng = std::mt19937_64;

std::string random_text(Rng& rng) {
  static const std::string_view PIECES[] = {"a", "Z", "0", " ",    "\"",   "\\", "\n", "\t",
                                            "µ", "Ω", "±", "\x01", "\x7f", "😀",  "/",  "é"};
  std::string out;
  const std::size_t n = rng() % 6;
  for (std::size_t i = 0; i < n; ++i) out += PIECES[rng() % std::size(PIECES)];
  return out;
}

double random_double(Rng& rng) {
  switch (rng() % 5) {
    case 0:
      return static_cast<double>(rng() % 1000);
    case 1:
      return std::ldexp(static_cast<double>(rng() % 1'000'000), -static_cast<int>(rng() % 60));
    case 2:
      return std::bit_cast<double>((rng() & 0x7fefffffffffffffULL));  // any finite non-negative
    case 3:
      return -0.0;
    default:
      return 1e-300 * static_cast<double>(rng() % 7);
  }
}

template <class T, class F>
std::optional<T> maybe(Rng& rng, F make) {
  if (rng() % 2 == 0) return std::nullopt;
  return make();
}

CatalogPart random_part(Rng& rng) {
  CatalogPart p = CatalogPart::make(
      "C" + std::to_string(rng() % 100000 + 1), random_text(rng),
      static_cast<TimeMs>(rng() % 315'569'520'000'000) - 62'167'219'200'000);  // years 0000-9999
  const auto text = [&] { return random_text(rng); };
  const auto u64 = [&] { return static_cast<std::uint64_t>(rng()); };
  p.mpn = random_text(rng);
  p.manufacturer = maybe<std::string>(rng, text);
  p.description = random_text(rng);
  p.package = maybe<std::string>(rng, text);
  p.category = maybe<std::string>(rng, text);
  p.subcategory = maybe<std::string>(rng, text);
  p.jlc = maybe<JlcClass>(rng, [&] { return static_cast<JlcClass>(rng() % 3); });
  p.stock = maybe<std::uint64_t>(rng, u64);
  p.stock_checked_at =
      maybe<TimeMs>(rng, [&] { return static_cast<TimeMs>(rng() % 1'000'000'000'000); });
  for (std::size_t i = rng() % 4; i > 0; --i) p.prices.push_back({u64(), random_double(rng)});
  p.currency = random_text(rng);
  p.datasheet = maybe<std::string>(rng, text);
  const auto num = [&] { return random_double(rng); };
  p.params.resistance = maybe<double>(rng, num);
  p.params.capacitance = maybe<double>(rng, num);
  p.params.inductance = maybe<double>(rng, num);
  p.params.impedance = maybe<double>(rng, num);
  p.params.voltage = maybe<double>(rng, num);
  p.params.tolerance = maybe<double>(rng, num);
  p.params.dielectric = maybe<std::string>(rng, text);
  p.params.power = maybe<double>(rng, num);
  p.params.current = maybe<double>(rng, num);
  p.params.frequency = maybe<double>(rng, num);
  p.params.color = maybe<std::string>(rng, text);
  if (rng() % 3 == 0) p.params = {};  // an empty set is left out
  for (std::size_t i = rng() % 4; i > 0; --i) p.attributes[random_text(rng)] = random_text(rng);
  p.joints = maybe<std::uint32_t>(rng, [&] { return static_cast<std::uint32_t>(rng()); });
  p.min_order = maybe<std::uint64_t>(rng, u64);
  p.attrition = maybe<std::uint64_t>(rng, u64);
  return p;
}

// Bitwise, so that -0.0 and 0.0 differ.
bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

void expect_optional_number(const nlohmann::ordered_json& j, const char* key,
                            const std::optional<double>& v) {
  if (!v) {
    EXPECT_FALSE(j.contains(key)) << key;
  } else {
    ASSERT_TRUE(j.contains(key)) << key;
    EXPECT_TRUE(same_bits(j[key].get<double>(), *v)) << key;
  }
}

TEST(RecordOracle, GeneratedRecordsRoundTrip) {
  Rng rng(125);
  for (int round = 0; round < 2000; ++round) {
    const CatalogPart p = random_part(rng);
    const std::string text = kv_json::to_json_text(p);
    auto back = kv_json::from_text<CatalogPart>(text);
    ASSERT_TRUE(back) << text << "\n" << back.error().text();
    ASSERT_EQ(*back, p) << text;
    for (std::size_t i = 0; i < p.prices.size(); ++i) {
      ASSERT_TRUE(same_bits(back->prices[i].price, p.prices[i].price)) << text;
    }

    const auto j = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    std::vector<std::string> want = {"lcsc", "mpn"};
    const auto add = [&](bool present, const char* key) {
      if (present) want.emplace_back(key);
    };
    add(p.manufacturer.has_value(), "manufacturer");
    want.emplace_back("description");
    add(p.package.has_value(), "package");
    add(p.category.has_value(), "category");
    add(p.subcategory.has_value(), "subcategory");
    add(p.jlc.has_value(), "jlc");
    add(p.stock.has_value(), "stock");
    add(p.stock_checked_at.has_value(), "stockCheckedAt");
    add(!p.prices.empty(), "prices");
    want.emplace_back("currency");
    add(p.datasheet.has_value(), "datasheet");
    add(!p.params.is_empty(), "params");
    add(!p.attributes.empty(), "attributes");
    add(p.joints.has_value(), "joints");
    add(p.min_order.has_value(), "minOrder");
    add(p.attrition.has_value(), "attrition");
    want.emplace_back("checkedAt");
    want.emplace_back("source");
    ASSERT_EQ(keys, want) << text;

    EXPECT_EQ(j["lcsc"], p.lcsc);
    EXPECT_EQ(j["mpn"], p.mpn);
    EXPECT_EQ(j["description"], p.description);
    EXPECT_EQ(j["currency"], p.currency);
    EXPECT_EQ(j["source"], p.source);
    EXPECT_EQ(j["checkedAt"], format_utc_time(p.checked_at));
    if (p.manufacturer) {
      EXPECT_EQ(j["manufacturer"], *p.manufacturer);
    }
    if (p.stock) {
      EXPECT_EQ(j["stock"].get<std::uint64_t>(), *p.stock);
    }
    if (p.min_order) {
      EXPECT_EQ(j["minOrder"].get<std::uint64_t>(), *p.min_order);
    }
    if (p.joints) {
      EXPECT_EQ(j["joints"].get<std::uint32_t>(), *p.joints);
    }
    if (p.stock_checked_at) {
      EXPECT_EQ(j["stockCheckedAt"], format_utc_time(*p.stock_checked_at));
    }
    for (std::size_t i = 0; i < p.prices.size(); ++i) {
      EXPECT_EQ(j["prices"][i]["min"].get<std::uint64_t>(), p.prices[i].min);
      EXPECT_TRUE(same_bits(j["prices"][i]["price"].get<double>(), p.prices[i].price)) << text;
    }
    if (!p.params.is_empty()) {
      const auto& q = j["params"];
      expect_optional_number(q, "resistance", p.params.resistance);
      expect_optional_number(q, "tolerance", p.params.tolerance);
      expect_optional_number(q, "frequency", p.params.frequency);
      if (p.params.color) {
        EXPECT_EQ(q["color"], *p.params.color);
      }
    }
    std::string last;
    for (const auto& [k, v] : p.attributes) EXPECT_EQ(j["attributes"][k], v);
    if (j.contains("attributes")) {
      for (const auto& [k, v] : j["attributes"].items()) {
        EXPECT_TRUE(last.empty() || last < k) << text;
        last = k;
      }
    }
  }
}

// The plain-scan pick: gathers with nested loops, ranks by repeatedly taking
// the first candidate that no other beats, comparing key by key.
struct PlainPick {
  std::vector<std::string> picks;
  std::vector<std::string> near;
};

PlainPick plain_pick(const ResolvedNeed& need, const std::vector<CatalogPart>& records) {
  const PassiveQuery q = PassiveQuery::from_need(need);
  std::vector<const CatalogPart*> kept;
  for (const CatalogPart& r : records) {
    if (!q.matches(r.passive_class(), r.params)) continue;
    bool beaten = false;
    for (const CatalogPart& other : records) {
      if (&other == &r || other.lcsc != r.lcsc || !q.matches(other.passive_class(), other.params)) {
        continue;
      }
      // The greatest checkedAt wins, the first of equals.
      if (other.checked_at > r.checked_at || (other.checked_at == r.checked_at && &other < &r)) {
        beaten = true;
      }
    }
    if (!beaten) kept.push_back(&r);
  }
  std::vector<CandidateCheck> left;
  for (const CatalogPart* r : kept) left.push_back(check_candidate(need, *r, false));
  using Key = std::function<std::int64_t(const CandidateCheck&)>;
  const std::vector<std::pair<Key, bool>> keys = {
      {[](const CandidateCheck& c) { return c.class_rank; }, true},
      {[](const CandidateCheck& c) { return c.dielectric_fit; }, true},
      {[](const CandidateCheck& c) { return c.voltage_short; }, true},
      {[](const CandidateCheck& c) { return c.not_curated; }, true},
      {[](const CandidateCheck& c) { return c.stock_rank; }, true},
      {[](const CandidateCheck& c) { return c.preferred; }, true},
      {[](const CandidateCheck& c) { return static_cast<std::int64_t>(c.unit_price_micros >> 1); },
       true},
      {[](const CandidateCheck& c) { return static_cast<std::int64_t>(c.stock >> 1); }, false},
      {[](const CandidateCheck& c) { return static_cast<std::int64_t>(c.lcsc_number >> 1); }, true},
  };
  const auto before = [&](const CandidateCheck& a, const CandidateCheck& b) {
    for (const auto& [key, ascending] : keys) {
      if (key(a) != key(b)) return ascending ? key(a) < key(b) : key(a) > key(b);
    }
    return false;
  };
  std::vector<CandidateCheck> ranked;
  while (!left.empty()) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < left.size(); ++i) {
      if (before(left[i], left[best])) best = i;
    }
    ranked.push_back(left[best]);
    left.erase(left.begin() + static_cast<std::ptrdiff_t>(best));
  }
  PlainPick out;
  bool any_basic = false;
  for (const CandidateCheck& c : ranked)
    any_basic = any_basic || (c.reasons.empty() && c.class_rank == 0);
  for (const CandidateCheck& c : ranked) {
    if (c.reasons.empty() && (!any_basic || c.class_rank == 0) && out.picks.size() < 5) {
      out.picks.push_back(c.part.lcsc);
    }
    if (c.class_rank == 0 && c.reasons.size() == 1 && out.near.size() < 3) {
      out.near.push_back(c.part.lcsc + ": " + c.reasons.front());
    }
  }
  return out;
}

TEST(PickOracle, MatchesPlainScanOnGeneratedLists) {
  Rng rng(7);
  PassiveNeed raw;
  raw.part = "capacitor";
  raw.value = "100nF 10%";
  raw.package = "0402";
  raw.working_voltage = 5;
  raw.quantity = 100;
  const ResolvedNeed need = *ResolvedNeed::from_need(raw);
  static const char* DIELECTRICS[] = {"X7R", "X5R", "C0G", "Y5V", "bad"};
  for (int round = 0; round < 300; ++round) {
    std::vector<CatalogPart> records;
    for (std::size_t i = rng() % 40; i > 0; --i) {
      CatalogPart p = CatalogPart::make("C" + std::to_string(rng() % 30 + 1), "jlcsearch",
                                        static_cast<TimeMs>(rng() % 3));
      // Class texts repeat across records, as in real lists; some parts have
      // no categories and are classed by their description.
      switch (rng() % 10) {
        case 0:
          p.subcategory = "Inductors";
          break;
        case 1:
          p.subcategory = "Tantalum Capacitors";
          break;
        case 2:
          p.description = rng() % 2 ? "100nF capacitor" : "100nF resistor";
          break;
        case 3:
          p.category = "Capacitors";
          p.description = "tantalum";
          break;
        default:
          p.subcategory = "Multilayer Ceramic Capacitors";
          break;
      }
      p.params.capacitance = rng() % 6 == 0 ? 2e-7 : 1e-7;
      if (rng() % 5) p.params.voltage = static_cast<double>(rng() % 30);
      if (rng() % 5) p.params.tolerance = rng() % 2 ? 10.0 : 20.0;
      if (rng() % 5) p.params.dielectric = DIELECTRICS[rng() % 5];
      if (rng() % 4) p.package = rng() % 3 ? "0402" : "0603";
      if (rng() % 5) p.jlc = static_cast<JlcClass>(rng() % 3);
      if (rng() % 4) p.stock = rng() % 300;
      if (rng() % 4) p.prices = {{1, static_cast<double>(rng() % 4) * 0.001}};
      records.push_back(p);
    }
    const PassivePick pick = choose_passive(need, records);
    const PlainPick plain = plain_pick(need, records);
    std::vector<std::string> picks;
    for (const PickEntry& e : pick.picks) picks.push_back(e.part.lcsc);
    std::vector<std::string> near;
    for (const PickEntry& e : pick.near) near.push_back(e.part.lcsc + ": " + e.note);
    ASSERT_EQ(picks, plain.picks) << round;
    ASSERT_EQ(near, plain.near) << round;
  }
}

}  // namespace
}  // namespace kv_catalog
