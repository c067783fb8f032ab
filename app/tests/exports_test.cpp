// The export frame and commands with a scripted save dialog: names and extensions, the
// read-back check through a writer that changes what it writes, the written-files list,
// "save_csv", "show_export", and the Freerouting hand-off (its quoting through a real
// shell, its notes, the session file's limits, and a design file read back as routes).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "design/build.hpp"
#include "example_design.hpp"
#include "exports/board3d.hpp"
#include "exports/commands.hpp"
#include "exports/firmware.hpp"
#include "exports/frame.hpp"
#include "exports/freerouting.hpp"
#include "exports/kicad.hpp"
#include "exports/pdf.hpp"
#include "kv-json/parse.hpp"
#include "program_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace ex = korvane::exports;
using korvane::testing::example_text;
using korvane::testing::InProcessProgram;

std::string exports_read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string exports_quoted(std::string_view sentence) { return "\"" + std::string(sentence) + "\""; }

struct ExportsEnvVar {
  std::string name;
  std::optional<std::string> old;
  ExportsEnvVar(std::string n, const std::optional<std::string>& value) : name(std::move(n)) {
    if (const char* was = std::getenv(name.c_str())) old = was;
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  ~ExportsEnvVar() {
    if (old) {
      ::setenv(name.c_str(), old->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
};

// A dialog program that writes its arguments, one a line, to "args", prints the content
// of "answer" and exits with 1 (a cancel) when "answer" is empty.
struct ScriptedDialog {
  fs::path dir;
  ExportsEnvVar variable;
  explicit ScriptedDialog(const fs::path& d) : dir(make(d)), variable("KORVANE_DIALOG", (dir / "dialog").string()) {}
  static fs::path make(const fs::path& d) {
    fs::create_directories(d);
    std::ofstream(d / "dialog") << "#!/bin/sh\n"
                                   "here=$(dirname \"$0\")\n"
                                   ": > \"$here/args\"\n"
                                   "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$here/args\"; done\n"
                                   "if [ -s \"$here/answer\" ]; then cat \"$here/answer\"; else exit 1; fi\n";
    ::chmod((d / "dialog").c_str(), 0755);
    std::ofstream(d / "answer") << "";
    return d;
  }
  void answer(const std::string& path) const { std::ofstream(dir / "answer") << path << "\n"; }
  void cancel() const { std::ofstream(dir / "answer") << ""; }
  bool shown() const { return fs::exists(dir / "args"); }
  std::string args() const { return exports_read(dir / "args"); }
  void forget() const { fs::remove(dir / "args"); }
};

struct ExportProgram : InProcessProgram {
  ExportProgram() { ex::register_export_commands(shell.dispatcher); }
  std::shared_ptr<ex::Outputs> outputs() const { return shell.app->states().get<ex::Outputs>(); }
  std::string committed_project(korvane::testing::HttpClient& page, const std::string& design) const {
    const std::string id =
        kv_json::parse_json_value(invoke(page, "create_project").body)->find("id")->string();
    auto committed = invoke(page, "commit_edit",
                            R"({"id":")" + id + R"(","epoch":0,"design":)" + design +
                                R"(,"label":"Example"})");
    EXPECT_EQ(committed.status, 200) << committed.body.substr(0, 300);
    return id;
  }
};

std::string revision_args(const std::string& id) {
  return R"({"id":")" + id + R"(","source":{"kind":"revision"}})";
}

TEST(ExportFrame, ExtensionsAndTableNames) {
  const std::array<std::pair<const char*, const char*>, 6> extensions{{
      {"/tmp/board", "/tmp/board.csv"},
      {"/tmp/board.csv", "/tmp/board.csv"},
      {"/tmp/board.txt", "/tmp/board.txt"},
      {"/tmp/my.board", "/tmp/my.board"},
      {"/tmp/.profile", "/tmp/.profile.csv"},
      {"/tmp/a.b/c", "/tmp/a.b/c.csv"},
  }};
  for (const auto& [chosen, saved] : extensions)
    EXPECT_EQ(ex::with_extension_if_none(chosen, "csv").string(), saved) << chosen;

  const std::array<std::pair<const char*, const char*>, 6> names{{
      {"  parts list.csv ", "parts-list.csv"},
      {"parts.CSV", "parts.CSV.csv"},
      {"", "board.csv"},
      {" .csv", "board.csv"},
      {"BOM", "BOM.csv"},
      {"a/b: c", "a-b-c.csv"},
  }};
  for (const auto& [name, suggested] : names) EXPECT_EQ(ex::csv_default_name(name), suggested) << name;
}

TEST(ExportFrame, WriteReadsBackAndNamesTheFile) {
  korvane::testing::TempDir dir;
  const fs::path target = dir.path() / "out.csv";
  auto saved = ex::write_saved_file(target, "a,b\n");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->path, target);
  EXPECT_EQ(saved->folder, dir.path());
  EXPECT_EQ(saved->files, std::vector<std::string>{"out.csv"});
  EXPECT_EQ(saved->bytes, 4u);
  EXPECT_EQ(exports_read(target), "a,b\n");

  // A folder that rewrites what it is given (a synchronised one, say).
  const ex::FileWriter rewriting = [](const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << std::string(bytes) << "\r\n";
    return std::expected<void, std::string>();
  };
  auto changed = ex::write_saved_file(target, "x", rewriting);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(),
            "out.csv didn't read back as it was written: save it again, or somewhere else.");

  EXPECT_EQ(ex::write_saved_file("out.csv", "x").error(), ex::NO_FOLDER);
  auto missing = ex::write_saved_file(dir.path() / "gone" / "out.csv", "x");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Could not save out.csv: ")) << missing.error();
}

TEST(ExportFrame, WrittenFilesAreListedOncePerPath) {
  ex::Outputs outputs;
  outputs.record("/home/me/a.csv");
  outputs.record("/home//me/./a.csv");
  outputs.record("/home/me//a.csv");
  outputs.record("/home/me/b.csv");
  const auto list = outputs.written.list();
  ASSERT_EQ(list.size(), 3u);  // "." is a component of its own
  EXPECT_TRUE(outputs.written.holds("/home/me/a.csv"));
  EXPECT_FALSE(outputs.written.holds("/home/me/c.csv"));
}

TEST(SaveCsv, CancelSizesAndTheSamePathTwice) {
  ExportProgram program;
  auto page = program.connect();
  ScriptedDialog dialog(program.dir.path() / "dialog");
  auto outputs = program.outputs();

  auto cancelled = program.invoke(*page, "save_csv", R"({"name":"parts.CSV","text":"a"})");
  EXPECT_EQ(cancelled.status, 200);
  EXPECT_EQ(cancelled.body, "null");
  EXPECT_EQ(dialog.args(),
            "save\nSave the bill of materials as CSV\nparts.CSV.csv\n"
            "CSV (comma-separated values)|*.csv\n");
  EXPECT_TRUE(outputs->written.list().empty());

  const fs::path chosen = program.dir.path() / "bom";
  dialog.answer(chosen.string());
  for (int twice = 0; twice < 2; ++twice) {
    auto saved = program.invoke(*page, "save_csv", R"({"name":" my bom ","text":""})");
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(saved.body, R"({"path":")" + chosen.string() + R"(.csv","folder":")" +
                              program.dir.path().string() +
                              R"(","files":["bom.csv"],"bytes":3,"notes":[]})");
  }
  EXPECT_EQ(exports_read(chosen.string() + ".csv"), "\xEF\xBB\xBF");
  EXPECT_EQ(outputs->written.list().size(), 1u);

