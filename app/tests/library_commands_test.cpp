// The library commands as the front end calls them over loopback, over a temporary
// library folder: the search's limits and its lookup token, item ids trimmed or not,
// deleting and its refusals, the status and reload, the library folder, and the
// project-side updates.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "design/library_update.hpp"
#include "example_design.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "library/search.hpp"
#include "library_commands_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using korvane::testing::LibraryProgram;

std::string sentence_json(std::string_view sentence) {
  return kv_json::to_compact(kv_json::Value(sentence));
}

kv_json::Value library_commands_parsed(const std::string& body) {
  auto value = kv_json::parse_json_value(body);
  EXPECT_TRUE(value) << body;
  return value ? std::move(*value) : kv_json::Value();
}

TEST(LibraryCommands, SearchLimits) {
  LibraryProgram program;
  auto page = program.connect();
  korvane::LibraryQuery all;
  all.limit = 1000;
  const std::size_t everything =
      korvane::library_search(*program.desktop->library(), all, nullptr, korvane::COMMAND_SEARCH)
          .size();
  ASSERT_GT(everything, 20u) << "the limits need more items than the default";
  struct Case {
    std::string query;
    std::size_t most;
  };
  for (const Case& c : {Case{R"({})", 20}, Case{R"({"limit":0})", 1}, Case{R"({"limit":1})", 1},
                        Case{R"({"limit":21})", 21}, Case{R"({"limit":5000})", 1000}}) {
    auto reply = program.invoke(*page, "search_library", R"({"query":)" + c.query + "}");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(library_commands_parsed(reply.body).array().size(), std::min(c.most, everything)) << c.query;
  }
  // A footprint search looks at no library part (and this build's tests open no KiCad
  // index, so nothing is left).
  auto footprints = program.invoke(*page, "search_library", R"({"query":{"kind":"footprint"}})");
  EXPECT_EQ(footprints.body, "[]");
  auto refused = program.invoke(*page, "search_library", R"({"query":{"sources":["web"]}})");
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(refused.body.find("web"), std::string::npos) << refused.body;
}

TEST(LibraryCommands, EverySearchCancelsTheLookupBefore) {
  LibraryProgram program;
  auto page = program.connect();
  std::vector<korvane::CancellationToken> tokens;
  for (const char* query :
       {R"({"text":"ne555"})", R"({"text":"ab","kind":"footprint"})", R"({"text":"regulator"})"}) {
    ASSERT_EQ(
        program.invoke(*page, "search_library", std::string(R"({"query":)") + query + "}").status,
        200);
    tokens.push_back(*program.desktop->library_lookup.lock());
  }
  // Whether or not a search would go on line, the next one cancels its token.
  EXPECT_TRUE(tokens[0].is_cancelled());
  EXPECT_TRUE(tokens[1].is_cancelled());
  EXPECT_FALSE(tokens[2].is_cancelled());
}

TEST(LibraryCommands, WhichQueriesGoToTheCatalogue) {
  struct Case {
    std::string query;
    bool online;
  };
  for (const Case& c :
       {Case{R"({"text":"ab"})", false}, Case{R"({"text":"abc"})", true},
        Case{R"({"text":"a-b c"})", true}, Case{R"({"text":"—·—"})", false},
        Case{R"({"text":"Ωμα"})", true}, Case{R"({"text":"555","kind":"part"})", true},
        Case{R"({"text":"555","kind":"block"})", false},
        Case{R"({"text":"555","kind":"footprint"})", false},
        Case{R"({"text":"555","verifiedOnly":true})", false},
        Case{R"({"text":"555","sources":["library","kicad"]})", false},
        Case{R"({"text":"555","sources":["catalog"]})", true},
        // The whole text counts, not only the part the search reads.
        Case{R"({"text":")" + std::string(300, ' ') + R"(abc"})", true}}) {
    auto value = kv_json::parse_json_value(c.query);
    ASSERT_TRUE(value);
    auto query = korvane::read_library_query(*value);
    ASSERT_TRUE(query) << query.error();
    EXPECT_EQ(korvane::asks_for_catalog(*query), c.online) << c.query;
  }
}

