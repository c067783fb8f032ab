// The order's readiness checklist: the seven fixed items and the panel's on
// hand-made boards and on kv-board's fixture design with and without fills,
// the pointers they carry, and the JSON of items and pointers.
#include "kv-fab/readiness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "kv-board/fill.hpp"
#include "kv-board/tests/board_builder.hpp"
#include "kv-fab/panel.hpp"
#include "kv-fab/panel_check.hpp"
#include "kv-fab/tests/fab_boards.hpp"
#include "kv-fab/tests/plan_board.hpp"
#include "kv-fabs/process.hpp"
#include "kv-json/record_io.hpp"

namespace kv_fab {
namespace {

using kv_fabs::Side;
using testing::MM;
using testing::PlanBoard;
using ReadinessTestStatus = ReadinessStatus;

kv_fabs::ProcessRef readiness_process(std::string_view key) { return *kv_fabs::find_process(key); }

OrderForm readiness_order_at(std::string_view key) {
  OrderForm order;
  order.process = std::string(key);
  order.options = kv_fabs::default_options(readiness_process(key));
  order.quantity = 5;
  return order;
}

// A hand-made board built for the order's process with its default options.
PlanBoard readiness_board_for(std::string_view key) {
  PlanBoard b;
  b.board.outline.polygons = b.board.area;
  b.board.process.process = readiness_process(key);
  b.board.process.options = kv_fabs::default_options(readiness_process(key));
  b.board.process.minimum = kv_fabs::rules_for(readiness_process(key), b.board.process.options);
  return b;
}

const ReadinessItem& readiness_item(const std::vector<ReadinessItem>& items, std::string_view id) {
  for (const ReadinessItem& i : items)
    if (i.id == id) return i;
  static const ReadinessItem none{"missing", ReadinessTestStatus::Fail, "", "", {}};
  ADD_FAILURE() << "no item " << id;
  return none;
}

std::vector<ReadinessItem> check(const FabInput& input, const OrderForm& order,
                                 std::span<const kv_board::DrcFinding> findings = {}) {
  return check_readiness(input, order, readiness_process(order.process), findings, std::nullopt);
}

kv_circuit::Finding erc(std::string id, kv_circuit::Severity severity, std::string message,
                        std::vector<kv_circuit::Place> places = {}) {
  kv_circuit::Finding f;
  f.id = std::move(id);
  f.severity = severity;
  f.message = std::move(message);
  f.places = std::move(places);
  return f;
}

kv_board::DrcFinding drc(std::string id, std::string_view rule, kv_board::Severity severity,
                         std::string message, std::vector<kv_board::DrcPlace> places = {}) {
  kv_board::DrcFinding f;
  f.id = std::move(id);
  f.rule = rule;
  f.severity = severity;
  f.message = std::move(message);
  f.places = std::move(places);
  return f;
}

ItemPointer at_finding(std::string finding) {
  ItemPointer p;
  p.finding = std::move(finding);
  return p;
}

// ---- records ----

TEST(ReadinessJson, PointersWriteOnlyWhatTheyHold) {
  EXPECT_EQ(kv_json::to_json_text(ItemPointer{}), "{}");
  ItemPointer p;
  p.at = std::array<double, 2>{1.5, std::numeric_limits<double>::quiet_NaN()};
  p.finding = "drc.x";
  p.zone = "GND pour";
  p.net = "GND";
  p.designator = "R1";
  p.part = "/r1";
  EXPECT_EQ(kv_json::to_json_text(p),
            R"({"part":"/r1","designator":"R1","net":"GND","zone":"GND pour",)"
            R"("finding":"drc.x","at":[1.5,null]})");
  const ReadinessItem i{"zones", ReadinessTestStatus::Warning, "T", "x", {}};
  EXPECT_EQ(kv_json::to_json_text(i),
            R"({"id":"zones","status":"warning","title":"T","text":"x","pointers":[]})");
}

TEST(Readiness, QuotedMessagesAndVerdicts) {
  const std::pair<const char*, const char*> cases[] = {
      {"Short to GND", "Short to GND."}, {"Done.  \n", "Done."}, {"Why?", "Why?"},
      {"Stop!", "Stop!"},               {"", "."},              {" \t", "."}};
  for (const auto& [in, want] : cases) EXPECT_EQ(quoted_message(in), want) << in;

  EXPECT_EQ(problems_verdict({}), std::nullopt);
  using P = kv_fabs::ProcessProblem;
  const std::vector<P> soft = {P{"a", "One.", std::nullopt, kv_fabs::Severity::Warning},
                               P{"b", "Two.", std::nullopt, kv_fabs::Severity::Warning}};
  EXPECT_EQ(problems_verdict(soft), (std::pair{ReadinessTestStatus::Warning, std::string("One. Two.")}));
  std::vector<P> hard = soft;
  hard[1].severity = kv_fabs::Severity::Error;
  EXPECT_EQ(problems_verdict(hard)->first, ReadinessTestStatus::Fail);
}

// ---- erc and drc ----

TEST(Readiness, ErcCountsUnwaivedErrorsAndPointsAtThem) {
  PlanBoard b = readiness_board_for("jlcpcb/2-layer");
  b.part("/r1", "R1", "R_0603", {5, 5});
  b.component("/u1").designator = "U1";
  const auto text = [&](std::vector<kv_circuit::Finding> findings) {
    b.circuit.findings = std::move(findings);
    return readiness_item(check(b.input(), readiness_order_at("jlcpcb/2-layer")), "erc");
  };
  using S = kv_circuit::Severity;
  EXPECT_EQ(text({}).text, "The circuit has no ERC errors or warnings.");
  auto warned = text({erc("w1", S::warning, "w")});
  EXPECT_EQ(warned.text, "The circuit has no ERC errors; read its warning before ordering.");
  EXPECT_EQ(warned.status, ReadinessTestStatus::Pass);
  EXPECT_EQ(text({erc("w1", S::warning, "w"), erc("w2", S::warning, "w")}).text,
            "The circuit has no ERC errors; read its 2 warnings before ordering.");

  kv_circuit::Finding waived = erc("e0", S::error, "Waived one");
  waived.waived = "ok";
  const auto three = text({waived, erc("e1", S::error, "Pin 3 of U1 is unconnected  "),
                           erc("e2", S::error, "x", {{"/r1", "1", "VCC"}, {"/u1", "2", std::nullopt}}),
                           erc("e3", S::error, "y", {{std::nullopt, std::nullopt, "GND"}})});
  EXPECT_EQ(three.status, ReadinessTestStatus::Fail);
  EXPECT_EQ(three.text,
            "The circuit has 3 ERC errors: Pin 3 of U1 is unconnected. 2 more need fixing too.");
  ItemPointer r1, u1, gnd;
  r1.finding = u1.finding = "e2";
  gnd.finding = "e3";
  r1.part = "/r1";
  r1.designator = "R1";  // the board's designator
  r1.net = "VCC";
  u1.part = "/u1";
  u1.designator = "U1";  // the circuit's, the board has no such part
  gnd.net = "GND";
  EXPECT_EQ(three.pointers, (std::vector<ItemPointer>{at_finding("e1"), r1, u1, gnd}));
  EXPECT_EQ(text({erc("e1", S::error, "Why?"), erc("e2", S::error, "b")}).text,
            "The circuit has 2 ERC errors: Why? 1 more needs fixing too.");

  FabInput no_circuit = b.input();
  no_circuit.circuit = nullptr;
  const auto items = check(no_circuit, readiness_order_at("jlcpcb/2-layer"));
  EXPECT_EQ(readiness_item(items, "erc").status, ReadinessTestStatus::Fail);
  EXPECT_EQ(readiness_item(items, "erc").text,
            "The circuit hasn't been built, so it hasn't been checked: build the design.");
  EXPECT_EQ(items.size(), 7u);  // and the rest still checked
}

TEST(Readiness, DrcLeavesOtherItemsRulesAndPointsAtPlaces) {
  PlanBoard b = readiness_board_for("jlcpcb/2-layer");
  b.part("/r1", "R1", "R_0603", {5, 5});
  using S = kv_board::Severity;
  std::vector<kv_board::DrcFinding> findings;
  for (std::string_view rule :
       {"process", "unplaced", "unrouted", "fiducials", "board-size", "assembly-edge"})
    findings.push_back(drc("d." + std::string(rule), rule, S::error, "elsewhere"));
  EXPECT_EQ(readiness_item(check(b.input(), readiness_order_at("jlcpcb/2-layer"), findings), "drc").text,
            "DRC finds no errors or warnings.");
  findings.push_back(drc("w", "clearance", S::warning, "near"));
  EXPECT_EQ(readiness_item(check(b.input(), readiness_order_at("jlcpcb/2-layer"), findings), "drc").text,
            "DRC finds no errors; read its warning before ordering.");

  kv_board::DrcPlace pad;
  pad.kind = kv_board::DrcPlaceKind::Pad;
  pad.item = "/r1@2";
  pad.net = "VCC";
  pad.at = std::pair{1.25, -2.5};
  kv_board::DrcPlace zone;
  zone.kind = kv_board::DrcPlaceKind::Fill;
  zone.item = "GND pour";
  kv_board::DrcPlace track;
  track.kind = kv_board::DrcPlaceKind::Track;
  track.item = "t7";
  findings.push_back(drc("c1", "clearance", S::error, "Too close", {pad, zone, track}));
  findings.push_back(drc("c2", "drill", S::error, "Small drill"));
  const auto d = readiness_item(check(b.input(), readiness_order_at("jlcpcb/2-layer"), findings), "drc");
  EXPECT_EQ(d.text, "DRC finds 2 errors: Too close. 1 more needs fixing too.");
  ItemPointer p1, p2, p3;
  p1.part = "/r1";
  p1.designator = "R1";
  p1.net = "VCC";
  p1.at = std::array<double, 2>{1.25, -2.5};
  p2.zone = "GND pour";
  p1.finding = p2.finding = p3.finding = "c1";
  EXPECT_EQ(d.pointers, (std::vector<ItemPointer>{p1, p2, p3, at_finding("c2")}));
}

// ---- rules ----

TEST(Readiness, RulesCompareProcessesThenOptions) {
  PlanBoard b = readiness_board_for("jlcpcb/2-layer");
  OrderForm order = readiness_order_at("jlcpcb/2-layer");
  EXPECT_EQ(readiness_item(check(b.input(), order), "rules").text,
            "DRC checked the board against JLCPCB 2-layer FR-4, with these options.");
  EXPECT_EQ(readiness_item(check(b.input(), order), "rules").status, ReadinessTestStatus::Pass)
      << readiness_item(check(b.input(), order), "rules").text;

  const OrderForm other = readiness_order_at("jlcpcb/4-layer");
  const auto r = readiness_item(check(b.input(), other), "rules");
  EXPECT_EQ(r.status, ReadinessTestStatus::Warning);
  EXPECT_EQ(r.text, "DRC checked the board against JLCPCB 2-layer FR-4, and this order is for " +
                        readiness_process("jlcpcb/4-layer").profile->name + " " +
                        readiness_process("jlcpcb/4-layer").process->name +
                        ": make `jlcpcb/4-layer` the design's process, so DRC checks the rules "
                        "the board will be made to.");

  // 2 oz copper changes the rules and brings its note; the silk alone would not.
  order.options.outer_copper = 2;
  order.options.silk = b.board.process.options.silk == "white" ? "black" : "white";
  const auto copper = readiness_item(check(b.input(), order), "rules");
  EXPECT_EQ(copper.status, ReadinessTestStatus::Warning);
  EXPECT_EQ(copper.text,
            "The order's 2 oz outer copper changes JLCPCB 2-layer FR-4's rules (Heavier copper etches "
            "wider, so tracks, gaps and rings grow.), and DRC checked the design's 1 oz outer "
            "copper: set the same in the design, so DRC checks the rules the board will be made "
            "to.");
  EXPECT_TRUE(copper.pointers.empty());
}

TEST(Readiness, OptionDifferencesInTableOrder) {
  const auto ref = readiness_process("jlcpcb/2-layer");
  kv_fabs::Options design = kv_fabs::default_options(ref);
  design.thickness = 1.2;
  kv_fabs::Options ordered = design;
  ordered.castellated = true;
  ordered.thickness = 1.25;
  ordered.outer_copper = 2;
  ordered.finish = "enig";
  const auto rules = kv_fabs::rules_for(ref, design);
  const auto d = option_differences(design, ordered, ref, rules);
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0], (OptionDifference{"ENIG finish", kv_fabs::display_choice("finish", design.finish) +
                                                       " finish",
                                    true}));
  EXPECT_EQ(d[1], (OptionDifference{"2 oz outer copper", "1 oz outer copper", true}));
  EXPECT_EQ(d[2].ordered, "1.25 mm thickness");
  EXPECT_EQ(d[2].design, "1.2 mm thickness");
  EXPECT_EQ(d[3], (OptionDifference{"castellated holes", "no castellated holes", false}));
  EXPECT_TRUE(option_differences(design, design, ref, rules).empty());