  dialog.forget();
  const std::string big(20'000'001, 'x');
  auto refused = program.invoke(*page, "save_csv", R"({"name":"a","text":")" + big + "\"}");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, exports_quoted("That table is too big to save."));
  EXPECT_FALSE(dialog.shown());
  auto limit = program.invoke(*page, "save_csv",
                              R"({"name":"a","text":")" + big.substr(1) + "\"}");
  ASSERT_EQ(limit.status, 200);
  EXPECT_NE(limit.body.find(R"("bytes":20000003,)"), std::string::npos) << limit.body.substr(0, 200);
}

TEST(ShowExport, OnlySavedFilesThatAreStillThere) {
  ExportProgram program;
  auto page = program.connect();
  ScriptedDialog dialog(program.dir.path() / "dialog");
  const fs::path file = program.dir.path() / "kept.csv";
  std::ofstream(file) << "x";
  auto body = [](const fs::path& p) { return R"({"path":")" + p.string() + R"("})"; };

  auto never = program.invoke(*page, "show_export", body(file));
  EXPECT_EQ(never.body, exports_quoted("Only files Korvane saved can be shown from here."));

  dialog.answer(file.string());
  ASSERT_EQ(program.invoke(*page, "save_csv", R"({"name":"a","text":"b"})").status, 200);
  {
    // No opener on the path: Linux has no Explorer to fall back to.
    ExportsEnvVar path("PATH", program.dir.path().string());
    auto unavailable = program.invoke(*page, "show_export", body(file));
    EXPECT_EQ(unavailable.body, exports_quoted("Windows Explorer is unavailable."));
  }
  fs::remove(file);
  auto gone = program.invoke(*page, "show_export", body(file));
  EXPECT_EQ(gone.status, 400);
  EXPECT_EQ(gone.body, exports_quoted("kept.csv is no longer there."));
}

// What a POSIX shell makes of the quoted text, as one argument.
std::string through_shell(const std::string& quoted_text) {
  const std::string line = "printf '%s|' " + quoted_text;
  std::FILE* pipe = ::popen(line.c_str(), "r");
  std::string out;
  char buffer[256];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
  ::pclose(pipe);
  return out;
}

