// The KiCad library import: the name rules for proposed files, reserved device names,
// the writing of parts and models (foreign files and models never written over, a FIFO
// and a link as model sources skipped), the sentences, the path counts, and Debian's
// Resistor_SMD.pretty imported twice over loopback.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "imports/kicad_import.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "library_commands_fixture.hpp"
#include "store/files.hpp"
#include "temp_dir.hpp"

namespace korvane::testing {
namespace {

using imports::check_import_path;

std::string kicad_import_commands_sentence(std::string_view text) {
  return kv_json::to_compact(kv_json::Value(text));
}

TEST(KicadImport, ProposedNames) {
  struct Case {
    std::string_view name;
    std::string_view folder;
    bool ok;
  };
  const Case cases[] = {
      {"parts/r.json", "parts", true},     {"parts/a/b-c_d+e.json", "parts", true},
      {"models/x.step", "models", true},   {"models/x.step", "parts", false},
      {"/parts/r.json", "parts", false},   {"parts/../r.json", "parts", false},
      {"parts//r.json", "parts", false},   {"parts/.hidden.json", "parts", false},
      {"parts/a b.json", "parts", false},  {"parts/r\xc3\xa9.json", "parts", false},
      {"parts/a\\b.json", "parts", false}, {"parts", "parts", false},
      {"Parts/r.json", "parts", false},    {"parts/", "parts", false},
  };
  for (const Case& c : cases) {
    auto checked = check_import_path(c.name, c.folder);
    EXPECT_EQ(checked.has_value(), c.ok) << c.name;
    if (!checked) {
      EXPECT_EQ(checked.error(),
                "The import named a file Korvane won't write: " + std::string(c.name) + ".");
    }
  }
  EXPECT_EQ(imports::safe_device_name("CON.json"), "_CON.json");
  EXPECT_EQ(imports::safe_device_name("Con.Shield.json"), "_Con.Shield.json");
  EXPECT_EQ(imports::safe_device_name("aux.old.json"), "_aux.old.json");
  EXPECT_EQ(imports::safe_device_name("COM1.json"), "_COM1.json");
  EXPECT_EQ(imports::safe_device_name("lpt9"), "_lpt9");
  EXPECT_EQ(imports::safe_device_name("console.json"), "console.json");
  EXPECT_EQ(imports::safe_device_name("com0.json"), "com0.json");
  EXPECT_EQ(imports::safe_device_name("com10.json"), "com10.json");
}

TEST(KicadImport, Sentences) {
  EXPECT_EQ(imports::close_sentence("  it broke \u3000"), "it broke.");
  EXPECT_EQ(imports::close_sentence("Done!"), "Done!");
  EXPECT_EQ(imports::close_sentence("  "), "");
  EXPECT_EQ(imports::as_sentence("the 3D model x"), "The 3D model x.");
  EXPECT_EQ(imports::as_sentence("don't: stop"), "Don't: stop.");
  EXPECT_EQ(imports::as_sentence("parts/x.json failed"), "parts/x.json failed.");
  EXPECT_EQ(imports::as_sentence("r2d2 is here"), "r2d2 is here.");
  // The first word is looked at after the full stop is added.
  EXPECT_EQ(imports::as_sentence("word"), "word.");
}

std::string part_json(const std::string& id) {
  return R"({"id":")" + id + R"("})";
}

TEST(KicadImport, WritesWithoutTakingOtherFiles) {
  TempDir dir;
  const auto lib = dir.path() / "library";
  std::filesystem::create_directories(lib / "parts");
  std::filesystem::create_directories(lib / "models");
  ASSERT_TRUE(write_file_atomic(lib / "parts" / "r.json", part_json("other")));
  ASSERT_TRUE(write_file_atomic(lib / "parts" / "r-2.json", "not json"));
  std::filesystem::create_directories(lib / "parts" / "r-3.json");
  ASSERT_TRUE(write_file_atomic(lib / "models" / "kept.step", "old model"));
  ASSERT_TRUE(write_file_atomic(dir.path() / "new.step", "new model"));
  ASSERT_TRUE(write_file_atomic(dir.path() / "secret.txt", "private"));
  std::filesystem::create_symlink(dir.path() / "secret.txt", dir.path() / "link.step");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.step").c_str(), 0600), 0);

  const std::vector<kv_kicad::ImportedPart> parts = {
      {"kicad:r", "Lib:R", "parts/r.json", part_json("kicad:r"), kv_library::Verification::kicad},
      {"kicad:con", "Lib:CON", "parts/CON.json", part_json("kicad:con"),
       kv_library::Verification::kicad},
  };
  const std::vector<std::pair<std::string, std::filesystem::path>> models = {
      {"models/kept.step", dir.path() / "new.step"},
      {"models/new.step", dir.path() / "new.step"},
      {"models/link.step", dir.path() / "link.step"},
      {"models/pipe.step", dir.path() / "pipe.step"},
  };
  auto first = imports::write_imported_files(lib, parts, models);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->models, 2u);
  ASSERT_EQ(first->notes.size(), 2u);
  EXPECT_TRUE(first->notes[0].text.starts_with("The 3D model link.step couldn't be copied"));
  EXPECT_TRUE(first->notes[1].text.starts_with("The 3D model pipe.step couldn't be copied"));
  EXPECT_EQ(read_file_capped(lib / "models" / "kept.step", 100).value_or(""), "old model");
  EXPECT_FALSE(std::filesystem::exists(lib / "models" / "link.step"));
  ASSERT_EQ(first->parts.size(), 2u);
  EXPECT_EQ(first->parts[0].file, "parts/r-4.json");
  EXPECT_FALSE(first->parts[0].replaced);
  EXPECT_EQ(first->parts[1].file, "parts/_CON.json");
  EXPECT_EQ(read_file_capped(lib / "parts" / "r.json", 100).value_or(""), part_json("other"));
  EXPECT_EQ(read_file_capped(lib / "parts" / "r-2.json", 100).value_or(""), "not json");

