// Passive needs, the check of one part, and the pick with its sentences.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kv-catalog/passive.hpp"
#include "kv-json/record_io.hpp"

namespace kv_catalog {
namespace {

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

ResolvedNeed resolve(PassiveNeed need) {
  auto r = ResolvedNeed::from_need(need);
  EXPECT_TRUE(r) << r.error();
  return r ? *r : ResolvedNeed{};
}

PassiveNeed need_of(std::string part, std::string value, std::optional<std::string> package = {}) {
  PassiveNeed n;
  n.part = std::move(part);
  n.value = std::move(value);
  n.package = std::move(package);
  return n;
}

CatalogPart record(std::string lcsc, JlcClass jlc, std::uint64_t stock, double price) {
  CatalogPart p = CatalogPart::make(std::move(lcsc), "jlcsearch", 1'795'752'440'000);
  p.jlc = jlc;
  p.stock = stock;
  p.prices = {{1, price}};
  return p;
}

CatalogPart resistor(std::string lcsc, JlcClass jlc, double ohms, std::string package = "0603") {
  CatalogPart p = record(std::move(lcsc), jlc, 10'000, 0.001);
  p.subcategory = "Chip Resistor - Surface Mount";
  p.package = std::move(package);
  p.params.resistance = ohms;
  p.params.tolerance = 1;
  return p;
}

CatalogPart capacitor(std::string lcsc, JlcClass jlc, double farads, std::string dielectric,
                      double volts) {
  CatalogPart p = record(std::move(lcsc), jlc, 10'000, 0.002);
  p.subcategory = "Multilayer Ceramic Capacitors MLCC - SMD/SMT";
  p.package = "0402";
  p.params.capacitance = farads;
  p.params.dielectric = std::move(dielectric);
  p.params.voltage = volts;
  return p;
}

TEST(PassiveNeed, Resolution) {
  EXPECT_EQ(resolve(need_of(" resistor\t", "10k")).cls, PassiveClass::resistor);
  auto bad = ResolvedNeed::from_need(need_of(" Resistor", "10k"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(),
            "` Resistor` isn't a generic part Korvane picks from the catalog: use resistor, "
            "capacitor, inductor, ferrite, crystal or led.");
  EXPECT_EQ(ResolvedNeed::from_need(need_of("fuse", "1A")).error(),
            "Korvane doesn't pick fuses from the catalog yet; choose one by its LCSC number.");
  // The value reader's own sentence passes through.
  auto value = ResolvedNeed::from_need(need_of("capacitor", "lots"));
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error(), kv_model::parse_value("lots", kv_model::Quantity::Capacitance).error());
  EXPECT_EQ(resolve(need_of("led", " Red ")).color, "red");
  EXPECT_FALSE(resolve(need_of("led", "Red")).value);
  EXPECT_EQ(ResolvedNeed::from_need(need_of("led", "pink")).error(),
            "`pink` is not an LED color: use red, orange, amber, yellow, green, blue, white, "
            "warm-white, ir, uv");
  EXPECT_EQ(resolve(need_of("ferrite", "600R")).cls, PassiveClass::ferrite_bead);
  EXPECT_EQ(resolve(need_of("crystal", "12MHz")).value->value, 12e6);

  for (double v : {0.0, -5.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
    PassiveNeed n = need_of("resistor", "1k");
    n.working_voltage = v;
    n.quantity = 0;
    const ResolvedNeed r = resolve(n);
    EXPECT_FALSE(r.working_voltage) << v;
    EXPECT_FALSE(r.quantity);
  }

  PassiveNeed n = need_of("resistor", "1k", "0805");
  n.package_aliases = {"2012", "0805 (2012 Metric)", "--", "0805 (2012 Metric)", "3216-18"};
  const ResolvedNeed r = resolve(n);
  const std::vector<std::string> keys = {"0805", "2012", "08052012metric", "321618"};
  EXPECT_EQ(r.package_keys, keys);
  EXPECT_EQ(r.package_codes, std::vector<std::string>{"3216-18"});
  EXPECT_TRUE(r.fits_package("0805"));
  EXPECT_TRUE(r.fits_package("3216-18 Tantalum"));
  EXPECT_FALSE(r.fits_package("13216-18"));
  EXPECT_FALSE(r.fits_package("0603"));
}

TEST(PassiveNeed, JsonRefusesUnknownKeys) {
  auto ok = kv_json::from_text<PassiveNeed>(
      R"({"part":"resistor","value":"10k","package":"0603","packageAliases":["1608"],)"
      R"("curated":[{"number":"C25804","value":"10k 1%"}],"workingVoltage":5,"quantity":3})");
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_EQ(ok->curated.size(), 1u);
  EXPECT_EQ(ok->working_voltage, 5.0);
  auto bad = kv_json::from_text<PassiveNeed>(R"({"part":"resistor","size":"0603"})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message,
            "unknown field `size`, expected one of `part`, `value`, `package`, `packageAliases`, "
            "`curated`, `workingVoltage`, `quantity`");
}

TEST(PassiveNeed, SizeCodesAndKeys) {
  EXPECT_EQ(package_key("0603 (1608 Metric)"), "06031608metric");
  EXPECT_EQ(package_key("µ-SOT"), "sot");
  const std::pair<std::string_view, std::optional<std::string_view>> codes[] = {
      {"3216-18 Tantalum", "3216-18"}, {"13216-18", std::nullopt}, {"3216-180", std::nullopt},
      {"A3216-18B", "3216-18"},        {"321-18", std::nullopt},   {"x 1234-56 7890-12", "1234-56"},
  };
  for (const auto& [text, code] : codes) EXPECT_EQ(metric_size_code(text), code) << text;
}

TEST(PassiveNeed, CuratedEntries) {
  PassiveNeed n = need_of("resistor", "10k", "0603");
  n.curated = {
      {.number = "c1", .package = "0603", .value = "10.00001k 1% thin film"},
      {.number = "C2", .value = "10.0001k"},
      {.number = "C3", .package = "0402", .value = "10k"},
      {.number = "C1", .value = "10k 5%"},
      {.number = "x", .value = "10k"},
      {.number = "C4"},
      {.number = "C5", .value = "10k 1% 0.1W", .checked = "2026-11-27"},
  };
  const ResolvedNeed r = resolve(n);
  ASSERT_EQ(r.library.size(), 2u);
  EXPECT_EQ(r.library[0].lcsc, "C1");
  EXPECT_EQ(r.library[0].params.tolerance, 1.0);
  EXPECT_EQ(r.library[1].lcsc, "C5");
  EXPECT_EQ(r.library[1].params.power, 0.1);
  EXPECT_EQ(r.library[1].checked_at, 1'795'737'600'000);
  EXPECT_EQ(curated_numbers(r), (std::vector<std::string>{"C1", "C5"}));

  PassiveNeed led = need_of("led", "red");
  led.curated = {{.number = "C9", .value = " RED "}, {.number = "C8", .value = "green"}};
  const ResolvedNeed l = resolve(led);
  ASSERT_EQ(l.library.size(), 1u);
  EXPECT_EQ(l.library[0].params, (Params{.color = "red"}));
}

struct CheckCase {
  std::string_view name;
  PassiveNeed need;
  CatalogPart part;
  std::vector<std::string> reasons;
};

TEST(PassiveCheck, ReasonsInOrder) {
  PassiveNeed cap10 = need_of("capacitor", "100nF");
  cap10.working_voltage = 10;
  CatalogPart tantalum = capacitor("C7", JlcClass::basic, 1e-7, "X7R", 16);
  tantalum.subcategory = "TANTALUM Capacitors";
  CatalogPart just_short = capacitor("C7", JlcClass::basic, 1e-7, "X7R", 15 * (1 - 5e-10));
  PassiveNeed crystal = need_of("crystal", "12MHz 18pF");
  CatalogPart xtal = record("C8", JlcClass::basic, 5, 0.1);
  xtal.subcategory = "Crystals";
  xtal.params.frequency = 12e6;
  xtal.params.capacitance = 12.5e-12;
  CatalogPart xtal_ok = xtal;
  xtal_ok.params.capacitance = 18.4e-12;
  PassiveNeed many = need_of("resistor", "10k 1% 0.25W", "0603");
  many.quantity = 1000;
  CatalogPart weak = resistor("C9", JlcClass::basic, 1e4, "0402");
  weak.stock = 500;
  weak.params.tolerance = 5;
  weak.params.power = 0.1;
  CatalogPart no_stock = resistor("C9", JlcClass::basic, 1e4);
  no_stock.stock = 0;
  no_stock.package.reset();
  no_stock.params.tolerance.reset();
  PassiveNeed x7r = need_of("capacitor", "100nF 25V X7R");
  const CheckCase cases[] = {
      {"rating equal", cap10, capacitor("C7", JlcClass::basic, 1e-7, "X7R", 15), {}},
      {"within a billionth", cap10, just_short, {}},
      {"tantalum doubles", cap10, tantalum, {"voltage rating 16 V, needs 20 V or more"}},
      {"tantalum under both",
       cap10,
       [&] {
         CatalogPart p = tantalum;
         p.params.voltage = 12;
         return p;
       }(),
       {"voltage rating 12 V, needs 20 V or more"}},
      {"tantalum rating unknown",
       cap10,
       [&] {
         CatalogPart p = tantalum;
         p.params.voltage.reset();
         return p;
       }(),
       {"its voltage rating is unknown; needs 20 V or more"}},
      {"tantalum over both",
       cap10,
       [&] {
         CatalogPart p = tantalum;
         p.params.voltage = 25;
         return p;
       }(),
       {}},
      {"rating unknown",
       cap10,
       [] {
         CatalogPart p = capacitor("C7", JlcClass::basic, 1e-7, "X7R", 1);
         p.params.voltage.reset();
         return p;
       }(),
       {"its voltage rating is unknown; needs 15 V or more"}},
      {"crystal load off", crystal, xtal, {"12.5 pF load, not 18 pF"}},
      {"crystal load near", crystal, xtal_ok, {}},
      {"everything short",
       many,
       weak,
       {"0402, not 0603", "only 500 in stock of 1,000 needed", "±5%, not ±1% or better",
        "power rating 100 mW, needs 250 mW or more"}},
      {"unknowns",
       many,
       no_stock,
       {"its package is unknown, not 0603", "out of stock", "its tolerance is unknown",
        "its power rating is unknown; needs 250 mW or more"}},
      {"dielectric worse",
       x7r,
       capacitor("C7", JlcClass::basic, 1e-7, "X5R", 25),
       {"X5R, not X7R or better"}},
      {"dielectric better", x7r, capacitor("C7", JlcClass::basic, 1e-7, "NP0", 25), {}},
      {"dielectric unread",
       x7r,
       capacitor("C7", JlcClass::basic, 1e-7, " X7R", 25),
       {"its dielectric is unknown, not X7R"}},
      {"asked rating",
       x7r,
       capacitor("C7", JlcClass::basic, 1e-7, "X7R", 16),
       {"voltage rating 16 V, needs 25 V or more"}},
  };
  for (const CheckCase& c : cases) {
    const ResolvedNeed need = resolve(c.need);
    EXPECT_EQ(check_candidate(need, c.part, false).reasons, c.reasons) << c.name;
  }
  // A curated part's package is not checked.
  EXPECT_TRUE(check_candidate(resolve(many), weak, true).reasons.size() == 3);
}

TEST(PassiveCheck, RankingKeys) {
  PassiveNeed n = need_of("resistor", "10k");
  n.quantity = 150;
  const ResolvedNeed need = resolve(n);
  CatalogPart p = resistor("C2040", JlcClass::preferred, 1e4);
  p.prices = {{10, 0.01}, {100, 0.008}};
  CandidateCheck c = check_candidate(need, p, false);
  EXPECT_EQ(c.unit_price_micros, 8000u);
  EXPECT_EQ(c.lcsc_number, 2040u);
  EXPECT_EQ(c.class_rank, 0);
  EXPECT_EQ(c.preferred, 1);
  EXPECT_EQ(c.not_curated, 1);
  EXPECT_EQ(c.stock_rank, 0);
  EXPECT_EQ(check_candidate(resolve(need_of("resistor", "10k")), p, true).unit_price_micros,
            10000u);
  p.prices.clear();
  p.lcsc = "C+12";
  p.stock = 100;
  p.jlc.reset();
  c = check_candidate(need, p, true);
  EXPECT_EQ(c.unit_price_micros, U64_MAX);
  EXPECT_EQ(c.lcsc_number, 12u);
  EXPECT_EQ(c.class_rank, 2);
  EXPECT_EQ(c.stock_rank, 2);
  for (std::string_view bad : {"C", "", "CX1", "C99999999999999999999"}) {
    p.lcsc = bad;
    EXPECT_EQ(check_candidate(need, p, false).lcsc_number, U64_MAX) << bad;
  }
  p.stock.reset();
  EXPECT_EQ(check_candidate(need, p, false).stock_rank, 1);

  // The dielectric fit of a need without a code: small values want C0G.
  const std::pair<std::string_view, std::string_view> values[] = {{"100pF", "C0G"},
                                                                  {"10uF", "X5R"}};
  for (const auto& [value, best] : values) {
    const ResolvedNeed cap = resolve(need_of("capacitor", std::string(value)));
    for (std::string_view code : {"C0G", "U2J", "X5R", "X7R", "Y5V", "Z5U", "Q"}) {
      CatalogPart part = capacitor("C1", JlcClass::basic, 1, std::string(code), 50);
      const std::uint8_t fit = check_candidate(cap, part, false).dielectric_fit;
      const std::uint8_t want =
          code == "Y5V" || code == "Z5U" ? 2
          : code == best || (best == "C0G" && code == "U2J") || (best == "X5R" && code == "X7R")
              ? 0
              : 1;
      EXPECT_EQ(fit, want) << value << " " << code;
    }
  }
}

TEST(PassivePick, NothingFound) {
  const ResolvedNeed need = resolve(need_of("resistor", "10k 1%", "0603"));
  const PassivePick pick = choose_passive(need, {});
  EXPECT_TRUE(pick.picks.empty());
  EXPECT_TRUE(pick.near.empty());
  EXPECT_EQ(pick.reason, "No " + need.value->fmt() +
                             " resistor in 0603 was found; check the value, or choose a part by "
                             "its LCSC number.");
  EXPECT_EQ(kv_json::to_json_text(pick),
            R"({"picks":[],"near":[],"reason":")" + pick.reason + R"("})");
}

TEST(PassivePick, BasicPickWithRatingAndDielectricPhrases) {
  PassiveNeed n = need_of("capacitor", "100nF");
  n.working_voltage = 5;
  const ResolvedNeed need = resolve(n);
  std::vector<CatalogPart> records = {
      capacitor("C3", JlcClass::basic, 1e-7, "Y5V", 50),
      capacitor("C1", JlcClass::basic, 1e-7, "X7R", 16),
      capacitor("C2", JlcClass::extended, 1e-7, "X7R", 50),
      capacitor("C4", JlcClass::basic, 2e-7, "X7R", 50),  // another value
  };
  records[1].manufacturer = "Samsung";
  records[1].mpn = "CL05B104KO5NNNC";
  records[1].stock_checked_at = 1'795'600'000'000;
  const PassivePick pick = choose_passive(need, records);
  ASSERT_EQ(pick.picks.size(), 2u);
  EXPECT_EQ(pick.picks[0].part.lcsc, "C1");
  EXPECT_EQ(pick.picks[1].part.lcsc, "C3");
  EXPECT_EQ(pick.picks[0].note,
            "100 nF 16 V X7R 0402; Basic, 10,000 in stock on 2026-11-25, "
            "$0.0020 each");
  EXPECT_EQ(pick.reason,
            "C1 (Samsung CL05B104KO5NNNC): " + pick.picks[0].note +
                "; rated 16 V, 3.2 times the 5 V it sees; X7R rather than Y5V or Z5U, which lose "
                "most of their capacitance with temperature and DC bias.");
  // A resistor need with the same working voltage gets no rating phrase.
  PassiveNeed r = need_of("resistor", "10k");
  r.working_voltage = 5;
  CatalogPart res = resistor("C5", JlcClass::basic, 1e4);
  res.params.voltage = 50;
  const PassivePick rp = choose_passive(resolve(r), {&res, 1});
  EXPECT_EQ(rp.reason, "C5: " + rp.picks[0].note + ".");
  EXPECT_EQ(rp.picks[0].note, "10 kΩ ±1% 0603; Basic, 10,000 in stock on 2026-11-27, $0.0010 each");
}

TEST(PassivePick, ExtendedBestAndNearMiss) {
  const ResolvedNeed need = resolve(need_of("resistor", "10k", "0603"));
  const CatalogPart records[] = {resistor("C10", JlcClass::extended, 1e4),
                                 resistor("C11", JlcClass::basic, 1e4, "0402")};
  const PassivePick pick = choose_passive(need, records);
  ASSERT_EQ(pick.picks.size(), 1u);
  EXPECT_EQ(pick.picks[0].part.lcsc, "C10");
  ASSERT_EQ(pick.near.size(), 1u);
  EXPECT_EQ(pick.near[0].note, "0402, not 0603");
  EXPECT_EQ(pick.reason,
            "No Basic or Preferred " + need.value->fmt() +
                " resistor in 0603 fits; C10 is the best Extended part: " + pick.picks[0].note +
                " (Extended parts add JLCPCB's feeder fee on Economic assembly).");
  // Nothing fits: the near misses are named.
  const PassivePick none = choose_passive(need, {&records[1], 1});
  EXPECT_EQ(none.reason, "No Basic or Preferred " + need.value->fmt() +
                             " resistor in 0603 fits; nearest: C11 (0402, not 0603).");
}

TEST(PassivePick, CuratedCandidates) {
  PassiveNeed n = need_of("resistor", "10k", "0603");
  n.curated = {{.number = "C25804",
                .mpn = "0603WAF1002T5E",
                .manufacturer = "UNI-ROYAL",
                .value = "10k 1%",
                .jlc = JlcClass::basic}};
  const ResolvedNeed need = resolve(n);
  // Unknown to the catalogue: still a candidate, from the library alone.
  PassivePick pick = choose_passive(need, {});
  ASSERT_EQ(pick.picks.size(), 1u);
  EXPECT_TRUE(pick.picks[0].curated);
  EXPECT_EQ(pick.picks[0].part.source, "library");
  EXPECT_EQ(pick.picks[0].part.package, "0603");
  EXPECT_EQ(pick.picks[0].note, "10 kΩ ±1% 0603; Basic, stock unknown, no price");
  EXPECT_EQ(pick.reason,
            "C25804 (UNI-ROYAL 0603WAF1002T5E), the library's choice: " + pick.picks[0].note + ".");
  EXPECT_EQ(kv_json::to_json_text(pick.picks[0]).substr(0, 8), R"({"part":)");

  // The catalogue's later record of the number is used; a cheaper provider
  // part with more stock still ranks after the library's choice.
  CatalogPart old = resistor("C25804", JlcClass::basic, 1e4);
  old.stock = 1;
  CatalogPart fresh = old;
  fresh.stock = 7;
  fresh.checked_at += 1;
  CatalogPart rival = resistor("C1", JlcClass::basic, 1e4);
  rival.stock = 1'000'000;
  rival.prices = {{1, 0.0001}};
  const CatalogPart records[] = {rival, fresh, old};
  pick = choose_passive(need, records);
  ASSERT_EQ(pick.picks.size(), 2u);
  EXPECT_EQ(pick.picks[0].part.lcsc, "C25804");
  EXPECT_EQ(pick.picks[0].part.stock, 7u);
  EXPECT_EQ(pick.picks[1].part.lcsc, "C1");

  // The library's part doesn't fit: the note says why.
  CatalogPart short_stock = fresh;
  short_stock.stock = 0;
  const CatalogPart with_rival[] = {short_stock, rival};
  pick = choose_passive(need, with_rival);
  ASSERT_EQ(pick.picks.size(), 1u);
  EXPECT_EQ(pick.reason,
            "C1: " + pick.picks[0].note + "; the library's C25804 doesn't fit: out of stock.");
}

TEST(PassivePick, EqualCandidatesOrderByNumberThenGathering) {
  const ResolvedNeed need = resolve(need_of("resistor", "10k"));
  const CatalogPart records[] = {
      resistor("C100", JlcClass::basic, 1e4), resistor("C25", JlcClass::basic, 1e4),
      resistor("CX", JlcClass::basic, 1e4), resistor("CA", JlcClass::basic, 1e4),
      resistor("C25", JlcClass::basic, 1e4 * (1 + 2e-6))};
  const PassivePick pick = choose_passive(need, records);
  ASSERT_EQ(pick.picks.size(), 4u);
  EXPECT_EQ(pick.picks[0].part.lcsc, "C25");
  EXPECT_EQ(pick.picks[1].part.lcsc, "C100");
  EXPECT_EQ(pick.picks[2].part.lcsc, "CX");
  EXPECT_EQ(pick.picks[3].part.lcsc, "CA");
}

// Records that differ only in their package or description may differ in class.
TEST(PassivePick, ClassFollowsEachRecordsOwnTexts) {
  const ResolvedNeed need = resolve(need_of("resistor", "10k"));
  CatalogPart described = resistor("C3", JlcClass::basic, 1e4);
  described.subcategory.reset();
  described.description = "10k resistor";
  CatalogPart other = described;
  other.lcsc = "C4";
  other.description = "10k thermistor";
  const CatalogPart records[] = {resistor("C1", JlcClass::basic, 1e4, "4x0603"),
                                 resistor("C2", JlcClass::basic, 1e4, "0603"), other, described};
  const PassivePick pick = choose_passive(need, records);
  std::vector<std::string> picked;
  for (const PickEntry& e : pick.picks) picked.push_back(e.part.lcsc);
  EXPECT_EQ(picked, (std::vector<std::string>{"C2", "C3"}));
}

TEST(PassivePick, PricesAndLabels) {
  const ResolvedNeed need = resolve(need_of("led", "red"));
  CatalogPart led = record("C7", JlcClass::basic, 3, 0.0123);
  led.subcategory = "LED Indication - Discrete";
  led.params.color = "red";
  led.manufacturer = "";
  led.mpn = "KT-0603R";
  CandidateCheck c = check_candidate(need, led, false);
  EXPECT_EQ(candidate_summary(need, c), "red LED; Basic, 3 in stock on 2026-11-27, $0.0123 each");
  EXPECT_EQ(candidate_label(c), "C7 (KT-0603R)");
  led.prices = {{1, 1.5}};
  led.currency = "EUR";
  led.jlc.reset();
  c = check_candidate(need, led, true);
  EXPECT_EQ(candidate_summary(need, c),
            "red LED; class unknown, 3 in stock on 2026-11-27, 1.50 EUR each");
  EXPECT_EQ(candidate_label(c), "C7 (KT-0603R), the library's choice");
  EXPECT_EQ(need_description(need), "red LED");
}

TEST(PassiveQuery, MatchesByClassAndValue) {
  PassiveNeed n = need_of("resistor", "10k", "0603");
  const PassiveQuery q = PassiveQuery::from_need(resolve(n));
  EXPECT_EQ(q.size_code, "0603");
  EXPECT_EQ(q.package, "0603");
  EXPECT_TRUE(q.matches(resistor("C1", JlcClass::basic, 10'000.01)));
  EXPECT_FALSE(q.matches(resistor("C1", JlcClass::basic, 10'001)));
  EXPECT_FALSE(q.matches(capacitor("C1", JlcClass::basic, 1e4, "X7R", 5)));
  EXPECT_FALSE(PassiveQuery::from_need(resolve(need_of("resistor", "1k", " 0603"))).size_code);
  const PassiveQuery led = PassiveQuery::from_need(resolve(need_of("led", "red")));
  CatalogPart l = record("C2", JlcClass::basic, 1, 1);
  l.subcategory = "Infrared LEDs";
  l.params.color = "red";
  EXPECT_TRUE(led.matches(l));
  l.params.color = "Red";
  EXPECT_FALSE(led.matches(l));
}

}  // namespace
}  // namespace kv_catalog