TEST(Freerouting, ShellQuotingSurvivesARealShell) {
  const std::array<std::pair<const char*, const char*>, 9> cases{{
      {"board.dsn", "board.dsn"},
      {"My_board-2.dsn", "My_board-2.dsn"},
      {"my board.dsn", "'my board.dsn'"},
      {"", "''"},
      {"it's.dsn", "'it'\\''s.dsn'"},
      {"a\"$(touch pwned)\".dsn", "'a\"$(touch pwned)\".dsn'"},
      {"$HOME.dsn", "'$HOME.dsn'"},
      {"back\\slash.dsn", "'back\\slash.dsn'"},
      {"plüsch.dsn", "'plüsch.dsn'"},
  }};
  korvane::testing::TempDir dir;
  const fs::path was = fs::current_path();
  fs::current_path(dir.path());
  for (const auto& [name, expected] : cases) {
    const std::string quoted_name = ex::shell_quote(name);
    EXPECT_EQ(quoted_name, expected) << name;
    EXPECT_EQ(through_shell(quoted_name), std::string(name) + "|") << name;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
  fs::current_path(was);

  EXPECT_EQ(ex::freerouting_command("board.dsn", {"--router.a=1", "--router.b=2", "--router.c=3"}),
            "java -jar freerouting-2.6.0.jar --gui.enabled=false -de board.dsn -do board.ses "
            "--router.a=1 --router.b=2 --router.c=3 --usage_and_diagnostic_data.disable_analytics=true");
  EXPECT_EQ(ex::freerouting_command("my board.dsn", {"x", "y", "z"}),
            "java -jar freerouting-2.6.0.jar --gui.enabled=false -de 'my board.dsn' -do "
            "'my board.ses' x y z --usage_and_diagnostic_data.disable_analytics=true");
}

TEST(Freerouting, NotesNameThePartsAndThePours) {
  const std::string run = "Run the command in the folder you saved to, with Java and Freerouting "
                          "installed, then import the session it writes: Import routes.";
  const std::string kept = "Tracks and vias you drew or locked go as wiring Freerouting keeps; "
                           "Auto-route's own are left out, to be routed again.";
  const std::string pours = "Copper pours on the outer layers aren't sent: Freerouting routes "
                            "their nets with tracks, and Korvane pours around them when you "
                            "import the routes.";
  korvane::DesignBuild build;
  auto circuit = std::make_shared<kv_circuit::Circuit>();
  for (const auto& [path, designator] : {std::pair{"led", "D1"}, {"r", "R1"}, {"c", "C1"}}) {
    kv_circuit::Component component;
    component.path = path;
    component.designator = designator;
    circuit->components.push_back(component);
  }
  build.circuit = circuit;
  auto board = std::make_shared<kv_board::BuiltBoard>();
  kv_board::BoardZone inner;
  inner.layers = {kv_board::IN1_CU};
  board->zones = {inner};
  auto board_build = std::make_shared<korvane::BoardBuild>();
  board_build->board = board;
  build.board = board_build;

  kv_specctra::DsnExport written;
  auto texts = [&] {
    std::vector<std::string> out;
    for (const auto& note : ex::freerouting_notes(build, written)) out.push_back(note.level + ": " + note.text);
    return out;
  };
  EXPECT_EQ(texts(), (std::vector<std::string>{"info: " + kept, "info: " + run}));

  written.unplaced_parts = {"led"};
  EXPECT_EQ(texts().front(), "warning: D1 isn't placed on the board, so the file leaves it out: "
                             "place it first to route its nets.");
  written.unplaced_parts = {"led", "gone", "c"};
  kv_board::BoardZone bottom;
  bottom.layers = {kv_board::B_CU};
  board->zones = {bottom, inner, bottom};
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         "warning: D1, gone and C1 aren't placed on the board, so the file leaves "
                         "them out: place them first to route their nets.",
                         "info: " + pours, "info: " + kept, "info: " + run}));
}

TEST(Freerouting, SessionFileLimitAndBrokenText) {
  korvane::testing::TempDir dir;
  const fs::path file = dir.path() / "board.ses";
  {
    std::ofstream out(file, std::ios::binary);
    out << "(session \xff)";
  }
  EXPECT_EQ(ex::read_session_file(file).value(), "(session \xEF\xBF\xBD)");
  ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(ex::SESSION_MAX_BYTES)), 0);
  EXPECT_TRUE(ex::read_session_file(file));
  ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(ex::SESSION_MAX_BYTES + 1)), 0);
  EXPECT_EQ(ex::read_session_file(file).error(),
            "board.ses is too big to be a Freerouting session (64 MB).");
  EXPECT_TRUE(ex::read_session_file(dir.path() / "none.ses").error().starts_with(
      "Could not read none.ses: "));
}

TEST(Freerouting, ErrorsOnTheSessionsNetsFirstAtMost200) {
  kv_board::DrcReport report;
  for (int i = 0; i < 260; ++i) {
    kv_board::DrcFinding finding;
    finding.message = "e" + std::to_string(i);
    finding.rule = i == 0 ? "unrouted" : "clearance";
    if (i == 1) finding.waived = "ok";
    if (i == 2) finding.severity = kv_board::Severity::warning;
    kv_board::DrcPlace place;
    place.net = i % 3 == 0 ? "GND" : "VCC";
    kv_board::DrcPlace at;
    at.at = std::pair{1.5, 2.0};
    at.layer = "F.Cu";
    at.net = "AAA";
    finding.places = {place, at};
    report.findings.push_back(finding);
  }
  kv_model::ResolvedTrack track;
  track.net = "GND";
  const auto errors = ex::route_errors(report, {track}, {});
  ASSERT_EQ(errors.size(), 200u);
  EXPECT_EQ(errors.front().text, "e3");
  EXPECT_TRUE(errors.front().is_new);
  EXPECT_EQ(errors.front().nets, (std::vector<std::string>{"AAA", "GND"}));
  EXPECT_EQ(errors.front().layer, "F.Cu");
  std::size_t fresh = 0;
  for (const auto& e : errors) fresh += e.is_new ? 1 : 0;
  EXPECT_EQ(fresh, 86u);  // 3, 6, ..., 258
  EXPECT_EQ(errors[86].text, "e4");
  EXPECT_FALSE(errors[86].is_new);
}

