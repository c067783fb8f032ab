// Starting ngspice, watching it and reading what it left: the version query and
// the simulation run.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <thread>

#include "kv-model/text.hpp"
#include "kv-process/os_error.hpp"
#include "kv-sim/analyses.hpp"
#include "kv-sim/log.hpp"
#include "kv-sim/run.hpp"

namespace kv_sim {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using kv_process::Child;
using kv_process::ExitStatus;
using kv_process::ProcessLauncher;
using kv_process::UniqueFd;

constexpr std::size_t PIPE_CHUNK = 8192;
constexpr std::size_t PIPE_KEPT = 262144;
constexpr auto VERSION_LIMIT = 10s;
constexpr auto VERSION_POLL = 10ms;
constexpr auto RUN_POLL = 5ms;
constexpr auto SIZE_CHECK_EVERY = 50ms;

std::string path_text(const fs::path& path) { return kv_model::lossy_utf8(path.string()); }

// Drains one pipe of the child to its end on a thread of its own, keeping the
// first bytes. The reader owns its buffer and is always joined before it goes, so
// no thread outlives the run or writes into memory that is gone.
class PipeReader {
 public:
  PipeReader() = default;
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;
  ~PipeReader() { join(); }

  // Starts the thread on the pipe; the system's error when it can't.
  std::optional<std::string> start(UniqueFd fd) {
    try {
      thread_ = std::thread([this, fd = std::move(fd)] { drain(fd.get()); });
    } catch (const std::system_error& error) {
      return error.code().message();
    }
    return std::nullopt;
  }

  // Waits for the end of the stream and answers what was kept, as text.
  std::string text() {
    join();
    return kv_model::lossy_utf8(bytes_);
  }

 private:
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  void drain(int fd) {
    char chunk[PIPE_CHUNK];
    while (true) {  // ends at the end of the stream or on a failed read
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n <= 0) return;
      const std::size_t room = PIPE_KEPT - std::min(PIPE_KEPT, bytes_.size());
      bytes_.append(chunk, std::min(room, static_cast<std::size_t>(n)));
    }
  }

  std::string bytes_;
  std::thread thread_;
};

// A started ngspice with its two readers. Leaving it by any path kills the
// child's whole process group, reaps the child, then joins both readers: their
// pipes close once nothing of the group is left.
struct Running {
  std::optional<Child> child;
  PipeReader out;
  PipeReader err;
  ~Running() {
    if (child) {
      child->kill_group();
      child->wait();
    }
  }
};

// Starts the command with both readers, or the failure the user reads.
std::expected<void, SimError> spawn_ngspice(ProcessLauncher& launcher,
                                            const kv_process::ProcessSpec& spec,
                                            const fs::path& program, Running& running) {
  auto started = launcher.spawn(spec);
  const auto failure = [&](const std::string& error) {
    return std::unexpected(
        SimError::io("Couldn't start ngspice (" + path_text(program) + "): " + error + "."));
  };
  if (!started) return failure(started.error());
  running.child.emplace(std::move(*started));
  if (auto error = running.out.start(std::move(running.child->stdout_pipe()))) {
    return failure(*error);
  }
  if (auto error = running.err.start(std::move(running.child->stderr_pipe()))) {
    return failure(*error);
  }
  return {};
}

// A state question that failed answers neither an exit code nor a signal.
bool question_failed(const ExitStatus& status) { return !status.code && !status.signal; }

// Writes a whole file; the error number on failure.
int write_whole_file(const fs::path& path, std::string_view bytes) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) return errno;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return fd.close_checked() == 0 ? 0 : errno;
}

// Up to `limit` bytes from the start of a file, with the error number when it
// couldn't be opened or a read failed (what was read before is kept).
struct FileStart {
  std::string bytes;
  int error = 0;
};

FileStart read_file_start(const fs::path& path, std::uint64_t limit) {
  FileStart read;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    read.error = errno;
    return read;
  }
  char chunk[65536];
  while (read.bytes.size() < limit) {
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(sizeof chunk, limit - read.bytes.size()));
    const ssize_t n = ::read(fd.get(), chunk, want);
    if (n < 0) {
      read.error = errno;
      break;
    }
    if (n == 0) break;
    read.bytes.append(chunk, static_cast<std::size_t>(n));
  }
  return read;
}

// The log file's first bytes as text: a log that can't be opened is empty, one
// whose reading fails is what was read.
std::string read_log(const fs::path& path, std::uint64_t limit) {
  return kv_model::lossy_utf8(read_file_start(path, limit).bytes);
}

SimError cancelled_error() {
  SimError error;
  error.kind = SimErrorKind::cancelled;
  return error;
}

std::optional<std::uint64_t> size_of(const fs::path& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) return std::nullopt;
  return size;
}

double seconds_of(std::chrono::nanoseconds d) {
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
  return static_cast<double>(whole.count()) + static_cast<double>((d - whole).count()) / 1e9;
}