  kv_fabs::ProcessRules a = rules;
  EXPECT_TRUE(rule_sets_equal(a, rules));
  kv_fabs::ProcessRules none, one;
  EXPECT_TRUE(rule_sets_equal(none, one));
  one.set("vscoreClearance", 0.4);  // an optional rule on one side only
  EXPECT_FALSE(rule_sets_equal(none, one));
  a.set("clearance", std::nan(""));
  EXPECT_FALSE(rule_sets_equal(a, a));
}

// ---- placed, routed, zones ----

// The lists the items are made of: what each keeps, in input order.
TEST(ReadinessLists, FindingsToFix) {
  using kv_circuit::Severity;
  std::vector<kv_circuit::Finding> erc_findings = {
      erc("e1", Severity::error, "a"), erc("e2", Severity::warning, "b"),
      erc("e3", Severity::error, "c"), erc("e4", Severity::error, "d")};
  erc_findings[2].waived = "known";
  const auto errors = erc_errors_to_fix(erc_findings);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], &erc_findings[0]);
  EXPECT_EQ(errors[1], &erc_findings[3]);
  erc_findings[0].waived = erc_findings[3].waived = "known";
  EXPECT_TRUE(erc_errors_to_fix(erc_findings).empty());

  const struct Case {
    std::string_view rule;
    kv_board::Severity severity;
    bool waived;
    bool kept;
  } cases[] = {
      {"clearance", kv_board::Severity::error, false, true},
      {"clearance", kv_board::Severity::error, true, false},
      {"clearance", kv_board::Severity::warning, false, false},
      {"process", kv_board::Severity::error, false, false},
      {"unplaced", kv_board::Severity::error, false, false},
      {"unrouted", kv_board::Severity::error, false, false},
      {"fiducials", kv_board::Severity::error, false, false},
      {"board-size", kv_board::Severity::error, false, false},
      {"assembly-edge", kv_board::Severity::error, false, false},
      {"assembly-edges", kv_board::Severity::error, false, true},  // whole texts only
  };
  std::vector<kv_board::DrcFinding> drc_findings;
  std::vector<const kv_board::DrcFinding*> want;
  for (const Case& c : cases) {
    drc_findings.push_back(drc("d" + std::to_string(drc_findings.size()), c.rule, c.severity, "m"));
    if (c.waived) drc_findings.back().waived = "known";
  }
  for (std::size_t i = 0; i < std::size(cases); ++i)
    if (cases[i].kept) want.push_back(&drc_findings[i]);
  EXPECT_EQ(drc_errors_to_fix(drc_findings), want);
}

