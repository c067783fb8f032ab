// The sourcing summary and the assembly terms over the built-in library and profiles,
// with saved catalogue records: classes keyed by canonical number, through-hole parts at
// services that do and don't take them, Extended reasons and cheaper parts, the
// five-board estimate and the terms' sentences.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kv-catalog/catalog.hpp"
#include "kv-catalog/provider_info.hpp"
#include "kv-catalog/tests/catalog_fixture.hpp"
#include "kv-fab/assembly_notes.hpp"
#include "kv-fabs/process.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "sourcing/summary.hpp"

namespace {

using namespace korvane::sourcing;
using kv_catalog::testing::answer;
using kv_library::JlcClass;

constexpr kv_catalog::TimeMs NOW = 1'700'000'000'000;  // 2023-11-14

const kv_library::Library& sourcing_summary_library() {
  static const kv_library::Library lib = kv_library::builtin_library();
  return lib;
}

kv_circuit::Component sourcing_summary_part(std::string designator, std::optional<std::string> lcsc,
                           std::optional<JlcClass> jlc = std::nullopt,
                           std::string id = "resistor") {
  kv_circuit::Component c;
  c.path = "p/" + designator;
  c.designator = std::move(designator);
  c.part = std::move(id);
  c.sourcing.lcsc = std::move(lcsc);
  c.sourcing.jlc = jlc;
  return c;
}

struct Saved {
  kv_catalog::testing::TempFolder dir;
  std::unique_ptr<kv_catalog::Catalog> catalog;
  Saved() {
    auto transport = std::make_shared<kv_catalog::testing::RoutedTransport>(
        [](const kv_catalog::HttpRequest&, const kv_catalog::Cancel&) { return answer(404); });
    auto clock = std::make_shared<kv_catalog::testing::VirtualClock>(NOW);
    catalog = std::make_unique<kv_catalog::Catalog>(
        kv_catalog::catalog_settings(dir.path, transport, clock, "1.0"));
  }
  void record(const std::string& number, std::optional<JlcClass> jlc, double price = 0.0,
              kv_catalog::TimeMs checked = NOW) {
    auto p = kv_catalog::CatalogPart::make(number, kv_catalog::JLCSEARCH_PROVIDER.id, checked);
    p.jlc = jlc;
    p.stock = 100000;
    if (price > 0) p.prices = {{1, price}};
    catalog->remember(kv_catalog::JLCSEARCH_PROVIDER, {p});
  }
};

kv_model::Design on_process(std::optional<std::string> process) {
  kv_model::Design d;
  if (process) {
    d.board.emplace();
    d.board->process = std::move(process);
  }
  return d;
}

std::string sourcing_summary_compact(const kv_json::Value& v) {
  return kv_json::to_compact(v);
}

TEST(SourcingSummary, EmptyCircuitAnswersTheNote) {
  Saved saved;
  EXPECT_EQ(sourcing_summary_compact(sourcing_summary({}, kv_model::Design{}, "jlcpcb", *saved.catalog, sourcing_summary_library())),
            R"({"lines":0,"components":0,"note":"No assembled part has an LCSC number yet: )"
            R"(library parts and generics bring theirs."})");
}

TEST(SourcingSummary, ClassesComeFromRecordsThenCanonicalLibraryNumbers) {
  struct Case {
    std::string name;
    std::vector<kv_circuit::Component> parts;
    std::vector<std::pair<std::string, std::optional<JlcClass>>> records;
    std::string classes;
  };
  const std::vector<Case> cases = {
      // The library writes the number in lower case; the line is keyed "C2040".
      {"lower-case library number", {sourcing_summary_part("U1", "c2040", JlcClass::basic)}, {}, R"({"basic":1})"},
      {"record wins over library",
       {sourcing_summary_part("U1", "C2040", JlcClass::basic)},
       {{"C2040", JlcClass::extended}},
       R"({"extended":1})"},
      {"record without class falls to library",
       {sourcing_summary_part("U1", "C2040", JlcClass::preferred)},
       {{"C2040", std::nullopt}},
       R"({"preferred":1})"},
      {"nothing known", {sourcing_summary_part("R1", "C25804")}, {}, R"({"unknown":1})"},
      {"lines not parts, in word order",
       {sourcing_summary_part("R1", "C9", JlcClass::preferred), sourcing_summary_part("R2", "C9"), sourcing_summary_part("U1", "C1", JlcClass::basic),
        sourcing_summary_part("X1", "C7"), sourcing_summary_part("U2", "C2", JlcClass::extended)},
       {},
       R"({"basic":1,"extended":1,"preferred":1,"unknown":1})"},
      // A do-not-place part still declares the class of the number it shares.
      {"class from an unplaced part",
       [] {
         std::vector<kv_circuit::Component> v{sourcing_summary_part("R1", "C5"), sourcing_summary_part("R2", "c5", JlcClass::basic)};
         v[1].dnp = true;
         return v;
       }(),
       {},
       R"({"basic":1})"},
  };
  for (const Case& c : cases) {
    Saved saved;
    for (const auto& [number, jlc] : c.records) saved.record(number, jlc);
    const kv_json::Value summary =
        sourcing_summary(c.parts, kv_model::Design{}, "jlcpcb", *saved.catalog, sourcing_summary_library());
    ASSERT_NE(summary.find("classes"), nullptr) << c.name;
    EXPECT_EQ(sourcing_summary_compact(*summary.find("classes")), c.classes) << c.name;
  }
}

