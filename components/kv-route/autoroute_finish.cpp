// The hand-off to the interactive finisher inside a core pass and what is done with its
// patch: merged into the outcome's own records, rebuilt, checked, kept only when better.
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>

#include "kv-board/drc.hpp"
#include "kv-interactive/finish.hpp"
#include "kv-json/record_io.hpp"
#include "kv-model/layout_json.hpp"
#include "kv-route/autoroute_entry.hpp"

namespace kv_route {

using Clock = std::chrono::steady_clock;

// ---- the test seam ----

namespace {

std::mutex& seam_lock() {
  static std::mutex lock;
  return lock;
}

Finisher& seam() {
  static Finisher finisher;
  return finisher;
}

}  // namespace

ScopedFinisher::ScopedFinisher(Finisher finisher) {
  std::lock_guard guard(seam_lock());
  seam() = std::move(finisher);
}

ScopedFinisher::~ScopedFinisher() {
  std::lock_guard guard(seam_lock());
  seam() = nullptr;
}

std::optional<FinishOutcome> finish_connections(const BoardInput& input,
                                                const DrawingSource& drawings,
                                                const FinishRequest& request,
                                                const std::atomic<bool>* cancel) {
  Finisher finisher;
  {
    std::lock_guard guard(seam_lock());
    finisher = seam();
  }
  if (finisher) return finisher(input, drawings, request, cancel);

  kv_interactive::FinishRequest asked;
  asked.nets = request.nets;
  asked.seconds = request.budget;
  asked.shove = request.options[0] != 0;
  asked.auto_routed = request.options[1] != 0;
  asked.take_up = request.options[2] != 0;
  asked.vias = request.options[3];
  static const std::atomic<bool> never{false};
  auto result = kv_interactive::finish_connections(input, drawings, asked, cancel ? *cancel : never);
  // A failed run leaves the autorouter's own result as it is.
  if (!result) return std::nullopt;
  FinishOutcome outcome;
  outcome.made = result->finished.size();
  for (const kv_interactive::ConnectionReport& r : result->left_open) {
    outcome.left_open.push_back({r.net, r.from, r.to});
  }
  outcome.change = std::move(result->changes);
  return outcome;
}

// ---- reading the patch ----

namespace {

bool plain(const kv_model::Expr& e) { return e.is_number(); }

bool plain(const kv_model::XyPair& p) { return plain(p.x) && plain(p.y); }

double number(const kv_model::Expr& e) {
  const double* v = std::get_if<double>(&e.value);
  return v ? *v : std::numeric_limits<double>::quiet_NaN();
}

template <class T>
std::expected<T, std::string> read_entry(const kv_json::Value& entry) {
  auto read = kv_json::from_value_with_path<T>(entry);
  if (!read) {
    return std::unexpected(kv_json::error_path_text(read.error().path) + ": " +
                           read.error().error.text());
  }
  return std::move(*read);
}

const std::string NOT_A_NUMBER = "lengths and coordinates are plain numbers in millimetres";

// mm to nm, rounded; not a number gives 0, beyond the range the nearest bound.
Coord nm_saturated(double mm) {
  const double v = std::round(mm * 1'000'000.0);
  if (std::isnan(v)) return 0;
  if (v >= 9.2233720368547758e18) return std::numeric_limits<Coord>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<Coord>::min();
  return static_cast<Coord>(v);
}

}  // namespace

std::expected<kv_model::Track, std::string> read_patch_track(const kv_json::Value& entry) {
  auto track = read_entry<kv_model::Track>(entry);
  if (!track) return track;
  bool numbers = plain(track->width);
  for (const auto& step : track->path) {
    if (const auto* p = std::get_if<kv_model::XyPair>(&step)) {
      numbers = numbers && plain(*p);
    } else {
      const auto& arc = std::get<kv_model::TrackArc>(step);
      numbers = numbers && plain(arc.through) && plain(arc.end);
    }
  }
  if (!numbers) return std::unexpected(NOT_A_NUMBER);
  return track;
}

std::expected<kv_model::Via, std::string> read_patch_via(const kv_json::Value& entry) {
  auto via = read_entry<kv_model::Via>(entry);
  if (!via) return via;
  if (!plain(via->at) || !plain(via->drill) || !plain(via->diameter)) {
    return std::unexpected(NOT_A_NUMBER);
  }
  return via;
}

IdSet patch_id_set(const kv_json::Value* value) {
  IdSet ids;
  if (!value) return ids;
  const auto* list = value->if_array();
  if (!list) return ids;
  for (const kv_json::Value& v : *list) {
    if (const std::string* s = v.if_string()) ids.insert(*s);
  }
  return ids;
}

// ---- merging ----

namespace {

template <class Record, class Reader>
std::vector<Record> merged_records(const std::vector<Record>& own, const IdSet& removed,
                                   const kv_json::Value* added, const IdSet& design_ids,
                                   Reader read) {
  std::vector<Record> out;
  for (const Record& r : own) {
    if (!removed.contains(r.id)) out.push_back(r);
  }
  const auto* list = added ? added->if_array() : nullptr;
  if (!list) return out;
  for (const kv_json::Value& entry : *list) {
    auto record = read(entry);
    if (!record || design_ids.contains(record->id)) continue;
    record->auto_routed = true;
    auto same = std::ranges::find(out, record->id, &Record::id);
    if (same != out.end()) {
      *same = std::move(*record);
    } else {
      out.push_back(std::move(*record));
    }
  }
  return out;
}

// A via the outcome had already, where it had it, is not judged again.
bool had_via(std::span<const kv_model::Via> vias, const kv_model::Via& via) {
  return std::ranges::any_of(vias, [&](const kv_model::Via& v) {
    return v.id == via.id && number(v.at.x) == number(via.at.x) &&
           number(v.at.y) == number(via.at.y);
  });
}

bool via_in_room(std::span<const Rect> rooms, const kv_model::Via& via) {
  const Point centre{nm_saturated(number(via.at.x)), nm_saturated(number(via.at.y))};
  const Coord radius = nm_saturated(number(via.diameter) * 0.5);
  return std::ranges::any_of(
      rooms, [&](const Rect& room) { return room.inflate(radius).contains_point(centre); });
}

std::uint64_t distinct_open_nets(std::span<const LeftOpenConnection> left) {
  std::set<std::string_view> nets;
  for (const auto& c : left) nets.insert(c.net);
  return nets.size();
}

}  // namespace

FinishAnswer finish_routes(const RouteContext& context, RoutingOutcome& outcome,
                           std::chrono::nanoseconds budget, const ProgressSink& progress,
                           const std::atomic<bool>* cancel,
                           std::span<const kv_board::DrcFinding> findings) {
  // Everything the design has already stays where it is; the outcome's copper may move.
  BoardInput locked = context.input;
  for (auto& t : locked.tracks) t.locked = true;
  for (auto& v : locked.vias) v.locked = true;
  const BoardInput handed = board_input_with_routes(locked, outcome.tracks, outcome.vias);

  FinishRequest request;
  for (const TargetNet& target : context.target_nets) {
    const auto& nets = outcome.connectivity.nets;
    if (target.net < nets.size() && nets[target.net].unrouted > 0 &&
        target.net < context.board.nets.size()) {
      request.nets.push_back(context.board.nets[target.net].name);
    }
  }
  if (request.nets.empty()) return std::nullopt;
  request.budget = std::chrono::duration<double>(budget).count();

  const std::uint64_t total = request.nets.size();
  if (progress) progress(RouteProgress{0, 0, total, 5});
  auto finished = finish_connections(handed, context.drawings, request, cancel);
  if (progress) {
    const std::uint64_t open = finished ? distinct_open_nets(finished->left_open) : 0;
    progress(RouteProgress{0, open >= total ? 0 : total - open, total, 5});
    progress(RouteProgress{outcome.rounds, 0, 1, 4});
  }
  if (!finished) return std::nullopt;
  route_debug_line(context.started, "finisher: " + std::to_string(finished->made) + " made, " +
                                        std::to_string(finished->left_open.size()) + " open");
  if (finished->made == 0) return std::nullopt;

  static const kv_json::Value EMPTY{kv_json::Object{}};
  const kv_json::Value* layout = finished->change.find("layout");
  if (!layout || !layout->is_object()) layout = &EMPTY;
  const IdSet design_tracks = layout_ids(std::span(context.input.tracks));
  const IdSet design_vias = layout_ids(std::span(context.input.vias));

  RoutingOutcome trial;
  trial.tracks = merged_records(outcome.tracks, patch_id_set(layout->find("removeTracks")),
                                layout->find("tracks"), design_tracks, read_patch_track);
  trial.vias = merged_records(outcome.vias, patch_id_set(layout->find("removeVias")),
                              layout->find("vias"), design_vias, read_patch_via);

  const std::vector<Rect> rooms =
      route_tuning().legend_room ? legend_rooms(context.board, context.input) : std::vector<Rect>{};
  for (const kv_model::Via& via : trial.vias) {
    if (!had_via(outcome.vias, via) && via_in_room(rooms, via)) {
      route_debug_line(context.started, "finisher: not kept, a via in pin legends' room");
      return std::nullopt;
    }
  }

  trial.board = outcome.board;
  trial.fills = outcome.fills;
  trial.connectivity = outcome.connectivity;
  trial.rounds = outcome.rounds;
  trial.open = outcome.open;
  trial.via_count = outcome.via_count;
  trial.length_um = outcome.length_um;
  if (auto rebuilt = refresh_outcome(context, trial); !rebuilt) {
    return std::unexpected(rebuilt.error());
  }
  kv_board::DrcOptions check;
  check.waivers = context.input.waivers;
  auto report = kv_board::run_drc(trial.board, trial.fills ? &*trial.fills : nullptr,
                                  trial.connectivity, check);
  if (!report) return std::unexpected(kv_board::cancellable_error_fmt(report.error()));

  const bool fewer_open =
      open_score(context, trial.connectivity.nets) < open_score(context, outcome.connectivity.nets);
  if (!fewer_open || drc_error_count(report->findings) > drc_error_count(findings)) {
    return std::nullopt;
  }
  outcome.tracks = std::move(trial.tracks);
  outcome.vias = std::move(trial.vias);
  outcome.board = std::move(trial.board);
  outcome.fills = std::move(trial.fills);
  outcome.connectivity = std::move(trial.connectivity);
  return std::optional<kv_board::DrcReport>(std::move(*report));
}

// ---- the core's step ----

std::chrono::nanoseconds finisher_budget(Clock::time_point started, Clock::time_point now,
                                         const RouteOptions& options) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - started);
  std::chrono::nanoseconds left = elapsed >= options.time_limit
                                      ? std::chrono::nanoseconds(0)
                                      : options.time_limit - elapsed;
  if (!options.keep_existing) return left;
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(left);
  const auto nanos = left - whole;
  auto halved = std::chrono::nanoseconds(std::chrono::seconds(whole.count() >> 1)) + nanos / 2;
  if (whole.count() % 2 != 0) halved += std::chrono::milliseconds(500);
  return halved;
}

std::expected<void, std::string> finish_step(const RouteContext& context, RoutingOutcome& outcome,
                                             kv_board::DrcReport& report,
                                             const ProgressSink& progress,
                                             const std::atomic<bool>* cancel) {
  if (!context.options.finish) return {};
  const auto budget = finisher_budget(context.started, route_now(), context.options);
  if (std::chrono::duration_cast<std::chrono::seconds>(budget).count() < 2) return {};
  if (target_unrouted(context.target_nets, outcome.connectivity.nets) == 0) return {};
  if (cancel && cancel->load(std::memory_order_relaxed)) return {};
  auto answer = finish_routes(context, outcome, budget, progress, cancel, report.findings);
  if (!answer) return std::unexpected(answer.error());
  if (*answer) report = std::move(**answer);
  return {};
}

}  // namespace kv_route
