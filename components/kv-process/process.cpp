#include "kv-process/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "kv-process/os_error.hpp"

extern char** environ;

namespace kv_process {

std::string ExitStatus::describe() const {
  if (code) return "exit code " + std::to_string(*code);
  if (signal) return "signal " + std::to_string(*signal);
  return "unknown status";
}

namespace {

ExitStatus decode_status(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
  return status;
}

pid_t waitpid_retrying(pid_t pid, int* raw, int flags) {
  pid_t rc;
  do {
    rc = ::waitpid(pid, raw, flags);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

// Descriptors given to a child must not sit on 0, 1 or 2 (if this process closed its own
// standard streams), or the child's dup2 calls would overwrite one stream with another.
bool lift_above_stdio(UniqueFd& fd) {
  if (fd.get() > 2) return true;
  const int lifted = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (lifted < 0) return false;
  fd.reset(lifted);
  return true;
}

// A pipe whose ends are both close-on-exec: only the child's dup2 makes a stream of it.
bool make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  return lift_above_stdio(read_end) && lift_above_stdio(write_end);
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

// Everything the forked child needs, prepared beforehand: between fork and exec only
// async-signal-safe system calls run.
struct Launch {
  std::string program;
  std::vector<std::string> arg_storage;
  std::vector<std::string> env_storage;
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::string working_dir;
  bool has_working_dir = false;
  bool die_with_parent = true;
  int child_fds[3] = {-1, -1, -1};  // sources for the child's 0, 1, 2
  int error_write = -1;

  // Results.
  pid_t pid = -1;
  int error = 0;
  bool done = false;
};

[[noreturn]] void child_fail(int error_fd, int error) {
  // The parent reads the errno; a short or failed write still ends the child.
  [[maybe_unused]] ssize_t ignored = ::write(error_fd, &error, sizeof error);
  ::_exit(127);
}

void close_from(int first, int last) {
  if (first > last) return;
  if (::syscall(SYS_close_range, static_cast<unsigned>(first), static_cast<unsigned>(last), 0u) ==
      0) {
    return;
  }
  // Kernels without close_range: close one by one up to the descriptor limit.
  struct rlimit limit {};
  long top = 65536;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    top = static_cast<long>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
  }
  for (long fd = first; fd <= std::min<long>(last, top); ++fd) ::close(static_cast<int>(fd));
}

[[noreturn]] void exec_child(const Launch& launch, pid_t parent) {
  const int error_fd = launch.error_write;
  // Signal state is inherited across exec; the child starts clean.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction deflt {};
  deflt.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &deflt, nullptr);
  }
  if (::setpgid(0, 0) != 0) child_fail(error_fd, errno);
  if (launch.die_with_parent) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_fail(error_fd, errno);
    // The parent may have gone before the signal was armed.
    if (::getppid() != parent) ::_exit(127);
  }
  for (int target = 0; target < 3; ++target) {
    if (::dup2(launch.child_fds[target], target) < 0) child_fail(error_fd, errno);
  }
  if (launch.has_working_dir && ::chdir(launch.working_dir.c_str()) != 0) {
    child_fail(error_fd, errno);
  }
  // Descriptors opened without close-on-exec by any thread or library end here.
  close_from(3, error_fd - 1);
  close_from(error_fd + 1, INT32_MAX);
  ::execve(launch.program.c_str(), launch.argv.data(), launch.envp.data());
  child_fail(error_fd, errno);
}

// Runs on the launcher's thread.
void fork_and_exec(Launch& launch) {
  UniqueFd error_read, error_write;
  if (!make_pipe(error_read, error_write)) {
    launch.error = errno;
    return;
  }
  launch.error_write = error_write.get();
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    launch.error = errno;
    return;
  }
  if (pid == 0) exec_child(launch, parent);
  error_write.reset();
  int child_error = 0;
  ssize_t got;
  do {
    got = ::read(error_read.get(), &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  if (got > 0) {
    // The exec failed: collect the child and report its reason.
    int raw = 0;
    waitpid_retrying(pid, &raw, 0);
    launch.error = got == static_cast<ssize_t>(sizeof child_error) ? child_error : EIO;
    return;
  }
  launch.pid = pid;
}

}  // namespace