TEST(SourcingSummary, LinesUnsourcedAndEstimate) {
  Saved saved;
  saved.record("C1234", JlcClass::basic, 0.00125);
  std::vector<kv_circuit::Component> parts = {sourcing_summary_part("R2", "c1234"), sourcing_summary_part("R1", "C1234"),
                                              sourcing_summary_part("R3", " C1234 ")};
  for (int i = 0; i < 25; ++i) parts.push_back(sourcing_summary_part("N" + std::to_string(i), std::nullopt));
  const kv_json::Value s =
      sourcing_summary(parts, kv_model::Design{}, "jlcpcb", *saved.catalog, sourcing_summary_library());
  EXPECT_EQ(s.find("lines")->as_u64(), 1u);
  EXPECT_EQ(s.find("components")->as_u64(), 3u);
  EXPECT_EQ(s.find("unsourced")->find("count")->as_u64(), 25u);
  const auto& shown = s.find("unsourced")->find("designators")->array();
  ASSERT_EQ(shown.size(), 20u);
  EXPECT_EQ(shown.front().string(), "N0");
  EXPECT_EQ(shown.back().string(), "N19");
  // 3 per board for 5 boards at 0.00125: 0.01875 rounds to 0.02.
  EXPECT_EQ(sourcing_summary_compact(*s.find("estimate")),
            R"({"boards":5,"parts":0.02,"fees":0.0,"currency":"USD","complete":true,)"
            R"("service":"JLCPCB Economic PCBA"})");
  EXPECT_EQ(s.find("checked")->string(), "2023-11-14");

  // Without a saved record the estimate is incomplete and says so; no "checked".
  Saved empty;
  const kv_json::Value u =
      sourcing_summary(parts, on_process("oshpark/2-layer"), "jlcpcb", *empty.catalog, sourcing_summary_library());
  const kv_json::Value* estimate = u.find("estimate");
  EXPECT_EQ(estimate->find("complete")->as_bool(), false);
  EXPECT_EQ(estimate->find("note")->string(), INCOMPLETE_ESTIMATE);
  EXPECT_EQ(estimate->find("service"), nullptr);  // the house assembles nothing
  EXPECT_EQ(u.find("checked"), nullptr);
}

TEST(SourcingSummary, ExtendedReasonsAndCheaperParts) {
  Saved saved;
  saved.record("C77", JlcClass::extended);
  std::vector<kv_circuit::Component> parts = {
      sourcing_summary_part("U1", "C2040", JlcClass::extended), sourcing_summary_part("U2", "c2040", JlcClass::extended),
      sourcing_summary_part("U3", "C77", JlcClass::extended), sourcing_summary_part("U4", "C88", JlcClass::extended),
      sourcing_summary_part("R1", "C1", JlcClass::basic)};
  parts[1].sourcing.extended = "the only RP2040";
  parts[1].sourcing.cheaper = {{"other", std::nullopt, "C5", JlcClass::basic, true}};
  parts[2].sourcing.cheaper = {{"cheap-ldo", "SOT-23", "C6", JlcClass::basic, false}};
  const kv_json::Value s =
      sourcing_summary(parts, kv_model::Design{}, "jlcpcb", *saved.catalog, sourcing_summary_library());
  EXPECT_EQ(sourcing_summary_compact(*s.find("extendedParts")), R"x(["C2040 (U1, U2)","C77 (U3)","C88 (U4)"])x");
  // A line with a reason is never avoidable, even with a cheaper part.
  EXPECT_EQ(sourcing_summary_compact(*s.find("extendedWhy")), R"({"C2040":"the only RP2040"})");
  EXPECT_EQ(sourcing_summary_compact(*s.find("avoidable")),
            R"([{"lcsc":"C77","part":"resistor","designators":["U3"],"paths":["p/U3"],)"
            R"("cheaper":[{"part":"cheap-ldo","package":"SOT-23","lcsc":"C6","jlc":"basic",)"
            R"("dropIn":false}]}])");
  // The loading fee is charged for the line whose saved record says Extended.
  EXPECT_EQ(s.find("estimate")->find("fees")->number_as_f64(), 3.0);
}

