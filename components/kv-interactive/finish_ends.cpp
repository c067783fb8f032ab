// The ends of an open connection (layers, leaving direction, a fine-pitch pad's escape
// point), the width to route it at, and the via sites around an end with their orders.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "kv-interactive/finish.hpp"

namespace kv_interactive {

namespace {

// Rounded half away from zero, saturated, NaN to 0.
Coord round_saturated(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r >= 9.2233720368547758e18) return std::numeric_limits<Coord>::max();
  if (r <= -9.2233720368547758e18) return std::numeric_limits<Coord>::min();
  return static_cast<Coord>(r);
}

double distance(Point a, Point b) {
  const I128 dx = kv_geom::sat_sub(b.x, a.x);
  const I128 dy = kv_geom::sat_sub(b.y, a.y);
  return std::sqrt(static_cast<double>(dx * dx + dy * dy));
}

std::optional<std::pair<double, double>> unit(Point from, Point to) {
  const double len = distance(from, to);
  if (!(len > 1.0)) return std::nullopt;
  return std::pair{static_cast<double>(kv_geom::sat_sub(to.x, from.x)) / len,
                   static_cast<double>(kv_geom::sat_sub(to.y, from.y)) / len};
}

// Distance from p to the segment a–b.
double segment_distance(Point p, Point a, Point b) {
  if (a == b) return distance(p, a);
  const I128 abx = kv_geom::sat_sub(b.x, a.x), aby = kv_geom::sat_sub(b.y, a.y);
  const I128 apx = kv_geom::sat_sub(p.x, a.x), apy = kv_geom::sat_sub(p.y, a.y);
  if (abx * apx + aby * apy <= 0) return distance(p, a);
  const I128 bpx = kv_geom::sat_sub(p.x, b.x), bpy = kv_geom::sat_sub(p.y, b.y);
  if (abx * bpx + aby * bpy >= 0) return distance(p, b);
  const I128 cross = abx * apy - aby * apx;
  return std::abs(static_cast<double>(cross)) / distance(a, b);
}

}  // namespace

std::vector<CopperCode> pad_copper_layers(const BuiltBoard& board,
                                          std::span<const CopperCode> layers) {
  std::vector<CopperCode> out;
  for (CopperCode l : layers) {
    if (std::ranges::find(board.copper_layers, l) != board.copper_layers.end()) out.push_back(l);
  }
  return out;
}

std::optional<Point> escape_point(const BuiltBoard& board, kv_board::Anchor end,
                                  Coord distance_nm) {
  if (end.kind != kv_board::AnchorKind::Pad) return std::nullopt;
  const kv_board::BoardPad& pad = board.pads.at(end.index);
  const kv_board::BoardPart& part = board.parts.at(pad.part);
  if (part.pads.end - part.pads.begin <= 7) return std::nullopt;
  std::optional<double> nearest;
  for (std::size_t i = part.pads.begin; i < part.pads.end; ++i) {
    const kv_board::BoardPad& other = board.pads[i];
    if (i == end.index || other.layers.empty() || other.position == pad.position) continue;
    const double d = distance(pad.position, other.position);
    if (!nearest || d < *nearest) nearest = d;
  }
  if (!nearest || *nearest > 1'000'000.0) return std::nullopt;
  const Rect& box = part.bounds;
  const Point c = box.center();
  const double hw = static_cast<double>(box.width()) / 2.0;
  const double hh = static_cast<double>(box.height()) / 2.0;
  const double dx = static_cast<double>(kv_geom::sat_sub(pad.position.x, c.x));
  const double dy = static_cast<double>(kv_geom::sat_sub(pad.position.y, c.y));
  if (std::abs(dx) < 0.4 * hw && std::abs(dy) < 0.4 * hh) return std::nullopt;
  const double dist = static_cast<double>(distance_nm);
  if (std::abs(dx) / hw >= std::abs(dy) / hh) {
    const double s = dx >= 0 ? 1.0 : -1.0;
    const double D = dx > 0 ? static_cast<double>(box.max_x - pad.position.x)
                            : static_cast<double>(pad.position.x - box.min_x);
    return Point{kv_geom::sat_add(pad.position.x, round_saturated(s * (D + dist))), pad.position.y};
  }
  const double s = dy >= 0 ? 1.0 : -1.0;
  const double D = dy > 0 ? static_cast<double>(box.max_y - pad.position.y)
                          : static_cast<double>(pad.position.y - box.min_y);
  return Point{pad.position.x, kv_geom::sat_add(pad.position.y, round_saturated(s * (D + dist)))};
}

EndInfo end_info(const BuiltBoard& board, kv_board::Anchor end, Point at, Point other,
                 Coord distance_nm) {
  EndInfo info;
  info.item = end;
  info.at = at;
  std::optional<std::pair<double, double>> dir;
  switch (end.kind) {
    case kv_board::AnchorKind::Pad: {
      const kv_board::BoardPad& pad = board.pads.at(end.index);
      info.layers = pad_copper_layers(board, pad.layers);
      dir = unit(board.parts.at(pad.part).bounds.center(), at);
      break;
    }
    case kv_board::AnchorKind::Via:
      info.layers = board.vias.at(end.index).layers;
      break;
    case kv_board::AnchorKind::TrackStart:
    case kv_board::AnchorKind::TrackEnd:
      info.layers = {board.tracks.at(end.index).layer};
      break;
  }
  if (!dir) dir = unit(at, other);
  info.direction = dir.value_or(std::pair{1.0, 0.0});
  info.escape = escape_point(board, end, distance_nm);
  return info;
}

