#include "kv-specctra/import.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "kv-board/layout_values.hpp"
#include "kv-board/route_ids.hpp"
#include "kv-specctra/names.hpp"
#include "kv-specctra/sexpr.hpp"

namespace kv_specctra {

using kv_board::CopperCode;
using kv_geom::Coord;
using kv_geom::Point;
using kv_geom::Segment;

namespace {

// How near a session wire's points and vias must come to the board's copper of their
// net to be taken for copper the board already has.
constexpr Coord ALREADY_NM = 1'000;
// The longest track the import makes, in points.
constexpr std::size_t RUN_POINTS = 2'000;

double mm(Coord nm) { return static_cast<double>(nm) / 1'000'000.0; }

// The board's track segments, one index per (net, layer) over their boxes grown by the
// match distance, so that a point meets only the segments that may lie near it.
class ExistingCopper {
 public:
  explicit ExistingCopper(const kv_board::BuiltBoard& board) {
    std::map<Key, std::vector<std::pair<kv_geom::Rect, std::size_t>>> boxes;
    for (const kv_board::BoardTrack& track : board.tracks) {
      for (const kv_board::TrackPiece& piece : track.pieces) {
        for (const Segment& s : kv_board::flatten_path_element(piece, ALREADY_NM)) {
          Group& group = groups_[{track.net, track.layer}];
          boxes[{track.net, track.layer}].emplace_back(
              kv_geom::Rect::from_corners(s.a, s.b).inflate(ALREADY_NM), group.segments.size());
          group.segments.push_back(s);
        }
      }
    }
    for (auto& [key, entries] : boxes) groups_[key].tree = kv_board::CopperTree(std::move(entries));
    for (const kv_board::BoardVia& via : board.vias) vias_[via.net].push_back(via.position);
    for (auto& [net, points] : vias_) std::ranges::sort(points);
  }

  // Every point within the match distance of a segment of the net on the layer.
  bool holds_wire(std::size_t net, CopperCode layer, const std::vector<Point>& points) const {
    const auto it = groups_.find({net, layer});
    if (it == groups_.end()) return false;
    const Group& group = it->second;
    return std::ranges::all_of(points, [&](Point p) {
      const auto near = group.tree.query(kv_geom::Rect{p.x, p.y, p.x, p.y});
      return std::ranges::any_of(near, [&](std::size_t i) {
        return Segment::point_within(p, group.segments[i], ALREADY_NM);
      });
    });
  }

  // A via of the net at most the match distance from the point.
  bool holds_via(std::size_t net, Point at) const {
    const auto it = vias_.find(net);
    if (it == vias_.end()) return false;
    const std::vector<Point>& points = it->second;
    auto p = std::ranges::lower_bound(points, kv_geom::sat_sub(at.x, ALREADY_NM), {}, &Point::x);
    for (; p != points.end() && p->x <= kv_geom::sat_add(at.x, ALREADY_NM); ++p) {
      if (Segment::point_distance(at, Segment{*p, *p}) <= static_cast<double>(ALREADY_NM)) {
        return true;
      }
    }
    return false;
  }