std::optional<std::filesystem::path> find_in_path(std::string_view name) {
  const char* path = ::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {  // one pass over a finite string
    const std::size_t colon = dirs.find(':');
    std::string candidate(dirs.substr(0, colon));
    if (candidate.empty()) candidate = ".";
    candidate += '/';
    candidate += name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

struct ProcessLauncher::Impl {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<Launch*> queue;
  bool stopping = false;
  std::thread thread;

  void run() {
    std::unique_lock lock(mutex);
    while (true) {
      cv.wait(lock, [&] { return stopping || !queue.empty(); });
      if (queue.empty()) return;
      Launch* launch = queue.front();
      queue.pop_front();
      lock.unlock();
      fork_and_exec(*launch);
      lock.lock();
      launch->done = true;
      cv.notify_all();
    }
  }
};

ProcessLauncher::ProcessLauncher() : impl_(std::make_unique<Impl>()) {
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

ProcessLauncher::~ProcessLauncher() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->cv.notify_all();
  impl_->thread.join();
}

std::expected<Child, std::string> ProcessLauncher::spawn(const ProcessSpec& spec) {
  Launch launch;
  const std::string program = spec.program.string();
  if (program.empty()) return std::unexpected(os_error_text(ENOENT));
  if (program.find('/') == std::string::npos) {
    auto found = find_in_path(program);
    if (!found) return std::unexpected(os_error_text(ENOENT));
    launch.program = found->string();
  } else {
    launch.program = program;
  }
  launch.arg_storage.push_back(program);
  for (const auto& arg : spec.args) launch.arg_storage.push_back(arg);
  for (auto& arg : launch.arg_storage) launch.argv.push_back(arg.data());
  launch.argv.push_back(nullptr);

  // An addition that cannot be one NAME=value entry is refused rather than passed on
  // mangled (a NUL would cut the entry short, a '=' would move it to another name).
  for (const auto& [name, value] : spec.env) {
    if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string::npos) {
      return std::unexpected(std::string(INVALID_ENV_NAME));
    }
    if (value.find('\0') != std::string::npos) {
      return std::unexpected(std::string(INVALID_ENV_VALUE));
    }
  }
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    const bool replaced = std::any_of(spec.env.begin(), spec.env.end(),
                                      [&](const auto& kv) { return kv.first == name; });
    const bool dropped =
        std::any_of(spec.drop_env_prefixes.begin(), spec.drop_env_prefixes.end(),
                    [&](const std::string& prefix) { return starts_with_ignoring_case(name, prefix); });
    if (!replaced && !dropped) launch.env_storage.emplace_back(text);
  }
  // A name given twice keeps its last value.
  for (std::size_t i = 0; i < spec.env.size(); ++i) {
    const auto& [name, value] = spec.env[i];
    const bool given_later =
        std::any_of(spec.env.begin() + static_cast<std::ptrdiff_t>(i) + 1, spec.env.end(),
                    [&](const auto& kv) { return kv.first == name; });
    if (!given_later) launch.env_storage.push_back(name + "=" + value);
  }
  for (auto& entry : launch.env_storage) launch.envp.push_back(entry.data());
  launch.envp.push_back(nullptr);

  if (spec.working_dir) {
    launch.has_working_dir = true;
    launch.working_dir = spec.working_dir->string();
  }
  launch.die_with_parent = spec.die_with_parent;

  UniqueFd null_fd;
  UniqueFd child_side[3];
  UniqueFd parent_side[3];
  const Stdio modes[3] = {spec.in, spec.out, spec.err};
  for (int i = 0; i < 3; ++i) {
    switch (modes[i]) {
      case Stdio::inherit:
        launch.child_fds[i] = i;
        break;
      case Stdio::null:
        if (!null_fd) {
          null_fd.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
          if (!null_fd || !lift_above_stdio(null_fd)) return std::unexpected(os_error_text(errno));
        }
        launch.child_fds[i] = null_fd.get();
        break;
      case Stdio::pipe: {
        const bool ok = i == 0 ? make_pipe(child_side[i], parent_side[i])
                               : make_pipe(parent_side[i], child_side[i]);
        if (!ok) return std::unexpected(os_error_text(errno));
        launch.child_fds[i] = child_side[i].get();
        break;
      }
    }
  }

  {
    std::unique_lock lock(impl_->mutex);
    impl_->queue.push_back(&launch);
    impl_->cv.notify_all();
    impl_->cv.wait(lock, [&] { return launch.done; });
  }
  if (launch.pid < 0) return std::unexpected(os_error_text(launch.error));
  return Child(launch.pid, std::move(parent_side[0]), std::move(parent_side[1]),
               std::move(parent_side[2]));
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(std::move(other.status_)),
      in_(std::move(other.in_)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)) {}

