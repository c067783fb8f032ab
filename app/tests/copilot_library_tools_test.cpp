// search_library and get_part over the built-in library and a saved catalogue: the
// answers' members and order, their status lines, the catalogue sentences, the id's
// trimming and its exact "lcsc:" prefix, and the readers' refusals after the count.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "catalog_pool.hpp"
#include "copilot/tools/context.hpp"
#include "copilot/tools/dispatch.hpp"
#include "copilot_test_support.hpp"
#include "example_design.hpp"
#include "kv-catalog/catalog.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "library/kicad.hpp"
#include "library/library.hpp"
#include "store/project_store.hpp"
#include "temp_dir.hpp"

namespace korvane {
namespace {

using kv_json::Value;
using testing::json;
using testing::keys_of;
using testing::library;
using testing::runtime;

constexpr std::string_view NOTHING =
    "Nothing matched. Try other words, a part number, or fewer filters.";
constexpr std::string_view OFF_SENTENCE =
    "JLCPCB's catalog wasn't searched online (Online part lookups are off), so don't tell the "
    "user LCSC has no such part: say what was searched, and that they can turn Online part "
    "lookups on in Settings \u203a Libraries or choose a part in the BOM tab.";
constexpr std::string_view OFF_SEARCHED =
    "only the catalog parts saved on this computer: Online part lookups are off (Settings "
    "\u203a Libraries)";

DesignBuild example_build() {
  auto design = design_from_value(json(testing::example_text()));
  EXPECT_TRUE(design.has_value());
  auto context = BuildContext::detached();
  auto build = DesignBuild::build(design ? *design : kv_model::Design{},
                                  BuildLibrary{library(), nullptr}, *context, false, {});
  EXPECT_TRUE(build.has_value()) << (build ? "" : build.error());
  return build ? std::move(*build) : DesignBuild{};
}

struct Turn {
  Turn()
      : context(std::make_shared<ToolContext>(runtime(), example_build(),
                                              BuildLibrary{library(), nullptr},
                                              BuildContext::detached())) {
    context->status = [this](std::string_view kind, std::string_view text) {
      std::lock_guard lock(mutex);
      lines.push_back(std::string(kind) + " " + std::string(text));
    };
    context->catalog = std::make_shared<kv_catalog::Catalog>(
        kv_catalog::catalog_settings(std::nullopt, nullptr, nullptr, "test"));
    auto saved = testing::catalog_part("C999001", "ZS-1", "Zorbly resistor 0603", "0603");
    saved.manufacturer = "Zorbly";
    context->catalog->remember(kv_catalog::JLCSEARCH_PROVIDER, {saved});
  }

  ToolResult call(ToolKind kind, std::string_view arguments) {
    return runtime().block_on(dispatch_tool(context, kind, json(arguments)));
  }