Coord route_width(const BuiltBoard& board, const RatsnestLine& line) {
  const kv_board::BoardNetClass& cls = board.classes.at(board.nets.at(line.net).net_class);
  Coord width = cls.pair ? cls.pair->width : cls.width;
  for (const kv_board::Anchor end : {line.from, line.to}) {
    if (end.kind != kv_board::AnchorKind::Pad || !escape_point(board, end, 0)) continue;
    const Rect b = board.pads.at(end.index).bounds();
    width = std::min({width, b.width(), b.height()});
  }
  return std::max(width, board.recommended.track_width);
}

bool is_hemmed(std::span<const EscapePath> paths, Point p, Coord diameter, Coord clearance) {
  for (const EscapePath& path : paths) {
    const Coord limit =
        kv_geom::sat_add(kv_geom::sat_add(diameter / 2, clearance), path.half_width);
    if (segment_distance(p, path.pad, path.escape) < static_cast<double>(limit)) return true;
  }
  return false;
}

std::vector<Point> via_sites(const BuiltBoard& board, const EndInfo& end, Coord diameter,
                             Coord clearance, std::span<const EscapePath> paths) {
  Point centre = end.at;
  Coord base = clearance + diameter / 2;
  if (end.escape) {
    centre = *end.escape;
  } else {
    Coord size = 0;
    switch (end.item.kind) {
      case kv_board::AnchorKind::Pad: {
        const Rect b = board.pads.at(end.item.index).bounds();
        size = std::max(b.width(), b.height());
        break;
      }
      case kv_board::AnchorKind::Via:
        size = board.vias.at(end.item.index).diameter;
        break;
      case kv_board::AnchorKind::TrackStart:
      case kv_board::AnchorKind::TrackEnd:
        size = board.tracks.at(end.item.index).width;
        break;
    }
    base += size / 2;
  }
  static constexpr Coord RINGS[] = {0, 250'000, 600'000, 1'000'000, 1'600'000, 2'400'000};
  static constexpr double ANGLES[] = {0, 45, -45, 90, -90, 135, -135};
  std::vector<Point> sites;
  for (Coord ring : RINGS) {
    const double r = static_cast<double>(base + ring);
    for (double deg : ANGLES) {
      const double a = deg * std::numbers::pi / 180.0;
      const double ux = end.direction.first * std::cos(a) - end.direction.second * std::sin(a);
      const double uy = end.direction.first * std::sin(a) + end.direction.second * std::cos(a);
      const auto snap = [](double v) {
        const Coord q = round_saturated(v / 10'000.0);
        if (q > std::numeric_limits<Coord>::max() / 10'000)
          return std::numeric_limits<Coord>::max();
        if (q < std::numeric_limits<Coord>::min() / 10'000)
          return std::numeric_limits<Coord>::min();
        return q * 10'000;
      };
      const Point site{snap(static_cast<double>(centre.x) + r * ux),
                       snap(static_cast<double>(centre.y) + r * uy)};
      if (kv_geom::rings_contain_point(board.outline.polygons, site) && sites.size() < 42) {
        sites.push_back(site);
      }
    }
  }
  std::ranges::stable_sort(
      sites, {}, [&](Point p) { return is_hemmed(paths, p, diameter, clearance) ? 1 : 0; });
  return sites;
}

void via_site_order(std::vector<Point>& sites, const SiteRanking& k) {
  struct Keyed {
    int hemmed;
    double sum;
    Point site;
  };
  std::vector<Keyed> keyed;
  for (const Point& p : sites) {
    keyed.push_back({is_hemmed(k.paths, p, k.diameter, k.clearance) ? 1 : 0,
                     distance(k.from, p) + distance(p, k.to), p});
  }
  std::ranges::stable_sort(keyed, [](const Keyed& a, const Keyed& b) {
    if (a.hemmed != b.hemmed) return a.hemmed < b.hemmed;
    return std::strong_order(a.sum, b.sum) < 0;
  });
  for (std::size_t i = 0; i < sites.size(); ++i) sites[i] = keyed[i].site;
}

std::vector<std::pair<Point, Point>> via_site_pairs(std::span<const Point> first,
                                                    std::span<const Point> second, Coord diameter) {
  std::vector<std::pair<Point, Point>> out;
  for (const Point& a : first) {
    for (const Point& b : second) {
      if (distance(a, b) > static_cast<double>(diameter)) out.emplace_back(a, b);
    }
  }
  return out;
}

void via_pair_order(std::vector<std::pair<Point, Point>>& pairs, const SiteRanking& k) {
  struct Keyed {
    int hemmed;
    double length;
    std::pair<Point, Point> pair;
  };
  std::vector<Keyed> keyed;
  for (const auto& pr : pairs) {
    const int h = (is_hemmed(k.paths, pr.first, k.diameter, k.clearance) ? 1 : 0) +
                  (is_hemmed(k.paths, pr.second, k.diameter, k.clearance) ? 1 : 0);
    keyed.push_back(
        {h, distance(k.from, pr.first) + distance(pr.first, pr.second) + distance(pr.second, k.to),
         pr});
  }
  std::ranges::stable_sort(keyed, [](const Keyed& a, const Keyed& b) {
    if (a.hemmed != b.hemmed) return a.hemmed < b.hemmed;
    return std::strong_order(a.length, b.length) < 0;
  });
  for (std::size_t i = 0; i < pairs.size(); ++i) pairs[i] = keyed[i].pair;
}

std::vector<std::string> blocker_ids(const std::map<std::string, std::uint64_t>& tally) {
  std::vector<std::pair<std::string, std::uint64_t>> ranked(tally.begin(), tally.end());
  std::ranges::stable_sort(ranked,
                           [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> out;
  for (auto& [id, count] : ranked) out.push_back(std::move(id));
  return out;
}

}  // namespace kv_interactive
