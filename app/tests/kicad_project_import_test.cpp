// The KiCad project import: the stored import record and its reading rules, the counts
// of the first build's findings, the project creation that leaves nothing behind and
// never keeps a claim after a failure, and a KiCad demo imported over loopback twice.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "design/build.hpp"
#include "desktop/projects.hpp"
#include "imports/project_import.hpp"
#include "kv-json/parse.hpp"
#include "library_commands_fixture.hpp"
#include "store/files.hpp"
#include "store/project_store.hpp"
#include "temp_dir.hpp"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;
using imports::KicadImportRecord;

TEST(KicadImportRecord, StoredFormAndReadingRules) {
  const KicadImportRecord record{std::pair{12.5, -3.0}, "/home/a/amp.kicad_pro",
                                 {"amp.kicad_pcb", "amp.kicad_sch"}, 1'700'000'000};
  const std::string text = imports::write_import_record(record);
  EXPECT_EQ(text,
            R"({"origin":[12.5,-3.0],"source":"/home/a/amp.kicad_pro","files":["amp.kicad_pcb",)"
            R"("amp.kicad_sch"],"imported":1700000000})");
  EXPECT_EQ(imports::parse_import_record(text), record);
  EXPECT_EQ(imports::write_import_record({std::nullopt, "x", {}, 0}),
            R"({"origin":null,"source":"x","files":[],"imported":0})");

  struct Case {
    const char* text;
    bool read;
  };
  const Case cases[] = {
      {R"({"source":"x","files":[],"imported":0})", true},  // origin absent
      {R"({"origin":null,"source":"x","files":[],"imported":0})", true},
      {R"({"source":"x","files":[],"imported":0,"later":1})", true},
      {R"({"source":"x","source":"y","files":[],"imported":0})", false},  // a key twice
      {R"({"files":[],"imported":0})", false},
      {R"({"source":"x","imported":0})", false},
      {R"({"source":"x","files":[]})", false},
      {R"({"origin":[1],"source":"x","files":[],"imported":0})", false},
      {R"({"source":"x","files":[],"imported":-1})", false},
      {"[]", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(imports::parse_import_record(c.text).has_value(), c.read) << c.text;
  }
}

TEST(KicadImportChecks, CountUnwaivedErrorsAndWarnings) {
  Report report;
  auto finding = [](Severity severity, bool waived) {
    ReportFinding f;
    f.id = "x";
    f.severity = severity;
    if (waived) f.waived = "accepted";
    return f;
  };
  report.findings = {finding(Severity::error, false), finding(Severity::error, true),
                     finding(Severity::warning, false), finding(Severity::warning, true),
                     finding(Severity::info, false)};
  EXPECT_EQ(imports::import_checks(report), (imports::ImportChecks{1, 1}));
  report.error = "The board couldn't be built.";
  EXPECT_EQ(imports::import_checks(report), (imports::ImportChecks{2, 1}));
}

std::size_t project_folders(const fs::path& root) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(root)) n += e.is_directory() ? 1 : 0;
  return n;
}

StoreBuild store_build(const std::string& title) {
  StoreBuild build;
  build.design = new_project_design(title);
  return build;
}

TEST(CreateImportedProject, FirstRevisionAndRecord) {
  TempDir dir;
  ProjectStore store(dir.path());
  const KicadImportRecord record{std::pair{100.0, 80.0}, "/k/amp", {"amp.kicad_pcb"}, 5};
  auto made = imports::create_imported_project(
      store, "Amp", store_build("Amp"), store.history_entry("Import from KiCad (amp)", RevisionSource::import),
      record);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->name, "Amp");
  ASSERT_EQ(made->revisions.size(), 1u);
  EXPECT_EQ(made->history[0].label, "Import from KiCad (amp)");
  EXPECT_EQ(made->history[0].source, RevisionSource::import);
  EXPECT_FALSE(store.active_change());
  auto assets = project_assets_dir(dir.path(), made->id);
  ASSERT_TRUE(assets);
  auto text = read_file_capped(*assets / "kicad-import.json", 1'000'000);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, imports::write_import_record(record));
  EXPECT_EQ(imports::read_import_origin(store, made->id), std::pair(100.0, 80.0));
}

TEST(CreateImportedProject, FailuresLeaveNoProjectAndNoClaim) {
  TempDir dir;
  ProjectStore store(dir.path());
  const KicadImportRecord record{std::nullopt, "/k/amp", {}, 5};
  auto entry = store.history_entry("Import from KiCad (amp)", RevisionSource::import);

  // A commit that fails (a design the writer refuses) removes the project and lets go of
  // its claim: the next change of any project can begin.
  StoreBuild broken = store_build("Amp");
  broken.design.board.emplace();
  broken.design.board->thickness = kv_model::expr_number(std::numeric_limits<double>::quiet_NaN());
  auto failed = imports::create_imported_project(store, "Amp", broken, entry, record);
  ASSERT_FALSE(failed);
  EXPECT_EQ(project_folders(dir.path()), 0u);
  EXPECT_FALSE(store.active_change());
  auto other = store.create_project("Other");
  ASSERT_TRUE(other);
  auto claim = store.begin_change(other->id, other->epoch);
  ASSERT_TRUE(claim) << claim.error();

  // While another design's change runs, the import answers the store's sentence, removes
  // its project and leaves the other claim alone.
  auto refused = imports::create_imported_project(store, "Amp", store_build("Amp"), entry, record);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Another design is being changed. Wait for it or cancel it first.");
  EXPECT_EQ(project_folders(dir.path()), 1u);
  ASSERT_TRUE(store.active_change());
  EXPECT_EQ(store.active_change()->change_id, claim->ticket.change_id);
}