TEST(LibraryCommands, IdsTrimmedForViewsButNotForDeleting) {
  LibraryProgram program;
  auto page = program.connect();
  auto part = program.invoke(*page, "get_part", R"({"id":"  user:my-res \t"})");
  ASSERT_EQ(part.status, 200) << part.body;
  EXPECT_TRUE(part.body.starts_with(R"({"id":"user:my-res","name":"My resistor",)")) << part.body;
  EXPECT_NE(part.body.find(R"("origin":"user")"), std::string::npos);
  auto curated = program.invoke(*page, "get_part", R"({"id":" ne555dr "})");
  ASSERT_EQ(curated.status, 200) << curated.body;
  EXPECT_NE(curated.body.find(R"("origin":"curated")"), std::string::npos);
  EXPECT_EQ(curated.body.find(R"("license")"), std::string::npos);

  auto unknown = program.invoke(*page, "get_part", R"({"id":"ne555dx"})");
  EXPECT_EQ(unknown.status, 400);
  EXPECT_NE(unknown.body.find("ne555dr"), std::string::npos) << "the hint names the near id";
  auto block = program.invoke(*page, "get_block", R"({"id":"nothing-here"})");
  EXPECT_EQ(block.status, 400);
  auto footprint = program.invoke(*page, "get_footprint", R"({"id":" Resistor_SMD:R_0603 "})");
  EXPECT_EQ(footprint.status, 400);
  EXPECT_EQ(footprint.body, sentence_json(korvane::KICAD_NOT_IN_BUILD));

  auto spaced = program.invoke(*page, "delete_user_part", R"({"id":" user:my-res"})");
  EXPECT_EQ(spaced.status, 400);
  EXPECT_EQ(spaced.body, sentence_json("Your library has no part ` user:my-res`."));
  EXPECT_TRUE(fs::exists(program.library_root() / "parts" / "my-res.json"));
}

TEST(LibraryCommands, DeletingAndItsRefusals) {
  LibraryProgram program;
  auto page = program.connect();
  auto events = korvane::testing::connected_page(program);
  ASSERT_TRUE(events);
  const fs::path family = program.library_root() / "parts" / "family.json";
  struct Case {
    std::string id;
    std::string answer;
  };
  for (const Case& c : {
           Case{"user:nobody", "Your library has no part `user:nobody`."},
           Case{"ne555dr",
                "`ne555dr` isn't one of your parts, so it can't be deleted from your "
                "library."},
           Case{"user:fam-3", "`user:fam-3` comes from the family file " + family.string() +
                                  "; edit that file to remove it."},
       }) {
    auto reply = program.invoke(*page, "delete_user_part", R"({"id":")" + c.id + R"("})");
    EXPECT_EQ(reply.status, 400) << c.id;
    EXPECT_EQ(reply.body, sentence_json(c.answer));
  }
  EXPECT_TRUE(fs::exists(family));
  auto before = library_commands_parsed(program.invoke(*page, "library_status").body);
  const std::uint64_t user_parts = before.find("user")->find("parts")->as_u64();
  EXPECT_EQ(user_parts, 3u);

  const auto held = program.desktop->library();
  auto deleted = program.invoke(*page, "delete_user_part", R"({"id":"user:my-res"})");
  ASSERT_EQ(deleted.status, 200) << deleted.body;
  EXPECT_EQ(deleted.body, "null");
  EXPECT_FALSE(fs::exists(program.library_root() / "parts" / "my-res.json"));
  ASSERT_TRUE(program.shell.app->emit("sentinel", "{}"));
  // The refusals sent nothing; the delete sent one change before it answered.
  EXPECT_EQ(events->read(), korvane::testing::LIBRARY_CHANGED);
  EXPECT_EQ(events->read(), korvane::testing::SENTINEL);

  auto after = library_commands_parsed(program.invoke(*page, "library_status").body);
  EXPECT_EQ(after.find("user")->find("parts")->as_u64(), user_parts - 1);
  // The state taken before the reload still holds the part.
  EXPECT_TRUE(held->read_library()->find_part("user:my-res"));
  EXPECT_FALSE(program.desktop->library()->read_library()->find_part("user:my-res"));
}

