// The one-line status the user reads under the chat while the router or the placer
// runs. The engines report many times a second from their own threads; a reporter
// turns each record into a line, keeps back what adds nothing and hands the rest to
// the turn's status line.
//
//   auto reporter = route_progress_reporter(status);
//   kv_route::ProgressSink sink = route_progress_sink(reporter);
//   // the router calls sink(...) and status receives "Routing: routing (20 of 57 nets)"
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kv-place/lib.hpp"
#include "kv-route/variants.hpp"

namespace korvane {

// Sends one status line of the turn (the caller binds the turn's event header and the
// kind "status"). Called with the reporter's lock held, so it must not call back into
// the reporter.
using StatusLine = std::function<void(std::string_view text)>;

// The present time; the tests step their own.
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// Within one routing stage at most one line every 250 ms.
inline constexpr std::chrono::milliseconds ROUTE_LINE_GAP{250};
// Within one placement phase a line for every fifth of the way at most.
inline constexpr double PLACE_LINE_STEP = 0.2;
// The placement phase of a reporter that has sent nothing yet.
inline constexpr std::uint8_t NO_PLACE_PHASE = 6;

// "preparing", "routing (20 of 57 nets)", ... without the "Routing: " in front.
std::string route_stage_text(const kv_route::RouteProgress& progress);
// "Placing: spreading them over the board (40%)".
std::string place_progress_line(const kv_place::PlaceProgress& progress);

class RouteProgressReporter {
 public:
  RouteProgressReporter(StatusLine status, SteadyClock clock);
  void report(const kv_route::RouteProgress& progress);

 private:
  StatusLine status_;
  SteadyClock clock_;
  std::mutex lock_;
  std::string last_text_;
  std::uint8_t last_stage_ = 0;
  std::optional<std::chrono::steady_clock::time_point> last_sent_;
};

class PlaceProgressReporter {
 public:
  explicit PlaceProgressReporter(StatusLine status);
  void report(const kv_place::PlaceProgress& progress);

 private:
  StatusLine status_;
  std::mutex lock_;
  std::uint8_t last_phase_ = NO_PLACE_PHASE;
  double last_fraction_ = 0;
};

std::shared_ptr<RouteProgressReporter> route_progress_reporter(
    StatusLine status, SteadyClock clock = [] { return std::chrono::steady_clock::now(); });
std::shared_ptr<PlaceProgressReporter> place_progress_reporter(StatusLine status);

void report_route_progress(RouteProgressReporter& reporter,
                           const kv_route::RouteProgress& progress);
void report_place_progress(PlaceProgressReporter& reporter,
                           const kv_place::PlaceProgress& progress);

// The engines' callbacks, each holding a reference to its reporter.
kv_route::ProgressSink route_progress_sink(std::shared_ptr<RouteProgressReporter> reporter);
kv_place::ProgressSink place_progress_sink(std::shared_ptr<PlaceProgressReporter> reporter);

}  // namespace korvane
