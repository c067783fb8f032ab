// The small rules of a routing pass: records and their JSON, the request's selection, id
// sets, result lists, the set-up's numbers, the blockers near a failure spot and the
// debug forms.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "kv-board/legend.hpp"
#include "kv-board/route_ids.hpp"
#include "kv-geom/transform.hpp"
#include "kv-route/autoroute.hpp"

namespace kv_route {

using kv_json::Array;
using kv_json::Object;
using kv_json::Value;

// ---- JSON ----

namespace {

Value names_json(std::span<const std::string> names) {
  Array a;
  a.reserve(names.size());
  for (const auto& n : names) a.emplace_back(n);
  return Value(std::move(a));
}

}  // namespace

Value failure_json(const Failure& f) {
  Object o;
  o.insert("net", Value(f.net));
  o.insert("unrouted", Value(f.unrouted));
  o.insert("reason", Value(f.reason));
  if (f.at) o.insert("at", Value(Array{Value(f.at->first), Value(f.at->second)}));
  if (f.layer) o.insert("layer", Value(*f.layer));
  if (!f.blocked_by.empty()) o.insert("blockedBy", names_json(f.blocked_by));
  return Value(std::move(o));
}

Value pair_stats_json(const PairStats& p) {
  Object o;
  o.insert("nets", names_json(p.nets));
  o.insert("lengths", Value(Array{Value(p.lengths[0]), Value(p.lengths[1])}));
  o.insert("skew", Value(p.skew));
  o.insert("coupled", Value(p.coupled));
  o.insert("coupledShare", Value(p.coupled_share));
  o.insert("target", Value(p.target));
  return Value(std::move(o));
}

Value route_stats_json(const RouteStats& s) {
  Object o;
  o.insert("nets", Value(s.nets));
  o.insert("routed", Value(s.routed));
  Array failed;
  for (const auto& f : s.failed) failed.push_back(failure_json(f));
  o.insert("failed", Value(std::move(failed)));
  o.insert("connections", Value(s.connections));
  o.insert("connectionsRouted", Value(s.connections_routed));
  o.insert("length", Value(s.length));
  o.insert("vias", Value(s.vias));
  o.insert("tracks", Value(s.tracks));
  o.insert("bends", Value(s.bends));
  o.insert("iterations", Value(s.iterations));
  o.insert("time", Value(s.time));
  o.insert("drcErrors", Value(s.drc_errors));
  o.insert("drcWarnings", Value(s.drc_warnings));
  o.insert("grid", Value(s.grid));
  o.insert("cancelled", Value(s.cancelled));
  Array pairs;
  for (const auto& p : s.pairs) pairs.push_back(pair_stats_json(p));
  o.insert("pairs", Value(std::move(pairs)));
  return Value(std::move(o));
}

// ---- selection ----

NameSet requested_net_set(std::span<const std::string> nets) {
  return NameSet(nets.begin(), nets.end());
}

namespace {

template <class R>
bool replaced(const R& r, const NameSet& names, const RouteOptions& options) {
  return r.auto_routed && !r.locked && (names.empty() || names.contains(r.net)) &&
         !options.keep_existing;
}

template <class R>
bool kept(const R& r, const NameSet& names, const RouteOptions& options) {
  return r.auto_routed && !r.locked && (names.empty() || names.contains(r.net)) &&
         options.keep_existing;
}

std::uint64_t pad_count(const BuiltBoard& board, std::size_t net) {
  return static_cast<std::uint64_t>(
      std::ranges::count_if(board.pads, [&](const auto& p) { return p.net == net; }));
}

}  // namespace

void drop_replaced_tracks(std::vector<kv_model::ResolvedTrack>& tracks, const NameSet& names,
                          const RouteOptions& options) {
  std::erase_if(tracks, [&](const auto& t) { return replaced(t, names, options); });
}

void drop_replaced_vias(std::vector<kv_model::ResolvedVia>& vias, const NameSet& names,
                        const RouteOptions& options) {
  std::erase_if(vias, [&](const auto& v) { return replaced(v, names, options); });
}

std::optional<std::vector<std::uint64_t>> requested_nets_on_board(const NameSet& names,
                                                                  const BuiltBoard& board) {
  if (names.empty()) return std::nullopt;
  std::vector<std::uint64_t> out;
  for (const auto& n : names) {
    if (auto k = board.net_index(n)) out.push_back(*k);
  }
  return out;
}

std::set<std::uint64_t> other_pour_nets(const BuiltBoard& board, const NameSet& names) {
  std::set<std::uint64_t> out;
  if (names.empty()) return out;
  for (const auto& z : board.zones) {
    if (z.layers.empty() || z.net >= board.nets.size()) continue;
    if (names.contains(board.nets[z.net].name)) continue;
    if (pad_count(board, z.net) >= 2) out.insert(z.net);
  }
  return out;
}

std::vector<BaselineNet> pour_net_unrouted(const std::set<std::uint64_t>& nets,
                                           const Connectivity& connectivity) {
  std::vector<BaselineNet> out;
  out.reserve(nets.size());
  for (std::uint64_t n : nets) {
    out.push_back({n, n < connectivity.nets.size() ? connectivity.nets[n].unrouted : 0});
  }
  return out;
}

std::vector<std::string> change_net_list(const NameSet& names) {
  return {names.begin(), names.end()};
}

void requested_names_only(std::vector<std::string>& names, const NameSet& set) {
  std::erase_if(names, [&](const std::string& n) { return !set.contains(n); });
}

// ---- id sets ----

namespace {

template <class R>
IdSet ids_of(std::span<const R> records) {
  IdSet out;
  for (const auto& r : records) out.insert(r.id);
  return out;
}

}  // namespace

IdSet layout_ids(std::span<const kv_model::Track> tracks) { return ids_of(tracks); }
IdSet layout_ids(std::span<const kv_model::Via> vias) { return ids_of(vias); }
IdSet layout_ids(std::span<const kv_model::ResolvedTrack> tracks) {
  return kv_board::layout_item_ids(tracks);
}
IdSet layout_ids(std::span<const kv_model::ResolvedVia> vias) { return kv_board::layout_item_ids(vias); }

IdSet track_ids_of_lists(std::span<const kv_model::ResolvedTrack> first,
                         std::span<const kv_model::Track> second) {
  IdSet out = ids_of(first);
  for (const auto& t : second) out.insert(t.id);
  return out;
}

IdSet finding_id_set(std::span<const kv_board::DrcFinding> findings) {
  IdSet out;
  for (const auto& f : findings) out.insert(f.id);
  return out;
}

IdSet drc_named_ids(std::span<const kv_board::DrcFinding> findings,
                    std::span<const kv_model::Track> tracks, std::span<const kv_model::Via> vias) {
  const IdSet mine = [&] {
    IdSet s = ids_of(tracks);
    for (const auto& v : vias) s.insert(v.id);
    return s;
  }();
  IdSet out;
  for (const auto& f : findings) {
    if (f.severity != kv_board::Severity::error || f.rule == "unrouted" || f.waived) continue;
    for (const auto& p : f.places) {
      if (mine.contains(p.item)) out.insert(p.item);
    }
  }
  return out;
}

IdSet end_named_ids(std::span<const kv_board::DanglingEnd> ends,
                    std::span<const kv_board::BoardTrack> board_tracks,
                    std::span<const kv_model::Track> tracks) {
  const IdSet mine = ids_of(tracks);
  IdSet out;
  for (const auto& e : ends) {
    if (e.track >= board_tracks.size()) continue;
    if (mine.contains(board_tracks[e.track].id)) out.insert(board_tracks[e.track].id);
  }
  return out;
}

IdSet end_named_ids_flagged(std::span<const kv_board::DanglingEnd> ends,
                            std::span<const kv_board::BoardTrack> board_tracks, const IdSet& ids) {
  IdSet out;
  for (const auto& e : ends) {
    if (!e.covered || e.track >= board_tracks.size()) continue;
    if (ids.contains(board_tracks[e.track].id)) out.insert(board_tracks[e.track].id);
  }
  return out;
}

IdSet single_id_set(std::string id) { return IdSet{std::move(id)}; }

void remove_tracks_by_id(std::vector<kv_model::Track>& tracks, const IdSet& ids) {
  if (ids.empty()) return;
  std::erase_if(tracks, [&](const auto& t) { return ids.contains(t.id); });
}

void remove_vias_by_id(std::vector<kv_model::Via>& vias, const IdSet& ids) {
  if (ids.empty()) return;
  std::erase_if(vias, [&](const auto& v) { return ids.contains(v.id); });
}

// ---- result lists ----

namespace {

kv_model::XyPair xy(const kv_model::ResolvedXy& p) {
  return {kv_model::expr_number(p.x), kv_model::expr_number(p.y)};
}

kv_model::Track layout_track(const kv_model::ResolvedTrack& r) {
  kv_model::Track t;
  t.id = r.id;
  t.net = r.net;
  t.layer = r.layer;
  t.width = kv_model::expr_number(r.width);
  t.path.reserve(r.path.size());
  for (const auto& p : r.path) {
    if (const auto* q = std::get_if<kv_model::ResolvedXy>(&p)) {
      t.path.emplace_back(xy(*q));
    } else {
      const auto& a = std::get<kv_model::ResolvedTrackArc>(p);
      t.path.emplace_back(kv_model::TrackArc{xy(a.through), xy(a.end)});
    }
  }
  t.auto_routed = r.auto_routed;
  t.locked = r.locked;
  return t;
}

kv_model::Via layout_via(const kv_model::ResolvedVia& r) {
  kv_model::Via v;
  v.id = r.id;
  v.net = r.net;
  v.at = xy(r.at);
  v.drill = kv_model::expr_number(r.drill);
  v.diameter = kv_model::expr_number(r.diameter);
  v.layers = r.layers;
  v.auto_routed = r.auto_routed;
  v.locked = r.locked;
  return v;
}

}  // namespace

std::vector<kv_model::Track> kept_auto_tracks(std::span<const kv_model::ResolvedTrack> tracks,
                                              const NameSet& names, const RouteOptions& options) {
  std::vector<kv_model::Track> out;
  for (const auto& t : tracks) {
    if (kept(t, names, options)) out.push_back(layout_track(t));
  }
  return out;
}

std::vector<kv_model::Via> kept_auto_vias(std::span<const kv_model::ResolvedVia> vias,
                                          const NameSet& names, const RouteOptions& options) {
  std::vector<kv_model::Via> out;
  for (const auto& v : vias) {
    if (kept(v, names, options)) out.push_back(layout_via(v));
  }
  return out;
}

void append_tracks(std::vector<kv_model::Track>& list, std::span<const kv_model::Track> more) {
  list.reserve(list.size() + more.size());
  list.insert(list.end(), more.begin(), more.end());
}

void append_vias(std::vector<kv_model::Via>& list, std::span<const kv_model::Via> more) {
  list.reserve(list.size() + more.size());
  list.insert(list.end(), more.begin(), more.end());
}

void keep_listed_wires(std::vector<PourTie>& ties,
                       const std::optional<std::vector<std::uint64_t>>& nets) {
  if (!nets) return;
  std::erase_if(ties, [&](const PourTie& t) {
    return std::ranges::find(*nets, static_cast<std::uint64_t>(t.net)) == nets->end();
  });
}

std::vector<NetSummary> plan_net_summary(std::span<const NetJob> plan) {
  std::map<std::uint64_t, NetSummary> by_net;
  for (const NetJob& j : plan) {
    by_net[j.net] = {j.net, j.pad_groups.empty() ? 0 : j.pad_groups.size() - 1,
                     j.kind.tag == JobKind::Tag::Pour};
  }
  std::vector<NetSummary> out;
  out.reserve(by_net.size());
  for (auto& [net, s] : by_net) out.push_back(s);
  return out;
}

std::vector<std::array<std::int64_t, 4>> net_segments(std::span<const kv_board::RatsnestLine> lines,
                                                      std::uint64_t net) {
  std::vector<std::array<std::int64_t, 4>> out;
  for (const auto& l : lines) {
    if (l.net == net) {
      out.push_back({l.from_point.x, l.from_point.y, l.to_point.x, l.to_point.y});
    }
  }
  return out;
}

std::optional<kv_board::RatsnestLine> shortest_ratsnest_line(
    std::span<const kv_board::RatsnestLine> lines, std::uint64_t net) {
  std::optional<kv_board::RatsnestLine> best;
  double best_d = 0;
  for (const auto& l : lines) {
    if (l.net != net) continue;
    const double dx = static_cast<double>(l.to_point.x) - static_cast<double>(l.from_point.x);
    const double dy = static_cast<double>(l.to_point.y) - static_cast<double>(l.from_point.y);
    const double d = dx * dx + dy * dy;
    if (!best || d < best_d) {
      best = l;
      best_d = d;
    }
  }
  return best;
}

std::vector<std::string> net_names_of(std::span<const std::uint64_t> nets, const BuiltBoard& board) {
  std::vector<std::string> out;
  out.reserve(nets.size());
  for (std::uint64_t n : nets) {
    if (n < board.nets.size()) out.push_back(board.nets[n].name);
  }
  return out;
}

kv_model::Changes auto_routes_change(std::vector<std::string> nets,
                                     std::vector<kv_model::Track> tracks,
                                     std::vector<kv_model::Via> vias) {
  kv_model::Changes change;
  change.layout.emplace();
  change.layout->auto_routes = kv_model::AutoRoutes{std::move(nets), std::move(tracks), std::move(vias)};
  return change;
}

// ---- set-up ----

namespace {

Coord saturating_round(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r >= 9.2233720368547758e18) return std::numeric_limits<Coord>::max();
  if (r <= -9.2233720368547758e18) return std::numeric_limits<Coord>::min();
  return static_cast<Coord>(r);
}

Coord sat_mul(Coord a, Coord b) {
  Coord out = 0;
  if (__builtin_mul_overflow(a, b, &out)) {
    return (a < 0) != (b < 0) ? std::numeric_limits<Coord>::min()
                              : std::numeric_limits<Coord>::max();
  }
  return out;
}

Coord sat_add2(Coord a, Coord b) {
  Coord out = 0;
  if (__builtin_add_overflow(a, b, &out)) {
    return a < 0 ? std::numeric_limits<Coord>::min() : std::numeric_limits<Coord>::max();
  }
  return out;
}

// A float to nm the way the rules are converted: truncation of a saturated value, NaN 0.
Coord saturating_trunc(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2233720368547758e18) return std::numeric_limits<Coord>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<Coord>::min();
  return static_cast<Coord>(v);
}

}  // namespace

