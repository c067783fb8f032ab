#include "kv-fab/timing.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace kv_fab {

bool fab_timings_enabled() {
  // A function-local static is initialised once, the other first callers
  // waiting for it.
  static const bool enabled = std::getenv("KV_FAB_TIMINGS") != nullptr;
  return enabled;
}

std::string timing_line(std::chrono::nanoseconds elapsed, std::string_view label) {
  if (elapsed.count() < 0) elapsed = std::chrono::nanoseconds{0};
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const double seconds =
      static_cast<double>(whole.count()) + static_cast<double>((elapsed - whole).count()) / 1e9;
  char time[64];
  std::snprintf(time, sizeof time, "%8.3f", seconds);
  std::string line = "kv-fab ";
  line += time;
  line += " s  ";
  line += label;
  line += '\n';
  return line;
}

PhaseTimer PhaseTimer::start(std::string_view label) {
  if (!fab_timings_enabled()) return PhaseTimer();
  std::string text(label);
  return PhaseTimer(std::move(text), std::chrono::steady_clock::now());
}

PhaseTimer PhaseTimer::start(std::string_view prefix, std::string_view name) {
  if (!fab_timings_enabled()) return PhaseTimer();
  std::string text;
  text.reserve(prefix.size() + name.size());
  text += prefix;
  text += name;
  return PhaseTimer(std::move(text), std::chrono::steady_clock::now());
}

PhaseTimer::~PhaseTimer() {
  if (!start_) return;
  const auto elapsed = std::chrono::steady_clock::now() - *start_;
  const std::string line = timing_line(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed), label_);
  // One write of the whole line: the stream's lock keeps lines of other
  // threads out of it. A line that can't be written is lost.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace kv_fab