 private:
  using Key = std::pair<std::size_t, CopperCode>;
  struct Group {
    std::vector<Segment> segments;
    kv_board::CopperTree tree;
  };
  std::map<Key, Group> groups_;
  std::map<std::size_t, std::vector<Point>> vias_;  // ascending x
};

std::set<std::string> ids_of(const auto& items) {
  std::set<std::string> ids;
  for (const auto& item : items) ids.insert(item.id);
  return ids;
}

// The board's net of a session name, matched exactly against the names the export gave.
std::optional<std::size_t> board_net(const kv_board::BuiltBoard& board, const NetNames& names,
                                     const std::string& name) {
  if (board.nets.empty()) return std::nullopt;
  const auto it = names.index.find(name);
  if (it == names.index.end()) return std::nullopt;
  return it->second;
}

std::optional<CopperCode> board_layer(const kv_board::BuiltBoard& board, std::string_view name) {
  for (const CopperCode code : board.copper_layers) {
    if (ascii_iequal(kv_board::copper_layer_name(code), name)) return code;
  }
  return std::nullopt;
}

// (diameter, drill) of a session via: its padstack's name as the export wrote it, else
// the session's circle of that padstack with a drill that leaves copper around it, else
// the net class's via.
std::pair<Coord, Coord> via_size(const kv_board::BuiltBoard& board, std::size_t net,
                                 const SessionVia& via, const SpecctraRoutes& routes) {
  Coord class_drill = board.recommended.via_drill;
  Coord class_diameter = board.recommended.via_diameter;
  if (const std::size_t c = board.nets[net].net_class; c < board.classes.size()) {
    class_drill = board.classes[c].via_drill;
    class_diameter = board.classes[c].via_diameter;
  }
  if (const auto named = parse_via_padstack_name(via.padstack)) return *named;
  if (const auto it = routes.padstacks.find(via.padstack);
      it != routes.padstacks.end() && it->second) {
    const Coord d = *it->second;
    return {d, std::min(3 * d / 4, class_drill)};
  }
  return {class_diameter, class_drill};
}

kv_json::Value change_record(const std::vector<kv_model::ResolvedTrack>& tracks,
                             const std::vector<kv_model::ResolvedVia>& vias) {
  kv_json::Object auto_routes;
  if (!tracks.empty()) {
    kv_json::Array list;
    for (const auto& t : tracks) list.push_back(kv_board::track_value(t));
    auto_routes.insert("tracks", kv_json::Value(std::move(list)));
  }
  if (!vias.empty()) {
    kv_json::Array list;
    for (const auto& v : vias) list.push_back(kv_board::via_value(v));
    auto_routes.insert("vias", kv_json::Value(std::move(list)));
  }
  kv_json::Object layout;
  layout.insert("autoRoutes", kv_json::Value(std::move(auto_routes)));
  kv_json::Object record;
  record.insert("layout", kv_json::Value(std::move(layout)));
  return kv_json::Value(std::move(record));
}

}  // namespace

std::expected<SessionImport, SpecctraError> import_specctra_session(
    std::string_view text, const kv_board::BoardInput& board,
    const kv_board::DrawingSource& drawings) {
  auto routes = read_specctra_session(text);
  if (!routes) {
    return std::unexpected(SpecctraError{SpecctraError::Read{std::move(routes.error())}});
  }
  return apply_session_routes(board, drawings, *routes);
}

SessionConversion convert_session_routes(const kv_board::BoardInput& base_input,
                                         const kv_board::BuiltBoard& built,
                                         const SpecctraRoutes& routes) {
  const NetNames names = net_names(built);
  SessionConversion out;
  for (const std::string& note : routes.notes) {
    out.notes.push_back("Left out " + note + ": Korvane pours zones itself.");
  }
  const ExistingCopper existing(built);
  kv_board::RouteIds track_ids{"at", 0, ids_of(base_input.tracks)};
  kv_board::RouteIds via_ids{"av", 0, ids_of(base_input.vias)};
  std::set<std::string> missing_nets;
  std::set<std::string> missing_layers;

  for (const SessionWire& wire : routes.wires) {
    const auto net = board_net(built, names, wire.net);
    if (!net) {
      missing_nets.insert(wire.net);
      continue;
    }
    const auto layer = board_layer(built, wire.layer);
    if (!layer) {
      missing_layers.insert(wire.layer);
      continue;
    }
    if (wire.width < 1) {
      out.notes.push_back("Left out a wire of net `" + wire.net + "` on " +
                          std::string(kv_board::copper_layer_name(*layer)) + " with no width.");
      continue;
    }
    std::vector<Point> points;
    points.reserve(wire.points.size() + 1);
    for (const Point p : wire.points) {
      if (points.empty() || points.back() != p) points.push_back(p);
    }
    if (points.size() == 1) points.push_back(points.front());
    if (existing.holds_wire(*net, *layer, points)) {
      ++out.kept;
      continue;
    }
    // Runs of at most RUN_POINTS points; each starts where the one before ends.
    for (std::size_t s = 0; s + 1 < points.size();) {
      const std::size_t e = std::min(points.size(), s + RUN_POINTS);
      kv_model::ResolvedTrack track;
      track.id = track_ids.next();
      track.net = built.nets[*net].name;
      track.layer = kv_model::CopperLayer(static_cast<kv_model::CopperLayer::Value>(*layer));
      track.width = mm(wire.width);
      track.path.reserve(e - s);
      for (std::size_t i = s; i < e; ++i) {
        track.path.emplace_back(kv_model::ResolvedXy{mm(points[i].x), mm(points[i].y)});
      }
      track.auto_routed = true;
      track.locked = false;
      out.tracks.push_back(std::move(track));
      s = e - 1;
    }
  }

  for (const SessionVia& via : routes.vias) {
    const auto net = board_net(built, names, via.net);
    if (!net) {
      missing_nets.insert(via.net);
      continue;
    }
    if (existing.holds_via(*net, {via.x, via.y})) {
      ++out.kept;
      continue;
    }
    const auto [diameter, drill] = via_size(built, *net, via, routes);
    kv_model::ResolvedVia v;
    v.id = via_ids.next();
    v.net = built.nets[*net].name;
    v.at = {mm(via.x), mm(via.y)};
    v.drill = mm(drill);
    v.diameter = mm(diameter);
    v.auto_routed = true;
    v.locked = false;
    out.vias.push_back(std::move(v));
  }

  for (const std::string& name : missing_nets) {
    out.notes.push_back("Left out the routes of net `" + name +
                        "`: the board has no net of that name. Export the board again and "
                        "route that file.");
  }
  for (const std::string& name : missing_layers) {
    out.notes.push_back("Left out the wires on layer `" + name +
                        "`: the board has no copper layer of that name.");
  }
  if (out.tracks.empty() && out.vias.empty()) {
    out.notes.push_back(
        "The session has no new tracks or vias: importing it removes the router's earlier ones.");
  }
  return out;
}

std::expected<SessionImport, SpecctraError> apply_session_routes(
    const kv_board::BoardInput& board, const kv_board::DrawingSource& drawings,
    const SpecctraRoutes& routes) {
  // The router's earlier automatic, unlocked copper goes: the change record replaces it.
  kv_board::BoardInput base_input = board;
  std::erase_if(base_input.tracks, [](const auto& t) { return t.auto_routed && !t.locked; });
  std::erase_if(base_input.vias, [](const auto& v) { return v.auto_routed && !v.locked; });
  auto base = rebuild_for_session(base_input, drawings);
  if (!base) return std::unexpected(std::move(base.error()));
  SessionConversion converted = convert_session_routes(base_input, base->board, routes);
  auto check = check_session_import(base_input, *base, converted.tracks, converted.vias,
                                    converted.kept, drawings);
  if (!check) return std::unexpected(std::move(check.error()));
  SessionImport out;
  out.drc = std::move(check->drc);
  out.tracks = std::move(converted.tracks);
  out.vias = std::move(converted.vias);
  out.notes = std::move(converted.notes);
  out.changes = change_record(out.tracks, out.vias);
  out.stats = check->stats;
  return out;
}

}  // namespace kv_specctra
