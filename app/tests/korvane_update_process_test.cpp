// The program updating itself over a loopback feed: the background check announces the
// release, "install_update" streams progress, unpacks into the data folder and the
// process becomes the new program, which answers with the new version.

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>

#include "korvane_program.hpp"
#include "temp_dir.hpp"
#include "update_fixture.hpp"

namespace fs = std::filesystem;
namespace kt = korvane::testing;

namespace {

// The package's program: the test build of the next version, started in its place.
std::string next_package() {
  return kt::make_zip(
      {{"korvane", "#!/bin/sh\nexec '" KORVANE_UPDATE_NEXT_BIN "' \"$@\"\n", 0100755}});
}

std::string slurp_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string event_name(const std::string& message) {
  auto v = kv_json::parse_json_value(message);
  if (!v || !v->is_object() || !v->find("event")) return {};
  return v->find("event")->string();
}

TEST(KorvaneUpdateProgram, AnnouncesInstallsAndRestartsAsTheNewVersion) {
  kt::TempDir dir;
  kt::FakeFeed feed;
  const std::string zip = next_package();
  feed.publish("9.0.0", zip, kt::sign_for(zip, "9.0.0"),
               kt::Route{.piece = 64, .pause = std::chrono::milliseconds(1)});
  auto k = kt::Korvane::start({{"KORVANE_DATA_DIR", dir.path().string()},
                               {"KORVANE_UPDATE_ENDPOINT", feed.url("/latest.json")}},
                              {"--kept-argument"}, {}, KORVANE_UPDATE_TEST_BIN);
  ASSERT_TRUE(k.serving()) << k.first_line;
  kt::EventClient events(k.port, k.headers());
  ASSERT_EQ(events.status(), 101);
  // The first background check runs a second after the start in this build.
  std::optional<std::string> announced;
  while (auto message = events.read()) {
    if (event_name(*message) == "update-available") {
      announced = message;
      break;
    }
  }
  ASSERT_TRUE(announced);
  EXPECT_NE(announced->find(R"("version":"9.0.0","currentVersion":"1.1.0")"), std::string::npos)
      << *announced;
  EXPECT_NE(kt::parsed(k.invoke("pending_update").body).find("version"), nullptr);

  const auto reply = kt::http_once(k.port, "/invoke/install_update", "{}", k.headers());
  // The restart answers nothing: the connection ends without a reply.
  EXPECT_EQ(reply.status, 0) << reply.body;
  int progress = 0;
  while (auto message = events.read()) {
    if (event_name(*message) == "update-progress") ++progress;
  }
  // The first piece always sends (events still on their way at the restart may be lost).
  EXPECT_GE(progress, 1);
  EXPECT_EQ(fs::read_symlink(dir.path() / "app" / "current"), "9.0.0");

  // The same process is now the new program, serving again with the instance lock.
  const std::string line = k.read_address();
  ASSERT_TRUE(k.serving()) << line;
  const auto info = kt::parsed(k.invoke("system_info").body);
  ASSERT_TRUE(info.is_object());
  EXPECT_EQ(info.find("version")->string(), "9.0.0");
  EXPECT_EQ(feed.hits("/pkg"), 1);
  // It was started with the same arguments.
  const std::string cmdline = slurp_file("/proc/" + std::to_string(k.child->pid()) + "/cmdline");
  EXPECT_EQ(cmdline, std::string(KORVANE_UPDATE_NEXT_BIN) + '\0' + "--kept-argument" + '\0');
  ::kill(k.child->pid(), SIGTERM);
  EXPECT_EQ(k.finish().first, 0);
}

TEST(KorvaneUpdateProgram, ATamperedPackageInstallsNothing) {
  kt::TempDir dir;
  kt::FakeFeed feed;
  const std::string zip = next_package();
  std::string tampered = zip;
  tampered[tampered.size() / 3] ^= 0x20;
  feed.publish("9.0.0", tampered, kt::sign_for(zip, "9.0.0"));
  auto k = kt::Korvane::start({{"KORVANE_DATA_DIR", dir.path().string()},
                               {"KORVANE_UPDATE_ENDPOINT", feed.url("/latest.json")}},
                              {}, {}, KORVANE_UPDATE_TEST_BIN);
  ASSERT_TRUE(k.serving()) << k.first_line;
  const auto reply = k.invoke("install_update");
  EXPECT_EQ(reply.status, 400) << reply.body;
  EXPECT_NE(reply.body.find("The download didn't pass Korvane's signature check, so it wasn't "
                            "installed: the signature doesn't match the package."),
            std::string::npos)
      << reply.body;
  EXPECT_FALSE(fs::exists(dir.path() / "app"));
  EXPECT_EQ(kt::parsed(k.invoke("system_info").body).find("version")->string(), "1.1.0");
  ::kill(k.child->pid(), SIGTERM);
  EXPECT_EQ(k.finish().first, 0);
}

TEST(KorvaneUpdateProgram, TheReleaseBuildRefusesTestSignedPackages) {
  kt::TempDir dir;
  kt::FakeFeed feed;
  const std::string zip = next_package();
  feed.publish("9.0.0", zip, kt::sign_for(zip, "9.0.0"));
  // Plain korvane carries the release key; the endpoint override changes no key.
  auto k = kt::Korvane::start({{"KORVANE_DATA_DIR", dir.path().string()},
                               {"KORVANE_UPDATE_ENDPOINT", feed.url("/latest.json")}});
  ASSERT_TRUE(k.serving()) << k.first_line;
  const auto reply = k.invoke("install_update");
  EXPECT_NE(reply.body.find("the package was signed with another key"), std::string::npos)
      << reply.body;
  EXPECT_FALSE(fs::exists(dir.path() / "app"));
  ::kill(k.child->pid(), SIGTERM);
  EXPECT_EQ(k.finish().first, 0);
}

}  // namespace
