#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kv-kicad/discovery/discovery.hpp"

namespace kv_kicad {
namespace {

namespace fs = std::filesystem;

// A described Windows machine: paths are looked up exactly as discovery
// forms them.
struct TableHost final : KicadHost {
  std::vector<UninstallEntry> entries;
  std::map<std::string, std::string, std::less<>> env;
  std::set<std::string, std::less<>> files;
  std::set<std::string, std::less<>> dirs;
  std::map<std::string, std::vector<std::string>> listings;
  std::map<std::string, std::string> texts;

  std::vector<UninstallEntry> uninstall_entries() const override { return entries; }
  std::optional<std::string> env_var(std::string_view name) const override {
    const auto it = env.find(name);
    if (it == env.end() || it->second.empty()) return std::nullopt;
    return it->second;
  }
  bool is_file(const std::string& path) const override { return files.contains(path); }
  bool is_dir(const std::string& path) const override { return dirs.contains(path); }
  std::vector<std::string> list_dir(const std::string& path) const override {
    const auto it = listings.find(path);
    return it == listings.end() ? std::vector<std::string>{} : it->second;
  }
  std::optional<std::string> read_to_string(const std::string& path) const override {
    const auto it = texts.find(path);
    if (it == texts.end()) return std::nullopt;
    return it->second;
  }

  // An installation folder with its program.
  void install(const std::string& root) { files.insert(root + "\\bin\\kicad-cli.exe"); }
};

std::vector<std::string> versions(const std::vector<KicadInstall>& found) {
  std::vector<std::string> out;
  for (const auto& i : found) out.push_back(i.version);
  return out;
}

TEST(DiscoveryVersion, ParsesTheFirstTwoNumbers) {
  struct Case {
    const char* text;
    std::optional<KicadVersion> want;
  };
  // Beyond the reader's own table: the forms folder names and hints take.
  const Case cases[] = {
      {"9.", KicadVersion{9, 0}},           {"9.1rc2", KicadVersion{9, 1}},
      {"9.+1", KicadVersion{9, 0}},         {"nightly-9.99", KicadVersion{9, 99}},
      {"9.4294967296", KicadVersion{9, 0}}, {"Version 7.0", KicadVersion{7, 0}},
      {"KiCad", std::nullopt},              {"9-rc1", std::nullopt},
      {"9,0", std::nullopt},                {"\xd9\xa9.5", KicadVersion{5, 0}},  // an Arabic-Indic nine is skipped
  };
  for (const Case& c : cases) EXPECT_EQ(parse_kicad_version(c.text), c.want) << c.text;
}

TEST(DiscoveryPaths, WindowsRules) {
  EXPECT_EQ(winpath::join("C:\\KiCad", "bin"), "C:\\KiCad\\bin");
  EXPECT_EQ(winpath::join("C:\\", "bin"), "C:\\bin");
  EXPECT_EQ(winpath::file_name("C:\\KiCad\\9.0\\"), "9.0");
  EXPECT_EQ(winpath::file_name("C:/KiCad/9.0"), "9.0");
  EXPECT_EQ(winpath::file_name("C:\\"), std::nullopt);
  EXPECT_EQ(winpath::file_name("\\"), std::nullopt);
  EXPECT_EQ(winpath::parent("C:\\KiCad\\bin"), "C:\\KiCad");
  EXPECT_EQ(winpath::parent("C:\\bin"), "C:\\");
  EXPECT_EQ(winpath::parent("C:\\"), std::nullopt);
  EXPECT_EQ(winpath::parent("bin"), std::nullopt);
  EXPECT_TRUE(winpath::same_path("C:\\KiCad\\9.0\\", "C:/KiCad//9.0"));
  EXPECT_FALSE(winpath::same_path("C:\\KiCad", "c:\\kicad"));
  EXPECT_FALSE(winpath::same_path("\\KiCad", "KiCad"));
  EXPECT_EQ(winpath::split_path_list("C:\\a;\"C:\\b;c\";;D:\\\"x\"y"),
            (std::vector<std::string>{"C:\\a", "C:\\b;c", "D:\\xy"}));
}

TEST(DiscoveryRegistry, KicadKeys) {
  for (const char* name : {"KiCad", "KiCad 9.0", "KiCad 10.0 (x64)"}) EXPECT_TRUE(is_kicad_uninstall_key(name)) << name;
  for (const char* name : {"KiCa", "kicad 9.0", "KICAD 8.0", ""}) EXPECT_FALSE(is_kicad_uninstall_key(name)) << name;
}

TEST(DiscoveryCandidate, VersionFromHintOrFolderName) {
  TableHost host;
  host.install("C:\\KiCad\\9.0");
  host.install("C:\\KiCad");
  host.install("C:\\");
  host.dirs.insert("C:\\KiCad\\9.0\\share\\kicad\\symbols");
  const auto plain = check_kicad_candidate(host, "C:\\KiCad\\9.0", std::nullopt,
                                           KicadInstallSource::InstallFolder);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->version, "9.0");
  EXPECT_EQ(plain->cli, "C:\\KiCad\\9.0\\bin\\kicad-cli.exe");
  EXPECT_EQ(plain->symbol_dir, "C:\\KiCad\\9.0\\share\\kicad\\symbols");
  EXPECT_EQ(plain->models_dir, std::nullopt);  // missing folders never reject
  EXPECT_EQ(plain->footprint_dir, std::nullopt);