TEST(Freerouting, ExportedDesignImportsBackOntoTheSameBoard) {
  ExportProgram program;
  auto page = program.connect();
  ScriptedDialog dialog(program.dir.path() / "dialog");
  const std::string id = program.committed_project(*page, example_text());

  const fs::path chosen = program.dir.path() / "led board";
  dialog.answer(chosen.string());
  auto exported = program.invoke(*page, "export_dsn", revision_args(id));
  ASSERT_EQ(exported.status, 200) << exported.body.substr(0, 400);
  EXPECT_TRUE(dialog.args().starts_with("save\nSave the board for Freerouting\n")) << dialog.args();
  EXPECT_NE(dialog.args().find("\nSpecctra design|*.dsn\n"), std::string::npos);
  const auto reply = kv_json::parse_json_value(exported.body).value();
  EXPECT_EQ(reply.find("path")->string(), chosen.string() + ".dsn");
  const std::string command = reply.find("command")->string();
  EXPECT_TRUE(command.starts_with("java -jar freerouting-2.6.0.jar --gui.enabled=false -de "
                                  "'led board.dsn' -do 'led board.ses' --router."))
      << command;
  EXPECT_TRUE(exports_read(chosen.string() + ".dsn").starts_with("(pcb "));
  EXPECT_TRUE(program.outputs()->written.holds(chosen.string() + ".dsn"));

  dialog.answer(chosen.string() + ".dsn");
  auto imported = program.invoke(*page, "import_routes", revision_args(id));
  ASSERT_EQ(imported.status, 200) << imported.body.substr(0, 400);
  EXPECT_TRUE(dialog.args().starts_with("open\nImport routes from Freerouting\n\n"
                                        "Freerouting session or routed design|*.ses *.dsn\n"));
  const auto routes = kv_json::parse_json_value(imported.body).value();
  EXPECT_EQ(routes.find("file")->string(), "led board.dsn");
  ASSERT_TRUE(routes.find("stats") && routes.find("changes") && routes.find("errors"));

  dialog.cancel();
  EXPECT_EQ(program.invoke(*page, "import_routes", revision_args(id)).body, "null");
  EXPECT_EQ(program.invoke(*page, "export_dsn", revision_args(id)).body, "null");
  EXPECT_EQ(program.outputs()->written.list().size(), 1u);
}

TEST(Freerouting, NoBoardIsRefusedBeforeAnyDialog) {
  ExportProgram program;
  auto page = program.connect();
  ScriptedDialog dialog(program.dir.path() / "dialog");
  const std::string id =
      kv_json::parse_json_value(program.invoke(*page, "create_project").body)->find("id")->string();
  dialog.answer((program.dir.path() / "x.dsn").string());
  for (const char* command : {"export_dsn", "import_routes"}) {
    auto refused = program.invoke(*page, command, revision_args(id));
    EXPECT_EQ(refused.status, 400) << command;
    EXPECT_NE(refused.body, "null");
  }
  EXPECT_FALSE(dialog.shown());
  auto stale = program.invoke(*page, "export_dsn",
                              R"({"id":")" + id + R"(","source":{"kind":"preview","generation":9}})");
  EXPECT_EQ(stale.body, exports_quoted("That preview is no longer current."));
}

std::string firmware_design() {
  return exports_read(fs::path(KV_TEST_DATA_DIR).parent_path().parent_path().parent_path() / "components" /
              "kv-firmware" / "tests" / "data" / "designs" / "rp2040-sensors.json");
}

// What a shell command prints.
std::string output_of(const std::string& line) {
  std::FILE* pipe = ::popen(line.c_str(), "r");
  std::string out;
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
  EXPECT_EQ(::pclose(pipe), 0) << line;
  return out;
}

TEST(ExportFirmware, ZipPassesTheSystemTools) {
  ExportProgram program;
  auto page = program.connect();
  ScriptedDialog dialog(program.dir.path() / "dialog");
  const std::string id = program.committed_project(*page, firmware_design());

  auto cancelled = program.invoke(*page, "export_firmware", revision_args(id));
  EXPECT_EQ(cancelled.body, "null");
  EXPECT_EQ(dialog.args(), "save\nSave the starter firmware\nRP2040-sensor-board-firmware.zip\n"
                           "Zip archive|*.zip\n");
  const fs::path chosen = program.dir.path() / "fw";
  dialog.answer(chosen.string());
  auto saved = program.invoke(*page, "export_firmware", revision_args(id));
  ASSERT_EQ(saved.status, 200) << saved.body.substr(0, 300);
  const std::string zip = chosen.string() + ".zip";
  EXPECT_NE(output_of("unzip -t '" + zip + "'").find("No errors detected"), std::string::npos);
  const std::string listing = output_of("zipinfo '" + zip + "'");
  std::size_t entries = 0;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("-")) {
      ++entries;
      EXPECT_TRUE(line.starts_with("-rw-r--r--")) << line;
      EXPECT_NE(line.find(" defN "), std::string::npos) << line;
    }
  }
  EXPECT_GT(entries, 3u);
  EXPECT_NE(listing.find("pinmap/"), std::string::npos) << listing;

  auto options = program.invoke(*page, "export_options", revision_args(id));
  ASSERT_EQ(options.status, 200) << options.body;
  const auto view = kv_json::parse_json_value(options.body).value();
  EXPECT_EQ(view.find("title")->string(), "RP2040 sensor board");
  EXPECT_EQ(view.find("stem")->string(), "RP2040-sensor-board");
  EXPECT_TRUE(view.find("noBoard")->is_string());
  EXPECT_TRUE(view.find("boardless")->as_bool());
  EXPECT_TRUE(view.find("noCircuit")->is_null());
  EXPECT_EQ(view.find("revision")->as_u64(), 1u);
  const auto& mcus = view.find("firmware")->find("mcus")->array();
  ASSERT_EQ(mcus.size(), 1u);
  EXPECT_EQ(mcus[0].find("family")->string(), "RP2040");
  // One microcontroller: its folders without a designator in front.
  EXPECT_EQ(mcus[0].find("outputs")->array().front().string(), "pinmap");
  EXPECT_EQ(view.find("firmware")->find("files")->as_u64(), entries);
}

