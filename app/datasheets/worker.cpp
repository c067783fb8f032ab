#include "datasheets/worker.hpp"

#include <unistd.h>

#include <cstring>
#include <system_error>

#include "datasheets/project.hpp"
#include "platform/process.hpp"
#include "platform/runtime.hpp"

namespace korvane::datasheets {

Worker own_worker() {
  std::error_code error;
  Worker worker;
  worker.program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) worker.program.clear();
  return worker;
}

std::string limit_text(std::uint64_t seconds) {
  if (seconds == 0 || seconds % 60 != 0) return std::to_string(seconds) + " seconds";
  if (seconds == 60) return "1 minute";
  return std::to_string(seconds / 60) + " minutes";
}

namespace {

std::string start_failure(std::string_view error) {
  return "Korvane couldn't start its PDF reader (" + std::string(error) + ").";
}

}  // namespace

Task<JobResult> run_job(Runtime& runtime, kv_process::ProcessLauncher& launcher, Worker worker,
                        Job job, std::chrono::milliseconds limit, CancellationToken token) {
  auto input = write_job(job);
  if (!input) co_return std::unexpected(std::move(input.error()));
  if (worker.program.empty()) co_return std::unexpected(start_failure(std::strerror(ENOENT)));
  ProcessSpec spec;
  spec.program = worker.program;
  spec.args = worker.args;
  spec.env = {{PARENT_VAR, std::to_string(::getpid())}};
  spec.err = Stdio::null;
  RunOptions options;
  options.input = std::move(*input);
  options.time_limit = limit;
  StopFlag stop;
  options.cancel = stop;
  options.output_limit = ANSWER_LIMIT;
  // The child runs on the blocking pool under the process layer's limited wait: it is
  // killed with its group at the limit or when the flag is raised, and always reaped.
  auto handle = runtime.spawn_blocking(
      [&launcher, spec = std::move(spec), options = std::move(options)]() mutable {
        return run_process(launcher, std::move(spec), options);
      });
  auto race = until_cancelled(handle.join(), token);
  auto joined = co_await std::move(race);
  const bool cancelled = !joined.has_value();
  if (cancelled) {
    stop.stop();
    auto rejoin = handle.join();
    joined.emplace(co_await std::move(rejoin));
    co_return std::unexpected(std::string(READ_CANCELLED));
  }
  if (!*joined) co_return std::unexpected(std::string(READER_STOPPED));
  auto& ran = **joined;
  if (!ran) co_return std::unexpected(start_failure(ran.error()));
  switch (ran->finished.end) {
    case RunEnd::timed_out:
      co_return std::unexpected(
          "reading it took longer than Korvane allows (" +
          limit_text(static_cast<std::uint64_t>(
              std::chrono::duration_cast<std::chrono::seconds>(limit).count())) +
          ")");
    case RunEnd::cancelled: co_return std::unexpected(std::string(READ_CANCELLED));
    case RunEnd::too_much_output: co_return std::unexpected(std::string(READER_STOPPED));
    case RunEnd::exited: break;
  }
  const ExitStatus& status = ran->finished.status;
  co_return judge_answer(ran->out, status.code ? *status.code : -1);
}

JobRunner job_runner(Runtime& runtime, kv_process::ProcessLauncher& launcher, Worker worker) {
  return [&runtime, &launcher, worker = std::move(worker)](
             Job job, std::chrono::milliseconds limit, CancellationToken token) {
    return run_job(runtime, launcher, worker, std::move(job), limit, std::move(token));
  };
}

Task<std::expected<Text, std::string>> read_pdf_text(const JobRunner& run,
                                                     std::filesystem::path pdf,
                                                     CancellationToken token) {
  auto running = run(ReadJob{pdf.string()}, TEXT_LIMIT, std::move(token));
  auto answer = co_await std::move(running);
  if (!answer) co_return std::unexpected(datasheet_error_text(answer.error()));
  if (auto* text = std::get_if<TextAnswer>(&*answer)) co_return std::move(text->text);
  co_return std::unexpected(datasheet_error_text(READER_STOPPED));
}

Task<std::expected<std::vector<std::string>, std::string>> read_page_pictures(
    const JobRunner& run, std::filesystem::path pdf, std::vector<std::uint64_t> pages,
    std::uint32_t width, CancellationToken token) {
  auto running = run(DrawJob{pdf.string(), std::move(pages), width}, PICTURES_LIMIT,
                     std::move(token));
  auto answer = co_await std::move(running);
  if (!answer) co_return std::unexpected(datasheet_error_text(answer.error()));
  if (auto* pictures = std::get_if<PicturesAnswer>(&*answer))
    co_return std::move(pictures->pictures);
  co_return std::unexpected(datasheet_error_text(READER_STOPPED));
}

}  // namespace korvane::datasheets