  const auto hinted =
      check_kicad_candidate(host, "C:\\KiCad\\9.0", "8.0.1", KicadInstallSource::Registry);
  ASSERT_TRUE(hinted);
  EXPECT_EQ(hinted->version, "8.0.1");
  EXPECT_EQ(hinted->major, 8u);
  EXPECT_EQ(hinted->minor, 0u);
  const auto nightly =
      check_kicad_candidate(host, "C:\\KiCad\\9.0", "nightly", KicadInstallSource::Registry);
  ASSERT_TRUE(nightly);
  EXPECT_EQ(nightly->version, "9.0");

  EXPECT_FALSE(check_kicad_candidate(host, "C:\\KiCad", std::nullopt,
                                     KicadInstallSource::InstallFolder));
  EXPECT_FALSE(check_kicad_candidate(host, "C:\\", std::nullopt, KicadInstallSource::InstallFolder));
  EXPECT_FALSE(check_kicad_candidate(host, "C:\\Other\\9.0", "9.0", KicadInstallSource::Registry));
}

TEST(DiscoveryLibraryDir, EnvironmentThenSettingsThenInstallFolder) {
  const std::string root = "C:\\KiCad\\9.0";
  const std::string settings = "C:\\Users\\a\\AppData\\Roaming\\kicad\\9.0\\kicad_common.json";
  const std::string inside = root + "\\share\\kicad\\3dmodels";
  const auto settings_text = [](const std::string& value) {
    return R"({"environment": {"vars": {"KICAD9_3DMODEL_DIR": )" + value + "}}}";
  };
  struct Case {
    const char* what;
    std::optional<std::string> env;  // KICAD9_3DMODEL_DIR
    std::optional<std::string> text;
    bool inside_exists;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"the variable names a folder", "E:\\models", settings_text(R"("E:\\set")"), true,
       "E:\\models"},
      {"a missing variable folder skips the settings", "E:\\gone",
       settings_text(R"("E:\\set")"), true, inside},
      {"... and leaves nothing without the inside folder", "E:\\gone",
       settings_text(R"("E:\\set")"), false, std::nullopt},
      {"an empty variable counts as unset", "", settings_text(R"("E:\\set")"), true, "E:\\set"},
      {"settings", std::nullopt, settings_text(R"("E:\\set")"), false, "E:\\set"},
      {"settings naming a missing folder", std::nullopt, settings_text(R"("E:\\nope")"), true,
       inside},
      {"null vars", std::nullopt, R"({"environment": {"vars": null}})", true, inside},
      {"a number", std::nullopt, settings_text("5"), true, inside},
      {"an empty string", std::nullopt, settings_text(R"("")"), true, inside},
      {"trailing text", std::nullopt, settings_text(R"("E:\\set")") + " x", true, inside},
      {"trailing blanks", std::nullopt, settings_text(R"("E:\\set")") + " \n", true, "E:\\set"},
      {"no settings file", std::nullopt, std::nullopt, true, inside},
  };
  for (const Case& c : cases) {
    TableHost host;
    host.env["APPDATA"] = "C:\\Users\\a\\AppData\\Roaming";
    if (c.env) host.env["KICAD9_3DMODEL_DIR"] = *c.env;
    if (c.text) host.texts[settings] = *c.text;
    host.dirs = {"E:\\models", "E:\\set"};
    if (c.inside_exists) host.dirs.insert(inside);
    EXPECT_EQ(kicad_library_dir(host, root, 9, 0, "3DMODEL_DIR", "3dmodels"), c.want) << c.what;
  }
  // The version text 9.0.2 still reads the kicad\9.0 settings.
  TableHost host;
  host.install(root);
  host.env["APPDATA"] = "C:\\Users\\a\\AppData\\Roaming";
  host.texts[settings] = settings_text(R"("E:\\set")");
  host.dirs = {"E:\\set"};
  const auto found = check_kicad_candidate(host, root, "9.0.2", KicadInstallSource::Registry);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->models_dir, "E:\\set");
}

