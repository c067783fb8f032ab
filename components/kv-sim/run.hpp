// The one failure record of a simulation, whatever stage raised it, and the
// remarks that go with a run.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-process/process.hpp"
#include "kv-sim/raw.hpp"

namespace kv_sim {

struct PreparedSimulation;

enum class MessageLevel : std::uint8_t { error, warning, info };

std::string_view message_level_name(MessageLevel level);

struct Message {
  MessageLevel level = MessageLevel::error;
  std::string text;
  friend bool operator==(const Message&, const Message&) = default;
};

// In the order the front end knows them; the name is what it sees as "kind".
enum class SimErrorKind : std::uint8_t {
  setup,
  notFound,
  io,
  timedOut,
  cancelled,
  tooMuchOutput,
  tooLarge,
  failed,
  raw,
};

std::string_view sim_error_kind_name(SimErrorKind kind);

// Only the fields of its kind are meaningful: `message` for setup, notFound, io
// and raw (a finished sentence); `seconds` for timedOut; `what` and `limit` for
// tooMuchOutput; `estimate` and `limit` for tooLarge; `messages` for failed.
struct SimError {
  SimErrorKind kind = SimErrorKind::setup;
  std::string message;
  double seconds = 0;
  std::string what;
  std::uint64_t limit = 0;
  std::uint64_t estimate = 0;
  std::vector<Message> messages;

  static SimError setup(std::string message);
  static SimError not_found(std::string message);
  static SimError io(std::string message);
  static SimError timed_out(double seconds);
  static SimError too_much_output(std::string what, std::uint64_t limit);
  static SimError too_large(std::uint64_t estimate, std::uint64_t limit);
  static SimError failed(std::vector<Message> messages);
  friend bool operator==(const SimError&, const SimError&) = default;
};

// The sentence the user reads for a failure.
std::string sim_error_text(const SimError& error);

// What a finished ngspice run hands to the results stage.
struct RunOutcome {
  std::vector<RawPlot> plots;
  // The log's messages, then the run's own warning when results end early.
  std::vector<Message> messages;
  // "out.log" as read (at most `max_log` bytes), then a line feed and ngspice's
  // error output when that isn't blank.
  std::string log;
  // The run folder, kept only when asked for.
  std::optional<std::filesystem::path> folder;
  // From just before ngspice started to the poll that saw it end.
  std::chrono::nanoseconds elapsed{0};
};

// What the caller allows one run.
struct RunLimits {
  // Where run folders are made; made itself when missing.
  std::filesystem::path folder;
  std::chrono::nanoseconds time_limit = std::chrono::seconds(60);
  // The largest results, for the estimate before the run and for "out.raw".
  std::uint64_t max_results = std::uint64_t{64} << 20;
  // The largest "out.log" while running, and how much of it is read afterwards.
  std::uint64_t max_log = std::uint64_t{4} << 20;
  std::optional<kv_process::StopFlag> cancel;
  // A successful run keeps its folder and says where it is.
  bool keep_folder = false;
};

// The environment variable that points at an ngspice folder or program.
inline constexpr std::string_view NGSPICE_VARIABLE = "KORVANE_NGSPICE";

// The first ngspice program in a folder: the folder itself, then "bin", then
// "Spice64/bin", each tried for "ngspice_con.exe", "ngspice.exe", "ngspice".
std::optional<std::filesystem::path> find_ngspice_in(const std::filesystem::path& folder);

// The ngspice program: from KORVANE_NGSPICE alone when it is set and not empty;
// else from the first candidate (a folder searched, a file taken as it is), else
// "ngspice" on PATH.
std::expected<std::filesystem::path, SimError> locate_ngspice(
    std::span<const std::filesystem::path> candidates);

// The ngspice program with this process's environment less every variable whose
// name, ASCII letters in upper case, begins with "SPICE_" or "NGSPICE_"; no
// arguments, no working folder. Standard input none, both outputs piped.
kv_process::ProcessSpec ngspice_command(const std::filesystem::path& program);

// The version in a banner: the first white-space separated word that begins with
// "ngspice-", less that prefix and any trailing characters that aren't ASCII
// letters or digits; none when there is no such word or nothing is left of it.
std::optional<std::string> version_in_banner(std::string_view text);

// Runs the program with "-v" (10 s at most) and answers its version.
std::expected<std::string, SimError> ngspice_version(kv_process::ProcessLauncher& launcher,
                                                     const std::filesystem::path& program);

// How a finished child ended, for the user: "exit code: 3" or "killed by signal 9".
std::string exit_status_text(const kv_process::ExitStatus& status);

// A fresh run folder's name, "run-{pid}-{nanos}-{counter}": the nanoseconds of the
// wall clock's second in nine digits and a counter taken once per call, so two names
// made within one nanosecond still differ.
std::string run_folder_name(std::chrono::system_clock::time_point now);

// The last three non-empty trimmed lines of the log and then of ngspice's output,
// joined " / ".
std::string log_tail(std::string_view log, std::string_view out);

// Refuses a simulation whose estimated results are larger than `max_results`
// before anything is made, then runs it (run_ngspice).
std::expected<RunOutcome, SimError> run_simulation(kv_process::ProcessLauncher& launcher,
                                                   const std::filesystem::path& ngspice,
                                                   const PreparedSimulation& prepared,
                                                   const RunLimits& limits);

// One ngspice run of `netlist` in a folder of its own inside `limits.folder`,
// watched against the limits and the cancel flag. No process of the run and no
// reader thread is left when it returns, whatever the outcome; the folder is
// removed unless a successful run was asked to keep it.
std::expected<RunOutcome, SimError> run_ngspice(kv_process::ProcessLauncher& launcher,
                                                const std::filesystem::path& ngspice,
                                                std::string_view netlist,
                                                const PreparedSimulation& prepared,
                                                const RunLimits& limits);

}  // namespace kv_sim
