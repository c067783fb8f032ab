// The run and the version query against a fake ngspice: a shell script written by
// each test, which does what the case needs (exit codes, results, logs, signals,
// floods, sleeps, processes left behind) in the run folder it is started in.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "kv-process/process.hpp"
#include "kv-process/tests/process_probe.hpp"
#include "kv-sim/analyses.hpp"
#include "kv-sim/netlist.hpp"
#include "kv-sim/run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kv_sim::MessageLevel;
using kv_sim::RunLimits;
using kv_sim::SimErrorKind;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string ngspice_run_fixture(const std::string& name) {
  return std::string(KV_TEST_DATA_DIR) + "/raw/" + name;
}

using kv_process::testing::dies_within;
using kv_process::testing::is_dead;

// The threads of this process, to see that a run leaves none behind.
std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// A thread that has been joined can stay listed for a moment, so the count is read once it
// holds still (and a wanted count is waited for a while) before it is compared.
std::size_t settled_thread_count() {
  std::size_t last = thread_count();
  for (int same = 0, i = 0; same < 3 && i < 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::size_t now = thread_count();
    same = now == last ? same + 1 : 0;
    last = now;
  }
  return last;
}

std::size_t thread_count_reaching(std::size_t wanted) {
  for (int i = 0; i < 200 && thread_count() != wanted; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return thread_count();
}

class FakeNgspice : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("kv-sim-run-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    prepared_.text = "* fake\n.op\n.end\n";
    prepared_.analyses.emplace_back();  // an operating point
    prepared_.vector_count = 2;
    threads_before_ = settled_thread_count();
  }
  void TearDown() override {
    // No run leaves a reader thread behind, and no run folder unless kept.
    EXPECT_EQ(thread_count_reaching(threads_before_), threads_before_);
    fs::remove_all(root_);
  }
  // The fake program: a shell script with `body`.
  fs::path program(const std::string& body) {
    const fs::path p = root_ / "ngspice";
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }
  RunLimits limits() const {
    RunLimits l;
    l.folder = root_ / "cache" / "sim";
    return l;
  }
  std::expected<kv_sim::RunOutcome, kv_sim::SimError> run(const std::string& body,
                                                          const RunLimits& l) {
    return kv_sim::run_simulation(launcher_, program(body), prepared_, l);
  }
  std::expected<kv_sim::RunOutcome, kv_sim::SimError> run(const std::string& body) {
    return run(body, limits());
  }
  bool run_folders_left() const {
    std::error_code ignored;
    return fs::exists(root_ / "cache" / "sim") &&
           !fs::is_empty(root_ / "cache" / "sim", ignored);
  }
  // A file outside the run folder that the script writes into.
  std::string note(const std::string& name) const { return (root_ / name).string(); }

  fs::path root_;
  kv_sim::PreparedSimulation prepared_;
  kv_process::ProcessLauncher launcher_;
  std::size_t threads_before_ = 0;
};

TEST_F(FakeNgspice, CommandFolderAndFilesAsNgspiceNeedsThem) {
  auto l = limits();
  l.keep_folder = true;
  const auto outcome = run("printf '%s|' \"$@\" > " + note("args") + "; pwd > " + note("pwd") +
                               "\ncp " + ngspice_run_fixture("tran-binary.raw") +
                               " out.raw; echo 'Note: done' > out.log",
                           l);
  ASSERT_TRUE(outcome) << sim_error_text(outcome.error());
  EXPECT_EQ(slurp(note("args")), "-b|-r|out.raw|-o|out.log|circuit.cir|");
  ASSERT_TRUE(outcome->folder);
  EXPECT_EQ(slurp(note("pwd")), outcome->folder->string() + "\n");
  const std::string name = outcome->folder->filename().string();
  EXPECT_TRUE(std::regex_match(name, std::regex("run-" + std::to_string(::getpid()) +
                                                "-[0-9]{9}-[0-9]+")))
      << name;
  EXPECT_EQ(outcome->folder->parent_path(), l.folder);
  EXPECT_EQ(slurp(*outcome->folder / "circuit.cir"), prepared_.text);
  EXPECT_EQ(slurp(*outcome->folder / ".spiceinit"),
            "* Korvane: binary results\nset filetype=binary\n");
  EXPECT_TRUE(fs::exists(*outcome->folder / "out.raw"));
  EXPECT_EQ(slurp(*outcome->folder / "out.log"), "Note: done\n");
  EXPECT_EQ(outcome->log, "Note: done\n");
  ASSERT_EQ(outcome->plots.size(), 1u);
  EXPECT_EQ(outcome->plots[0].variables.size(), 4u);
  EXPECT_TRUE(outcome->messages.empty());
  EXPECT_GT(outcome->elapsed, 0ns);
  fs::remove_all(*outcome->folder);

  // Without keep_folder, or with it on a failed run, the folder goes.
  ASSERT_TRUE(run("cp " + ngspice_run_fixture("tran-binary.raw") + " out.raw"));
  EXPECT_FALSE(run_folders_left());
  ASSERT_FALSE(run("exit 2", l));
  EXPECT_FALSE(run_folders_left());
}