TEST(DiscoveryLocate, ConfiguredProgramInAnyCase) {
  TableHost host;
  host.install("D:\\KiCad\\9.0");
  host.files.insert("D:\\KiCad\\9.0\\bin\\KICAD-CLI.EXE");
  host.env["KORVANE_KICAD_CLI"] = "D:\\KiCad\\9.0\\bin\\KICAD-CLI.EXE";
  const auto found = locate_kicad(host);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].root, "D:\\KiCad\\9.0");
  EXPECT_EQ(found[0].version, "9.0");
  EXPECT_EQ(found[0].source, KicadInstallSource::Configured);

  // A program in a folder whose name holds no version gives nothing, nor
  // does a path without a grandparent.
  TableHost tools;
  tools.install("D:\\tools\\kicad");
  tools.env["KORVANE_KICAD_CLI"] = "D:\\tools\\kicad\\bin\\kicad-cli.exe";
  EXPECT_TRUE(locate_kicad(tools).empty());
  tools.env["KORVANE_KICAD_CLI"] = "kicad-cli.exe";
  EXPECT_TRUE(locate_kicad(tools).empty());

  // The configured path may be the installation folder itself; an explicit
  // path takes its place.
  TableHost folder;
  folder.install("E:\\8.0");
  folder.install("E:\\7.0");
  folder.env["KORVANE_KICAD_CLI"] = "E:\\8.0";
  EXPECT_EQ(versions(locate_kicad(folder)), (std::vector<std::string>{"8.0"}));
  EXPECT_EQ(versions(locate_kicad(folder, "E:\\7.0")), (std::vector<std::string>{"7.0"}));
}

