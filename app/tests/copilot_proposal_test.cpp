// A proposed part's answer (read, checked, written back for the Part wizard), the
// propose_part branch of the dispatcher, and the small lookups of the tools' answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "copilot/tools/context.hpp"
#include "copilot/tools/dispatch.hpp"
#include "copilot/tools/lookups.hpp"
#include "copilot/tools/proposal.hpp"
#include "copilot_test_support.hpp"
#include "kv-board/board.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "library/kicad.hpp"
#include "library/library.hpp"
#include "temp_dir.hpp"

namespace korvane {
namespace {

using kv_json::Value;
using testing::json;
using testing::keys_of;
using testing::library;

Value draft_fixture() {
  std::ifstream in(std::filesystem::path(KV_TEST_DATA_DIR) / ".." / ".." / ".." / "components" /
                       "kv-library" / "tests" / "data" / "drafts" / "tps7a02_draft.json",
                   std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return json(text.str());
}

TEST(CopilotProposal, ParseFailuresHaveOneIssueAndNoProposal) {
  // An array would read as the draft's fields in order: it is still no draft.
  for (std::string_view text : {"3", R"({"name": 5})", "null", "[]", R"(["x"])"}) {
    auto checked = propose_part_answer(json(text), *library());
    EXPECT_EQ(keys_of(checked.answer), (std::vector<std::string>{"ok", "errors", "next"}));
    EXPECT_EQ(*checked.answer.find("ok"), Value(false));
    const auto& errors = checked.answer.find("errors")->array();
    ASSERT_EQ(errors.size(), 1u) << text;
    EXPECT_EQ(*errors[0].object().find("code"), Value("parse"));
    EXPECT_FALSE(checked.proposal) << text;
    EXPECT_FALSE(proposal_succeeded(checked.answer));
  }
}

TEST(CopilotProposal, ADraftThatReadsIsOkWithItsErrors) {
  auto draft = draft_fixture();
  auto clean = propose_part_answer(draft, *library());
  EXPECT_EQ(keys_of(clean.answer),
            (std::vector<std::string>{"ok", "pins", "packages", "errors", "warnings", "next"}));
  EXPECT_EQ(*clean.answer.find("pins"), Value(5));
  EXPECT_EQ(*clean.answer.find("packages"), Value(1));
  EXPECT_TRUE(clean.answer.find("errors")->array().empty())
      << kv_json::to_compact(*clean.answer.find("errors"));
  EXPECT_TRUE(clean.answer.find("next")->string().starts_with("The wizard will show"));
  ASSERT_TRUE(clean.proposal);

  // Two pins with one number: an error, yet the draft reads and reaches the wizard.
  auto& pins = draft.object().find("pins")->array();
  pins.push_back(pins[0]);
  auto faulty = propose_part_answer(draft, *library());
  EXPECT_EQ(*faulty.answer.find("ok"), Value(true));
  EXPECT_FALSE(faulty.answer.find("errors")->array().empty());
  EXPECT_EQ(faulty.answer.find("next")->string(),
            "Fix these errors (a `fix` is the edit that would) and propose again.");
  EXPECT_EQ(*faulty.answer.find("pins"), Value(6));
  EXPECT_TRUE(faulty.proposal);
  EXPECT_TRUE(proposal_succeeded(faulty.answer));

  // No pins at all still counts them.
  draft.object().find("pins")->array().clear();
  EXPECT_EQ(*propose_part_answer(draft, *library()).answer.find("pins"), Value(0));
}

TEST(CopilotProposal, InfosAreListedAsWarnings) {
  auto draft = draft_fixture();
  draft.object().find("pins")->array()[0].object().shift_remove("page");
  auto checked = propose_part_answer(draft, *library());
  // The check's two notes here: the pin without a page, the footprint it suggests.
  std::vector<std::string> codes;
  for (const auto& w : checked.answer.find("warnings")->array()) {
    EXPECT_EQ(*w.object().find("severity"), Value("info"));
    codes.push_back(w.object().find("code")->string());
  }
  EXPECT_EQ(codes, (std::vector<std::string>{"page", "suggested-footprint"}))
      << kv_json::to_compact(Value(checked.answer));
  EXPECT_TRUE(checked.answer.find("errors")->array().empty());
}

TEST(CopilotProposal, ManyWarningsKeepTheCheckOrderAndTheCap) {
  auto draft = draft_fixture();
  auto& pins = draft.object().find("pins")->array();
  const Value first = pins[0];
  pins.clear();
  // Pins the datasheet gives no page or confidence for draw warnings or notes each.
  for (int i = 1; i <= 80; ++i) {
    Value pin = first;
    *pin.object().find("number") = Value(i);
    *pin.object().find("name") = Value("P" + std::to_string(i));
    pin.object().shift_remove("page");
    *pin.object().find("confidence") = Value(0.1);
    pins.push_back(std::move(pin));
  }
  auto checked = propose_part_answer(draft, *library());
  const auto& warnings = checked.answer.find("warnings")->array();
  ASSERT_EQ(warnings.size(), PROPOSAL_WARNINGS_SHOWN) << kv_json::to_compact(Value(checked.answer));
  for (const auto& w : warnings) EXPECT_NE(*w.object().find("severity"), Value("error"));
}

TEST(CopilotProposal, ThroughTheDispatcher) {
  Runtime runtime(RuntimeOptions{2, {}});
  auto context = std::make_shared<ToolContext>(
      runtime, DesignBuild{}, BuildLibrary{library(), nullptr}, BuildContext::detached());
  std::vector<std::string> lines;
  context->status = [&](std::string_view, std::string_view text) { lines.emplace_back(text); };
  auto call = [&](const Value& arguments) {
    return runtime.block_on(dispatch_tool(context, ToolKind::propose_part, arguments));
  };
  auto good = call(draft_fixture());
  EXPECT_EQ(good.result_type, "success");
  EXPECT_TRUE(good.text_result_for_llm.ends_with(",\"proposalsLeftThisTurn\":5}"));
  ASSERT_TRUE(context->state.proposal);
  const Value kept = *context->state.proposal;
  auto bad = call(json("3"));
  EXPECT_EQ(bad.result_type, "failure");
  EXPECT_EQ(bad.error, bad.text_result_for_llm);
  EXPECT_EQ(*context->state.proposal, kept);
  EXPECT_EQ(context->state.budgets.used(Budget::proposals), 2u);
  EXPECT_EQ(lines, std::vector<std::string>(2, "Writing the part down for the Part wizard\u2026"));
}

kv_board::BoardPart board_part(std::string id, kv_geom::Coord x0, kv_geom::Coord y0,
                               kv_geom::Coord x1, kv_geom::Coord y1, bool placed = true) {
  kv_board::BoardPart part;
  part.id = std::move(id);
  part.bounds = {x0, y0, x1, y1};
  part.placed = placed;
  return part;
}

TEST(CopilotLookups, PartsNear) {
  constexpr kv_geom::Coord MM = 1'000'000;
  kv_board::BuiltBoard board;
  board.parts.push_back(board_part("R1", 0, 0, MM, MM));           // holds the spot
  board.parts.push_back(board_part("C2", -MM, -MM, 0, 0));         // touches it
  board.parts.push_back(board_part("U1", 3 * MM, 0, 4 * MM, MM));  // 2.5 mm away
  board.parts.push_back(board_part("J1", 0, 0, MM, MM, false));    // not placed
  EXPECT_EQ(parts_near(board, {0.0, 0.5}, 0.0), (std::vector<std::string>{"R1"}));
  EXPECT_EQ(parts_near(board, {0.0, 0.0}, 0.0), (std::vector<std::string>{"C2", "R1"}));
  EXPECT_EQ(parts_near(board, {0.5, 0.5}, 2.5), (std::vector<std::string>{"R1", "C2", "U1"}));
  for (int i = 0; i < 10; ++i)
    board.parts.push_back(board_part("X" + std::to_string(i), 0, 0, MM, MM));
  EXPECT_EQ(parts_near(board, {0.5, 0.5}, 1.0).size(), PARTS_NEAR_LISTED);
}

TEST(CopilotLookups, LcscNumbersAndOutline) {
  std::vector<Value> hits = {json(R"({"lcsc":"C25744"})"), json(R"({"lcsc":2040})"),
                             json(R"("C1")"), json(R"({"lcsc":"C2040","id":"x"})")};
  EXPECT_EQ(hit_lcsc_numbers(hits), (std::set<std::string>{"C2040", "C25744"}));

  PageClassifier classifier;
  classifier.is_contents_page = [](std::string_view page) { return page == "contents"; };
  classifier.page_section = [](std::string_view page) {
    if (page == "pins") return PageSection::pin_table;
    if (page == "package") return PageSection::package_dimensions;
    if (page == "contents") return PageSection::pin_table;
    return PageSection::none;
  };
  std::vector<std::string> pages(20, "pins");
  EXPECT_EQ(kv_json::to_compact(Value(datasheet_outline(pages, classifier))),
            R"({"pin table":[1,2,3,4,5,6,7,8]})");
  pages = {"contents", "other", "package", "pins"};
  EXPECT_EQ(kv_json::to_compact(Value(datasheet_outline(pages, classifier))),
            R"({"pin table":[4],"package dimensions":[3]})");
  pages = {"contents", "other"};
  EXPECT_TRUE(datasheet_outline(pages, classifier).empty());
}

}  // namespace
}  // namespace korvane