Coord route_pitch(std::optional<double> grid_mm, const BuiltBoard& board) {
  if (grid_mm) {
    const Coord p = sat_mul(saturating_round(*grid_mm * 1000.0), 1000);
    return std::clamp<Coord>(p, 10'000, 500'000);
  }
  double area = 0;
  if (const auto box = board.outline.polygons.bounds()) {
    area = static_cast<double>(box->width()) * static_cast<double>(box->height());
  }
  for (Coord p : {50'000, 60'000, 75'000, 100'000, 125'000, 150'000, 200'000}) {
    const double pd = static_cast<double>(p);
    if (area / (pd * pd) <= 1'500'000.0) return p;
  }
  return 250'000;
}

WorldSettings route_world_settings(std::span<const NetJob> plan, Coord clearance, Coord pitch) {
  if (plan.empty()) return {pitch, sat_add2(clearance, 301'000), 600'000, 300'000, 300'000};
  Coord margin = 0, diameter = 0, drill = 0, reach = 0;
  for (const NetJob& j : plan) {
    const Coord w = j.width, d = j.via_diameter;
    Coord t = 0;
    if (j.kind.tag == JobKind::Tag::Pair) {
      const Coord s = std::max(j.pair_gap, clearance);
      const double grow = std::ceil(static_cast<double>(sat_add2(w, s)) * 0.5 * 0.1);
      t = sat_add2(sat_add2(sat_add2(w, s / 2), saturating_trunc(grow)), 2'000);
    }
    const Coord own = std::max(w / 2, d / 2);
    t = sat_add2(std::max(t, own), j.clearance);
    margin = std::max(margin, t);
    diameter = std::max(diameter, d);
    drill = std::max(drill, j.via_drill);
    reach = std::max(reach, own);
  }
  return {pitch, sat_add2(margin, 1'000), diameter, drill, reach};
}

std::array<Coord, 9> process_rules(const kv_board::BoardRules& r) {
  const WorldRules w = WorldRules::of(r);
  return {w.clearance,
          w.track_width,
          w.edge_clearance,
          w.drill_clearance,
          w.pth_drill_clearance,
          w.inner_drill_clearance,
          w.inner_pth_drill_clearance,
          w.via_to_via,
          w.drill_to_drill};
}

std::vector<Rect> legend_rooms(const BuiltBoard& board, const BoardInput& input) {
  std::vector<Rect> out;
  for (std::size_t i = 0; i < board.parts.size() && i < input.parts.size(); ++i) {
    const auto& part = board.parts[i];
    const auto& pins = input.parts[i].part.legend;
    if (!part.placed || pins.empty()) continue;
    for (const auto& room : kv_board::part_legend_room(board, i, pins)) {
      const Rect& r = room.rect;
      const std::array<Point, 4> corners{Point{r.min_x, r.min_y}, Point{r.max_x, r.min_y},
                                         Point{r.max_x, r.max_y}, Point{r.min_x, r.max_y}};
      const Point first = part.transform.apply(corners[0]);
      Rect box = Rect::from_corners(first, first);
      for (std::size_t c = 1; c < 4; ++c) box = box.include(part.transform.apply(corners[c]));
      out.push_back(box);
    }
  }
  const Coord grow = kv_board::legend_sizes(board.recommended, board.minimum).clearance;
  for (const auto& l : board.legends) {
    if (l.drawn && !l.hidden) out.push_back(l.bounds.inflate(grow));
  }
  return out;
}

// ---- blockers ----

namespace {

std::string part_name(const BuiltBoard& board, std::size_t part) {
  if (part >= board.parts.size()) return {};
  const auto& p = board.parts[part];
  return p.designator.empty() ? p.id : p.designator;
}

std::string first_joined(const std::set<std::string>& names, std::size_t count) {
  std::string out;
  std::size_t k = 0;
  for (const auto& n : names) {
    if (k == count) break;
    out += (k++ ? ", " : "") + n;
  }
  return out;
}

}  // namespace

std::optional<Blockers> describe_blockers(const BuiltBoard& board, std::string_view net, Point spot) {
  const std::optional<std::size_t> own = board.net_index(net);
  const Rect box = Rect::from_corners(spot, spot).inflate(1'000'000);
  const kv_board::Stroke dot = kv_board::Stroke::dot(spot, 0);
  std::set<std::string> nets, track_nets, parts;
  for (const auto layer : board.copper_layers) {
    for (std::size_t k : board.copper_on(layer, box)) {
      const auto& item = board.copper[k];
      if (own && item.net && *item.net == *own) continue;
      if (kv_board::Stroke::gap_cmp(item.stroke, dot, 1'000'000) != std::strong_ordering::less) {
        continue;
      }
      const auto kind = item.source.kind;
      if (item.net && *item.net < board.nets.size()) {
        const std::string& name = board.nets[*item.net].name;
        nets.insert(name);
        if (kind == kv_board::CopperSource::Kind::TrackPiece ||
            kind == kv_board::CopperSource::Kind::Via) {
          track_nets.insert(name);
        }
      }
      if (kind == kv_board::CopperSource::Kind::Pad && item.source.index < board.pads.size()) {
        parts.insert(part_name(board, board.pads[item.source.index].part));
      }
    }
  }
  if (parts.empty() && nets.empty()) return std::nullopt;
  std::vector<std::string> phrases;
  if (!parts.empty()) phrases.push_back("the pads of " + first_joined(parts, 6));
  if (!track_nets.empty()) phrases.push_back("tracks and vias of " + first_joined(track_nets, 6));
  Blockers out;
  for (const auto& p : phrases) out.near_text += (out.near_text.empty() ? "" : " and ") + p;
  for (const auto& n : nets) {
    if (out.blocker_nets.size() == 8) break;
    out.blocker_nets.push_back(n);
  }
  return out;
}

// ---- debug forms ----

namespace {

std::string shortest(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

std::string with_point(double v) {
  std::string s = shortest(v);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string debug_point(double x, double y) { return "[" + with_point(x) + ", " + with_point(y) + "]"; }

std::string debug_width(double mm) { return shortest(mm); }

std::string debug_id_set(const IdSet& ids) {
  std::string out = "{";
  std::size_t k = 0;
  for (const auto& id : ids) out += (k++ ? ", " : "") + quoted(id);
  return out + "}";
}

std::string debug_id_list(std::span<const std::string> ids) {
  std::string out = "[";
  for (std::size_t k = 0; k < ids.size(); ++k) out += (k ? ", " : "") + quoted(ids[k]);
  return out + "]";
}

namespace {

double number_of(const kv_model::Expr& e) {
  const auto* d = std::get_if<double>(&e.value);
  return d ? *d : std::nan("");
}

std::string layer_debug_name(kv_model::CopperLayer layer) {
  static constexpr std::array<std::string_view, 4> NAMES{"Top", "Inner1", "Inner2", "Bottom"};
  const auto code = static_cast<std::size_t>(layer.value());
  return code < NAMES.size() ? std::string(NAMES[code]) : std::to_string(code);
}

std::string path_text(const std::vector<kv_model::TrackPoint>& path) {
  std::string out = "[";
  for (std::size_t i = 0; i < path.size(); ++i) {
    out += i ? ", " : "";
    if (const auto* p = std::get_if<kv_model::XyPair>(&path[i])) {
      out += debug_point(number_of(p->x), number_of(p->y));
    } else {
      const auto& a = std::get<kv_model::TrackArc>(path[i]);
      out += "Arc { through: " + debug_point(number_of(a.through.x), number_of(a.through.y)) +
             ", end: " + debug_point(number_of(a.end.x), number_of(a.end.y)) + " }";
    }
  }
  return out + "]";
}

}  // namespace

std::string removal_listing(std::span<const kv_board::DrcFinding> findings, const IdSet& ids,
                            const RoutingOutcome& outcome) {
  std::string out;
  for (const auto& f : findings) {
    if (f.severity != kv_board::Severity::error || f.rule == "unrouted" || f.places.empty()) continue;
    if (std::ranges::any_of(f.places, [&](const auto& p) { return ids.contains(p.item); })) {
      out += "    " + std::string(f.rule) + " " + f.message + "\n";
    }
  }
  for (const auto& v : outcome.vias) {
    if (!ids.contains(v.id)) continue;
    out += "    via " + v.id + " " + v.net + " at " + debug_point(number_of(v.at.x), number_of(v.at.y)) +
           "\n";
  }
  for (const auto& t : outcome.tracks) {
    if (!ids.contains(t.id)) continue;
    out += "    track " + t.id + " " + t.net + " " + layer_debug_name(t.layer) + " " +
           debug_width(number_of(t.width)) + " wide: " + path_text(t.path) + "\n";
  }
  return out;
}

}  // namespace kv_route