TEST_F(FakeNgspice, SpiceVariablesAreDroppedFromItsEnvironment) {
  struct Var {
    const char* name;
    bool passed;
  };
  const Var vars[] = {{"spice_lib_dir", false},
                      {"NGSPICE_INPUT_DIR", false},
                      {"Spice_Scripts", false},
                      {"XSPICE_X", true},
                      {"NGSPICE", true}};
  for (const auto& v : vars) ::setenv(v.name, "set", 1);
  const auto outcome = run("env > " + note("env"));
  for (const auto& v : vars) ::unsetenv(v.name);
  ASSERT_FALSE(outcome);
  const std::string env = "\n" + slurp(note("env"));
  for (const auto& v : vars) {
    EXPECT_EQ(env.find("\n" + std::string(v.name) + "=set\n") != std::string::npos, v.passed)
        << v.name;
  }
}

// How an ended ngspice reads: its exit, its results and its log.
TEST_F(FakeNgspice, EndingsWithAndWithoutResultsAndLogErrors) {
  const std::string results = "cp " + ngspice_run_fixture("tran-binary.raw") + " out.raw; ";
  const std::string log_error =
      "printf 'Circuit: * x\\n\\nError: unknown subckt: x1 in out 0 nosuch\\n' > out.log; ";
  const std::string from_log;  // the log's own error is the reason
  struct Case {
    const char* name;
    std::string body;
    std::string message;  // the run's own last message
    bool ok;
  };
  const Case cases[] = {
      {"results", results + "echo 'Note: fine' > out.log", "", true},
      {"no results", "printf 'one\\n\\n  two  \\nthree\\nfour\\n' > out.log; echo five",
       "ngspice wrote no results (three / four / five).", false},
      {"no results and no lines", "true", "ngspice wrote no results ().", false},
      {"no results, log error", log_error, from_log, false},
      {"exit 1 after results", results + "echo 'last line' > out.log; exit 1",
       "ngspice stopped with exit code: 1 (last line).", false},
      {"exit 3, log error", log_error + "exit 3", from_log, false},
      {"signal", "echo partial > out.log; kill -9 $$",
       "ngspice stopped with killed by signal 9 (partial).", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outcome = run(c.body);
    EXPECT_FALSE(run_folders_left());
    if (c.ok) {
      ASSERT_TRUE(outcome) << sim_error_text(outcome.error());
      EXPECT_EQ(outcome->plots.size(), 1u);
      continue;
    }
    ASSERT_FALSE(outcome);
    ASSERT_EQ(outcome.error().kind, SimErrorKind::failed);
    const auto& messages = outcome.error().messages;
    ASSERT_FALSE(messages.empty());
    int errors = 0;
    for (const auto& m : messages) errors += m.level == MessageLevel::error;
    EXPECT_GE(errors, 1);
    if (c.message.empty()) {
      // The run adds no reason of its own.
      for (const auto& m : messages) {
        EXPECT_EQ(m.text.find("ngspice stopped with"), std::string::npos) << m.text;
        EXPECT_EQ(m.text.find("ngspice wrote no results"), std::string::npos) << m.text;
      }
    } else {
      EXPECT_EQ(messages.back().text, c.message);
      EXPECT_EQ(messages.back().level, MessageLevel::error);
    }
  }
}

TEST_F(FakeNgspice, ErrorOutputJoinsTheLogOnlyWhenNotBlank) {
  const std::string results = "cp " + ngspice_run_fixture("tran-binary.raw") + " out.raw; echo log > out.log; ";
  auto blank = run(results + "printf '  \\n\\n\\t' >&2");
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->log, "log\n");
  auto text = run(results + "printf ' warning here\\n' >&2");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->log, "log\n\n warning here\n");
}

