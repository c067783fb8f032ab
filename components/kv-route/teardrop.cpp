#include "kv-route/teardrop.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "kv-board/obstacles.hpp"
#include "kv-geom/units.hpp"

namespace kv_route {

using kv_board::BoardPad;
using kv_geom::I128;

namespace {

constexpr I128 AT_VIA2 = 2;  // squared nm: a track end this close is at the via's centre
constexpr double JOINT_RATIO = 1.25;
constexpr Coord WIDTH_STEP = 100;

Coord round_nm(double v) {
  if (!(v == v)) return 0;
  if (v >= 9.2e18) return std::numeric_limits<Coord>::max();
  if (v <= -9.2e18) return std::numeric_limits<Coord>::min();
  return static_cast<Coord>(std::llround(v));
}

double number_of(const kv_model::Expr& e) {
  const double* v = std::get_if<double>(&e.value);
  return v ? *v : std::numeric_limits<double>::quiet_NaN();
}

Coord mm_to_nm(const kv_model::Expr& e) { return round_nm(number_of(e) * 1'000'000.0); }

kv_model::Expr nm_to_mm(Coord nm) {
  return kv_model::expr_number(static_cast<double>(nm) / 1'000'000.0);
}

I128 distance2(Point a, Point b) {
  const I128 dx = I128{a.x} - b.x, dy = I128{a.y} - b.y;
  return dx * dx + dy * dy;
}

// The size of the joint at a track end: a via of the net centred there, else the smaller
// side of the first pad of the net on the layer whose copper holds the point.
std::optional<Coord> joint_size(const kv_board::BuiltBoard& board, const TrackLine& track,
                                std::span<const ViaDisc> vias, Point c) {
  for (const ViaDisc& v : vias)
    if (v.net == track.net && distance2(v.centre, c) < AT_VIA2) return v.diameter;
  const kv_board::Stroke dot = kv_board::Stroke::dot(c, 0);
  for (const BoardPad& pad : board.pads) {
    if (pad.net != track.net || !pad.on_layer(track.layer)) continue;
    if (kv_board::Stroke::gap_cmp(pad.stroke, dot, 0) == std::strong_ordering::greater) continue;
    const auto [hw, hh] = pad.shape.half_extents();
    return 2 * std::min(hw, hh);
  }
  return std::nullopt;
}

}  // namespace

std::optional<TrackLine> teardrop_track_of(const kv_board::BoardTrack& track) {
  TrackLine line{{}, track.net, track.width, track.layer};
  for (const auto& piece : track.pieces) {
    const auto* l = std::get_if<kv_board::TrackPiece::Line>(&piece.piece);
    if (!l) return std::nullopt;
    if (line.points.empty() || line.points.back() != l->a) line.points.push_back(l->a);
    line.points.push_back(l->b);
  }
  return line;
}

std::vector<TrackLine> track_lines_of(std::span<const kv_model::Track> tracks,
                                      const kv_board::BuiltBoard& board) {
  std::vector<TrackLine> out;
  for (const kv_model::Track& t : tracks) {
    const auto net = board.net_index(t.net);
    if (!net) continue;
    TrackLine line;
    line.net = *net;
    line.width = mm_to_nm(t.width);
    line.layer = static_cast<kv_board::CopperCode>(t.layer.value());
    for (const auto& p : t.path)
      if (const auto* xy = std::get_if<kv_model::XyPair>(&p))
        line.points.push_back({mm_to_nm(xy->x), mm_to_nm(xy->y)});
    out.push_back(std::move(line));
  }
  return out;
}

std::vector<ViaDisc> via_discs_of(std::span<const kv_model::Via> vias,
                                  const kv_board::BuiltBoard& board) {
  std::vector<ViaDisc> out;
  for (const kv_model::Via& v : vias) {
    const auto net = board.net_index(v.net);
    if (!net) continue;
    out.push_back({{mm_to_nm(v.at.x), mm_to_nm(v.at.y)}, *net, mm_to_nm(v.diameter)});
  }
  return out;
}

std::vector<kv_model::Track> make_teardrops(const kv_board::BuiltBoard& board,
                                            std::span<const TrackLine> tracks,
                                            std::span<const ViaDisc> vias, IdSource& ids,
                                            bool auto_routed) {
  std::vector<kv_model::Track> out;
  auto built = kv_board::board_obstacles(board, nullptr);
  if (!built) return out;
  kv_board::Obstacles& obstacles = *built;
  for (const TrackLine& track : tracks) {
    if (track.points.size() < 2) continue;
    const std::size_t n = track.points.size();
    for (const auto& [c, nb] : {std::pair{track.points[0], track.points[1]},
                               std::pair{track.points[n - 1], track.points[n - 2]}}) {
      const auto t = joint_size(board, track, vias, c);
      if (!t) continue;
      const Coord w = track.width;
      if (static_cast<double>(w) * JOINT_RATIO > static_cast<double>(*t)) continue;
      const Coord dx = kv_geom::sat_sub(nb.x, c.x), dy = kv_geom::sat_sub(nb.y, c.y);
      if (dx == 0 && dy == 0) continue;
      const double len = std::sqrt(static_cast<double>(I128{dx} * dx + I128{dy} * dy));
      const double length = std::min(len, static_cast<double>(kv_geom::sat_add(*t / 2, w)));
      const Point x{kv_geom::sat_add(c.x, round_nm(static_cast<double>(dx) * length / len)),
                    kv_geom::sat_add(c.y, round_nm(static_cast<double>(dy) * length / len))};
      std::optional<Coord> width;
      for (const Coord candidate : {(w + *t) / 2, (3 * w + *t) / 4}) {
        const Coord cut = candidate / WIDTH_STEP * WIDTH_STEP;
        if (obstacles.segment_clear(track.layer, Segment{c, x}, cut, track.net)) {
          width = cut;
          break;
        }
      }
      if (!width) continue;
      const kv_board::Stroke shape = c == x ? kv_board::Stroke::dot(c, *width)
                                            : kv_board::Stroke::segment(c, x, *width);
      obstacles.add_stroke(track.layer, track.net, shape, ~static_cast<std::uint64_t>(out.size()));
      kv_model::Track td;
      td.id = ids.next();
      td.net = board.nets[track.net].name;
      td.layer = kv_model::CopperLayer(static_cast<kv_model::CopperLayer::Value>(track.layer));
      td.width = nm_to_mm(*width);
      td.path.emplace_back(kv_model::XyPair{nm_to_mm(c.x), nm_to_mm(c.y)});
      td.path.emplace_back(kv_model::XyPair{nm_to_mm(x.x), nm_to_mm(x.y)});
      td.auto_routed = auto_routed;
      td.locked = false;
      out.push_back(std::move(td));
    }
  }
  return out;
}

std::vector<TrackLine> board_track_teardrop_inputs(std::span<const kv_board::BoardTrack> tracks,
                                                   std::span<const std::string> excluded) {
  std::vector<TrackLine> out;
  for (const auto& track : tracks) {
    if (std::find(excluded.begin(), excluded.end(), track.id) != excluded.end()) continue;
    if (auto line = teardrop_track_of(track)) out.push_back(std::move(*line));
  }
  return out;
}

std::set<std::string> board_track_ids(std::span<const kv_board::BoardTrack> tracks) {
  std::set<std::string> out;
  for (const auto& t : tracks) out.insert(t.id);
  return out;
}

std::vector<kv_model::Track> teardrops(const kv_board::BuiltBoard& board,
                                       std::span<const std::string> track_ids, bool auto_routed) {
  std::vector<TrackLine> lines;
  std::set<std::string> taken;
  for (const auto& track : board.tracks) {
    taken.insert(track.id);
    if (!track_ids.empty() &&
        std::find(track_ids.begin(), track_ids.end(), track.id) == track_ids.end())
      continue;
    if (auto line = teardrop_track_of(track)) lines.push_back(std::move(*line));
  }
  std::vector<ViaDisc> vias;
  for (const auto& v : board.vias) vias.push_back({v.position, v.net, v.diameter});
  IdSource ids = id_source("td", std::move(taken));
  return make_teardrops(board, lines, vias, ids, auto_routed);
}

std::vector<kv_model::Track> route_teardrops(const kv_board::BuiltBoard& board,
                                             std::span<const kv_model::Track> tracks,
                                             std::span<const kv_model::Via> vias, IdSource& ids) {
  const auto lines = track_lines_of(tracks, board);
  const auto discs = via_discs_of(vias, board);
  return make_teardrops(board, lines, discs, ids, true);
}

}  // namespace kv_route