TEST(ReadinessLists, PointersOfFindingsPartsAndZones) {
  PlanBoard b = readiness_board_for("jlcpcb/2-layer");
  const auto u = b.part("/u1", "", "SOIC-8", {0, 0});
  b.board.parts[u].placed = false;
  b.board.parts[u].bounds = {0, 0, 3'000'001, 2'000'000};
  b.component("/u1").designator = "U1";
  const auto x = b.part("/x1", "", "SOIC-8", {0, 0});  // known to neither
  b.board.parts[x].placed = false;
  b.part("/r1", "R1", "R_0603", {5, 5});

  const auto unplaced = unplaced_parts(b.board.parts);
  ASSERT_EQ(unplaced,
            (std::vector<const kv_board::BoardPart*>{&b.board.parts[u], &b.board.parts[x]}));
  EXPECT_EQ(part_display_names(unplaced, b.board, &b.circuit),
            (std::vector<std::string>{"U1", "/x1"}));
  const auto pointers = unplaced_part_pointers(unplaced, b.board, &b.circuit);
  ASSERT_EQ(pointers.size(), 2u);
  EXPECT_EQ(pointers[0].at, (std::array<double, 2>{1.500001, 1.0}));
  EXPECT_EQ(pointers[0].designator, "U1");
  EXPECT_EQ(pointers[1].part, "/x1");
  EXPECT_EQ(pointers[1].designator, std::nullopt);

  kv_board::DrcPlace pad;
  pad.kind = kv_board::DrcPlaceKind::Pad;
  pad.item = "/r1@2#x";
  pad.net = "GND";
  const std::vector<kv_board::DrcFinding> findings = {
      drc("a", "clearance", kv_board::Severity::error, "m"),
      drc("b", "clearance", kv_board::Severity::error, "m", {pad, pad})};
  const std::vector<const kv_board::DrcFinding*> both = {&findings[0], &findings[1]};
  const auto flat = finding_pointers(both, b.board, &b.circuit);
  ASSERT_EQ(flat.size(), 3u);
  EXPECT_EQ(flat[0], at_finding("a"));  // no places: the finding alone
  EXPECT_EQ(flat[1].part, "/r1");
  EXPECT_EQ(flat[1].designator, "R1");
  EXPECT_EQ(flat[2], flat[1]);

  b.board.zones.resize(2);
  b.board.zones[0].id = "z1";
  b.board.zones[1].id = "z2";
  ItemPointer z1, z2;
  z1.zone = "z1";
  z2.zone = "z2";
  EXPECT_EQ(zone_pointers(b.board.zones), (std::vector<ItemPointer>{z1, z2}));
}

