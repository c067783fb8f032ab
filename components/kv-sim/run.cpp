#include "kv-sim/run.hpp"

#include <cmath>
#include <utility>

#include "kv-model/text.hpp"

namespace kv_sim {

namespace {

constexpr std::uint64_t MEGABYTE = 1u << 20;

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

}  // namespace kv_sim