// Far more output than is kept, on both pipes: drained, so ngspice isn't held up,
// and only the first 256 KiB of each kept.
TEST_F(FakeNgspice, FloodedPipesAreDrainedAndCapped) {
  const auto outcome = run(
      "head -c 3000000 /dev/zero | tr '\\0' e >&2; head -c 3000000 /dev/zero | tr '\\0' o; "
      "echo log > out.log");
  ASSERT_FALSE(outcome);
  ASSERT_EQ(outcome.error().kind, SimErrorKind::failed);
  const std::string& last = outcome.error().messages.back().text;
  // The tail: the log's line, the 256 KiB kept of the error output, then of the output.
  const std::string kept_err(262144, 'e');
  const std::string kept_out(262144, 'o');
  EXPECT_EQ(last, "ngspice wrote no results (log / " + kept_err + " / " + kept_out + ").");
}

TEST_F(FakeNgspice, FilesGrowingPastTheirLimitsWhileRunning) {
  struct Case {
    const char* file;
    const char* what;
  };
  for (const Case c : {Case{"out.raw", "results"}, Case{"out.log", "log"}}) {
    SCOPED_TRACE(c.file);
    auto l = limits();
    l.max_results = 1 << 20;
    l.max_log = 1 << 20;
    const auto start = std::chrono::steady_clock::now();
    const auto outcome =
        run(std::string("head -c 1048577 /dev/zero > ") + c.file + "; sleep 60", l);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), kv_sim::SimError::too_much_output(c.what, 1 << 20));
    EXPECT_FALSE(run_folders_left());
  }
  // Exactly at the limit both pass while running.
  auto l = limits();
  l.max_results = 1 << 20;
  l.max_log = 1 << 20;
  const auto outcome = run("head -c 1048576 /dev/zero > out.raw; head -c 1048576 /dev/zero > "
                           "out.log; sleep 0.3; exit 4",
                           l);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, SimErrorKind::failed);
}

TEST_F(FakeNgspice, ResultsAtTheLimitAreReadOneByteMoreIsTooMuch) {
  const std::string body = "cp " + ngspice_run_fixture("tran-binary.raw") + " out.raw";
  const auto size = fs::file_size(ngspice_run_fixture("tran-binary.raw"));
  auto l = limits();
  l.max_results = size;
  EXPECT_TRUE(run(body, l));
  l.max_results = size - 1;
  const auto over = run(body, l);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), kv_sim::SimError::too_much_output("results", size - 1));
  EXPECT_FALSE(run_folders_left());
}

TEST_F(FakeNgspice, ResultsEndingEarlyGiveOneWarning) {
  const std::string two_vars =
      "Title: t\nPlotname: Transient Analysis\nFlags: real\nNo. Variables: 2\n"
      "No. Points: 3\nVariables:\n 0 time time\n 1 v(a) voltage\nValues:\n 0 1 2\n";
  std::ofstream(root_ / "short.raw") << two_vars << two_vars;
  const auto outcome = run("cp " + (root_ / "short.raw").string() + " out.raw");
  ASSERT_TRUE(outcome) << sim_error_text(outcome.error());
  ASSERT_EQ(outcome->plots.size(), 2u);
  EXPECT_TRUE(outcome->plots[0].ends_early && outcome->plots[1].ends_early);
  ASSERT_EQ(outcome->messages.size(), 1u);
  EXPECT_EQ(outcome->messages[0],
            (kv_sim::Message{MessageLevel::warning, "ngspice's results end early: the last "
                                                    "analysis stopped before it finished."}));

  const auto unreadable = run("echo 'Title: x' > out.raw; echo 'Flags: unpadded' >> out.raw");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind, SimErrorKind::raw);
  EXPECT_TRUE(unreadable.error().message.starts_with("ngspice's results file can't be read: "))
      << unreadable.error().message;
}

TEST_F(FakeNgspice, TimeLimitReportsTheLimit) {
  auto l = limits();
  l.time_limit = 1500ms;
  const auto start = std::chrono::steady_clock::now();
  const auto outcome = run("sleep 60", l);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), kv_sim::SimError::timed_out(1.5));
  EXPECT_GE(took, 1500ms);
  EXPECT_LT(took, 5s);
  EXPECT_FALSE(run_folders_left());
}

