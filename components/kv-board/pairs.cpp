#include "kv-board/pairs.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "kv-geom/arc.hpp"
#include "kv-model/text.hpp"

namespace kv_board {

namespace {

bool is_letter(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return c >= 0xAA && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

char32_t fold(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  if (c == 0x2212) return '-';
  return c;
}

bool polarity_pair(char32_t x, char32_t y) {
  x = fold(x);
  y = fold(y);
  auto is = [&](char32_t p, char32_t q) { return (x == p && y == q) || (x == q && y == p); };
  return is('+', '-') || is('P', 'N') || is('P', 'M') || is('H', 'L');
}

bool names_pair(const std::u32string& a, const std::u32string& b) {
  if (a.size() != b.size()) return false;
  std::size_t at = a.size();
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    if (at != a.size()) return false;
    at = i;
  }
  if (at == a.size()) return false;
  if (at + 1 < a.size() && is_letter(a[at + 1])) return false;
  return polarity_pair(a[at], b[at]);
}


}  // namespace

double path_element_length(const TrackPiece& piece) {
  if (const auto* line = std::get_if<TrackPiece::Line>(&piece.piece))
    return std::hypot(double(line->b.x - line->a.x), double(line->b.y - line->a.y));
  const auto& arc = std::get<kv_geom::CircularArc>(piece.piece);
  return std::abs(arc.sweep) * std::numbers::pi / 180.0 * (arc.start_radius() + arc.end_radius()) /
         2.0;
}

std::vector<Segment> flatten_path_element(const TrackPiece& piece, Coord tolerance) {
  if (const auto* line = std::get_if<TrackPiece::Line>(&piece.piece)) return {{line->a, line->b}};
  const auto& arc = std::get<kv_geom::CircularArc>(piece.piece);
  const ArcTolerance tol{.max_error = std::clamp<Coord>(tolerance, 1, 1'000'000'000),
                         .outside = false};
  auto points = arc.flatten(tol);
  if (!points || points->size() < 2) return {{arc.start, arc.end}};
  std::vector<Segment> out;
  out.reserve(points->size() - 1);
  for (std::size_t i = 1; i < points->size(); ++i) out.push_back({(*points)[i - 1], (*points)[i]});
  return out;
}

std::optional<std::size_t> BuiltBoard::pair_partner(std::size_t net) const {
  assert(net < nets.size());
  const std::u32string name = kv_model::code_points(nets[net].name);
  std::optional<std::size_t> found;
  bool same_class = false;
  for (std::size_t other = 0; other < nets.size(); ++other) {
    if (other == net || same_class) continue;
    if (!names_pair(name, kv_model::code_points(nets[other].name))) continue;
    if (nets[other].net_class == nets[net].net_class) {
      found = other;
      same_class = true;
    } else if (!found) {
      found = other;
    }
  }
  return found;
}

std::optional<Coord> BuiltBoard::pair_pitch(std::size_t a, std::size_t b) const {
  assert(a < nets.size() && b < nets.size());
  const BoardNetClass& ca = classes[nets[a].net_class];
  if (!ca.pair) return std::nullopt;
  const BoardNetClass& cb = classes[nets[b].net_class];
  Coord spacing = std::max(
      {recommended.clearance, ca.clearance.value_or(0), cb.clearance.value_or(0), ca.pair->gap});
  spacing = barrier_gap_max(barriers, a, b, spacing);
  return ca.pair->width + spacing;
}

std::vector<std::pair<std::size_t, std::size_t>> BuiltBoard::diff_pairs() const {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t a = 0; a < nets.size(); ++a) {
    if (!classes[nets[a].net_class].pair) continue;
    const auto b = pair_partner(a);
    if (!b || *b <= a) continue;
    if (nets[*b].net_class != nets[a].net_class) continue;
    if (pair_partner(*b) != a) continue;
    out.emplace_back(a, *b);
  }
  return out;
}

double net_track_length(const BuiltBoard& board, std::size_t net) {
  double total = 0;
  for (const BoardTrack& t : board.tracks)
    if (t.net == net)
      for (const TrackPiece& p : t.pieces) total += path_element_length(p);
  return total;
}

std::vector<std::tuple<Point, CopperCode, Point>> net_track_segments(const BuiltBoard& board,
                                                                     std::size_t net) {
  std::vector<std::tuple<Point, CopperCode, Point>> out;
  const kv_geom::ArcTolerance tol{5'000, false};
  for (const BoardTrack& t : board.tracks) {
    if (t.net != net) continue;
    for (const TrackPiece& p : t.pieces) {
      if (const auto* line = std::get_if<TrackPiece::Line>(&p.piece)) {
        out.emplace_back(line->a, t.layer, line->b);
        continue;
      }
      const auto& arc = std::get<kv_geom::CircularArc>(p.piece);
      std::vector<Point> pts{arc.start};
      arc.flatten_into(tol, false, pts);
      for (std::size_t i = 0; i + 1 < pts.size(); ++i)
        out.emplace_back(pts[i], t.layer, pts[i + 1]);
    }
  }
  return out;
}

std::optional<double> pair_beside_tolerance(const BuiltBoard& board, std::size_t a) {
  const BoardNetClass& ca = board.classes[board.nets[a].net_class];
  if (!ca.pair) return std::nullopt;
  return std::max(0.1 * double(ca.pair->gap), 25'000.0);
}

std::optional<PairCoupling> pair_coupling(const BuiltBoard& board, std::size_t a, std::size_t b) {
  const auto beside = pair_beside_tolerance(board, a);
  const auto pitch_nm = board.pair_pitch(a, b);
  if (!beside || !pitch_nm) return std::nullopt;
  const double pitch = double(*pitch_nm);
  const double tolerance = *beside;
  PairCoupling result;
  result.length_a = net_track_length(board, a) * 1e-6;
  result.length_b = net_track_length(board, b) * 1e-6;
  const bool sample_b = result.length_b < result.length_a || std::isnan(result.length_a) ||
                        std::isnan(result.length_b);
  const auto sampled = net_track_segments(board, sample_b ? b : a);
  const auto reference = net_track_segments(board, sample_b ? a : b);
  double coupled = 0;
  for (const auto& [s0, layer, s1] : sampled) {
    const double dx = double(s1.x) - double(s0.x), dy = double(s1.y) - double(s0.y);
    const double length = std::hypot(dx, dy);
    const double k = std::max(std::ceil(length / 50'000.0), 1.0);
    const double piece = length / k;
    for (double j = 0; j < k; ++j) {
      const double f = (j + 0.5) / k;
      const double px = double(s0.x) + dx * f, py = double(s0.y) + dy * f;
      double nearest = std::numeric_limits<double>::infinity();
      for (const auto& [r0, rlayer, r1] : reference) {
        if (rlayer != layer) continue;
        const double rx = double(r1.x) - double(r0.x), ry = double(r1.y) - double(r0.y);
        const double len2 = rx * rx + ry * ry;
        double t = 0;
        if (len2 > 0)
          t = std::clamp(((px - double(r0.x)) * rx + (py - double(r0.y)) * ry) / len2, 0.0, 1.0);
        const double d = std::hypot(px - (double(r0.x) + rx * t), py - (double(r0.y) + ry * t));
        if (d < nearest) nearest = d;
      }
      if (std::abs(nearest - pitch) <= tolerance) coupled += piece;
    }
  }
  result.coupled = coupled * 1e-6;
  return result;
}

}  // namespace kv_board
