// The autorouter's only entry and the options a route request gives it.
#include "kv-route/autoroute_entry.hpp"

#include <atomic>
#include <cmath>
#include <mutex>

namespace kv_route {

using Clock = std::chrono::steady_clock;

// ---- the clock seam ----

namespace {

struct StepClock {
  Clock::time_point base;
  std::chrono::nanoseconds step{0};
};

std::mutex& clock_lock() {
  static std::mutex lock;
  return lock;
}

// The installed seam's number (0: none) and its clock, written before the number; each
// installation gets a new number so that every thread's count starts again.
std::atomic<std::uint64_t> installed{0};
std::uint64_t installations = 0;
StepClock step_clock;

struct ThreadReads {
  std::uint64_t seam = 0;
  std::int64_t count = 0;
};
thread_local ThreadReads reads;

}  // namespace

ScopedRouteClock::ScopedRouteClock(std::chrono::nanoseconds step) {
  std::lock_guard guard(clock_lock());
  step_clock = {Clock::now() + std::chrono::hours(1), step};
  installed.store(++installations, std::memory_order_release);
}

ScopedRouteClock::~ScopedRouteClock() {
  std::lock_guard guard(clock_lock());
  installed.store(0, std::memory_order_release);
}

Clock::time_point route_now() {
  const std::uint64_t seam = installed.load(std::memory_order_acquire);
  if (seam == 0) return Clock::now();
  if (reads.seam != seam) reads = {seam, 0};
  return step_clock.base + step_clock.step * reads.count++;
}

// ---- options ----

RouteOptions route_options_from_request(const RouteRequest& request) {
  RouteOptions options;
  // fmax and fmin take the bound for a value that is not a number.
  if (request.grid) options.grid = std::fmin(std::fmax(*request.grid, 0.025), 0.5);
  options.pair_tolerance = std::nullopt;
  options.nets = request.nets;
  const double seconds = std::fmin(std::fmax(request.time_limit.value_or(10.0), 1.0), 120.0);
  options.time_limit = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>(seconds));
  options.keep_existing = request.keep_existing;
  options.tidy = true;
  options.finish = true;
  options.teardrops = std::nullopt;
  return options;
}

std::expected<RouteResult, std::string> run_autoroute(const BoardInput& input,
                                                      const DrawingSource& drawings,
                                                      const RouteOptions& options,
                                                      const ProgressSink& progress,
                                                      const std::atomic<bool>* cancel) {
  const Clock::time_point started = route_now();
  auto first = autoroute_core(input, drawings, options, progress, cancel);
  if (!first) return std::unexpected(std::move(first.error()));
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(route_now() - started);
  const std::chrono::nanoseconds remaining =
      elapsed >= options.time_limit ? std::chrono::nanoseconds(0) : options.time_limit - elapsed;
  if (!options.keep_existing) return std::move(first->result);
  return second_pass(input, drawings, options, progress, cancel, std::move(*first), remaining,
                     started);
}

}  // namespace kv_route