TEST(ReadinessLists, AdjustNotesThatDiffer) {
  kv_fabs::Options thin;
  thin.thickness = 0.8;
  kv_fabs::Options thick = thin;
  thick.thickness = 1.6;
  const auto when_below = [](double max) {
    kv_fabs::When w;
    w.thickness = kv_fabs::Range{std::nullopt, max};
    return w;
  };
  const std::vector<kv_fabs::Adjust> adjust = {
      {when_below(1.0), {}, "thin boards"},    // holds for one
      {when_below(2.0), {}, "all boards"},     // holds for both
      {when_below(0.5), {}, "no board"},       // for neither
      {when_below(1.2), {}, "under 1.2 mm"}};  // for one
  EXPECT_EQ(adjust_notes_that_differ(adjust, thin, thick, 2),
            (std::vector<std::string>{"thin boards", "under 1.2 mm"}));
  EXPECT_TRUE(adjust_notes_that_differ(adjust, thick, thick, 2).empty());
}

TEST(Readiness, PlacedPointsAtTheBoundsCentre) {
  PlanBoard b = readiness_board_for("jlcpcb/2-layer");
  EXPECT_EQ(readiness_item(check(b.input(), readiness_order_at("jlcpcb/2-layer")), "placed").text,
            "All 0 parts are on the board.");
  b.part("/r1", "R1", "R_0603", {5, 5});
  EXPECT_EQ(readiness_item(check(b.input(), readiness_order_at("jlcpcb/2-layer")), "placed").text,
            "All 1 part is on the board.");
  const auto u = b.part("/u1", "", "SOIC-8", {0, 0});
  b.board.parts[u].placed = false;
  b.board.parts[u].bounds = {-3, -1, 0, 4};  // nm: centre (-1.5, 1.5) rounds away from zero
  b.component("/u1").designator = "U1";
  auto p = readiness_item(check(b.input(), readiness_order_at("jlcpcb/2-layer")), "placed");
  EXPECT_EQ(p.status, ReadinessTestStatus::Fail);
  EXPECT_EQ(p.text, "U1 isn't placed yet: it waits beside the board. Place it, or ask the AI to.");
  ItemPointer want;
  want.part = "/u1";
  want.designator = "U1";
  want.at = std::array<double, 2>{-2e-6, 2e-6};
  EXPECT_EQ(p.pointers, std::vector<ItemPointer>{want});
  const auto j = b.part("/j1", "J1", "Conn", {0, 0});
  b.board.parts[j].placed = false;
  b.board.parts[0].placed = false;
  p = readiness_item(check(b.input(), readiness_order_at("jlcpcb/2-layer")), "placed");
  EXPECT_EQ(p.text,
            "R1, U1 and J1 aren't placed yet: they wait beside the board. Place them, or ask "
            "the AI to.");
}

