#pragma once

// Child processes: outside programs and copies of this program. Every child starts in a
// process group of its own, so a time limit or a cancel ends it together with whatever
// it started; no descriptor of ours reaches a child except its three standard streams.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-process/stop_flag.hpp"
#include "kv-process/unique_fd.hpp"

namespace kv_process {

inline constexpr std::string_view INVALID_ENV_NAME =
    "An environment variable needs a name without \"=\" or NUL characters.";
inline constexpr std::string_view INVALID_ENV_VALUE =
    "An environment variable's value cannot hold a NUL character.";

enum class Stdio { null, pipe, inherit };

struct ProcessSpec {
  // A path containing "/" is used as given; a bare name is looked up in PATH.
  std::filesystem::path program;
  std::vector<std::string> args;  // after the program name
  std::optional<std::filesystem::path> working_dir;
  // Added to this process's environment; a name given here replaces the inherited value
  // and a name given twice keeps its last value. An empty name, a name holding '=' or
  // NUL, or a value holding NUL makes spawn fail (INVALID_ENV_NAME, INVALID_ENV_VALUE).
  std::vector<std::pair<std::string, std::string>> env;
  // Inherited variables whose names begin with one of these prefixes, ASCII letters
  // compared without regard to case, are not passed on; `env` may still add such a name.
  std::vector<std::string> drop_env_prefixes;
  Stdio in = Stdio::null;
  Stdio out = Stdio::pipe;
  Stdio err = Stdio::pipe;
  // The child is killed when its launcher (and so this process) goes away.
  bool die_with_parent = true;
};

struct ExitStatus {
  std::optional<int> code;    // set when the child exited
  std::optional<int> signal;  // set when a signal ended it
  // Neither is set when the child's state couldn't be read; this is then the error number.
  int error = 0;
  bool success() const { return code && *code == 0; }
  std::string describe() const;  // "exit code 3" or "signal 9"
};

// How a limited wait ended.
enum class RunEnd { exited, timed_out, cancelled, too_much_output };

struct Finished {
  RunEnd end = RunEnd::exited;
  ExitStatus status;
};

// The first executable file (not a folder) named `name` in a folder of PATH, in PATH's
// order; an empty entry is the current folder. The launcher resolves a bare program
// name with it.
std::optional<std::filesystem::path> find_in_path(std::string_view name);

class Child {
 public:
  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  // A child that was neither waited for nor detached is killed with its group and reaped,
  // so a dropped handle never leaves a process behind.
  ~Child();

  pid_t pid() const { return pid_; }
  UniqueFd& stdin_pipe() { return in_; }
  UniqueFd& stdout_pipe() { return out_; }
  UniqueFd& stderr_pipe() { return err_; }

  // Asks without waiting. When the question itself fails (the child is no longer ours to
  // reap), what is left of its group is killed all the same, and the answer holds the
  // error: a failed question never leaves a process of the child's behind.
  std::optional<ExitStatus> try_wait();
  ExitStatus wait();
  // Once the child has exited, kills what is left of its process group (processes it
  // started and left running), then reaps it; nothing while it still runs. `block` waits
  // for the exit. The group is killed before reaping, while the exited child still holds
  // the group's id, so the signal cannot reach a newcomer that reused it.
  std::optional<ExitStatus> try_wait_ending_group(bool block = false);
  // Waits until the child exits, the deadline passes or the flag is set; in the last two
  // cases the whole group is killed first, and with `end_group_on_exit` also after a
  // normal exit. Checks about every 5 milliseconds.
  Finished wait_limited(std::optional<std::chrono::steady_clock::time_point> deadline,
                        const StopFlag* cancel, bool end_group_on_exit = false);
  // SIGKILL to the child's whole process group (nothing once it has been reaped).
  void kill_group();
  // Fire and forget: a small thread reaps the child when it ends.
  void detach();

 private:
  friend class ProcessLauncher;
  Child(pid_t pid, UniqueFd in, UniqueFd out, UniqueFd err)
      : pid_(pid), in_(std::move(in)), out_(std::move(out)), err_(std::move(err)) {}
  pid_t pid_ = -1;  // -1 once reaped or detached
  std::optional<ExitStatus> status_;
  UniqueFd in_, out_, err_;
};

// Starts children. The kernel ties a child's "die with parent" signal to the thread that
// forked it, not to the process, so every fork happens on the launcher's own thread,
// which lives as long as the launcher: a child must not die because some short-lived pool
// thread that asked for it retired. Keep one launcher for the application's lifetime.
class ProcessLauncher {
 public:
  ProcessLauncher();
  ~ProcessLauncher();
  ProcessLauncher(const ProcessLauncher&) = delete;
  ProcessLauncher& operator=(const ProcessLauncher&) = delete;

  // The started child, or the system's message for why it could not start.
  std::expected<Child, std::string> spawn(const ProcessSpec& spec);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

struct RunOptions {
  std::string input;  // written to the child's standard input, which is then closed
  std::optional<std::chrono::milliseconds> time_limit;
  std::optional<StopFlag> cancel;
  std::size_t output_limit = std::size_t{64} << 20;  // standard output and error together
};

struct RunOutput {
  Finished finished;
  std::string out;
  std::string err;
};

// Runs a program to its end, feeding its input and collecting both output streams.
// The ProcessSpec's standard streams are taken as pipes. A time limit, the cancel flag or
// output past the limit kill the child's whole group and say so in `finished.end`; after
// a normal exit, members of its group still running are killed too, so a run leaves
// nothing behind.
std::expected<RunOutput, std::string> run_process(ProcessLauncher& launcher, ProcessSpec spec,
                                                  const RunOptions& options);

}  // namespace kv_process
