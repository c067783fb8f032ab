#include "kv-board/layout.hpp"

#include <algorithm>
#include <cassert>

#include "kv-board/outline.hpp"
#include "kv-board/units.hpp"

namespace kv_board {

namespace {

template <class T>
std::unexpected<std::string> fail(std::expected<T, std::string>& r) {
  return std::unexpected(std::move(r.error()));
}

constexpr ArcTolerance AREA_TOLERANCE{.max_error = 5'000, .outside = false};
constexpr Coord ZONE_MIN_CLEARANCE = 300'000;
constexpr Coord ZONE_MIN_WIDTH = 250'000;
constexpr Coord ZONE_THERMAL = 500'000;

CopperCode code_of(kv_model::CopperLayer layer) {
  return static_cast<CopperCode>(layer.value());
}

// The nets were collected from the same records, so the name is always there.
std::size_t listed_net(const BuiltBoard& board, const std::string& name, const char* reason) {
  const auto net = board.net_index(name);
  assert(net && reason);
  (void)reason;
  return net.value_or(0);
}

void sort_unique(auto& list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

}  // namespace

std::expected<void, std::string> build_tracks(BuiltBoard& board, const BoardInput& input) {
  board.tracks.reserve(input.tracks.size());
  for (const auto& track : input.tracks) {
    BoardTrack out;
    out.id = track.id;
    out.net = listed_net(board, track.net, "every track's net is listed");
    out.layer = code_of(track.layer);
    auto label = [&] {
      return "Track `" + track.id + "` on " + std::string(copper_layer_name(out.layer));
    };
    auto width = value_nm(track.width, [&] { return label() + "'s width"; });
    if (!width) return fail(width);
    out.width = *width;

    std::optional<Point> current;
    for (std::size_t i = 0; i < track.path.size(); ++i) {
      auto phrase = [&] { return label() + "'s point " + std::to_string(i + 1); };
      if (const auto* xy = std::get_if<kv_model::ResolvedXy>(&track.path[i])) {
        auto p = point_nm(xy->x, xy->y, phrase);
        if (!p) return fail(p);
        if (current && *current != *p)
          out.pieces.push_back(TrackPiece{TrackPiece::Line{*current, *p}});
        current = *p;
        continue;
      }
      const auto& arc = std::get<kv_model::ResolvedTrackArc>(track.path[i]);
      auto through = point_nm(arc.through.x, arc.through.y, phrase);
      if (!through) return fail(through);
      auto end = point_nm(arc.end.x, arc.end.y, phrase);
      if (!end) return fail(end);
      if (!current) return std::unexpected(label() + " starts with an arc: start it at a point.");
      auto made = with_context(kv_geom::CircularArc::through(*current, *through, *end), phrase);
      if (!made) return fail(made);
      out.pieces.push_back(TrackPiece{*made});
      current = *end;
    }
    if (current && out.pieces.empty())
      out.pieces.push_back(TrackPiece{TrackPiece::Line{*current, *current}});
    out.auto_routed = track.auto_routed;
    out.locked = track.locked;
    board.tracks.push_back(std::move(out));
  }
  return {};
}

std::expected<void, std::string> build_vias(BuiltBoard& board, const BoardInput& input) {
  board.vias.reserve(input.vias.size());
  for (const auto& via : input.vias) {
    const std::size_t net = listed_net(board, via.net, "every via's net is listed");
    auto label = [&] { return "Via `" + via.id + "`"; };
    auto at = point_nm(via.at.x, via.at.y, [&] { return label() + "'s position"; });
    if (!at) return fail(at);
    auto diameter = value_nm(via.diameter, [&] { return label() + "'s diameter"; });
    if (!diameter) return fail(diameter);
    auto drill = value_nm(via.drill, [&] { return label() + "'s drill"; });
    if (!drill) return fail(drill);

    BoardHole hole;
    hole.shape = BoardHole::Shape::Round;
    hole.centre = *at;
    hole.diameter = *drill;
    hole.plated = true;
    hole.kind = 0;
    hole.owner = HoleOwner{HoleOwner::Kind::Via, board.vias.size()};
    hole.net = net;
    board.holes.push_back(hole);

    BoardVia out;
    out.id = via.id;
    out.layers = board.copper_layers;
    out.net = net;
    out.position = *at;
    out.diameter = *diameter;
    out.drill = *drill;
    out.auto_routed = via.auto_routed;
    out.locked = via.locked;
    out.built = true;
    board.vias.push_back(std::move(out));
  }
  return {};
}

std::expected<void, std::string> build_zones(BuiltBoard& board, const BoardInput& input) {
  board.zones.reserve(input.zones.size());
  for (std::size_t i = 0; i < input.zones.size(); ++i) {
    const auto& zone = input.zones[i];
    BoardZone out;
    out.id = zone.id;
    out.net = listed_net(board, zone.net, "every zone's net is listed");
    auto label = [&] { return "Zone `" + zone.id + "`"; };
    if (zone.outline) {
      auto shape =
          area_shape(*zone.outline, AREA_TOLERANCE, [&] { return label() + "'s outline"; });
      if (!shape) return fail(shape);
      out.shape = std::move(*shape);
    } else {
      out.shape = board.outline;
    }
    for (auto layer : zone.layers) {
      const CopperCode code = code_of(layer);
      if (std::find(board.copper_layers.begin(), board.copper_layers.end(), code) !=
          board.copper_layers.end())
        out.layers.push_back(code);
    }
    auto own = [&](double mm, const char* word) {
      return value_nm(mm, [&] { return label() + "'s " + word; });
    };
    if (zone.clearance) {
      auto c = own(*zone.clearance, "clearance");
      if (!c) return fail(c);
      out.clearance = *c;
    } else {
      out.clearance = std::max(ZONE_MIN_CLEARANCE, board.recommended.clearance);
      const auto net_class = board.nets[out.net].net_class;
      if (net_class < board.classes.size() && board.classes[net_class].clearance)
        out.clearance = std::max(out.clearance, *board.classes[net_class].clearance);
    }
    if (zone.min_width) {
      auto w = own(*zone.min_width, "minimum width");
      if (!w) return fail(w);
      out.min_width = *w;
    } else {
      out.min_width = std::max(ZONE_MIN_WIDTH, board.recommended.track_width);
    }
    out.thermal_gap = ZONE_THERMAL;
    out.spoke_width = ZONE_THERMAL;
    if (zone.thermal && zone.thermal->gap) {
      auto g = own(*zone.thermal->gap, "thermal gap");
      if (!g) return fail(g);
      out.thermal_gap = *g;
    }
    if (zone.thermal && zone.thermal->spoke) {
      auto s = own(*zone.thermal->spoke, "spoke width");
      if (!s) return fail(s);
      out.spoke_width = *s;
    }
    out.name = zone.name;
    out.priority = zone.priority;
    out.connect = zone.connect;
    out.islands = zone.islands;
    out.index = i;
    board.zones.push_back(std::move(out));
  }
  return {};
}

std::expected<void, std::string> build_design_keepouts(BuiltBoard& board, const BoardInput& input) {
  for (std::size_t i = 0; i < input.keepouts.size(); ++i) {
    const auto& keepout = input.keepouts[i];
    auto shape =
        area_shape(keepout.outline, AREA_TOLERANCE, [&] { return "Keepout `" + keepout.id + "`"; });
    if (!shape) return fail(shape);
    BoardKeepout out;
    out.source = KeepoutSource{KeepoutSource::Kind::Design, i};
    out.id = keepout.id;
    out.shape = std::move(*shape);
    if (keepout.layers.empty()) {
      out.layers = board.copper_layers;
    } else {
      for (auto layer : keepout.layers) out.layers.push_back(code_of(layer));
    }
    const bool all = keepout.forbid.empty();
    auto forbids = [&](kv_model::KeepoutItem item) {
      return all ||
             std::find(keepout.forbid.begin(), keepout.forbid.end(), item) != keepout.forbid.end();
    };
    out.no_tracks = forbids(kv_model::KeepoutItem::tracks);
    out.no_vias = forbids(kv_model::KeepoutItem::vias);
    out.no_zones = forbids(kv_model::KeepoutItem::zones);
    out.no_parts = forbids(kv_model::KeepoutItem::parts);
    board.keepouts.push_back(std::move(out));
  }
  return {};
}

std::expected<void, std::string> build_barriers(BuiltBoard& board) {
  std::vector<std::pair<std::string_view, std::size_t>> by_path;
  by_path.reserve(board.parts.size());
  for (std::size_t i = 0; i < board.parts.size(); ++i) by_path.emplace_back(board.parts[i].id, i);
  std::sort(by_path.begin(), by_path.end());

  for (const auto& requirement : board.process.isolation) {
    auto gap = value_nm(requirement.gap, [&] {
      std::string paths;
      for (const auto& p : requirement.barrier) paths += (paths.empty() ? "" : ", ") + p;
      return "The isolation barrier at " + paths;
    });
    if (!gap) return fail(gap);
    if (*gap <= 0) continue;
    IsolationBarrier barrier;
    barrier.gap = *gap;
    for (const auto& name : requirement.field_nets)
      if (auto n = board.net_index(name)) barrier.field.push_back(*n);
    for (const auto& name : requirement.logic_nets)
      if (auto n = board.net_index(name)) barrier.logic.push_back(*n);
    for (const auto& path : requirement.barrier) {
      auto it = std::lower_bound(by_path.begin(), by_path.end(), std::string_view(path),
                                 [](const auto& e, std::string_view p) { return e.first < p; });
      if (it != by_path.end() && it->first == path) barrier.parts.push_back(it->second);
    }
    sort_unique(barrier.field);
    sort_unique(barrier.logic);
    sort_unique(barrier.parts);
    if (barrier.field.empty() || barrier.logic.empty()) continue;
    board.barriers.push_back(std::move(barrier));
  }
  return {};
}

}  // namespace kv_board