TEST(ReadImportOrigin, NoneUnlessAnImportRecordHoldsOne) {
  TempDir dir;
  ProjectStore store(dir.path());
  auto plain = store.create_project("Plain");
  ASSERT_TRUE(plain);
  EXPECT_EQ(imports::read_import_origin(store, plain->id), std::nullopt);
  EXPECT_EQ(imports::read_import_origin(store, "not-an-id"), std::nullopt);
  auto assets = project_assets_dir(dir.path(), plain->id);
  ASSERT_TRUE(assets);
  fs::create_directories(*assets);
  const struct {
    const char* text;
    std::optional<std::pair<double, double>> origin;
  } cases[] = {
      {R"({"origin":null,"source":"x","files":[],"imported":0})", std::nullopt},
      {R"({"origin":[1,2],"source":"x","files":[]})", std::nullopt},  // not a record
      {R"({"origin":[1,2],"source":"x","files":[],"imported":0})", std::pair(1.0, 2.0)},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(write_file_atomic(*assets / "kicad-import.json", c.text));
    EXPECT_EQ(imports::read_import_origin(store, plain->id), c.origin) << c.text;
  }
}

struct ProjectImportProgram : LibraryProgram {
  ProjectImportProgram() {
    imports::register_project_import_commands(shell.dispatcher);
  }
  HttpReply import(const std::string& path) {
    auto c = connect();
    return invoke(*c, "import_kicad_project",
                  R"({"path":)" + kv_json::to_compact(kv_json::Value(path)) + "}");
  }
};

std::string kicad_project_import_sentence(std::string_view text) { return kv_json::to_compact(kv_json::Value(text)); }

TEST(ImportKicadProject, EmptyPathAndReaderFailures) {
  ProjectImportProgram p;
  EXPECT_EQ(p.import("").body, kicad_project_import_sentence("Pick a KiCad project to import."));
  // A path of spaces is a path: the reader words its failure, with the path's name.
  const auto spaces = p.import("   ");
  EXPECT_TRUE(spaces.body.starts_with(R"("Korvane couldn't import    : )")) << spaces.body;
  const auto missing = p.import((p.dir.path() / "nowhere" / "gone.kicad_pro").string());
  EXPECT_TRUE(missing.body.starts_with(R"("Korvane couldn't import gone.kicad_pro: )"))
      << missing.body;
  EXPECT_EQ(project_folders(p.projects()), 0u);
}

TEST(ImportKicadProject, DemoBecomesAProjectWithItsFirstBuild) {
  const fs::path demo = "/usr/share/kicad/demos/ecc83";
  if (!fs::exists(demo / "ecc83-pp.kicad_pro")) GTEST_SKIP() << "kicad-demos is not installed";
  ProjectImportProgram p;
  const fs::path copy = p.dir.path() / "ecc83";
  fs::copy(demo, copy, fs::copy_options::recursive);
  const std::string chosen = (copy / "ecc83-pp.kicad_pro").string();

  auto first = p.import(chosen);
  ASSERT_EQ(first.status, 200) << first.body.substr(0, 400);
  auto reply = kv_json::parse_json_value(first.body);
  ASSERT_TRUE(reply);
  std::vector<std::string> keys;
  for (const auto& [key, value] : reply->object()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"project", "source", "files", "contents", "parts",
                                            "models", "notes", "checks", "origin"}));
  EXPECT_EQ(reply->find("source")->string(), chosen);
  const auto& contents = *reply->find("contents");
  EXPECT_TRUE(contents.find("board")->as_bool());
  EXPECT_GE(contents.find("layers")->as_u64(), 2u);
  EXPECT_GT(contents.find("parts")->as_u64(), 0u);
  ASSERT_TRUE(reply->find("origin")->is_array());
  const std::string id = reply->find("project")->find("id")->string();
  const std::string name = reply->find("project")->find("name")->string();

  // The project holds the design as its first revision, titled with the project's name,
  // its import record, and its build in the cache.
  {
    StoreLock store(*p.desktop);
    auto project = store->read_project(id);
    ASSERT_TRUE(project);
    ASSERT_EQ(project->history.size(), 1u);
    EXPECT_EQ(project->history[0].label, "Import from KiCad (ecc83-pp.kicad_pro)");
    EXPECT_EQ(project->history[0].source, RevisionSource::import);
    auto current = store->current_revision(*project);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->design.find("title")->string(), name);
    const auto origin = imports::read_import_origin(*store, id);
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->first, reply->find("origin")->array()[0].number_as_f64());
    EXPECT_FALSE(store->active_change());
  }
  auto outputs = p.shell.app->states().get<exports::Outputs>();
  ASSERT_TRUE(outputs);
  EXPECT_EQ(outputs->builds.size(), 1u);

  // A second import of the same project takes the store's next free name, and the
  // parts it wrote the first time are written over, not copied.
  auto second = p.import(chosen);
  ASSERT_EQ(second.status, 200) << second.body.substr(0, 400);
  auto again = kv_json::parse_json_value(second.body);
  ASSERT_TRUE(again);
  EXPECT_NE(again->find("project")->find("name")->string(), name);
  for (const auto& part : again->find("parts")->array()) {
    EXPECT_TRUE(part.find("replaced")->as_bool()) << part.find("file")->string();
  }
  EXPECT_EQ(project_folders(p.projects()), 2u);
}

}  // namespace
}  // namespace korvane::testing