TEST(DiscoveryLocate, RegistryEntries) {
  TableHost host;
  host.install("C:\\Program Files\\KiCad\\9.0");
  host.install("C:\\Program Files\\KiCad\\8.0");
  host.install("C:\\Odd\\7.0");
  host.entries = {
      {"KiCad 8.0", "C:\\Program Files\\KiCad\\8.0", std::nullopt},
      {"KiCad 9.0", "\"C:\\Program Files\\KiCad\\9.0\"", "9.0.2"},
      {"KiCad", "C:\\Odd\\7.0", "nightly"},          // no key version: the folder's
      {"KiCad 6.0", std::nullopt, "6.0.11"},         // no location: no candidate
      {"KiCad nightly", "C:\\Nightly\\bin", "nightly"},  // nothing readable: rejected
  };
  host.install("C:\\Nightly\\bin");
  const auto found = locate_kicad(host);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].root, "C:\\Program Files\\KiCad\\9.0");
  EXPECT_EQ(found[0].version, "9.0.2");
  EXPECT_EQ(found[0].major, 9u);
  EXPECT_EQ(found[0].minor, 0u);
  EXPECT_EQ(found[0].source, KicadInstallSource::Registry);
  EXPECT_EQ(found[1].version, "8.0");  // the key's version, written major.minor
  EXPECT_EQ(found[2].version, "7.0");
}

TEST(DiscoveryLocate, DuplicateRootsAndOrder) {
  TableHost host;
  const std::string pf = "C:\\Program Files\\KiCad";
  host.env["ProgramFiles"] = "C:\\Program Files";
  host.env["LOCALAPPDATA"] = "C:\\Users\\a\\AppData\\Local";
  host.listings[pf] = {pf + "\\9.0", pf + "\\old", pf + "\\10.0"};
  host.listings["C:\\Users\\a\\AppData\\Local\\Programs\\KiCad"] = {
      "C:\\Users\\a\\AppData\\Local\\Programs\\KiCad\\9.99"};
  for (const char* v : {"9.0", "old", "10.0"}) host.install(pf + "\\" + v);
  host.install("C:\\Users\\a\\AppData\\Local\\Programs\\KiCad\\9.99");
  host.install("C:\\Reg\\9.0");
  // The same folder in the registry (with a trailing separator) is listed
  // once, as found there; another 9.0 keeps its place after it.
  host.entries = {{"KiCad 10.0", pf + "\\10.0\\", "10.0.1"}, {"KiCad 9.0", "C:\\Reg\\9.0", "9.0.1"}};
  host.env["PATH"] = "C:\\Windows;\"" + pf + "\\9.0\\bin\";C:\\Loose\\bin";
  host.install("C:\\Loose");
  host.files.insert(pf + "\\9.0\\bin\\kicad-cli.exe");
  const auto found = locate_kicad(host);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(versions(found), (std::vector<std::string>{"10.0.1", "9.99", "9.0.1", "9.0"}));
  EXPECT_EQ(found[0].source, KicadInstallSource::Registry);
  EXPECT_EQ(found[0].root, pf + "\\10.0\\");
  EXPECT_EQ(found[2].root, "C:\\Reg\\9.0");
  EXPECT_EQ(found[3].source, KicadInstallSource::InstallFolder);

  // Found through PATH only.
  TableHost path_only;
  path_only.install("C:\\Apps\\9.0");
  path_only.env["PATH"] = "\"C:\\Apps\\9.0\\bin\"";
  const auto via_path = locate_kicad(path_only);
  ASSERT_EQ(via_path.size(), 1u);
  EXPECT_EQ(via_path[0].source, KicadInstallSource::SearchPath);
  EXPECT_EQ(via_path[0].root, "C:\\Apps\\9.0");
}

TEST(DiscoveryLocate, ConfiguredStaysFirst) {
  TableHost host;
  host.env["KORVANE_KICAD_CLI"] = "D:\\8.0\\bin\\kicad-cli.exe";
  host.install("D:\\8.0");
  host.env["ProgramFiles"] = "C:\\PF";
  host.listings["C:\\PF\\KiCad"] = {"C:\\PF\\KiCad\\9.0", "C:\\PF\\KiCad\\10.0"};
  host.install("C:\\PF\\KiCad\\9.0");
  host.install("C:\\PF\\KiCad\\10.0");
  EXPECT_EQ(versions(locate_kicad(host)), (std::vector<std::string>{"8.0", "10.0", "9.0"}));
  // Without the configured one the newest is first.
  host.env.erase("KORVANE_KICAD_CLI");
  EXPECT_EQ(versions(locate_kicad(host)), (std::vector<std::string>{"10.0", "9.0"}));
  // A path folder without a version gives nothing; an empty machine nothing.
  TableHost loose;
  loose.install("C:\\KiCad");
  loose.env["PATH"] = "C:\\KiCad\\bin";
  EXPECT_TRUE(locate_kicad(loose).empty());
  EXPECT_TRUE(locate_kicad(TableHost{}).empty());
}

