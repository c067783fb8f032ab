// The order page's records as the front end reads them: every key written in its order,
// an absent value as null (a condition or range leaves absent members out), a number
// that isn't finite as null, and the readers' refusals of the panel and its parts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "kv-fab/guide.hpp"
#include "kv-fab/order.hpp"
#include "kv-fab/order_estimate.hpp"
#include "kv-fab/order_options.hpp"
#include "kv-fabs/profile_json.hpp"
#include "kv-json/record_io.hpp"
#include "order/notes.hpp"
#include "order/package_summary.hpp"
#include "order/replies.hpp"

namespace {

using kv_json::to_json_text;

struct OrderRecordsRow {
  std::string what;
  std::string written;
  std::string want;
};

void expect_rows(const std::vector<OrderRecordsRow>& rows) {
  for (const OrderRecordsRow& r : rows) EXPECT_EQ(r.written, r.want) << r.what;
}

const std::string OPTIONS_JSON =
    R"({"thickness":1.6,"outerCopper":1.0,"innerCopper":0.5,"mask":"green","silk":"white",)"
    R"("finish":"hasl-lead-free","castellated":false})";

kv_fabs::Options order_records_options() {
  return {1.6, 1, 0.5, "green", "white", "hasl-lead-free", false};
}

TEST(OrderRecords, PanelSpecificationAndItsParts) {
  kv_fab::PanelSpec bare;
  bare.columns = 2;
  bare.rows = 3;
  bare.spacing = 2;
  bare.rails = {5, kv_fab::RailSides::TopBottom};
  kv_fab::PanelSpec full = bare;
  full.fiducials = kv_fab::Fiducials{1, 2, 3.5, 10};
  full.tooling_holes = kv_fab::ToolingHoles{2, 3, 5};
  full.separation = kv_fab::MouseBites{0.5, 0.8, 5};
  expect_rows({
      {"no fiducials or tooling holes", to_json_text(bare),
       R"({"columns":2,"rows":3,"spacing":2.0,"rails":{"sides":"topBottom","width":5.0},)"
       R"("fiducials":null,"toolingHoles":null,"separation":{"kind":"vScore"}})"},
      {"every member", to_json_text(full),
       R"({"columns":2,"rows":3,"spacing":2.0,"rails":{"sides":"topBottom","width":5.0},)"
       R"("fiducials":{"diameter":1.0,"opening":2.0,"inset":3.5,"fromCorner":10.0},)"
       R"("toolingHoles":{"diameter":2.0,"inset":3.0,"fromCorner":5.0},)"
       R"("separation":{"kind":"mouseBites","hole":0.5,"pitch":0.8,"tabWidth":5.0}})"},
  });
  for (const auto& spec : {bare, full}) {
    EXPECT_EQ(kv_json::from_text<kv_fab::PanelSpec>(to_json_text(spec)), spec);
  }

  const std::string head = R"({"columns":2,"rows":1,"spacing":)";
  const std::string rails = R"(,"rails":{"sides":"all","width":5})";
  const struct {
    std::string text;
    bool reads;
  } reads[] = {
      {head + "2" + rails + R"(,"separation":{"kind":"vScore"}})", true},
      {head + "0" + rails + R"(,"separation":{"kind":"vScore","hole":1}})", true},
      {head + "0" + rails + R"(,"separation":{"kind":"mouseBites","hole":1,"pitch":1.5}})", false},
      {head + "0" + rails +
           R"(,"separation":{"kind":"mouseBites","hole":1,"pitch":1.5,"tabWidth":5,"x":1}})",
       false},
      {head + "0" + rails + R"(,"separation":{"hole":1}})", false},
      {head + "0" + rails + R"(,"separation":"vScore"})", false},
      {head + R"(0,"rails":{"sides":"TopBottom","width":5},"separation":{"kind":"vScore"}})",
       false},
      {head + R"(0,"rails":{"sides":{"all":null},"width":5},"separation":{"kind":"vScore"}})",
       true},
      {R"({"columns":-1,"rows":1,"spacing":0)" + rails + R"(,"separation":{"kind":"vScore"}})",
       false},
      {R"({"columns":2.5,"rows":1,"spacing":0)" + rails + R"(,"separation":{"kind":"vScore"}})",
       false},
      {head + "0" + rails +
           R"(,"separation":{"kind":"vScore"},"fiducials":null,"toolingHoles":null})",
       true},
      {head + "0" + rails + R"(,"separation":{"kind":"vScore"},"Rows":1})", false},
      {head + "0" + R"(,"rails":{"width":5},"separation":{"kind":"vScore"}})", false},
      {head + "0" + rails +
           R"(,"separation":{"kind":"vScore"},"toolingHoles":{"diameter":2,"inset":3}})",
       false},
  };
  for (const auto& c : reads) {
    EXPECT_EQ(kv_json::from_text<kv_fab::PanelSpec>(c.text).has_value(), c.reads) << c.text;
  }
  EXPECT_EQ(kv_json::from_text<kv_fab::PanelSpec>(reads[0].text)->spacing, 2.0);
  // The positional form of the rails: the sides, then the width.
  const auto rails_array = kv_json::from_text<kv_fab::Rails>(R"(["all",5])");
  ASSERT_TRUE(rails_array) << rails_array.error().message;
  EXPECT_EQ(*rails_array, (kv_fab::Rails{5, kv_fab::RailSides::All}));
  EXPECT_FALSE(kv_json::from_text<kv_fab::Rails>(R"([5,"all"])"));
}

TEST(OrderRecords, OrderFormAndAssemblyForm) {
  kv_fab::OrderForm form;
  form.process = "jlcpcb/2-layer";
  form.options = order_records_options();
  form.quantity = 5;
  kv_fab::OrderForm assembled = form;
  assembled.assembly =
      kv_fab::AssemblyForm{{kv_fabs::Side::Top, kv_fabs::Side::Bottom}, "economic"};
  assembled.stencil = true;
  assembled.stackup = "JLC04161H-7628";
  assembled.leave_through_hole = true;
  expect_rows({
      {"the three required members", to_json_text(form),
       R"({"process":"jlcpcb/2-layer","options":)" + OPTIONS_JSON +
           R"(,"quantity":5,"assembly":null,"stencil":false,"panel":null,"stackup":null,)"
           R"("leaveThroughHole":false})"},
      {"assembly, stencil, stack-up", to_json_text(assembled),
       R"({"process":"jlcpcb/2-layer","options":)" + OPTIONS_JSON +
           R"(,"quantity":5,"assembly":{"service":"economic","sides":["top","bottom"]},)"
           R"("stencil":true,"panel":null,"stackup":"JLC04161H-7628","leaveThroughHole":true})"},
  });
  const auto read = kv_json::from_text<kv_fab::OrderForm>(
      R"({"process":"jlcpcb/2-layer","options":)" + OPTIONS_JSON + R"(,"quantity":5})");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, form);
  EXPECT_FALSE(kv_json::from_text<kv_fab::AssemblyForm>(R"({"sides":["Top"]})"));
  EXPECT_FALSE(kv_json::from_text<kv_fab::AssemblyForm>(R"({"sides":[],"extra":1})"));
  EXPECT_FALSE(kv_json::from_text<kv_fab::AssemblyForm>(R"({"service":"x"})"));
}

