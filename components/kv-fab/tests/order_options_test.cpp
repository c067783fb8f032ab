// The order options of a board: which processes of each house fit, the
// options the order starts from, the fields, quantities, size limits, panel
// and assembly services, on hand-made boards, edited house copies and every
// loaded profile.
#include "kv-fab/order_options.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kv-fab/order_estimate.hpp"
#include "kv-fab/readiness.hpp"
#include "kv-fab/tests/plan_board.hpp"
#include "kv-fabs/process.hpp"
#include "kv-json/record_io.hpp"

namespace kv_fab {
namespace {

using kv_fabs::Side;
using testing::MM;
using testing::PlanBoard;

const kv_fabs::Profile& profile(std::string_view id) { return *kv_fabs::find_profile(id); }
const kv_fabs::Process& process_of(const kv_fabs::Profile& p, std::string_view id) {
  for (const auto& process : p.processes)
    if (process.id == id) return process;
  ADD_FAILURE() << "no process " << id;
  return p.processes.front();
}

PlanBoard board_for(std::string_view key) {
  PlanBoard b;
  b.board.outline.polygons = b.board.area;
  b.board.process.process = *kv_fabs::find_process(key);
  b.board.process.options = kv_fabs::default_options(*kv_fabs::find_process(key));
  return b;
}

const std::vector<Side> ORDER_OPTIONS_TOP = {Side::Top};

TEST(OrderOptions, UnfitForLayersOrSize) {
  const PlanBoard b = board_for("jlcpcb/2-layer");
  const auto& jlc = profile("jlcpcb");
  EXPECT_EQ(summarize_process(b.input(), jlc, process_of(jlc, "jlcpcb/4-layer"), {50, 40}, ORDER_OPTIONS_TOP)
                .error(),
            "This process makes 4-layer boards, and this board has 2.");

  kv_fabs::Profile edited = jlc;
  kv_fabs::Process& p = edited.processes[1];
  p.board = {kv_fabs::SizeLimit{{}, std::nullopt, kv_fabs::SizePair{400, 250}, "", std::nullopt}};
  EXPECT_TRUE(summarize_process(b.input(), edited, p, {100, 300}, ORDER_OPTIONS_TOP));
  EXPECT_EQ(summarize_process(b.input(), edited, p, {260, 300}, ORDER_OPTIONS_TOP).error(),
            "This process makes boards up to 250 x 400 mm, and this board is 260 x 300 mm.");
  // A second limit lowers the maximum side by side; one whose condition fails
  // takes no part.
  p.board.push_back({{}, kv_fabs::SizePair{20, 10}, kv_fabs::SizePair{500, 200}, "", std::nullopt});
  kv_fabs::When thick;
  thick.thickness = kv_fabs::Range{3.0, std::nullopt};
  p.board.push_back({thick, std::nullopt, kv_fabs::SizePair{1, 1}, "", std::nullopt});
  const auto s = summarize_process(b.input(), edited, p, {100, 150}, ORDER_OPTIONS_TOP);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->size.max, (kv_fabs::SizePair{200, 400}));
  EXPECT_EQ(s->size.min, (kv_fabs::SizePair{10, 20}));
}

TEST(OrderOptions, DefaultsKeepOfferedDesignValues) {
  PlanBoard b = board_for("jlcpcb/2-layer");
  b.board.process.options.thickness = 1.5999999;
  b.board.process.options.mask = "matte-black";
  b.board.process.options.castellated = true;
  const auto& jlc = profile("jlcpcb");
  const auto& proc = process_of(jlc, "jlcpcb/2-layer");
  const auto s = summarize_process(b.input(), jlc, proc, {50, 40}, ORDER_OPTIONS_TOP);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->defaults.thickness, 1.5999999);
  EXPECT_EQ(s->defaults.mask, proc.options.mask.default_value);
  EXPECT_TRUE(s->defaults.castellated);
  ASSERT_EQ(s->changed.size(), 1u) << kv_json::to_json_text(s->changed);
  EXPECT_EQ(s->changed[0].key, "mask");
  EXPECT_EQ(s->changed[0].text,
            kv_fabs::check_options(jlc, proc, b.board.process.options).front().message);

