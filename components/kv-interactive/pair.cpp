#include "kv-interactive/pair.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "kv-geom/units.hpp"
#include "kv-interactive/shove.hpp"

namespace kv_interactive {

namespace {

using kv_geom::round_to_coord;
using kv_geom::sat_sub;

constexpr Coord PARTNER_REACH = 10'000'000;
constexpr Coord LEAD_MARGIN = 10'000;
constexpr double SQRT2 = 1.4142135623730951;
constexpr double COS_22_5 = 0.9238795325112867;
constexpr std::size_t HIT_LIMIT = 8;

Coord even_up(Coord v) { return v % 2 == 0 ? v : v + 1; }
Coord half_up(Coord v) { return v / 2 + (v % 2 != 0 && v > 0 ? 1 : 0); }

Point midpoint(Point a, Point b) { return {a.x + (b.x - a.x) / 2, a.y + (b.y - a.y) / 2}; }

struct Vec {
  double x = 0, y = 0;
};
Vec to_vec(Point a, Point b) {
  return {static_cast<double>(b.x) - static_cast<double>(a.x),
          static_cast<double>(b.y) - static_cast<double>(a.y)};
}
double cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
Vec unit_of(int k) {
  const auto& s = DIRECTION_STEPS[static_cast<std::size_t>(k & 7)];
  const double l = std::hypot(static_cast<double>(s[0]), static_cast<double>(s[1]));
  return {s[0] / l, s[1] / l};
}
int octant(double angle) {
  return static_cast<int>(static_cast<std::uint64_t>(round_to_coord(angle / (M_PI / 4))) & 7);
}
Point step_by(Point p, int k, Coord length) {
  const auto& s = DIRECTION_STEPS[static_cast<std::size_t>(k & 7)];
  return {p.x + s[0] * length, p.y + s[1] * length};
}

// The reverse of k with the directions oblique to it, and the reverse itself.
DirectionSets reverse_sets(int k) {
  const int r = (k + 4) & 7;
  const auto& s = DIRECTION_STEPS[static_cast<std::size_t>(r)];
  const DirectionSets of = direction_sets(0, 0, s[0], s[1]);
  return {static_cast<std::uint8_t>(1u << r | of.oblique), of.aligned};
}

struct EndCandidate {
  ItemRef item;
  std::uint32_t net = 0;
  double distance = 0;
  Point point;
};

}  // namespace

std::optional<std::pair<ItemRef, Point>> find_partner_start(const BuiltBoard& board,
                                                            CopperCode layer,
                                                            std::uint32_t partner_net,
                                                            ItemRef item, Point at) {
  std::optional<std::pair<ItemRef, Point>> best;
  int best_rank = 0;
  double best_distance = 0;
  auto offer = [&](ItemRef ref, Point p, int rank) {
    const double d = point_distance(at, p);
    if (d > static_cast<double>(PARTNER_REACH)) return;
    if (!best || rank < best_rank || (rank == best_rank && d < best_distance)) {
      best = {ref, p};
      best_rank = rank;
      best_distance = d;
    }
  };
  const bool from_pad = item.kind == ItemRef::Kind::Pad;
  const std::size_t own_part = from_pad ? board.pads.at(item.index).part : 0;
  for (std::size_t i = 0; i < board.pads.size(); ++i) {
    const auto& pad = board.pads[i];
    if (pad.net != partner_net || !pad.on_layer(layer) || !pad_is_placed(board, pad)) continue;
    const int rank = !from_pad ? 2 : pad.part == own_part ? 0 : 1;
    offer({ItemRef::Kind::Pad, static_cast<std::uint32_t>(i)}, pad.position, rank);
  }
  for (std::size_t i = 0; i < board.vias.size(); ++i) {
    const auto& via = board.vias[i];
    if (via.net != partner_net) continue;
    offer({ItemRef::Kind::Via, static_cast<std::uint32_t>(i)}, via.position,
          item.kind == ItemRef::Kind::Via ? 1 : 2);
  }
  static const MovedItems NO_EDITS;
  for (std::size_t i = 0; i < board.tracks.size(); ++i) {
    const auto& track = board.tracks[i];
    if (track.net != partner_net || track.layer != layer) continue;
    const Path path = current_path(board, NO_EDITS, static_cast<std::uint32_t>(i));
    if (path.empty()) continue;
    const int rank = item.kind == ItemRef::Kind::Track ? 1 : 2;
    offer({ItemRef::Kind::Track, static_cast<std::uint32_t>(i)}, path.front(), rank);
    offer({ItemRef::Kind::Track, static_cast<std::uint32_t>(i)}, path.back(), rank);
  }
  return best;
}

std::expected<PartnerStart, std::string> find_pair_partner(const BuiltBoard& board,
                                                           std::size_t net, CopperCode layer,
                                                           ItemRef start, Point at) {
  const std::string& name = board.nets.at(net).name;
  const auto partner = board.pair_partner(net);
  if (!partner)
    return std::unexpected(
        "`" + name +
        "` isn't one of a differential pair: no other net is named like it with + for -, P for "
        "N or M, or H for L.");
  const auto found =
      find_partner_start(board, layer, static_cast<std::uint32_t>(*partner), start, at);
  const std::string& other = board.nets.at(*partner).name;
  if (!found)
    return std::unexpected("There's no `" + other +
                           "` copper beside it to start the pair from: start where `" + name +
                           "` and `" + other + "` sit side by side.");
  return PartnerStart{found->first, static_cast<std::uint32_t>(*partner), found->second};
}

PairState pair_geometry(const BuiltBoard& board, const SessionWorld& world, std::size_t net,
                        const PartnerStart& partner, Coord width, const ViaSize& via) {
  auto own = [&](std::size_t n) {
    return n < world.class_clearance.size() ? world.class_clearance[n].value_or(0) : Coord{0};
  };
  const Coord c = std::max({world.clearance, own(net), own(partner.net),
                            kv_board::barrier_gap_max(world.barriers, net, partner.net, 0)});
  const auto& net_class = board.classes.at(board.nets.at(net).net_class);
  PairState p;
  p.partner = partner.item;
  p.partner_net = partner.net;
  p.width = width;
  p.gap = std::max(c, net_class.pair ? net_class.pair->gap : width);
  p.pitch = even_up(width + p.gap) + 4;
  const Coord holes =
      std::max(board.recommended.hole_clearance, board.recommended.pth_hole_clearance);
  p.via_pitch = even_up(std::max({via.diameter + c, via.drill + board.recommended.hole_to_hole,
                                  half_up(via.diameter) + half_up(via.drill) + holes, p.pitch})) +
                4;
  const double span = 2.0 * static_cast<double>(half_up(width)) +
                      2.0 * std::ceil((static_cast<double>(p.pitch) / 2) / COS_22_5) + 2.0;
  p.span = round_to_coord(span);
  p.partner_anchor = partner.point;
  return p;
}

// ---- the two tracks of a centre line ----

std::optional<Path> offset_path(const Path& input, double h) {
  Path points = input;
  simplify_path(points);
  if (points.size() < 2) return std::nullopt;
  struct Offset {
    Vec origin;
    Vec t;
  };
  std::vector<Offset> segments;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const Vec d = to_vec(points[i - 1], points[i]);
    const double l = std::hypot(d.x, d.y);
    const Vec t{d.x / l, d.y / l};
    segments.push_back({{static_cast<double>(points[i - 1].x) - h * t.y,
                         static_cast<double>(points[i - 1].y) + h * t.x},
                        t});
  }
  const Point last = points.back();
  while (true) {
    std::vector<Vec> out;
    out.push_back(segments.front().origin);
    for (std::size_t j = 1; j < segments.size(); ++j) {
      const Offset& a = segments[j - 1];
      const Offset& b = segments[j];
      const double det = cross(a.t, b.t);
      const Vec uo{b.origin.x - a.origin.x, b.origin.y - a.origin.y};
      if (std::abs(det) < 1e-12) {
        if (std::abs(cross(a.t, uo)) < 0.5)
          out.push_back(b.origin);
        else
          return std::nullopt;
      } else {
        const double lambda = cross(uo, b.t) / det;
        out.push_back({a.origin.x + a.t.x * lambda, a.origin.y + a.t.y * lambda});
      }
    }
    const Vec tl = segments.back().t;
    out.push_back({static_cast<double>(last.x) - h * tl.y, static_cast<double>(last.y) + h * tl.x});
    std::optional<std::size_t> vanished;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const Vec d{out[i + 1].x - out[i].x, out[i + 1].y - out[i].y};
      if (dot(segments[i].t, d) < 1.0) {
        vanished = i;
        break;
      }
    }
    if (!vanished) {
      Path result;
      for (const Vec& v : out) result.push_back({round_to_coord(v.x), round_to_coord(v.y)});
      simplify_path(result);
      return result;
    }
    if (*vanished == 0 || *vanished + 1 == segments.size()) return std::nullopt;
    segments.erase(segments.begin() + static_cast<std::ptrdiff_t>(*vanished));
  }
}

