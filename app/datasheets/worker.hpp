#pragma once

// The parent side of the PDF reader: one child per job, fed the job, read to its end
// within a time limit while the caller's token is watched, and every outcome turned into
// the answer or one sentence.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "datasheets/protocol.hpp"
#include "platform/async_sync.hpp"
#include "platform/task.hpp"

namespace korvane {
class Runtime;
}
namespace kv_process {
class ProcessLauncher;
}

namespace korvane::datasheets {

// How to start the child: this program's own executable and ["--read-pdf"].
struct Worker {
  std::filesystem::path program;  // empty when it couldn't be found
  std::vector<std::string> args{std::string(READ_PDF_ARG)};
};

// The worker of this program, from /proc/self/exe; read once at start-up.
Worker own_worker();

using JobResult = std::expected<Answer, std::string>;  // text or pictures, or a sentence
// How a job reaches a child: run_job over a runtime and launcher, or a stand-in.
using JobRunner =
    std::function<Task<JobResult>(Job job, std::chrono::milliseconds limit, CancellationToken token)>;

inline constexpr auto TEXT_LIMIT = std::chrono::seconds(120);
inline constexpr auto PICTURES_LIMIT = std::chrono::seconds(60);

// The limit as the time-out sentence shows it: "61 seconds", "1 minute", "3 minutes".
std::string limit_text(std::uint64_t seconds);

// Starts a child for the job on the runtime's blocking pool and waits for it; the child
// is killed and reaped whenever the run ends early. A "failed" answer comes back as its
// sentence, so success is text or pictures.
Task<JobResult> run_job(Runtime& runtime, kv_process::ProcessLauncher& launcher, Worker worker,
                        Job job, std::chrono::milliseconds limit, CancellationToken token);

// run_job bound to a runtime, a launcher and a worker.
JobRunner job_runner(Runtime& runtime, kv_process::ProcessLauncher& launcher, Worker worker);

// The text of a PDF (120 s) and pictures of its pages (60 s); every failure is worded by
// datasheet_error_text.
Task<std::expected<Text, std::string>> read_pdf_text(const JobRunner& run,
                                                     std::filesystem::path pdf,
                                                     CancellationToken token);
Task<std::expected<std::vector<std::string>, std::string>> read_page_pictures(
    const JobRunner& run, std::filesystem::path pdf, std::vector<std::uint64_t> pages,
    std::uint32_t width, CancellationToken token);

}  // namespace korvane::datasheets
