#include "kv-process/process.hpp"
#include "kv-process/tests/process_probe.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kv_process::ProcessLauncher;
using kv_process::ProcessSpec;
using kv_process::RunEnd;
using kv_process::RunOptions;

// Sets a variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

ProcessSpec shell(std::string script) {
  ProcessSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", std::move(script)};
  return spec;
}

ProcessSpec helper(std::vector<std::string> args) {
  ProcessSpec spec;
  spec.program = KV_PROCESS_TEST_HELPER;
  spec.args = std::move(args);
  return spec;
}

using kv_process::testing::dies_within;
using kv_process::testing::is_dead;

TEST(ProcessEnvironment, DroppedPrefixesIgnoreCaseAndAdditionsStillCount) {
  ScopedEnv lower("spice_lib_dir", "/x");
  ScopedEnv input("NGSPICE_INPUT_DIR", "/y");
  ScopedEnv mixed("Spice_Scripts", "/z");
  ScopedEnv inner("XSPICE_X", "kept");
  ScopedEnv bare("NGSPICE", "kept too");
  ProcessLauncher launcher;
  ProcessSpec spec;
  spec.program = "env";
  spec.drop_env_prefixes = {"SPICE_", "NGSPICE_"};
  spec.env = {{"SPICE_ADDED", "given"}};
  auto ran = kv_process::run_process(launcher, spec, {});
  ASSERT_TRUE(ran) << ran.error();
  const std::string& out = ran->out;
  EXPECT_EQ(out.find("spice_lib_dir="), std::string::npos) << out;
  EXPECT_EQ(out.find("NGSPICE_INPUT_DIR="), std::string::npos);
  EXPECT_EQ(out.find("Spice_Scripts="), std::string::npos);
  EXPECT_NE(out.find("\nXSPICE_X=kept\n"), std::string::npos);
  EXPECT_NE(out.find("\nNGSPICE=kept too\n"), std::string::npos);
  EXPECT_NE(out.find("\nSPICE_ADDED=given\n"), std::string::npos);
  // Without prefixes everything inherited is passed on.
  spec.drop_env_prefixes.clear();
  auto all = kv_process::run_process(launcher, spec, {});
  ASSERT_TRUE(all);
  EXPECT_NE(all->out.find("\nspice_lib_dir=/x\n"), std::string::npos);
}

TEST(ProcessPath, FirstExecutableFileInPathOrder) {
  const fs::path root = fs::temp_directory_path() / ("kv-process-path-" + std::to_string(::getpid()));
  fs::remove_all(root);
  for (const char* dir : {"a", "b", "c", "d"}) fs::create_directories(root / dir);
  fs::create_directories(root / "a" / "tool");  // a folder of the name is passed over
  std::ofstream(root / "b" / "tool") << "#!/bin/sh\n";  // not executable
  for (const char* dir : {"c", "d"}) {
    std::ofstream(root / dir / "tool") << "#!/bin/sh\necho " << dir << "\n";
    ::chmod((root / dir / "tool").c_str(), 0755);
  }
  {
    ScopedEnv path("PATH", (root / "a").string() + ":" + (root / "b").string() + ":" +
                               (root / "c").string() + ":" + (root / "d").string());
    EXPECT_EQ(kv_process::find_in_path("tool"), root / "c" / "tool");
    EXPECT_EQ(kv_process::find_in_path("absent"), std::nullopt);
    ProcessLauncher launcher;
    ProcessSpec spec;
    spec.program = "tool";
    auto ran = kv_process::run_process(launcher, spec, {});
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(ran->out, "c\n");
  }
  fs::remove_all(root);
}