TEST(ExportOptions, NullsForWhatIsMissing) {
  ExportProgram program;
  auto page = program.connect();
  const std::string id =
      kv_json::parse_json_value(program.invoke(*page, "create_project").body)->find("id")->string();
  auto options = program.invoke(*page, "export_options", revision_args(id));
  ASSERT_EQ(options.status, 200) << options.body;
  const auto view = kv_json::parse_json_value(options.body).value();
  EXPECT_TRUE(view.find("revision")->is_null());  // no revision yet
  EXPECT_TRUE(view.find("boardless")->as_bool());
  EXPECT_FALSE(view.find("bottomParts")->as_bool());
  EXPECT_EQ(view.find("stem")->string(), "Untitled-board");

  const std::string example = program.committed_project(*page, example_text());
  auto built = kv_json::parse_json_value(program.invoke(*page, "export_options", revision_args(example)).body).value();
  EXPECT_TRUE(built.find("noBoard")->is_null());
  EXPECT_FALSE(built.find("boardless")->as_bool());
  EXPECT_TRUE(built.find("noCircuit")->is_null());
  EXPECT_TRUE(built.find("firmware")->find("mcus")->array().empty());
}

TEST(ExportOptions, TwoMicrocontrollersListTheirOwnFolders) {
  kv_firmware::FirmwareProject project;
  project.pin_maps.maps.resize(2);
  project.pin_maps.maps[0].designator = "U1";
  project.pin_maps.maps[1].designator = "U2";
  for (const char* path : {"README.md", "U1/selftest/a.c", "U1/pinmap/pins.h", "U1/zz/x",
                           "U1/docs/y", "U2/arduino/a.ino", "U2/pinmap/p.h", "U2/top.txt",
                           "U3/pico-sdk/main.c"})
    project.files.push_back({path, ""});
  EXPECT_EQ(ex::mcu_outputs(project),
            (std::vector<std::vector<std::string>>{{"pinmap", "selftest", "docs", "zz"},
                                                   {"pinmap", "arduino"}}));
  project.pin_maps.maps.resize(1);
  project.files = {{"pinmap/a", ""}, {"U1/pinmap/b", ""}, {"selftest/c", ""}, {"README.md", ""}};
  EXPECT_EQ(ex::mcu_outputs(project),
            (std::vector<std::vector<std::string>>{{"pinmap", "selftest", "U1"}}));
}

TEST(Board3d, GlbViewAndExportShareBytesAndKnownKey) {
  ExportProgram program;
  auto page = program.connect();
  ScriptedDialog dialog(program.dir.path() / "dialog");
  const std::string id = program.committed_project(*page, example_text());
  const std::string args = revision_args(id);
  auto bare = program.invoke(*page, "read_board_3d", args);
  ASSERT_EQ(bare.status, 200) << bare.body.substr(0, 300);
  ASSERT_TRUE(bare.body.starts_with("glTF")) << bare.body.substr(0, 40);

  // "known" null is no key: the bare bytes again.
  EXPECT_EQ(program.invoke(*page, "read_board_3d", args.substr(0, args.size() - 1) + R"(,"known":null})").body,
            bare.body);
  auto framed = program.invoke(*page, "read_board_3d", args.substr(0, args.size() - 1) + R"(,"known":"glb-old"})");
  ASSERT_EQ(framed.status, 200);
  ASSERT_TRUE(framed.body.starts_with("GLBK"));
  const std::uint32_t length = static_cast<std::uint8_t>(framed.body[4]) |
                               (static_cast<std::uint8_t>(framed.body[5]) << 8);
  const std::string key = framed.body.substr(8, length);
  EXPECT_TRUE(key.starts_with("glb-")) << key;
  EXPECT_EQ(framed.body.substr(8 + length), bare.body);

  auto same = program.invoke(*page, "read_board_3d",
                             args.substr(0, args.size() - 1) + R"(,"known":")" + key + "\"}");
  EXPECT_EQ(same.body, framed.body.substr(0, 8 + length));
  EXPECT_EQ(program.outputs()->glbs.size(), 1u);

  const fs::path chosen = program.dir.path() / "view";
  dialog.answer(chosen.string());
  auto saved = program.invoke(*page, "export_mechanical", args.substr(0, args.size() - 1) + R"(,"format":"glb"})");
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(exports_read(chosen.string() + ".glb"), bare.body);
  EXPECT_EQ(dialog.args(), "save\nSave the board as GLB\nLED-board.glb\nglTF binary|*.glb\n");
  // gltf-validator, which the set-up installs, finds the saved file clean.
  const fs::path validator =
      fs::path(KV_TEST_DATA_DIR).parent_path().parent_path().parent_path() / "tools" / "gltf-validator";
  if (fs::exists(validator / "node_modules" / "gltf-validator")) {
    const std::string report =
        output_of("node '" + (validator / "validate.js").string() + "' '" + chosen.string() + ".glb'");
    EXPECT_NE(report.find(" errors 0 warnings 0"), std::string::npos) << report;
  }
}