TEST(SourcingSummary, ThroughHolePartsFollowTheFirstPricedService) {
  const kv_library::LibraryPart* receiver = sourcing_summary_library().part("tsop38238");
  ASSERT_NE(receiver, nullptr);
  ASSERT_TRUE(kv_fab::footprint_is_through_hole((*receiver->resolved(std::nullopt))->footprint));
  std::vector<kv_fabs::Profile> profiles(kv_fabs::loaded_profiles().begin(),
                                         kv_fabs::loaded_profiles().end());
  kv_fabs::Profile& jlc = profiles.front();
  ASSERT_EQ(jlc.id, "jlcpcb");
  std::vector<kv_circuit::Component> parts = {sourcing_summary_part("IR1", "C7", JlcClass::extended, "tsop38238"),
                                              sourcing_summary_part("R1", "C1", JlcClass::basic),
                                              sourcing_summary_part("IR2", "C8", std::nullopt, "tsop38238")};
  parts.push_back(sourcing_summary_part("IR3", "C9", std::nullopt, "tsop38238"));
  parts.back().dnp = true;  // never through-hole
  struct Case {
    std::string name;
    bool first_quote_only;
    bool first_takes;
    bool second_takes;
    std::string through_hole;
    std::uint64_t lines;
  };
  const std::vector<Case> cases = {
      {"taken", false, true, false,
       R"({"designators":["IR1","IR2"],"lines":2,"classes":{"extended":1,"unknown":1}})", 3},
      {"refused", false, false, true,
       R"({"designators":["IR1","IR2"],"lines":0,"assembled":false})", 1},
      // The quote-only service decides nothing: the next one does.
      {"after a quote-only service", true, false, true,
       R"({"designators":["IR1","IR2"],"lines":2,"classes":{"extended":1,"unknown":1}})", 3},
  };
  for (const Case& c : cases) {
    std::vector<kv_fabs::Profile> mine = profiles;
    auto& services = mine.front().assembly->services;
    ASSERT_GE(services.size(), 2u);
    services[0].quote_only = c.first_quote_only;
    services[0].through_hole = c.first_takes;
    services[1].through_hole = c.second_takes;
    Saved saved;
    const kv_json::Value s = sourcing_summary_in(mine, parts, on_process("jlcpcb/2-layer"),
                                                 "pcbway", *saved.catalog, sourcing_summary_library());
    EXPECT_EQ(sourcing_summary_compact(*s.find("throughHole")), c.through_hole) << c.name;
    EXPECT_EQ(s.find("lines")->as_u64(), c.lines) << c.name;
  }
}

TEST(AssemblyTerms, ServicesAndSentences) {
  std::vector<kv_fabs::Profile> profiles(kv_fabs::loaded_profiles().begin(),
                                         kv_fabs::loaded_profiles().end());
  kv_fabs::Profile quoted = profiles.front();
  quoted.id = "quoted";
  quoted.assembly->services[0].quote_only = true;
  quoted.pricing.reset();
  profiles.push_back(quoted);
  kv_fabs::Profile all_quoted = quoted;
  all_quoted.id = "allquoted";
  for (auto& s : all_quoted.assembly->services) s.quote_only = true;
  profiles.push_back(all_quoted);
  struct Case {
    std::optional<std::string> process;
    std::string fallback;
    std::optional<std::string> service;
    std::string expected;  // "none", "error: …" or "id|label|currency|fees"
  };
  const std::vector<Case> cases = {
      {std::nullopt, "jlcpcb", std::nullopt, "economic|JLCPCB Economic PCBA|USD|1"},
      {"jlcpcb/2-layer", "pcbway", "standard", "standard|JLCPCB Standard PCBA|USD|1"},
      {"quoted/2-layer", "jlcpcb", std::nullopt, "standard|JLCPCB Standard PCBA|USD|1"},
      // A quote-only service may still be asked for by name.
      {"quoted", "jlcpcb", "economic", "economic|JLCPCB Economic PCBA|USD|1"},
      {"allquoted/x", "jlcpcb", std::nullopt, "none"},
      {"nobody/2-layer", "jlcpcb", "economic", "none"},
      {"oshpark/2-layer", "jlcpcb", std::nullopt, "none"},
      {"oshpark/2-layer", "jlcpcb", "turnkey",
       "error: OSH Park doesn't assemble boards, so it has no service `turnkey`."},
      {"jlcpcb/2-layer", "jlcpcb", "Economic",
       "error: JLCPCB has no assembly service `Economic`; it has economic, standard."},
  };
  for (const Case& c : cases) {
    auto terms = assembly_terms_in(profiles, on_process(c.process), c.fallback, c.service);
    std::string got;
    if (!terms) {
      got = "error: " + terms.error();
    } else if (!*terms) {
      got = "none";
    } else {
      const AssemblyTerms& t = **terms;
      got = t.service + "|" + t.label + "|" + t.currency + "|" + std::to_string(t.fees.size());
      ASSERT_FALSE(t.fees.empty());
      EXPECT_EQ(t.fees[0].classes, (std::vector<JlcClass>{JlcClass::extended}));
      EXPECT_EQ(t.fees[0].amount, 3.0);
    }
    EXPECT_EQ(got, c.expected) << c.process.value_or("-") << " " << c.service.value_or("-");
  }
}

}  // namespace