Path join_start(Point start, const Path& points) {
  Path out{start};
  if (points.size() >= 2) {
    const Vec d = to_vec(points[0], points[1]);
    const double l = std::hypot(d.x, d.y);
    const Vec u{d.x / l, d.y / l};
    const Vec w = to_vec(points[0], start);
    const double e = std::abs(w.x * u.y - w.y * u.x);
    if (e >= 1.0) {
      const double a = dot(w, u) + e;
      if (a <= 0)
        out.push_back(points[0]);
      else if (a < l - 1.0)
        out.push_back({points[0].x + round_to_coord(a * u.x), points[0].y + round_to_coord(a * u.y)});
    }
    out.insert(out.end(), points.begin() + 1, points.end());
  } else if (points.size() == 1) {
    out.push_back(points[0]);
  }
  simplify_path(out);
  return out;
}

Path join_end(const Path& points, Point end) {
  Path reversed(points.rbegin(), points.rend());
  Path joined = join_start(end, reversed);
  std::reverse(joined.begin(), joined.end());
  return joined;
}

std::optional<std::pair<Path, Path>> pair_offsets(const Path& centre, int side, Coord spacing,
                                                  Point start1, Point start2,
                                                  std::optional<std::pair<Point, Point>> ends) {
  const double h = static_cast<double>(side) * static_cast<double>(spacing) * 0.5;
  const auto a = offset_path(centre, h);
  if (!a) return std::nullopt;
  const auto b = offset_path(centre, -h);
  if (!b) return std::nullopt;
  Path one = join_start(start1, *a), two = join_start(start2, *b);
  if (ends) {
    one = join_end(one, ends->first);
    two = join_end(two, ends->second);
  }
  return std::pair{std::move(one), std::move(two)};
}