  // Fields: labels by four decimals and the unit, castellated "No" and "Yes".
  ASSERT_EQ(s->fields.size(), 6u);  // no inner copper on two layers
  EXPECT_EQ(s->fields[0].id, "thickness");
  EXPECT_EQ(s->fields[0].values[5].label, "1.6 mm");
  EXPECT_EQ(s->fields[0].values[0].label, "0.4 mm");
  EXPECT_EQ(s->fields[1].values[0].label, "1 oz");
  EXPECT_EQ(s->fields[1].label, "Outer copper");
  EXPECT_EQ(s->fields[3].id, "silk");
  EXPECT_EQ(s->fields[4].label, "Surface finish");
  EXPECT_EQ(kv_json::to_json_text(s->fields[5].values),
            R"([{"value":false,"label":"No"},{"value":true,"label":"Yes"}])");
  EXPECT_EQ(s->fields[5].design, kv_json::Value(true));
  const std::string text = kv_json::to_json_text(s->fields[0]);
  EXPECT_EQ(text.rfind(R"({"id":"thickness","label":"Thickness","values":[{"value":0.4,"label":"0.4 mm"})", 0),
            0u)
      << text;
  const auto& osh = profile("oshpark");
  const PlanBoard o = board_for("oshpark/2-layer");
  const auto plain = summarize_process(o.input(), osh, process_of(osh, "oshpark/2-layer"), {50, 40}, ORDER_OPTIONS_TOP);
  ASSERT_TRUE(plain);
  EXPECT_EQ(kv_json::to_json_text(plain->fields.back().values), R"([{"value":false,"label":"No"}])");

  const auto four = summarize_process(board_for("jlcpcb/2-layer").input(), jlc, proc, {50, 40}, ORDER_OPTIONS_TOP);
  EXPECT_TRUE(four->changed.empty());
}

TEST(OrderOptions, QuantitiesPanelAndServices) {
  const PlanBoard b = board_for("jlcpcb/2-layer");
  const auto& jlc = profile("jlcpcb");
  const auto s = summarize_process(b.input(), jlc, process_of(jlc, "jlcpcb/2-layer"), {50, 40}, ORDER_OPTIONS_TOP);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->quantities.min, 5u);
  EXPECT_EQ(s->quantities.default_quantity, 5u);
  EXPECT_EQ(s->quantities.steps.front(), 5u);
  EXPECT_EQ(s->quantities.multiple_of, std::nullopt);
  EXPECT_EQ(s->panel.rules, jlc.assembly->panel);
  ASSERT_EQ(s->services.size(), 2u);
  EXPECT_EQ(s->services[0].service, "economic");
  EXPECT_EQ(s->services[1].service, "standard");

  // Without a price list: 1, 5 and no steps; tiers agreeing on a multiple give it.
  kv_fabs::Profile edited = jlc;
  edited.pricing.reset();
  const auto bare = summarize_process(b.input(), edited, edited.processes[1], {50, 40}, ORDER_OPTIONS_TOP);
  EXPECT_EQ(bare->quantities, (Quantities{1, 5, {}, std::nullopt}));
  edited = jlc;
  for (auto& pricing : edited.pricing->boards)
    for (auto& tier : pricing.tiers) tier.multiple_of = 5;
  EXPECT_EQ(summarize_process(b.input(), edited, edited.processes[1], {50, 40}, ORDER_OPTIONS_TOP)
                ->quantities.multiple_of,
            5u);
  edited.pricing->boards[1].tiers.back().multiple_of = 10;
  EXPECT_EQ(summarize_process(b.input(), edited, edited.processes[1], {50, 40}, ORDER_OPTIONS_TOP)
                ->quantities.multiple_of,
            std::nullopt);
}

