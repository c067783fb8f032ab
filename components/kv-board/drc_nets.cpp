#include "kv-board/drc_nets.hpp"

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "kv-board/collect.hpp"
#include "kv-board/layout_json.hpp"
#include "kv-board/pairs.hpp"
#include "kv-board/units.hpp"

namespace kv_board {

namespace {

using kv_json::Array;
using kv_json::Object;
using kv_json::Value;

std::string layer_text(CopperCode layer) {
  return std::string(copper_layer_name(layer));
}

// {"layout": {list: [entry]}}
Value layout_change(const char* list, Value entry) {
  Object layout;
  layout.insert(list, Value(Array{std::move(entry)}));
  Object change;
  change.insert("layout", Value(std::move(layout)));
  return Value(std::move(change));
}

Point piece_start(const TrackPiece& p) {
  if (const auto* l = std::get_if<TrackPiece::Line>(&p.piece)) return l->a;
  return std::get<kv_geom::CircularArc>(p.piece).start;
}
Point piece_end(const TrackPiece& p) {
  if (const auto* l = std::get_if<TrackPiece::Line>(&p.piece)) return l->b;
  return std::get<kv_geom::CircularArc>(p.piece).end;
}

std::string anchor_text(const BuiltBoard& board, const Anchor& end) {
  switch (end.kind) {
    case AnchorKind::Pad:
      return board.pad_phrase(end.index);
    case AnchorKind::Via:
      return "via `" + board.vias[end.index].id + "`";
    case AnchorKind::TrackStart:
      return "the start of track `" + board.tracks[end.index].id + "`";
    case AnchorKind::TrackEnd:
      break;
  }
  return "the end of track `" + board.tracks[end.index].id + "`";
}

DrcPlace anchor_place(const DrcContext& context, const Anchor& end, Point at) {
  std::uint8_t kind = 1;
  if (end.kind == AnchorKind::Pad) kind = 0;
  if (end.kind == AnchorKind::Via) kind = 2;
  return drc_place(context, CopperRef{kind, std::size_t(end.index), 0}, 4, at);
}

void unrouted(const DrcContext& context, const Connectivity& connectivity, FindingList& out) {
  const BuiltBoard& board = *context.board;
  std::map<std::size_t, std::vector<const RatsnestLine*>> by_net;
  for (const RatsnestLine& line : connectivity.ratsnest) by_net[line.net].push_back(&line);
  // A finding per net, made in chunks on the pool and joined in net order.
  std::vector<const std::pair<const std::size_t, std::vector<const RatsnestLine*>>*> nets;
  nets.reserve(by_net.size());
  for (const auto& entry : by_net) nets.push_back(&entry);
  auto made = collect_ordered<DrcFinding, BoardError>(
      nets.size(), [&](std::size_t k) -> ItemResult<DrcFinding, BoardError> {
        const auto& [net, lines] = *nets[k];
        const std::size_t n = lines.size();
        std::string described;
        for (std::size_t i = 0; i < std::min<std::size_t>(n, 3); ++i) {
          if (i > 0) described += "; ";
          described +=
              anchor_text(board, lines[i]->from) + " to " + anchor_text(board, lines[i]->to);
        }
        const std::string more = n > 3 ? "; and " + std::to_string(n - 3) + " more" : "";
        const std::string& name = board.nets[net].name;
        std::string message = name + " has " + std::to_string(n) + " connection" +
                              (n == 1 ? "" : "s") + " left to route: " + described + more +
                              ". Route " + (n == 1 ? "it" : "them") +
                              " by hand or with Auto-route.";
        std::vector<DrcPlace> places;
        for (std::size_t i = 0; i < std::min<std::size_t>(n, 10); ++i) {
          places.push_back(anchor_place(context, lines[i]->from, lines[i]->from_point));
          places.push_back(anchor_place(context, lines[i]->to, lines[i]->to_point));
        }
        return DrcFinding::make("unrouted", {name}, Severity::error, std::move(message),
                                std::move(places));
      });
  // Nothing fails here.
  out.reserve(out.size() + made->size());
  std::move(made->begin(), made->end(), std::back_inserter(out));
}

void dangling(const DrcContext& context, const Connectivity& connectivity, FindingList& out) {
  const BuiltBoard& board = *context.board;
  std::map<std::size_t, std::size_t> ends;
  for (const DanglingEnd& e : connectivity.dangling_ends) ++ends[e.track];
  // A finding per end, made in chunks on the pool and joined in the ends' order.
  auto made = collect_ordered<DrcFinding, BoardError>(
      connectivity.dangling_ends.size(), [&](std::size_t k) -> ItemResult<DrcFinding, BoardError> {
        const DanglingEnd& e = connectivity.dangling_ends[k];
        const BoardTrack& t = board.tracks[e.track];
        const bool remove = ends.at(e.track) >= 2 || t.pieces.empty() ||
                            piece_start(t.pieces.front()) == piece_end(t.pieces.back());
        const std::string& net = board.nets[t.net].name;
        std::string head = "Track `" + t.id + "` (" + net + ", " + layer_text(t.layer) + ") " +
                           (e.is_start ? "starts" : "ends") + " at " + point_text(e.at);
        std::string message =
            e.covered ? head + " in copper of " + net +
                            " that reaches its other end too, so it adds nothing there (KiCad: "
                            "unconnected end): " +
                            (remove ? "remove it." : "trim the stub.")
                      : head + " without touching anything of " + net + ": " +
                            (remove ? "it connects nothing, so remove it."
                                    : "extend it to a pad or via, or trim the stub.");
        DrcFinding f = DrcFinding::make(
            "dangling", {t.id, e.is_start ? "start" : "end"}, Severity::warning, std::move(message),
            {drc_place(context, CopperRef{1, e.track, 0}, t.layer, e.at)});
        if (remove) f.fix = layout_change("removeTracks", Value(t.id));
        return f;
      });
  // Nothing fails here.
  out.reserve(out.size() + made->size());
  std::move(made->begin(), made->end(), std::back_inserter(out));
}

void dangling_vias(const DrcContext& context, const Connectivity& connectivity, FindingList& out) {
  const BuiltBoard& board = *context.board;
  // A finding per lone via, made in chunks on the pool and joined in via order.
  auto made = collect_ordered<std::optional<DrcFinding>, BoardError>(
      board.vias.size(), [&](std::size_t i) -> ItemResult<std::optional<DrcFinding>, BoardError> {
        const std::uint8_t reach =
            i < connectivity.via_layers_joined.size() ? connectivity.via_layers_joined[i] : 0;
        if (reach >= 2) return std::optional<DrcFinding>();
        const BoardVia& v = board.vias[i];
        const std::string& net = board.nets[v.net].name;
        std::string message = "Via `" + v.id + "` (" + net + ") at " + point_text(v.position);
        message += reach == 0
                       ? " connects to nothing: remove it."
                       : " touches " + net +
                             " on one layer only, so it joins nothing: remove it, or route to "
                             "it on another layer.";
        DrcFinding f =
            DrcFinding::make("dangling-via", {v.id}, Severity::warning, std::move(message),
                             {drc_place(context, CopperRef{2, i, 0}, 4, v.position)});
        f.fix = layout_change("removeVias", Value(v.id));
        return std::optional<DrcFinding>(std::move(f));
      });
  // Nothing fails here.
  for (std::optional<DrcFinding>& f : *made)
    if (f) out.push_back(std::move(*f));
}

void islands(const DrcContext& context, FindingList& out) {
  const BuiltBoard& board = *context.board;
  const std::vector<ZoneFill>& fills = *context.fills;
  for (std::size_t f = 0; f < fills.size(); ++f) {
    const ZoneFill& fill = fills[f];
    const BoardZone& zone = board.zones[fill.zone];
    for (std::size_t k = 0; k < fill.isolated.size(); ++k) {
      const auto& polygons = fill.pieces[fill.isolated[k]].polygons().polygons;
      if (polygons.empty() || polygons.front().outer.points.empty()) continue;
      const Point at = polygons.front().outer.points.front();
      std::string message = "Zone `" + zone.id + "` has copper on " + layer_text(fill.layer) +
                            " near " + point_text(at) + " that connects to nothing of " +
                            board.nets[fill.net].name +
                            ": let the zone remove its islands, or join this one with a via.";
      DrcFinding finding =
          DrcFinding::make("island", {zone.id, layer_text(fill.layer), std::to_string(k)},
                           Severity::warning, std::move(message), {fill_place(context, f, at)});
      if (zone.index < board.design_zones.size()) {
        Value entry = zone_json(board.design_zones[zone.index]);
        entry.object().swap_remove("islands");
        finding.fix = layout_change("zones", std::move(entry));
      }
      out.push_back(std::move(finding));
    }
  }
}

void starved_thermals(const DrcContext& context, FindingList& out) {
  const BuiltBoard& board = *context.board;
  const std::vector<ZoneFill>& fills = *context.fills;
  for (std::size_t f = 0; f < fills.size(); ++f) {
    const ZoneFill& fill = fills[f];
    const std::string& zone = board.zones[fill.zone].id;
    for (const PadThermal& t : fill.thermals) {
      if (!is_starved(t)) continue;
      const std::string pad = board.pad_phrase(t.pad);
      std::string message =
          t.pocket && t.tracks != 0
              ? pad +
                    "'s spokes (the short copper links from a pad to its pour) reach only a "
                    "pocket of zone `" +
                    zone + "` on " + layer_text(fill.layer) +
                    " that nothing else joins, so one track is all that joins it to the pour: the "
                    "joint carries less current and may crack. Clear a way for the pour to the "
                    "pad, run a second track from the pad into the pour, or connect the pad "
                    "solidly."
              : pad + " reaches zone `" + zone + "` on " + layer_text(fill.layer) + " by " +
                    std::to_string(t.kept) + " of its " + std::to_string(t.candidates) +
                    " spokes (the short copper links from a pad to its pour): other copper "
                    "blocks the rest, so the joint carries less current and may crack. Move "
                    "what's in the way, run a track from the pad into the pour, or connect the "
                    "pad solidly.";
      const Point at = board.pads[t.pad].position;
      out.push_back(DrcFinding::make("starved-thermal",
                                     {zone, layer_text(fill.layer), board.pad_ref(t.pad)},
                                     Severity::warning, std::move(message),
                                     {drc_place(context, CopperRef{0, t.pad, 0}, fill.layer, at),
                                      fill_place(context, f, at)}));
    }
  }
}

// ---- acid traps ----

struct Direction {
  double x = 0;
  double y = 0;
  std::size_t track = 0;
};

Direction unit(double x, double y, std::size_t track) {
  const double length = std::hypot(x, y);
  if (length == 0) return {0, 0, track};
  return {x / length, y / length, track};
}

// The direction from an end of a piece into it.
Direction into_piece(const TrackPiece& piece, bool at_start, std::size_t track) {
  if (const auto* l = std::get_if<TrackPiece::Line>(&piece.piece)) {
    const Point from = at_start ? l->a : l->b, to = at_start ? l->b : l->a;
    return unit(double(to.x) - double(from.x), double(to.y) - double(from.y), track);
  }
  const auto& arc = std::get<kv_geom::CircularArc>(piece.piece);
  const Point end = at_start ? arc.start : arc.end;
  const double rx = double(end.x) - double(arc.center.x), ry = double(end.y) - double(arc.center.y);
  double tx = arc.sweep > 0 ? -ry : ry, ty = arc.sweep > 0 ? rx : -rx;
  if (!at_start) {
    tx = -tx;
    ty = -ty;
  }
  return unit(tx, ty, track);
}

using CornerKey = std::tuple<CopperCode, std::size_t, Coord, Coord>;

}  // namespace

void drc_acid_traps(const DrcContext& context, FindingList& out) {
  const BuiltBoard& board = *context.board;
  std::map<CornerKey, std::vector<Direction>> corners;
  struct Straight {
    std::size_t track;
    Point a;
    Point b;
  };
  std::vector<Straight> straights;
  std::vector<std::pair<Rect, std::size_t>> boxes;
  for (std::size_t i = 0; i < board.tracks.size(); ++i) {
    const BoardTrack& t = board.tracks[i];
    for (const TrackPiece& p : t.pieces) {
      const Point s = piece_start(p), e = piece_end(p);
      if (s == e) continue;
      corners[{t.layer, t.net, s.x, s.y}].push_back(into_piece(p, true, i));
      corners[{t.layer, t.net, e.x, e.y}].push_back(into_piece(p, false, i));
      if (std::holds_alternative<TrackPiece::Line>(p.piece)) {
        boxes.emplace_back(
            Rect{std::min(s.x, e.x), std::min(s.y, e.y), std::max(s.x, e.x), std::max(s.y, e.y)},
            straights.size());
        straights.push_back({i, s, e});
      }
    }
  }
  // A cancelled check ends with its list unfinished; the stage then answers cancelled.
  if (context.cancelled()) return;
  const CopperTree tree(std::move(boxes));
  // The corners in key order, each worked on the pool on its own.
  std::vector<std::pair<const CornerKey*, std::vector<Direction>*>> entries;
  entries.reserve(corners.size());
  for (auto& [key, directions] : corners) entries.emplace_back(&key, &directions);
  // The keys stand as they are now; only their lists grow.
  tbb::parallel_for(std::size_t{0}, entries.size(), [&](std::size_t e) {
    const auto& [layer, net, x, y] = *entries[e].first;
    std::vector<Direction>& directions = *entries[e].second;
    const Point at{x, y};
    for (std::size_t k : tree.query(Rect{x, y, x, y})) {
      const Straight& s = straights[k];
      const BoardTrack& t = board.tracks[s.track];
      if (t.layer != layer || t.net != net || at == s.a || at == s.b) continue;
      if (!kv_geom::Segment{s.a, s.b}.contains(at)) continue;
      directions.push_back(unit(double(s.b.x) - double(x), double(s.b.y) - double(y), s.track));
      directions.push_back(unit(double(s.a.x) - double(x), double(s.a.y) - double(y), s.track));
    }
  });
  if (context.cancelled()) return;
  constexpr double DEGREES = 57.29577951308232;
  auto counts = [](double gap) { return gap > 0.5 && gap < 89.5; };
  auto made = collect_ordered<std::optional<DrcFinding>, BoardError>(
      entries.size(), [&](std::size_t e) -> ItemResult<std::optional<DrcFinding>, BoardError> {
        const CornerKey& key = *entries[e].first;
        const std::vector<Direction>& directions = *entries[e].second;
        if (directions.size() < 2) return std::optional<DrcFinding>();
        std::vector<std::pair<double, Direction>> sorted;
        for (const Direction& d : directions) sorted.emplace_back(std::atan2(d.y, d.x), d);
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
          return std::strong_order(a.first, b.first) < 0;
        });
        std::optional<std::tuple<double, std::size_t, std::size_t>> kept;
        for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
          double gap = (sorted[i + 1].first - sorted[i].first) * DEGREES;
          if (gap < 0) gap += 360;
          if (counts(gap) && (!kept || gap < std::get<0>(*kept)))
            kept.emplace(gap, sorted[i].second.track, sorted[i + 1].second.track);
        }
        double wrap = (sorted.front().first - sorted.back().first) * DEGREES;
        if (wrap < 0) wrap += 360;
        if (counts(wrap) && (!kept || wrap < std::get<0>(*kept)))
          kept.emplace(wrap, sorted.back().second.track, sorted.front().second.track);
        if (!kept) return std::optional<DrcFinding>();
        const auto& [layer, net, x, y] = key;
        const auto [gap, a, b] = *kept;
        const Point at{x, y};
        const std::string subject =
            a == b ? "Track `" + board.tracks[a].id + "` turns"
                   : "Tracks `" + board.tracks[a].id + "` and `" + board.tracks[b].id + "` meet";
        std::string message =
            subject + " at " + std::to_string(std::llround(gap)) + "° (" + board.nets[net].name +
            ", " + layer_text(layer) + ") at " + point_text(at) +
            ": etchant can pool in so sharp an inside corner. Make it at least 90°.";
        std::vector<DrcPlace> places{drc_place(context, CopperRef{1, a, 0}, layer, at)};
        if (b != a) places.push_back(drc_place(context, CopperRef{1, b, 0}, layer, at));
        return std::optional<DrcFinding>(DrcFinding::make(
            "acid-trap",
            {layer_text(layer), std::to_string(x / 1000) + "_" + std::to_string(y / 1000)},
            Severity::warning, std::move(message), std::move(places)));
      });
  // Nothing fails here.
  for (std::optional<DrcFinding>& f : *made)
    if (f) out.push_back(std::move(*f));
}