TEST(OrderRecords, EstimatesAndReplies) {
  kv_fabs::Estimate board{"JLCPCB",        "2-layer", "USD", "2026-11-27", 5, "1-5",
                          {{"Boards", 2}}, 2,         {}};
  kv_fab::Estimates bare;
  bare.currency = "USD";
  bare.board.estimate = board;
  bare.total = 2;
  kv_fab::Estimates unpriced;
  unpriced.currency = "EUR";
  unpriced.board.unavailable = "No price for 9 layers.";
  unpriced.assembly = kv_fab::Priced{std::nullopt, "No assembly here."};
  unpriced.parts = kv_fab::Priced{};
  unpriced.total = std::numeric_limits<double>::quiet_NaN();
  unpriced.complete = false;
  unpriced.missing = {"boards"};
  unpriced.through_hole_saving = 1.25;
  const std::string board_json =
      R"({"fab":"JLCPCB","process":"2-layer","currency":"USD","checked":"2026-11-27",)"
      R"("quantity":5,"tier":"1-5","items":[{"name":"Boards","amount":2.0}],"total":2.0,"notes":[]})";

  korvane::order::EstimateReply reply;
  reply.estimates = bare;
  reply.notes = {"n"};
  reply.sources = {{"jlcpcb-list", "JLCPCB’s parts list", true, 3, std::nullopt}};
  reply.online_lookups = false;
  reply.part_fees = {{"Extended part", {kv_fabs::PartClass::Extended}, 3}};

  korvane::order::PriceBreaks breaks;
  breaks.rows = {{10, 10, 20, 4.5, std::nullopt, true, std::nullopt},
                 {100001, 0, 0, std::nullopt, std::nullopt, false, "Too many."}};
  expect_rows({
      {"no assembly", to_json_text(bare),
       R"({"currency":"USD","board":{"estimate":)" + board_json +
           R"(,"unavailable":null},"assembly":null,"parts":null,"total":2.0,"complete":true,)"
           R"("missing":[],"throughHoleSaving":null})"},
      {"nothing priced, total not a number", to_json_text(unpriced),
       R"({"currency":"EUR","board":{"estimate":null,"unavailable":"No price for 9 layers."},)"
       R"("assembly":{"estimate":null,"unavailable":"No assembly here."},)"
       R"("parts":{"estimate":null,"unavailable":null},"total":null,"complete":false,)"
       R"("missing":["boards"],"throughHoleSaving":1.25})"},
      {"the estimate reply, flat", to_json_text(reply),
       R"({"currency":"USD","board":{"estimate":)" + board_json +
           R"(,"unavailable":null},"assembly":null,"parts":null,"total":2.0,"complete":true,)"
           R"("missing":[],"throughHoleSaving":null,"notes":["n"],)"
           R"("sources":[{"source":"jlcpcb-list","name":"JLCPCB’s parts list","list":true,)"
           R"("parts":3,"checked":null}],"onlineLookups":false,"fresh":true,"cancelled":false,)"
           R"("partFees":[{"item":"Extended part","classes":["extended"],"amount":3.0}]})"},
      {"price breaks", to_json_text(breaks),
       R"({"currency":"USD","rows":[{"quantity":10,"priced":10,"boards":20,"bare":4.5,)"
       R"("assembled":null,"complete":true,"unavailable":null},{"quantity":100001,"priced":0,)"
       R"("boards":0,"bare":null,"assembled":null,"complete":false,"unavailable":"Too many."}],)"
       R"("assembled":false})"},
  });
}