TEST(Readiness, RoutedNamesNetsOfTheRatsnest) {
  PlanBoard b = readiness_board_for("jlcpcb/2-layer");
  b.board.nets = {{"", 0}, {"VCC", 0}, {"GND", 0}};
  const auto r1 = b.part("/r1", "R1", "R_0603", {5, 5});
  b.pad(r1, "1", {0, 0}, {1, 1}).net = 1;
  b.pad(r1, "2", {2, 0}, {1, 1}).net = 2;
  const auto r2 = b.part("/r2", "R2", "R_0603", {15, 5});
  b.pad(r2, "1", {0, 0}, {1, 1}).net = 1;
  b.pad(r2, "2", {2, 0}, {1, 1}).net = 1;
  const auto r = readiness_item(check(b.input(), readiness_order_at("jlcpcb/2-layer")), "routed");
  EXPECT_EQ(r.status, ReadinessTestStatus::Fail);
  EXPECT_EQ(r.text, "2 connections are left to route, on net VCC.");
  ASSERT_EQ(r.pointers.size(), 2u);
  EXPECT_EQ(r.pointers[0].net, "VCC");
  ASSERT_TRUE(r.pointers[0].at);
  // Each midpoint lies between two of the VCC pads, at y = 5 mm.
  EXPECT_EQ((*r.pointers[0].at)[1], 5);
  b.pad(r1, "3", {4, 0}, {1, 1}).net = 2;
  EXPECT_EQ(readiness_item(check(b.input(), readiness_order_at("jlcpcb/2-layer")), "routed").text,
            "3 connections are left to route, on nets VCC and GND.");
}

TEST(Readiness, ZonesFailOnlyWithZonesAndNoFills) {
  PlanBoard b = readiness_board_for("jlcpcb/2-layer");
  FabInput input = b.input();
  EXPECT_EQ(readiness_item(check(input, readiness_order_at("jlcpcb/2-layer")), "zones").text,
            "The board has no copper pours.");
  kv_board::BoardZone zone;
  zone.id = "z1";
  zone.name = "GND pour";
  b.board.zones.push_back(zone);
  auto z = readiness_item(check(b.input(), readiness_order_at("jlcpcb/2-layer")), "zones");
  EXPECT_EQ(z.status, ReadinessTestStatus::Fail);
  EXPECT_EQ(z.text,
            "The board's 1 zone isn't filled, so its copper would be missing from the files: fill "
            "it.");
  zone.id = "z2";
  zone.name.reset();
  b.board.zones.push_back(zone);
  z = readiness_item(check(b.input(), readiness_order_at("jlcpcb/2-layer")), "zones");
  EXPECT_EQ(z.text,
            "The board's 2 zones aren't filled, so their copper would be missing from the files: "
            "fill them.");
  ItemPointer first, second;
  first.zone = "z1";  // the design's zone id, as DRC's places name it
  second.zone = "z2";
  EXPECT_EQ(z.pointers, (std::vector<ItemPointer>{first, second}));
  const std::vector<kv_board::ZoneFill> fills;
  input = b.input();
  input.fills = &fills;
  EXPECT_EQ(readiness_item(check(input, readiness_order_at("jlcpcb/2-layer")), "zones").text,
            "The board's 2 zones are filled.");
}