TEST(Board3d, MechanicalFormatsAndNoBoard) {
  ExportProgram program;
  auto page = program.connect();
  ScriptedDialog dialog(program.dir.path() / "dialog");
  const std::string id = program.committed_project(*page, example_text());
  const std::string args = revision_args(id);
  const auto with_format = [&](const std::string& format) {
    return args.substr(0, args.size() - 1) + R"(,"format":")" + format + "\"}";
  };
  struct Case {
    const char* format;
    const char* saved_as;
    const char* starts;
  };
  for (const Case& c : {Case{"step", "b.step", "ISO-10303-21;"}, Case{"3mf", "b.3mf", "PK"},
                        Case{"stl", "b.stl", ""}, Case{"stl-parts", "b-stl.zip", "PK"},
                        Case{"dxf", "b-outline.dxf", "0\nSECTION"}}) {
    const fs::path chosen = program.dir.path() / c.saved_as;
    dialog.answer(chosen.string());
    auto saved = program.invoke(*page, "export_mechanical", with_format(c.format));
    ASSERT_EQ(saved.status, 200) << c.format << ": " << saved.body;
    EXPECT_TRUE(exports_read(chosen).starts_with(c.starts)) << c.format;
    EXPECT_NE(dialog.args().find("\nLED-board" + std::string(ex::mechanical_dialog(*ex::mechanical_from_word(c.format)).suffix) + "\n"),
              std::string::npos)
        << dialog.args();
  }
  // The zips pass unzip's test; OpenCASCADE reads the STEP file to one valid assembly
  // when its checker is built beside these tests.
  for (const char* zip : {"b.3mf", "b-stl.zip"})
    EXPECT_NE(output_of("unzip -t '" + (program.dir.path() / zip).string() + "'").find("No errors detected"),
              std::string::npos)
        << zip;
  const fs::path checker =
      fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "components" / "kv-3d" / "kv-3d-step-check";
  if (fs::exists(checker)) {
    const std::string facts = output_of("'" + checker.string() + "' '" + (program.dir.path() / "b.step").string() + "'");
    EXPECT_TRUE(facts.starts_with("status 1\nfree 1 ")) << facts;
    EXPECT_NE(facts.find("\nsolid "), std::string::npos) << facts;
    std::istringstream lines(facts);
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with("solid ")) {
        // The component's name may hold spaces: the validity is the fifth field from the end.
        std::vector<std::string> fields;
        std::istringstream words(line);
        for (std::string w; words >> w;) fields.push_back(w);
        ASSERT_GE(fields.size(), 7u) << line;
        EXPECT_EQ(fields[fields.size() - 5], "1") << line;
      }
  }
  auto unknown = program.invoke(*page, "export_mechanical", with_format("obj"));
  EXPECT_EQ(unknown.status, 400);
  EXPECT_TRUE(unknown.body.starts_with("\"invalid args `format`")) << unknown.body;

  dialog.forget();
  const std::string empty =
      kv_json::parse_json_value(program.invoke(*page, "create_project").body)->find("id")->string();
  const std::string none = revision_args(empty);
  for (const char* format : {"step", "glb", "dxf"}) {
    auto refused = program.invoke(*page, "export_mechanical",
                                  none.substr(0, none.size() - 1) + R"(,"format":")" + format + "\"}");
    EXPECT_EQ(refused.status, 400) << format;
    EXPECT_EQ(refused.body, exports_quoted(korvane::NO_BOARD_YET)) << format;
  }
  EXPECT_EQ(program.invoke(*page, "read_board_3d", none).body, exports_quoted(korvane::NO_BOARD_YET));
  EXPECT_FALSE(dialog.shown());
}

TEST(GlbCache, IdentityGenerationAndSixEntries) {
  ex::GlbCache cache;
  std::vector<korvane::DesignBuild> builds(8);
  for (auto& b : builds) b.board = std::make_shared<korvane::BoardBuild>();
  const auto glb = [](const std::string& key) {
    return ex::KeyedGlb{key, std::make_shared<const std::string>(key)};
  };
  cache.insert(builds[0], 1, "k0", glb("c0"));
  EXPECT_EQ(cache.find_for_build(builds[0], 1)->content_key, "c0");
  EXPECT_FALSE(cache.find_for_build(builds[0], 2));  // a model converted since
  EXPECT_FALSE(cache.find_for_build(builds[1], 1));
  // Same inputs, another build: one entry, found by either.
  cache.insert(builds[1], 1, "k0", glb("c0"));
  EXPECT_EQ(cache.size(), 1u);
  for (std::size_t i = 2; i < 8; ++i) cache.insert(builds[i], 1, "k" + std::to_string(i), glb("c"));
  EXPECT_EQ(cache.size(), 6u);
  EXPECT_FALSE(cache.find("k0"));  // the seventh pushed the oldest out
  EXPECT_TRUE(cache.find("k2"));
  cache.insert(builds[0], 1, "k8", glb("c8"));
  EXPECT_FALSE(cache.find("k2"));
  EXPECT_TRUE(cache.find("k3"));
  // A gone build's entry never serves a new one.
  korvane::DesignBuild fresh;
  fresh.board = std::make_shared<korvane::BoardBuild>();
  builds[7].board.reset();
  EXPECT_FALSE(cache.find_for_build(fresh, 1));
}

