// Phase timing: the line's form, and the switch read once per process through
// a probe program run with and without KV_FAB_TIMINGS.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "kv-fab/timing.hpp"

namespace kv_fab {
namespace {

using std::chrono::nanoseconds;

TEST(TimingLine, Format) {
  struct Case {
    nanoseconds elapsed;
    std::string line;
  };
  const std::vector<Case> cases = {
      {nanoseconds{250'000'000}, "kv-fab    0.250 s  plan\n"},
      {nanoseconds{499'999}, "kv-fab    0.000 s  plan\n"},
      {nanoseconds{0}, "kv-fab    0.000 s  plan\n"},
      {nanoseconds{-5}, "kv-fab    0.000 s  plan\n"},  // a clock read earlier than the start
      {nanoseconds{12345'678'900'000}, "kv-fab 12345.679 s  plan\n"},  // wider than the field, in full
      {nanoseconds{9999'999'000'000}, "kv-fab 9999.999 s  plan\n"},
      {nanoseconds{3'000'000'001}, "kv-fab    3.000 s  plan\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(timing_line(c.elapsed, "plan"), c.line);
  EXPECT_EQ(timing_line(nanoseconds{1'500'000}, "  write a b.gbr"), "kv-fab    0.002 s    write a b.gbr\n");
}

// What the probe writes to standard error, run with the variable set to the
// value, or without it.
std::vector<std::string> probe_lines(const std::string& mode, const char* value) {
  const std::string env = value == nullptr ? "env -u KV_FAB_TIMINGS " : std::string("env KV_FAB_TIMINGS='") + value + "' ";
  const std::string command = env + "'" KV_FAB_TIMING_PROBE "' " + mode + " 2>&1 >/dev/null";
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {"could not run the probe"};
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  std::vector<std::string> lines;
  for (std::size_t from = 0, nl; from < out.size(); from = nl + 1) {
    nl = out.find('\n', from);
    if (nl == std::string::npos) {
      lines.push_back("unterminated: " + out.substr(from));
      break;
    }
    lines.push_back(out.substr(from, nl - from));
  }
  return lines;
}

// The labels of lines of the timing form; any other line as it is.
std::vector<std::string> labels(const std::vector<std::string>& lines) {
  static const std::regex form("kv-fab [ 0-9]{3}[0-9]\\.[0-9]{3} s  (.*)");
  std::vector<std::string> out;
  for (const auto& line : lines) {
    std::smatch m;
    out.push_back(std::regex_match(line, m, form) ? m[1].str() : "not a timing line: " + line);
  }
  return out;
}

TEST(PhaseTimer, OnWhenPresentWhateverTheValue) {
  for (const char* value : {"", "0", "false", "1"})
    EXPECT_EQ(labels(probe_lines("nested", value)),
              (std::vector<std::string>{"  expected nets", "plan", "package"}))
        << "value '" << value << "'";
  EXPECT_TRUE(probe_lines("nested", nullptr).empty());
}

TEST(PhaseTimer, AnEarlyReturnStillEndsEveryOpenTimer) {
  EXPECT_EQ(labels(probe_lines("failing", "")), (std::vector<std::string>{"  artwork", "plan", "package"}));
  EXPECT_TRUE(probe_lines("failing", nullptr).empty());
}

TEST(PhaseTimer, WorkerLinesComeWholeBeforeTheirPhase) {
  const auto got = labels(probe_lines("threads", ""));
  ASSERT_EQ(got.size(), 10u);
  std::vector<std::string> workers(got.begin(), got.begin() + 8);
  std::sort(workers.begin(), workers.end());
  for (int i = 0; i < 8; ++i) EXPECT_EQ(workers[static_cast<std::size_t>(i)], "  write file" + std::to_string(i) + std::string(200, 'x'));
  EXPECT_EQ(got[8], "write");
  EXPECT_EQ(got[9], "package");
}

TEST(PhaseTimer, TheJobStepsTimeEachFileAndTheirPhase) {
  auto got = labels(probe_lines("write", ""));
  ASSERT_EQ(got.size(), 5u);
  std::sort(got.begin(), got.begin() + 2);  // the writers end in any order
  EXPECT_EQ(got, (std::vector<std::string>{"  write a.gbr", "  write b.txt", "write", "zip and unzip", "package"}));
  // A failed write still ends its timers, and nothing later starts.
  got = labels(probe_lines("fail", ""));
  ASSERT_EQ(got.size(), 4u);
  std::sort(got.begin(), got.begin() + 2);
  EXPECT_EQ(got, (std::vector<std::string>{"  write a.gbr", "  write b.txt", "write", "package"}));
  EXPECT_TRUE(probe_lines("write", nullptr).empty());
}

TEST(PhaseTimer, TheSwitchIsReadOncePerProcess) {
  // Set after the first timer: still off. Removed after it: still on.
  EXPECT_TRUE(probe_lines("set-later", nullptr).empty());
  EXPECT_EQ(labels(probe_lines("set-later", "")), (std::vector<std::string>{"later", "package"}));
}

TEST(PhaseTimer, ThePackageJobTimesItsPhases) {
  // A refused plan ends its own timers and the job's, and nothing else starts.
  EXPECT_EQ(labels(probe_lines("refused", "")), (std::vector<std::string>{"  artwork", "plan", "package"}));
  auto got = labels(probe_lines("package", ""));
  const auto write = std::find(got.begin(), got.end(), "write");
  ASSERT_NE(write, got.end());
  const auto first_file = std::find_if(got.begin(), got.end(), [](const std::string& l) { return l.starts_with("  write "); });
  std::vector<std::string> files(first_file, write);
  std::sort(files.begin(), files.end());  // the writers end in any order
  EXPECT_EQ(files, (std::vector<std::string>{"  write README.txt", "  write probe.GBL", "  write probe.GBO",
                                             "  write probe.GBS", "  write probe.GKO", "  write probe.GTL",
                                             "  write probe.GTO", "  write probe.GTS", "  write probe.ipc"}));
  got.erase(first_file, write);
  // The file checks and the net check run side by side: between reading the
  // files and the names check, in any order.
  const auto read = std::find(got.begin(), got.end(), "  read the files");
  const auto names = std::find(got.begin(), got.end(), "  check names");
  ASSERT_LT(read, names);
  std::vector<std::string> checks(read + 1, names);
  std::sort(checks.begin(), checks.end());
  EXPECT_EQ(checks, (std::vector<std::string>{"  check nets", "  check probe.GBL", "  check probe.GBO",
                                              "  check probe.GBS", "  check probe.GKO", "  check probe.GTL",
                                              "  check probe.GTO", "  check probe.GTS", "  check probe.ipc"}));
  got.erase(read + 1, names);
  EXPECT_EQ(got, (std::vector<std::string>{"  artwork", "  expected nets", "plan", "write", "zip and unzip",
                                           "  read the files", "  check names", "read-back", "package"}));
  EXPECT_TRUE(probe_lines("package", nullptr).empty());
}

}  // namespace
}  // namespace kv_fab