// ---- process and panel ----

TEST(Readiness, ProcessLayersQuantityAndSize) {
  PlanBoard b = readiness_board_for("jlcpcb/2-layer");
  OrderForm order = readiness_order_at("jlcpcb/2-layer");
  auto p = readiness_item(check(b.input(), order), "process");
  EXPECT_EQ(p.title, "JLCPCB can make this board");
  EXPECT_EQ(p.text, "JLCPCB 2-layer FR-4 makes this 2-layer board of 50 x 40 mm with these options.");
  order.quantity = 0;
  p = readiness_item(check(b.input(), order), "process");
  EXPECT_EQ(p.status, ReadinessTestStatus::Fail);
  EXPECT_EQ(p.text, "Order at least one board.");
  const OrderForm four = readiness_order_at("jlcpcb/4-layer");
  p = readiness_item(check(b.input(), four), "process");
  EXPECT_EQ(p.status, ReadinessTestStatus::Fail);
  EXPECT_EQ(p.text.rfind("JLCPCB " + readiness_process("jlcpcb/4-layer").process->name +
                             " makes 4-layer boards, and this board has 2: choose a 2-layer "
                             "process.",
                         0),
            0u)
      << p.text;

  order = readiness_order_at("jlcpcb/2-layer");
  order.panel = PanelSpec{};
  order.panel->columns = 2;
  order.panel->rows = 3;
  order.panel->spacing = 2;
  order.panel->rails = {5, RailSides::TopBottom};
  order.panel->separation = MouseBites{0.5, 0.8, 5};
  p = readiness_item(check(b.input(), order), "process");
  EXPECT_EQ(p.text, "JLCPCB 2-layer FR-4 makes this 2-layer panel of 102 x 138 mm with these options.");
}

// kv-board's fixture designs, built and poured, as the package steps see them.
struct FixtureBuild {
  kv_board::BuiltBoard board;
  std::vector<kv_board::ZoneFill> fills;
  FabInput input(bool with_fills = true) const {
    return FabInput{&board, with_fills ? &fills : nullptr, nullptr, nullptr, {}};
  }
};

FixtureBuild readiness_build_fixture(const std::string& name) {
  auto bundle = name == "four_layer_board" ? kv_board::testing::four_layer_bundle()
                                           : kv_board::testing::usb_bundle();
  auto prepared = kv_board::prepare_board(kv_board::testing::fixture_design(name), bundle);
  auto board = kv_board::build_board(*prepared, testing::BoardDrawings{});
  kv_board::FillCache cache;
  auto fills = kv_board::fill_board(*board, cache, nullptr);
  return FixtureBuild{std::move(*board), std::move(*fills)};
}

const FixtureBuild& usb_build() {
  static const FixtureBuild build = readiness_build_fixture("usb_led_board");
  return build;
}

const FixtureBuild& four_layer_build() {
  static const FixtureBuild build = readiness_build_fixture("four_layer_board");
  return build;
}

OrderForm fixture_order(const FixtureBuild& build) {
  OrderForm order;
  order.process = build.board.process.process.process->id;
  order.options = build.board.process.options;
  order.quantity = 5;
  return order;
}

OrderForm usb_order() { return fixture_order(usb_build()); }

