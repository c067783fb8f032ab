// The list steps other operations apply, one table each.
#include <gtest/gtest.h>

#include "brannox-ai/account/records.hpp"
#include "copilot/tools/list_steps.hpp"
#include "datasheets/project.hpp"
#include "design/list_steps.hpp"
#include "jobs/open_nets.hpp"
#include "kv-board/board.hpp"
#include "kv-catalog/part.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-library/footprint/generator_params.hpp"
#include "kv-library/pin.hpp"
#include "kv-library/wizard/draft.hpp"
#include "library/import_paths.hpp"
#include "settings/byok.hpp"

namespace korvane {
namespace {

TEST(ListSteps, AttachmentNames) {
  std::string accented;
  for (int i = 0; i < 100; ++i) accented += "\u00e9";  // two bytes each
  const AttachedImage images[] = {{accented, "image/png", ""}, {"short.png", "image/png", ""}};
  datasheets::Index sheet;
  sheet.name = "LM1117 datasheet.pdf";
  const auto names = attachment_names(images, std::span(&sheet, 1));
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0].size(), 160u);  // 80 characters, 160 bytes
  EXPECT_EQ(names[0], accented.substr(0, 160));
  EXPECT_EQ(names[1], "short.png");
  EXPECT_EQ(names[2], "LM1117 datasheet.pdf");
}

TEST(ListSteps, LibraryImportPaths) {
  const std::vector<std::string> three = {"   ", "", "  /libs/Device.kicad_sym \t"};
  EXPECT_EQ(library_import_paths(three),
            (std::vector<std::filesystem::path>{"/libs/Device.kicad_sym"}));
  EXPECT_EQ(library_import_paths(std::vector<std::string>{"a", "a"}).size(), 2u);  // repeats kept
  EXPECT_EQ(checked_import_paths(std::vector<std::string>{" ", ""}).error(),
            "Pick KiCad libraries to import: .kicad_sym or .kicad_mod files, .pretty folders or "
            "library tables.");
  EXPECT_EQ(checked_import_paths(std::vector<std::string>(65, "x.pretty")).error(),
            "Import at most 64 libraries at a time; a library table brings in all the libraries it "
            "lists.");
  EXPECT_EQ(checked_import_paths(std::vector<std::string>(64, "x.pretty"))->size(), 64u);
}

TEST(ListSteps, AutoRoutedNets) {
  kv_board::BuiltBoard board;
  board.nets = {{"GND", 0}, {"SDA", 0}, {"SCL", 0}};
  kv_board::BoardTrack by_hand;
  by_hand.net = 2;
  kv_board::BoardTrack routed;
  routed.net = 1;
  routed.auto_routed = true;
  kv_board::BoardVia via;
  via.net = 1;
  via.auto_routed = true;
  kv_board::BoardVia hand_via;
  hand_via.net = 0;
  board.tracks = {by_hand, routed};
  board.vias = {via, hand_via};
  EXPECT_EQ(auto_routed_nets(board), (std::vector<std::string>{"SDA", "SDA"}));
}

TEST(ListSteps, PlannedAndQuotedKeys) {
  const auto args = kv_json::parse_json_value(R"({"parts":{},"nets":[],"x":1,"note":"n"})");
  EXPECT_EQ(quoted_change_keys(args->object()), "`parts`, `nets`");
  EXPECT_EQ(build_design_arguments_error(args->object(), "missing field `changes`"),
            "Invalid build_design arguments: `parts`, `nets` must go inside `changes` "
            "(`{\"changes\": {\"parts\": \u2026}}`), with `note` beside it.");
  const auto none = kv_json::parse_json_value(R"({"x":1})");
  EXPECT_EQ(build_design_arguments_error(none->object(), "missing field `changes`"),
            "Invalid build_design arguments: missing field `changes`");
}

TEST(ListSteps, ReplyRecords) {
  EXPECT_EQ(kv_json::to_json_text(kv_library::UsbMicroBParams{}),
            R"({"model":"XKB-U254-051T-4BH83-F1S"})");
  brannox_ai::account::TiersResponse tiers;
  tiers.default_tier = "fast";
  tiers.tiers = {{"fast", "Fast", "Quick answers", "m1", "low", true, 5, 1000, 200}};
  EXPECT_EQ(
      brannox_ai::account::write_tier_choices(brannox_ai::account::tier_choices(tiers)),
      R"({"default":"fast","tiers":[{"id":"fast","name":"Fast","description":"Quick answers",)"
      R"("vision":true,"minStartMicros":5}]})");
}