TEST(OrderRecords, PackageNotesAndReadiness) {
  korvane::order::PackageSummary package;
  package.token = "package-1";
  package.fab = "jlcpcb";
  package.fab_name = "JLCPCB";
  package.process = "2-layer";
  package.upload = "https://cart.jlcpcb.com/quote";
  package.archive_name = "board.zip";
  package.archive_bytes = 1234;
  package.ready = true;
  kv_fab::PackageFinding finding;
  finding.message = "m";
  finding.severity = kv_fab::Severity::Warning;
  finding.check = kv_fab::PackageCheck::Nets;
  package.findings = {finding};
  package.files = {{"board.GTL", "Top copper", "Top copper", "F.Cu", 10}};
  korvane::order::PackageSummary guided = package;
  guided.guide =
      kv_fab::FormGuide{"JLCPCB",
                        "2026-11-27",
                        std::nullopt,
                        std::nullopt,
                        {{kv_fabs::FormSection::Stencil, "Stencil", "Yes", std::nullopt}}};
  guided.panel = korvane::order::PanelSummary{2, 3, 6, {100, 80.5}, {}};
  const std::string head =
      R"({"token":"package-1","fab":"jlcpcb","fabName":"JLCPCB","process":"2-layer",)"
      R"("upload":"https://cart.jlcpcb.com/quote","archiveName":"board.zip","archiveBytes":1234,)"
      R"("ready":true,"findings":[{"severity":"warning","check":"nets","file":null,"message":"m",)"
      R"("at":null}],"files":[{"name":"board.GTL","title":"Top copper","kind":"Top copper",)"
      R"("bytes":10,"layer":"F.Cu"}],"beside":[],"readme":null,)";

  korvane::order::OrderNotes notes;
  notes.layers = 2;
  korvane::order::OrderNotes widths = notes;
  widths.impedance = korvane::order::ImpedanceTable{
      0.15, {{"F.Cu", true, 0.3, std::nullopt, 0.2}}, {{"USB", 0.127, 0.152, 90.1}}};
  widths.stackups = {{"a", "A"}, {"b", "B"}};
  kv_fab::ReadinessItem placed;
  placed.id = "placed";
  placed.status = kv_fab::ReadinessStatus::Fail;
  placed.title = "Parts placed";
  placed.text = "R1 isn't placed.";
  kv_fab::ItemPointer r1;
  r1.designator = "R1";
  r1.at = std::array<double, 2>{1, std::numeric_limits<double>::infinity()};
  placed.pointers = {r1, kv_fab::ItemPointer{}};
  const std::vector<kv_fab::ReadinessItem> checklist{placed};
  expect_rows({
      {"a readiness check, every pointer key",
       to_json_text<std::vector<kv_fab::ReadinessItem>, korvane::order::ReadinessReply>(checklist),
       R"([{"id":"placed","status":"fail","title":"Parts placed","text":"R1 isn't placed.",)"
       R"("pointers":[{"part":null,"net":null,"designator":"R1","zone":null,"finding":null,)"
       R"("at":[1.0,null]},{"part":null,"net":null,"designator":null,"zone":null,)"
       R"("finding":null,"at":null}]}])"},
      {"no guide, assembly or panel", to_json_text(package),
       head + R"("guide":null,"assembly":null,"panel":null})"},
      {"guide and panel", to_json_text(guided),
       head + R"("guide":{"fab":"JLCPCB","checked":"2026-11-27","source":null,"note":null,)"
              R"("steps":[{"section":"stencil","label":"Stencil","value":"Yes","note":null}]},)"
              R"("assembly":null,"panel":{"columns":2,"rows":3,"boards":6,"size":[100.0,80.5],)"
              R"("warnings":[]}})"},
      {"notes without a stack-up", to_json_text(notes),
       R"({"layers":2,"impedanceControl":false,"stackup":null,"stackups":[],"impedance":null,)"
       R"("marking":null})"},
      {"notes with widths and a pair", to_json_text(widths),
       R"({"layers":2,"impedanceControl":false,"stackup":null,"stackups":[{"id":"a","name":"A"},)"
       R"({"id":"b","name":"B"}],"impedance":{"gap":0.15,"layers":[{"layer":"F.Cu","outer":true,)"
       R"("single50":0.3,"pair90":null,"pair100":0.2}],"pairs":[{"class":"USB","width":0.127,)"
       R"("gap":0.152,"zDiff":90.1}]},"marking":null})"},
  });
}

