// The assistant's digests of library parts and blocks.
#include "library/assistant_views.hpp"

#include <gtest/gtest.h>

#include "kv-json/sink.hpp"
#include "kv-library/part.hpp"

namespace {

using namespace korvane;

std::string assistant_views_text(const kv_json::Value& v) {
  return kv_json::to_compact(v);
}

std::vector<std::string> keys(const kv_json::Value& v) {
  std::vector<std::string> out;
  for (const auto& m : v.object()) out.push_back(m.key);
  return out;
}

const kv_library::Library& builtin() {
  static const kv_library::Library library = kv_library::builtin_library();
  return library;
}

kv_library::LibraryPart builtin_part(std::string_view id) {
  const kv_library::LibraryPart* part = builtin().part(id);
  EXPECT_NE(part, nullptr) << id;
  return part ? *part : kv_library::LibraryPart{};
}

TEST(AssistantPartView, PackageChoiceAndItsName) {
  kv_library::LibraryPart part = builtin_part("capacitor-electrolytic");
  part.part.default_package.reset();
  struct Row {
    std::optional<std::string_view> asked;
    std::string listed;
  };
  for (const Row& row : {Row{std::nullopt, "5x5.4"}, Row{"TANTALUM-B", "3528-21"},
                         Row{"8x10", "8x10"}}) {
    auto view = assistant_part_view(part, row.asked);
    ASSERT_TRUE(view) << view.error();
    EXPECT_EQ(view->find("pinsOfPackage")->string(), row.listed);
    EXPECT_EQ(assistant_views_text(*view->find("pins")),
              assistant_views_text(kv_json::Value([&] {
                kv_json::Array pins;
                for (const auto& pin : part.resolved(row.listed).value()->pins) {
                  pins.push_back(assistant_pin_view(pin));
                }
                return pins;
              }())));
  }
  auto missing = assistant_part_view(part, "SOT-23");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), part.part.package("SOT-23").error());
}

TEST(AssistantPartView, OnePackageHasNoPinsOfPackageAndNoPackageIsRefused) {
  kv_library::LibraryPart part = builtin_part("bme280");
  auto view = assistant_part_view(part, std::nullopt);
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(view->find("pinsOfPackage"), nullptr);
  EXPECT_EQ(assistant_views_text(view->find("pins")->array().at(0)), R"({"number":"1","name":"GND","type":"power-in"})");
  part.part.packages.clear();
  part.packages.clear();
  part.part.default_package.reset();
  auto none = assistant_part_view(part, std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), part.part.name + " has no packages.");
}

TEST(AssistantPartView, MembersFollowTheTableOrder) {
  const std::vector<std::string> order = {
      "kind", "id", "name", "description", "category", "verification", "reference",
      "packages", "pins", "pinsOfPackage", "defaultPackage", "manufacturer", "lifecycle", "mpns",
      "value", "interfaces", "power", "absoluteMaximum", "checks", "lcsc", "datasheet"};
  std::size_t seen_checks = 0;
  for (const auto& [id, part] : builtin().parts) {
    auto view = assistant_part_view(*part, std::nullopt);
    ASSERT_TRUE(view) << id << ": " << view.error();
    std::vector<std::string> expected;
    for (const std::string& key : order) {
      if (view->find(key)) expected.push_back(key);
    }
    ASSERT_EQ(keys(*view), expected) << id;
    if (const kv_json::Value* checks = view->find("checks")) {
      ++seen_checks;
      for (const kv_json::Value& check : checks->array()) {
        EXPECT_EQ(check.find("cite"), nullptr) << id;
        EXPECT_EQ(keys(check).at(0), "id");
      }
    }
    EXPECT_EQ(view->find("mpns") != nullptr, !part->part.mpns.empty()) << id;
    EXPECT_EQ(view->find("lcsc") != nullptr, !part->part.sourcing.lcsc.empty()) << id;
  }
  EXPECT_GT(seen_checks, 0u);
}

