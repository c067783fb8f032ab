// The one failure record of a simulation, whatever stage raised it, and the
// remarks that go with a run.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-sim/raw.hpp"

namespace kv_sim {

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
  std::vector<Message> messages;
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

}  // namespace kv_sim