TEST(LibraryCommands, StatusAndReloadAnswerTheSameRecord) {
  LibraryProgram program;
  auto page = program.connect();
  // A user file that is not UTF-8 is a problem of that file.
  korvane::testing::write_file(program.library_root() / "parts" / "broken.json",
                               "{\"id\":\"\xff\"}");
  auto status = program.invoke(*page, "library_status");
  ASSERT_EQ(status.status, 200);
  const kv_json::Value record = library_commands_parsed(status.body);
  std::vector<std::string> keys;
  for (const auto& m : record.object()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"curated", "user", "issues", "kicad", "installation"}));
  EXPECT_EQ(record.find("user")->find("folder")->string(), program.library_root().string());
  ASSERT_EQ(record.find("issues")->array().size(), 1u);
  EXPECT_EQ(kv_json::to_compact(record.find("issues")->array()[0]),
            R"({"file":"parts/broken.json","message":"it isn't UTF-8 text"})");

  const auto old = program.desktop->library();
  auto reloaded = program.invoke(*page, "reload_library");
  ASSERT_EQ(reloaded.status, 200);
  EXPECT_EQ(reloaded.body, status.body);
  EXPECT_NE(program.desktop->library(), old);
}

TEST(LibraryCommands, StatusWhileKicadsLibrariesOpen) {
  LibraryProgram program;
  // An index that is not open yet; nothing is asked of the machine's KiCad.
  program.desktop->kicad = std::make_shared<korvane::KicadLibraries>(
      program.dir.path() / "kicad-index.bin",
      [] { return std::optional<kv_kicad::KicadInstall>(); });
  auto page = program.connect();
  const kv_json::Value record = library_commands_parsed(program.invoke(*page, "library_status").body);
  const kv_json::Value* kicad = record.find("kicad");
  ASSERT_NE(kicad, nullptr);
  EXPECT_FALSE(kicad->find("available")->as_bool());
  EXPECT_TRUE(kicad->find("loading")->as_bool());
  EXPECT_EQ(kicad->find("problem")->string(), korvane::KICAD_STILL_OPENING);
  EXPECT_FALSE(record.find("installation")->find("found")->as_bool());
  auto footprint = program.invoke(*page, "get_footprint", R"({"id":"Resistor_SMD:R_0603"})");
  EXPECT_EQ(footprint.body, sentence_json(korvane::KICAD_STILL_OPENING));
}

TEST(LibraryCommands, ShowLibraryFolderMakesItAndOpensIt) {
  LibraryProgram program;
  auto page = program.connect();
  fs::remove_all(program.library_root());
  const fs::path bin = program.dir.path() / "bin";
  fs::create_directories(bin);
  const fs::path opened = program.dir.path() / "opened";
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened.string()
                                  << ".tmp' && mv '" << opened.string() << ".tmp' '"
                                  << opened.string() << "'\n";
  ::chmod((bin / "xdg-open").c_str(), 0755);
  {
    korvane::testing::EnvVar path("PATH", bin.string() + ":/usr/bin:/bin");
    auto reply = program.invoke(*page, "show_library_folder");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, "null");
  }
  for (const char* sub : {"parts", "blocks", "interfaces"}) {
    EXPECT_TRUE(fs::is_directory(program.library_root() / sub)) << sub;
  }
  for (int i = 0; i < 500 && !fs::exists(opened); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::ifstream in(opened);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), program.library_root().string());

  // A library folder that can't be made is refused with the system's text.
  fs::remove_all(program.library_root());
  std::ofstream(program.library_root()) << "a file in the way";
  auto refused = program.invoke(*page, "show_library_folder");
  EXPECT_EQ(refused.status, 400);
  EXPECT_TRUE(refused.body.starts_with("\"Could not make the library folder: ")) << refused.body;
}

