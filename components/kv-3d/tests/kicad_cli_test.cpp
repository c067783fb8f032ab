#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "kv-3d/convert.hpp"

namespace kv_3d {
namespace {

namespace fs = std::filesystem;

// The process layer's behaviour, as the application gives it to the converter: the
// argument list without a shell, standard input from the null device, both output
// streams into the log, the child in a group of its own that is killed at the deadline,
// polled every 50 ms.
KicadRunResult spawn_run(const KicadRun& run) {
  const int log = ::open(run.log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (log < 0) return {KicadRunResult::End::start_failed, 0, std::strerror(errno)};
  int gate[2];
  if (::pipe2(gate, O_CLOEXEC) != 0) return {KicadRunResult::End::start_failed, 0, std::strerror(errno)};
  std::vector<std::string> argv_s{run.program.string()};
  argv_s.insert(argv_s.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(log, 1);
    ::dup2(log, 2);
    if (::chdir(run.working_dir.c_str()) == 0) ::execv(argv[0], argv.data());
    const int e = errno;
    (void)!::write(gate[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(gate[1]);
  ::close(log);
  int e = 0;
  const bool failed = ::read(gate[0], &e, sizeof e) == sizeof e;
  ::close(gate[0]);
  if (failed) {
    ::waitpid(pid, nullptr, 0);
    return {KicadRunResult::End::start_failed, 0, std::strerror(e)};
  }
  const auto deadline = std::chrono::steady_clock::now() + run.deadline;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r < 0) return {KicadRunResult::End::watch_failed, 0, std::strerror(errno)};
    if (r == pid) return {KicadRunResult::End::exited, WIFEXITED(status) ? static_cast<std::uint32_t>(WEXITSTATUS(status)) : 255u, ""};
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return {KicadRunResult::End::timed_out, 0, ""};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void kicad_cli_put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A GLB as kicad-cli makes it of the stub board: the footprint "M1" holding one triangle.
std::string fixture_glb(bool with_footprint) {
  std::string json = std::string(R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"name":")") +
                     (with_footprint ? "M1" : "X1") +
                     R"(","mesh":0}],"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
                     R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}],)"
                     R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36}],"buffers":[{"byteLength":36}]})";
  while (json.size() % 4) json.push_back(' ');
  std::string bin;
  const float p[9] = {0, 0, 0, 0.001f, 0, 0, 0, 0.001f, 0};
  bin.append(reinterpret_cast<const char*>(p), 36);
  std::string out;
  kicad_cli_put_u32(out, 0x46546C67), kicad_cli_put_u32(out, 2), kicad_cli_put_u32(out, static_cast<std::uint32_t>(28 + json.size() + 36));
  kicad_cli_put_u32(out, static_cast<std::uint32_t>(json.size())), kicad_cli_put_u32(out, 0x4E4F534A);
  out += json;
  kicad_cli_put_u32(out, 36), kicad_cli_put_u32(out, 0x004E4942);
  return out + bin;
}

class KicadCli : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kv3d-kicad-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "models");
    std::ofstream(root_ / "good.glb", std::ios::binary) << fixture_glb(true);
    std::ofstream(root_ / "bad.glb", std::ios::binary) << fixture_glb(false);
    model_ = root_ / "models/SOT-23 (rev 2).step";
    std::ofstream(model_) << "ISO-10303-21;";
  }
  void TearDown() override {
    ::unsetenv("KORVANE_KICAD_CLI");
    fs::remove_all(root_);
  }
  // A fake kicad-cli: the script's body runs with the output GLB's path as $7.
  fs::path script(const std::string& name, const std::string& body) {
    const fs::path p = root_ / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
    ::setenv("KORVANE_KICAD_CLI", p.c_str(), 1);
    return p;
  }
  ConverterSettings settings(std::chrono::milliseconds deadline = std::chrono::milliseconds(10'000)) {
    return {root_ / "cache/models", nullptr, spawn_run, deadline};
  }
  std::vector<std::string> markers() const {
    std::vector<std::string> out;
    if (!fs::exists(root_ / "cache/models")) return out;
    for (const auto& e : fs::directory_iterator(root_ / "cache/models")) {
      const std::string n = e.path().filename().string();
      if (n.ends_with(".failed")) {
        std::ifstream in(e.path());
        out.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      } else if (!n.ends_with(".glb")) {
        out.push_back("left behind: " + n);
      }
    }
    return out;
  }
  fs::path root_;
  fs::path model_;
};