Child::~Child() {
  if (pid_ > 0) {
    kill_group();
    wait();
  }
}

std::optional<ExitStatus> Child::try_wait() {
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  int raw = 0;
  const pid_t rc = waitpid_retrying(pid_, &raw, WNOHANG);
  if (rc == pid_) {
    status_ = decode_status(raw);
    pid_ = -1;
  } else if (rc < 0) {
    // Someone else reaped it (or children are reaped for us): nothing left to wait for,
    // but processes it started may still run in its group, which keeps the group's id
    // from being reused while they live.
    status_ = ExitStatus{};
    status_->error = errno;
    kill_group();
    pid_ = -1;
  }
  return status_;
}

ExitStatus Child::wait() {
  if (status_) return *status_;
  if (pid_ <= 0) return ExitStatus{};
  int raw = 0;
  const pid_t rc = waitpid_retrying(pid_, &raw, 0);
  if (rc == pid_) {
    status_ = decode_status(raw);
  } else {
    status_ = ExitStatus{};
    status_->error = errno;
    kill_group();
  }
  pid_ = -1;
  return *status_;
}

std::optional<ExitStatus> Child::try_wait_ending_group(bool block) {
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  siginfo_t info{};
  int rc;
  do {
    rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return try_wait();              // not ours to wait for any more
  if (info.si_pid == 0) return std::nullopt;  // still running
  kill_group();
  return wait();
}

void Child::kill_group() {
  // Only before reaping: afterwards the group's id could name someone else's processes.
  if (pid_ > 0) ::kill(-pid_, SIGKILL);
}

Finished Child::wait_limited(std::optional<std::chrono::steady_clock::time_point> deadline,
                             const StopFlag* cancel, bool end_group_on_exit) {
  using namespace std::chrono_literals;
  while (true) {  // ends at the child's exit, the deadline or the flag
    if (auto status = end_group_on_exit ? try_wait_ending_group() : try_wait()) {
      return {RunEnd::exited, *status};
    }
    RunEnd end = RunEnd::exited;
    if (cancel != nullptr && cancel->is_stopped()) end = RunEnd::cancelled;
    if (deadline && std::chrono::steady_clock::now() >= *deadline) end = RunEnd::timed_out;
    if (end != RunEnd::exited) {
      kill_group();
      return {end, wait()};
    }
    if (!deadline && cancel == nullptr) {
      return {RunEnd::exited,
              end_group_on_exit ? try_wait_ending_group(true).value_or(ExitStatus{}) : wait()};
    }
    std::this_thread::sleep_for(5ms);
  }
}

void Child::detach() {
  in_.reset();
  out_.reset();
  err_.reset();
  if (pid_ <= 0) return;
  const pid_t pid = std::exchange(pid_, -1);
  try {
    std::thread([pid] {
      int raw = 0;
      waitpid_retrying(pid, &raw, 0);
    }).detach();
  } catch (const std::system_error&) {
    // No thread for reaping: the child stays a zombie until this process ends, which is
    // harmless next to failing the caller's already-started action.
  }
}

std::expected<RunOutput, std::string> run_process(ProcessLauncher& launcher, ProcessSpec spec,
                                                  const RunOptions& options) {
  using Clock = std::chrono::steady_clock;
  spec.in = Stdio::pipe;
  spec.out = Stdio::pipe;
  spec.err = Stdio::pipe;
  auto started = launcher.spawn(spec);
  if (!started) return std::unexpected(std::move(started.error()));
  Child child = std::move(*started);
  const std::optional<Clock::time_point> deadline =
      options.time_limit ? std::optional(Clock::now() + *options.time_limit) : std::nullopt;
  const StopFlag* cancel = options.cancel ? &*options.cancel : nullptr;

  for (UniqueFd* fd : {&child.stdin_pipe(), &child.stdout_pipe(), &child.stderr_pipe()}) {
    ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) | O_NONBLOCK);
  }
  // A child that stops reading would make our write raise SIGPIPE; keep it pending on
  // this thread only and consume it, so the write just reports EPIPE.
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);

  RunOutput output;
  std::string_view pending_input = options.input;
  if (pending_input.empty()) child.stdin_pipe().reset();
  bool exited = false;
  char buffer[65536];
  while (true) {  // ends at exit with streams closed, the deadline, the flag or the limit
    RunEnd stop = RunEnd::exited;
    if (cancel != nullptr && cancel->is_stopped()) stop = RunEnd::cancelled;
    if (deadline && Clock::now() >= *deadline) stop = RunEnd::timed_out;
    if (stop != RunEnd::exited) {
      child.kill_group();
      output.finished = {stop, child.wait()};
      break;
    }
    pollfd fds[3];
    nfds_t count = 0;
    if (child.stdin_pipe()) fds[count++] = {child.stdin_pipe().get(), POLLOUT, 0};
    if (child.stdout_pipe()) fds[count++] = {child.stdout_pipe().get(), POLLIN, 0};
    if (child.stderr_pipe()) fds[count++] = {child.stderr_pipe().get(), POLLIN, 0};
    if (count == 0 || exited) {
      // Output still open after the exit belongs to a grandchild that kept the stream;
      // what the child itself wrote is already in the pipe, so take what is there.
      if (!exited) {
        output.finished = child.wait_limited(deadline, cancel, true);
        break;
      }
    }
    const int rc = ::poll(fds, count, exited ? 0 : 5);
    if (rc < 0 && errno != EINTR) {
      child.kill_group();
      output.finished = {RunEnd::exited, child.wait()};
      break;
    }
    bool got_data = false;
    bool over_limit = false;
    for (nfds_t i = 0; i < count && rc > 0; ++i) {
      if (fds[i].revents == 0) continue;
      if (child.stdin_pipe() && fds[i].fd == child.stdin_pipe().get()) {
        const ssize_t n = ::write(fds[i].fd, pending_input.data(),
                                  std::min<std::size_t>(pending_input.size(), sizeof buffer));
        if (n > 0) pending_input.remove_prefix(static_cast<std::size_t>(n));
        if (n < 0 && errno == EPIPE) {
          const timespec zero{};
          ::sigtimedwait(&pipe_set, nullptr, &zero);
        }
        if (pending_input.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
          child.stdin_pipe().reset();
        }
        continue;
      }
      const bool is_out = child.stdout_pipe() && fds[i].fd == child.stdout_pipe().get();
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (is_out ? output.out : output.err).append(buffer, static_cast<std::size_t>(n));
        got_data = true;
        if (output.out.size() + output.err.size() > options.output_limit) over_limit = true;
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        (is_out ? child.stdout_pipe() : child.stderr_pipe()).reset();
      }
    }
    if (over_limit) {
      child.kill_group();
      output.finished = {RunEnd::too_much_output, child.wait()};
      break;
    }
    if (exited) {
      if (!got_data) {
        output.finished = {RunEnd::exited, *child.try_wait()};
        break;
      }
      continue;
    }
    if (child.try_wait_ending_group()) exited = true;
  }
  ::pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  return output;
}

}  // namespace kv_process