// Whichever way a run ends, what ngspice started is gone afterwards.
TEST_F(FakeNgspice, NothingItStartedOutlivesTheRun) {
  struct Case {
    const char* name;
    std::string tail;  // after the grandchild started
    bool cancel;
    SimErrorKind kind;
  };
  const std::string results = "cp " + ngspice_run_fixture("tran-binary.raw") + " out.raw; ";
  const Case cases[] = {
      {"exit with results", results + "exit 0", false, SimErrorKind::setup},
      {"exit without", "exit 1", false, SimErrorKind::failed},
      {"time limit", "sleep 60", false, SimErrorKind::timedOut},
      {"cancelled", "sleep 60", true, SimErrorKind::cancelled},
      {"log limit", "head -c 2000 /dev/zero > out.log; sleep 60", false,
       SimErrorKind::tooMuchOutput},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto l = limits();
    l.time_limit = 1s;
    l.max_log = 1000;
    std::thread canceller;
    if (c.cancel) {
      l.cancel.emplace();
      canceller = std::thread([flag = *l.cancel] {
        std::this_thread::sleep_for(300ms);
        flag.stop();
      });
    }
    // The grandchild holds the output pipes open, as a stray process would: the
    // readers end, and the run returns, only once it is gone.
    const auto start = std::chrono::steady_clock::now();
    const auto outcome = run("sleep 60 & echo $! > " + note("grandchild") + "; " + c.tail, l);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    if (canceller.joinable()) canceller.join();
    if (c.kind == SimErrorKind::setup) {
      EXPECT_TRUE(outcome);
    } else {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error().kind, c.kind);
    }
    const pid_t grandchild = std::stoi(slurp(note("grandchild")));
    EXPECT_TRUE(dies_within(grandchild, 1000ms));
    EXPECT_FALSE(run_folders_left());
  }
}

TEST_F(FakeNgspice, CancelEndsItPromptly) {
  auto l = limits();
  l.cancel.emplace();
  std::chrono::steady_clock::time_point stopped;
  std::thread canceller([&, flag = *l.cancel] {
    std::this_thread::sleep_for(300ms);
    stopped = std::chrono::steady_clock::now();
    flag.stop();
  });
  const auto outcome = run("sleep 60", l);
  const auto returned = std::chrono::steady_clock::now();
  canceller.join();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, SimErrorKind::cancelled);
  EXPECT_LT(returned - stopped, 250ms);  // against a 60 s run; slack for a loaded machine
  EXPECT_FALSE(run_folders_left());
}

// With children reaped behind our back the state question fails: the run says so
// and still leaves nothing of ngspice's running.
TEST_F(FakeNgspice, AFailedStateQuestionStillEndsTheGroup) {
  struct sigaction ignore {}, old{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGCHLD, &ignore, &old);
  const auto start = std::chrono::steady_clock::now();
  const auto outcome = run("sleep 60 & echo $! > " + note("grandchild") + "; exit 0");
  // The grandchild holds the output pipes: the readers end only once it is gone.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ::sigaction(SIGCHLD, &old, nullptr);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, SimErrorKind::io);
  EXPECT_TRUE(outcome.error().message.starts_with("Couldn't wait for ngspice in " +
                                                  (root_ / "cache" / "sim").string() + "/run-"))
      << outcome.error().message;
  EXPECT_TRUE(outcome.error().message.ends_with(": No child processes (os error 10)."));
  EXPECT_TRUE(dies_within(std::stoi(slurp(note("grandchild"))), 1000ms));
  EXPECT_FALSE(run_folders_left());
}

TEST_F(FakeNgspice, EstimateAtTheLimitRunsOneByteMoreMakesNoFolder) {
  const std::uint64_t estimate = kv_sim::estimate_results_size(prepared_);
  ASSERT_EQ(estimate, 24u);
  auto l = limits();
  l.max_results = estimate - 1;
  const auto refused = run("touch " + note("started"), l);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kv_sim::SimError::too_large(estimate, estimate - 1));
  EXPECT_FALSE(fs::exists(l.folder));
  EXPECT_FALSE(fs::exists(note("started")));
  l.max_results = estimate;
  const auto ran = run("touch " + note("started"), l);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().kind, SimErrorKind::failed);
  EXPECT_TRUE(fs::exists(note("started")));
}

TEST_F(FakeNgspice, StartAndFolderFailures) {
  const fs::path missing = root_ / "nowhere" / "ngspice";
  const auto not_started = kv_sim::run_simulation(launcher_, missing, prepared_, limits());
  ASSERT_FALSE(not_started);
  EXPECT_EQ(not_started.error(),
            kv_sim::SimError::io("Couldn't start ngspice (" + missing.string() +
                                 "): No such file or directory (os error 2)."));
  EXPECT_FALSE(run_folders_left());

  std::ofstream(root_ / "file") << "x";
  auto l = limits();
  l.folder = root_ / "file" / "sim";
  const auto no_folder = run("true", l);
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(),
            kv_sim::SimError::io("Couldn't make a folder for the simulation in " +
                                 l.folder.string() + ": Not a directory (os error 20)."));
}