TEST_F(KicadCli, ConvertsOnceAndReadsFromTheCache) {
  script("kicad-cli", "cp " + (root_ / "good.glb").string() + " \"$7\"");
  KicadConverter c(settings());
  const auto stamp = *model_stamp(model_);
  EXPECT_EQ(c.lookup(model_, stamp).kind, LookupKind::NotYet);
  EXPECT_EQ(c.lookup(model_, stamp).kind, LookupKind::NotYet);  // one job for two lookups
  c.wait_idle();
  EXPECT_EQ(c.completed(), 1u);
  EXPECT_EQ(c.pending(), 0u);
  const auto ready = c.lookup(model_, stamp);
  ASSERT_EQ(ready.kind, LookupKind::Ready);
  ASSERT_EQ(ready.meshes.size(), 1u);
  EXPECT_EQ(ready.meshes[0].mesh.triangles.size(), 1u);
  EXPECT_EQ(markers(), std::vector<std::string>{});
  const std::string entry = cache_entry_name(model_, stamp, root_ / "kicad-cli");
  EXPECT_TRUE(entry.starts_with("SOT-23__rev_2_-")) << entry;
  EXPECT_TRUE(fs::is_regular_file(root_ / "cache/models" / (entry + ".glb")));
  // A changed file is a new entry and converts again.
  std::ofstream(model_, std::ios::app) << "more";
  const auto changed = *model_stamp(model_);
  EXPECT_NE(cache_entry_name(model_, changed, root_ / "kicad-cli"), entry);
  EXPECT_EQ(c.lookup(model_, changed).kind, LookupKind::NotYet);
  c.wait_idle();
  EXPECT_EQ(c.completed(), 2u);
}