// With children reaped behind our back the question fails: the answer says why, and
// what the child left running in its group is killed all the same.
TEST(ProcessWait, AFailedQuestionStillKillsTheGroup) {
  struct sigaction ignore {}, old{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGCHLD, &ignore, &old);
  ProcessLauncher launcher;
  ProcessSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", "sleep 60 & echo $!"};
  spec.err = kv_process::Stdio::null;
  auto child = launcher.spawn(spec);
  ASSERT_TRUE(child) << child.error();
  std::string line;
  char buffer[32];
  while (line.find('\n') == std::string::npos) {
    const ssize_t n = ::read(child->stdout_pipe().get(), buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    line.append(buffer, static_cast<std::size_t>(n));
  }
  const pid_t grandchild = std::stoi(line);
  std::optional<kv_process::ExitStatus> status;
  for (int i = 0; i < 2000 && !status; ++i) {
    status = child->try_wait();
    if (!status) ::usleep(5000);
  }
  ::sigaction(SIGCHLD, &old, nullptr);
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->code || status->signal);
  EXPECT_EQ(status->error, ECHILD);
  EXPECT_TRUE(dies_within(grandchild, 1s)) << "the child's group outlived the failed question";
}

TEST(Process, RunsWithInputFolderAndEnvironment) {
  ProcessLauncher launcher;
  RunOptions options;
  options.input = std::string(300'000, 'q');  // larger than a pipe's buffer
  auto cat = kv_process::run_process(launcher, helper({"cat"}), options);
  ASSERT_TRUE(cat) << cat.error();
  EXPECT_EQ(cat->finished.end, RunEnd::exited);
  EXPECT_TRUE(cat->finished.status.success());
  EXPECT_EQ(cat->out, options.input);

  auto spec = shell("pwd; printf '%s' \"$KORVANE_PROBE\" >&2; exit 3");
  spec.working_dir = "/tmp";
  spec.env = {{"KORVANE_PROBE", "added value"}};
  auto ran = kv_process::run_process(launcher, spec, {});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->out, "/tmp\n");
  EXPECT_EQ(ran->err, "added value");
  EXPECT_EQ(ran->finished.status.code, 3);

  EXPECT_EQ(kv_process::run_process(launcher, helper({}), {})->finished.status.code, 64);
  ProcessSpec absent;
  absent.program = "/nonexistent/ngspice";
  EXPECT_EQ(launcher.spawn(absent).error(), "No such file or directory (os error 2)");
  auto in_missing_folder = shell("true");
  in_missing_folder.working_dir = "/nonexistent-folder";
  EXPECT_EQ(launcher.spawn(in_missing_folder).error(), "No such file or directory (os error 2)");
}

// The child ignores its time limit and has a child of its own: both die at the limit.
TEST(Process, TimeLimitKillsTheWholeGroup) {
  ProcessLauncher launcher;
  RunOptions options;
  options.time_limit = 300ms;
  const auto start = std::chrono::steady_clock::now();
  auto ran = kv_process::run_process(
      launcher, shell("trap '' TERM INT; sleep 60 & echo $!; sleep 60; echo never"), options);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->finished.end, RunEnd::timed_out);
  EXPECT_EQ(ran->finished.status.signal, SIGKILL);
  EXPECT_LT(elapsed, 20s);
  const pid_t grandchild = std::stoi(ran->out);
  EXPECT_TRUE(dies_within(grandchild, 10s));
}

// A child that exits normally leaves nothing running in its group, whether the stray
// keeps the output pipe open or not, with or without a time limit.
TEST(Process, NormalExitEndsWhatTheChildLeftRunning) {
  ProcessLauncher launcher;
  for (const char* script : {"sleep 60 & echo $!", "sleep 60 >/dev/null 2>&1 & echo $!"}) {
    for (const bool limited : {false, true}) {
      SCOPED_TRACE(std::string(script) + (limited ? ", limited" : ""));
      RunOptions options;
      if (limited) options.time_limit = 60s;
      const auto start = std::chrono::steady_clock::now();
      auto ran = kv_process::run_process(launcher, shell(script), options);
      ASSERT_TRUE(ran) << ran.error();
      EXPECT_EQ(ran->finished.end, RunEnd::exited);
      EXPECT_TRUE(ran->finished.status.success());
      EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
      EXPECT_TRUE(dies_within(std::stoi(ran->out), 10s));
    }
  }
}

