#pragma once

// The simulation state: per project the one run that may go on (its number and its
// stop flag), and the answer to whether ngspice is there, found once and kept.
//
//   auto guard = simulations.begin(id);        // an older run of `id` is told to stop
//   ... run with guard.flag() ...
//   // the guard's end removes the entry, unless a newer run has put its own there

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kv-process/process.hpp"
#include "kv-process/stop_flag.hpp"

namespace korvane::sim {

inline constexpr std::string_view NGSPICE_LICENSE =
    "ngspice runs as a separate program under its own license: modified BSD, with parts "
    "under the LGPL. Its source is at https://sourceforge.net/projects/ngspice/.";
inline constexpr std::string_view NGSPICE_BROKEN = "Korvane found ngspice but couldn't run it: ";

struct NgspiceStatus {
  bool available = false;
  std::optional<std::string> version;
  std::optional<std::string> program;  // the found path, as text
  std::optional<std::string> source;   // "environment" or "bundled"
  std::optional<std::string> problem;
  std::string license{NGSPICE_LICENSE};
  std::optional<std::filesystem::path> path;  // what a run starts
};

// {"available", "version", "program", "source", "problem", "license"}, none as null.
std::string ngspice_status_json(const NgspiceStatus& status);

class Simulations;

// Held by a running "simulate" from its start to its end.
class RunGuard {
 public:
  RunGuard(Simulations& owner, std::string project, std::uint64_t run, kv_process::StopFlag flag)
      : owner_(&owner), project_(std::move(project)), run_(run), flag_(std::move(flag)) {}
  RunGuard(RunGuard&& other) noexcept
      : owner_(std::exchange(other.owner_, nullptr)),
        project_(std::move(other.project_)),
        run_(other.run_),
        flag_(std::move(other.flag_)) {}
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;
  RunGuard& operator=(RunGuard&&) = delete;
  ~RunGuard();

  std::uint64_t run() const { return run_; }
  const kv_process::StopFlag& flag() const { return flag_; }

 private:
  Simulations* owner_;
  std::string project_;
  std::uint64_t run_;
  kv_process::StopFlag flag_;
};

class Simulations {
 public:
  static constexpr std::string_view TYPE_NAME = "korvane::sim::Simulations";

  // Registers a new run of the project; the run it replaces is told to stop.
  RunGuard begin(std::string project);
  // Tells the project's run to stop; nothing when it has none.
  void cancel(std::string_view project);
  // The number of the project's registered run, if any.
  std::optional<std::uint64_t> current_run(std::string_view project) const;

  // The kept status, or a new detection when there is none or `refresh` asks for one.
  // The status lock is held through the detection (which starts ngspice to ask its
  // version), so call it off the async workers.
  NgspiceStatus ngspice_status(kv_process::ProcessLauncher& launcher, bool refresh,
                               const std::optional<std::filesystem::path>& resources);

 private:
  friend class RunGuard;
  struct Entry {
    std::uint64_t run = 0;
    kv_process::StopFlag flag;
  };
  void finish(const std::string& project, std::uint64_t run);

  mutable std::mutex runs_mutex_;
  std::map<std::string, Entry, std::less<>> runs_;
  std::atomic<std::uint64_t> next_run_{0};
  std::mutex status_mutex_;
  std::optional<NgspiceStatus> status_;
};

// The folder of files installed with the program: the executable's folder, none when
// the system can't tell it.
std::optional<std::filesystem::path> resource_folder();

// Looks for ngspice (the program's "resources/ngspice" folder, KORVANE_NGSPICE, PATH)
// and asks its version.
NgspiceStatus detect_ngspice(kv_process::ProcessLauncher& launcher,
                             const std::optional<std::filesystem::path>& resources);

}  // namespace korvane::sim
