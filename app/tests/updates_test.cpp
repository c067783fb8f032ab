// The updater: versions, the release document, signatures, unpacking, the check and its
// record, the endpoint override, and the install over a loopback feed.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "commands/dispatcher.hpp"
#include "commands/settings.hpp"
#include "desktop/desktop.hpp"
#include "desktop/projects.hpp"
#include "jobs/jobs.hpp"
#include "kv-json/parse.hpp"
#include "shell/managed.hpp"
#include "store_fixture.hpp"
#include "temp_dir.hpp"
#include "update_fixture.hpp"
#include "updates/commands.hpp"
#include "updates/install.hpp"
#include "updates/package.hpp"
#include "updates/signature.hpp"
#include "updates/updates.hpp"
#include "updates/version.hpp"

namespace fs = std::filesystem;
namespace kt = korvane::testing;
using namespace korvane;
using namespace korvane::updates;
using korvane::testing::FakeFeed;
using korvane::testing::Route;
using korvane::testing::TempDir;
using korvane::testing::ZipEntry;

namespace {

// ---- versions and the release document

TEST(UpdateVersions, OnlyANewerSemanticVersionCounts) {
  struct Case {
    const char* version;
    const char* current;
    bool newer;
  };
  const Case cases[] = {
      {"1.2.0", "1.1.0", true},
      {"1.1.0", "1.1.0", false},
      {"1.0.9", "1.1.0", false},
      {"1.10.0", "1.9.0", true},
      {"2.0.0-beta.1", "1.9.9", true},
      {"1.1.0-rc.1", "1.1.0", false},
      {"1.1.0", "1.1.0-rc.1", true},
      {"1.1.0-rc.10", "1.1.0-rc.9", true},
      {"1.1.0-rc.a", "1.1.0-rc.9", true},
      {"1.1.0+build.5", "1.1.0", false},
      {"1.2", "1.1.0", false},
      {"01.2.0", "1.1.0", false},
      {"v1.2.0", "1.1.0", false},
      {"1.2.0-", "1.1.0", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_newer(c.version, c.current), c.newer) << c.version << " vs " << c.current;
  }
}

TEST(UpdateFeed, ReleaseDocumentFields) {
  struct Case {
    const char* name;
    std::string document;
    bool release;
    std::optional<std::string> notes, date;
  };
  auto doc = [](std::string extra) {
    return R"({"version":"1.2.0",)" + extra +
           R"("platforms":{"linux-x86_64":{"url":"https://h/p","signature":"c2ln"}}})";
  };
  const Case cases[] = {
      {"all", doc(R"("notes":"Fixes.","pub_date":"2026-12-01T10:00:00Z",)"), true, "Fixes.",
       "2026-12-01T10:00:00Z"},
      {"no date", doc(R"("notes":"x",)"), true, "x", std::nullopt},
      {"numeric date", doc(R"("pub_date":20261201,)"), true, std::nullopt, std::nullopt},
      {"blank notes", doc(R"("notes":" \n\t ",)"), true, std::nullopt, std::nullopt},
      {"padded notes", doc(R"("notes":"  Fixes.\n",)"), true, "  Fixes.\n", std::nullopt},
      {"other system",
       R"({"version":"1.2.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})",
       false,
       {},
       {}},
      {"bad version",
       R"({"version":"one","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})",
       false,
       {},
       {}},
      {"no signature",
       R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"u"}}})",
       false,
       {},
       {}},
      {"not json", "<html>", false, {}, {}},
  };
  for (const Case& c : cases) {
    auto release = read_release(c.document, "1.1.0");
    ASSERT_EQ(release.has_value(), c.release) << c.name;
    if (!release) {
      EXPECT_EQ(release.error().kind, UpdaterError::Kind::no_release) << c.name;
      continue;
    }
    const UpdateInfo info = update_info(*release);
    EXPECT_EQ(info.notes, c.notes) << c.name;
    EXPECT_EQ(info.date, c.date) << c.name;
    // All four keys, always; the record reads back equal.
    const std::string json = update_info_json(info);
    EXPECT_EQ(read_update_info(json), info) << json;
    EXPECT_TRUE(json.starts_with(R"({"version":"1.2.0","currentVersion":"1.1.0","notes":)"))
        << json;
  }
}

// ---- signatures