  auto second = imports::write_imported_files(lib, parts, models);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->parts[0].file, "parts/r-4.json");
  EXPECT_TRUE(second->parts[0].replaced);
  EXPECT_TRUE(second->parts[1].replaced);
  EXPECT_FALSE(std::filesystem::exists(lib / "parts" / "r-5.json"));

  const std::vector<kv_kicad::ImportedPart> bad = {{"kicad:x", "Lib:X", "parts/../x.json",
                                                    part_json("kicad:x"),
                                                    kv_library::Verification::kicad}};
  auto refused = imports::write_imported_files(lib, bad, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The import named a file Korvane won't write: parts/../x.json.");
}

struct ImportProgram : LibraryProgram {
  ImportProgram() { imports::register_kicad_import_commands(shell.dispatcher); }
  HttpReply import(const std::string& paths) {
    auto c = connect();
    return invoke(*c, "import_kicad_libraries", R"({"paths":)" + paths + "}");
  }
};

TEST(KicadImport, PathCounts) {
  ImportProgram p;
  const std::string pick = kicad_import_commands_sentence(
      "Pick KiCad libraries to import: .kicad_sym or .kicad_mod files, .pretty folders or library "
      "tables.");
  EXPECT_EQ(p.import("[]").body, pick);
  EXPECT_EQ(p.import(R"([" ", ""])").body, pick);
  auto many = [](int n, bool blank) {
    std::string out = "[";
    for (int i = 0; i < n; ++i)
      out += (i ? "," : "") + std::string("\"/nowhere/") + std::to_string(i) + ".kicad_mod\"";
    if (blank) out += ",\"  \"";
    return out + "]";
  };
  const std::string too_many = kicad_import_commands_sentence(
      "Import at most 64 libraries at a time; a library table brings in all the libraries it "
      "lists.");
  EXPECT_EQ(p.import(many(65, false)).body, too_many);
  EXPECT_NE(p.import(many(64, true)).body, too_many);
}

TEST(KicadImport, DebianFootprintLibraryTwice) {
  const std::filesystem::path pretty = "/usr/share/kicad/footprints/Resistor_SMD.pretty";
  if (!std::filesystem::exists(pretty)) GTEST_SKIP() << "kicad-footprints is not installed";
  ImportProgram p;
  const std::string paths = "[\"" + pretty.string() + "\"]";
  auto first = p.import(paths);
  ASSERT_EQ(first.status, 200) << first.body.substr(0, 300);
  auto files = [&] {
    std::vector<std::string> out;
    for (const auto& e :
         std::filesystem::recursive_directory_iterator(p.library_root() / "parts")) {
      out.push_back(e.path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto after_first = files();
  auto second = p.import(paths);
  ASSERT_EQ(second.status, 200) << second.body.substr(0, 300);
  EXPECT_EQ(files(), after_first);
  const auto v = kv_json::parse_json_value(second.body);
  ASSERT_TRUE(v);
  const auto& parts = v->find("parts")->array();
  ASSERT_FALSE(parts.empty());
  for (const auto& part : parts) EXPECT_TRUE(part.find("replaced")->as_bool());
}

}  // namespace
}  // namespace korvane::testing
