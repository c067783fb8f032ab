// The parent side of the PDF reader, with small fake child programs and the real one.

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <fstream>
#include <thread>

#include "datasheets/project.hpp"
#include "datasheets/worker.hpp"
#include "datasheets_fixture.hpp"
#include "kv-process/tests/process_probe.hpp"
#include "platform/runtime.hpp"

namespace {

using namespace korvane::datasheets;
using korvane::CancellationToken;

korvane::Runtime& datasheets_worker_runtime() {
  static korvane::Runtime instance(korvane::RuntimeOptions{2, {}});
  return instance;
}

// A shell script standing in for the child; it notes its own pid and that of anything it
// leaves running in `pids`.
struct Fake {
  korvane::testing::TempDir dir;
  Worker worker(const std::string& script) const {
    return Worker{"/bin/sh", {"-c", "echo $$ >> " + pids().string() + "; " + script}};
  }
  std::filesystem::path pids() const { return dir.path() / "pids"; }
  // Every pid the run noted is gone: the child reaped, what it started killed (a killed
  // grandchild may linger a moment as a zombie until the system's init reaps it).
  void expect_none_left() const {
    std::ifstream in(pids());
    int pid = 0, seen = 0;
    while (in >> pid) {
      ++seen;
      EXPECT_FALSE(running(pid)) << "process " << pid << " is still there";
    }
    EXPECT_GT(seen, 0);
  }
  static bool running(int pid) { return !kv_process::testing::dies_within(pid, std::chrono::seconds(2)); }
};

JobResult run(const Worker& worker, std::chrono::milliseconds limit,
              CancellationToken token = CancellationToken()) {
  return datasheets_worker_runtime().block_on(run_job(datasheets_worker_runtime(), korvane::testing::datasheet_launcher(), worker,
                                    ReadJob{"/x.pdf"}, limit, std::move(token)));
}

std::string datasheets_worker_error_of(const JobResult& result) { return result ? std::string("<answer>") : result.error(); }

const std::string TEXT = R"({"text":{"title":null,"count":1,"pages":["a"]}})";

TEST(DatasheetWorker, LimitText) {
  const std::pair<std::uint64_t, std::string> cases[] = {
      {61, "61 seconds"}, {60, "1 minute"}, {180, "3 minutes"}, {0, "0 seconds"},
      {120, "2 minutes"}, {90, "90 seconds"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(limit_text(seconds), text);
}

TEST(DatasheetWorker, VerdictsOfFakeChildren) {
  struct Case {
    std::string script;
    std::string error;  // empty: a text answer
  };
  const std::string stopped(READER_STOPPED);
  const Case cases[] = {
      {"cat >/dev/null; printf '%s' '" + TEXT + "'", ""},
      {"cat >/dev/null; printf '%s' '" + TEXT + "'; exit 1", stopped},
      {"cat >/dev/null; printf '%s' '" + TEXT + "'; exit 3", stopped},
      {"cat >/dev/null; exit 0", stopped},
      {"cat >/dev/null; printf '%s' '" + TEXT + " more'", stopped},
      {"cat >/dev/null; printf '%s' '{\"failed\":\"it is larger than 50 MB\"}'; exit 1",
       "it is larger than 50 MB"},
      // 97 MiB: past the parent's cap, cut and unreadable.
      {"cat >/dev/null; head -c 101711872 /dev/zero", stopped},
      // The job reaches the child whole: it echoes what it was given as its reason.
      {R"sh(job=$(cat); printf '{"failed":"%s"}' "$(printf '%s' "$job" | tr '"' "'")")sh",
       "{'job':'read','path':'/x.pdf'}"},
  };
  for (const auto& c : cases) {
    Fake fake;
    const auto result = run(fake.worker(c.script), std::chrono::seconds(30));
    EXPECT_EQ(result ? std::string() : result.error(), c.error) << c.script;
    if (c.error.empty()) {
      ASSERT_TRUE(result);
      EXPECT_EQ(std::get<TextAnswer>(*result).text.pages, std::vector<std::string>{"a"});
    }
    fake.expect_none_left();
  }
}

TEST(DatasheetWorker, TimeLimitKillsTheChildAndWhatItStarted) {
  Fake fake;
  const auto worker = fake.worker("sleep 30 & echo $! >> " + fake.pids().string() + "; wait");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(datasheets_worker_error_of(run(worker, std::chrono::milliseconds(300))),
            "reading it took longer than Korvane allows (0 seconds)");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  fake.expect_none_left();
  // A limit of 0 times out even a child that answers at once.
  Fake quick;
  EXPECT_EQ(datasheets_worker_error_of(run(quick.worker("printf '%s' '" + TEXT + "'"), std::chrono::milliseconds(0))),
            "reading it took longer than Korvane allows (0 seconds)");
}

TEST(DatasheetWorker, CancelKillsTheChild) {
  Fake fake;
  CancellationToken token;
  std::thread canceller([token] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    token.cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(datasheets_worker_error_of(run(fake.worker("sleep 30 & echo $! >> " + fake.pids().string() + "; wait"),
                         std::chrono::seconds(30), token)),
            READ_CANCELLED);
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  fake.expect_none_left();
  // Already cancelled: the cancel sentence wins over a limit of 0.
  CancellationToken cancelled;
  cancelled.cancel();
  Fake other;
  EXPECT_EQ(datasheets_worker_error_of(run(other.worker("sleep 30"), std::chrono::milliseconds(0), cancelled)),
            READ_CANCELLED);
}

TEST(DatasheetWorker, StartFailures) {
  const std::string start = "Korvane couldn't start its PDF reader (";
  for (const std::filesystem::path& program : {std::filesystem::path("/nonexistent/korvane"),
                                              std::filesystem::path()}) {
    const auto error = datasheets_worker_error_of(run(Worker{program, {"--read-pdf"}}, std::chrono::seconds(5)));
    EXPECT_TRUE(error.starts_with(start) && error.ends_with(").")) << error;
    // The wrapper keeps a sentence that names Korvane.
    EXPECT_EQ(datasheet_error_text(error), error);
  }
  // A path that is not UTF-8 can't be written into a job; nothing starts.
  Fake fake;
  auto result = datasheets_worker_runtime().block_on(run_job(datasheets_worker_runtime(), korvane::testing::datasheet_launcher(),
                                           fake.worker("exit 0"), ReadJob{"/x\xff.pdf"},
                                           std::chrono::seconds(5), CancellationToken()));
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("UTF-8"), std::string::npos) << result.error();
  EXPECT_FALSE(std::filesystem::exists(fake.pids()));
}

TEST(DatasheetWorker, WrappersExpectTheirAnswerKind) {
  auto answering = [](JobResult answer) -> JobRunner {
    return [answer](Job, std::chrono::milliseconds, CancellationToken) -> korvane::Task<JobResult> {
      co_return answer;
    };
  };
  const std::string stopped = "The datasheet couldn't be read: " + std::string(READER_STOPPED) + ".";
  auto text = datasheets_worker_runtime().block_on(read_pdf_text(answering(PicturesAnswer{{}}), "/x.pdf", {}));
  EXPECT_EQ(text ? std::string() : text.error(), stopped);
  auto pictures = datasheets_worker_runtime().block_on(
      read_page_pictures(answering(TextAnswer{}), "/x.pdf", {1}, 100, {}));
  EXPECT_EQ(pictures ? std::string() : pictures.error(), stopped);
  auto large = datasheets_worker_runtime().block_on(
      read_pdf_text(answering(std::unexpected(std::string("it is larger than 50 MB"))), "/x.pdf", {}));
  EXPECT_EQ(large ? std::string() : large.error(), "The datasheet couldn't be read: it is larger than 50 MB.");
  auto cancelled = datasheets_worker_runtime().block_on(
      read_pdf_text(answering(std::unexpected(std::string(READ_CANCELLED))), "/x.pdf", {}));
  EXPECT_EQ(cancelled ? std::string() : cancelled.error(), READ_CANCELLED);
}

TEST(DatasheetWorker, ReadsThroughTheRealChild) {
  const auto runner = job_runner(datasheets_worker_runtime(), korvane::testing::datasheet_launcher(),
                                 Worker{KORVANE_BIN, {"--read-pdf"}});
  auto text = datasheets_worker_runtime().block_on(read_pdf_text(runner, korvane::testing::pdf_path("simple"), {}));
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(text->count, 2u);
  EXPECT_EQ(text->title, "LM358 Dual Amplifier");
  auto pictures = datasheets_worker_runtime().block_on(
      read_page_pictures(runner, korvane::testing::pdf_path("simple"), {1}, 64, {}));
  ASSERT_TRUE(pictures) << pictures.error();
  ASSERT_EQ(pictures->size(), 1u);
  EXPECT_TRUE(pictures->front().starts_with("iVBORw0KGgo"));  // Base64 of the PNG signature
  EXPECT_FALSE(own_worker().program.empty());
}

}  // namespace