TEST(UpdateSignature, Table) {
  const auto& key = kt::test_key();
  const auto other = kt::throwaway_key();
  const std::string package = "the package bytes";
  struct Case {
    const char* name;
    std::string package, signature, key;
    std::string version;
    std::string reason;  // empty: accepted
  };
  std::string tampered = package;
  tampered[0] = 'T';
  const std::string good = kt::sign_for(package, "1.2.0");
  std::string not_text = encode_base64("\xff\xfe not text");
  const Case cases[] = {
      {"good, prehashed", package, good, key.public_base64, "1.2.0", ""},
      {"good, plain", package, kt::sign_package(package, key, "version:1.2.0", false),
       key.public_base64, "1.2.0", ""},
      {"tampered package", tampered, good, key.public_base64, "1.2.0",
       "the signature doesn't match the package"},
      {"another version", package, good, key.public_base64, "1.3.0",
       "the signature is for version 1.2.0, not 1.3.0"},
      {"no version", package, kt::sign_package(package, key, "timestamp:1"), key.public_base64,
       "1.2.0", "the signature names no version"},
      {"another key", package, kt::sign_for(package, "1.2.0", other), key.public_base64, "1.2.0",
       "the package was signed with another key"},
      {"forged key id", package,
       kt::sign_for(package, "1.2.0", kt::make_signing_key(other.key, key.key_id)),
       key.public_base64, "1.2.0", "the signature's trusted comment doesn't match the key"},
      {"signature not base64", package, "not base64!", key.public_base64, "1.2.0",
       "the signature isn't valid base64"},
      {"key not base64", package, good, "@@@@", "1.2.0", "the public key isn't valid base64"},
      {"signature not text", package, not_text, key.public_base64, "1.2.0",
       "the signature isn't valid text"},
      {"signature of another form", package, encode_base64("hello\nworld\n"), key.public_base64,
       "1.2.0", "the signature isn't in minisign's form"},
  };
  for (const Case& c : cases) {
    auto verified = verify_package(c.package, c.signature, c.key, c.version);
    if (c.reason.empty()) {
      EXPECT_TRUE(verified.has_value()) << c.name << ": " << verified.error();
    } else {
      ASSERT_FALSE(verified.has_value()) << c.name;
      EXPECT_EQ(verified.error(), c.reason) << c.name;
    }
  }
  // A changed trusted comment breaks the second signature, so its version can't be edited.
  auto file = decode_base64(good);
  ASSERT_TRUE(file);
  const std::size_t at = file->find("version:1.2.0");
  file->replace(at, 13, "version:1.3.0");
  auto edited = verify_package(package, encode_base64(*file), key.public_base64, "1.3.0");
  ASSERT_FALSE(edited);
  EXPECT_EQ(edited.error(), "the signature's trusted comment doesn't match the key");
}

TEST(UpdateSignature, Base64IsStrict) {
  EXPECT_EQ(decode_base64("aGk="), "hi");
  EXPECT_EQ(decode_base64(""), "");
  for (const char* bad : {"aGk", "aG=k", "aGl=", "a=Gk", "aGk=aGk=", "aG\nk"}) {
    EXPECT_FALSE(decode_base64(bad)) << bad;
  }
  for (std::string bytes : {std::string(""), std::string("a"), std::string("ab"),
                            std::string("abc"), std::string("\0\xff\x10", 3)}) {
    EXPECT_EQ(decode_base64(encode_base64(bytes)), bytes);
  }
  // The compiled-in key reads.
  EXPECT_TRUE(read_public_key(build_app_config().updater->public_key));
}

// ---- unpacking

TEST(UpdatePackage, UnpacksAndSwitchesTheCurrentLink) {
  TempDir dir;
  const fs::path root = dir.path() / "app";
  const std::string zip = kt::make_zip({
      {"korvane", "#!/bin/sh\n", 0100755},
      {"share/", "", 040755},
      {"share/notes.txt", "notes"},
      {"lib/libx.so.1", "lib"},
      {"lib/libx.so", "libx.so.1", 0120777},
      {"docs", "share", 0120777},
  });
  auto folder = unpack_package(zip, root, "1.2.0");
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, root / "1.2.0");
  EXPECT_EQ(kt::slurp(root / "1.2.0/share/notes.txt"), "notes");
  EXPECT_EQ(kt::slurp(root / "1.2.0/lib/libx.so"), "lib");
  EXPECT_EQ(kt::slurp(root / "1.2.0/docs/notes.txt"), "notes");
  EXPECT_EQ(::access((root / "1.2.0/korvane").c_str(), X_OK), 0);
  EXPECT_NE(::access((root / "1.2.0/share/notes.txt").c_str(), X_OK), 0);
  ASSERT_TRUE(switch_current(root, "1.2.0"));
  EXPECT_EQ(fs::read_symlink(root / "current"), "1.2.0");
  // A second version replaces the link; only the two version folders and the link remain.
  ASSERT_TRUE(unpack_package(kt::make_zip({{"korvane", "v2", 0100755}}), root, "1.3.0"));
  ASSERT_TRUE(switch_current(root, "1.3.0"));
  EXPECT_EQ(kt::slurp(root / "current/korvane"), "v2");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"1.2.0", "1.3.0", "current"}));
}