TEST(OrderRecords, HousePanelRulesAndQuantities) {
  kv_fabs::PanelRules rules;
  rules.rail_width = 5;
  rules.mouse_bite_hole =
      kv_fabs::CitedRange{0.5, std::nullopt, "pcb-capabilities", std::nullopt, true};
  rules.tab_min_width = kv_fabs::Cited{3, "pcb-capabilities", "at least", false};
  rules.source = "panel-guide";
  rules.note = "n";
  kv_fab::PanelOffer offer;
  offer.vscore = true;
  offer.rules = rules;
  kv_fab::PanelOffer none;
  kv_fab::Quantities quantities{5, 5, {5, 10}, std::nullopt};
  kv_fab::ServiceOrderCheck fit{"economic", {}, kv_fab::PanelSpec{}};
  kv_fab::ServiceOrderCheck unfit{
      "standard",
      {{"layers", "The service takes 2 and 4 layers.", std::nullopt, false},
       {"parts", "U1 is too fine.", "https://h.example/limits", true}},
      kv_fab::PanelSpec{}};
  const std::string spec =
      R"({"columns":1,"rows":1,"spacing":0.0,"rails":{"sides":"none","width":0.0},)"
      R"("fiducials":null,"toolingHoles":null,"separation":{"kind":"vScore"}})";
  expect_rows({
      {"rules with a lower bound only", to_json_text(offer),
       R"({"vscore":true,"rules":{"railWidth":5.0,"toolingHole":null,"fiducial":null,)"
       R"("fiducialInset":null,"boardSpacing":null,"vscoreMinPanel":null,"vscoreMaxPanel":null,)"
       R"("vscoreMinPitch":null,"vscoreThickness":null,"vscoreMaxLines":null,)"
       R"("tabMinWidth":{"value":3.0,"source":"pcb-capabilities","verified":false,)"
       R"("note":"at least"},"mouseBiteHole":{"min":0.5,"source":"pcb-capabilities",)"
       R"("verified":true,"max":null,"note":null},"mouseBiteSpacing":null,)"
       R"("railsWhenCopperWithin":null,"panelizeBelow":null,"source":"panel-guide","note":"n"},)"
       R"("suggested":)" +
           spec + "}"},
      {"no rules, still a panel", to_json_text(none),
       R"({"vscore":false,"rules":null,"suggested":)" + spec + "}"},
      {"no multiple", to_json_text(quantities),
       R"({"min":5,"default":5,"steps":[5,10],"multipleOf":null})"},
      {"a fitting service", to_json_text(fit),
       R"({"service":"economic","problems":[],"panel":)" + spec + "}"},
      {"a service with a hard and a soft problem", to_json_text(unfit),
       R"({"service":"standard","problems":[{"option":"layers","severity":"error",)"
       R"("message":"The service takes 2 and 4 layers.","source":null},{"option":"parts",)"
       R"("severity":"warning","message":"U1 is too fine.","source":"https://h.example/limits"}],)"
       R"("panel":)" +
           spec + "}"},
  });
}