TEST(ExportKicad, FolderRulesNeverReplaceAProject) {
  korvane::testing::TempDir dir;
  const fs::path empty = dir.path() / "empty";
  fs::create_directories(empty);
  EXPECT_EQ(ex::kicad_export_folder(empty, "LED-board"), empty);

  const fs::path busy = dir.path() / "busy";
  fs::create_directories(busy);
  std::ofstream(busy / "notes.txt") << "mine";
  EXPECT_EQ(ex::kicad_export_folder(busy, "LED-board"), busy / "LED-board");

  // Named like the project: written into, unless the project's own files are there.
  const fs::path named = dir.path() / "LED-board";
  fs::create_directories(named);
  std::ofstream(named / "notes.txt") << "mine";
  EXPECT_EQ(ex::kicad_export_folder(named, "LED-board"), named);
  std::ofstream(named / "LED-board.kicad_pcb") << "(kicad_pcb)";
  EXPECT_EQ(ex::kicad_export_folder(named, "LED-board"), named / "LED-board");
  fs::create_directories(named / "LED-board");
  std::ofstream(named / "LED-board" / "LED-board.kicad_pro") << "{}";
  fs::create_directories(named / "LED-board-2");
  std::ofstream(named / "LED-board-2" / "LED-board.kicad_sch") << "x";
  EXPECT_EQ(ex::kicad_export_folder(named, "LED-board"), named / "LED-board-3");

  EXPECT_EQ(ex::kicad_export_folder(dir.path() / "missing", "x"), dir.path() / "missing" / "x");
  EXPECT_EQ(ex::kicad_project_name_for(""), "board");
  EXPECT_EQ(ex::kicad_project_name_for(std::string(60, 'a')), std::string(48, 'a'));
}

TEST(LocalTimestamp, OffsetsAndMilliseconds) {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 3;
  t.tm_min = 4;
  t.tm_sec = 5;
  const std::array<std::tuple<long, int, const char*>, 6> cases{{
      {0, 0, "2026-01-02T03:04:05+00:00"},
      {3600, 7, "2026-01-02T03:04:05.007+01:00"},
      {-(9 * 3600 + 30 * 60), 120, "2026-01-02T03:04:05.120-09:30"},
      {14 * 3600, 0, "2026-01-02T03:04:05+14:00"},
      {-12 * 3600, 0, "2026-01-02T03:04:05-12:00"},
      {15 * 3600, 0, "2026-01-02T03:04:05+00:00"},
  }};
  for (const auto& [offset, millis, expected] : cases)
    EXPECT_EQ(ex::format_local_timestamp(t, offset, millis), expected) << offset;
  EXPECT_EQ(ex::local_timestamp().size() >= 25, true);
}

TEST(ExportKicad, WritesTheProjectAndKeepsTheUsersFiles) {
  ExportProgram program;
  auto page = program.connect();
  ScriptedDialog dialog(program.dir.path() / "dialog");
  const std::string id = program.committed_project(*page, example_text());
  const fs::path chosen = program.dir.path() / "LED-board";
  fs::create_directories(chosen);
  dialog.answer(chosen.string());

  auto first = program.invoke(*page, "export_kicad", revision_args(id));
  ASSERT_EQ(first.status, 200) << first.body.substr(0, 400);
  EXPECT_EQ(dialog.args(), "folder\nChoose a folder for the KiCad project\n\n");
  const auto reply = kv_json::parse_json_value(first.body).value();
  EXPECT_EQ(reply.find("path")->string(), (chosen / "LED-board.kicad_pro").string());
  EXPECT_GT(reply.find("bytes")->as_u64(), 1000u);
  const std::string board = exports_read(chosen / "LED-board.kicad_pcb");
  EXPECT_TRUE(board.starts_with("(kicad_pcb")) << board.substr(0, 40);
  bool infos = false;
  for (const auto& note : reply.find("notes")->array()) {
    if (note.find("level")->string() == "info") infos = true;
    if (infos) {
      EXPECT_EQ(note.find("level")->string(), "info");  // warnings come first
    }
  }

  // The same folder again: the project there stays as it is.
  auto second = program.invoke(*page, "export_kicad", revision_args(id));
  ASSERT_EQ(second.status, 200) << second.body.substr(0, 400);
  EXPECT_EQ(kv_json::parse_json_value(second.body)->find("folder")->string(),
            (chosen / "LED-board").string());
  EXPECT_EQ(exports_read(chosen / "LED-board.kicad_pcb"), board);

  dialog.cancel();
  EXPECT_EQ(program.invoke(*page, "export_kicad", revision_args(id)).body, "null");
  EXPECT_EQ(program.outputs()->written.list().size(), 2u);
}