TEST(UpdatePackage, HostileEntriesRefuseTheWholePackage) {
  struct Case {
    const char* name;
    std::vector<ZipEntry> entries;
    std::string reason;
  };
  const ZipEntry program{"korvane", "#!/bin/sh\n", 0100755};
  const Case cases[] = {
      {"absolute name",
       {program, {"/tmp/evil", "x"}},
       "the package's entry `/tmp/evil` would be written outside the update's folder"},
      {"dot-dot",
       {program, {"lib/../../evil", "x"}},
       "the package's entry `lib/../../evil` would be written outside the update's folder"},
      {"dot-dot folder",
       {program, {"../", "", 040755}},
       "the package's entry `../` would be written outside the update's folder"},
      {"backslash",
       {program, {"lib\\..\\evil", "x"}},
       "the package's entry `lib\\..\\evil` would be written outside the update's folder"},
      {"empty part",
       {program, {"lib//x", "x"}},
       "the package's entry `lib//x` would be written outside the update's folder"},
      {"absolute link",
       {program, {"etc", "/etc", 0120777}},
       "the package's entry `etc` is a link that points outside the update's folder"},
      {"link up",
       {program, {"up", "../..", 0120777}},
       "the package's entry `up` is a link that points outside the update's folder"},
      {"link up inside",
       {program, {"lib/x", "../../x", 0120777}},
       "the package's entry `lib/x` is a link that points outside the update's folder"},
      {"written through a link",
       {program, {"lib", "share", 0120777}, {"lib/x", "x"}},
       "the package's entry `lib/x` lies behind a link"},
      // The writer refuses a repeated name, so the second is renamed in the bytes.
      {"twice",
       {program, {"dup-one", "1"}, {"dup-two", "2"}},
       "the package's entry `dup-one` appears twice"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path root = dir.path() / "app";
    std::string zip = kt::make_zip(c.entries);
    for (std::size_t at; (at = zip.find("dup-two")) != std::string::npos;)
      zip.replace(at, 7, "dup-one");
    auto folder = unpack_package(zip, root, "1.2.0");
    ASSERT_FALSE(folder) << c.name;
    EXPECT_EQ(folder.error(), c.reason) << c.name;
    // Nothing was written, not even the program entry that came first.
    EXPECT_FALSE(fs::exists(root)) << c.name;
    EXPECT_FALSE(fs::exists(dir.path() / "evil")) << c.name;
  }
}

TEST(UpdatePackage, NotAnArchive) {
  TempDir dir;
  auto folder = unpack_package("not a zip", dir.path() / "app", "1.2.0");
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().starts_with("the package isn't a readable archive ("))
      << folder.error();
}

// ---- sentences and the check record

TEST(UpdateMessages, ReasonsAreNormalised) {
  struct Case {
    const char* reason;
    const char* sentence;
  };
  const Case cases[] = {
      {"Updater does not work.", "C: updater does not work."},
      {"  Timed out...  ", "C: timed out."},
      {"HTTP status 500", "C: HTTP status 500."},
      {"X", "C: X."},
      {"\u00c9chec total", "C: \u00e9chec total."},
      {"\u00c9T\u00c9", "C: \u00c9T\u00c9."},
      {"already lower", "C: already lower."},
  };
  for (const Case& c : cases) EXPECT_EQ(with_reason("C", c.reason), c.sentence) << c.reason;
  EXPECT_EQ(update_error_message(CHECK_CONTEXT, {UpdaterError::Kind::no_release, "x"}),
            "Couldn't check for updates: the update feed has no release.");
  EXPECT_EQ(update_error_message(DOWNLOAD_CONTEXT, {UpdaterError::Kind::signature,
                                                    "The signature names no version."}),
            "The download didn't pass Korvane's signature check, so it wasn't installed: the "
            "signature names no version.");
  EXPECT_EQ(update_error_message(DOWNLOAD_CONTEXT, {UpdaterError::Kind::download,
                                                    "Download request failed with status: 404"}),
            "Couldn't download the update: download request failed with status: 404.");
}

TEST(UpdateRecord, UnreadableRecordsCountAsNoCheck) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    std::optional<std::uint64_t> checked;
  };
  const Case cases[] = {
      {"missing", std::nullopt, std::nullopt},
      {"whole", R"({"checked":1700000000})", 1700000000},
      {"unknown keys", R"({"other":1,"checked":5})", 5},
      {"not json", "checked", std::nullopt},
      {"twice", R"({"checked":1,"checked":2})", std::nullopt},
      {"null", R"({"checked":null})", std::nullopt},
      {"negative", R"({"checked":-1})", std::nullopt},
      {"fraction", R"({"checked":1.5})", std::nullopt},
      {"text", R"({"checked":"1"})", std::nullopt},
      {"none", R"({})", std::nullopt},
      {"too large", std::string(8'000'001, ' ') + R"({"checked":1})", std::nullopt},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (c.text) kt::spit(dir.path() / "updates.json", *c.text);
    EXPECT_EQ(read_last_check(dir.path()), c.checked) << c.name;
  }
  TempDir dir;
  note_update_check(dir.path(), 1234);
  EXPECT_EQ(kt::slurp(dir.path() / "updates.json"), R"({"checked":1234})");
  EXPECT_EQ(read_last_check(dir.path()), 1234u);
  // A failed write says so on the error stream only.
  ::testing::internal::CaptureStderr();
  note_update_check(dir.path() / "missing" / "folder", 1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("Korvane: couldn't note the update check: ")) << err;
}