TEST(ReadinessBuilds, FixtureBoardWithAndWithoutFills) {
  const FixtureBuild& usb = usb_build();
  const OrderForm order = usb_order();
  const auto items = check(usb.input(), order);
  ASSERT_EQ(items.size(), 7u);
  const char* ids[] = {"erc", "drc", "rules", "placed", "routed", "zones", "process"};
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(items[i].id, ids[i]);
  EXPECT_EQ(readiness_item(items, "rules").status, ReadinessTestStatus::Pass) << readiness_item(items, "rules").text;
  EXPECT_EQ(readiness_item(items, "placed").text,
            "R1 and h1 aren't placed yet: they wait beside the board. Place them, or ask the AI "
            "to.");
  EXPECT_EQ(readiness_item(items, "routed").text, "Every net is connected.");
  EXPECT_EQ(readiness_item(items, "process").text,
            "JLCPCB 2-layer FR-4 makes this 2-layer board of 40 x 25.5 mm with these options.");
  EXPECT_EQ(readiness_item(items, "erc").status, ReadinessTestStatus::Fail);  // no circuit in this input

  const FixtureBuild& four = four_layer_build();
  const auto filled = check(four.input(), fixture_order(four));
  const auto unfilled = check(four.input(false), fixture_order(four));
  ASSERT_FALSE(four.board.zones.empty());
  EXPECT_EQ(readiness_item(filled, "zones").text, "The board's 2 zones are filled.");
  EXPECT_EQ(readiness_item(unfilled, "zones").status, ReadinessTestStatus::Fail);
  EXPECT_EQ(kv_json::to_json_text(readiness_item(unfilled, "zones").pointers),
            R"([{"zone":"gnd_in2"},{"zone":"gnd_b"}])");
  EXPECT_EQ(readiness_item(filled, "routed").text, "Every net is connected.");
  EXPECT_EQ(readiness_item(filled, "placed").text, "All 3 parts are on the board.");
}

// The checklist's panel item on the fixture boards, with fills and without, against the
// panel drawn in full and held against the same rules.
TEST(ReadinessBuilds, PanelItemMatchesTheDrawnPanel) {
  const struct {
    Separation separation;
    double spacing;
    Rails rails;
  } panels[] = {
      {MouseBites{0.5, 0.8, 5}, 2, {5, RailSides::TopBottom}},
      {MouseBites{0.6, 1.0, 3}, 1.6, {4, RailSides::All}},
      {MouseBites{0.5, 0.8, 5}, 2, {}},
      {VScore{}, 0, {5, RailSides::LeftRight}},
  };
  for (const FixtureBuild* build : {&usb_build(), &four_layer_build()}) {
    for (const bool with_fills : {true, false}) {
      for (const auto& row : panels) {
        OrderForm order = fixture_order(*build);
        order.panel = PanelSpec{};
        order.panel->columns = 3;
        order.panel->rows = 2;
        order.panel->spacing = row.spacing;
        order.panel->rails = row.rails;
        order.panel->separation = row.separation;
        const auto items = check(build->input(with_fills), order);
        const ReadinessItem& got = readiness_item(items, "panel");

        std::span<const kv_board::ZoneFill> fills;
        if (with_fills) fills = build->fills;
        const auto art = kv_board::build_artwork(build->board, fills);
        ASSERT_TRUE(art);
        const double clearance = *build->board.process.minimum.get("holeClearance");
        const auto panel = panelize(*art, *order.panel, overhanging_part_bounds(build->board),
                                    kv_geom::round_to_coord(clearance * 1e6));
        ReadinessItem want{"panel", ReadinessTestStatus::Fail, "The panel follows the fab's rules", "", {}};
        if (!panel) {
          want.text = panel.error().message;
        } else {
          const kv_fabs::ProcessRef ref = readiness_process(order.process);
          const auto found =
              check_panel(*panel, build->board, *ref.profile, ref, order.options, nullptr);
          for (std::size_t i = 0; i < found.size(); ++i)
            want.text += (i ? " " : "") + found[i].message;
          if (found.empty()) {
            want.status = ReadinessTestStatus::Pass;
            want.text = got.text;  // the sentence itself is checked below
            const std::size_t held =
                std::holds_alternative<VScore>(row.separation) ? panel->vscores.size()
                                                               : panel->tabs.size();
            EXPECT_NE(got.text.find(" held by " + std::to_string(held) + " "), std::string::npos)
                << got.text;
          } else {
            want.status = std::any_of(found.begin(), found.end(),
                                      [](const PanelFinding& f) { return !f.advisory; })
                              ? ReadinessTestStatus::Fail
                              : ReadinessTestStatus::Warning;
          }
        }
        EXPECT_EQ(got, want) << got.text;
      }
    }
  }
}