std::optional<PairLead> pair_lead(Point p1, Point p2, Point toward, Coord spacing) {
  if (p1 == p2) return std::nullopt;
  const Point m = midpoint(p2, p1);
  const I128 ax = sat_sub(p1.x, p2.x), ay = sat_sub(p1.y, p2.y);
  const I128 qx = sat_sub(toward.x, m.x), qy = sat_sub(toward.y, m.y);
  const I128 c = ax * qy - ay * qx;
  const double nx = c >= 0 ? -static_cast<double>(ay) : static_cast<double>(ay);
  const double ny = c >= 0 ? static_cast<double>(ax) : -static_cast<double>(ax);
  const int k = octant(std::atan2(ny, nx));
  const Vec u = unit_of(k);
  const Vec d1 = to_vec(m, p1), d2 = to_vec(m, p2);
  const double across1 = cross(u, d1), across2 = cross(u, d2);
  const int side = across1 >= 0 ? 1 : -1;
  const double e = static_cast<double>(spacing) * 0.5;
  const double c1 = std::abs(across1 - side * e) + dot(u, d1);
  const double c2 = std::abs(across2 + side * e) + dot(u, d2);
  double f = std::max({c1, c2, 0.0}) + e + static_cast<double>(LEAD_MARGIN);
  if (k % 2 == 1) f /= SQRT2;
  const Coord g = round_to_coord(f);
  return PairLead{m, step_by(m, k, g), static_cast<std::uint8_t>(k),
                  static_cast<std::int8_t>(side)};
}

std::optional<std::pair<Path, Path>> pair_tracks(const Path& path, const PairTrackInputs& in) {
  Path centre = in.lead_out;
  if (!path.empty()) centre.insert(centre.end(), path.begin() + 1, path.end());
  std::optional<std::pair<Point, Point>> ends;
  if (!path.empty() && path.back() == in.goal && in.lead_in) {
    centre.push_back(*in.lead_in);
    ends = in.ends;
  }
  return pair_offsets(centre, in.side, in.pitch, in.anchor, in.partner_anchor, ends);
}

// ---- the pair step ----

