// search_library and get_part over the built-in library and a saved catalogue: the
// answers' members and order, their status lines, the catalogue sentences, the id's
// trimming and its exact "lcsc:" prefix, and the readers' refusals after the count; the
// online catalogue step against a scripted catalogue service (hits, off, a failure, used
// up, too slow, a stopped turn) and the online hits' order.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "catalog_pool.hpp"
#include "copilot/tools/context.hpp"
#include "copilot/tools/dispatch.hpp"
#include "copilot_test_support.hpp"
#include "example_design.hpp"
#include "kv-catalog/catalog.hpp"
#include "kv-catalog/tests/catalog_fixture.hpp"
#include "copilot/tools/budgets.hpp"
#include "copilot/tools/library_tools.hpp"
#include "kv-model/text.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "library/kicad.hpp"
#include "library/library.hpp"
#include "store/project_store.hpp"
#include "temp_dir.hpp"

namespace korvane {
namespace {

using kv_catalog::HttpFailure;
using kv_catalog::HttpFailureKind;
using kv_catalog::HttpRequest;
using kv_catalog::HttpResponse;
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

constexpr std::string_view ONLINE_SEARCHED =
    "JLCPCB's catalog online, and the parts saved on this computer";
constexpr std::string_view NOTHING_ONLINE =
    "Nothing matched, in the library or in JLCPCB's catalog online. Try other words, a part "
    "number, or fewer filters.";
constexpr std::string_view THIS_TIME_SENTENCE =
    "JLCPCB's catalog wasn't searched online this time, so don't tell the user LCSC has no such "
    "part: say what was searched, and that they can choose a part in the BOM tab.";

// “text”… of the arguments' trimmed "text".
std::string copilot_library_tools_quoted(std::string_view arguments) {
  auto text = json(arguments).object().find("text")->string();
  return "\u201c" + std::string(kv_model::trim_white_space(text)) + "\u201d\u2026";
}

DesignBuild example_build() {
  auto design = design_from_value(json(testing::example_text()));
  EXPECT_TRUE(design.has_value());
  auto context = BuildContext::detached();
  auto build = DesignBuild::build(design ? *design : kv_model::Design{},
                                  BuildLibrary{library(), nullptr}, *context, false, {});
  EXPECT_TRUE(build.has_value()) << (build ? "" : build.error());
  return build ? std::move(*build) : DesignBuild{};
}

// The scripted catalogue service: a keyword search for "zzslow" waits until it is told to
// stop, "zzfail" answers 500, "zorbly" finds three parts (one the saved library hit's),
// anything else finds nothing; the saved basic list is never there.
std::expected<HttpResponse, HttpFailure> scripted_service(const HttpRequest& r,
                                                          const kv_catalog::Cancel& cancel) {
  using kv_catalog::testing::answer;
  if (!r.url.starts_with("https://search.example/components/list.json?search=")) return answer(404);
  if (r.url.find("zzslow") != std::string::npos) {
    (void)cancel.wait(std::chrono::seconds(30));
    return std::unexpected(HttpFailure{"cancelled", HttpFailureKind::Other});
  }
  if (r.url.find("zzfail") != std::string::npos) return answer(500, "down");
  if (r.url.find("zorbly") != std::string::npos) {
    return answer(200, R"({"components":[{"lcsc":"C999001","mfr":"ZS-1","stock":5,)"
                       R"("description":"Zorbly resistor 0603"},)"
                       R"({"lcsc":"C1001","mfr":"ZH-1","stock":7,"description":"Zorbly resistor one"},)"
                       R"({"lcsc":"C1002","mfr":"ZH-2","stock":9,"description":"Zorbly resistor two"}]})");
  }
  return answer(200, R"({"components":[]})");
}

struct CopilotLibraryToolsTurn {
  // `online`: the catalogue may go online, to the scripted service.
  explicit CopilotLibraryToolsTurn(bool online = false)
      : context(std::make_shared<ToolContext>(runtime(), example_build(),
                                              BuildLibrary{library(), nullptr},
                                              BuildContext::detached())) {
    context->status = [this](std::string_view kind, std::string_view text) {
      std::lock_guard lock(mutex);
      lines.push_back(std::string(kind) + " " + std::string(text));
    };
    auto settings = kv_catalog::catalog_settings(
        std::nullopt, std::make_shared<kv_catalog::testing::RoutedTransport>(scripted_service),
        std::make_shared<kv_catalog::testing::VirtualClock>(1'700'000'000'000), "test");
    settings.addresses = {"https://jlcpcb.example", "https://search.example",
                          "https://list.example"};
    context->catalog = std::make_shared<kv_catalog::Catalog>(std::move(settings));
    if (online) {
      EXPECT_FALSE(context->catalog->configure({std::nullopt, true}).has_value());
      context->online_lookups = true;
    }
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
      // A hit from the library, searched online too: nothing to say about it.
      {R"({"text":"  ne555  "})", true, "Searching the library for \u201cne555\u201d\u2026",
       {"hits", "libraryLookupsLeftThisTurn", "catalogSearched",
        "onlineCatalogSearchesLeftThisTurn"},
       "(none)", std::string(ONLINE_SEARCHED), true},
      // No hit anywhere: the sentence names the online catalogue too.
      {R"({"text":"qqzzx"})", true, "Searching the library for \u201cqqzzx\u201d\u2026",
       {"hits", "libraryLookupsLeftThisTurn", "catalogSearched",
        "onlineCatalogSearchesLeftThisTurn", "note"},
       std::string(NOTHING_ONLINE), std::string(ONLINE_SEARCHED), false},
      // Two letters or digits never go online, and the setting on still gives the count.
      {R"({"text":"Q9"})", true, "Searching the library for \u201cQ9\u201d\u2026",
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
    CopilotLibraryToolsTurn turn(c.online);
    auto result = turn.call(ToolKind::search_library, c.arguments);
    EXPECT_EQ(result.result_type, "success") << c.arguments;
    auto answer = json(result.text_result_for_llm);
    EXPECT_EQ(keys_of(answer), c.keys) << c.arguments;
    const bool went_online = c.searched == ONLINE_SEARCHED;
    std::vector<std::string> lines{"status " + std::string(c.status)};
    if (went_online) lines.push_back("status Searching JLCPCB's catalog for " + copilot_library_tools_quoted(c.arguments));
    EXPECT_EQ(turn.lines, lines) << c.arguments;
    EXPECT_EQ(*answer.object().find("libraryLookupsLeftThisTurn"), Value(59)) << c.arguments;
    if (c.online) {
      EXPECT_EQ(*answer.object().find("onlineCatalogSearchesLeftThisTurn"),
                Value(went_online ? 5 : 6)) << c.arguments;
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
  CopilotLibraryToolsTurn turn;
  auto result = turn.call(ToolKind::search_library, R"({"text":"ne555","limit":"many"})");
  EXPECT_EQ(result.result_type, "failure");
  auto answer = json(result.text_result_for_llm);
  EXPECT_EQ(keys_of(answer),
            (std::vector<std::string>{"error", "libraryLookupsLeftThisTurn"}));
  EXPECT_TRUE(member_text(answer, "error").starts_with("Invalid search_library arguments: "));
  EXPECT_EQ(*answer.object().find("libraryLookupsLeftThisTurn"), Value(59));
  EXPECT_TRUE(turn.lines.empty());
}

// The online step's states: what "catalogSearched" says, the note's second sentence, the
// online hits after the library's (the library's own LCSC number left out), the count.
TEST(CopilotSearchLibrary, TheOnlineStepsStates) {
  struct Case {
    std::string_view text;
    std::string_view setup;  // "", "catalog off", "used up", "slow"
    std::string searched;
    std::vector<std::string> online_ids;
    bool this_time_note;
    std::uint64_t left;
  } cases[] = {
      {"zorbly resistor", "", std::string(ONLINE_SEARCHED), {"lcsc:C1001", "lcsc:C1002"}, false,
       5},
      {"zorbly resistor", "catalog off",
       "only the catalog parts saved on this computer: Online part lookups are off (Settings "
       "\u203a Libraries)",
       {}, false, 5},
      {"zorbly resistor", "used up",
       "only the catalog parts saved on this computer: this turn's 6 online catalog searches "
       "are used up",
       {}, true, 0},
      {"zzslow part", "slow",
       "only the catalog parts saved on this computer: JLCPCB's catalog couldn't be searched "
       "online (it didn't answer within 10 seconds)",
       {}, true, 5},
  };
  for (const auto& c : cases) {
    CopilotLibraryToolsTurn turn(true);
    if (c.setup == "catalog off") {
      EXPECT_FALSE(turn.context->catalog->configure({std::nullopt, false}).has_value());
    }
    if (c.setup == "used up") {
      for (int i = 0; i < 6; ++i) turn.context->state.budgets.try_use(Budget::online_searches);
    }
    if (c.setup == "slow") turn.context->online_search_limit = std::chrono::milliseconds(200);
    const auto started = std::chrono::steady_clock::now();
    auto result = turn.call(ToolKind::search_library,
                            R"({"text":")" + std::string(c.text) + R"("})");
    EXPECT_EQ(result.result_type, "success") << c.text << " " << c.setup;
    auto answer = json(result.text_result_for_llm);
    EXPECT_EQ(member_text(answer, "catalogSearched"), c.searched) << c.setup;
    std::vector<std::string> online;
    for (const auto& hit : answer.object().find("hits")->array()) {
      if (hit.object().find("online") != nullptr) {
        EXPECT_EQ(*hit.object().find("online"), Value(true));
        EXPECT_EQ(hit.object().find("verification")->string(), "catalog");
        online.push_back(hit.object().find("id")->string());
      }
    }
    // In the catalogue's own ranking; the library's hit C999001 is not repeated.
    std::ranges::sort(online);
    EXPECT_EQ(online, c.online_ids) << c.setup;
    EXPECT_EQ(member_text(answer, "note").ends_with(THIS_TIME_SENTENCE), c.this_time_note)
        << member_text(answer, "note");
    EXPECT_EQ(*answer.object().find("onlineCatalogSearchesLeftThisTurn"), Value(c.left));
    if (c.setup == "slow") {
      // Abandoned at the limit, and the search itself was told to stop.
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    }
  }
}

// A failing service: the reason is the service's, cut to 160 characters; a stopped turn
// ends only the online step, and the library's hits are still answered.
TEST(CopilotSearchLibrary, AFailedOrStoppedOnlineSearchKeepsTheLibraryHits) {
  {
    CopilotLibraryToolsTurn turn(true);
    auto answer =
        json(turn.call(ToolKind::search_library, R"({"text":"zzfail"})").text_result_for_llm);
    const auto searched = member_text(answer, "catalogSearched");
    const std::string prefix =
        "only the catalog parts saved on this computer: JLCPCB's catalog couldn't be searched "
        "online (";
    EXPECT_TRUE(searched.starts_with(prefix)) << searched;
    EXPECT_TRUE(searched.ends_with(")")) << searched;
    EXPECT_NE(searched, prefix + "no source answered)");
    EXPECT_LE(kv_model::char_count(searched.substr(prefix.size())), 161u) << searched;
  }
  {
    CopilotLibraryToolsTurn turn(true);
    std::jthread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      turn.context->cancel.cancel();
    });
    auto result = turn.call(ToolKind::search_library, R"({"text":"ne555 zzslow"})");
    auto answer = json(result.text_result_for_llm);
    EXPECT_EQ(result.result_type, "success");
    EXPECT_EQ(member_text(answer, "catalogSearched"),
              "only the catalog parts saved on this computer: JLCPCB's catalog couldn't be "
              "searched online (the turn was stopped)");
  }
}

// Online hits: no number, or one a library hit has, is left out; the saved basic list's
// parts go last in their order; five at most.
TEST(CopilotSearchLibrary, OnlineHitsOrder) {
  CopilotLibraryToolsTurn turn;
  auto part = [](std::string lcsc, std::string_view source) {
    auto p = kv_catalog::CatalogPart::make(std::move(lcsc), source, 1'700'000'000'000);
    p.mpn = "M";
    p.description = "d";
    return p;
  };
  const std::vector<kv_catalog::CatalogPart> parts{
      part("C1", "basic-list"), part("", "jlcsearch"),   part("C2", "jlcsearch"),
      part("C3", "basic-list"), part("C4", "jlcsearch"), part("C5", "jlcsearch"),
      part("C6", "jlcsearch"),  part("C7", "jlcsearch")};
  const std::vector<Value> library_hits{json(R"({"id":"x","lcsc":"C4"})")};
  std::vector<std::string> ids;
  for (const auto& hit : online_hits(*turn.context->catalog, parts, library_hits)) {
    ids.push_back(hit.object().find("id")->string());
    EXPECT_EQ(keys_of(hit).back(), "online");
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"lcsc:C2", "lcsc:C5", "lcsc:C6", "lcsc:C7",
                                           "lcsc:C1"}));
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
    CopilotLibraryToolsTurn turn;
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
  CopilotLibraryToolsTurn turn;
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
    CopilotLibraryToolsTurn turn;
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