  SharedToolContext context;
  std::mutex mutex;
  std::vector<std::string> lines;
};

std::vector<std::string> hit_ids(const Value& answer) {
  std::vector<std::string> out;
  for (const auto& hit : answer.object().find("hits")->array()) {
    out.push_back(hit.object().find("id")->string());
  }
  return out;
}

std::string member_text(const Value& value, std::string_view key) {
  const Value* member = value.object().find(key);
  return member != nullptr && member->is_string() ? member->string() : std::string("(none)");
}

TEST(CopilotSearchLibrary, AnswersAndStatusLines) {
  struct Case {
    std::string_view arguments;
    bool online;
    std::string_view status;
    std::vector<std::string> keys;
    std::string note;           // "(none)" when the answer has none
    std::string searched;       // "catalogSearched", "(none)" when absent
    bool has_hits;
  } cases[] = {
      // A hit from the library: nothing to say about it.
      {R"({"text":"  ne555  "})", true, "Searching the library for \u201cne555\u201d\u2026",
       {"hits", "libraryLookupsLeftThisTurn", "onlineCatalogSearchesLeftThisTurn"}, "(none)",
       "(none)", true},
      // No hit, no online step: the plain sentence; the setting on still gives the count.
      {R"({"text":"qqzzx"})", true, "Searching the library for \u201cqqzzx\u201d\u2026",
       {"hits", "libraryLookupsLeftThisTurn", "onlineCatalogSearchesLeftThisTurn", "note"},
       std::string(NOTHING), "(none)", false},
      // A part search with the setting off says what was searched, and no online count.
      {R"({"text":"qqzzx 0603"})", false, "Searching the library for \u201cqqzzx 0603\u201d\u2026",
       {"hits", "libraryLookupsLeftThisTurn", "catalogSearched", "note"},
       std::string(NOTHING) + " " + std::string(OFF_SENTENCE), std::string(OFF_SEARCHED), false},
      // Two letters or digits, a block query, library only, verified only: no part search.
      {R"({"text":"Q9"})", false, "Searching the library for \u201cQ9\u201d\u2026",
       {"hits", "libraryLookupsLeftThisTurn", "note"}, std::string(NOTHING), "(none)", false},
      {R"({"text":"qqzzx 0603","kind":"block"})", false,
       "Searching the library for \u201cqqzzx 0603\u201d\u2026",
       {"hits", "libraryLookupsLeftThisTurn", "note"}, std::string(NOTHING), "(none)", false},
      {R"({"text":"qqzzx 0603","sources":["library"]})", false,
       "Searching the library for \u201cqqzzx 0603\u201d\u2026",
       {"hits", "libraryLookupsLeftThisTurn", "note"}, std::string(NOTHING), "(none)", false},
      {R"({"text":"qqzzx 0603","verifiedOnly":true})", false,
       "Searching the library for \u201cqqzzx 0603\u201d\u2026",
       {"hits", "libraryLookupsLeftThisTurn", "note"}, std::string(NOTHING), "(none)", false},
      // A saved catalogue part among the hits: the sourcing sentence comes first.
      {R"({"text":"zorbly resistor"})", false,
       "Searching the library for \u201czorbly resistor\u201d\u2026",
       {"hits", "libraryLookupsLeftThisTurn", "catalogSearched", "note"}, "(catalog)",
       std::string(OFF_SEARCHED), true},
      // Browsing: no part search, so the sourcing sentence stands alone.
      {R"({"text":"   "})", false, "Browsing the parts library\u2026",
       {"hits", "libraryLookupsLeftThisTurn", "note"}, "(unchecked)", "(none)", true},
  };
  for (const auto& c : cases) {
    Turn turn;
    turn.context->online_lookups = c.online;
    auto result = turn.call(ToolKind::search_library, c.arguments);
    EXPECT_EQ(result.result_type, "success") << c.arguments;
    auto answer = json(result.text_result_for_llm);
    EXPECT_EQ(keys_of(answer), c.keys) << c.arguments;
    EXPECT_EQ(turn.lines, std::vector<std::string>{"status " + std::string(c.status)});
    EXPECT_EQ(*answer.object().find("libraryLookupsLeftThisTurn"), Value(59)) << c.arguments;
    if (c.online) {
      EXPECT_EQ(*answer.object().find("onlineCatalogSearchesLeftThisTurn"), Value(6));
    }
    if (c.note == "(unchecked)") {
      EXPECT_TRUE(member_text(answer, "note").starts_with("Hits with verification `kicad`"));
      EXPECT_TRUE(member_text(answer, "note").ends_with("`sourcing: {\"lcsc\": \"C\u2026\"}`."));
    } else if (c.note == "(catalog)") {
      const auto note = member_text(answer, "note");
      EXPECT_TRUE(note.starts_with("Hits with verification `kicad` are KiCad's symbols"));
      EXPECT_TRUE(note.ends_with(" " + std::string(OFF_SENTENCE))) << note;
      EXPECT_TRUE(std::ranges::count(hit_ids(answer), std::string("lcsc:C999001")) == 1);
    } else {
      EXPECT_EQ(member_text(answer, "note"), c.note) << c.arguments;
    }
    EXPECT_EQ(member_text(answer, "catalogSearched"), c.searched) << c.arguments;
    EXPECT_EQ(!hit_ids(answer).empty(), c.has_hits) << c.arguments;
  }
}

TEST(CopilotSearchLibrary, TheReadersRefusalAfterTheCount) {
  Turn turn;
  auto result = turn.call(ToolKind::search_library, R"({"text":"ne555","limit":"many"})");
  EXPECT_EQ(result.result_type, "failure");
  auto answer = json(result.text_result_for_llm);
  EXPECT_EQ(keys_of(answer),
            (std::vector<std::string>{"error", "libraryLookupsLeftThisTurn"}));
  EXPECT_TRUE(member_text(answer, "error").starts_with("Invalid search_library arguments: "));
  EXPECT_EQ(*answer.object().find("libraryLookupsLeftThisTurn"), Value(59));
  EXPECT_TRUE(turn.lines.empty());
}

TEST(CopilotGetPart, LibraryAndCatalogueIds) {
  struct Case {
    std::string_view arguments;
    bool ok;
    std::string_view status;
    std::string error;  // empty for a success
  } cases[] = {
      {R"({"id":"  ne555dr "})", true, "Looking up ne555dr in the library\u2026", ""},
      {R"({"id":" lcsc:C999001 "})", true, "Looking up lcsc:C999001 in the library\u2026", ""},
      {R"({"id":"lcsc:C404404"})", false, "Looking up lcsc:C404404 in the library\u2026",
       "The catalog knows nothing of `C404404` yet: search for it first."},
      {R"({"id":"qqzzx-none"})", false, "Looking up qqzzx-none in the library\u2026", "(library)"},
      // Only the exact lower-case prefix names the catalogue.
      {R"({"id":"LCSC:C999001"})", false, "Looking up LCSC:C999001 in the library\u2026",
       "(library)"},
      {R"({"id":7})", false, "", "(reader)"},
  };
  for (const auto& c : cases) {
    Turn turn;
    auto result = turn.call(ToolKind::get_part, c.arguments);
    EXPECT_EQ(result.result_type, c.ok ? "success" : "failure") << c.arguments;
    auto answer = json(result.text_result_for_llm);
    auto keys = keys_of(answer);
    ASSERT_FALSE(keys.empty()) << c.arguments;
    EXPECT_EQ(keys.back(), "libraryLookupsLeftThisTurn") << c.arguments;
    EXPECT_EQ(*answer.object().find("libraryLookupsLeftThisTurn"), Value(59));
    if (c.status.empty()) {
      EXPECT_TRUE(turn.lines.empty()) << c.arguments;
    } else {
      EXPECT_EQ(turn.lines, std::vector<std::string>{"status " + std::string(c.status)});
    }
    if (c.ok) continue;
    EXPECT_EQ(keys.size(), 2u) << c.arguments;
    const auto error = member_text(answer, "error");
    if (c.error == "(reader)") {
      EXPECT_TRUE(error.starts_with("Invalid get_part arguments: ")) << error;
    } else if (c.error == "(library)") {
      EXPECT_FALSE(error.starts_with("The catalog knows nothing")) << error;
      EXPECT_FALSE(error.empty());
    } else {
      EXPECT_EQ(error, c.error);
    }
  }
}

TEST(CopilotGetPart, TheSavedRecordInOrder) {
  Turn turn;
  auto answer = json(turn.call(ToolKind::get_part, R"({"id":"lcsc:C999001"})").text_result_for_llm);
  EXPECT_EQ(keys_of(answer),
            (std::vector<std::string>{"kind", "id", "lcsc", "mpn", "description", "currency",
                                      "checked", "note", "manufacturer", "package", "jlc",
                                      "stock", "prices", "libraryLookupsLeftThisTurn"}));
  EXPECT_EQ(member_text(answer, "id"), "lcsc:C999001");
  EXPECT_EQ(member_text(answer, "checked"), "2024-05-01");
  EXPECT_EQ(member_text(answer, "jlc"), "basic");
  EXPECT_EQ(kv_json::to_compact(*answer.object().find("prices")),
            R"([{"min":1,"price":0.0021},{"min":100,"price":0.0011}])");
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// Only the asset-id form reaches the assets folder; anything else is no attachment.
TEST(CopilotReadDatasheet, SourcesAndAssetIds) {
  const std::string one_source =
      "Pass `part` (a library part id) or `asset` (an attached datasheet's id): one of them.";
  const std::string good = "ds" + std::string(24, 'a');
  struct Case {
    std::string arguments;
    std::string error;
  } cases[] = {
      {R"({})", one_source},
      {R"({"part":"ne555dr","asset":")" + good + R"("})", one_source},
      {R"({"part":"  ","asset":"  "})", one_source},
      {R"({"asset":"../../secrets"})", "The datasheet `../../secrets` is no longer in this project."},
      {R"({"asset":"ds)" + std::string(23, 'a') + R"(/"})",
       "The datasheet `ds" + std::string(23, 'a') + "/` is no longer in this project."},
      {R"({"asset":"DS)" + std::string(24, 'A') + R"("})",
       "The datasheet `DS" + std::string(24, 'A') + "` is no longer in this project."},
      {R"({"asset":"ds)" + std::string(25, 'a') + R"("})",
       "The datasheet `ds" + std::string(25, 'a') + "` is no longer in this project."},
      // A part of only spaces with a well-formed asset is a read of the attachment, which
      // this project doesn't hold.
      {R"({"part":"  ","asset":" )" + good + R"( "})",
       "The datasheet `" + good + "` is no longer in this project."},
  };
  for (const auto& c : cases) {
    Turn turn;
    auto result = turn.call(ToolKind::read_datasheet, c.arguments);
    EXPECT_EQ(result.result_type, "failure");
    auto answer = json(result.text_result_for_llm);
    EXPECT_EQ(keys_of(answer),
              (std::vector<std::string>{"error", "datasheetReadsLeftThisTurn"}));
    EXPECT_EQ(member_text(answer, "error"), c.error) << c.arguments;
    EXPECT_EQ(*answer.object().find("datasheetReadsLeftThisTurn"), Value(11));
  }
}

}  // namespace
}  // namespace korvane
