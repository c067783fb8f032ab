#include "kv-route/tie.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "kv-board/obstacles.hpp"
#include "kv-geom/units.hpp"
#include "kv-route/switches.hpp"

namespace kv_route {

using kv_board::BoardPad;
using kv_board::ZoneFill;

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double TOO_CLOSE = 89.5;  // degrees between a tie and copper already there
constexpr Coord REACH_STEPS[] = {250'000, 600'000, 1'000'000};
constexpr int DIRECTIONS[] = {1, 3, 5, 7, 0, 2, 4, 6};
constexpr Coord MIN_DEPTH = 50'000;

double degrees_to(Point from, Point to) {
  return std::atan2(static_cast<double>(to.y - from.y), static_cast<double>(to.x - from.x)) *
         180.0 / PI;
}

// The directions copper of the net already leaves the centre in.
void take_directions(const Segment& s, Point centre, std::vector<double>& taken) {
  if (s.a == centre) {
    taken.push_back(degrees_to(centre, s.b));
  } else if (s.b == centre) {
    taken.push_back(degrees_to(centre, s.a));
  } else if (s.contains(centre)) {
    taken.push_back(degrees_to(centre, s.a));
    taken.push_back(degrees_to(centre, s.b));
  }
}

bool too_close(std::span<const double> taken, double phi) {
  for (const double a : taken) {
    double d = std::fmod(a - phi, 360.0);
    if (d < 0) d += 360.0;
    if (std::min(d, 360.0 - d) < TOO_CLOSE) return true;
  }
  return false;
}

Coord round_saturated(double v) {
  if (!(v == v)) return 0;
  if (v >= 9.2e18) return std::numeric_limits<Coord>::max();
  if (v <= -9.2e18) return std::numeric_limits<Coord>::min();
  return static_cast<Coord>(std::llround(v));
}

// The depth of the point inside the piece: its distance to the nearest edge, 0 outside.
double depth_in(const kv_board::FillPiece& piece, Point p) {
  for (const kv_geom::Polygon& poly : piece.polygons().polygons) {
    const auto [inside, d] =
        shape_distance(static_cast<double>(p.x), static_cast<double>(p.y), poly);
    if (inside) return d;
  }
  return 0.0;
}

std::string two_decimals(Coord nm) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(nm) / 1'000'000.0);
  return buf;
}

}  // namespace

std::vector<std::size_t> pours_around_pad(std::span<const kv_board::FillPiece> pieces, Point centre) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < pieces.size(); ++i)
    if (depth_in(pieces[i], centre) > 0.0) out.push_back(i);
  return out;
}