TEST(ListSteps, OpenNetsToReport) {
  const std::vector<std::pair<std::string, std::uint64_t>> open = {{"A", 2}, {"B", 1}, {"C", 3}};
  struct Case {
    std::set<std::string> named;
    std::map<std::string, std::uint64_t> earlier;
    std::vector<std::pair<std::string, std::uint64_t>> kept;
  } cases[] = {
      {{}, {{"A", 5}}, open},
      {{"B"}, {{"A", 2}, {"C", 1}}, {{"B", 1}, {"C", 3}}},
      {{"B"}, {{"A", 1}, {"C", 3}}, {{"A", 2}, {"B", 1}}},
      {{"Z"}, {}, open},  // no earlier count: every open net grew past 0
  };
  for (const Case& c : cases)
    EXPECT_EQ(jobs::open_nets_to_report(open, c.named, c.earlier), c.kept);
}

TEST(ListSteps, ExtendedNumbers) {
  auto part = [](std::string lcsc, std::optional<kv_library::JlcClass> jlc) {
    kv_catalog::CatalogPart p;
    p.lcsc = std::move(lcsc);
    p.jlc = jlc;
    return p;
  };
  using kv_library::JlcClass;
  const std::map<std::string, kv_catalog::CatalogPart> cached = {
      {"C1", part("C1", JlcClass::basic)},
      {"C2", part("C2", std::nullopt)},
      {"C3", part("C3", JlcClass::extended)}};
  const BillNumber numbers[] = {{"C1", JlcClass::extended}, {"C2", JlcClass::extended},
                                {"C3", std::nullopt},       {"C4", JlcClass::extended},
                                {"C5", std::nullopt},       {"C2", std::nullopt}};
  EXPECT_EQ(extended_lcsc_numbers(numbers, cached), (std::vector<std::string>{"C2", "C3", "C4"}));
}

TEST(ListSteps, DraftPinsForSymbol) {
  auto draft = [](std::optional<std::string> number, std::optional<std::string> name,
                  std::optional<kv_library::ElectricalType> type = std::nullopt) {
    kv_library::DraftPin p;
    p.number = std::move(number);
    p.name = std::move(name);
    p.type = type;
    return p;
  };
  std::vector<kv_library::DraftPin> pins = {
      draft(" 1", "VCC", kv_library::ElectricalType::power_in),
      draft("1", "GND"),
      draft("2", "  "),
      draft(std::nullopt, "X"),
      draft("\u3000", "Y"),
      draft("3", std::nullopt)};
  pins[0].active_low = true;
  pins[0].group = "power";
  pins[0].description = "not carried";
  const auto out = draft_pins_for_symbol(pins);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].number, "1");
  EXPECT_EQ(out[0].name, "VCC");
  EXPECT_EQ(out[0].type, kv_library::ElectricalType::power_in);
  EXPECT_TRUE(out[0].active_low);
  EXPECT_EQ(out[0].group, "power");
  EXPECT_FALSE(out[0].description);
  EXPECT_EQ(out[1].number, "2");
  EXPECT_EQ(out[1].name, "2");
  EXPECT_EQ(out[1].type, kv_library::ElectricalType::unspecified);
  EXPECT_EQ(out[2].name, "3");
  EXPECT_TRUE(draft_pins_for_symbol({}).empty());
}

TEST(ListSteps, PinAssignmentChanges) {
  auto assign = [](std::string interface, std::string signal, std::string pin) {
    kv_circuit::PinAssignment a;
    a.interface = std::move(interface);
    a.signal = std::move(signal);
    a.pin = std::move(pin);
    return a;
  };
  const std::vector<kv_circuit::PinAssignment> earlier = {assign("u1.i2c0", "SDA", "GPIO4"),
                                                          assign("u1.i2c0", "SCL", "GPIO5"),
                                                          assign("u1.i2c0", "SCL", "GPIO9")};
  const std::vector<kv_circuit::PinAssignment> now = {assign("u1.i2c0", "SDA", "GPIO4"),
                                                      assign("u1.i2c0", "SCL", "GPIO9"),
                                                      assign("u1.spi0", "SCK", "GPIO2")};
  EXPECT_EQ(pin_assignment_changes(now, earlier),
            (std::vector<PinChange>{{"u1.i2c0", "SCL", "GPIO5", "GPIO9"}}));
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

TEST(ListSteps, ListedModelIds) {
  struct Case {
    std::string_view answer;
    std::vector<std::string> ids;
  } cases[] = {
      {R"({"data":[{"id":"gpt-a"},{"id":7},"text",{"name":"x"},{"id":"gpt-b"}]})",
       {"gpt-a", "gpt-b"}},
      {R"({"models":[{"id":"x"}]})", {}},
      {R"({"data":{"id":"x"}})", {}},
      {R"([{"id":"x"}])", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(listed_model_ids(*kv_json::parse_json_value(c.answer)), c.ids) << c.answer;
}

}  // namespace
}  // namespace korvane