TEST(OrderOptions, ServiceInfoAndPartLimitProblem) {
  const auto& jlc = profile("jlcpcb");
  const std::vector<Side> both = {Side::Bottom, Side::Top};
  kv_fabs::Service top_only = jlc.assembly->services[0];
  top_only.sides = {Side::Top};
  const auto info = service_info(top_only, jlc, both);
  EXPECT_EQ(info.default_sides, std::vector<Side>{Side::Top});
  EXPECT_TRUE(service_info(top_only, jlc, {}).default_sides.empty());
  EXPECT_EQ(info.source, source_url(jlc, top_only.source));
  kv_fabs::Service unsourced = top_only;
  unsourced.source = "nowhere";
  EXPECT_EQ(service_info(unsourced, jlc, both).source, std::nullopt);
  const std::string json = kv_json::to_json_text(info);
  EXPECT_EQ(json.rfind(R"({"id":"economic","name":"Economic PCBA","summary":)", 0), 0u);
  EXPECT_NE(json.find(R"("sides":["top"],"defaultSides":["top"],"layers":)"), std::string::npos)
      << json;

  // A 0201 chip is past Economic PCBA's limits: the "parts" problem comes last.
  PlanBoard b = board_for("jlcpcb/2-layer");
  const auto r = b.part("r1", "R1", "R_0201", {5, 5});
  b.pad(r, "1", {-0.3, 0}, {0.3, 0.3});
  b.pad(r, "2", {0.3, 0}, {0.3, 0.3});
  const auto& proc = process_of(jlc, "jlcpcb/2-layer");
  const auto check = service_order_check(jlc.assembly->services[0], b.input(), {50, 40},
                                         kv_fabs::default_options({&jlc, &proc}), 5, ORDER_OPTIONS_TOP, jlc, proc);
  ASSERT_FALSE(check.problems.empty()) << kv_json::to_json_text(check);
  const OrderProblem& last = check.problems.back();
  EXPECT_EQ(last.key, "parts");
  EXPECT_EQ(last.text.rfind("R1 is a 0201 chip: Economic PCBA places chips down to 0402.", 0), 0u)
      << last.text;
  EXPECT_EQ(last.note, source_url(jlc, jlc.assembly->services[0].source));
  EXPECT_FALSE(last.soft);
  const auto fine = service_order_check(jlc.assembly->services[1], b.input(), {50, 40},
                                        kv_fabs::default_options({&jlc, &proc}), 5, ORDER_OPTIONS_TOP, jlc, proc);
  for (const OrderProblem& p : fine.problems) EXPECT_NE(p.key, "parts");
}

TEST(OrderOptions, EveryLoadedProfile) {
  PlanBoard b = board_for("jlcpcb/2-layer");
  const auto r = b.part("r1", "R1", "R_0603", {5, 5});
  b.pad(r, "1", {-0.8, 0}, {0.8, 0.8});
  const OrderOptions o = order_options_for_board(b.input());
  EXPECT_EQ(o.process, "jlcpcb/2-layer");
  EXPECT_EQ(o.unknown_process, std::nullopt);
  EXPECT_EQ(o.layers, 2u);
  EXPECT_EQ(o.size, (std::array<double, 2>{50, 40}));
  EXPECT_EQ(o.parts_on, std::vector<Side>{Side::Top});
  const auto profiles = kv_fabs::loaded_profiles();
  ASSERT_EQ(o.fabs.size(), profiles.size());
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    const ProfileOrderEntry& e = o.fabs[i];
    EXPECT_EQ(e.id, profiles[i].id);
    EXPECT_EQ(e.processes.size() + e.unfit.size(), profiles[i].processes.size());
    for (const UnfitProcess& u : e.unfit) {
      EXPECT_EQ(process_of(profiles[i], u.process).layers == 2,
                u.reason.rfind("This process makes boards up to", 0) == 0)
          << u.reason;
      if (process_of(profiles[i], u.process).layers != 2) {
        EXPECT_EQ(u.reason, "This process makes " +
                                std::to_string(process_of(profiles[i], u.process).layers) +
                                "-layer boards, and this board has 2.");
      }
    }
    for (const ProcessSummary& s : e.processes) EXPECT_EQ(s.layers, 2u);
    EXPECT_EQ(e.assembly.has_value(), profiles[i].assembly.has_value());
    if (e.id == "generic") {
      ASSERT_TRUE(e.assembly);
      EXPECT_TRUE(e.assembly->services.empty());
      EXPECT_TRUE(e.assembly->through_hole);
    }
  }
  const std::string json = kv_json::to_json_text(o);
  EXPECT_EQ(json.rfind(R"({"process":"jlcpcb/2-layer","unknownProcess":null,"layers":2,)"
                       R"("size":[50.0,40.0],"assemblySides":["top"],"partsOn":["top"],)"
                       R"("throughHole":[],"fabs":[)",
                       0),
            0u)
      << json.substr(0, 300);
  EXPECT_NE(json.find(R"("assembly":null)"), std::string::npos);  // OSH Park

  // No outline: 0 x 0, and no process unfit for its size.
  PlanBoard bare = board_for("jlcpcb/2-layer");
  bare.board.outline = {};
  const OrderOptions none = order_options_for_board(bare.input());
  EXPECT_EQ(none.size, (std::array<double, 2>{0, 0}));
  for (const ProfileOrderEntry& e : none.fabs)
    for (const UnfitProcess& u : e.unfit)
      EXPECT_EQ(u.reason.rfind("This process makes boards up to", 0), std::string::npos);
}

}  // namespace
}  // namespace kv_fab