struct ScopedEnv {
  std::string name;
  std::optional<std::string> old;
  ScopedEnv(const char* n, const char* value) : name(n) {
    if (const char* v = std::getenv(n)) old = v;
    if (value) {
      ::setenv(n, value, 1);
    } else {
      ::unsetenv(n);
    }
  }
  ~ScopedEnv() {
    if (old) {
      ::setenv(name.c_str(), old->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
};

TEST(DiscoverySystemHost, ThisMachine) {
  const fs::path dir = fs::path(::testing::TempDir()) / "kv_kicad_host";
  fs::remove_all(dir);
  fs::create_directories(dir / "sub");
  const fs::path stub = dir / "kicad-cli";
  std::ofstream(stub) << "#!/bin/sh\n";
  std::ofstream(dir / "bad.json") << "\xff\xfe";
  const SystemKicadHost host;
  EXPECT_TRUE(host.uninstall_entries().empty());
  EXPECT_TRUE(host.is_file(stub.string()));
  EXPECT_FALSE(host.is_file((dir / "sub").string()));
  EXPECT_TRUE(host.is_dir((dir / "sub").string()));
  EXPECT_EQ(host.list_dir(dir.string()), (std::vector<std::string>{(dir / "sub").string()}));
  EXPECT_TRUE(host.list_dir(stub.string()).empty());
  EXPECT_EQ(host.read_to_string(stub.string()), "#!/bin/sh\n");
  EXPECT_EQ(host.read_to_string((dir / "bad.json").string()), std::nullopt);

  // Settings files are capped and regular: a FIFO or a huge file is unreadable.
  const fs::path fifo = dir / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(host.read_to_string(fifo.string()), std::nullopt);
  const fs::path big = dir / "big.json";
  std::ofstream(big) << "{}";
  fs::resize_file(big, KICAD_SETTINGS_MAX_BYTES + 1);
  EXPECT_EQ(host.read_to_string(big.string()), std::nullopt);
  fs::resize_file(big, KICAD_SETTINGS_MAX_BYTES);
  EXPECT_TRUE(host.read_to_string(big.string()));

  {
    ScopedEnv empty("KV_KICAD_TEST_EMPTY", "");
    EXPECT_EQ(host.env_var("KV_KICAD_TEST_EMPTY"), std::nullopt);
  }
  // Debian's KiCad 6 has no kicad-cli: nothing is found here.
  {
    ScopedEnv unset("KORVANE_KICAD_CLI", nullptr);
    EXPECT_TRUE(locate_kicad(host).empty());
    EXPECT_EQ(kicad_cli_path(), std::nullopt);
    EXPECT_EQ(find_kicad(), std::nullopt);
  }
  {
    ScopedEnv set("KORVANE_KICAD_CLI", stub.c_str());
    EXPECT_EQ(kicad_cli_path(), stub.string());
    EXPECT_TRUE(locate_kicad(host).empty());  // no version in its folder's name
  }
  {
    ScopedEnv missing("KORVANE_KICAD_CLI", (dir / "none").c_str());
    EXPECT_EQ(kicad_cli_path(), std::nullopt);
  }
  {
    ScopedEnv empty("KORVANE_KICAD_CLI", "");
    EXPECT_EQ(kicad_cli_path(), std::nullopt);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kv_kicad