// Removes the run folder with everything in it when the run leaves, unless kept.
struct FolderGuard {
  fs::path path;
  bool keep = false;
  ~FolderGuard() {
    if (keep) return;
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

std::atomic<std::uint64_t> run_counter{0};

}  // namespace

kv_process::ProcessSpec ngspice_command(const fs::path& program) {
  kv_process::ProcessSpec spec;
  spec.program = program;
  spec.drop_env_prefixes = {"SPICE_", "NGSPICE_"};
  spec.in = kv_process::Stdio::null;
  spec.out = kv_process::Stdio::pipe;
  spec.err = kv_process::Stdio::pipe;
  return spec;
}

std::optional<std::string> version_in_banner(std::string_view text) {
  constexpr std::string_view PREFIX = "ngspice-";
  std::size_t at = 0;
  while (at < text.size()) {  // one word per turn
    while (at < text.size()) {
      const auto c = kv_model::decode_utf8(text, at);
      if (!kv_model::is_white_space(c.code)) break;
      at += c.size == 0 ? 1 : c.size;
    }
    const std::size_t begin = at;
    while (at < text.size()) {
      const auto c = kv_model::decode_utf8(text, at);
      if (kv_model::is_white_space(c.code)) break;
      at += c.size == 0 ? 1 : c.size;
    }
    const std::string_view word = text.substr(begin, at - begin);
    if (!word.starts_with(PREFIX)) continue;
    std::string_view version = word.substr(PREFIX.size());
    while (!version.empty()) {
      const char last = version.back();
      const bool alphanumeric =
          (last >= '0' && last <= '9') || (last >= 'a' && last <= 'z') || (last >= 'A' && last <= 'Z');
      if (alphanumeric) break;
      version.remove_suffix(1);
    }
    if (version.empty()) return std::nullopt;
    return std::string(version);
  }
  return std::nullopt;
}

std::string exit_status_text(const ExitStatus& status) {
  if (status.code) return "exit code: " + std::to_string(*status.code);
  if (status.signal) return "killed by signal " + std::to_string(*status.signal);
  return "an unknown status";
}

std::expected<std::string, SimError> ngspice_version(ProcessLauncher& launcher,
                                                     const fs::path& program) {
  auto spec = ngspice_command(program);
  spec.args = {"-v"};
  Running running;
  const auto start = Clock::now();
  if (auto started = spawn_ngspice(launcher, spec, program, running); !started) {
    return std::unexpected(started.error());
  }
  ExitStatus status;
  while (true) {  // ends at the exit, a failed question or the time limit
    if (auto ended = running.child->try_wait_ending_group()) {
      status = *ended;
      break;
    }
    if (Clock::now() - start > VERSION_LIMIT) {
      return std::unexpected(SimError::timed_out(seconds_of(VERSION_LIMIT)));
    }
    std::this_thread::sleep_for(VERSION_POLL);
  }
  if (question_failed(status)) {
    return std::unexpected(SimError::io("Couldn't wait for " + path_text(program) + ": " +
                                        kv_process::os_error_text(status.error) + "."));
  }
  const std::string out = running.out.text();
  const std::string err = running.err.text();
  if (auto version = version_in_banner(out + "\n" + err)) return *version;
  const std::string how =
      status.code ? "exit " + std::to_string(*status.code) : exit_status_text(status);
  return std::unexpected(
      SimError::io(path_text(program) + " didn't say which ngspice it is (" + how + ")."));
}

std::string run_folder_name(std::chrono::system_clock::time_point now) {
  const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
  const long long nanos = since.count() < 0 ? 0 : since.count() % 1'000'000'000;
  char digits[16];
  std::snprintf(digits, sizeof digits, "%09lld", nanos);
  return "run-" + std::to_string(::getpid()) + "-" + digits + "-" +
         std::to_string(run_counter.fetch_add(1));
}

std::string log_tail(std::string_view log, std::string_view out) {
  std::vector<std::string_view> lines;
  for (const std::string_view text : {log, out}) {
    std::size_t at = 0;
    while (at <= text.size()) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      const std::string_view line = kv_model::trim_white_space(text.substr(at, end - at));
      if (!line.empty()) lines.push_back(line);
      at = end + 1;
    }
  }
  std::string tail;
  for (std::size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i) {
    if (!tail.empty()) tail += " / ";
    tail += lines[i];
  }
  return tail;
}

std::expected<RunOutcome, SimError> run_simulation(ProcessLauncher& launcher,
                                                   const fs::path& ngspice,
                                                   const PreparedSimulation& prepared,
                                                   const RunLimits& limits) {
  const std::uint64_t estimate = estimate_results_size(prepared);
  if (estimate > limits.max_results) {
    return std::unexpected(SimError::too_large(estimate, limits.max_results));
  }
  return run_ngspice(launcher, ngspice, prepared.text, prepared, limits);
}

