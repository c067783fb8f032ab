// The assembly service's checklist items and the wording of parts past a
// service's limits, on hand-made boards against the built-in houses and
// edited copies of them.
#include "kv-fab/readiness_assembly.hpp"

#include <gtest/gtest.h>

#include "kv-fab/assembly_notes.hpp"
#include "kv-fab/limits.hpp"
#include "kv-fab/readiness.hpp"
#include "kv-fab/tests/plan_board.hpp"
#include "kv-fabs/process.hpp"
#include "kv-json/record_io.hpp"

namespace kv_fab {
namespace {

using kv_fabs::PartClass;
using kv_fabs::Side;
using testing::PlanBoard;
using Status = ReadinessStatus;

const kv_fabs::Profile& readiness_assembly_jlcpcb() { return *kv_fabs::find_profile("jlcpcb"); }
const kv_fabs::Service& economic() { return readiness_assembly_jlcpcb().assembly->services[0]; }

PartFigures figures(std::string designator, std::optional<std::string> readiness_assembly_chip,
                    std::optional<double> pitch = std::nullopt,
                    std::optional<double> ball = std::nullopt) {
  return PartFigures{std::move(designator), pitch, ball, std::move(readiness_assembly_chip)};
}

// ---- part limits ----

TEST(PartLimits, BreaksWithTheMargin) {
  const kv_fabs::Service& s = economic();  // 0402, 0.4 mm pins, 0.5 mm balls
  struct Case {
    std::optional<std::string> chip;
    std::optional<double> pitch, ball;
    std::array<bool, 3> want;
  } cases[] = {
      {"0201", std::nullopt, std::nullopt, {true, false, false}},
      {"0402", std::nullopt, std::nullopt, {false, false, false}},
      {"01005", std::nullopt, std::nullopt, {true, false, false}},
      {"R1", std::nullopt, std::nullopt, {false, false, false}},  // no size code
      {std::nullopt, 0.4 - 5e-7, std::nullopt, {false, false, false}},
      {std::nullopt, 0.4 - 2e-6, std::nullopt, {false, true, false}},
      {std::nullopt, std::nullopt, 0.4, {false, false, true}},
      {std::nullopt, std::nullopt, 0.5 - 5e-7, {false, false, false}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(part_limit_breaks(c.chip, c.pitch, c.ball, s), c.want) << c.chip.value_or("-");
  kv_fabs::Service no_bga = s;
  no_bga.min_bga_pitch.reset();
  EXPECT_EQ(part_limit_breaks(std::nullopt, std::nullopt, 0.1, no_bga),
            (std::array<bool, 3>{false, false, false}));
}

TEST(PartLimits, Millimetres) {
  const std::vector<double> values = {0.4, 0.4000001, 1.0, 0.35, 0.3504};
  EXPECT_EQ(list_millimetres(values), "0.4, 1 and 0.35 mm");
  EXPECT_EQ(thousandths(0.3996), "0.4");
}

TEST(PartLimits, Builders) {
  const kv_fabs::Service& s = economic();  // 0402, 0.4 mm pins, 0.5 mm balls
  const std::vector<PartFigures> parts = {
      figures("R1", "0201"),           figures("R2", "0603"),
      figures("U1", std::nullopt, 0.3), figures("U2", "0201", 0.35),
      figures("U3", std::nullopt, std::nullopt, 0.4)};
  const auto flagged = parts_over_limits(parts, s);
  ASSERT_EQ(flagged.size(), 4u);
  EXPECT_EQ(flagged[0], (FlaggedPart{&parts[0], {true, false, false}}));
  EXPECT_EQ(flagged[2], (FlaggedPart{&parts[3], {true, true, false}}));
  EXPECT_EQ(flagged_part_designators(flagged), (std::vector<std::string>{"R1", "U1", "U2", "U3"}));
  const auto chips = parts_over_limit(flagged, 0);
  EXPECT_EQ(part_designators(chips), (std::vector<std::string>{"R1", "U2"}));
  EXPECT_EQ(part_designators(parts_over_limit(flagged, 1)), (std::vector<std::string>{"U1", "U2"}));
  EXPECT_EQ(part_designators(parts_over_limit(flagged, 2)), (std::vector<std::string>{"U3"}));
  EXPECT_TRUE(parts_over_limit(flagged, 3).empty());
  EXPECT_EQ(chip_part_labels(chips, false), (std::vector<std::string>{"R1 (0201)", "U2 (0201)"}));
  EXPECT_EQ(chip_part_labels(chips, true), (std::vector<std::string>{"R1", "U2"}));
  // A part without a chip code is its designator either way; pitches only where present.
  const std::vector<const PartFigures*> mixed = {&parts[2], &parts[3], &parts[4]};
  EXPECT_EQ(chip_part_labels(mixed, false), (std::vector<std::string>{"U1", "U2 (0201)", "U3"}));
  EXPECT_EQ(part_pitches(mixed), (std::vector<double>{0.3, 0.35}));
  EXPECT_EQ(part_ball_pitches(mixed), (std::vector<double>{0.4}));

  // Services: the chosen one never (by id, even under another's name), a finer one when it
  // places every flagged part, every other one when nothing is flagged.
  kv_fabs::Service fine = s;
  fine.id = "fine";
  fine.name = "Fine";
  fine.smallest_package = "01005";
  fine.min_pitch = 0.2;
  fine.min_bga_pitch = 0.3;
  kv_fabs::Service coarse = fine;
  coarse.id = "coarse";
  coarse.name = "Coarse";
  coarse.min_pitch = 0.5;
  kv_fabs::Service twin = s;
  twin.id = "twin";  // the chosen service's limits and name under another id
  const std::vector<kv_fabs::Service> services = {s, fine, coarse, twin};
  EXPECT_EQ(services_placing_parts(services, s, flagged), (std::vector<std::string>{"Fine"}));
  EXPECT_EQ(services_placing_parts(services, s, {}),
            (std::vector<std::string>{"Fine", "Coarse", s.name}));
  const std::vector<PartFigures> chip_only = {parts[0]};
  const auto only_chips = parts_over_limits(chip_only, s);
  EXPECT_EQ(services_placing_parts(services, s, only_chips),
            (std::vector<std::string>{"Fine", "Coarse"}));
}

TEST(PartLimits, Wording) {
  const std::vector<kv_fabs::Service> alone = {economic()};
  const std::span<const kv_fabs::Service> both = readiness_assembly_jlcpcb().assembly->services;
  struct Case {
    std::vector<PartFigures> parts;
    std::span<const kv_fabs::Service> services;
    std::string text;
    std::vector<std::string> designators;
  } cases[] = {
      {{figures("R1", "0201"), figures("R2", "0201"), figures("R3", "0603")},
       alone,
       "R1 and R2 are 0201 chips: Economic PCBA places chips down to 0402. Use 0402 or larger "
       "chips.",
       {"R1", "R2"}},
      {{figures("R1", "0201"), figures("R2", "01005")},
       alone,
       "R1 (0201) and R2 (01005) are chips: Economic PCBA places chips down to 0402. Use 0402 or "
       "larger chips.",
       {"R1", "R2"}},
      {{figures("U1", std::nullopt, 0.35)},
       alone,
       "U1 has pins 0.35 mm apart: Economic PCBA places pins down to 0.4 mm apart. Choose parts "
       "with a coarser pitch.",
       {"U1"}},
      {{figures("U1", std::nullopt, std::nullopt, 0.4), figures("U2", std::nullopt, 0.8, 0.4)},
       alone,
       "U1 and U2 are grid arrays at 0.4 mm: Economic PCBA places grid arrays down to 0.5 mm. "
       "Choose parts with a coarser pitch.",
       {"U1", "U2"}},
      {{figures("R1", "0201"), figures("U1", std::nullopt, 0.38)},
       both,
       "R1 is a 0201 chip: Economic PCBA places chips down to 0402. U1 has pins 0.38 mm apart: "
       "Economic PCBA places pins down to 0.4 mm apart. Choose Standard PCBA, which places them, "
       "use 0402 or larger chips, or choose parts with a coarser pitch.",
       {"R1", "U1"}},
      {{figures("R1", "0201")},
       both,
       "R1 is a 0201 chip: Economic PCBA places chips down to 0402. Choose Standard PCBA, which "
       "places it, or use 0402 or larger chips.",
       {"R1"}},
  };
  for (const Case& c : cases) {
    const auto w = describe_part_limits(economic(), c.services, c.parts);
    ASSERT_TRUE(w) << c.text;
    EXPECT_EQ(w->text, c.text);
    EXPECT_EQ(w->designators, c.designators);
  }
  const std::vector<PartFigures> fine = {figures("R1", "0402", 0.5)};
  EXPECT_EQ(describe_part_limits(economic(), both, fine), std::nullopt);
  // A part the other service can't place either leaves no alternative.
  const std::vector<PartFigures> tiny = {figures("U1", std::nullopt, 0.2)};
  EXPECT_EQ(describe_part_limits(economic(), both, tiny)->text,
            "U1 has pins 0.2 mm apart: Economic PCBA places pins down to 0.4 mm apart. Choose "
            "parts with a coarser pitch.");
}

// ---- the items ----

void readiness_assembly_chip(PlanBoard& b, const std::string& path, const std::string& designator,
          std::array<double, 2> at, std::optional<std::string> lcsc,
          std::optional<kv_library::JlcClass> jlc, bool bottom = false) {
  const auto p = b.part(path, designator, "R_0603", at, 0, bottom);
  b.pad(p, "1", {-0.8, 0}, {0.8, 0.8});
  b.pad(p, "2", {0.8, 0}, {0.8, 0.8});
  auto& c = b.component(path);
  c.value = "10k";
  c.sourcing.lcsc = std::move(lcsc);
  c.sourcing.jlc = jlc;
}

PlanBoard one_part_board() {
  PlanBoard b;
  b.board.outline.polygons = b.board.area;
  readiness_assembly_chip(b, "r1", "R1", {5, 5}, "C25744", kv_library::JlcClass::basic);
  return b;
}

OrderForm readiness_assembly_assembled(std::string_view key, std::optional<std::string> service = "economic",
                    std::vector<Side> sides = {Side::Top}) {
  OrderForm order;
  order.process = std::string(key);
  order.options = kv_fabs::default_options(*kv_fabs::find_process(key));
  order.quantity = 5;
  order.assembly = AssemblyForm{std::move(sides), std::move(service)};
  return order;
}

std::vector<ReadinessItem> items_of(const PlanBoard& b, const OrderForm& order,
                                    std::span<const kv_board::DrcFinding> findings = {},
                                    PartPrices prices = std::nullopt,
                                    const kv_fabs::Profile* profile = nullptr) {
  kv_fabs::ProcessRef ref = *kv_fabs::find_process(order.process);
  if (profile) ref = {profile, &profile->processes[1]};
  return check_assembly_limits(b.input(), order, ref, findings, prices);
}

std::vector<std::string> ids(const std::vector<ReadinessItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.id);
  return out;
}

const ReadinessItem& item(const std::vector<ReadinessItem>& items, std::string_view id) {
  for (const ReadinessItem& i : items)
    if (i.id == id) return i;
  static const ReadinessItem none{"missing", Status::Fail, "", "", {}};
  ADD_FAILURE() << "no item " << id;
  return none;
}

TEST(AssemblyItems, HousesThatDontPriceOrDontAssemble) {
  const PlanBoard b = one_part_board();
  const auto osh = items_of(b, readiness_assembly_assembled("oshpark/2-layer"));
  ASSERT_EQ(osh.size(), 1u);
  EXPECT_EQ(osh[0], (ReadinessItem{"service", Status::Fail, "OSH Park assembles this board",
                                   "OSH Park doesn't assemble boards: order bare boards, or choose "
                                   "a fab that does.",
                                   {}}));
  const auto generic = items_of(b, readiness_assembly_assembled("generic/2-layer"));
  EXPECT_EQ(ids(generic), (std::vector<std::string>{"service", "sides", "sourcing", "rotations"}));
  EXPECT_EQ(generic[0].status, Status::Info);
  EXPECT_EQ(generic[0].title, "Files for your assembler");
  EXPECT_EQ(generic[0].text,
            "Generic gives assembly file formats only: the BOM and placement files come in common "
            "columns. Check what your assembler needs.");
  EXPECT_TRUE(items_of(b, OrderForm{}).empty());
}

TEST(AssemblyItems, ServiceChosenOrNot) {
  const PlanBoard b = one_part_board();
  auto s = item(items_of(b, readiness_assembly_assembled("jlcpcb/2-layer", "nowhere")), "service");
  EXPECT_EQ(s.status, Status::Fail);
  EXPECT_EQ(s.title, "JLCPCB assembles this board");
  EXPECT_EQ(s.text,
            "Choose one of JLCPCB's assembly services (not `nowhere`): Economic PCBA and Standard "
            "PCBA.");
  const auto unnamed = items_of(b, readiness_assembly_assembled("jlcpcb/2-layer", std::nullopt));
  EXPECT_EQ(item(unnamed, "service").text,
            "Choose one of JLCPCB's assembly services: Economic PCBA and Standard PCBA.");
  EXPECT_EQ(ids(unnamed), (std::vector<std::string>{"service", "sides", "sourcing", "rotations"}));

  const auto items = items_of(b, readiness_assembly_assembled("jlcpcb/2-layer"));
  EXPECT_EQ(ids(items), (std::vector<std::string>{"service", "partLimits", "sides", "sourcing",
                                                  "extended", "edge", "rotations"}));
  s = item(items, "service");
  EXPECT_EQ(s.title, "Economic PCBA takes this board");
  EXPECT_EQ(s.status, Status::Pass) << s.text;
  EXPECT_EQ(s.text, "Economic PCBA assembles 1 parts on the top of each of 5 boards.");
  EXPECT_EQ(item(items, "partLimits").text,
            "Every part is within what it places: chips down to 0402, pins down to 0.4 mm apart "
            "and grid arrays down to 0.5 mm.");
  EXPECT_EQ(item(items, "sourcing").text, "The 1 BOM line has an LCSC part number.");
  EXPECT_EQ(item(items, "extended").text,
            "Every part is Basic or Preferred: Economic PCBA charges no feeder fees.");

  OrderForm panel = readiness_assembly_assembled("jlcpcb/2-layer");
  panel.panel = PanelSpec{};
  panel.panel->columns = 4;
  panel.panel->rows = 2;
  panel.panel->spacing = 2;
  panel.panel->separation = MouseBites{0.5, 0.8, 5};
  EXPECT_EQ(item(items_of(b, panel), "service").text,
            "Economic PCBA assembles 1 parts on the top of each of 5 panels of 8 boards.");
}

TEST(AssemblyItems, ServiceOfAPanelJudgesThePanelsFigures) {
  // The service item of panels of every size: the verdict the service gives on the whole
  // panel plan, with the panel's size and multiplied counts; the largest outgrow it.
  const PlanBoard b = one_part_board();
  const kv_fabs::ProcessRef ref = *kv_fabs::find_process("jlcpcb/2-layer");
  bool refused = false;
  for (const std::uint32_t n : {1u, 2u, 4u, 12u, 40u}) {
    OrderForm order = readiness_assembly_assembled("jlcpcb/2-layer");
    order.panel = PanelSpec{};
    order.panel->columns = n;
    order.panel->rows = n;
    order.panel->spacing = 2;
    order.panel->separation = MouseBites{0.5, 0.8, 5};
    const auto full = order_assembly(b.input(), order, *ref.profile);
    ASSERT_TRUE(full);
    const auto problems = kv_fabs::Service::check_order(
        *ref.profile, *ref.process, order.options,
        service_assembly_order(full->order, order.quantity));
    const auto verdict = problems_verdict(problems);
    const auto items = items_of(b, order);
    const ReadinessItem& got = item(items, "service");
    if (!verdict) {
      EXPECT_EQ(got.status, Status::Pass) << n << ": " << got.text;
      continue;
    }
    refused = true;
    EXPECT_EQ(got.status, verdict->first) << n;
    EXPECT_EQ(got.text, verdict->second) << n;
  }
  EXPECT_TRUE(refused);
}

TEST(AssemblyItems, SidesThroughHoleAndSourcing) {
  PlanBoard b = one_part_board();
  readiness_assembly_chip(b, "r2", "R2", {10, 5}, std::nullopt, std::nullopt, true);  // bottom, no number
  const auto j = b.part("j1", "J1", "PinHeader", {30, 20});
  b.pad(j, "1", {0, 0}, {1.7, 1.7}, true);
  b.component("j1").sourcing.lcsc = "C2337";
  b.component("j1").sourcing.jlc = kv_library::JlcClass::basic;

  auto items = items_of(b, readiness_assembly_assembled("jlcpcb/2-layer", "economic", {Side::Bottom}));
  const auto& sides = item(items, "sides");
  EXPECT_EQ(sides.status, Status::Warning);
  EXPECT_EQ(sides.text,
            "J1 and R1 are on a side this order doesn't assemble (it assembles the bottom only): "
            "they're left for you to solder.");
  EXPECT_EQ(kv_json::to_json_text(sides.pointers), R"([{"designator":"J1"},{"designator":"R1"}])");

  items = items_of(b, readiness_assembly_assembled("jlcpcb/2-layer", "economic", {Side::Top, Side::Bottom}));
  EXPECT_EQ(item(items, "sides").text, "The fab places every part it's asked to.");
  EXPECT_EQ(item(items, "throughHole"),
            (ReadinessItem{"throughHole", Status::Pass, "Through-hole parts",
                           "Economic PCBA solders J1 (through-hole) at its through-hole fees: 1 "
                           "through-hole joint a board.",
                           {[] {
                             ItemPointer p;
                             p.designator = "J1";
                             return p;
                           }()}}));
  const auto& sourcing = item(items, "sourcing");
  EXPECT_EQ(sourcing.title, "Every part has an LCSC part number");
  EXPECT_EQ(sourcing.status, Status::Warning);
  EXPECT_EQ(sourcing.text,
            "R2 has no LCSC part number, so the fab can't buy it: add one to the part's sourcing, "
            "or leave it off and solder it yourself.");
  EXPECT_EQ(kv_json::to_json_text(sourcing.pointers), R"([{"part":"r2","designator":"R2"}])");

  OrderForm left = readiness_assembly_assembled("jlcpcb/2-layer", "economic", {Side::Top, Side::Bottom});
  left.leave_through_hole = true;
  const auto th = item(items_of(b, left), "throughHole");
  EXPECT_EQ(th.status, Status::Info);
  EXPECT_EQ(th.text,
            "J1 is through-hole: the order leaves through-hole parts for you to solder, so it's out "
            "of the BOM and CPL.");

  // Bought by manufacturer number elsewhere.
  const auto pcbway = items_of(b, readiness_assembly_assembled("pcbway/2-layer", "turnkey", {Side::Top, Side::Bottom}));
  EXPECT_EQ(item(pcbway, "sourcing").title, "Every part has a manufacturer part number");
  EXPECT_EQ(item(pcbway, "sourcing").text.rfind("J1, R1 and R2 have no manufacturer part number, "
                                                "so the fab can't buy them: add one to the "
                                                "part's sourcing, or leave them off and solder "
                                                "them yourself.",
                                                0),
            0u)
      << item(pcbway, "sourcing").text;
}

TEST(AssemblyItems, ExtendedPartsAndFees) {
  PlanBoard b = one_part_board();
  readiness_assembly_chip(b, "c1", "C1", {10, 5}, "C1525", kv_library::JlcClass::extended);
  readiness_assembly_chip(b, "u1", "U1", {15, 5}, "C7", std::nullopt);
  readiness_assembly_chip(b, "u2", "U2", {20, 5}, "C8", kv_library::JlcClass::preferred);
  const OrderForm order = readiness_assembly_assembled("jlcpcb/2-layer");
  auto e = item(items_of(b, order), "extended");
  EXPECT_EQ(e.status, Status::Info);
  EXPECT_EQ(e.text,
            "C1 (C1525) is an Extended part, which JLCPCB loads by hand for the order. The class "
            "of U1 (C7) isn't known, so it's counted as Extended. Economic PCBA charges $3.00 "
            "(Extended part loading) for each unique Extended part: $6.00 for 2.");
  EXPECT_EQ(kv_json::to_json_text(e.pointers), R"([{"designator":"C1"},{"designator":"U1"}])");

  // The catalogue's class wins where it knows one; an unknown one falls back to the row's.
  PartPrice basic;
  basic.lcsc = "c7";
  basic.part_class = PartClass::Basic;
  PartPrice unknown;
  unknown.lcsc = "C1525";
  const std::vector<PartPrice> prices = {basic, unknown};
  e = item(items_of(b, order, {}, prices), "extended");
  EXPECT_EQ(e.text,
            "C1 (C1525) is an Extended part, which JLCPCB loads by hand for the order. Economic "
            "PCBA charges $3.00 (Extended part loading) for each unique Extended part: $3.00 for "
            "1.");

  kv_fabs::Profile edited = readiness_assembly_jlcpcb();
  auto& fees = edited.assembly->services[0].fees;
  for (auto& fee : fees)
    if (fee.basis == kv_fabs::FeeBasis::UniquePart) fee.classes = {PartClass::Extended, PartClass::Preferred};
  kv_fabs::Fee every = fees.front();
  every.basis = kv_fabs::FeeBasis::UniquePart;
  every.item = "Feeder";
  every.amount = 0.5;
  every.classes = {PartClass::Basic, PartClass::Preferred, PartClass::Extended};
  fees.push_back(every);
  kv_fabs::Fee free = every;
  free.amount.reset();
  fees.push_back(free);
  e = item(items_of(b, order, {}, std::nullopt, &edited), "extended");
  EXPECT_NE(e.text.find("Economic PCBA charges $3.00 (Extended part loading) for each unique "
                        "Extended or Preferred part: $9.00 for 3."),
            std::string::npos)
      << e.text;
  EXPECT_NE(e.text.find("Economic PCBA charges $0.50 (Feeder) for each unique part, whatever its "
                        "class: $2.00 for 4."),
            std::string::npos)
      << e.text;
}

TEST(AssemblyItems, FiducialsEdgeAndRotations) {
  PlanBoard b = one_part_board();
  const auto fid = b.part("fid1", "FID1", "Fiducial", {2, 2});
  b.board.parts[fid].fiducial = true;
  const OrderForm order = readiness_assembly_assembled("jlcpcb/2-layer", "standard");
  auto f = item(items_of(b, order), "fiducials");
  EXPECT_EQ(f.status, Status::Warning);
  EXPECT_EQ(f.text,
            "Standard PCBA needs fiducials for its cameras, and the board has 1: add two or three "
            "1 mm fiducials near opposite corners, or panelize the board with fiducials on its "
            "rails.");
  EXPECT_EQ(kv_json::to_json_text(f.pointers), R"([{"part":"fid1","designator":"FID1","at":[2.0,2.0]}])");
  OrderForm railed = order;
  railed.panel = PanelSpec{};
  railed.panel->rails = {5, RailSides::TopBottom};
  railed.panel->fiducials = Fiducials{1, 2, 3, 5};
  EXPECT_EQ(item(items_of(b, railed), "fiducials").text,
            "The panel's rails carry fiducials for Standard PCBA's cameras.");
  const auto fid2 = b.part("fid2", "FID2", "Fiducial", {48, 38});
  b.board.parts[fid2].fiducial = true;
  EXPECT_EQ(item(items_of(b, order), "fiducials").text,
            "The board has 2 fiducials for Standard PCBA's cameras.");

  // Edge clearance (economic: 0.3 mm).
  const OrderForm eco = readiness_assembly_assembled("jlcpcb/2-layer");
  auto edge = item(items_of(b, eco), "edge");
  EXPECT_EQ(edge.status, Status::Info);
  EXPECT_EQ(edge.text,
            "Economic PCBA keeps parts 0.3 mm from the board edge, which DRC didn't check for this "
            "design's process: keep parts and traces that far in.");
  b.board.process.assembly_service = &economic();
  EXPECT_EQ(item(items_of(b, eco), "edge").text,
            "Every assembled part keeps 0.3 mm from the edge, as Economic PCBA asks.");
  kv_board::DrcFinding near;
  near.id = "e1";
  near.rule = "assembly-edge";
  near.severity = kv_board::Severity::info;
  near.message = "J1 sits at the edge";
  std::vector<kv_board::DrcFinding> findings = {near, near};
  findings[1].id = "e2";
  edge = item(items_of(b, eco, findings), "edge");
  EXPECT_EQ(edge.status, Status::Info);
  EXPECT_EQ(edge.text, "J1 sits at the edge. 1 more connector does the same.");
  findings[1].severity = kv_board::Severity::warning;
  findings[1].message = "R1 is 0.1 mm from the edge.";
  edge = item(items_of(b, eco, findings), "edge");
  EXPECT_EQ(edge.status, Status::Warning);
  EXPECT_EQ(edge.text, "R1 is 0.1 mm from the edge.");
  EXPECT_EQ(kv_json::to_json_text(edge.pointers), R"([{"finding":"e2"}])");

  // Rotations: JLCPCB's bottom rule isn't confirmed.
  auto rot = item(items_of(b, eco), "rotations");
  EXPECT_EQ(rot.status, Status::Pass) << rot.text;
  EXPECT_EQ(rot.text, readiness_assembly_jlcpcb().assembly->rotation.summary);
  readiness_assembly_chip(b, "r9", "R9", {25, 25}, "C25744", kv_library::JlcClass::basic, true);
  rot = item(items_of(b, readiness_assembly_assembled("jlcpcb/2-layer", "economic", {Side::Top, Side::Bottom})),
             "rotations");
  EXPECT_EQ(rot.status, Status::Info);
  EXPECT_EQ(rot.text,
            "How JLCPCB reads bottom-side angles isn't confirmed, which concerns R9. Check them in "
            "JLCPCB's placement preview before paying; JLCPCB's engineers also review rotations.");
  kv_fabs::Profile unpublished = readiness_assembly_jlcpcb();
  unpublished.assembly->rotation.zero = kv_fabs::ZeroOrientation::Unpublished;
  unpublished.assembly->rotation.bottom.reset();
  rot = item(items_of(b, eco, {}, std::nullopt, &unpublished), "rotations");
  EXPECT_EQ(rot.status, Status::Info);
  EXPECT_EQ(rot.text, unpublished.assembly->rotation.summary);
}

TEST(AssemblyItems, LineLabel) {
  BomLine row;
  row.designators = {"R1", "R2"};
  EXPECT_EQ(line_label(row), "R1 and R2");
  row.lcsc = "C25744";
  EXPECT_EQ(line_label(row), "R1 and R2 (C25744)");
}

}  // namespace
}  // namespace kv_fab

namespace kv_fab {
namespace {

BomLine readiness_assembly_bom_line(std::vector<std::string> designators, std::optional<std::string> lcsc,
                 std::optional<std::string> mpn, std::string mount = "SMD") {
  BomLine line;
  line.designators = std::move(designators);
  line.lcsc = std::move(lcsc);
  line.mpn = std::move(mpn);
  line.mount = std::move(mount);
  return line;
}

TEST(AssemblyLists, PointersLinesAndSides) {
  const std::vector<std::string> names = {"R1", "U7", "J2"};
  std::vector<std::string> moved = names;
  EXPECT_EQ(designator_pointers(std::move(moved)), designator_pointers(names));
  EXPECT_EQ(kv_json::to_json_text(designator_pointers(names)),
            R"([{"designator":"R1"},{"designator":"U7"},{"designator":"J2"}])");

  PlanBoard b;
  b.part("u7a", "U7", "SOIC-8", {1, 1});
  b.part("u7b", "U7", "SOIC-8", {2, 2});
  const auto with_part = designator_pointers_with_part({"U7", "Q1"}, b.board);
  EXPECT_EQ(kv_json::to_json_text(with_part),
            R"([{"part":"u7a","designator":"U7"},{"designator":"Q1"}])");

  const std::vector<BomLine> lines = {readiness_assembly_bom_line({"J1", "J2"}, std::nullopt, "", "THT"),
                                      readiness_assembly_bom_line({"R1"}, "C25744", std::nullopt),
                                      readiness_assembly_bom_line({"J3"}, "", std::nullopt, "tht")};
  EXPECT_EQ(through_hole_designators(lines), (std::vector<std::string>{"J1", "J2"}));
  EXPECT_EQ(lines_without_part_number(lines, true), (std::vector<const BomLine*>{&lines[0]}));
  EXPECT_EQ(lines_without_part_number(lines, false),
            (std::vector<const BomLine*>{&lines[1], &lines[2]}));

  std::vector<PlacementRow> rows(3);
  rows[0].designator = "C1";
  rows[1].designator = "R5";
  rows[1].side = Side::Bottom;
  rows[2].designator = "R2";
  rows[2].side = Side::Bottom;
  EXPECT_EQ(bottom_side_designators(rows), (std::vector<std::string>{"R5", "R2"}));
  EXPECT_TRUE(bottom_side_designators({}).empty());
}

TEST(AssemblyLists, LimitCheckBuilders) {
  using R = LeaveReason;
  const std::vector<LeftOff> left = {{"R1", R::Dnp},         {"J1", R::ThroughHole},
                                     {"U2", R::Side},        {"R9", R::Excluded},
                                     {"J4", R::ThroughHole}, {"C3", R::Side}};
  EXPECT_EQ(not_populated_designators(left), (std::vector<std::string>{"R1"}));
  EXPECT_EQ(unassembled_side_designators(left), (std::vector<std::string>{"U2", "C3"}));
  EXPECT_EQ(unsoldered_through_hole_designators(left), (std::vector<std::string>{"J1", "J4"}));
  EXPECT_TRUE(unsoldered_through_hole_designators({}).empty());

  // Classes: the catalogue's class over the line's (ASCII case ignored), the line's own
  // when the catalogue has none; no class at all is "not known".
  std::vector<BomLine> lines = {readiness_assembly_bom_line({"R1", "R2"}, "C1", std::nullopt),
                                readiness_assembly_bom_line({"U1"}, "c2", std::nullopt),
                                readiness_assembly_bom_line({"J1"}, std::nullopt, "X"),
                                readiness_assembly_bom_line({"D1"}, "C3", std::nullopt),
                                readiness_assembly_bom_line({"Q1"}, "C4", std::nullopt)};
  lines[0].part_class = PartClass::Extended;
  lines[1].part_class = PartClass::Basic;
  lines[3].part_class = PartClass::Preferred;
  PartPrice c2;
  c2.lcsc = "C2";
  c2.part_class = PartClass::Extended;
  PartPrice c1;
  c1.lcsc = "C1";  // no class from the catalogue: the line's Extended holds
  const std::vector<PartPrice> prices = {c1, c2};
  const auto numbered = lines_with_lcsc_number(lines);
  EXPECT_EQ(numbered,
            (std::vector<const BomLine*>{&lines[0], &lines[1], &lines[3], &lines[4]}));
  EXPECT_EQ(extended_line_labels(numbered, prices),
            (std::vector<std::string>{"R1 and R2 (C1)", "U1 (c2)"}));
  EXPECT_EQ(extended_line_labels(numbered, std::nullopt),
            (std::vector<std::string>{"R1 and R2 (C1)"}));
  EXPECT_EQ(unknown_class_line_labels(numbered, prices), (std::vector<std::string>{"Q1 (C4)"}));
  EXPECT_EQ(kv_json::to_json_text(extended_designator_pointers(numbered, prices)),
            R"([{"designator":"R1"},{"designator":"R2"},{"designator":"U1"},{"designator":"Q1"}])");
  EXPECT_EQ(line_designators(numbered), (std::vector<std::string>{"R1", "R2", "U1", "D1", "Q1"}));
  EXPECT_EQ(class_names(std::vector<PartClass>{PartClass::Extended, PartClass::Basic,
                                               PartClass::Preferred}),
            (std::vector<std::string>{"Extended", "Basic", "Preferred"}));
  EXPECT_EQ(service_names(readiness_assembly_jlcpcb().assembly->services).front(), economic().name);

  // Edge findings: waived and other rules never; info only in the full list.
  auto finding = [](std::string_view rule, kv_board::Severity severity, bool waived) {
    kv_board::DrcFinding f;
    f.rule = rule;
    f.severity = severity;
    if (waived) f.waived = "ok";
    return f;
  };
  using S = kv_board::Severity;
  const std::vector<kv_board::DrcFinding> findings = {
      finding("assembly-edge", S::info, false), finding("assembly-edge", S::warning, true),
      finding("board-edge", S::error, false),   finding("assembly-edge", S::error, false),
      finding("assembly-edge", S::warning, false)};
  EXPECT_EQ(edge_findings_to_fix(findings),
            (std::vector<const kv_board::DrcFinding*>{&findings[3], &findings[4]}));
  EXPECT_EQ(edge_findings(findings), (std::vector<const kv_board::DrcFinding*>{
                                         &findings[0], &findings[3], &findings[4]}));

  // Rotations: an unverified table entry, a land pattern the table misses, bottom rows.
  std::vector<PlacementRow> rows(4);
  rows[0].designator = "U1";
  rows[0].correction.family = FamilyOffset{"SOT-23", "SOT-23", 180, "s", false};
  rows[1].designator = "U2";
  rows[1].correction.family = FamilyOffset{"SOT-23", "SOT-23", 180, "s", true};
  rows[1].side = Side::Bottom;
  rows[2].designator = "U3";
  rows[2].correction.unknown_zero = true;
  rows[3].designator = "U4";
  rows[3].side = Side::Bottom;
  EXPECT_EQ(starting_guess_rotations(rows), (std::vector<std::string>{"U1"}));
  EXPECT_EQ(uncovered_land_pattern_designators(rows), (std::vector<std::string>{"U3"}));
  EXPECT_EQ(unconfirmed_bottom_designators(rows, true), (std::vector<std::string>{"U2", "U4"}));
  EXPECT_TRUE(unconfirmed_bottom_designators(rows, false).empty());

  // Fiducials: placed ones only, pointing at their place in mm.
  PlanBoard b;
  b.part("fid1", "FID1", "Fiducial", {10, 20});
  b.part("fid2", "FID2", "Fiducial", {30, 40});
  b.part("r1", "R1", "R_0603", {1, 1});
  b.board.parts[0].fiducial = true;
  b.board.parts[1].fiducial = true;
  b.board.parts[1].placed = false;
  const auto fiducials = placed_fiducials(b.board);
  ASSERT_EQ(fiducials, (std::vector<const kv_board::BoardPart*>{&b.board.parts[0]}));
  const auto pointers = fiducial_pointers(fiducials, b.board, nullptr);
  ASSERT_EQ(pointers.size(), 1u);
  EXPECT_EQ(pointers[0].part, "fid1");
  EXPECT_EQ(pointers[0].at, (std::array<double, 2>{10, 20}));
}

}  // namespace
}  // namespace kv_fab