namespace kv_fab {
namespace {

TEST(OrderOptionsLists, SidesAssembledByKeepTheOrdersOrder) {
  kv_fabs::Service bottom_only;
  bottom_only.sides = {kv_fabs::Side::Bottom};
  const std::vector<kv_fabs::Side> order = {kv_fabs::Side::Top, kv_fabs::Side::Bottom};
  EXPECT_EQ(sides_assembled_by(bottom_only, order), std::vector<kv_fabs::Side>{kv_fabs::Side::Bottom});
  kv_fabs::Service both;
  both.sides = {kv_fabs::Side::Bottom, kv_fabs::Side::Top};
  const std::vector<kv_fabs::Side> reversed = {kv_fabs::Side::Bottom, kv_fabs::Side::Top};
  EXPECT_EQ(sides_assembled_by(both, order), order);
  EXPECT_EQ(sides_assembled_by(both, reversed), reversed);
  EXPECT_TRUE(sides_assembled_by(kv_fabs::Service{}, order).empty());
}

}  // namespace
}  // namespace kv_fab

namespace kv_fab {
namespace {

// The kv-fab test house (an assembly section whose only service assembles
// from the generic formats, no pricing) beside the built-in houses.
TEST(OrderOptionsHouses, TestProfileBesideTheBuiltIns) {
  std::ifstream in(std::filesystem::path(KV_TEST_DATA_DIR) / "house.json", std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  const kv_fabs::ProfileFile files[] = {{"house.json", text}};
  auto loaded = kv_fabs::load_profiles(files);
  ASSERT_TRUE(loaded) << loaded.error();
  std::vector<kv_fabs::Profile> profiles(kv_fabs::loaded_profiles().begin(),
                                         kv_fabs::loaded_profiles().end());
  profiles.push_back((*loaded)[0]);
  const kv_fabs::Profile& house = profiles.back();

  PlanBoard b = board_for("jlcpcb/2-layer");
  const OrderOptions o = order_options_for_board(b.input(), profiles);
  ASSERT_EQ(o.fabs.size(), profiles.size());
  const ProfileOrderEntry& entry = o.fabs.back();
  EXPECT_EQ(entry.id, house.id);
  EXPECT_EQ(entry.processes.size() + entry.unfit.size(), house.processes.size());
  EXPECT_EQ(entry.assembly.has_value(), house.assembly.has_value());
  if (entry.assembly) {
    EXPECT_EQ(entry.assembly->services.size(), house.assembly->services.size());
    EXPECT_EQ(entry.assembly->through_hole, house.assembly->services.empty());
  }

  // The estimate and the checklist at the house: no pricing, so USD and the
  // board's refusal; a process of the board's layers passes the checklist's process item.
  for (const kv_fabs::Process& process : house.processes) {
    if (process.layers != 2) continue;
    OrderForm order;
    order.process = process.id;
    order.options = kv_fabs::default_options({&house, &process});
    order.quantity = 5;
    order.assembly = AssemblyForm{{Side::Top}, std::nullopt};
    const Estimates e = estimate_order_cost(b.input(), order, {&house, &process}, std::nullopt);
    EXPECT_EQ(e.currency, "USD");
    EXPECT_FALSE(e.complete);
    ASSERT_TRUE(e.board.unavailable);
    EXPECT_EQ(e.missing.front(), *e.board.unavailable);
    const auto items = check_readiness(b.input(), order, {&house, &process}, {}, std::nullopt);
    EXPECT_GE(items.size(), 8u);
    EXPECT_EQ(items[7].id, "service");
  }
}

TEST(OrderFormLists, ChoicesConstraintsAndEstimates) {
  const auto numbers = numeric_option_choices(std::vector<double>{1.6, 0.8, 0.00001}, "mm");
  ASSERT_EQ(numbers.size(), 3u);
  EXPECT_EQ(numbers[0].label, "1.6 mm");
  EXPECT_EQ(numbers[0].value, kv_json::Value(1.6));
  EXPECT_EQ(numbers[1].label, "0.8 mm");
  EXPECT_EQ(numbers[2].label, "0 mm");  // four decimals at most
  const auto texts =
      text_option_choices("finish", std::vector<std::string>{"enig", "hasl-lead-free"});
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].label, "ENIG");
  EXPECT_EQ(texts[0].value, kv_json::Value(std::string("enig")));
  EXPECT_EQ(texts[1].label, "lead-free HASL");
  EXPECT_EQ(text_option_choices("mask", std::vector<std::string>{"matte-black"})[0].label,
            "matte black");

