// The finisher's records, connection keys and reports, the board refresh, the proof of a
// route's changes and the stitch vias that rejoin a pour a route cut in two.
#include <algorithm>
#include <cmath>
#include <limits>

#include "kv-board/build.hpp"
#include "kv-board/layout_items.hpp"
#include "kv-board/layout_values.hpp"
#include "kv-board/route_ids.hpp"
#include "kv-geom/boolean.hpp"
#include "kv-geom/offset.hpp"
#include "kv-interactive/finish.hpp"

namespace kv_interactive {

using namespace std::chrono;

// ---- records ----

nanoseconds remaining_time(const TryLimits& limits, FinishClock::time_point now) {
  if (limits.cancel && limits.cancel->load(std::memory_order_relaxed)) return nanoseconds(0);
  if (now >= limits.deadline) return nanoseconds(0);
  return duration_cast<nanoseconds>(limits.deadline - now);
}

TryLimits try_limits(const std::atomic<bool>* cancel, FinishClock::time_point run_deadline,
                     double seconds, FinishClock::time_point now) {
  const double third = std::clamp(seconds, 0.0, 3600.0) / 3.0;
  const auto own = now + duration_cast<FinishClock::duration>(duration<double>(third));
  return TryLimits{cancel, std::min(run_deadline, own)};
}

// ---- keys and reports ----

std::strong_ordering ConnectionKey::operator<=>(const ConnectionKey& other) const {
  if (auto c = net.compare(other.net); c != 0)
    return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  if (auto c = lower.x <=> other.lower.x; c != 0) return c;
  if (auto c = lower.y <=> other.lower.y; c != 0) return c;
  if (auto c = upper.x <=> other.upper.x; c != 0) return c;
  return upper.y <=> other.upper.y;
}

ConnectionKey connection_key(const BuiltBoard& board, const RatsnestLine& line) {
  const Point a = line.from_point;
  const Point b = line.to_point;
  const bool a_first = a.x < b.x || (a.x == b.x && a.y <= b.y);
  return ConnectionKey{board.nets.at(line.net).name, a_first ? a : b, a_first ? b : a};
}

KeySet open_connection_keys(std::span<const RatsnestLine> lines, const BuiltBoard& board) {
  KeySet keys;
  for (const RatsnestLine& line : lines) keys.insert(connection_key(board, line));
  return keys;
}

bool not_yet_tried(const KeySet& tried, const BuiltBoard& board, const RatsnestLine& line) {
  return !tried.contains(connection_key(board, line));
}

std::optional<RatsnestLine> first_new_ratsnest_line(const KeySet& seen,
                                                    const Connectivity& connectivity,
                                                    const BuiltBoard& board) {
  for (const RatsnestLine& line : connectivity.ratsnest) {
    if (!seen.contains(connection_key(board, line))) return line;
  }
  return std::nullopt;
}

double line_length(const RatsnestLine& line) {
  const I128 dx = kv_geom::sat_sub(line.to_point.x, line.from_point.x);
  const I128 dy = kv_geom::sat_sub(line.to_point.y, line.from_point.y);
  return std::sqrt(static_cast<double>(dx * dx + dy * dy));
}

namespace {

// nm to mm through whole µm, halves away from zero.
double mm_um(Coord v) {
  return std::round(static_cast<double>(v) / 1000.0) / 1000.0;
}

}  // namespace

std::string describe_end(const BuiltBoard& board, kv_board::Anchor end) {
  switch (end.kind) {
    case kv_board::AnchorKind::Pad:
      return board.pad_phrase(end.index);
    case kv_board::AnchorKind::Via:
      return "via `" + board.vias.at(end.index).id + "`";
    case kv_board::AnchorKind::TrackStart:
    case kv_board::AnchorKind::TrackEnd:
      break;
  }
  return "the end of track `" + board.tracks.at(end.index).id + "`";
}

ConnectionReport connection_report(const BuiltBoard& board, const RatsnestLine& line) {
  ConnectionReport r;
  r.net = board.nets.at(line.net).name;
  r.from = describe_end(board, line.from);
  r.to = describe_end(board, line.to);
  r.a = {mm_um(line.from_point.x), mm_um(line.from_point.y)};
  r.b = {mm_um(line.to_point.x), mm_um(line.to_point.y)};
  return r;
}

void append_pour_via_notes(std::string& summary, std::span<const std::string> nets) {
  for (const std::string& net : nets) {
    summary += ", with a `" + net + "` via to join a piece of its pour the route cut off";
  }
}

std::string without_full_stops(std::string text) {
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

std::string time_out_sentence(const std::optional<std::string>& found,
                              const std::optional<std::string>& failure) {
  if (found) return "Time ran out; the routes found " + *found + ".";
  if (failure) return "Time ran out; " + *failure;
  return "Time ran out before a route was found.";
}

std::vector<const DrcFinding*> new_drc_findings(std::span<const DrcFinding> before,
                                                std::span<const DrcFinding> after) {
  // Severity codes run error 0, warning 1, info 2: a smaller code is more severe.
  std::map<std::string_view, kv_board::Severity> seen;
  for (const DrcFinding& f : before) seen[f.id] = f.severity;
  std::vector<const DrcFinding*> out;
  for (const DrcFinding& f : after) {
    if (f.severity == kv_board::Severity::info || f.rule == "unrouted") continue;
    auto it = seen.find(f.id);
    if (it == seen.end() || static_cast<int>(f.severity) < static_cast<int>(it->second)) {
      out.push_back(&f);
    }
  }
  return out;
}

// ---- ids ----

namespace {

template <class Record>
std::vector<std::string> missing_ids(std::span<const Record> records, const TextSet& ids) {
  std::vector<std::string> out;
  for (const Record& r : records) {
    if (!ids.contains(r.id)) out.push_back(r.id);
  }
  return out;
}

}  // namespace

std::vector<std::string> ids_not_in(std::span<const kv_model::ResolvedTrack> records,
                                    const TextSet& ids) {
  return missing_ids(records, ids);
}
std::vector<std::string> ids_not_in(std::span<const kv_model::ResolvedVia> records,
                                    const TextSet& ids) {
  return missing_ids(records, ids);
}

TextSet json_text_set(const kv_json::Value* value) {
  TextSet out;
  const auto* list = value ? value->if_array() : nullptr;
  if (!list) return out;
  for (const kv_json::Value& v : *list) {
    if (const std::string* s = v.if_string()) out.insert(*s);
  }
  return out;
}

// ---- the board refresh ----

std::expected<BoardState, std::string> refresh_board(const BoardInput& input,
                                                     const DrawingSource& drawings,
                                                     kv_board::FillCache& cache,
                                                     const BoardState* before) {
  auto built = kv_board::build_board(input, drawings);
  if (!built) return std::unexpected(built.error());
  BoardState state;
  if (!built->zones.empty()) {
    auto fills = kv_board::fill_board(*built, cache, nullptr);
    if (!fills) return std::unexpected(kv_board::cancellable_error_fmt(fills.error()));
    state.fills = std::move(*fills);
  }
  state.connectivity = kv_board::board_connectivity(*built, state.fill_list());
  kv_board::DrcOptions options;
  if (before) options.previous = &before->report;
  auto report = kv_board::run_drc(*built, state.fill_list(), state.connectivity, options);
  if (!report) return std::unexpected(kv_board::cancellable_error_fmt(report.error()));
  state.report = std::move(*report);
  state.board = std::make_shared<const BuiltBoard>(std::move(*built));
  return state;
}

// ---- reading a change back ----

namespace {

template <class Record, class Reader>
std::expected<void, std::string> apply_records(const kv_json::Value* list_value,
                                               std::vector<Record>& list, bool auto_routed,
                                               Reader read) {
  const auto* list_items = list_value ? list_value->if_array() : nullptr;
  if (!list_items) return {};
  for (const kv_json::Value& entry : *list_items) {
    auto record = read(entry);
    if (!record) return std::unexpected("A route's changes didn't read back: " + record.error());
    auto same = std::ranges::find(list, record->id, &Record::id);
    if (same != list.end()) {
      *same = std::move(*record);
    } else {
      record->auto_routed = auto_routed;
      list.push_back(std::move(*record));
    }
  }
  return {};
}

}  // namespace

std::expected<void, std::string> apply_route_changes(const kv_json::Value& changes,
                                                     BoardInput& work, bool auto_routed) {
  const kv_json::Value* layout = changes.is_object() ? changes.find("layout") : nullptr;
  const auto member = [&](const char* key) -> const kv_json::Value* {
    return layout && layout->is_object() ? layout->find(key) : nullptr;
  };
  if (auto r =
          apply_records(member("tracks"), work.tracks, auto_routed, kv_board::track_from_value);
      !r) {
    return r;
  }
  if (auto r = apply_records(member("vias"), work.vias, auto_routed, kv_board::via_from_value);
      !r) {
    return r;
  }
  kv_board::remove_tracks_by_id(work.tracks, json_text_set(member("removeTracks")));
  kv_board::remove_vias_by_id(work.vias, json_text_set(member("removeVias")));
  return {};
}

// ---- the route check ----

RouteCheck check_route_changes(const kv_json::Value& changes, const BoardInput& input,
                               const BoardState& before, std::uint64_t needed,
                               FinishContext& context, const TryLimits& limits,
                               nanoseconds reserve) {
  if (remaining_time(limits, FinishClock::now()) < reserve) {
    return CheckRejected{"there was no time left to check it"};
  }
  const std::uint64_t before_open = before.connectivity.unrouted_count();
  const KeySet seen = open_connection_keys(before.connectivity.ratsnest, *before.board);
  BoardInput work = input;
  if (auto applied = apply_route_changes(changes, work, context.request.auto_routed); !applied) {
    return CheckFailed{applied.error()};
  }
  auto after = refresh_board(work, *context.drawings, *context.cache, &before);
  if (!after) return CheckFailed{after.error()};
  auto stitched =
      stitch_cut_pour(work, *after, before, seen, before_open, needed, context, limits, reserve);
  if (!stitched) return CheckFailed{stitched.error()};

  const std::uint64_t after_open = after->connectivity.unrouted_count();
  if (after_open + needed <= before_open) {
    auto fresh = new_drc_findings(before.report.findings, after->report.findings);
    if (fresh.empty())
      return CheckAccepted{std::move(work), std::move(*after), std::move(*stitched)};
    return CheckRejected{"the route found would fail DRC: " + fresh.front()->message};
  }
  if (auto line = first_new_ratsnest_line(seen, after->connectivity, *after->board)) {
    const ConnectionReport r = connection_report(*after->board, *line);
    return CheckRejected{"it would leave `" + r.net + "` open from " + r.from + " to " + r.to};
  }
  return CheckRejected{"it didn't join the two islands once rebuilt"};
}

// ---- stitching a cut pour ----

std::vector<std::pair<CopperCode, kv_geom::PolygonSet>> island_fill_pieces(
    std::span<const kv_board::ZoneFill> fills, const Connectivity& connectivity, std::size_t net,
    std::size_t island) {
  std::vector<std::pair<CopperCode, kv_geom::PolygonSet>> out;
  for (std::size_t f = 0; f < fills.size(); ++f) {
    const kv_board::ZoneFill& fill = fills[f];
    if (fill.net != net) continue;
    for (std::size_t p = 0; p < fill.pieces.size(); ++p) {
      if (f >= connectivity.fill_islands.size() || p >= connectivity.fill_islands[f].size()) {
        continue;
      }
      if (connectivity.fill_islands[f][p] != island) continue;
      for (const kv_geom::Polygon& polygon : fill.pieces[p].polygons().polygons) {
        out.emplace_back(fill.layer, kv_geom::PolygonSet::from_polygon(polygon));
      }
    }
  }
  return out;
}

std::vector<Point> grid_points_inside(const kv_geom::Polygon& polygon, Point centre, Coord step,
                                      std::int64_t c0, std::int64_t c1, std::int64_t a) {
  std::vector<Point> out;
  for (std::int64_t dx = c0; dx <= c1; ++dx) {
    for (std::int64_t dy = -a; dy <= a; ++dy) {
      const Point p{kv_geom::sat_add(centre.x, dx * step), kv_geom::sat_add(centre.y, dy * step)};
      if (polygon.locate(p) == kv_geom::PointLocation::Inside) out.push_back(p);
    }
  }
  return out;
}

namespace {

std::optional<std::size_t> end_island(const Connectivity& c, kv_board::Anchor end) {
  switch (end.kind) {
    case kv_board::AnchorKind::Pad:
      return end.index < c.pad_islands.size() ? c.pad_islands[end.index] : std::nullopt;
    case kv_board::AnchorKind::Via:
      if (end.index < c.via_islands.size()) return c.via_islands[end.index];
      return std::nullopt;
    case kv_board::AnchorKind::TrackStart:
    case kv_board::AnchorKind::TrackEnd:
      if (end.index < c.track_islands.size()) return c.track_islands[end.index];
      return std::nullopt;
  }
  return std::nullopt;
}

// Truncated toward zero, saturated, NaN to 0.
Coord trunc_saturated(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2233720368547758e18) return std::numeric_limits<Coord>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<Coord>::min();
  return static_cast<Coord>(v);
}

}  // namespace

std::vector<Point> stitch_grid_points(const kv_geom::Polygon& piece) {
  const auto bounds = piece.outer.bounds();
  if (!bounds) return {};
  const I128 w = static_cast<I128>(bounds->max_x) - bounds->min_x;
  const I128 h = static_cast<I128>(bounds->max_y) - bounds->min_y;
  const Coord step =
      std::max<Coord>(trunc_saturated(std::sqrt(static_cast<double>(w * h) / 400.0)), 50'000);
  const Point c = bounds->center();
  const auto nx = static_cast<std::int64_t>(w / step);
  const auto ny = static_cast<std::int64_t>(h / step);
  auto points = grid_points_inside(piece, c, step, -(nx / 2 + 1), nx / 2 + 1, ny / 2 + 1);
  const auto manhattan = [&](Point p) { return std::abs(p.x - c.x) + std::abs(p.y - c.y); };
  std::ranges::stable_sort(points, {}, manhattan);
  return points;
}

std::vector<Point> stitch_spots(const BoardState& state, const RatsnestLine& line, Coord diameter,
                                Coord drill) {
  std::vector<Point> spots;
  if (!state.fills) return spots;
  const auto ia = end_island(state.connectivity, line.from);
  const auto ib = end_island(state.connectivity, line.to);
  if (!ia || !ib) return spots;
  const auto A = island_fill_pieces(*state.fills, state.connectivity, line.net, *ia);
  const auto B = island_fill_pieces(*state.fills, state.connectivity, line.net, *ib);
  const kv_geom::ArcTolerance tolerance{.max_error = 5'000, .outside = false};
  std::vector<kv_geom::Polygon> pieces;
  for (const auto& [la, pa] : A) {
    for (const auto& [lb, pb] : B) {
      if (la == lb) continue;
      auto common = kv_geom::intersection(pa, pb);
      if (!common) continue;
      auto shrunk = kv_geom::offset_polygon_simple(*common, -(20'000 + diameter / 2), tolerance);
      if (!shrunk) continue;
      for (auto& polygon : shrunk->polygons) pieces.push_back(std::move(polygon));
    }
  }
  std::vector<double> areas;
  std::vector<std::size_t> order(pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    order[i] = i;
    areas.push_back(pieces[i].area());
  }
  std::ranges::stable_sort(order, [&](std::size_t x, std::size_t y) {
    return std::strong_order(areas[x], areas[y]) > 0;
  });
  for (std::size_t k = 0; k < order.size() && k < 6 && spots.size() < 3; ++k) {
    const kv_geom::Polygon& piece = pieces[order[k]];
    const auto points = stitch_grid_points(piece);
    for (const Point& p : points) {
      if (kv_board::stitch_via_clear(*state.board, line.net, p.x, p.y, diameter, drill)) {
        spots.push_back(p);
        break;
      }
    }
  }
  return spots;
}

std::expected<std::vector<std::string>, std::string> stitch_cut_pour(
    BoardInput& work, BoardState& state, const BoardState& before, const KeySet& seen,
    std::uint64_t before_open, std::uint64_t needed, FinishContext& context,
    const TryLimits& limits, nanoseconds reserve) {
  std::vector<std::string> stitched;
  while (state.connectivity.unrouted_count() + needed > before_open && stitched.size() < 4) {
    const auto line = first_new_ratsnest_line(seen, state.connectivity, *state.board);
    if (!line) break;
    const BuiltBoard& board = *state.board;
    const kv_board::BoardNetClass& cls = board.classes.at(board.nets.at(line->net).net_class);
    std::vector<std::pair<Coord, Coord>> sizes{{cls.via_diameter, cls.via_drill}};
    if (board.recommended.via_diameter < cls.via_diameter && board.recommended.via_drill > 0) {
      sizes.emplace_back(board.recommended.via_diameter, board.recommended.via_drill);
    }
    std::optional<std::pair<BoardInput, BoardState>> accepted;
    bool out_of_time = false;
    for (const auto& [diameter, drill] : sizes) {
      for (const Point& spot : stitch_spots(state, *line, diameter, drill)) {
        if (remaining_time(limits, FinishClock::now()) < reserve) {
          out_of_time = true;
          break;
        }
        BoardInput trial = work;
        kv_board::RouteIds ids{"v", 0, layout_item_ids(std::span(trial.vias))};
        kv_model::ResolvedVia via;
        via.id = ids.next();
        via.net = board.nets.at(line->net).name;
        via.at = {mm_um(spot.x), mm_um(spot.y)};
        via.drill = mm_um(drill);
        via.diameter = mm_um(diameter);
        via.auto_routed = context.request.auto_routed;
        trial.vias.push_back(std::move(via));
        auto refreshed = refresh_board(trial, *context.drawings, *context.cache, &before);
        if (!refreshed) return std::unexpected(refreshed.error());
        if (refreshed->connectivity.unrouted_count() < state.connectivity.unrouted_count()) {
          accepted.emplace(std::move(trial), std::move(*refreshed));
          break;
        }
      }
      if (accepted || out_of_time) break;
    }
    if (!accepted) break;
    stitched.push_back(board.nets.at(line->net).name);
    work = std::move(accepted->first);
    state = std::move(accepted->second);
  }
  return stitched;
}

}  // namespace kv_interactive