TEST(UpdateRecord, TheLoopChecksOncePerDay) {
  const std::uint64_t now = 1'700'000'000;
  struct Case {
    const char* name;
    bool on;
    std::optional<std::uint64_t> last;
    bool due;
  };
  const Case cases[] = {
      {"never checked", true, std::nullopt, true},
      {"86,399 s ago", true, now - 86'399, false},
      {"86,400 s ago", true, now - 86'400, true},
      {"clock behind the record", true, now + 1, true},
      {"just now", true, now, false},
      {"setting off", false, std::nullopt, false},
      {"setting off, a day ago", false, now - 90'000, false},
  };
  for (const Case& c : cases) EXPECT_EQ(check_due(c.on, c.last, now), c.due) << c.name;
}

// ---- the endpoint override

TEST(UpdateEndpoint, OverrideForms) {
  struct Case {
    const char* name;
    const char* value;                    // nullptr: unset
    std::optional<std::string> endpoint;  // none: the compiled-in one stays
    std::optional<std::string> reason;
    bool http = false;
  };
  const Case cases[] = {
      {"unset", nullptr, std::nullopt, std::nullopt},
      {"blank", " \t ", std::nullopt, std::nullopt},
      {"not unicode", "https://a/\xff", std::nullopt, std::nullopt},
      {"https", " https://Feed.Example/latest.json ", "https://Feed.Example/latest.json",
       std::nullopt},
      {"ipv6 loopback over http", "http://[::1]:8080/r.json", "http://[::1]:8080/r.json",
       std::nullopt, true},
      {"localhost in capitals over http", "http://LocalHost:9/r", "http://LocalHost:9/r",
       std::nullopt, true},
      {"127/8 over http", "http://127.2.3.4/r", "http://127.2.3.4/r", std::nullopt, true},
      {"private host over http", "http://192.168.1.10/r.json", std::nullopt,
       "`http://192.168.1.10/r.json` must use https, or http on this computer (127.0.0.1, "
       "localhost or [::1])."},
      {"octal loopback form", "http://0177.0.0.1/r", std::nullopt,
       "`http://0177.0.0.1/r` must use https, or http on this computer (127.0.0.1, localhost or "
       "[::1])."},
      {"ftp on localhost", " ftp://localhost/r ", std::nullopt,
       "` ftp://localhost/r ` must use https, or http on this computer (127.0.0.1, localhost or "
       "[::1])."},
      {"unparsable", "http://exa mple/", std::nullopt,
       "`http://exa mple/` isn't a web address (Bad hostname)."},
  };
  for (const Case& c : cases) {
    AppConfig config = build_app_config();
    ::testing::internal::CaptureStderr();
    auto reason = apply_update_endpoint_override(config, c.value);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(reason, c.reason) << c.name;
    EXPECT_EQ(config.updater->endpoints,
              std::vector<std::string>{c.endpoint.value_or(std::string(UPDATE_ENDPOINT))})
        << c.name;
    EXPECT_EQ(config.updater->allow_http, c.http) << c.name;
    EXPECT_EQ(err, c.reason ? "Korvane: KORVANE_UPDATE_ENDPOINT is ignored: " + *c.reason + "\n"
                            : std::string())
        << c.name;
  }
}

// ---- the check and the install over a loopback feed

struct TestClock {
  std::atomic<std::uint64_t> wall{1'700'000'000};
  std::mutex mutex;
  std::chrono::steady_clock::time_point mono{std::chrono::hours(1)};
  std::function<void()> on_sleep;
};

struct UpdateWorld : ::testing::Test {
  TempDir dir;
  FakeFeed feed;
  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
  Runtime runtime{RuntimeOptions{.worker_threads = 1, .blocking = {}}};
  std::shared_ptr<App> app;
  std::shared_ptr<Desktop> desktop;
  std::shared_ptr<Updates> updates;
  std::mutex events_mutex;
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<fs::path> restarted;

  UpdateWorld() {
    AppConfig config = build_app_config();
    config.updater->endpoints = {feed.url("/latest.json")};
    config.updater->public_key = kt::test_key().public_base64;
    app = std::make_shared<App>(std::move(config), runtime);
    auto c = clock;
    UpdateHooks hooks;
    hooks.wall_seconds = [c] { return c->wall.load(); };
    hooks.monotonic = [c] {
      std::lock_guard lock(c->mutex);
      return c->mono;
    };
    hooks.sleep = [c](std::chrono::milliseconds d) {
      {
        std::lock_guard lock(c->mutex);
        c->mono += d;
      }
      if (c->on_sleep) c->on_sleep();
    };
    hooks.restart = [this](const fs::path& program) {
      restarted.push_back(program);
      return std::string("the test keeps running");
    };
    app->states().manage(std::make_shared<jobs::Jobs>());
    app->states().manage(std::make_shared<copilot::part::Proposals>());
    updates = std::make_shared<Updates>(std::move(hooks));
    app->states().manage(updates);
    fs::create_directories(dir.path() / "projects");
    desktop = std::make_shared<Desktop>(app, dir.path(), Settings::defaults(), UniqueFd());
    app->states().manage(desktop);
    app->set_event_sink([this](std::string_view event, std::string_view payload) {
      std::lock_guard lock(events_mutex);
      events.emplace_back(event, payload);
      return true;
    });
  }
  ~UpdateWorld() override { app->states().clear(); }

  std::vector<std::string> payloads(std::string_view event) {
    std::lock_guard lock(events_mutex);
    std::vector<std::string> out;
    for (const auto& [e, p] : events) {
      if (e == event) out.push_back(p);
    }
    return out;
  }
  // A package of about 20 kB that doesn't compress.
  std::string package() {
    std::string body;
    std::uint32_t x = 12345;
    for (int i = 0; i < 20'000; ++i) {
      x = x * 1103515245u + 12345u;
      body.push_back(static_cast<char>(x >> 24));
    }
    return kt::make_zip({{"korvane", body, 0100755}});
  }
  void publish(std::string_view version, Route route = {}) {
    const std::string zip = package();
    feed.publish(version, zip, kt::sign_for(zip, version), std::move(route));
  }
};

TEST_F(UpdateWorld, CheckFindsOnlyNewerReleasesAndNotesEachCheck) {
  struct Case {
    const char* version;
    bool found;
  };
  for (const Case& c : {Case{"1.2.0", true}, Case{"1.1.0", false}, Case{"1.0.0", false}}) {
    clock->wall += 10;
    publish(c.version);
    auto checked = check_for_updates_now(*app, *updates);
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_EQ(checked->has_value(), c.found) << c.version;
    EXPECT_EQ(updates->pending_info().has_value(), c.found) << c.version;
    EXPECT_EQ(read_last_check(dir.path()), clock->wall.load()) << c.version;
  }
  // The manual check emits nothing.
  EXPECT_TRUE(payloads("update-available").empty());
}

TEST_F(UpdateWorld, FailedChecksNoteNothingAndKeepThePending) {
  publish("1.2.0");
  ASSERT_TRUE(check_for_updates_now(*app, *updates));
  const auto noted = read_last_check(dir.path());
  struct Case {
    const char* name;
    Route route;
    std::string sentence;
  };
  const Case cases[] = {
      {"404", Route{.status = 404, .body = "no"},
       "Couldn't check for updates: the update feed answered with HTTP status 404."},
      {"500", Route{.status = 500, .body = "no"},
       "Couldn't check for updates: the update feed answered with HTTP status 500."},
      {"no release", Route{.body = R"({"version":"1.3.0","platforms":{}})"},
       "Couldn't check for updates: the update feed has no release."},
  };
  for (const Case& c : cases) {
    clock->wall += 100;
    feed.set("/latest.json", c.route);
    auto checked = check_for_updates_now(*app, *updates);
    ASSERT_FALSE(checked) << c.name;
    EXPECT_EQ(checked.error(), c.sentence) << c.name;
    EXPECT_EQ(read_last_check(dir.path()), noted) << c.name;
    ASSERT_TRUE(updates->pending_info()) << c.name;
    EXPECT_EQ(updates->pending_info()->version, "1.2.0") << c.name;
  }
}

TEST(UpdateCheck, AClosedPortIsAFailedCheck) {
  AppConfig config = build_app_config();
  config.updater->endpoints = {"http://127.0.0.1:" + std::to_string(kt::closed_port()) + "/r"};
  auto updater = Updater::build(config);
  ASSERT_TRUE(updater);
  auto checked = updater->check();
  ASSERT_FALSE(checked);
  EXPECT_EQ(update_error_message(CHECK_CONTEXT, checked.error()),
            "Couldn't check for updates: couldn't connect to server.");
  // Plain http elsewhere is refused before anything is sent.
  config.updater->endpoints = {"http://192.0.2.1/r"};
  checked = Updater::build(config)->check();
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().text,
            "`http://192.0.2.1/r` must use https, or http on this computer (127.0.0.1, localhost "
            "or [::1]).");
}

TEST_F(UpdateWorld, TheLoopPassEmitsAndHonoursTheRecord) {
  publish("1.2.0");
  update_check_pass(*app, *updates);
  ASSERT_EQ(payloads("update-available").size(), 1u);
  EXPECT_EQ(
      payloads("update-available")[0],
      R"({"version":"1.2.0","currentVersion":"1.1.0","notes":"Fixes.","date":"2026-12-01T10:00:00Z"})");
  // 86,399 s later nothing is asked; at 86,400 s the same release is announced again.
  clock->wall += 86'399;
  update_check_pass(*app, *updates);
  EXPECT_EQ(feed.hits("/latest.json"), 1);
  clock->wall += 1;
  update_check_pass(*app, *updates);
  EXPECT_EQ(feed.hits("/latest.json"), 2);
  EXPECT_EQ(payloads("update-available").size(), 2u);
  // With the setting off nothing is asked, even a day later.
  desktop->settings.lock()->check_for_updates = false;
  clock->wall += 90'000;
  update_check_pass(*app, *updates);
  EXPECT_EQ(feed.hits("/latest.json"), 2);
}

TEST_F(UpdateWorld, SameVersionKeepsTheDownloadANewOneDropsIt) {
  publish("1.2.0");
  ASSERT_TRUE(check_for_updates_now(*app, *updates));
  updates->keep_download("1.2.0", std::make_shared<const std::string>("bytes"));
  ASSERT_TRUE(check_for_updates_now(*app, *updates));
  EXPECT_TRUE(updates->pending_clone()->download);
  publish("1.3.0");
  ASSERT_TRUE(check_for_updates_now(*app, *updates));
  EXPECT_FALSE(updates->pending_clone()->download);
  // keep_download only stores bytes of the pending version.
  updates->keep_download("1.2.0", std::make_shared<const std::string>("bytes"));
  EXPECT_FALSE(updates->pending_clone()->download);
  publish("1.0.0");
  ASSERT_TRUE(check_for_updates_now(*app, *updates));
  EXPECT_FALSE(updates->pending_clone());
}

TEST_F(UpdateWorld, InstallStreamsProgressUnpacksAndRestarts) {
  publish("1.2.0", Route{.piece = 1000, .pause = std::chrono::milliseconds(2)});
  auto failed = install_pending_update(*app, *updates);
  ASSERT_TRUE(failed);
  EXPECT_EQ(*failed, "Couldn't start the update: the test keeps running.");
  ASSERT_EQ(restarted.size(), 1u);
  EXPECT_EQ(restarted[0], dir.path() / "app/1.2.0/korvane");
  EXPECT_EQ(fs::read_symlink(dir.path() / "app/current"), "1.2.0");
  const auto progress = payloads("update-progress");
  const std::string size = std::to_string(package().size());
  ASSERT_EQ(progress.size(), 2u);  // the clock stands still: the first piece and the last event
  // The first piece always sends, with the server's size.
  const auto first = kv_json::parse_json_value(progress[0]);
  ASSERT_TRUE(first);
  EXPECT_LT(first->find("downloaded")->as_u64(), package().size()) << progress[0];
  EXPECT_GT(first->find("downloaded")->as_u64(), 0u) << progress[0];
  EXPECT_EQ(first->find("total")->as_u64(), package().size()) << progress[0];
  EXPECT_EQ(progress[1], R"({"downloaded":)" + size + R"(,"total":)" + size + "}");
  EXPECT_FALSE(updates->installing.load());
}

TEST_F(UpdateWorld, ProgressWithoutASizeEndsWithTheByteCount) {
  publish("1.2.0", Route{.size_header = false, .piece = 50});
  (void)install_pending_update(*app, *updates);
  const auto progress = payloads("update-progress");
  ASSERT_GE(progress.size(), 2u);
  EXPECT_TRUE(progress[0].ends_with(R"(,"total":null})")) << progress[0];
  const std::string size = std::to_string(package().size());
  EXPECT_EQ(progress.back(), R"({"downloaded":)" + size + R"(,"total":)" + size + "}");
}

TEST(UpdateProgress, OneEventPer100Milliseconds) {
  std::chrono::steady_clock::time_point now{};
  ProgressThrottle throttle([&] { return now; });
  std::vector<std::uint64_t> sent;
  for (int i = 0; i < 30; ++i) {
    if (auto p = throttle.piece(10, 300)) sent.push_back(throttle.downloaded());
    now += std::chrono::milliseconds(30);
  }
  // Pieces every 30 ms: the first, then the ones at 120, 240, ... ms.
  EXPECT_EQ(sent, (std::vector<std::uint64_t>{10, 50, 90, 130, 170, 210, 250, 290}));
  EXPECT_EQ(throttle.last(300, std::nullopt), R"({"downloaded":300,"total":300})");
}

TEST_F(UpdateWorld, ATamperedPackageInstallsNothingAndIsNotKept) {
  const std::string zip = package();
  std::string tampered = zip;
  tampered[tampered.size() / 2] ^= 1;
  feed.publish("1.2.0", tampered, kt::sign_for(zip, "1.2.0"));
  auto failed = install_pending_update(*app, *updates);
  ASSERT_TRUE(failed);
  EXPECT_EQ(*failed,
            "The download didn't pass Korvane's signature check, so it wasn't installed: the "
            "signature doesn't match the package.");
  EXPECT_FALSE(fs::exists(dir.path() / "app"));
  EXPECT_FALSE(updates->pending_clone()->download);
  EXPECT_TRUE(restarted.empty());
  // A signature for another version is refused the same way.
  feed.publish("1.2.0", zip, kt::sign_for(zip, "1.3.0"));
  ASSERT_TRUE(check_for_updates_now(*app, *updates));
  failed = install_pending_update(*app, *updates);
  ASSERT_TRUE(failed);
  EXPECT_EQ(*failed,
            "The download didn't pass Korvane's signature check, so it wasn't installed: the "
            "signature is for version 1.3.0, not 1.2.0.");
  EXPECT_FALSE(updates->installing.load());
}

TEST_F(UpdateWorld, ARetryInstallsTheKeptDownloadWithoutDownloading) {
  publish("1.2.0");
  (void)install_pending_update(*app, *updates);
  ASSERT_EQ(feed.hits("/pkg"), 1);
  ASSERT_TRUE(updates->pending_clone()->download);
  events.clear();
  (void)install_pending_update(*app, *updates);
  EXPECT_EQ(feed.hits("/pkg"), 1);
  EXPECT_EQ(restarted.size(), 2u);
  EXPECT_TRUE(payloads("update-progress").empty());
}

TEST_F(UpdateWorld, DownloadFailures) {
  struct Case {
    const char* name;
    Route route;
    std::string sentence;
  };
  const Case cases[] = {
      {"404", Route{.status = 404, .body = "x"},
       "Couldn't download the update: download request failed with status: 404."},
      {"500", Route{.status = 500, .body = "x"},
       "Couldn't download the update: download request failed with status: 500."},
  };
  publish("1.2.0");
  for (const Case& c : cases) {
    feed.set("/pkg", c.route);
    EXPECT_EQ(install_pending_update(*app, *updates), c.sentence) << c.name;
    EXPECT_FALSE(updates->installing.load()) << c.name;
  }
}

TEST_F(UpdateWorld, NothingNewerIsUpToDateAndNotesTheCheck) {
  publish("1.1.0");
  EXPECT_EQ(install_pending_update(*app, *updates), std::string(UP_TO_DATE));
  EXPECT_EQ(read_last_check(dir.path()), clock->wall.load());
  EXPECT_FALSE(updates->installing.load());
}

TEST_F(UpdateWorld, ADraftedPartRefusesBeforeAnythingIsAsked) {
  publish("1.2.0");
  auto proposals = app->states().get<copilot::part::Proposals>();
  proposals->running.lock()->emplace(copilot::part::Proposals::Current{});
  EXPECT_EQ(install_pending_update(*app, *updates),
            "The AI is still drafting a part. Update when it's done, or stop it first.");
  EXPECT_EQ(feed.hits("/latest.json"), 0);
  EXPECT_EQ(feed.hits("/pkg"), 0);
  // The flag was never taken.
  EXPECT_FALSE(updates->installing.load());
}

TEST_F(UpdateWorld, TurningChecksOnWakesTheLoopOnlyAfterSavingTrue) {
  Dispatcher dispatcher(runtime);
  register_settings_commands(dispatcher);
  auto call = [&](const std::string& body) {
    auto answers = std::make_shared<std::vector<Answer>>();
    auto done = std::make_shared<std::promise<void>>();
    Invocation inv;
    inv.command = "set_check_for_updates";
    inv.payload.body = body;
    inv.app = app;
    inv.id = dispatcher.next_call_id();
    inv.reply = Reply("set_check_for_updates", inv.id, [answers, done](Answer a) {
      answers->push_back(std::move(a));
      done->set_value();
    });
    auto finished = done->get_future();
    EXPECT_TRUE(dispatcher.dispatch(inv));
    finished.wait();
    return answers->at(0);
  };
  auto woken = [&] {
    return runtime.block_on(with_timeout(updates->wake.notified(), std::chrono::milliseconds(50)));
  };
  EXPECT_NE(call(R"({"on":false})").kind, Answer::Kind::error);
  EXPECT_FALSE(woken());
  // A failed save signals nothing.
  fs::remove(dir.path() / "settings.json");
  fs::create_directories(dir.path() / "settings.json" / "x");
  EXPECT_EQ(call(R"({"on":true})").kind, Answer::Kind::error);
  EXPECT_FALSE(woken());
  fs::remove_all(dir.path() / "settings.json");
  // Saved true: the signal waits for the loop's next wait, which then ends at once.
  EXPECT_NE(call(R"({"on":true})").kind, Answer::Kind::error);
  EXPECT_TRUE(woken());
  EXPECT_FALSE(woken());
}

TEST_F(UpdateWorld, CheckAndPendingCommands) {
  Dispatcher dispatcher(runtime);
  register_update_commands(dispatcher);
  auto call = [&](const std::string& command) {
    auto answer = std::make_shared<std::promise<Answer>>();
    Invocation inv;
    inv.command = command;
    inv.payload.body = "{}";
    inv.app = app;
    inv.id = dispatcher.next_call_id();
    inv.reply = Reply(command, inv.id, [answer](Answer a) { answer->set_value(std::move(a)); });
    auto got = answer->get_future();
    EXPECT_TRUE(dispatcher.dispatch(inv));
    return got.get();
  };
  EXPECT_EQ(call("pending_update").body, "null");
  publish("1.1.0");
  EXPECT_EQ(call("check_for_update").body, "null");
  EXPECT_EQ(read_last_check(dir.path()), clock->wall.load());
  publish("1.2.0");
  const std::string info =
      R"({"version":"1.2.0","currentVersion":"1.1.0","notes":"Fixes.","date":"2026-12-01T10:00:00Z"})";
  EXPECT_EQ(call("check_for_update").body, info);
  EXPECT_EQ(call("pending_update").body, info);
  feed.set("/latest.json", Route{.status = 500, .body = "x"});
  const Answer failed = call("check_for_update");
  EXPECT_EQ(failed.kind, Answer::Kind::error);
  EXPECT_EQ(failed.body,
            "Couldn't check for updates: the update feed answered with HTTP status 500.");
  // A manual check emits nothing.
  EXPECT_TRUE(payloads("update-available").empty());
}

TEST_F(UpdateWorld, ASecondInstallIsRefused) {
  publish("1.2.0");
  updates->installing = true;
  EXPECT_EQ(install_pending_update(*app, *updates), std::string(ALREADY_UPDATING));
  // The other run's flag stays as it was.
  EXPECT_TRUE(updates->installing.load());
  EXPECT_EQ(feed.hits("/pkg"), 0);
}

TEST(UpdateGate, RefusalSentences) {
  struct Case {
    const char* name;
    GateFacts facts;
    std::optional<std::string> refusal;
    bool wait = false;
  };
  const Case cases[] = {
      {"nothing", {}, std::nullopt},
      {"proposal",
       {.proposal = true},
       "The AI is still drafting a part. Update when it's done, or stop it first."},
      {"proposal and change",
       {.proposal = true, .change_project = "Lamp", .job_label = "Auto-route"},
       "The AI is still drafting a part. Update when it's done, or stop it first."},
      {"job",
       {.change_project = "Lamp", .job_label = "Auto-route", .chat_turns = 1},
       "Auto-route is still running on \u201cLamp\u201d. Update when it's done, or stop it first."},
      {"chat",
       {.change_project = "a design", .chat_turns = 2},
       "The AI is still working on \u201ca design\u201d. Update when it's done, or stop it first."},
      {"chat without a change", {.chat_turns = 2}, std::nullopt},
      {"a save", {.change_project = "Lamp"}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    const InstallGate gate = install_refusal(c.facts);
    if (c.refusal) {
      ASSERT_TRUE(std::holds_alternative<GateRefuse>(gate)) << c.name;
      EXPECT_EQ(std::get<GateRefuse>(gate).sentence, *c.refusal) << c.name;
    } else {
      EXPECT_EQ(std::holds_alternative<GateWait>(gate), c.wait) << c.name;
      EXPECT_EQ(std::holds_alternative<GateFree>(gate), !c.wait) << c.name;
    }
  }
}

TEST_F(UpdateWorld, TheGateReadsTheStoreJobsProposalsAndChats) {
  auto jobs = app->states().get<jobs::Jobs>();
  auto proposals = app->states().get<copilot::part::Proposals>();
  auto project = [&] {
    StoreLock store(*desktop);
    return store->create_project("Lamp");
  }();
  ASSERT_TRUE(project) << project.error();
  auto gate = [&] {
    StoreLock store(*desktop);
    return install_blocker(*app, *store);
  };
  EXPECT_TRUE(std::holds_alternative<GateFree>(gate()));
  std::optional<ChangeTicket> ticket;
  {
    StoreLock store(*desktop);
    auto claim = store->begin_change(project->id, project->epoch);
    ASSERT_TRUE(claim) << claim.error();
    ticket = claim->ticket;
  }
  EXPECT_TRUE(std::holds_alternative<GateWait>(gate()));
  updates->chat_turns = 1;
  EXPECT_EQ(
      std::get<GateRefuse>(gate()).sentence,
      "The AI is still working on \u201cLamp\u201d. Update when it's done, or stop it first.");
  {
    auto guard = jobs->begin(*ticket, jobs::JobKind::RefillZones);
    EXPECT_EQ(std::get<GateRefuse>(gate()).sentence,
              "Refill zones is still running on \u201cLamp\u201d. Update when it's done, or stop "
              "it first.");
    // A project whose record can't be read is "a design".
    fs::remove(dir.path() / "projects" / project->id / "project.json");
    EXPECT_EQ(std::get<GateRefuse>(gate()).sentence,
              "Refill zones is still running on \u201ca design\u201d. Update when it's done, or "
              "stop it first.");
  }
  {
    proposals->running.lock()->emplace(copilot::part::Proposals::Current{});
  }
  EXPECT_EQ(std::get<GateRefuse>(gate()).sentence,
            "The AI is still drafting a part. Update when it's done, or stop it first.");
}

// A claim held by a save: released after 30 s the install goes on; held for 61 s it is
// refused. The clock moves only when the step sleeps.
TEST_F(UpdateWorld, TheInstallWaitsUpToAMinuteForASave) {
  publish("1.2.0");
  ASSERT_TRUE(check_for_updates_now(*app, *updates));
  auto project = [&] {
    StoreLock store(*desktop);
    return store->create_project("Lamp");
  }();
  ASSERT_TRUE(project);
  for (int hold_seconds : {30, 61}) {
    std::string change_id;
    {
      StoreLock store(*desktop);
      auto claim = store->begin_change(project->id, project->epoch);
      ASSERT_TRUE(claim) << claim.error();
      change_id = claim->ticket.change_id;
    }
    const auto start = clock->mono;
    int sleeps = 0;
    clock->on_sleep = [&] {
      ++sleeps;
      if (clock->mono - start >= std::chrono::seconds(hold_seconds)) {
        StoreLock store(*desktop);
        store->release_change(change_id);
      }
    };
    restarted.clear();
    auto answer = install_pending_update(*app, *updates);
    clock->on_sleep = nullptr;
    if (hold_seconds == 30) {
      EXPECT_EQ(restarted.size(), 1u);
      EXPECT_EQ(sleeps, 150);  // every 200 ms
    } else {
      EXPECT_EQ(answer, std::string(STILL_SAVING));
      EXPECT_TRUE(restarted.empty());
      EXPECT_EQ(sleeps, 300);
      StoreLock store(*desktop);
      store->release_change(change_id);
    }
    EXPECT_FALSE(updates->installing.load());
  }
}

}  // namespace
