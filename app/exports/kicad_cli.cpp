#include "exports/kicad_cli.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include "kv-kicad/discovery/discovery.hpp"
#include "kv-process/unique_fd.hpp"

namespace korvane::exports {
namespace {

using kv_3d::KicadRunResult;
using End = KicadRunResult::End;

// Whatever the pipe holds now goes to the log; false once the pipe has closed.
bool drain(kv_process::UniqueFd& pipe, int log) {
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(pipe.get(), buf, sizeof buf);
    if (n > 0) {
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(log, buf + done, static_cast<std::size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;  // a log that takes no more: the output is dropped, the run goes on
        done += w;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    pipe.reset();
    return false;
  }
}

std::uint32_t exit_code_of(const kv_process::ExitStatus& status) {
  if (status.code) return static_cast<std::uint32_t>(*status.code);
  return 128u + static_cast<std::uint32_t>(status.signal.value_or(0));
}

}  // namespace

KicadRunResult run_kicad_cli(kv_process::ProcessLauncher& launcher, const kv_3d::KicadRun& run) {
  kv_process::UniqueFd log(::open(run.log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  if (!log) return {End::start_failed, 0, std::strerror(errno)};
  kv_process::ProcessSpec spec;
  spec.program = run.program;
  spec.args = run.args;
  spec.working_dir = run.working_dir;
  spec.in = kv_process::Stdio::null;
  spec.out = kv_process::Stdio::pipe;
  spec.err = kv_process::Stdio::pipe;
  auto started = launcher.spawn(spec);
  if (!started) return {End::start_failed, 0, started.error()};
  kv_process::Child& child = *started;
  for (kv_process::UniqueFd* pipe : {&child.stdout_pipe(), &child.stderr_pipe()}) {
    const int flags = ::fcntl(pipe->get(), F_GETFL);
    if (flags >= 0) ::fcntl(pipe->get(), F_SETFL, flags | O_NONBLOCK);
  }
  const auto deadline = std::chrono::steady_clock::now() + run.deadline;
  for (;;) {
    pollfd fds[2];
    nfds_t count = 0;
    for (kv_process::UniqueFd* pipe : {&child.stdout_pipe(), &child.stderr_pipe()})
      if (*pipe) fds[count++] = pollfd{pipe->get(), POLLIN, 0};
    if (count > 0) {
      if (::poll(fds, count, 50) < 0 && errno != EINTR) {
        const std::string error = std::strerror(errno);
        child.kill_group();
        (void)child.wait();
        return {End::watch_failed, 0, error};
      }
    } else {
      ::usleep(50'000);
    }
    for (kv_process::UniqueFd* pipe : {&child.stdout_pipe(), &child.stderr_pipe()})
      if (*pipe) drain(*pipe, log.get());
    if (auto status = child.try_wait_ending_group()) {
      for (kv_process::UniqueFd* pipe : {&child.stdout_pipe(), &child.stderr_pipe()})
        if (*pipe) drain(*pipe, log.get());
      if (!status->code && !status->signal)
        return {End::watch_failed, 0, std::strerror(status->error)};
      return {End::exited, exit_code_of(*status), ""};
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      child.kill_group();
      (void)child.wait();
      return {End::timed_out, 0, ""};
    }
  }
}

kv_3d::ConverterSettings model_converter_settings(std::weak_ptr<kv_process::ProcessLauncher> launcher,
                                                  std::filesystem::path cache_dir) {
  kv_3d::ConverterSettings settings;
  settings.cache_dir = std::move(cache_dir);
  settings.locate = []() -> std::optional<std::filesystem::path> {
    if (auto cli = kv_kicad::kicad_cli_path()) return std::filesystem::path(*cli);
    return std::nullopt;
  };
  settings.runner = [launcher = std::move(launcher)](const kv_3d::KicadRun& run) -> KicadRunResult {
    const auto held = launcher.lock();
    if (!held) return {End::start_failed, 0, "the program is closing"};
    return run_kicad_cli(*held, run);
  };
  return settings;
}

}  // namespace korvane::exports