void advance_pair_route(RouteSession& s) {
  const BuiltBoard& board = *s.board;
  const PairState& pair = *s.pair;
  const auto layer_index = world_layer_index(s.world, s.layer);
  if (!layer_index) throw std::logic_error("the route's layer is the board's");
  const std::string& net_name = board.nets.at(s.net).name;
  const std::string& partner_name = board.nets.at(pair.partner_net).name;

  // End items under the cursor: pads and vias of either net, strictly nearer wins.
  std::optional<EndCandidate> found;
  const double snap = static_cast<double>(s.snap);
  for (std::uint32_t net : {s.net, pair.partner_net}) {
    auto offer = [&](ItemRef item, double d, Point p) {
      if (item == s.start || item == pair.partner || d > snap) return;
      d = std::max(d, 0.0);
      if (!found || d < found->distance) found = EndCandidate{item, net, d, p};
    };
    for (std::size_t i = 0; i < board.pads.size(); ++i) {
      const auto& pad = board.pads[i];
      if (pad.net != net || !pad_is_placed(board, pad) || !pad.on_layer(s.layer)) continue;
      offer({ItemRef::Kind::Pad, static_cast<std::uint32_t>(i)},
            Stroke::gap(pad.stroke, Stroke::dot(s.cursor, 0)), pad.position);
    }
    for (std::size_t i = 0; i < board.vias.size(); ++i) {
      const auto& via = board.vias[i];
      if (via.net != net) continue;
      offer({ItemRef::Kind::Via, static_cast<std::uint32_t>(i)},
            point_distance(s.cursor, via.position) - static_cast<double>(via.diameter) / 2,
            via.position);
    }
  }
  struct EndItems {
    ItemRef item, partner_item;
    Point point, partner_point;
  };
  std::optional<EndItems> ends;
  if (found) {
    const std::uint32_t other = found->net == s.net ? pair.partner_net : s.net;
    const auto beside = find_partner_start(board, s.layer, other, found->item, found->point);
    if (beside && beside->first != s.start && beside->first != pair.partner) {
      if (found->net == s.net)
        ends = EndItems{found->item, beside->first, found->point, beside->second};
      else
        ends = EndItems{beside->first, found->item, beside->second, found->point};
    }
  }
  const Point aim = ends ? midpoint(ends->point, ends->partner_point) : s.cursor;

  PairLead out;
  if (pair.heading) {
    const int k = *pair.heading;
    const Coord run = pair.pitch / 2 + LEAD_MARGIN;
    const Coord length = k % 2 == 1 ? round_to_coord(static_cast<double>(run) / SQRT2) : run;
    out.start = midpoint(s.anchor, pair.partner_anchor);
    out.end = step_by(out.start, k, length);
    out.direction = static_cast<std::uint8_t>(k);
    out.side = pair.side;
  } else if (const auto lead = pair_lead(s.anchor, pair.partner_anchor, aim, pair.pitch)) {
    out = *lead;
  } else {
    s.step = RouteStep::empty();
    return;
  }
  const Vec u = unit_of(out.direction);
  auto partner_only = [&](std::optional<std::string> message) {
    RouteStep step;
    step.pair = PairStepPart{};
    step.message = std::move(message);
    s.step = std::move(step);
  };
  if (dot(u, to_vec(out.start, aim)) < dot(u, to_vec(out.start, out.end))) {
    partner_only(std::nullopt);
    return;
  }

  Point goal = s.cursor;
  DirectionSets goal_sets;
  std::optional<std::string> message;
  std::optional<Point> lead_in_start;
  if (ends) {
    if (const auto in = pair_lead(ends->point, ends->partner_point, out.end, pair.pitch)) {
      goal = in->end;
      goal_sets = reverse_sets(in->direction);
      if (static_cast<std::int8_t>(in->side + out.side) != 0) {
        message = "`" + net_name + "` and `" + partner_name +
                  "` would arrive on each other's sides here: end where they sit the other way "
                  "round, or swap them over through vias.";
        ends.reset();
      } else {
        lead_in_start = in->start;
      }
    }
  }
  const DirectionSets start_sets = reverse_sets(out.direction);
  DirectionLimits limits;
  limits.bytes = {start_sets.oblique, start_sets.aligned, goal_sets.oblique, goal_sets.aligned};
  const bool diagonal = s.posture == Posture::DiagonalFirst;
  const std::vector<Path> no_lines;

  PairTrackInputs inputs;
  inputs.lead_out = {out.start, out.end};
  inputs.goal = goal;
  inputs.lead_in = lead_in_start;
  if (ends && lead_in_start) inputs.ends = std::pair{ends->point, ends->partner_point};
  inputs.side = out.side;
  inputs.pitch = pair.pitch;
  inputs.anchor = s.anchor;
  inputs.partner_anchor = pair.partner_anchor;

  RouteStep step;
  Path centre;
  WorldOverlay search_overlay;
  switch (s.mode) {
    case Mode::Walkaround: {
      CacheLoan loan(s.walk_cache);
      const WorldOverlay empty;
      QueryContext c;
      c.world = &s.world;
      c.overlay = &empty;
      c.route_net = s.net;
      c.skipped_net = pair.partner_net;
      c.layer = *layer_index;
      c.width = pair.span;
      c.hulls = &s.walk_cache.hulls;
      c.net_copper = &no_lines;
      const Path shape =
          plan_path(out.end, goal, limits, diagonal, std::max<Coord>(pair.span, 1), no_lines);
      WalkCandidate walked = walk_route(c, shape, limits, true);
      centre = std::move(walked.path);
      step.blocker = walked.stop;
      step.reached = walked.reached;
      break;
    }
    case Mode::Shove: {
      CacheLoan walk_loan(s.walk_cache);
      CacheLoan shove_loan(s.shove_cache);
      StepContext c = shove_context(board, s, *layer_index);
      c.partner_net = pair.partner_net;
      c.span = pair.span;
      const std::uint32_t net = s.net, partner_net = pair.partner_net;
      c.pair = [&inputs, net, partner_net](const Path& walked) {
        std::vector<std::pair<std::uint32_t, Path>> tracks;
        if (auto made = pair_tracks(walked, inputs)) {
          tracks.emplace_back(net, std::move(made->first));
          tracks.emplace_back(partner_net, std::move(made->second));
        }
        return tracks;
      };
      StepOutcome outcome = shove_step(c, out.end, goal, limits, diagonal);
      centre = std::move(outcome.candidate.path);
      step.blocker = outcome.candidate.stop;
      step.reached = outcome.candidate.reached;
      take_step_copper(search_overlay, outcome);
      step.shoved = std::move(outcome.moves);
      break;
    }
    case Mode::Ignore:
      centre = plan_path(out.end, goal, limits, diagonal, pair.span, no_lines);
      step.reached = true;
      break;
  }

  auto tracks = pair_tracks(centre, inputs);
  if (!tracks) {
    partner_only("The pair can't bend that tightly here: move on a little, or bend it the other "
                 "way.");
    return;
  }
  Path full{out.start, out.end};
  if (!centre.empty()) full.insert(full.end(), centre.begin() + 1, centre.end());
  const bool completes = !centre.empty() && centre.back() == goal && ends && lead_in_start;
  if (completes) full.push_back(*lead_in_start);

  step.moves = std::move(search_overlay);
  step.moves.items = drop_route_items(std::move(step.moves.items));
  const std::uint32_t bit = world_layer_bit(s.world, s.layer);
  for (const auto& [net, points] :
       {std::pair{s.net, &tracks->first}, std::pair{pair.partner_net, &tracks->second}})
    for (std::size_t i = 1; i < points->size(); ++i)
      step.moves.items.push_back(
          route_piece_item(net, (*points)[i - 1], (*points)[i], s.width, bit));

  const std::vector<Path> lines = own_copper_lines(s, s.net, {});
  const std::vector<Path> partner_lines = own_copper_lines(s, pair.partner_net, {});
  for (const auto& [net, points, own] :
       {std::tuple{s.net, &tracks->first, &lines},
        std::tuple{pair.partner_net, &tracks->second, &partner_lines}}) {
    QueryContext c;
    c.world = &s.world;
    c.overlay = &step.moves;
    c.route_net = net;
    c.layer = *layer_index;
    c.width = s.width;
    c.net_copper = own;
    for (const Collision& hit : path_collisions(c, *points, HIT_LIMIT)) {
      if (!step.hits.empty() && step.hits.size() >= HIT_LIMIT) break;
      if (std::find(step.hits.begin(), step.hits.end(), hit) == step.hits.end())
        step.hits.push_back(hit);
    }
  }
  auto corner = acute_junction(tracks->first, lines);
  if (!corner) corner = acute_junction(tracks->second, partner_lines);
  if (corner) step.hits.insert(step.hits.begin(), Collision::sharp_corner(*corner));

  PairStepPart part;
  if (completes) {
    step.target = ends->item;
    part.partner_target = ends->partner_item;
    part.side = 1;
  } else {
    const Point a = full[full.size() - 2], b = full.back();
    if (a != b)
      part.heading = static_cast<std::uint8_t>(
          octant(std::atan2(static_cast<double>(b.y) - static_cast<double>(a.y),
                            static_cast<double>(b.x) - static_cast<double>(a.x))));
    part.side = out.side;
  }
  part.partner_path = std::move(tracks->second);
  step.path = std::move(tracks->first);
  step.pair = std::move(part);
  step.message = std::move(message);
  s.step = std::move(step);
}

