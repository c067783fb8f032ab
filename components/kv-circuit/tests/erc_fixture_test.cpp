// The rule-check library and designs load cleanly and build, and the finding
// rows carry each finding's id, severity, message and fix as written.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "erc_fixture.hpp"
#include "kv-model/design.hpp"

namespace {

using kv_circuit::testing::design_variant;
using kv_circuit::testing::erc_design_text;
using kv_circuit::testing::erc_designs;
using kv_circuit::testing::erc_library;
using kv_circuit::testing::erc_rows;
using kv_circuit::testing::FindingRow;

TEST(ErcFixture, LibraryLoadsWithTheRuleCheckParts) {
  std::vector<kv_library::LoadProblem> problems;
  const kv_library::Library lib = kv_circuit::testing::load_erc_library(&problems);
  for (const auto& p : problems) ADD_FAILURE() << p.path << ": " << p.message;
  for (const char* id :
       {"resistor", "capacitor", "inductor", "ferrite", "crystal", "fuse", "led", "erc-mcu",
        "tps7a0233dbv", "header-8", "cortex-debug-10", "type-c-31-m-12", "test-point"}) {
    EXPECT_NE(lib.part(id), nullptr) << id;
  }
  for (const char* id : {"erc-mcu-core", "swd-header", "ldo-3v3"}) {
    EXPECT_NE(lib.block(id), nullptr) << id;
  }
  const kv_library::LibraryPart* mcu = lib.part("erc-mcu");
  ASSERT_NE(mcu, nullptr);
  std::vector<std::string> types;
  for (const auto& i : mcu->part.interfaces) types.push_back(i.type);
  EXPECT_EQ(types, (std::vector<std::string>{"swd", "uart", "i2c", "spi"}));
  // The SPI is the pin-mapped one: each of its signals can sit on two pins.
  std::size_t sck = 0;
  for (const auto& pin : mcu->packages.front().pins) sck += pin.has_function("spi1", "SCK");
  EXPECT_EQ(sck, 2u);
}

// Every rule-check design is a valid design, builds, gives unique ids and
// sentences, and builds again to the same findings.
TEST(ErcFixture, DesignsAreValidAndBuildTheSameTwice) {
  ASSERT_GE(erc_designs().size(), 4u);
  for (const auto& path : erc_designs()) {
    SCOPED_TRACE(path.filename().string());
    const std::string text = kv_circuit::testing::read_text(path);
    const auto value = kv_json::parse_json_value(text);
    ASSERT_TRUE(value);
    const auto design = kv_model::parse_design(*value);
    if (!design) {
      for (const auto& e : design.error().errors) ADD_FAILURE() << e.path << ": " << e.message;
      continue;
    }
    const kv_circuit::Circuit first = kv_circuit::build_circuit(*design, erc_library());
    const kv_circuit::Circuit second = kv_circuit::build_circuit(*design, erc_library());
    EXPECT_EQ(kv_circuit::testing::finding_rows(first.findings),
              kv_circuit::testing::finding_rows(second.findings));
    std::set<std::string> ids;
    for (const kv_circuit::Finding& f : first.findings) {
      EXPECT_TRUE(ids.insert(f.id).second) << f.id;
      ASSERT_FALSE(f.message.empty()) << f.id;
      EXPECT_NE(std::string(".!?").find(f.message.back()), std::string::npos) << f.message;
    }
  }
}

// The rows of findings the build makes before the rule check, on variants of
// one fixture: a prompt, a change record, a message without a fix.
TEST(ErcFixture, RowsOfBuildFindings) {
  struct Case {
    const char* delta;
    const char* prefix;
    std::vector<FindingRow> rows;
  };
  const std::vector<Case> cases = {
      {R"({"parts":[{"id":"u9","part":"erc-mcuu"}]})",
       "erc.part.",
       {{"erc.part.unknown.u9", "error",
         "`u9` uses part `erc-mcuu`, which the library doesn't have: did you mean `erc-mcu` (ERC "
         "MCU)?",
         "Use `erc-mcu`", R"({"parts":[{"id":"u9","part":"erc-mcu"}]})"}}},
      {R"({"parts":[{"id":"u9","part":"zzzz"}]})",
       "erc.part.",
       {{"erc.part.unknown.u9", "error",
         "`u9` uses part `zzzz`, which the library doesn't have: find one with search_library.",
         "Find the part `u9` should be with search_library, check its pins with get_part, and "
         "use its id."}}},
      {R"({"checks":{"waived":[{"id":"erc.nothing.here","note":"kept"}]}})",
       "erc.waiver.",
       {{"erc.waiver.unused.erc.nothing.here", "info",
         "The waiver for `erc.nothing.here` matches no finding any more; remove it from "
         "`checks.waived`.",
         "Remove the waiver", R"({"checks":{"removeWaived":["erc.nothing.here"]}})"}}},
      {R"({"pinmux":{"u1.spi1":{"SCK":"PA4","CIPO":"PA5","COPI":"PA6","CS":"PA7","XX":"PB1"}}})",
       "erc.pinmux.",
       {{"erc.pinmux.signal.u1.spi1.XX", "error",
         "`XX` is not a signal of `u1.spi1` (SPI): use SCK, COPI (MOSI), CIPO (MISO) or CS "
         "(NSS)."}}},
      {R"({"pinmux":{"u1.spi1":{"SCK":"PB6","CIPO":"PA5","COPI":"PA6","CS":"PA7"}}})",
       "erc.pinmux.",
       {{"erc.pinmux.function.u1.spi1.SCK", "error",
         "`PB6` can't carry SCK of `u1.spi1`: spi1.SCK is on PA0 or PA4.",
         "Use free pins that carry these signals",
         R"({"pinmux":{"u1.spi1":{"CIPO":"PA5","COPI":"PA6","CS":"PA7","SCK":"PA4"}}})"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delta);
    EXPECT_EQ(erc_rows(design_variant(erc_design_text("mcu_board"), c.delta), c.prefix), c.rows);
  }
}

}  // namespace