TEST(RunFolderName, NineDigitNanosAndACounterThatKeepsNamesApart) {
  using std::chrono::system_clock;
  const system_clock::time_point at{std::chrono::duration_cast<system_clock::duration>(
      std::chrono::seconds(1'700'000'000) + std::chrono::nanoseconds(4'567))};
  const std::string a = kv_sim::run_folder_name(at);
  const std::string b = kv_sim::run_folder_name(at);
  const std::string prefix = "run-" + std::to_string(::getpid()) + "-000004567-";
  ASSERT_TRUE(a.starts_with(prefix)) << a;
  ASSERT_TRUE(b.starts_with(prefix)) << b;
  EXPECT_EQ(std::stoull(b.substr(prefix.size())), std::stoull(a.substr(prefix.size())) + 1);
  const std::string before = kv_sim::run_folder_name(system_clock::time_point{} - 5s);
  EXPECT_NE(before.find("-000000000-"), std::string::npos) << before;
}

TEST(LogTail, LastThreeNonEmptyTrimmedLinesOfLogThenOutput) {
  EXPECT_EQ(kv_sim::log_tail("", ""), "");
  EXPECT_EQ(kv_sim::log_tail(" a \n\n\u00a0\n", "b"), "a / b");
  EXPECT_EQ(kv_sim::log_tail("1\n2\n3\n4\n", "\n5\n"), "3 / 4 / 5");
  EXPECT_EQ(kv_sim::log_tail("1\r\n2", ""), "1 / 2");
}

TEST(VersionInBanner, FirstNgspiceWordDecides) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"** ngspice-45.2, Circuit level", "45.2"},
      {"ngspice-44", "44"},
      {"******\n** ngspice-39 : Circuit level simulation program", "39"},
      {"x ngspice- ngspice-40", std::nullopt},
      {"(ngspice-) ngspice-) ngspice-40", std::nullopt},
      {"Ngspice-40 ngspice-41", "41"},
      {"a\u2003ngspice-42\u2003b", "42"},
      {"no banner", std::nullopt},
  };
  for (const auto& [text, version] : cases) {
    EXPECT_EQ(kv_sim::version_in_banner(text), version) << text;
  }
}

TEST_F(FakeNgspice, VersionQuery) {
  struct Case {
    std::string body;
    std::optional<std::string> version;
    std::string failure;
  };
  const std::string p = (root_ / "ngspice").string();
  const Case cases[] = {
      {"[ \"$1\" = -v ] && echo '** ngspice-45.2, Circuit level'", "45.2", ""},
      {"echo nothing; echo '** ngspice-44 :' >&2", "44", ""},
      {"echo 'ngspice-43'; exit 1", "43", ""},
      {"echo 'ngspice-) ngspice-40'", std::nullopt, p + " didn't say which ngspice it is (exit 0)."},
      {"exit 7", std::nullopt, p + " didn't say which ngspice it is (exit 7)."},
      {"kill -9 $$", std::nullopt, p + " didn't say which ngspice it is (killed by signal 9)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto got = kv_sim::ngspice_version(launcher_, program(c.body));
    if (c.version) {
      ASSERT_TRUE(got) << sim_error_text(got.error());
      EXPECT_EQ(*got, *c.version);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), kv_sim::SimError::io(c.failure));
    }
  }
}

TEST_F(FakeNgspice, VersionQueryGivesUpAfterTenSeconds) {
  const auto start = std::chrono::steady_clock::now();
  const auto got = kv_sim::ngspice_version(
      launcher_, program("sleep 60 & echo $! > " + note("grandchild") + "; sleep 60"));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), kv_sim::SimError::timed_out(10));
  EXPECT_GE(took, 10s);
  EXPECT_LT(took, 13s);
  EXPECT_TRUE(dies_within(std::stoi(slurp(note("grandchild"))), 1000ms));
}

TEST(NgspiceVersion, DebiansNgspice) {
  if (std::system("command -v ngspice >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ngspice";
  kv_process::ProcessLauncher launcher;
  const auto program = kv_process::find_in_path("ngspice");
  ASSERT_TRUE(program);
  const auto version = kv_sim::ngspice_version(launcher, *program);
  ASSERT_TRUE(version) << sim_error_text(version.error());
  EXPECT_TRUE(std::regex_match(*version, std::regex("[0-9]+(\\.[0-9]+)*"))) << *version;
}

}  // namespace