TEST(LibraryCommands, UpdatesAndTakingThem) {
  LibraryProgram program;
  auto page = program.connect();
  const kv_json::Value created = library_commands_parsed(program.invoke(*page, "create_project").body);
  const std::string id = created.find("id")->string();
  const std::uint64_t epoch = created.find("epoch")->as_u64();

  auto unknown =
      program.invoke(*page, "library_updates", R"({"id":"00000000-0000-4000-8000-000000000000"})");
  EXPECT_EQ(unknown.status, 400);
  auto updates = program.invoke(*page, "library_updates", R"({"id":")" + id + R"("})");
  ASSERT_EQ(updates.status, 200) << updates.body;
  EXPECT_EQ(updates.body, "[]");

  const std::string call = R"({"id":")" + id + R"(","epoch":)" + std::to_string(epoch);
  for (const char* items : {R"([])", R"(["  ", ""])"}) {
    // The claim is let go every time: the next call is answered the same.
    auto nothing = program.invoke(*page, "update_library", call + R"(,"items":)" + items + "}");
    EXPECT_EQ(nothing.status, 400);
    EXPECT_EQ(nothing.body, sentence_json(korvane::NOTHING_TO_UPDATE)) << items;
  }
  auto stale = program.invoke(
      *page, "update_library",
      R"({"id":")" + id + R"(","epoch":)" + std::to_string(epoch + 7) + R"(,"items":["ne555dr"]})");
  EXPECT_EQ(stale.body,
            sentence_json("This design changed in the meantime. Refresh and try again."));
  auto missing = program.invoke(*page, "update_library", call + "}");
  EXPECT_EQ(missing.status, 400);
  EXPECT_TRUE(missing.body.starts_with("\"invalid args `items` for command `update_library`"))
      << missing.body;
}

// A design that uses the user's resistor, committed; the part then changes on disk and
// the library is reloaded: the project lists the difference, and taking it commits a
// revision labelled with the item's name, after which nothing differs.
TEST(LibraryCommands, TakingTheNewerUserPartEndToEnd) {
  LibraryProgram program;
  auto page = program.connect();
  std::string design = korvane::testing::example_text();
  const std::size_t at = design.find(R"("part": "resistor")");
  ASSERT_NE(at, std::string::npos);
  design.replace(at, std::string_view(R"("part": "resistor")").size(), R"("part": "user:my-res")");
  const kv_json::Value created = library_commands_parsed(program.invoke(*page, "create_project").body);
  const std::string id = created.find("id")->string();
  auto committed = program.invoke(*page, "commit_edit",
                                  R"({"id":")" + id + R"(","epoch":)" +
                                      std::to_string(created.find("epoch")->as_u64()) +
                                      R"(,"label":"start","design":)" + design + "}");
  ASSERT_EQ(committed.status, 200) << committed.body.substr(0, 300);
  EXPECT_EQ(program.invoke(*page, "library_updates", R"({"id":")" + id + R"("})").body, "[]");

  korvane::testing::write_file(
      program.library_root() / "parts" / "my-res.json",
      korvane::testing::user_resistor("user:my-res", "My better resistor"));
  ASSERT_EQ(program.invoke(*page, "reload_library").status, 200);
  auto listed = program.invoke(*page, "library_updates", R"({"id":")" + id + R"("})");
  ASSERT_EQ(listed.status, 200) << listed.body;
  const kv_json::Value updates = library_commands_parsed(listed.body);
  ASSERT_EQ(updates.array().size(), 1u) << listed.body;
  EXPECT_EQ(updates.array()[0].find("id")->string(), "user:my-res");
  EXPECT_EQ(updates.array()[0].find("kind")->string(), "part");

  const std::uint64_t epoch = library_commands_parsed(committed.body).find("epoch")->as_u64();
  auto taken = program.invoke(*page, "update_library",
                              R"({"id":")" + id + R"(","epoch":)" + std::to_string(epoch) +
                                  R"(,"items":["user:my-res"," user:my-res"],"ripUp":null})");
  ASSERT_EQ(taken.status, 200) << taken.body.substr(0, 300);
  const kv_json::Value state = library_commands_parsed(taken.body);
  EXPECT_EQ(state.find("epoch")->as_u64(), epoch + 1);
  EXPECT_EQ(state.find("revisionCount")->as_u64(), 2u);
  const kv_json::Value& history = *state.find("history");
  ASSERT_FALSE(history.array().empty());
  EXPECT_EQ(history.array().back().find("label")->string(), "Use the library's newer My resistor")
      << kv_json::to_compact(history.array().back());
  EXPECT_EQ(program.invoke(*page, "library_updates", R"({"id":")" + id + R"("})").body, "[]");
}

}  // namespace