namespace {

Coord half_away(Coord a, Coord b) {
  const Coord s = a + b;
  return s >= 0 ? (s + 1) / 2 : (s - 1) / 2;
}

double round_to(double v, double step) {
  return std::round(v / step) * step;
}

}  // namespace

void drc_pair_coupling(const DrcContext& context, const Connectivity& connectivity,
                       FindingList& out) {
  const BuiltBoard& board = *context.board;
  for (const auto& [a, b] : board.diff_pairs()) {
    if (context.cancelled()) return;
    if (a >= connectivity.nets.size() || b >= connectivity.nets.size()) continue;
    if (connectivity.nets[a].unrouted != 0 || connectivity.nets[b].unrouted != 0) continue;
    const auto measure = pair_coupling(board, a, b);
    if (!measure) continue;
    const double la = measure->length_a, lb = measure->length_b, c = measure->coupled;
    const double s = std::min(la, lb);
    if (!(s > 0)) continue;
    const double share = std::min(c / s, 1.0);
    const bool poor = share < 0.5 && s - c >= 3.0;
    const bool mismatched = std::abs(la - lb) > 1.27;
    if (!poor && !mismatched) continue;
    const std::string& na = board.nets[a].name;
    const std::string& nb = board.nets[b].name;
    std::vector<std::string> problems;
    if (poor) {
      const bool b_shorter = lb < la;
      problems.push_back("only " + std::to_string(std::llround(share * 100)) + "% of " +
                         (b_shorter ? nb : na) + "'s " + format_length(round_to(s, 0.1)) +
                         " mm of track runs beside " + (b_shorter ? na : nb) +
                         "'s at the pair's spacing");
    }
    if (mismatched)
      problems.push_back("their lengths differ by " +
                         format_length(round_to(std::abs(la - lb), 0.01)) + " mm (" + na + " " +
                         format_length(round_to(la, 0.1)) + " mm, " + nb + " " +
                         format_length(round_to(lb, 0.1)) + " mm)");
    std::string joined;
    for (const std::string& p : problems) joined += (joined.empty() ? "" : ", and ") + p;
    const BoardNetClass& cls = board.classes[board.nets[a].net_class];
    const auto pitch = board.pair_pitch(a, b);
    const Coord gap = pitch && cls.pair ? *pitch - cls.pair->width : 0;
    const char* advice =
        !poor ? "Match their lengths: Auto-route tunes a pair it routes together, or lengthen "
                "the shorter by hand."
        : mismatched
            ? "Route them side by side at the pair's gap and matched in length: Auto-route does "
              "both, and the Route tool's pair mode keeps them together."
            : "Route them side by side at the pair's gap: Auto-route, or the Route tool's pair "
              "mode.";
    std::string message = na + " and " + nb + ", class `" + cls.name + "`'s differential pair (" +
                          format_mm(gap) + " gap): " + joined + ". " + advice +
                          " Slow signals such as USB full speed or CAN tolerate this; USB 2.0 "
                          "high speed wants the pair side by side and within 1.27 mm (TI "
                          "SPRAAR7).";
    std::vector<DrcPlace> places;
    for (std::size_t net : {a, b}) {
      for (std::size_t i = 0; i < board.tracks.size(); ++i) {
        const BoardTrack& t = board.tracks[i];
        if (t.net != net) continue;
        std::optional<Point> at;
        if (!t.pieces.empty()) {
          const Point p0 = piece_start(t.pieces.front()), p1 = piece_end(t.pieces.front());
          at = Point{half_away(p0.x, p1.x), half_away(p0.y, p1.y)};
        }
        places.push_back(drc_place(context, CopperRef{1, i, 0}, t.layer, at));
        break;
      }
    }
    out.push_back(DrcFinding::make("pair-coupling", {na, nb}, Severity::info, std::move(message),
                                   std::move(places)));
  }
}

void drc_nets(const DrcContext& context, const Connectivity& connectivity, FindingList& out) {
  // The checks only read the board, so they run side by side; their lists join in the
  // order the checks are listed, as if run one after another.
  std::array<FindingList, 7> lists;
  tbb::parallel_invoke([&] { unrouted(context, connectivity, lists[0]); },
                       [&] { dangling(context, connectivity, lists[1]); },
                       [&] { dangling_vias(context, connectivity, lists[2]); },
                       [&] {
                         if (context.fills != nullptr) islands(context, lists[3]);
                       },
                       [&] {
                         if (context.fills != nullptr) starved_thermals(context, lists[4]);
                       },
                       [&] { drc_acid_traps(context, lists[5]); },
                       [&] { drc_pair_coupling(context, connectivity, lists[6]); });
  std::size_t total = out.size();
  for (const FindingList& list : lists) total += list.size();
  out.reserve(total);
  for (FindingList& list : lists) std::move(list.begin(), list.end(), std::back_inserter(out));
}

}  // namespace kv_board
