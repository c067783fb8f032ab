// The settings, information and link commands against the running program.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <set>
#include <sstream>

#include <thread>

#include "korvane_program.hpp"
#include "store_fixture.hpp"

namespace fs = std::filesystem;
using korvane::testing::Korvane;
using korvane::testing::slurp;
using korvane::testing::spit;
using korvane::testing::TempDir;

namespace {

std::int64_t mtime_ns(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec;
}

std::string korvane_settings_process_quoted(const std::string& text) {
  return "\"" + text + "\"";
}

TEST(KorvaneSettingsProgram, SetCommandsChangeTheFileAsTheySay) {
  TempDir dir;
  fs::create_directories(dir.path() / "bin");
  spit(dir.path() / "bin" / "xdg-open",
       "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + (dir.path() / "opened").string() + "\"\n");
  fs::permissions(dir.path() / "bin" / "xdg-open", fs::perms::owner_all);
  auto k = Korvane::start({{"KORVANE_DATA_DIR", dir.path().string()},
                           {"PATH", (dir.path() / "bin").string() + ":/usr/bin:/bin"}});
  ASSERT_TRUE(k.serving()) << k.first_line;
  const fs::path file = dir.path() / "settings.json";

  const std::string defaults = k.invoke("get_settings").body;
  EXPECT_EQ(defaults,
            R"({"engine":"native","model":null,"effort":null,"units":"mm","fab":"jlcpcb",)"
            R"("appearance":"light","onlineLookups":true,"checkForUpdates":true,"ai":{)"
            R"("provider":{"kind":"brannox","tier":"balanced"},"tier":"balanced","byok":[],)"
            R"("local":null}})");
  struct Case {
    std::string command, body;
    std::string in_reply;  // a piece of the reply
    std::string in_file;   // a piece of "settings.json" afterwards
  };
  const Case cases[] = {
      {"set_units", R"({"units":"mil"})", R"("units":"mil")", R"("units":"mil")"},
      {"set_model", R"({"model":" auto ","effort":"high"})", R"("model":null,"effort":"high")",
       R"("model":null,"effort":"high")"},
      {"set_model", R"({"model":"Auto"})", R"("model":"Auto","effort":null)",
       R"("model":"Auto","effort":null)"},
      {"set_fab", R"({"fab":" pcbway "})", R"("fab":"pcbway")", R"("fab":"pcbway")"},
      {"set_fab", R"({"fab":"PCBWay"})",
       "`PCBWay` isn't a fab Korvane knows; choose jlcpcb, pcbway, oshpark or generic.",
       R"("fab":"pcbway")"},
      {"set_gpu_preference", R"({"preference":"system"})",
       // The adapters are this machine's, in one order only: never hybrid.
       R"(],"preference":"system","hybrid":false,"highPerformance":null,"applied":false})",
       R"("gpu":"system")"},
      {"set_check_for_updates", R"({"on":false})", R"("checkForUpdates":false)",
       R"("checkForUpdates":false)"},
      {"set_ai_provider", R"({"provider":{"kind":"brannox","tier":" Fast_1 "}})",
       R"("provider":{"kind":"brannox","tier":"fast_1"},"tier":"fast_1")", R"("tier":"fast_1")"},
      {"set_ai_provider", R"({"provider":{"kind":"byok","name":"x","baseUrl":"u","model":"m"}})",
       "There's no connection named `x`: save it first.", R"("tier":"fast_1")"},
      {"set_appearance", R"({"appearance":"dark"})", "null", R"("appearance":"dark")"},
  };
  for (const Case& c : cases) {
    auto reply = k.invoke(c.command, c.body);
    EXPECT_NE(reply.body.find(c.in_reply), std::string::npos) << c.command << ": " << reply.body;
    EXPECT_NE(slurp(file).find(c.in_file), std::string::npos) << c.command << ": " << slurp(file);
  }
  // The value already held: nothing is written.
  const auto before = mtime_ns(file);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(k.invoke("set_appearance", R"({"appearance":"dark"})").body, "null");
  EXPECT_EQ(mtime_ns(file), before);
  EXPECT_EQ(k.invoke("set_units", R"({"units":"inch"})").status, 400);

  // A file that cannot be replaced: every change answers the writer's error and the
  // held settings stay as they were.
  const std::string held = k.invoke("get_settings").body;
  fs::remove(file);
  fs::create_directories(file / "blocker");
  for (const auto& [command, body] : std::vector<std::pair<std::string, std::string>>{
           {"set_units", R"({"units":"mm"})"},
           {"set_appearance", R"({"appearance":"system"})"},
           {"set_model", R"({"model":"x"})"},
           {"set_fab", R"({"fab":"oshpark"})"},
           {"set_gpu_preference", R"({"preference":"highPerformance"})"},
           {"set_check_for_updates", R"({"on":true})"},
           {"set_ai_provider", R"({"provider":{"kind":"brannox","tier":"pro"}})"}}) {
    auto reply = k.invoke(command, body);
    EXPECT_EQ(reply.status, 400) << command;
    EXPECT_TRUE(reply.body.starts_with("\"failed to persist temporary file: ")) << reply.body;
  }
  EXPECT_EQ(k.invoke("get_settings").body, held);

  // System information and links.
  EXPECT_EQ(k.invoke("system_info").body,
            R"x({"windows":"Windows (version unknown)","webview2":"unknown","version":"1.1.0"})x");
  struct Link {
    std::string command, body, reply;
  };
  const Link links[] = {
      {"open_url", R"({"url":"http://example.com"})",
       korvane_settings_process_quoted("Only https web addresses can be opened from here.")},
      {"open_url", R"({"url":" https://Example.com/a "})", "null"},
      {"open_link", R"({"kind":"Copilot-Plans"})", korvane_settings_process_quoted("Unknown link.")},
      {"open_link", R"({"kind":"copilot-plans"})", "null"},
      {"open_device_page", R"({"url":" https://github.com/login/device"})",
       korvane_settings_process_quoted("Only GitHub's sign-in page can be opened from here.")},
      {"open_device_page", R"({"url":"https://github.com/login/device?user_code=AB-12"})", "null"},
      {"show_data_folder", "{}", "null"},
  };
  for (const Link& l : links) EXPECT_EQ(k.invoke(l.command, l.body).body, l.reply) << l.body;
  // The opener is started and not waited for, so two quick launches may finish in either
  // order: the lines are compared as a set.
  const std::multiset<std::string> expected = {
      "https://example.com/a", "https://github.com/features/copilot/plans",
      "https://github.com/login/device?user_code=AB-12", dir.path().string()};
  auto opened = [&] {
    std::multiset<std::string> lines;
    std::istringstream text(slurp(dir.path() / "opened"));
    for (std::string line; std::getline(text, line);) lines.insert(line);
    return lines;
  };
  for (int i = 0; i < 250 && opened() != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(opened(), expected);
}

}  // namespace
