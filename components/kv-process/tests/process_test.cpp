#include "kv-process/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using kv_process::ProcessLauncher;
using kv_process::ProcessSpec;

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

}  // namespace

namespace {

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
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto close = text.rfind(')');
    gone = !stat || (close != std::string::npos && text[close + 2] == 'Z');
    if (!gone) ::usleep(5000);
  }
  EXPECT_TRUE(gone) << "the child's group outlived the failed question";
}

}  // namespace