  // A constraint whose source names nothing in the profile gets no address.
  kv_fabs::Profile p = profile("jlcpcb");
  ASSERT_FALSE(p.sources.empty());
  p.sources[0].url = "https://example.com/capabilities";
  std::vector<kv_fabs::Constraint> constraints(2);
  constraints[0].id = "a";
  constraints[0].source = p.sources[0].id;
  constraints[0].message = "first";
  constraints[1].id = "b";
  constraints[1].source = "no-such-source";
  const auto entries = constraint_entries(constraints, p);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id, "a");
  EXPECT_EQ(entries[0].message, "first");
  EXPECT_EQ(entries[0].source, "https://example.com/capabilities");
  EXPECT_EQ(entries[1].id, "b");
  EXPECT_EQ(entries[1].source, std::nullopt);

  // Present estimates in board, assembly, parts order; an item without a price is absent.
  Priced board, assembly, parts;
  board.unavailable = "no";
  assembly.estimate = kv_fabs::Estimate{};
  assembly.estimate->tier = "assembly";
  parts.estimate = kv_fabs::Estimate{};
  parts.estimate->tier = "parts";
  auto tiers = [](const std::vector<const kv_fabs::Estimate*>& list) {
    std::vector<std::string> out;
    for (const auto* e : list) out.push_back(e->tier);
    return out;
  };
  EXPECT_EQ(tiers(present_estimates(board, assembly, parts)),
            (std::vector<std::string>{"assembly", "parts"}));
  EXPECT_TRUE(present_estimates(board, std::nullopt, std::nullopt).empty());
  board.estimate = kv_fabs::Estimate{};
  board.estimate->tier = "board";
  EXPECT_EQ(tiers(present_estimates(board, std::nullopt, parts)),
            (std::vector<std::string>{"board", "parts"}));

  // LCSC numbers compare by length and ASCII case.
  std::vector<BomLine> rows(4);
  rows[0].designators = {"R1", "R2"};
  rows[0].lcsc = "C25744";
  rows[1].designators = {"R3"};
  rows[1].lcsc = "c25744";
  rows[2].designators = {"R4"};
  rows[2].lcsc = "C257440";
  rows[3].designators = {"R5"};
  EXPECT_EQ(designators_with_lcsc_number(rows, "C25744"),
            (std::vector<std::string>{"R1", "R2", "R3"}));
  EXPECT_TRUE(designators_with_lcsc_number(rows, "C2574").empty());
}

}  // namespace
}  // namespace kv_fab
