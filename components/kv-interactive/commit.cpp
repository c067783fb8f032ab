#include "kv-interactive/commit.hpp"

#include <algorithm>
#include <cmath>

#include "kv-board/layout_values.hpp"
#include "kv-geom/units.hpp"
#include "kv-model/text.hpp"

namespace kv_interactive {

namespace {

using kv_json::Array;
using kv_json::Object;
using kv_json::Value;

constexpr std::size_t CHAIN_POINTS = 2'000;

double mm(Coord v) { return static_cast<double>(v) / 1e6; }
kv_model::ResolvedXy xy(Point p) { return {mm(p.x), mm(p.y)}; }
kv_model::CopperLayer copper(CopperCode code) {
  return kv_model::CopperLayer(static_cast<kv_model::CopperLayer::Value>(code));
}

Value new_track(const std::string& id, const std::string& net, CopperCode layer, Coord width,
                const Path& points) {
  kv_model::ResolvedTrack t;
  t.id = id;
  t.net = net;
  t.layer = copper(layer);
  t.width = mm(width);
  for (Point p : points) t.path.emplace_back(xy(p));
  return kv_board::track_value(t);
}

Value new_via(const std::string& id, const std::string& net, Point at, const ViaSize& size) {
  kv_model::ResolvedVia v;
  v.id = id;
  v.net = net;
  v.at = xy(at);
  v.drill = mm(size.drill);
  v.diameter = mm(size.diameter);
  return kv_board::via_value(v);
}

std::string join(const std::vector<std::string>& parts, std::string_view glue) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += glue;
    out += parts[i];
  }
  return out;
}

}  // namespace

