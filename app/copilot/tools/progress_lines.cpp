#include "copilot/tools/progress_lines.hpp"

#include <charconv>
#include <cstring>
#include <limits>
#include <utility>

namespace korvane {

namespace {

// The router's round is unsigned: its "-1", the pass over the nets that gave way, is the
// all-ones value.
constexpr std::uint64_t GAVE_WAY_ROUND = std::numeric_limits<std::uint64_t>::max();

constexpr std::string_view PHASE_NAMES[] = {"grouping the parts",
                                            "spreading them over the board",
                                            "finding each a legal place",
                                            "improving the arrangement",
                                            "polishing",
                                            "done"};

// Whole percent, rounded to the nearest (a fraction is 0 to 1, but any double fits).
std::string whole_percent(double fraction) {
  char buffer[400];
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, fraction * 100, std::chars_format::fixed, 0);
  return std::string(buffer, written.ptr);
}

}  // namespace

namespace {

// A stage text built on the stack: the router reports many times a second and most
// records repeat the last line, so the common case allocates nothing. The longest text
// (two 20-digit counts) is under 90 characters.
class StageText {
 public:
  explicit StageText(const kv_route::RouteProgress& progress) {
    switch (progress.stage) {
      case 0:
        add("preparing");
        break;
      case 1: {
        // Counting in tenths keeps the line from changing with every net.
        const std::uint64_t step = progress.total / 10 == 0 ? 1 : progress.total / 10;
        add("routing (");
        add(progress.done / step * step);
        add(" of ");
        add(progress.total);
        add(" nets)");
        break;
      }
      case 2:
        if (progress.round == GAVE_WAY_ROUND) {
          add("routing again the nets that gave way (");
          add(progress.done);
          add(" of ");
          add(progress.total);
          add(")");
        } else {
          add("rerouting where nets compete, round ");
          add(progress.round);
        }
        break;
      case 3:
        add("joining what the pours don't reach");
        break;
      case 4:
        add("checking");
        break;
      default:
        add("finishing the last connections");
        break;
    }
  }
  std::string_view view() const { return {buffer_, size_}; }

 private:
  void add(std::string_view text) {
    std::memcpy(buffer_ + size_, text.data(), text.size());
    size_ += text.size();
  }
  void add(std::uint64_t n) {
    size_ = static_cast<std::size_t>(
        std::to_chars(buffer_ + size_, buffer_ + sizeof buffer_, n).ptr - buffer_);
  }
  char buffer_[128];
  std::size_t size_ = 0;
};

}  // namespace

std::string route_stage_text(const kv_route::RouteProgress& progress) {
  return std::string(StageText(progress).view());
}

std::string place_progress_line(const kv_place::PlaceProgress& progress) {
  const auto phase = static_cast<std::size_t>(progress.phase);
  const std::string_view name = phase < std::size(PHASE_NAMES) ? PHASE_NAMES[phase] : "done";
  return "Placing: " + std::string(name) + " (" + whole_percent(progress.done) + "%)";
}

RouteProgressReporter::RouteProgressReporter(StatusLine status, SteadyClock clock)
    : status_(std::move(status)), clock_(std::move(clock)) {}

void RouteProgressReporter::report(const kv_route::RouteProgress& progress) {
  const StageText text(progress);
  // std::mutex has no poisoned state: a sender that threw released it on unwinding.
  const std::lock_guard guard(lock_);
  if (text.view() == last_text_) return;
  const auto now = clock_();
  if (last_sent_ && last_stage_ == progress.stage && now - *last_sent_ < ROUTE_LINE_GAP) return;
  last_text_ = text.view();
  last_stage_ = progress.stage;
  last_sent_ = now;
  if (status_) status_("Routing: " + last_text_);
}

PlaceProgressReporter::PlaceProgressReporter(StatusLine status) : status_(std::move(status)) {}

void PlaceProgressReporter::report(const kv_place::PlaceProgress& progress) {
  const std::lock_guard guard(lock_);
  const auto phase = static_cast<std::uint8_t>(progress.phase);
  if (phase == last_phase_ && progress.done < last_fraction_ + PLACE_LINE_STEP) return;
  last_phase_ = phase;
  last_fraction_ = progress.done;
  if (status_) status_(place_progress_line(progress));
}

std::shared_ptr<RouteProgressReporter> route_progress_reporter(StatusLine status,
                                                               SteadyClock clock) {
  return std::make_shared<RouteProgressReporter>(std::move(status), std::move(clock));
}

std::shared_ptr<PlaceProgressReporter> place_progress_reporter(StatusLine status) {
  return std::make_shared<PlaceProgressReporter>(std::move(status));
}

void report_route_progress(RouteProgressReporter& reporter,
                           const kv_route::RouteProgress& progress) {
  reporter.report(progress);
}

void report_place_progress(PlaceProgressReporter& reporter,
                           const kv_place::PlaceProgress& progress) {
  reporter.report(progress);
}

kv_route::ProgressSink route_progress_sink(std::shared_ptr<RouteProgressReporter> reporter) {
  return [reporter = std::move(reporter)](const kv_route::RouteProgress& progress) {
    reporter->report(progress);
  };
}

kv_place::ProgressSink place_progress_sink(std::shared_ptr<PlaceProgressReporter> reporter) {
  return [reporter = std::move(reporter)](const kv_place::PlaceProgress& progress) {
    reporter->report(progress);
  };
}

}  // namespace korvane