TEST(OrderRecords, OptionsConditionsAndConstraints) {
  kv_fab::ConstraintInfo always;
  always.id = "c";
  always.message = "m";
  kv_fab::ConstraintInfo finish = always;
  finish.when.finish = std::vector<std::string>{"enig", "hard-gold"};
  finish.require = kv_fabs::When{};
  finish.require->thickness = kv_fabs::Range{std::nullopt, 2.0};
  finish.severity = kv_fabs::Severity::Warning;
  finish.source = "https://example.com/caps";
  kv_fabs::Options castellated = order_records_options();
  castellated.castellated = true;
  expect_rows({
      {"always applies, nothing required or forbidden", to_json_text(always),
       R"({"id":"c","when":{},"require":null,"forbid":null,"message":"m","severity":"error",)"
       R"("source":null})"},
      {"only the finish, only an upper bound", to_json_text(finish),
       R"({"id":"c","when":{"finish":["enig","hard-gold"]},"require":{"thickness":{"max":2.0}},)"
       R"("forbid":null,"message":"m","severity":"warning","source":"https://example.com/caps"})"},
      {"options, castellated always written", to_json_text(castellated),
       OPTIONS_JSON.substr(0, OPTIONS_JSON.size() - 6) + "true}"},
      {"a range with no bounds", to_json_text(kv_fabs::Range{}), "{}"},
  });
}

TEST(OrderRecords, HouseAndProcessViews) {
  kv_fab::ProfileOrderEntry house;
  house.id = "h";
  house.name = "House";
  house.website = "https://h.example";
  house.about = "a";
  house.upload = "https://h.example/upload";
  house.last_checked = "2026-11-27";
  kv_fab::ProcessSummary process;
  process.id = "2-layer";
  process.name = "2 layers";
  process.summary = "s";
  process.layers = 2;
  process.defaults = order_records_options();
  process.size.min = kv_fabs::SizePair{5, 5};
  house.processes = {process};

  kv_fab::OptionField thickness;
  thickness.id = "thickness";
  thickness.label = "Thickness";
  thickness.values = {{kv_json::Value(1.2), "1.2 mm"}};
  thickness.default_value = kv_json::Value(1.6);
  thickness.design = kv_json::Value(1.2);
  kv_fab::OptionField mask = thickness;
  mask.id = "mask";
  mask.values = {{kv_json::Value(std::string("green")), "Green"}};
  mask.default_value = kv_json::Value(std::string("green"));
  mask.design = kv_json::Value(std::string("black"));
  mask.source = "https://h.example/mask";
  mask.verified = false;
  kv_fab::OptionField edge = thickness;
  edge.id = "castellated";
  edge.values = {{kv_json::Value(false), "No"}};
  edge.default_value = kv_json::Value(false);
  edge.design = kv_json::Value(true);
  edge.fixed = true;
  edge.note = "n";

  kv_fab::ServiceInfo service;
  service.id = "economic";
  service.name = "Economic";
  service.summary = "s";
  service.sides = {kv_fabs::Side::Top};
  service.default_sides = {kv_fabs::Side::Top};
  service.layers = {2, 4};
  service.board_min = {10, 10};
  service.board_max = {470, 570};
  service.separations = {kv_fabs::Separation::MouseBites, kv_fabs::Separation::VScore};
  service.quantity = {2, std::nullopt};
  service.smallest_package = "0402";
  service.min_pitch = 0.4;
  kv_fab::ProfileOrderEntry assembling = house;
  assembling.processes.clear();
  assembling.unfit = {{"4-layer", "4 layers", "The board has 2 copper layers."}};
  assembling.assembly = kv_fab::AssemblyOffer{"lcsc", {service}, false};
  const std::string process_json =
      R"({"id":"2-layer","name":"2 layers","summary":"s","layers":2,"impedanceControl":false,)"
      R"("fields":[],"defaults":)" +
      OPTIONS_JSON +
      R"(,"changed":[],"problems":[],"constraints":[],)"
      R"("quantities":{"min":1,"default":5,"steps":[],"multipleOf":null},)"
      R"("size":{"min":[5.0,5.0],"max":null},"panel":{"vscore":false,"rules":null,"suggested":)"
      R"({"columns":1,"rows":1,"spacing":0.0,"rails":{"sides":"none","width":0.0},)"
      R"("fiducials":null,"toolingHoles":null,"separation":{"kind":"vScore"}}},"services":[]})";
  const std::string head = R"({"id":"h","name":"House","website":"https://h.example","about":"a",)"
                           R"("upload":"https://h.example/upload","lastChecked":"2026-11-27",)";
  expect_rows({
      {"no assembly, every process fits", to_json_text(house),
       head + R"("processes":[)" + process_json + R"(],"unfit":[],"assembly":null})"},
      {"an unfit process and a service", to_json_text(assembling),
       head + R"("processes":[],"unfit":[{"process":"4-layer","name":"4 layers",)"
              R"("reason":"The board has 2 copper layers."}],"assembly":{"catalog":"lcsc",)"
              R"("services":[{"id":"economic","name":"Economic","summary":"s","sides":["top"],)"
              R"("defaultSides":["top"],"layers":[2,4],"thickness":null,"boardMin":[10.0,10.0],)"
              R"("boardMax":[470.0,570.0],"panelMax":null,"separations":["mouse-bites","v-score"],)"
              R"("quantity":{"min":2,"max":null},"smallestPackage":"0402","minPitch":0.4,)"
              R"("railsRequired":false,"fiducialsRequired":false,"castellated":false,)"
              R"("edgeClearance":null,"quoteOnly":false,"throughHole":false,"note":null,)"
              R"("source":null}],"throughHole":false}})"},
      {"a number field", to_json_text(thickness),
       R"({"id":"thickness","label":"Thickness","values":[{"value":1.2,"label":"1.2 mm"}],)"
       R"("default":1.6,"design":1.2,"fixed":false,"note":null,"source":null,"verified":true})"},
      {"a text field", to_json_text(mask),
       R"({"id":"mask","label":"Thickness","values":[{"value":"green","label":"Green"}],)"
       R"("default":"green","design":"black","fixed":false,"note":null,)"
       R"("source":"https://h.example/mask","verified":false})"},
      {"a flag field", to_json_text(edge),
       R"({"id":"castellated","label":"Thickness","values":[{"value":false,"label":"No"}],)"
       R"("default":false,"design":true,"fixed":true,"note":"n","source":null,"verified":true})"},
  });
}

}  // namespace