TEST_F(KicadCli, ModelFailuresLeaveMarkers) {
  const struct {
    const char* name;
    std::string body;
    std::string failure;  // the marker's second line
  } rows[] = {
      {"exits with a log", "printf 'a\\nb\\n\\n  \\nc\\r\\nd\\ne\\n'; exit 3", "kicad-cli failed (exit code: 3): b / c / d / e"},
      {"exits 0 without a GLB", "exit 0", "kicad-cli failed (exit code: 0): "},
      {"runs past the deadline", "sleep 10", "kicad-cli took more than 1 s"},
      {"a GLB without the footprint", "cp " + (root_ / "bad.glb").string() + " \"$7\"", "the GLB has no footprint"},
  };
  for (const auto& r : rows) {
    fs::remove_all(root_ / "cache");
    script("kicad-cli-" + std::to_string(&r - rows), r.body);
    KicadConverter c(settings(std::chrono::milliseconds(1'000)));
    const auto stamp = *model_stamp(model_);
    EXPECT_EQ(c.lookup(model_, stamp).kind, LookupKind::NotYet) << r.name;
    c.wait_idle();
    EXPECT_EQ(markers(), std::vector<std::string>{model_.string() + "\n" + r.failure + "\n"}) << r.name;
    EXPECT_EQ(c.lookup(model_, stamp).kind, LookupKind::Failed) << r.name;
  }
  // A control character in the path fails before kicad-cli runs.
  fs::remove_all(root_ / "cache");
  script("kicad-cli", "touch " + (root_ / "ran").string());
  const fs::path tabbed = root_ / "models/a\tb.step";
  std::ofstream(tabbed) << "x";
  KicadConverter c(settings());
  EXPECT_EQ(c.lookup(tabbed, *model_stamp(tabbed)).kind, LookupKind::NotYet);
  c.wait_idle();
  EXPECT_EQ(markers(), std::vector<std::string>{tabbed.string() + "\nthe model's path has control characters\n"});
  EXPECT_EQ(c.lookup(tabbed, *model_stamp(tabbed)).kind, LookupKind::Failed);
  EXPECT_FALSE(fs::exists(root_ / "ran"));
}

TEST_F(KicadCli, MomentaryFailuresLeaveNoMarker) {
  // kicad-cli disappears after it was found: no marker, and it is looked for again only
  // after a minute, so the next lookup is NotYet without queuing.
  const fs::path cli = script("kicad-cli", "exit 0");
  KicadConverter gone(settings());
  const auto stamp = *model_stamp(model_);
  // Found once, through a model already in the cache.
  const fs::path cached = root_ / "models/cached.step";
  std::ofstream(cached) << "y";
  fs::create_directories(root_ / "cache/models");
  fs::copy_file(root_ / "good.glb",
                root_ / "cache/models" / (cache_entry_name(cached, *model_stamp(cached), cli) + ".glb"));
  ASSERT_EQ(gone.lookup(cached, *model_stamp(cached)).kind, LookupKind::Ready);
  const auto lookups_before = gone.completed();
  fs::remove(cli);
  EXPECT_EQ(gone.lookup(model_, stamp).kind, LookupKind::NotYet);
  gone.wait_idle();
  EXPECT_EQ(gone.completed(), lookups_before + 1);
  EXPECT_EQ(markers(), std::vector<std::string>{});
  EXPECT_EQ(gone.lookup(model_, stamp).kind, LookupKind::NotYet);
  gone.wait_idle();
  EXPECT_EQ(gone.completed(), lookups_before + 1);  // not queued again

  // A cache folder that can't be made (a file stands in its way): no marker, and the next
  // lookup queues again.
  script("kicad-cli", "exit 0");
  std::ofstream(root_ / "blocked") << "x";
  KicadConverter blocked({root_ / "blocked/models", nullptr, spawn_run, std::chrono::milliseconds(1'000)});
  EXPECT_EQ(blocked.lookup(model_, stamp).kind, LookupKind::NotYet);
  blocked.wait_idle();
  EXPECT_EQ(blocked.lookup(model_, stamp).kind, LookupKind::NotYet);
  blocked.wait_idle();
  EXPECT_EQ(blocked.completed(), 2u);

  // Without a cache folder, or without kicad-cli, every lookup is NotYet.
  KicadConverter no_cache({std::nullopt, nullptr, spawn_run, std::chrono::milliseconds(1'000)});
  EXPECT_EQ(no_cache.lookup(model_, stamp).kind, LookupKind::NotYet);
  ::setenv("KORVANE_KICAD_CLI", (root_ / "missing").c_str(), 1);
  KicadConverter no_cli(settings());
  EXPECT_EQ(no_cli.lookup(model_, stamp).kind, LookupKind::NotYet);
  EXPECT_EQ(no_cli.pending(), 0u);
}

TEST(KicadCliTexts, NamesPathsAndLogs) {
  EXPECT_EQ(exit_status_text(3), "exit code: 3");
  EXPECT_EQ(exit_status_text(3221225477u), "exit code: 0xc0000005");
  EXPECT_EQ(log_tail(""), "");
  EXPECT_EQ(log_tail("a\nb\nc\nd\ne"), "b / c / d / e");
  EXPECT_EQ(log_tail(" x \r\n\n"), " x ");
  EXPECT_EQ(*board_model_path("/lib/a \"b\"\\c.step"), "/lib/a \\\"b\\\"\\\\c.step");
  EXPECT_EQ(board_model_path("/lib/a\x7f.step").error(), "the model's path has control characters");
  EXPECT_EQ(board_model_path("/lib/a\xC2\x85.step").error(), "the model's path has control characters");
  EXPECT_EQ(board_model_path("/lib/\xFF.step").error(), "the model's path isn't Unicode");
  const std::string stub = stub_board_text("/m.step");
  EXPECT_TRUE(stub.starts_with("(kicad_pcb (version 20240108) (generator \"korvane\") (generator_version \"1\")\n\t(general"));
  EXPECT_TRUE(stub.ends_with("\t\t(model \"/m.step\" (offset (xyz 0 0 0)) (scale (xyz 1 1 1)) (rotate (xyz 0 0 0)))))\n"));
  EXPECT_NE(stub.find("\t\t(property \"Reference\" \"M1\" (at 0 0) (layer \"F.Fab\")\n\t\t\t(effects"), std::string::npos);
  // The stem keeps 48 characters before they are made safe; the hash covers the stamp.
  const std::string long_name(60, 'x');
  const auto entry = cache_entry_name("/m/" + long_name + ".step", {}, "/k");
  EXPECT_EQ(entry.size(), 48u + 1 + 16);
  EXPECT_NE(cache_entry_name("/m/a.step", {1, 0}, "/k"), cache_entry_name("/m/a.step", {1, 1}, "/k"));
  EXPECT_NE(cache_entry_name("/m/a.step", {1, 0}, "/k"), cache_entry_name("/m/a.step", {1, 0}, "/k2"));
  EXPECT_EQ(cache_entry_name("/m/.hidden", {}, "/k").substr(0, 8), ".hidden-");
  EXPECT_EQ(cache_key_hash("", {}, ""), cache_key_hash("", {}, ""));
  EXPECT_EQ(MODEL_WORKER_NAME.size() <= 15, true);
}

}  // namespace
}  // namespace kv_3d

#include "kv-3d/models.hpp"

namespace kv_3d {
namespace {

// The store remembers Ready and Failed per file and stamp, never NotYet.
TEST_F(KicadCli, StoreRemembersWhatAFileGave) {
  const fs::path cli = script("kicad-cli", "cp " + (root_ / "good.glb").string() + " \"$7\"");
  ModelStore store(settings());
  EXPECT_EQ(store.model_for_file(model_), std::nullopt);  // queued
  store.converter().wait_idle();
  EXPECT_EQ(store.completed_conversions(), 1u);
  auto got = store.model_for_file(model_);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->scale, 1.0);
  EXPECT_EQ(got->meshes.size(), 1u);
  // Remembered: the cached GLB is not read again while the model file stays the same.
  for (const auto& e : fs::directory_iterator(root_ / "cache/models")) fs::remove(e.path());
  EXPECT_TRUE(store.model_for_file(model_));
  // A changed file is looked up again (and queued).
  std::ofstream(model_, std::ios::app) << "more";
  EXPECT_EQ(store.model_for_file(model_), std::nullopt);
  store.converter().wait_idle();
  EXPECT_EQ(store.pending_conversions(), 0u);
  EXPECT_EQ(store.model_for_file(root_ / "models/missing.step"), std::nullopt);
  // A store of its own without a cache folder converts nothing.
  EXPECT_EQ(ModelStore::automatic()->model_for_file(model_), std::nullopt);
}

}  // namespace
}  // namespace kv_3d
