// The drawing commands over loopback with a scripted file dialog: the dialog's arguments,
// a cancel answered null, no dialog program at all, and a DXF imported then listed.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "boardedit/commands.hpp"
#include "boardedit/file_dialog.hpp"
#include "kv-json/parse.hpp"
#include "program_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using korvane::testing::InProcessProgram;

std::string board_edit_commands_read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Sets an environment variable for one test and puts the old value back.
struct EnvVar {
  std::string name;
  std::optional<std::string> old;
  EnvVar(std::string n, const std::optional<std::string>& value) : name(std::move(n)) {
    if (const char* was = std::getenv(name.c_str())) old = was;
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  ~EnvVar() {
    if (old) {
      ::setenv(name.c_str(), old->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
};

// A dialog program that writes its arguments, one a line, to "args", prints the content
// of "answer" and exits with the status in "status".
fs::path scripted_dialog(const fs::path& dir) {
  const fs::path script = dir / "dialog";
  std::ofstream(script) << "#!/bin/sh\n"
                           "here=$(dirname \"$0\")\n"
                           ": > \"$here/args\"\n"
                           "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$here/args\"; done\n"
                           "cat \"$here/answer\"\n"
                           "exit $(cat \"$here/status\")\n";
  ::chmod(script.c_str(), 0755);
  return script;
}

struct EditProgram : InProcessProgram {
  EditProgram() { korvane::boardedit::register_board_edit_commands(shell.dispatcher); }
};

TEST(FileDialog, ScriptedProgramCancelAndNone) {
  EditProgram program;
  auto page = program.connect();
  const fs::path dir = program.dir.path() / "dialog-dir";
  fs::create_directories(dir);
  EnvVar dialog("KORVANE_DIALOG", scripted_dialog(dir).string());

  std::ofstream(dir / "answer") << "";
  std::ofstream(dir / "status") << "1";
  auto cancelled = program.invoke(*page, "pick_logo");
  EXPECT_EQ(cancelled.status, 200);
  EXPECT_EQ(cancelled.body, "null");
  EXPECT_EQ(board_edit_commands_read(dir / "args"),
            "open\nImport a logo\n\nLogos (SVG, DXF, PNG, JPEG)|*.svg *.dxf *.png *.jpg *.jpeg\n");

  std::ofstream(dir / "answer") << "/home/me/board outline.dxf\n";
  std::ofstream(dir / "status") << "0";
  auto chosen = program.invoke(*page, "pick_drawing");
  EXPECT_EQ(chosen.status, 200);
  EXPECT_EQ(chosen.body, "\"/home/me/board outline.dxf\"");
  EXPECT_EQ(board_edit_commands_read(dir / "args"), "open\nImport a drawing\n\nDrawings (SVG, DXF)|*.svg *.dxf\n");

  // A title with shell characters reaches the program as one argument, unread by a shell.
  korvane::boardedit::DialogRequest request{korvane::boardedit::DialogKind::save,
                                            "$(touch pwned); `x`", "a b.zip", {}};
  auto saved = korvane::boardedit::run_file_dialog(program.shell.app->launcher(), request);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(board_edit_commands_read(dir / "args"), "save\n$(touch pwned); `x`\na b.zip\n");
  EXPECT_FALSE(fs::exists(dir / "pwned"));

  // Another failure of the program is no cancel.
  std::ofstream(dir / "status") << "3";
  EXPECT_EQ(program.invoke(*page, "pick_logo").status, 400);

  {
    EnvVar none("KORVANE_DIALOG", std::nullopt);
    EnvVar display("DISPLAY", std::nullopt);
    EnvVar wayland("WAYLAND_DISPLAY", std::nullopt);
    auto refused = program.invoke(*page, "pick_drawing");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, "\"" + std::string(korvane::boardedit::NO_FILE_DIALOG) + "\"");
  }
}

TEST(DrawingCommands, ImportDxfThenList) {
  EditProgram program;
  auto page = program.connect();
  const std::string id =
      kv_json::parse_json_value(program.invoke(*page, "create_project").body)->find("id")->string();
  auto empty = program.invoke(*page, "list_drawings", R"({"id":")" + id + R"("})");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "[]");

  const fs::path file = program.dir.path() / "Board Outline.DXF";
  fs::copy_file(fs::path(KV_TEST_DATA_DIR) / "dxf" / "unitless.dxf", file);
  auto imported = program.invoke(*page, "import_drawing",
                                 R"({"id":")" + id + R"(","path":")" + file.string() + R"("})");
  ASSERT_EQ(imported.status, 200) << imported.body;
  EXPECT_EQ(imported.body,
            R"({"asset":"board-outline","size":[1.0,1.0],"notes":["The DXF doesn't say its units, so it was read in millimeters."]})");
  const fs::path stored = program.projects() / id / "assets" / "board-outline.svg";
  EXPECT_EQ(board_edit_commands_read(stored), board_edit_commands_read(fs::path(KV_TEST_DATA_DIR) / "dxf" / "unitless.svg"));

  auto listed = program.invoke(*page, "list_drawings", R"({"id":")" + id + R"("})");
  EXPECT_EQ(listed.status, 200);
  EXPECT_EQ(listed.body, R"([{"asset":"board-outline","size":[1.0,1.0],"notes":[]}])");

  auto nobody = program.invoke(*page, "list_drawings",
                               R"({"id":"00000000-0000-4000-8000-000000000000"})");
  EXPECT_EQ(nobody.status, 400);
  auto png = program.invoke(*page, "import_drawing",
                            R"({"id":")" + id + R"(","path":"/tmp/logo.png"})");
  EXPECT_EQ(png.body, "\"Import a drawing saved as SVG or DXF.\"");
}

}  // namespace