std::string count_phrase(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

Value layout_patch(const std::vector<Value>& tracks, const std::vector<Value>& vias,
                   const std::vector<std::string>& remove_tracks,
                   const std::vector<std::string>& remove_vias) {
  Object layout;
  if (!tracks.empty()) layout.insert("tracks", Value(Array(tracks.begin(), tracks.end())));
  if (!vias.empty()) layout.insert("vias", Value(Array(vias.begin(), vias.end())));
  auto ids = [](const std::vector<std::string>& list) {
    Array out;
    for (const std::string& id : list) out.push_back(Value(id));
    return Value(std::move(out));
  };
  if (!remove_tracks.empty()) layout.insert("removeTracks", ids(remove_tracks));
  if (!remove_vias.empty()) layout.insert("removeVias", ids(remove_vias));
  Object outer;
  outer.insert("layout", Value(std::move(layout)));
  return Value(std::move(outer));
}

std::set<std::string> board_track_ids(const BuiltBoard& board) {
  std::set<std::string> out;
  for (const auto& t : board.tracks) out.insert(t.id);
  return out;
}

std::set<std::string> board_via_ids(const BuiltBoard& board) {
  std::set<std::string> out;
  for (const auto& v : board.vias) out.insert(v.id);
  return out;
}

MovedRecords moved_records(const BuiltBoard& board, const MovedItems& moved,
                           const std::set<MovableRef>& leave_out) {
  MovedRecords out;
  for (const auto& [key, shape] : moved) {
    if (leave_out.contains(key)) continue;
    if (key.kind == MovableRef::Kind::Track) {
      const auto* points = std::get_if<std::vector<Point>>(&shape);
      if (!points) continue;
      const auto& track = board.tracks.at(key.index);
      kv_model::ResolvedTrack t;
      t.id = track.id;
      t.net = board.nets.at(track.net).name;
      t.layer = copper(track.layer);
      t.width = mm(track.width);
      for (Point p : *points) t.path.emplace_back(xy(p));
      t.auto_routed = track.auto_routed;
      t.locked = track.locked;
      out.tracks.push_back(kv_board::track_value(t));
    } else {
      const auto* centre = std::get_if<Point>(&shape);
      if (!centre) continue;
      const auto& via = board.vias.at(key.index);
      kv_model::ResolvedVia v;
      v.id = via.id;
      v.net = board.nets.at(via.net).name;
      v.at = xy(*centre);
      v.drill = mm(via.drill);
      v.diameter = mm(via.diameter);
      if (!via.layers.empty() && via.layers.size() < board.copper_layers.size())
        v.layers = kv_model::CopperSpan{copper(via.layers.front()), copper(via.layers.back())};
      v.auto_routed = via.auto_routed;
      v.locked = via.locked;
      out.vias.push_back(kv_board::via_value(v));
    }
  }
  return out;
}

std::vector<LayerPolyline> join_route_pieces(const std::vector<FixedPiece>& pieces,
                                             std::size_t track) {
  std::vector<LayerPolyline> out;
  bool open = false;
  for (const FixedPiece& piece : pieces) {
    if (piece.kind == FixedPiece::Kind::Via) {
      open = false;
      continue;
    }
    const Path* points = track == 0 ? &piece.points
                                    : (piece.partner_points ? &*piece.partner_points : nullptr);
    if (!points) continue;
    if (open && !points->empty()) {
      LayerPolyline& chain = out.back();
      if (chain.layer == piece.layer && !chain.points.empty() &&
          chain.points.back() == points->front() &&
          chain.points.size() + points->size() <= CHAIN_POINTS) {
        chain.points.insert(chain.points.end(), points->begin() + 1, points->end());
        continue;
      }
    }
    out.push_back({piece.layer, *points});
    open = true;
  }
  for (LayerPolyline& p : out) simplify_path(p.points);
  std::erase_if(out, [](const LayerPolyline& p) { return p.points.size() < 2; });
  return out;
}

std::vector<double> net_lengths(const std::vector<std::vector<LayerPolyline>>& pieces) {
  std::vector<double> out;
  for (const auto& net : pieces) {
    double sum = 0;
    for (const LayerPolyline& p : net) sum += path_length(p.points);
    out.push_back(sum);
  }
  return out;
}

std::vector<CopperCode> route_layers(const std::vector<std::vector<LayerPolyline>>& pieces) {
  std::vector<CopperCode> out;
  for (const auto& net : pieces)
    for (const LayerPolyline& p : net) out.push_back(p.layer);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<std::string> millimetre_texts(const std::vector<double>& lengths) {
  std::vector<std::string> out;
  for (double l : lengths)
    out.push_back(kv_model::plain_decimal(static_cast<double>(kv_geom::round_to_coord(l)) / 1e6));
  return out;
}

RouteCommit commit_route(const CommitRequest& r) {
  const BuiltBoard& board = *r.board;
  std::vector<std::string> names{board.nets.at(r.net).name};
  if (r.partner_net) names.push_back(board.nets.at(*r.partner_net).name);
  kv_board::RouteIds track_ids{"t", 0, board_track_ids(board)};
  kv_board::RouteIds via_ids{"v", 0, board_via_ids(board)};

  std::vector<Value> vias;
  for (const FixedPiece& piece : *r.pieces) {
    if (piece.kind != FixedPiece::Kind::Via) continue;
    vias.push_back(new_via(via_ids.next(), names[0], piece.centre, r.via));
    if (names.size() > 1 && piece.partner_centre)
      vias.push_back(new_via(via_ids.next(), names[1], *piece.partner_centre, r.via));
  }
  const std::uint64_t added_vias = vias.size();

  std::vector<std::vector<LayerPolyline>> pieces;
  for (std::size_t n = 0; n < names.size(); ++n) pieces.push_back(join_route_pieces(*r.pieces, n));
  const std::vector<double> lengths = net_lengths(pieces);
  const std::vector<CopperCode> layers = route_layers(pieces);

  std::vector<Value> tracks;
  for (std::size_t n = 0; n < names.size(); ++n)
    for (const LayerPolyline& p : pieces[n])
      tracks.push_back(new_track(track_ids.next(), names[n], p.layer, r.width, p.points));
  const std::uint64_t added_tracks = tracks.size();

  RedundantChain chain;
  if (!r.completes && r.start && r.end)
    chain = find_redundant_tracks(board, r.net, *r.moved, *r.start, *r.end);
  std::set<MovableRef> in_chain;
  for (std::uint32_t t : chain.tracks) in_chain.insert({MovableRef::Kind::Track, t});
  for (std::uint32_t v : chain.vias) in_chain.insert({MovableRef::Kind::Via, v});
  MovedRecords moved = moved_records(board, *r.moved, in_chain);
  const std::uint64_t moved_count = moved.tracks.size() + moved.vias.size();
  for (Value& v : moved.tracks) tracks.push_back(std::move(v));
  for (Value& v : moved.vias) vias.push_back(std::move(v));
  std::vector<std::string> remove_tracks, remove_vias;
  for (std::uint32_t t : chain.tracks) remove_tracks.push_back(board.tracks.at(t).id);
  for (std::uint32_t v : chain.vias) remove_vias.push_back(board.vias.at(v).id);

  const std::string name = names.size() == 2 ? "the pair `" + names[0] + "`/`" + names[1] + "`"
                                             : "`" + names[0] + "`";
  std::string summary;
  if (layers.empty()) {
    summary = "Nothing routed on " + name + ".";
  } else {
    std::vector<std::string> layer_names;
    for (CopperCode l : layers) layer_names.emplace_back(kv_board::copper_layer_name(l));
    summary = "Routed " + name + " on " + join(layer_names, " and ") + ": " +
              count_phrase(added_tracks, "track", "tracks");
    if (added_vias) summary += " and " + count_phrase(added_vias, "via", "vias");
    summary += " (" + join(millimetre_texts(lengths), " mm and ") + " mm)";
    if (moved_count) summary += "; shoved " + count_phrase(moved_count, "item", "items");
    if (!remove_tracks.empty())
      summary += "; removed " +
                 count_phrase(remove_tracks.size(), "redundant track", "redundant tracks") +
                 " it replaces";
    summary += ".";
  }
  RouteCommit out;
  out.summary = std::move(summary);
  out.changes = layout_patch(tracks, vias, remove_tracks, remove_vias);
  out.added_tracks = added_tracks;
  out.added_vias = added_vias;
  out.moved = moved_count;
  out.removed = remove_tracks.size();
  out.completes = r.completes;
  return out;
}

RouteCommit commit_drag(const BuiltBoard& board, const MovedItems& moved, std::string_view item) {
  MovedRecords records = moved_records(board, moved);
  const std::uint64_t n = records.tracks.size() + records.vias.size();
  RouteCommit out;
  const std::string text(item);
  if (n == 0)
    out.summary = "Left " + text + " where it was.";
  else if (n == 1)
    out.summary = "Dragged " + text + ".";
  else
    out.summary = "Dragged " + text + "; " + count_phrase(n - 1, "other item", "other items") +
                  " moved with it.";
  out.changes = layout_patch(records.tracks, records.vias, {}, {});
  out.moved = n;
  return out;
}

std::expected<RouteCommit, std::string> end_route(RouteSession session) {
  RouteSession s = std::move(session);
  if (s.timed_out) {
    s.timed_out = false;
    advance_route(s);
  }
  const RouteStep& step = s.step;
  if (step.path.size() >= 2 && !step.message && (step.hits.empty() || s.mode == Mode::Ignore))
    if (auto refused = fix_proposal(s)) return std::unexpected(std::move(*refused));
  const bool has_leg = std::any_of(s.fixed.begin(), s.fixed.end(), [](const FixedPiece& p) {
    return p.kind == FixedPiece::Kind::Leg;
  });
  const auto end = end_item(s, false);
  auto joins = [&](std::optional<ItemRef> e, ItemRef from) {
    return e && *e != from && !same_island(s.islands, *e, from);
  };
  bool completes = has_leg && joins(end, s.start);
  if (s.pair) completes = completes && joins(end_item(s, true), s.pair->partner);

  CommitRequest r;
  r.board = s.board.get();
  r.net = s.net;
  if (s.pair) r.partner_net = s.pair->partner_net;
  r.width = s.width;
  r.via = s.via;
  r.pieces = &s.fixed;
  r.moved = &s.track_edits;
  if (!s.pair) {
    r.start = s.start;
    r.end = end;
  }
  r.completes = completes;
  return commit_route(r);
}

}  // namespace kv_interactive