std::expected<RunOutcome, SimError> run_ngspice(ProcessLauncher& launcher,
                                                const fs::path& ngspice,
                                                std::string_view netlist,
                                                const PreparedSimulation& prepared,
                                                const RunLimits& limits) {
  const fs::path folder = limits.folder / run_folder_name(std::chrono::system_clock::now());
  {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
      return std::unexpected(SimError::io("Couldn't make a folder for the simulation in " +
                                          path_text(limits.folder) + ": " +
                                          kv_process::os_error_text(error.value()) + "."));
    }
  }
  // Declared before the process, so the folder goes only once nothing of the run
  // can write into it any more.
  FolderGuard guard{folder};
  const auto step_failure = [&](std::string_view step, int error) {
    return std::unexpected(SimError::io("Couldn't " + std::string(step) + " in " +
                                        path_text(folder) + ": " +
                                        kv_process::os_error_text(error) + "."));
  };
  if (const int error = write_whole_file(folder / "circuit.cir", netlist)) {
    return step_failure("write the netlist", error);
  }
  if (const int error = write_whole_file(folder / ".spiceinit",
                                         "* Korvane: binary results\nset filetype=binary\n")) {
    return step_failure("write ngspice's settings", error);
  }

  auto spec = ngspice_command(ngspice);
  spec.args = {"-b", "-r", "out.raw", "-o", "out.log", "circuit.cir"};
  spec.working_dir = folder;
  const fs::path raw_path = folder / "out.raw";
  const fs::path log_path = folder / "out.log";
  Running running;
  const auto start = Clock::now();
  if (auto started = spawn_ngspice(launcher, spec, ngspice, running); !started) {
    return std::unexpected(started.error());
  }
  auto last_size_check = Clock::now();
  ExitStatus status;
  while (true) {  // ends at the exit, a failed question, the cancel flag or a limit
    // Once it has exited, whatever it left running in its group is killed before
    // it is reaped.
    if (auto ended = running.child->try_wait_ending_group()) {
      status = *ended;
      break;
    }
    // The stops: leaving kills the group, reaps ngspice and joins the readers.
    if (limits.cancel && limits.cancel->is_stopped()) {
      return std::unexpected(cancelled_error());
    }
    const auto now = Clock::now();
    if (now - start > limits.time_limit) {
      return std::unexpected(SimError::timed_out(seconds_of(limits.time_limit)));
    }
    if (now - last_size_check > SIZE_CHECK_EVERY) {
      last_size_check = now;
      if (const auto size = size_of(raw_path); size && *size > limits.max_results) {
        return std::unexpected(SimError::too_much_output("results", limits.max_results));
      }
      if (const auto size = size_of(log_path); size && *size > limits.max_log) {
        return std::unexpected(SimError::too_much_output("log", limits.max_log));
      }
    }
    std::this_thread::sleep_for(RUN_POLL);
  }
  const auto elapsed = Clock::now() - start;
  if (question_failed(status)) {
    // The layer has already killed what was left of ngspice's group.
    return step_failure("wait for ngspice", status.error);
  }

  RunOutcome outcome;
  outcome.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
  const std::string out = running.out.text();
  const std::string err = running.err.text();
  outcome.log = read_log(log_path, limits.max_log);
  if (!kv_model::trim_white_space(err).empty()) {
    outcome.log += '\n';
    outcome.log += err;
  }
  outcome.messages = classify_ngspice_log(outcome.log, &prepared);

  const auto raw_size = size_of(raw_path);
  if (!raw_size || status.code != 0) {
    const bool has_error =
        std::any_of(outcome.messages.begin(), outcome.messages.end(),
                    [](const Message& m) { return m.level == MessageLevel::error; });
    if (!has_error) {
      const std::string tail = log_tail(outcome.log, out);
      outcome.messages.push_back(
          {MessageLevel::error, status.code == 0
                                    ? "ngspice wrote no results (" + tail + ")."
                                    : "ngspice stopped with " + exit_status_text(status) + " (" +
                                          tail + ")."});
    }
    return std::unexpected(SimError::failed(std::move(outcome.messages)));
  }
  if (*raw_size > limits.max_results) {
    return std::unexpected(SimError::too_much_output("results", limits.max_results));
  }
  const FileStart raw = read_file_start(raw_path, *raw_size);
  if (raw.error != 0) return step_failure("read ngspice's results", raw.error);
  auto plots = read_spice_raw(raw.bytes);
  if (!plots) {
    SimError error;
    error.kind = SimErrorKind::raw;
    error.message = std::move(plots.error());
    return std::unexpected(std::move(error));
  }
  outcome.plots = std::move(*plots);
  if (std::any_of(outcome.plots.begin(), outcome.plots.end(),
                  [](const RawPlot& plot) { return plot.ends_early; })) {
    outcome.messages.push_back(
        {MessageLevel::warning,
         "ngspice's results end early: the last analysis stopped before it finished."});
  }
  if (limits.keep_folder) {
    guard.keep = true;
    outcome.folder = folder;
  }
  return outcome;
}

}  // namespace kv_sim