TEST(ExportPdf, DocumentTableAndChecks) {
  ExportProgram program;
  auto page = program.connect();
  ScriptedDialog dialog(program.dir.path() / "dialog");
  const auto pdf_args = [](const std::string& id, const std::string& document, const char* more = "") {
    return R"({"id":")" + id + R"(","source":{"kind":"revision"},"document":")" + document + "\"" +
           more + "}";
  };
  // Refused before the project is even looked for.
  auto unknown = program.invoke(*page, "export_pdf", pdf_args("no-such-project", "drawing"));
  EXPECT_EQ(unknown.body, exports_quoted("Korvane doesn't make a document called `drawing`."));

  const std::string id = program.committed_project(*page, example_text());
  struct Case {
    const char* document;
    const char* title;
  };
  for (const Case& c : {Case{"schematic", "schematic"}, Case{"assembly", "assembly drawings"},
                        Case{"assembly-top", "assembly drawing, top side"},
                        Case{"assembly-bottom", "assembly drawing, bottom side"},
                        Case{"fabrication", "fabrication drawing"}, Case{"bom", "bill of materials"},
                        Case{"documentation", "documentation pack"}}) {
    const fs::path chosen = program.dir.path() / (std::string(c.document) + ".pdf");
    dialog.answer(chosen.string());
    dialog.forget();
    auto saved = program.invoke(*page, "export_pdf", pdf_args(id, c.document, R"(,"values":null)"));
    if (std::string_view(c.document) == "assembly-bottom") {
      // The example has nothing on its bottom side: the document maker says so, and no
      // dialog is shown for a document that could not be made.
      EXPECT_EQ(saved.body, exports_quoted("Korvane couldn't make the assembly drawing, bottom side: "
                                   "There are no parts on the board's bottom side to draw."));
      EXPECT_FALSE(dialog.shown());
      continue;
    }
    ASSERT_EQ(saved.status, 200) << c.document << ": " << saved.body;
    EXPECT_EQ(dialog.args(), "save\nSave the " + std::string(c.title) + "\nLED-board-" + c.document +
                                 ".pdf\nPDF document|*.pdf\n");
    output_of("qpdf --check '" + chosen.string() + "' > /dev/null");
    EXPECT_FALSE(output_of("pdftotext '" + chosen.string() + "' -").empty()) << c.document;
  }

  dialog.forget();
  const std::string boardless =
      kv_json::parse_json_value(program.invoke(*page, "create_project").body)->find("id")->string();
  auto refused = program.invoke(*page, "export_pdf", pdf_args(boardless, "assembly"));
  EXPECT_EQ(refused.body, exports_quoted(korvane::NO_BOARD_YET));
  EXPECT_FALSE(dialog.shown());
  dialog.answer((program.dir.path() / "boardless-bom.pdf").string());
  EXPECT_EQ(program.invoke(*page, "export_pdf", pdf_args(boardless, "bom")).status, 200);
  auto stale = program.invoke(*page, "export_pdf",
                              R"({"id":")" + id + R"(","source":{"kind":"preview","generation":4},"document":"bom"})");
  EXPECT_EQ(stale.body, exports_quoted("That preview is no longer current."));
}

// Catalogue lines of the BOM rows: no number skipped, one number in any case merged under
// its first spelling, designators joined in row order and counted.
TEST(ExportPdf, BomPriceLines) {
  auto row = [](std::vector<std::string> designators, std::optional<std::string> lcsc) {
    kv_fab::BomLine line;
    line.designators = std::move(designators);
    line.lcsc = std::move(lcsc);
    return line;
  };
  const std::vector<kv_fab::BomLine> rows{row({"R1", "R2"}, "C25804"), row({"J1"}, std::nullopt),
                                          row({"R7"}, "c25804"), row({"D1"}, "C72043"),
                                          row({"X1"}, "")};
  const auto lines = ex::bom_price_lines(rows);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].lcsc, "C25804");
  EXPECT_EQ(lines[0].designators, (std::vector<std::string>{"R1", "R2", "R7"}));
  EXPECT_EQ(lines[0].quantity, 3u);
  EXPECT_EQ(lines[1].lcsc, "C72043");
  EXPECT_EQ(lines[1].quantity, 1u);
  // No catalogue, or nothing to price: no prices, and no failure.
  EXPECT_TRUE(ex::bom_prices(nullptr, lines, 5).empty());
}

// The board's BOM rows reach the document; an order naming an unknown process is refused
// with the order's sentence before anything is made, whatever the document.
TEST(ExportPdf, BomRowsAndTheOrder) {
  ExportProgram program;
  auto page = program.connect();
  ScriptedDialog dialog(program.dir.path() / "dialog");
  const std::string id = program.committed_project(*page, example_text());
  const auto args = [&](const std::string& document, const std::string& more) {
    return R"({"id":")" + id + R"(","source":{"kind":"revision"},"document":")" + document +
           "\"" + more + "}";
  };
  const fs::path chosen = program.dir.path() / "bom.pdf";
  dialog.answer(chosen.string());
  auto saved = program.invoke(*page, "export_pdf", args("bom", ""));
  ASSERT_EQ(saved.status, 200) << saved.body;
  const std::string text = output_of("pdftotext -layout '" + chosen.string() + "' -");
  for (const char* designator : {"R1", "D1", "J1", "U1"})
    EXPECT_NE(text.find(designator), std::string::npos) << designator << "\n" << text;

  dialog.forget();
  for (const char* document : {"schematic", "bom"}) {
    auto refused = program.invoke(
        *page, "export_pdf",
        args(document, R"(,"order":{"process":"nowhere/2-layer","options":{"thickness":1.6,)"
                       R"("outerCopper":1,"innerCopper":0.5,"mask":"green","silk":"white",)"
                       R"("finish":"hasl-lead-free"},"quantity":5})"));
    EXPECT_EQ(refused.body, exports_quoted("Korvane doesn't know the process `nowhere/2-layer`."))
        << document;
  }
  EXPECT_FALSE(dialog.shown());
}

}  // namespace
