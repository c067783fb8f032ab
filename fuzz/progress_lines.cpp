// The router and the placer report whatever their runs give; the status lines must stay
// calm and the routing summary finite. The input picks records and the time between them,
// then the figures of a routing.
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "copilot/tools/progress_lines.hpp"
#include "copilot/tools/route_summary.hpp"
#include "kv-board/board.hpp"
#include "kv-json/value.hpp"
#include "kv-route/autoroute.hpp"

namespace {

struct Input {
  const std::uint8_t* data;
  std::size_t size;
  bool empty() const { return size == 0; }
  std::uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  std::uint64_t u64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | byte();
    return v;
  }
  // Small counts most of the time, so the step and the stages are exercised.
  std::uint64_t count() { return byte() < 200 ? byte() : u64(); }
  double real() {
    std::uint64_t bits = u64();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
};

void check_finite(const kv_json::Value& value) {
  if (value.is_f64() && !std::isfinite(value.as_f64())) __builtin_trap();
  if (const auto* array = value.if_array())
    for (const auto& item : *array) check_finite(item);
  if (const auto* object = value.if_object())
    for (const auto& member : *object) check_finite(member.value);
}

// Five placed parts 3 mm apart along x and one not placed.
const kv_board::BuiltBoard& small_board() {
  static const kv_board::BuiltBoard board = [] {
    kv_board::BuiltBoard b;
    for (int i = 0; i < 6; ++i) {
      kv_board::BoardPart part;
      part.id = "P" + std::to_string(i);
      part.placed = i != 5;
      part.bounds = {i * 3'000'000 - 6'500'000, -500'000, i * 3'000'000 - 5'500'000, 500'000};
      b.parts.push_back(std::move(part));
    }
    return b;
  }();
  return board;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  using Clock = std::chrono::steady_clock;
  Clock::time_point now{};
  struct Sent {
    std::string text;
    std::uint8_t stage;
    Clock::time_point at;
  };
  std::vector<Sent> sent;
  std::uint8_t stage = 0;
  auto route = korvane::route_progress_reporter(
      [&](std::string_view text) { sent.push_back({std::string(text), stage, now}); },
      [&] { return now; });
  std::size_t place_lines = 0;
  auto place = korvane::place_progress_reporter([&](std::string_view) { ++place_lines; });

  const std::size_t records = in.byte();
  for (std::size_t i = 0; i < records && !in.empty(); ++i) {
    now += std::chrono::milliseconds(in.byte() < 128 ? in.byte() : in.u64() % 100'000);
    if (in.byte() & 1) {
      kv_route::RouteProgress progress;
      progress.stage = stage = in.byte() % 8;
      progress.round = in.byte() < 32 ? std::numeric_limits<std::uint64_t>::max() : in.count();
      progress.total = in.count();
      progress.done = in.count();
      korvane::report_route_progress(*route, progress);
    } else {
      kv_place::PlaceProgress progress;
      progress.phase = static_cast<kv_place::PlacePhase>(in.byte() % 6);
      progress.done = in.byte() / 255.0;
      korvane::report_place_progress(*place, progress);
    }
  }
  for (std::size_t i = 1; i < sent.size(); ++i) {
    if (sent[i].text == sent[i - 1].text) __builtin_trap();
    if (sent[i].stage == sent[i - 1].stage && sent[i].at - sent[i - 1].at < korvane::ROUTE_LINE_GAP)
      __builtin_trap();
  }

  kv_route::RouteStats stats;
  stats.nets = in.count();
  stats.routed = in.count();
  stats.connections = in.count();
  stats.connections_routed = in.count();
  stats.length = in.real();
  stats.time = in.real();
  stats.vias = in.count();
  stats.tracks = in.count();
  const std::size_t failures = in.byte();
  for (std::size_t i = 0; i < failures && !in.empty(); ++i) {
    kv_route::Failure failure;
    failure.net = "N" + std::to_string(i);
    // Points near the small board's parts most of the time, any double otherwise.
    const std::uint8_t how = in.byte();
    if (how & 1) failure.at = std::pair{in.real(), in.real()};
    if (how & 2) failure.at = std::pair{in.byte() / 8.0 - 8, in.byte() / 8.0 - 8};
    stats.failed.push_back(failure);
  }
  const bool with_board = in.byte() & 1;
  const auto summary = korvane::route_summary_json(stats, with_board ? &small_board() : nullptr);
  check_finite(kv_json::Value(summary));
  const double percent = summary.find("routed")->find("percent")->number_as_f64();
  if (stats.connections_routed <= stats.connections && (percent < 0 || percent > 100))
    __builtin_trap();
  if (const auto* failed = summary.find("failed")) {
    if (failed->array().size() > korvane::LISTED_ROUTE_FAILURES) __builtin_trap();
    for (const auto& listed : failed->array()) {
      const auto* near = listed.find("near");
      if (near == nullptr) continue;
      if (!with_board || near->array().empty() ||
          near->array().size() > korvane::NEAR_FAILURE_PARTS)
        __builtin_trap();
    }
  }
  return 0;
}
