#include "kv-sim/run.hpp"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "kv-model/text.hpp"

namespace kv_sim {

namespace {

constexpr std::uint64_t MEGABYTE = 1u << 20;

// Exists and is not a folder, symbolic links followed.
bool is_file(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

bool is_folder(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// A program file given directly: ngspice.exe gives way to the console
// ngspice_con.exe beside it, which doesn't open a window of its own.
std::filesystem::path program_from_file(const std::filesystem::path& file) {
  if (kv_model::ascii_equal_ignoring_case(file.filename().string(), "ngspice.exe")) {
    const auto console = file.parent_path() / "ngspice_con.exe";
    if (is_file(console)) return console;
  }
  return file;
}

std::string seconds_text(double s) {
  if (std::isnan(s)) return "NaN";
  if (std::isinf(s)) return s > 0 ? "inf" : "-inf";
  return kv_model::plain_decimal(s);
}

}  // namespace

std::string_view message_level_name(MessageLevel level) {
  switch (level) {
    case MessageLevel::error:
      return "error";
    case MessageLevel::warning:
      return "warning";
    case MessageLevel::info:
      return "info";
  }
  return "error";
}

std::string_view sim_error_kind_name(SimErrorKind kind) {
  switch (kind) {
    case SimErrorKind::setup:
      return "setup";
    case SimErrorKind::notFound:
      return "notFound";
    case SimErrorKind::io:
      return "io";
    case SimErrorKind::timedOut:
      return "timedOut";
    case SimErrorKind::cancelled:
      return "cancelled";
    case SimErrorKind::tooMuchOutput:
      return "tooMuchOutput";
    case SimErrorKind::tooLarge:
      return "tooLarge";
    case SimErrorKind::failed:
      return "failed";
    case SimErrorKind::raw:
      return "raw";
  }
  return "setup";
}

SimError SimError::setup(std::string message) {
  SimError e;
  e.kind = SimErrorKind::setup;
  e.message = std::move(message);
  return e;
}

SimError SimError::not_found(std::string message) {
  SimError e = setup(std::move(message));
  e.kind = SimErrorKind::notFound;
  return e;
}

SimError SimError::io(std::string message) {
  SimError e = setup(std::move(message));
  e.kind = SimErrorKind::io;
  return e;
}

SimError SimError::timed_out(double seconds) {
  SimError e;
  e.kind = SimErrorKind::timedOut;
  e.seconds = seconds;
  return e;
}

SimError SimError::too_much_output(std::string what, std::uint64_t limit) {
  SimError e;
  e.kind = SimErrorKind::tooMuchOutput;
  e.what = std::move(what);
  e.limit = limit;
  return e;
}

SimError SimError::too_large(std::uint64_t estimate, std::uint64_t limit) {
  SimError e;
  e.kind = SimErrorKind::tooLarge;
  e.estimate = estimate;
  e.limit = limit;
  return e;
}

SimError SimError::failed(std::vector<Message> messages) {
  SimError e;
  e.kind = SimErrorKind::failed;
  e.messages = std::move(messages);
  return e;
}

std::string sim_error_text(const SimError& error) {
  switch (error.kind) {
    case SimErrorKind::setup:
    case SimErrorKind::notFound:
    case SimErrorKind::io:
    case SimErrorKind::raw:
      return error.message;
    case SimErrorKind::timedOut:
      return "The simulation ran longer than its " + seconds_text(error.seconds) +
             " s limit and was stopped: simulate less time, take longer steps, or simulate a "
             "smaller part of the circuit.";
    case SimErrorKind::cancelled:
      return "The simulation was stopped.";
    case SimErrorKind::tooMuchOutput:
      return "ngspice's " + error.what + " grew past " + std::to_string(error.limit / MEGABYTE) +
             " MB and the simulation was stopped: record fewer nets, simulate less time or take "
             "longer steps.";
    case SimErrorKind::tooLarge: {
      // The estimate rounds up so that a result just past a whole megabyte never
      // reads as fitting its limit.
      const std::uint64_t mb = error.estimate / MEGABYTE + (error.estimate % MEGABYTE != 0);
      return "This simulation would write about " + std::to_string(mb) + " MB of results, more " +
             "than its " + std::to_string(error.limit / MEGABYTE) +
             " MB limit: record fewer nets, simulate less time or take longer steps.";
    }
    case SimErrorKind::failed: {
      if (error.messages.empty()) return "The simulation failed.";
      std::string out = "The simulation failed: ";
      for (std::size_t i = 0; i < error.messages.size(); ++i) {
        if (i > 0) out += ' ';
        out += error.messages[i].text;
      }
      return out;
    }
  }
  return error.message;
}

std::optional<std::filesystem::path> find_ngspice_in(const std::filesystem::path& folder) {
  for (const char* sub : {"", "bin", "Spice64/bin"}) {
    for (const char* name : {"ngspice_con.exe", "ngspice.exe", "ngspice"}) {
      const auto path = *sub != 0 ? folder / sub / name : folder / name;
      if (is_file(path)) return path;
    }
  }
  return std::nullopt;
}

std::expected<std::filesystem::path, SimError> locate_ngspice(
    std::span<const std::filesystem::path> candidates) {
  const char* variable = std::getenv(std::string(NGSPICE_VARIABLE).c_str());
  if (variable != nullptr && *variable != 0) {
    const std::filesystem::path path(variable);
    if (is_folder(path)) {
      if (auto found = find_ngspice_in(path)) return *found;
    } else if (is_file(path)) {
      return program_from_file(path);
    }
    return std::unexpected(SimError::not_found(std::string(NGSPICE_VARIABLE) + " points at " +
                                               kv_model::lossy_utf8(path.string()) +
                                               ", which isn't ngspice."));
  }
  for (const auto& candidate : candidates) {
    if (is_folder(candidate)) {
      if (auto found = find_ngspice_in(candidate)) return *found;
    } else if (is_file(candidate)) {
      return program_from_file(candidate);
    }
  }
  if (auto found = kv_process::find_in_path("ngspice")) return *found;
  return std::unexpected(SimError::not_found(
      "Simulation needs ngspice, which Korvane runs as a separate program, and it wasn't found: "
      "reinstall Korvane, or set KORVANE_NGSPICE to an ngspice program."));
}

}  // namespace kv_sim