std::optional<std::string> place_pair_vias(RouteSession& s, CopperCode to) {
  PairState& pair = *s.pair;
  if (!pair.heading)
    return "Lead the pair away from its pads (or vias) before taking it through vias.";
  const int heading = *pair.heading;
  const Coord e = std::max<Coord>((pair.via_pitch - pair.pitch) / 2, 0);
  const Coord l = heading % 2 == 1 ? round_to_coord(static_cast<double>(e) * SQRT2) : e;
  const int own_dir = pair.side == 1 ? heading + 1 : heading - 1;
  const int partner_dir = pair.side == 1 ? heading - 1 : heading + 1;
  const Point at = step_by(s.anchor, own_dir, l);
  const Point partner_at = step_by(pair.partner_anchor, partner_dir, l);

  const auto layer_index = world_layer_index(s.world, s.layer);
  const std::uint32_t bit = world_layer_bit(s.world, s.layer);
  std::vector<WorldItem> leads;
  std::vector<WorldItem> candidates;
  if (at != s.anchor) leads.push_back(route_piece_item(s.net, s.anchor, at, s.width, bit));
  if (partner_at != pair.partner_anchor)
    leads.push_back(
        route_piece_item(pair.partner_net, pair.partner_anchor, partner_at, s.width, bit));
  std::vector<WorldItem> vias = session_via_items(s.world, s.net, at, s.via);
  for (WorldItem& w : session_via_items(s.world, pair.partner_net, partner_at, s.via))
    vias.push_back(std::move(w));

  std::vector<Collision> hits;
  const WorldOverlay empty;
  auto test = [&](const WorldItem& item, bool is_via) {
    if (item.clearance == ClearanceClass::Copper) {
      for (std::uint32_t j = 0; j < s.world.layers.size() && j < 32; ++j)
        if (item.layers >> j & 1)
          s.world.collisions(empty, j, {item.net, item.stroke, is_via}, hits, HIT_LIMIT);
    } else if (const auto* c = std::get_if<Point>(&item.stroke.shape)) {
      s.world.drill_conflicts(empty, *c, item.stroke.width, hits);
    }
  };
  (void)layer_index;
  for (const WorldItem& item : leads) test(item, false);
  for (const WorldItem& item : vias) test(item, true);
  if (!hits.empty())
    return "There's no room for the pair's vias at (" + mm_text(at.x) + ", " + mm_text(at.y) +
           ") and (" + mm_text(partner_at.x) + ", " + mm_text(partner_at.y) +
           "): they would come too close to " +
           describe_collision(*s.board, s.world, empty, hits.front(), at).text + ".";

  if (!s.fixed.empty() && s.fixed.back().kind == FixedPiece::Kind::Leg) {
    FixedPiece& leg = s.fixed.back();
    leg.points.push_back(at);
    if (leg.partner_points) leg.partner_points->push_back(partner_at);
    for (WorldItem& item : leads) s.undo.back().added.push_back(s.world.insert(std::move(item)));
  }
  UndoRecord record;
  record.anchor = at;
  record.start_directions = s.start_directions;
  record.layer = s.layer;
  record.partner = UndoRecord::PairPart{partner_at, pair.heading, pair.side};
  s.anchor = at;
  pair.partner_anchor = partner_at;
  pair.heading.reset();
  for (WorldItem& item : vias) record.added.push_back(s.world.insert(std::move(item)));
  s.undo.push_back(std::move(record));
  FixedPiece piece;
  piece.kind = FixedPiece::Kind::Via;
  piece.centre = at;
  piece.partner_centre = partner_at;
  piece.layer = s.layer;
  s.fixed.push_back(std::move(piece));
  s.layer = to;
  s.start_directions = {};
  return std::nullopt;
}

}  // namespace kv_interactive