std::expected<std::vector<PourTie>, std::string> tie_pours(const kv_board::BuiltBoard& board,
                                                           const std::vector<ZoneFill>& fills,
                                                           Coord width) {
  auto built = kv_board::board_obstacles(board, nullptr);
  if (!built) return std::unexpected(built.error());
  kv_board::Obstacles& obstacles = *built;
  const bool debug = route_debug();
  std::vector<PourTie> ties;

  for (const ZoneFill& fill : fills) {
    for (const kv_board::PadThermal& thermal : fill.thermals) {
      if (!kv_board::is_starved(thermal)) continue;
      assert(thermal.pad < board.pads.size() && fill.zone < board.zones.size());
      const BoardPad& pad = board.pads[thermal.pad];
      const auto& zone = board.zones[fill.zone];
      const Coord gap = pad.thermal ? pad.thermal->gap : zone.thermal_gap;
      const Coord spoke = pad.thermal ? pad.thermal->spoke_width : zone.spoke_width;
      const Point centre = pad.position;

      std::vector<bool> excluded(fill.pieces.size(), false);
      if (thermal.pocket)
        for (const std::size_t i : pours_around_pad(fill.pieces, centre)) excluded[i] = true;
      for (const std::size_t i : fill.isolated)
        if (i < excluded.size()) excluded[i] = true;

      std::vector<double> taken;
      for (const auto& track : board.tracks) {
        if (track.net != fill.net || track.layer != fill.layer) continue;
        for (const auto& piece : track.pieces) {
          const auto* line = std::get_if<kv_board::TrackPiece::Line>(&piece.piece);
          if (!line || line->a == line->b) continue;
          take_directions(Segment{line->a, line->b}, centre, taken);
        }
      }
      for (const PourTie& t : ties)
        if (t.net == fill.net && t.layer == fill.layer)
          take_directions(Segment{t.start, t.end}, centre, taken);

      const auto [hx, hy] = pad.shape.half_extents();
      std::vector<Coord> widths{std::max(spoke, width)};
      if (width < spoke) widths.push_back(width);

      std::vector<std::string> outcomes;
      std::optional<PourTie> tie;
      for (const Coord w : widths) {
        for (const Coord step : REACH_STEPS) {
          for (const int k : DIRECTIONS) {
            const double theta = k * 45.0;
            const double phi = pad.rotation + theta;
            if (too_close(taken, phi)) continue;
            const double t = theta * PI / 180.0;
            const double c = std::abs(std::cos(t)), s = std::abs(std::sin(t));
            const double ex = c < 1e-9 ? std::numeric_limits<double>::infinity()
                                       : static_cast<double>(hx) / c;
            const double ey = s < 1e-9 ? std::numeric_limits<double>::infinity()
                                       : static_cast<double>(hy) / s;
            const double edge = std::min(ex, ey);
            const double length = static_cast<double>(step + gap + w / 2) + edge;
            const double p = phi * PI / 180.0;
            const Point end{kv_geom::sat_add(centre.x, round_saturated(std::cos(p) * length)),
                            kv_geom::sat_add(centre.y, round_saturated(std::sin(p) * length))};
            std::string text = std::to_string(k * 45) + "°/" + std::to_string(step) + "/" +
                               std::to_string(w);
            if (!obstacles.segment_clear(fill.layer, Segment{centre, end}, w, fill.net)) {
              outcomes.push_back(text + ": blocked");
              continue;
            }
            const double need = static_cast<double>(std::min(w / 2, MIN_DEPTH));
            bool deep = false;
            for (std::size_t i = 0; i < fill.pieces.size() && !deep; ++i)
              deep = !excluded[i] && depth_in(fill.pieces[i], end) >= need;
            if (!deep) {
              outcomes.push_back(text + ": shallow");
              continue;
            }
            outcomes.push_back(text + ": tied");
            tie = PourTie{fill.net, centre, end, w, fill.layer};
            break;
          }
          if (tie) break;
        }
        if (tie) break;
      }

      if (debug) {
        std::string line = "    tie " + board.pad_phrase(thermal.pad) + " at (" +
                           two_decimals(centre.x) + ", " + two_decimals(centre.y) + "): ";
        for (std::size_t i = 0; i < outcomes.size(); ++i) line += (i ? ", " : "") + outcomes[i];
        line += "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
      }
      if (!tie) continue;
      const kv_board::Stroke shape = tie->start == tie->end
                                         ? kv_board::Stroke::dot(tie->start, tie->width)
                                         : kv_board::Stroke::segment(tie->start, tie->end, tie->width);
      obstacles.add_stroke(fill.layer, fill.net, shape, thermal.pad);
      ties.push_back(*tie);
    }
  }
  return ties;
}

std::vector<kv_model::Track> tie_tracks(std::span<const PourTie> ties,
                                        const kv_board::BuiltBoard& board, IdSource& ids) {
  auto mm = [](Coord nm) { return kv_model::expr_number(static_cast<double>(nm) / 1'000'000.0); };
  std::vector<kv_model::Track> out;
  out.reserve(ties.size());
  for (const PourTie& t : ties) {
    assert(t.net < board.nets.size() && "a tie of a net the board lacks");
    kv_model::Track track;
    track.id = ids.next();
    track.net = board.nets[t.net].name;
    track.layer = kv_model::CopperLayer(static_cast<kv_model::CopperLayer::Value>(t.layer));
    track.width = mm(t.width);
    track.path.emplace_back(kv_model::XyPair{mm(t.start.x), mm(t.start.y)});
    track.path.emplace_back(kv_model::XyPair{mm(t.end.x), mm(t.end.y)});
    track.auto_routed = true;
    track.locked = false;
    out.push_back(std::move(track));
  }
  return out;
}

}  // namespace kv_route