TEST(AssistantPartView, PinChoicesAreKeyedByThePeripheralsSignal) {
  std::vector<kv_library::Pin> pins = {
      kv_library::Pin::make("1", "PA7", kv_library::ElectricalType::bidirectional),
      kv_library::Pin::make("2", "PB5", kv_library::ElectricalType::bidirectional),
      kv_library::Pin::make("3", "PB4", kv_library::ElectricalType::bidirectional)};
  pins[0].functions = {{"spi0", "MOSI"}};
  pins[1].functions = {{"spi1", "MOSI"}, {"spi0", "MOSI"}};
  pins[2].functions = {{"spi0", "MISO"}};
  kv_library::PartInterface spi;
  spi.id = "spi";
  spi.type = "spi";
  spi.role = "controller";
  spi.peripheral = "spi0";
  spi.signals = {{"CIPO", "MISO"}, {"COPI", "MOSI"}, {"SDO", "MOSI"}, {"CS", "NSS"}};
  EXPECT_EQ(assistant_views_text(assistant_interface_view(spi, pins)),
            R"({"id":"spi","type":"spi","role":"controller",)"
            R"("signals":{"CIPO":"MISO","COPI":"MOSI","CS":"NSS","SDO":"MOSI"},"peripheral":"spi0",)"
            R"("pinChoices":{"MISO":["PB4"],"MOSI":["PA7","PB5"],"NSS":[]}})");
  spi.peripheral.reset();
  spi.description = "Bus.";
  EXPECT_EQ(keys(assistant_interface_view(spi, pins)),
            (std::vector<std::string>{"id", "type", "role", "signals", "description"}));
}

TEST(AssistantPinView, NumbersAreTextAndOptionalMembersOnlyWhenSet) {
  kv_library::Pin pin = kv_library::Pin::make("A12", "SDA", kv_library::ElectricalType::open_collector);
  EXPECT_EQ(assistant_views_text(assistant_pin_view(pin)), R"({"number":"A12","name":"SDA","type":"open-collector"})");
  pin.functions = {{"i2c1", "SDA"}};
  pin.aliases = {"D"};
  pin.active_low = true;
  pin.description = "Data.";
  EXPECT_EQ(keys(assistant_pin_view(pin)),
            (std::vector<std::string>{"number", "name", "type", "functions", "aliases", "activeLow",
                                      "description"}));
}

TEST(AssistantBlockView, TenMembersAlwaysAndOptionalOnesInside) {
  kv_library::Block empty;
  empty.id = "b";
  EXPECT_EQ(keys(assistant_block_view(empty)),
            (std::vector<std::string>{"kind", "id", "name", "description", "category",
                                      "verification", "parameters", "ports", "parts", "notes"}));
  EXPECT_EQ(assistant_views_text(*assistant_block_view(empty).find("parts")), "[]");

  kv_library::Port plain;
  plain.id = "VDD";
  plain.description = "Supply.";
  EXPECT_EQ(assistant_views_text(assistant_port_view(plain)), R"({"id":"VDD","description":"Supply."})");
  kv_library::Port ground;
  ground.id = "GND";
  ground.description = "Ground.";
  ground.interface = "ground";
  ground.role = "ground";
  EXPECT_EQ(keys(assistant_port_view(ground)),
            (std::vector<std::string>{"id", "description", "interface", "role"}));

  kv_library::BlockPart by_param;
  by_param.id = "r_top";
  by_param.part = "resistor";
  by_param.value = kv_library::SettingParam{"top"};
  by_param.package = std::string("0603");
  EXPECT_EQ(assistant_views_text(assistant_block_part_view(by_param)),
            R"({"id":"r_top","part":"resistor","value":{"param":"top"},"package":"0603"})");

  kv_library::Block noted;
  noted.notes = {{"Keep it short.", std::string("datasheet p. 3")}};
  EXPECT_EQ(assistant_views_text(*assistant_block_view(noted).find("notes")), R"(["Keep it short."])");
}

TEST(AssistantBlockView, EveryBuiltInBlockRepeatsItsPartEntries) {
  for (const auto& [id, block] : builtin().blocks) {
    const kv_json::Value view = assistant_block_view(block.block);
    EXPECT_EQ(view.find("parts")->array().size(), block.block.parts.size()) << id;
    EXPECT_EQ(view.find("ports")->array().size(), block.block.ports.size()) << id;
  }
}

}  // namespace
