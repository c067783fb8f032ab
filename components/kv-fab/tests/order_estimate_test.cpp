// The order cost estimate: the three amounts at each kind of house, the parts
// at catalogue prices, the list of what the total leaves out, the through-hole
// saving, and the record's JSON; the arithmetic re-done with python's decimal.
#include "kv-fab/order_estimate.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kv-fab/tests/csv_rows.hpp"
#include "kv-fab/tests/plan_board.hpp"
#include "kv-fabs/process.hpp"
#include "kv-json/record_io.hpp"

namespace kv_fab {
namespace {

using kv_fabs::PartClass;
using kv_fabs::Side;
using testing::PlanBoard;

kv_fabs::ProcessRef process(std::string_view key) { return *kv_fabs::find_process(key); }

void order_estimate_chip(PlanBoard& b, const std::string& path, const std::string& designator,
          std::array<double, 2> at, std::optional<std::string> lcsc,
          std::optional<kv_library::JlcClass> jlc, bool tht = false) {
  const auto p = b.part(path, designator, tht ? "PinHeader" : "R_0603", at);
  b.pad(p, "1", {-0.8, 0}, {0.8, 0.8}, tht);
  b.pad(p, "2", {0.8, 0}, {0.8, 0.8}, tht);
  auto& c = b.component(path);
  c.value = "10k";
  c.sourcing.lcsc = std::move(lcsc);
  c.sourcing.jlc = jlc;
}

// R1 and R2 share a basic number, C1 has an extended one, U1 only a
// manufacturer number, J1 is a through-hole header with a number.
PlanBoard priced_board() {
  PlanBoard b;
  b.board.outline.polygons = b.board.area;
  order_estimate_chip(b, "r1", "R1", {5, 5}, "C25744", kv_library::JlcClass::basic);
  order_estimate_chip(b, "r2", "R2", {10, 5}, "C25744", kv_library::JlcClass::basic);
  order_estimate_chip(b, "c1", "C1", {15, 5}, "C1525", kv_library::JlcClass::extended);
  order_estimate_chip(b, "u1", "U1", {20, 5}, std::nullopt, std::nullopt);
  b.component("u1").sourcing.mpn = "NE555";
  order_estimate_chip(b, "j1", "J1", {30, 20}, "C2337", kv_library::JlcClass::basic, true);
  return b;
}

OrderForm order_at(std::string_view key, bool assembly = true, std::string service = "economic") {
  OrderForm order;
  order.process = std::string(key);
  order.options = kv_fabs::default_options(process(key));
  order.quantity = 5;
  if (assembly) order.assembly = AssemblyForm{{Side::Top}, std::move(service)};
  return order;
}

PartPrice price(std::string lcsc, double amount, std::optional<std::uint64_t> charged = 100,
                std::string checked = "2026-03-01T10:00:00Z") {
  PartPrice p;
  p.lcsc = std::move(lcsc);
  p.extended_price = amount;
  p.charged = charged;
  p.currency = "USD";
  p.checked = std::move(checked);
  return p;
}

BomLine row(std::vector<std::string> designators, std::optional<std::string> lcsc,
            std::string mount = "SMD") {
  BomLine line;
  line.designators = std::move(designators);
  line.lcsc = std::move(lcsc);
  line.mount = std::move(mount);
  return line;
}

// ---- records ----

TEST(OrderEstimateJson, NullsAndKeyOrder) {
  Estimates e;
  e.currency = "USD";
  e.board.unavailable = "No price.";
  e.missing = {"No price."};
  e.complete = false;
  EXPECT_EQ(kv_json::to_json_text(e),
            R"({"currency":"USD","board":{"estimate":null,"unavailable":"No price."},)"
            R"("assembly":null,"parts":null,"total":0.0,"complete":false,"missing":["No price."],)"
            R"("throughHoleSaving":null})");
  e.assembly = Priced{};
  e.parts = Priced{kv_fabs::Estimate{}, std::nullopt};
  e.through_hole_saving = 1.25;
  const std::string text = kv_json::to_json_text(e);
  EXPECT_NE(text.find(R"("assembly":{"estimate":null,"unavailable":null})"), std::string::npos);
  EXPECT_NE(text.find(R"("parts":{"estimate":{"fab":"")"), std::string::npos);
  EXPECT_NE(text.find(R"("throughHoleSaving":1.25})"), std::string::npos);
}

TEST(OrderEstimateJson, PartPriceReadsBack) {
  PartPrice p = price("C1525", 0.5);
  p.problems = {"minimum order 100"};
  p.part_class = PartClass::Preferred;
  const std::string text = kv_json::to_json_text(p);
  EXPECT_EQ(text,
            R"({"extendedPrice":0.5,"charged":100,"lcsc":"C1525","currency":"USD",)"
            R"("problems":["minimum order 100"],"checked":"2026-03-01T10:00:00Z",)"
            R"("class":"preferred"})");
  EXPECT_EQ(kv_json::from_text<PartPrice>(text), p);
  const auto bare = kv_json::from_text<PartPrice>(R"({"lcsc":"C1","currency":"EUR"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->extended_price, std::nullopt);
  EXPECT_EQ(bare->part_class, std::nullopt);
}

// ---- classes and lines ----

TEST(OrderEstimateLines, ClassFromTheCatalogueElseTheRow) {
  BomLine r = row({"R1"}, "c25744");
  r.part_class = PartClass::Extended;
  PartPrice basic = price("C25744", 1);
  basic.part_class = PartClass::Basic;
  PartPrice unknown = price("C25744", 1);
  PartPrice longer = price("C257440", 1);
  longer.part_class = PartClass::Basic;
  const std::vector<PartPrice> with_basic = {longer, basic};
  const std::vector<PartPrice> with_unknown = {unknown, basic};
  const std::vector<PartPrice> none;
  struct Case {
    std::optional<std::string> lcsc;
    PartPrices prices;
    std::optional<PartClass> want;
  } cases[] = {
      {"c25744", with_basic, PartClass::Basic},        // same length, case ignored
      {"c25744", with_unknown, PartClass::Extended},   // the first match says unknown
      {"c25744", none, PartClass::Extended},           // an empty list is no prices
      {"c25744", std::nullopt, PartClass::Extended},
      {std::nullopt, with_basic, PartClass::Extended},  // no number, no lookup
  };
  for (const Case& c : cases) {
    r.lcsc = c.lcsc;
    EXPECT_EQ(line_class(r, c.prices), c.want);
  }
  r.part_class = std::nullopt;
  r.lcsc = std::nullopt;
  EXPECT_EQ(line_class(r, with_basic), std::nullopt);
}

TEST(OrderEstimateLines, GroupedByNumberFirstSpellingKept) {
  PlanBoard b = priced_board();
  b.component("c1").sourcing.lcsc = "c25744";  // joins R1 and R2
  const auto lines = lcsc_lines(b.input(), order_at("jlcpcb/2-layer"), *process("jlcpcb/2-layer").profile);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].lcsc, "C25744");
  EXPECT_EQ(lines[0].designators, (std::vector<std::string>{"C1", "R1", "R2"}));
  EXPECT_EQ(lines[0].per_board, 3u);
  EXPECT_EQ(lines[1].lcsc, "C2337");
  EXPECT_TRUE(lcsc_lines(b.input(), order_at("jlcpcb/2-layer", false),
                         *process("jlcpcb/2-layer").profile)
                  .empty());
}

// ---- parts at catalogue prices ----

TEST(OrderEstimateParts, WorkedExample) {
  const std::vector<BomLine> rows = {row({"R1", "R2"}, "N1"), row({"R3"}, "N2"),
                                     row({"J1"}, std::nullopt)};
  const std::vector<PartPrice> prices = {price("N1", 1.2345, 100, "2026-02-03 12:00")};
  const auto out =
      price_parts(rows, prices, order_at("jlcpcb/2-layer"), "USD", process("jlcpcb/2-layer"));
  ASSERT_TRUE(out.parts.estimate);
  EXPECT_EQ(out.parts.unavailable, std::nullopt);
  const kv_fabs::Estimate& e = *out.parts.estimate;
  EXPECT_EQ(e.items, (std::vector<kv_fabs::Item>{{"N1 (R1 and R2), 100 charged", 1.23}}));
  EXPECT_EQ(e.total, 1.23);
  EXPECT_EQ(e.fab, "JLCPCB");
  EXPECT_EQ(e.process, "jlcpcb/2-layer");
  EXPECT_EQ(e.checked, "2026-02-03");
  EXPECT_EQ(e.quantity, 5u);
  EXPECT_EQ(e.tier, "Parts at LCSC prices");
  EXPECT_EQ(e.notes, (std::vector<std::string>{
                         "Parts at LCSC's prices as checked on 2026-02-03.",
                         "Quantities are for 5 boards, raised to LCSC's minimum orders and with "
                         "its spares for attrition."}));
  EXPECT_EQ(out.problems, (std::vector<std::string>{
                              "N2 (R3) has no price from the catalog.",
                              "J1 has no LCSC part number, so it isn't priced."}));
}

TEST(OrderEstimateParts, NamesDatesCurrenciesAndNotes) {
  const std::vector<BomLine> rows = {
      row({"R1", "R2", "R3"}, "C1"), row({"R4", "R5", "R6"}, "c1"),  // one number, six parts
      row({"C1", "C2", "C3", "C4"}, "C2"),                             // exactly four
      row({"U1"}, "C3"),  row({"U2"}, "C4"), row({"U3"}, "C5"),
      row({"J1"}, std::nullopt), row({"J2", "J3"}, std::nullopt)};
  PartPrice euro = price("C3", 2, 10, "2026-01-01");
  euro.currency = "EUR";
  PartPrice unpriced = price("C4", 0);
  unpriced.extended_price = std::nullopt;
  unpriced.problems = {"out of stock", "obsolete"};
  const std::vector<PartPrice> prices = {
      price("C1", 0.105, std::nullopt, "2026-05-01T00:00:00Z"),
      price("c2", 1.005, 40, "2026-04-0\xC3\xA9"),  // ten bytes end inside a character
      euro, unpriced, price("C5", 0.004, 1, "2026-04")};
  OrderForm order = order_at("jlcpcb/2-layer");
  order.quantity = 3;
  order.panel = PanelSpec{};
  order.panel->columns = 4;
  order.panel->rows = 2;
  const auto out = price_parts(rows, prices, order, "USD", process("jlcpcb/2-layer"));
  ASSERT_TRUE(out.parts.estimate);
  const kv_fabs::Estimate& e = *out.parts.estimate;
  EXPECT_EQ(e.items, (std::vector<kv_fabs::Item>{
                         {"C1 (R1, R2, R3, R4 and 2 more)", 0.11},
                         {"C2 (C1, C2, C3 and C4), 40 charged", 1.01},
                         {"C5 (U3), 1 charged", 0}}));
  EXPECT_EQ(e.total, 1.12);
  EXPECT_EQ(e.checked, "2026-05-01");  // the euro date and the cut one are not taken
  EXPECT_EQ(e.notes, (std::vector<std::string>{
                         "Parts at LCSC's prices as checked on 2026-05-01.",
                         "Quantities are for 3 panels of 8 boards, raised to LCSC's minimum "
                         "orders and with its spares for attrition.",
                         "C4: out of stock.", "C4: obsolete."}));
  EXPECT_EQ(out.problems, (std::vector<std::string>{
                              "C3 (U1) is priced in EUR, not USD.",
                              "C4 (U2) has no price from the catalog.",
                              "J1, J2 and J3 have no LCSC part number, so they aren't priced."}));
}

TEST(OrderEstimateParts, WithoutPricesOrDates) {
  const std::vector<BomLine> rows = {row({"R1"}, "C1")};
  const auto none = price_parts(rows, std::nullopt, order_at("jlcpcb/2-layer"), "USD",
                                process("jlcpcb/2-layer"));
  EXPECT_EQ(none.parts, (Priced{std::nullopt, "The parts aren't priced: turn on online lookups "
                                              "to price them at LCSC."}));
  EXPECT_TRUE(none.problems.empty());
  const std::vector<PartPrice> undated = {price("C1", 3, std::nullopt, "2026")};
  const auto out = price_parts(rows, undated, order_at("jlcpcb/2-layer"), "USD",
                               process("jlcpcb/2-layer"));
  EXPECT_EQ(out.parts.estimate->checked, "");
  EXPECT_EQ(out.parts.estimate->notes.front(),
            "Parts at LCSC's prices, which the catalog didn't date.");
  const std::vector<PartPrice> empty;
  const auto nothing = price_parts({}, empty, order_at("jlcpcb/2-layer"), "USD",
                                   process("jlcpcb/2-layer"));
  EXPECT_EQ(nothing.parts.estimate->total, 0);
  EXPECT_EQ(nothing.parts.estimate->notes.size(), 2u);
  const auto pcbway =
      price_parts(rows, undated, order_at("pcbway/2-layer"), "USD", process("pcbway/2-layer"));
  EXPECT_EQ(pcbway.parts.unavailable, "PCBWay buys the parts itself and prices them in its quote.");
}

// ---- the estimate ----

TEST(OrderEstimate, PanelSizePriced) {
  kv_board::BuiltBoard board;
  kv_geom::Polygon p;
  p.outer.points = {{0, 0}, {20 * testing::MM, 0}, {20 * testing::MM, 10 * testing::MM},
                    {0, 10 * testing::MM}};
  board.outline.polygons = kv_geom::PolygonSet::from_polygon(std::move(p));
  OrderForm order;
  EXPECT_EQ(priced_size(board, order), (kv_fabs::SizePair{20, 10}));
  order.panel = PanelSpec{};
  order.panel->columns = 2;
  order.panel->rows = 3;
  order.panel->spacing = 2;
  order.panel->rails = {5, RailSides::TopBottom};
  order.panel->separation = MouseBites{};
  EXPECT_EQ(priced_size(board, order), (kv_fabs::SizePair{42, 48}));
  order.panel->separation = VScore{};
  EXPECT_EQ(priced_size(board, order), (kv_fabs::SizePair{40, 40}));
  EXPECT_EQ(priced_size(kv_board::BuiltBoard{}, OrderForm{}), (kv_fabs::SizePair{0, 0}));
}

TEST(OrderEstimate, HousesWithoutPricedAssembly) {
  const PlanBoard b = priced_board();
  struct Case {
    std::string_view key;
    std::string service;
    std::string sentence;
  } cases[] = {
      {"oshpark/2-layer", "x", "OSH Park doesn't assemble boards."},
      {"generic/2-layer", "x",
       "Generic gives assembly file formats only: your assembler prices the assembly and the "
       "parts."},
  };
  for (const Case& c : cases) {
    const Estimates e = estimate_order_cost(b.input(), order_at(c.key, true, c.service),
                                            process(c.key), std::nullopt);
    ASSERT_TRUE(e.assembly && e.parts) << c.key;
    EXPECT_EQ(*e.assembly, (Priced{std::nullopt, c.sentence}));
    EXPECT_EQ(*e.parts, (Priced{std::nullopt, c.sentence}));
    EXPECT_EQ(std::count(e.missing.begin(), e.missing.end(), c.sentence), 1) << c.key;
    EXPECT_FALSE(e.complete);
    EXPECT_EQ(e.through_hole_saving, std::nullopt);
  }
}

TEST(OrderEstimate, BareBoardsAndStencil) {
  const PlanBoard b = priced_board();
  OrderForm order = order_at("jlcpcb/2-layer", false);
  Estimates e = estimate_order_cost(b.input(), order, process("jlcpcb/2-layer"), std::nullopt);
  ASSERT_TRUE(e.board.estimate);
  EXPECT_EQ(e.currency, "USD");
  EXPECT_EQ(e.assembly, std::nullopt);
  EXPECT_EQ(e.parts, std::nullopt);
  EXPECT_TRUE(e.complete);
  EXPECT_EQ(e.total, e.board.estimate->total);
  const std::string text = kv_json::to_json_text(e);
  EXPECT_NE(text.find(R"("assembly":null,"parts":null)"), std::string::npos);

  order.stencil = true;
  e = estimate_order_cost(b.input(), order, process("jlcpcb/2-layer"), std::nullopt);
  EXPECT_EQ(e.missing, (std::vector<std::string>{"The stencil isn't estimated."}));
  EXPECT_FALSE(e.complete);
  order.assembly = AssemblyForm{{Side::Top}, "economic"};
  e = estimate_order_cost(b.input(), order, process("jlcpcb/2-layer"), std::nullopt);
  EXPECT_EQ(std::count(e.missing.begin(), e.missing.end(), "The stencil isn't estimated."), 0);

  // No outline: the board price refuses 0 x 0 mm with its own sentence, first in the list.
  PlanBoard bare = priced_board();
  bare.board.outline = {};
  e = estimate_order_cost(bare.input(), order, process("jlcpcb/2-layer"), std::nullopt);
  ASSERT_TRUE(e.board.unavailable);
  EXPECT_EQ(e.missing.front(), *e.board.unavailable);
  EXPECT_EQ(e.board.estimate, std::nullopt);
}

TEST(OrderEstimate, AssemblyPartsAndMissingInOrder) {
  const PlanBoard b = priced_board();
  const OrderForm order = order_at("jlcpcb/2-layer");
  const std::vector<PartPrice> prices = {price("C25744", 0.512, 200), price("c1525", 1.2)};
  const Estimates e = build_estimates(b.input(), order, process("jlcpcb/2-layer"), prices);
  ASSERT_TRUE(e.assembly && e.assembly->estimate) << kv_json::to_json_text(e);
  ASSERT_TRUE(e.parts && e.parts->estimate);
  EXPECT_EQ(e.parts->estimate->items,
            (std::vector<kv_fabs::Item>{{"C1525 (C1), 100 charged", 1.2},
                                        {"C25744 (R1 and R2), 200 charged", 0.51}}));
  EXPECT_EQ(e.missing, (std::vector<std::string>{
                           "C2337 (J1) has no price from the catalog.",
                           "U1 has no LCSC part number, so it isn't priced."}));
  EXPECT_EQ(e.total, kv_fabs::round_cents(e.board.estimate->total + e.assembly->estimate->total +
                                          1.71));
  EXPECT_EQ(e.through_hole_saving, std::nullopt);  // build_estimates leaves it

  // Without prices the parts sentence joins the list after the board's.
  const Estimates unpriced = build_estimates(b.input(), order, process("jlcpcb/2-layer"),
                                             std::nullopt);
  EXPECT_EQ(unpriced.missing, (std::vector<std::string>{
                                  "The parts aren't priced: turn on online lookups to price "
                                  "them at LCSC."}));
}

// The unique parts the fees count: by LCSC number at an LCSC house (rows
// without one not counted), by manufacturer number elsewhere.
TEST(OrderEstimate, UniquePartsCountedByClass) {
  PlanBoard b = priced_board();
  const OrderForm order = order_at("jlcpcb/2-layer");
  const Estimates base = build_estimates(b.input(), order, process("jlcpcb/2-layer"), std::nullopt);
  // The catalogue's class replaces the row's: C1 becomes basic and drops the
  // extended-part fee.
  PartPrice c1 = price("C1525", 1);
  c1.part_class = PartClass::Basic;
  const std::vector<PartPrice> prices = {c1};
  const Estimates cheaper = build_estimates(b.input(), order, process("jlcpcb/2-layer"), prices);
  ASSERT_TRUE(base.assembly->estimate && cheaper.assembly->estimate);
  EXPECT_LT(cheaper.assembly->estimate->total, base.assembly->estimate->total);
  // U1 has no LCSC number: making it extended changes nothing at this house.
  b.component("u1").sourcing.jlc = kv_library::JlcClass::extended;
  const Estimates same = build_estimates(b.input(), order, process("jlcpcb/2-layer"), std::nullopt);
  EXPECT_EQ(same.assembly->estimate->total, base.assembly->estimate->total);
}

TEST(OrderEstimate, ThroughHoleSavingAndNote) {
  const PlanBoard b = priced_board();
  OrderForm order = order_at("jlcpcb/2-layer");
  const kv_fabs::ProcessRef ref = process("jlcpcb/2-layer");
  const Estimates e = estimate_order_cost(b.input(), order, ref, std::nullopt);
  OrderForm left = order;
  left.leave_through_hole = true;
  const Estimates a = build_estimates(b.input(), order, ref, std::nullopt);
  const Estimates l = build_estimates(b.input(), left, ref, std::nullopt);
  ASSERT_TRUE(e.through_hole_saving);
  EXPECT_EQ(*e.through_hole_saving, kv_fabs::round_cents(a.total - l.total));
  EXPECT_GT(*e.through_hole_saving, 0);
  // The order that leaves them still gets the saving, its own amounts unchanged.
  Estimates e_left = estimate_order_cost(b.input(), left, ref, std::nullopt);
  EXPECT_EQ(e_left.through_hole_saving, e.through_hole_saving);
  e_left.through_hole_saving.reset();
  EXPECT_EQ(e_left, l);
  const auto& notes = l.assembly->estimate->notes;
  EXPECT_NE(std::find(notes.begin(), notes.end(),
                      "J1 is through-hole and not in the fees: the order leaves through-hole "
                      "parts for you to solder, so it's out of the BOM and CPL."),
            notes.end())
      << kv_json::to_json_text(l);

  // No saving: a service that doesn't solder them, no through-hole row, no service.
  kv_fabs::Profile split = *ref.profile;
  for (auto& s : split.assembly->services) s.through_hole = false;
  kv_fabs::Process proc = *ref.process;
  EXPECT_EQ(estimate_order_cost(b.input(), order, {&split, &proc}, std::nullopt).through_hole_saving,
            std::nullopt);
  PlanBoard smd = priced_board();
  smd.board.parts.pop_back();
  EXPECT_EQ(estimate_order_cost(smd.input(), order, ref, std::nullopt).through_hole_saving,
            std::nullopt);
  order.assembly->service.reset();
  EXPECT_EQ(estimate_order_cost(b.input(), order, ref, std::nullopt).through_hole_saving,
            std::nullopt);
}

// Random orders of every loaded house, printed with the two through-hole runs;
// python's decimal module re-adds the totals and the saving from the items.
TEST(OrderEstimate, ArithmeticCheckedWithDecimal) {
  const PlanBoard b = priced_board();
  std::mt19937 rng(92);
  const std::vector<std::string> keys = {"jlcpcb/2-layer", "jlcpcb/4-layer", "pcbway/2-layer",
                                         "oshpark/2-layer", "generic/2-layer"};
  const char* services[] = {"economic", "standard", "turnkey", "none"};
  std::string text;
  for (int i = 0; i < 300; ++i) {
    const std::string& key = keys[rng() % keys.size()];
    OrderForm order = order_at(key, rng() % 4 != 0, services[rng() % 4]);
    order.quantity = std::uniform_int_distribution<std::uint32_t>(0, 120)(rng);
    order.stencil = rng() % 3 == 0;
    order.leave_through_hole = rng() % 2;
    if (rng() % 3 == 0) {
      order.panel = PanelSpec{};
      order.panel->columns = 1 + rng() % 3;
      order.panel->rows = 1 + rng() % 3;
      order.panel->spacing = 2;
      order.panel->separation = rng() % 2 ? Separation{VScore{}} : Separation{MouseBites{}};
    }
    std::vector<PartPrice> prices;
    for (const char* lcsc : {"C25744", "C1525", "C2337"}) {
      if (rng() % 4 == 0) continue;
      PartPrice p = price(lcsc, std::uniform_int_distribution<int>(0, 100000)(rng) / 997.0,
                          1 + rng() % 500);
      if (rng() % 8 == 0) p.currency = "EUR";
      prices.push_back(p);
    }
    const PartPrices given = rng() % 5 ? PartPrices(prices) : std::nullopt;
    const kv_fabs::ProcessRef ref = process(key);
    OrderForm cleared = order, set = order;
    cleared.leave_through_hole = false;
    set.leave_through_hole = true;
    const kv_fabs::Service* service =
        ref.profile->assembly && order.assembly
            ? kv_fabs::assembly_service(*ref.profile, *order.assembly->service)
            : nullptr;
    text += kv_json::to_json_text(estimate_order_cost(b.input(), order, ref, given)) + "\n";
    text += kv_json::to_json_text(build_estimates(b.input(), cleared, ref, given)) + "\n";
    text += kv_json::to_json_text(build_estimates(b.input(), set, ref, given)) + "\n";
    text += std::string(service && service->through_hole ? "1" : "0") + "\n";
  }
  EXPECT_EQ(testing::run_script(KV_TEST_DATA_DIR "/estimate_check.py", text), "ok 300\n");
}

}  // namespace
}  // namespace kv_fab
