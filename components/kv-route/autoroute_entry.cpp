// The autorouter's only entry and the options a route request gives it.
#include "kv-route/autoroute_entry.hpp"

#include <cmath>

namespace kv_route {

using Clock = std::chrono::steady_clock;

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
  const Clock::time_point started = Clock::now();
  auto first = autoroute_core(input, drawings, options, progress, cancel);
  if (!first) return std::unexpected(std::move(first.error()));
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started);
  const std::chrono::nanoseconds remaining =
      elapsed >= options.time_limit ? std::chrono::nanoseconds(0) : options.time_limit - elapsed;
  if (!options.keep_existing) return std::move(first->result);
  return second_pass(input, drawings, options, progress, cancel, std::move(*first), remaining,
                     started);
}

}  // namespace kv_route