TEST(ReadinessBuilds, PanelsOfThreeByTwo) {
  const FixtureBuild& usb = usb_build();
  OrderForm order = usb_order();
  order.panel = PanelSpec{};
  order.panel->columns = 3;
  order.panel->rows = 2;
  order.panel->spacing = 2;
  order.panel->rails = {5, RailSides::TopBottom};
  order.panel->separation = MouseBites{0.5, 0.8, 5};
  auto items = check(usb.input(), order);
  ASSERT_EQ(items.size(), 8u);
  const ReadinessItem& bites = items[7];
  EXPECT_EQ(bites.id, "panel");
  EXPECT_EQ(bites.title, "The panel follows the fab's rules");
  EXPECT_EQ(bites.status, ReadinessTestStatus::Pass);
  EXPECT_EQ(bites.text, "3 x 2 boards make a 124 x 67 mm panel, held by 13 tabs.");

  // V-scores need a rectangular board: the USB board's rounded corners fail,
  // the four-layer board's rectangle passes.
  order.panel->separation = VScore{};
  order.panel->spacing = 0;
  const ReadinessItem rounded = check(usb.input(), order)[7];
  EXPECT_EQ(rounded.status, ReadinessTestStatus::Fail);
  EXPECT_EQ(rounded.text.rfind("V-scoring cuts straight lines across the panel", 0), 0u);
  PlanBoard rectangle = readiness_board_for("jlcpcb/2-layer");
  rectangle.board.outline.paths = {panel_rectangle(50 * MM, 40 * MM)};
  OrderForm scored_order = readiness_order_at("jlcpcb/2-layer");
  scored_order.panel = order.panel;
  const ReadinessItem scored = check(rectangle.input(), scored_order)[7];
  EXPECT_EQ(scored.status, ReadinessTestStatus::Pass);
  EXPECT_EQ(scored.text, "3 x 2 boards make a 150 x 90 mm panel, held by 5 V-scores.");

  // A hole clearance that is not a length stops before the panel is built.
  FixtureBuild broken{usb.board, usb.fills};
  broken.board.process.minimum.set("holeClearance", std::nan(""));
  const ReadinessItem guarded = check(broken.input(), order)[7];
  EXPECT_EQ(guarded.status, ReadinessTestStatus::Fail);
  EXPECT_EQ(guarded.text,
            "The panel's hole clearance must be a length from 0 to 10 m, not NaN mm.");
}

// The USB board with a circuit of its parts, DRC findings of every rule the
// drc item leaves to others, and assembly at every service of the test houses.
TEST(ReadinessBuilds, CircuitFindingsAndAssemblyAtEachService) {
  const FixtureBuild& usb = usb_build();
  kv_circuit::Circuit circuit;
  for (const kv_board::BoardPart& part : usb.board.parts) {
    kv_circuit::Component c;
    c.path = part.id;
    c.designator = part.designator.empty() ? "X" + part.id : part.designator;
    circuit.components.push_back(c);
  }
  circuit.findings.push_back(
      erc("erc.pin", kv_circuit::Severity::error, "Pin floats", {{"h1", "1", "GND"}}));
  FabInput input = usb.input();
  input.circuit = &circuit;
  std::vector<kv_board::DrcFinding> findings;
  for (std::string_view rule :
       {"process", "unplaced", "unrouted", "fiducials", "board-size", "assembly-edge"})
    findings.push_back(drc("d." + std::string(rule), rule, kv_board::Severity::error, "x"));

  const OrderForm bare = usb_order();
  const auto items = check_readiness(input, bare, readiness_process(bare.process), findings, std::nullopt);
  EXPECT_EQ(readiness_item(items, "erc").text, "The circuit has 1 ERC error: Pin floats.");
  EXPECT_EQ(kv_json::to_json_text(readiness_item(items, "erc").pointers),
            R"([{"part":"h1","designator":"Xh1","net":"GND","finding":"erc.pin"}])");
  EXPECT_EQ(readiness_item(items, "drc").status, ReadinessTestStatus::Pass);
  // The unplaced h1 has no board designator: the circuit names it.
  EXPECT_EQ(readiness_item(items, "placed").text,
            "R1 and Xh1 aren't placed yet: they wait beside the board. Place them, or ask the AI "
            "to.");

  for (const auto& [key, service] :
       {std::pair{"jlcpcb/2-layer", "economic"}, std::pair{"jlcpcb/2-layer", "standard"},
        std::pair{"pcbway/2-layer", "turnkey"}}) {
    OrderForm order = readiness_order_at(key);
    order.assembly = AssemblyForm{{Side::Top, Side::Bottom}, service};
    const auto all = check_readiness(input, order, readiness_process(key), findings, std::nullopt);
    ASSERT_GT(all.size(), 8u) << key;
    EXPECT_EQ(all[7].id, "service");
    EXPECT_EQ(all.back().id, "rotations");
    const kv_fabs::Service* s = kv_fabs::assembly_service(*readiness_process(key).profile, service);
    ASSERT_TRUE(s);
    EXPECT_EQ(readiness_item(all, "partLimits").title, s->name + " places every part");
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [](const ReadinessItem& i) { return i.id == "fiducials"; }),
              s->fiducials_required ? 1 : 0);
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [](const ReadinessItem& i) { return i.id == "edge"; }),
              s->edge_clearance ? 1 : 0);
    if (s->edge_clearance) {
      // The assembly-edge finding the drc item left out is told here.
      EXPECT_EQ(readiness_item(all, "edge").status, ReadinessTestStatus::Warning);
      EXPECT_EQ(readiness_item(all, "edge").text, "x.");
    }
  }
}

}  // namespace
}  // namespace kv_fab