TEST(Process, EnvironmentAdditionsAreCheckedAndTheLastValueWins) {
  ProcessLauncher launcher;
  auto spec = helper({"echo-env", "KORVANE_PROBE"});
  spec.env = {{"KORVANE_PROBE", "first"}, {"OTHER", "x"}, {"KORVANE_PROBE", "last"}};
  auto ran = kv_process::run_process(launcher, spec, {});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->out, "last");

  using namespace std::string_literals;
  const std::pair<std::string, std::string> refused[] = {
      {"", "v"}, {"A=B", "v"}, {"=", "v"}, {"A\0B"s, "v"}, {"NAME", "a\0b"s}};
  for (const auto& entry : refused) {
    SCOPED_TRACE(entry.first + "=" + entry.second);
    spec.env = {entry};
    const auto started = launcher.spawn(spec);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(),
              entry.second == "v" ? kv_process::INVALID_ENV_NAME : kv_process::INVALID_ENV_VALUE);
  }
}

TEST(Process, CancelFlagAndOutputLimitStopTheChild) {
  ProcessLauncher launcher;
  RunOptions cancelled;
  cancelled.cancel = kv_process::StopFlag();
  std::thread canceller([flag = *cancelled.cancel] {
    std::this_thread::sleep_for(100ms);
    flag.stop();
  });
  auto stopped = kv_process::run_process(launcher, shell("sleep 60"), cancelled);
  canceller.join();
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->finished.end, RunEnd::cancelled);

  RunOptions limited;
  limited.output_limit = 100'000;
  limited.time_limit = 60s;
  auto flood = kv_process::run_process(launcher, shell("yes"), limited);
  ASSERT_TRUE(flood);
  EXPECT_EQ(flood->finished.end, RunEnd::too_much_output);
}

// Descriptors of ours, marked close-on-exec or not, never reach a child.
TEST(Process, ChildSeesOnlyItsStandardStreams) {
  const int marked = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int unmarked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(marked, 0);
  ASSERT_GE(unmarked, 0);
  ProcessLauncher launcher;
  auto ran = kv_process::run_process(launcher, helper({"list-fds"}), {});
  ::close(marked);
  ::close(unmarked);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->out, "0\n1\n2\n");
}

// The kernel ties the death signal to the forking thread: a child asked for from a thread
// that ends must live on, and die only with this process.
TEST(Process, ChildOutlivesTheAskingThreadButNotTheProcess) {
  ProcessLauncher launcher;
  std::optional<kv_process::Child> child;
  std::thread asker([&] {
    auto spec = shell("sleep 60");
    spec.out = kv_process::Stdio::null;
    spec.err = kv_process::Stdio::null;
    auto started = launcher.spawn(spec);
    ASSERT_TRUE(started) << started.error();
    child.emplace(std::move(*started));
  });
  asker.join();
  ASSERT_TRUE(child);
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(child->try_wait()) << "the child died with the thread that asked for it";
  child.reset();  // a dropped handle kills and reaps

  // A middle process that is killed outright (no clean-up runs) takes its child along.
  auto middle = launcher.spawn(helper({"spawn-sleeper"}));
  ASSERT_TRUE(middle) << middle.error();
  char buffer[32] = {};
  std::string line;
  while (line.find('\n') == std::string::npos) {
    const ssize_t n = ::read(middle->stdout_pipe().get(), buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    line.append(buffer, static_cast<std::size_t>(n));
  }
  const pid_t sleeper = std::stoi(line);
  ASSERT_FALSE(is_dead(sleeper));
  ::kill(middle->pid(), SIGKILL);  // the middle process only, not its group
  middle->wait();
  EXPECT_TRUE(dies_within(sleeper, 10s));
}

TEST(Process, DetachedChildIsReaped) {
  ProcessLauncher launcher;
  auto spec = shell("exit 0");
  spec.die_with_parent = false;
  auto child = launcher.spawn(spec);
  ASSERT_TRUE(child);
  const pid_t pid = child->pid();
  child->detach();
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) == 0 &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_NE(::access(("/proc/" + std::to_string(pid)).c_str(), F_OK), 0) << "left a zombie";
}

}  // namespace
