#include "kv-place/designators.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <compare>
#include <limits>
#include <numbers>

#include "kv-board/artwork.hpp"
#include "kv-board/board.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/ids.hpp"
#include "kv-model/layout.hpp"
#include "kv-place/report.hpp"

namespace kv_place {

namespace {

double mm(kv_geom::Coord v) { return static_cast<double>(v) / 1e6; }
Pt mm(kv_geom::Point p) { return {mm(p.x), mm(p.y)}; }

Box rect_mm(const kv_geom::Rect& r) { return {mm(r.min_x), mm(r.min_y), mm(r.max_x), mm(r.max_y)}; }

// A rotation reduced into [0, 180).
double half_turn(double degrees) {
  double r = std::fmod(degrees, 180.0);
  if (r < 0) r += 180.0;
  if (r >= 180.0) r = 0;
  return r;
}

bool vertical_text(double rotation) { return std::abs(half_turn(rotation) - 90.0) < 1.0; }

// Halves away from zero at 0.001; -0 written 0.
double round_mm(double v) { return round_report(v); }

// Positive part of an axis gap, both axes through hypot.
double courtyard_distance(const Box& c, const Box& b) {
  const double dx = std::max(c.x0 - b.x1, b.x0 - c.x1);
  const double dy = std::max(c.y0 - b.y1, b.y0 - c.y1);
  return std::hypot(std::max(0.0, dx), std::max(0.0, dy));
}

}  // namespace

// ---- the box store ----

std::int64_t obstacle_cell(double v) {
  const double f = std::floor(v * 0.5);
  if (std::isnan(f)) return 0;
  if (f <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  if (f >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(f);
}

namespace {

constexpr std::uint64_t WINDOW_CELLS = 1u << 18;

// hi - lo + 1 as an unsigned count; saturates instead of wrapping.
std::uint64_t span_of(std::int64_t lo, std::int64_t hi) {
  const std::uint64_t d = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
  return d == std::numeric_limits<std::uint64_t>::max() ? d : d + 1;
}

}  // namespace

bool ObstacleGrid::fit_window(std::int64_t cx0, std::int64_t cy0, std::int64_t cx1, std::int64_t cy1) {
  const bool empty = window_.nx == 0;
  const std::int64_t x0 = empty ? cx0 : std::min(cx0, window_.x0);
  const std::int64_t y0 = empty ? cy0 : std::min(cy0, window_.y0);
  const std::int64_t x1 = empty ? cx1 : std::max(cx1, window_.x0 + static_cast<std::int64_t>(window_.nx) - 1);
  const std::int64_t y1 = empty ? cy1 : std::max(cy1, window_.y0 + static_cast<std::int64_t>(window_.ny) - 1);
  const std::uint64_t nx = span_of(x0, x1), ny = span_of(y0, y1);
  if (nx > WINDOW_CELLS || ny > WINDOW_CELLS || nx * ny > WINDOW_CELLS) return false;
  if (!empty && x0 == window_.x0 && y0 == window_.y0 && nx == window_.nx && ny == window_.ny) return true;
  Window grown{x0, y0, nx, ny, std::vector<std::vector<std::size_t>>(nx * ny)};
  for (std::uint64_t i = 0; i < window_.nx; ++i)
    for (std::uint64_t j = 0; j < window_.ny; ++j) {
      const std::uint64_t gx = static_cast<std::uint64_t>(window_.x0 - x0) + i;
      const std::uint64_t gy = static_cast<std::uint64_t>(window_.y0 - y0) + j;
      grown.lists[gx * ny + gy] = std::move(window_.lists[i * window_.ny + j]);
    }
  window_ = std::move(grown);
  return true;
}

void ObstacleGrid::insert(const Box& box, bool owned, std::size_t part) {
  if (!box.valid()) return;
  const std::size_t n = boxes_.size();
  boxes_.push_back({box, owned, owned ? part : 0});
  const std::int64_t cx0 = obstacle_cell(box.x0), cx1 = obstacle_cell(box.x1);
  const std::int64_t cy0 = obstacle_cell(box.y0), cy1 = obstacle_cell(box.y1);
  const bool dense = fit_window(cx0, cy0, cx1, cy1);
  for (std::int64_t cx = cx0;; ++cx) {
    for (std::int64_t cy = cy0;; ++cy) {
      if (dense)
        window_.lists[(static_cast<std::uint64_t>(cx) - static_cast<std::uint64_t>(window_.x0)) * window_.ny +
                      (static_cast<std::uint64_t>(cy) - static_cast<std::uint64_t>(window_.y0))]
            .push_back(n);
      else
        far_[{cx, cy}].push_back(n);
      if (cy == cy1) break;
    }
    if (cx == cx1) break;
  }
}

std::size_t ObstacleGrid::cells() const {
  std::size_t n = far_.size();
  for (const auto& l : window_.lists) n += !l.empty();
  return n;
}

std::vector<std::size_t> ObstacleGrid::query(const Box& box) const {
  std::vector<std::size_t> out;
  any_near(box, [&](const ObstacleBox& b) {
    out.push_back(static_cast<std::size_t>(&b - boxes_.data()));
    return false;
  });
  if (out.size() <= 20) {
    for (std::size_t i = 1; i < out.size(); ++i)
      for (std::size_t j = i; j > 0 && out[j - 1] > out[j]; --j) std::swap(out[j - 1], out[j]);
  } else {
    std::ranges::sort(out);
  }
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<std::pair<std::int64_t, std::int64_t>> ObstacleGrid::cells_of(std::size_t index) const {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  for (std::uint64_t i = 0; i < window_.nx; ++i)
    for (std::uint64_t j = 0; j < window_.ny; ++j) {
      const auto& list = window_.lists[i * window_.ny + j];
      if (std::ranges::find(list, index) != list.end())
        out.emplace_back(window_.x0 + static_cast<std::int64_t>(i), window_.y0 + static_cast<std::int64_t>(j));
    }
  for (const auto& [key, list] : far_)
    if (std::ranges::find(list, index) != list.end()) out.push_back(key);
  std::ranges::sort(out);
  return out;
}

bool boxes_overlap(const Box& a, const Box& b) {
  return a.x0 < b.x1 - 1e-6 && b.x0 < a.x1 - 1e-6 && a.y0 < b.y1 - 1e-6 && b.y0 < a.y1 - 1e-6;
}

// ---- moved parts ----

std::vector<std::optional<PartMove>> part_moves(std::span<const kv_board::BoardPart> parts,
                                                std::span<const PartPosition> positions) {
  std::map<std::string_view, const PartPosition*> by_path;
  for (const PartPosition& p : positions) by_path.insert_or_assign(p.path, &p);
  std::vector<std::optional<PartMove>> out(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto it = by_path.find(parts[i].id);
    if (it == by_path.end()) continue;
    const PartPosition& p = *it->second;
    out[i] = PartMove{{p.x, p.y}, p.rotation, p.bottom, parts[i].transform.inverse()};
  }
  return out;
}

std::array<Pt, 4> map_corners(const std::array<kv_geom::Point, 4>& corners, const std::optional<PartMove>& move) {
  std::array<Pt, 4> out;
  if (!move) {
    for (std::size_t i = 0; i < 4; ++i) out[i] = mm(corners[i]);
    return out;
  }
  const Turn t = turn_for(move->rotation, move->bottom);
  for (std::size_t i = 0; i < 4; ++i) {
    const Pt r = t.apply(mm(move->transform.apply(corners[i])));
    out[i] = {r.x + move->at.x, r.y + move->at.y};
  }
  return out;
}

Box moved_rect(const kv_geom::Rect& r, const std::optional<PartMove>& move) {
  if (!move) return rect_mm(r);
  Box b = Box::empty();
  for (Pt p : map_corners({kv_geom::Point{r.min_x, r.min_y}, kv_geom::Point{r.max_x, r.min_y},
                           kv_geom::Point{r.max_x, r.max_y}, kv_geom::Point{r.min_x, r.max_y}},
                          move))
    b.include(p);
  return b;
}

Box moved_courtyard_box(std::span<const kv_geom::Point> points, const std::optional<PartMove>& move) {
  Box b = Box::empty();
  for (kv_geom::Point p : points) {
    if (!move) {
      b.include(mm(p));
      continue;
    }
    const Turn t = turn_for(move->rotation, move->bottom);
    const Pt r = t.apply(mm(move->transform.apply(p)));
    b.include(Pt{r.x + move->at.x, r.y + move->at.y});
  }
  return b;
}

// ---- the spot search ----

std::vector<double> designator_heights(const DesignatorJob& job, const DesignatorContext& context) {
  const double H = job.height;
  const double F = context.height_floor;
  if (H <= F + 1e-9) return {H};
  std::vector<double> out;
  for (int k = 0; k < 4; ++k) out.push_back(H - static_cast<double>(k) * (H - F) / 3.0);
  return out;
}

namespace {

bool conflicts_with(const ObstacleBox& ob, const Box& b, const Box& grown, bool vertical, double height,
                    const std::map<std::size_t, DesignatorOrientation>& orientations) {
  const Box& o = ob.box;
  if (!boxes_overlap(o, grown)) return false;
  DesignatorOrientation other;
  if (ob.owned) {
    const auto it = orientations.find(ob.part);
    if (it != orientations.end()) other = it->second;
  }
  const double gx = std::max(o.x0 - b.x1, b.x0 - o.x1);
  const double gy = std::max(o.y0 - b.y1, b.y0 - o.y1);
  const double s = std::max(0.6 * std::max(height, other.height), 0.2);
  const bool both_vertical = vertical && !other.horizontal;
  const double need_x = gy < 0 ? (both_vertical ? 0.2 : s) : 0.2;
  const double need_y = (gx < 0 && (vertical || !other.horizontal)) ? s : 0.2;
  return gx < need_x - 1e-9 && gy < need_y - 1e-9;
}

}  // namespace

// Any conflicting box makes the answer true, so the boxes may be visited in any order
// and more than once.
bool spacing_conflict(const Box& b, const Box& grown, double rotation, double height, std::uint8_t side,
                      const DesignatorContext& context) {
  const bool vertical = rotation == 90.0;
  return context.designators[side].any_near(grown, [&](const ObstacleBox& ob) {
    return conflicts_with(ob, b, grown, vertical, height, context.orientations[side]);
  });
}

namespace {

enum class SpotMode : std::uint8_t { Count, All, Best };

struct SpotScan {
  std::vector<DesignatorSpot> spots;  // All
  std::size_t count = 0;              // every mode but Best
  std::optional<DesignatorSpot> best;  // Best
};

// The spots of one job in generation order. Count only counts them; Best keeps the first
// of least cost and skips the tests of a candidate that can't beat it: a spot costs at
// least its turn, step and own-distance terms, the other terms adding nothing below 0.
SpotScan scan_spots(const DesignatorContext& context, const DesignatorJob& job, SpotMode mode) {
  SpotScan out;
  const Box& cy = job.courtyard;
  const double cw = cy.width(), ch = cy.height();
  const Pt m = cy.centre();
  const std::uint8_t side = job.side;
  const std::vector<double> heights = designator_heights(job, context);
  std::vector<Pt> centres;
  const ObstacleBox* last_hit = nullptr;
  for (std::size_t k = 0; k < heights.size(); ++k) {
    const double h = heights[k];
    for (const double r : {0.0, 90.0}) {
      const double tw = (r == 0 ? job.length : job.thickness) * h / job.height;
      const double th = (r == 0 ? job.thickness : job.length) * h / job.height;
      const double hw = tw / 2, hh = th / 2;
      const double ax = (cw + tw) / 2 + 1e-9;
      const double ay = (ch + th) / 2 + 1e-9;
      centres.clear();
      for (int l = 0; l < 8; ++l) {
        const double d = 0.1 + 0.25 * static_cast<double>(l);
        for (std::size_t i = 0;; ++i) {
          const double q = 0.25 * static_cast<double>(i);
          if (!(q <= ax)) break;
          for (const double sg : {1.0, -1.0}) {
            centres.push_back({m.x + sg * q, cy.y1 + d + hh});
            centres.push_back({m.x + sg * q, cy.y0 - d - hh});
          }
        }
        for (std::size_t i = 0;; ++i) {
          const double q = 0.25 * static_cast<double>(i);
          if (!(q <= ay)) break;
          for (const double sg : {1.0, -1.0}) {
            centres.push_back({cy.x0 - d - hw, m.y + sg * q});
            centres.push_back({cy.x1 + d + hw, m.y + sg * q});
          }
        }
      }
      if (tw + 1 < cw && th + 1 < ch) centres.push_back(m);
      const double penalty = r == 90 ? 0.4 : 0.0;
      const double spacing = 0.6 * std::max(h, context.largest_height);
      for (const Pt c : centres) {
        const Box box{c.x - hw, c.y - hh, c.x + hw, c.y + hh};
        const double D = mode == SpotMode::Count ? 0.0 : courtyard_distance(cy, box);
        const double least = penalty + D + 1.5 * static_cast<double>(k);
        if (mode == SpotMode::Best && out.best && !(std::strong_order(least, out.best->cost) < 0)) continue;
        // All three tests must pass, so the cheaper box tests go before the room test; the
        // obstacle that dropped the last candidate likely drops its neighbour too.
        if (last_hit && boxes_overlap(last_hit->box, box)) continue;
        if (context.fixed[side].any_near(box, [&](const ObstacleBox& o) {
              if (!boxes_overlap(o.box, box)) return false;
              last_hit = &o;
              return true;
            }))
          continue;
        if (spacing_conflict(box, box.grown(spacing), r, h, side, context)) continue;
        if (context.room.blocked(box.grown(0.2))) continue;
        ++out.count;
        if (mode == SpotMode::Count) continue;
        double cost = least;
        const ObstacleGrid& yards = context.courtyards[side];
        const Box near = box.grown(D + 1);
        for (std::size_t i : yards.query(near)) {
          const ObstacleBox& ob = yards.boxes()[i];
          if (!boxes_overlap(ob.box, near)) continue;
          if (ob.owned && ob.part == job.part) continue;
          const double ox = std::max(0.0, std::min(ob.box.x1, box.x1) - std::max(ob.box.x0, box.x0));
          const double oy = std::max(0.0, std::min(ob.box.y1, box.y1) - std::max(ob.box.y0, box.y0));
          cost += ox * oy * 0.5;
          if (courtyard_distance(ob.box, box) + 1e-9 < D) cost += 3;
        }
        const DesignatorSpot spot{c.x, c.y, r, h, cost};
        if (mode == SpotMode::All)
          out.spots.push_back(spot);
        else if (!out.best || std::strong_order(cost, out.best->cost) < 0)
          out.best = spot;
      }
    }
  }
  return out;
}

}  // namespace

std::vector<DesignatorSpot> find_designator_spots(const DesignatorContext& context, const DesignatorJob& job) {
  return scan_spots(context, job, SpotMode::All).spots;
}

std::optional<DesignatorSpot> best_designator_spot(const DesignatorContext& context, const DesignatorJob& job) {
  return scan_spots(context, job, SpotMode::Best).best;
}

std::vector<std::pair<std::size_t, std::size_t>> rank_designator_jobs(const DesignatorContext& context) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  out.reserve(context.jobs.size());
  for (std::size_t j = 0; j < context.jobs.size(); ++j)
    out.emplace_back(scan_spots(context, context.jobs[j], SpotMode::Count).count, j);
  return out;
}

// ---- the order of designators ----

DesignatorKey split_designator(std::string_view text) {
  DesignatorKey key;
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  while (i < text.size() && !is_digit(text[i])) ++i;
  key.prefix = std::string(text.substr(0, i));
  std::size_t j = i;
  while (j < text.size() && is_digit(text[j])) ++j;
  if (j > i) {
    std::uint64_t n = 0;
    const auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + j, n);
    if (ec == std::errc{} && ptr == text.data() + j) key.number = n;
  }
  key.suffix = std::string(text.substr(j));
  return key;
}

bool designator_less(std::string_view a, std::string_view b) {
  const DesignatorKey ka = split_designator(a);
  const DesignatorKey kb = split_designator(b);
  if (ka.prefix != kb.prefix) return ka.prefix < kb.prefix;
  if (ka.number != kb.number) {
    if (!ka.number) return false;
    if (!kb.number) return true;
    return *ka.number < *kb.number;
  }
  return ka.suffix < kb.suffix;
}

// ---- the driver ----

namespace {

struct Limits {
  double clearance = 0;
  double floor = 0.5;
};

Limits designator_limits(const kv_board::BuiltBoard& board) {
  Limits l;
  l.clearance = std::max(mm(board.minimum.silk_clearance), mm(board.recommended.silk_clearance));
  const double height = std::max(mm(board.minimum.silk_text_height), mm(board.recommended.silk_text_height));
  l.floor = std::clamp(height, 0.5, 1.0);
  return l;
}

struct PartMarks {
  std::vector<std::optional<PartMove>> moves;
  std::vector<bool> active;
  std::vector<bool> flipped;
};

std::uint8_t item_side(std::uint8_t side, const PartMarks& marks, std::size_t part) {
  return part < marks.flipped.size() && marks.flipped[part] ? static_cast<std::uint8_t>(side ^ 1u) : side;
}

void add_fixed_obstacles(const kv_board::BuiltBoard& board, const PartMarks& marks, double c,
                         DesignatorContext& context) {
  for (const kv_board::BoardPad& pad : board.pads) {
    if (pad.part >= marks.active.size() || !marks.active[pad.part]) continue;
    const Box box = moved_rect(pad.bounds(), marks.moves[pad.part]).grown(std::max(0.0, mm(pad.mask_margin)) + c + 0.1);
    for (std::uint8_t s : pad.mask) {
      if (s > 1) continue;
      context.fixed[item_side(s, marks, pad.part)].insert(box, true, pad.part);
    }
  }
  for (const kv_board::BoardHole& hole : board.holes) {
    std::optional<std::size_t> part;
    if (hole.owner.kind == kv_board::HoleOwner::Kind::Pad && hole.owner.index < board.pads.size()) {
      part = board.pads[hole.owner.index].part;
      if (*part >= marks.active.size() || !marks.active[*part]) continue;
    }
    const kv_geom::Coord half = hole.diameter / 2;
    const auto around = [half](kv_geom::Point p) {
      return kv_geom::Rect{p.x - half, p.y - half, p.x + half, p.y + half};
    };
    kv_geom::Rect r = around(hole.centre);
    if (hole.shape == kv_board::BoardHole::Shape::Slot)
      r = kv_geom::Rect::union_(r, kv_geom::Rect::union_(around(hole.start), around(hole.end)));
    const std::optional<PartMove> none;
    const Box box = moved_rect(r, part ? marks.moves[*part] : none).grown(c);
    for (std::uint8_t s = 0; s < 2; ++s) context.fixed[s].insert(box, part.has_value(), part.value_or(0));
  }
  for (const kv_board::BoardGraphic& g : board.drawings) {
    const std::optional<kv_geom::Rect> bounds = kv_board::graphic_bounds(g);
    if (!bounds) continue;
    if (g.text && *g.text < board.texts.size() && board.texts[*g.text].kind == kv_board::TextKind::Designator)
      continue;
    double grow = 0;
    if (g.layer.kind == 1)
      grow = 0.1;
    else if (g.layer.kind == 2)
      grow = c;
    else
      continue;
    const std::uint8_t side = g.layer.index == 0 ? 0 : 1;
    if (g.owner.kind == kv_board::ArtOwner::Kind::Part) {
      const std::size_t p = g.owner.index;
      if (p >= marks.active.size() || !marks.active[p]) continue;
      context.fixed[item_side(side, marks, p)].insert(moved_rect(*bounds, marks.moves[p]).grown(grow), true, p);
    } else {
      context.fixed[side].insert(rect_mm(*bounds).grown(grow), false, 0);
    }
  }
}

bool fixed_hit(const DesignatorContext& context, std::uint8_t side, const Box& box) {
  return context.fixed[side].any_near(box, [&](const ObstacleBox& o) { return boxes_overlap(o.box, box); });
}

bool in_scope(std::span<const std::string> scope, const std::string& name) {
  if (scope.empty()) return true;
  for (const std::string& s : scope) {
    if (s == name) return true;
    if (name.size() > s.size() && name.compare(0, s.size(), s) == 0 && name[s.size()] == '/') return true;
  }
  return false;
}

void build_room(const kv_board::BuiltBoard& board, const std::optional<Rings>& outline, DesignatorContext& context) {
  Rings rings;
  Box reference = Box::empty();
  if (outline) {
    rings = *outline;
    for (const auto& ring : rings)
      for (Pt p : ring) reference.include(p);
  } else {
    for (const kv_geom::Contour& c : board.area.rings()) {
      std::vector<Pt> ring;
      ring.reserve(c.points.size());
      for (kv_geom::Point p : c.points) ring.push_back(mm(p));
      rings.push_back(std::move(ring));
    }
    if (const auto b = board.area.bounds()) reference = rect_mm(*b);
  }
  if (!reference.valid()) reference = {0, 0, 0.000001, 0.000001};
  const double W = reference.width() + 2;
  const double V = reference.height() + 2;
  const double cell = raster_cell(W, V);
  const auto count = [cell](double extent) {
    const double n = std::ceil(extent / cell);
    return n >= 1 ? static_cast<std::size_t>(n) : std::size_t{1};
  };
  Raster raster = Raster::over({reference.x0 - 1, reference.y0 - 1}, cell, count(W), count(V), 1);
  raster.fill(rings, 0);
  raster.stroke(rings);
  context.room = RasterSum::build(raster, true);
}

// The user's designator entry for a part name: none when the name is no part path or
// there is no entry.
const kv_model::DesignatorPlacement* user_entry(const kv_model::Layout& layout, const std::string& name) {
  auto path = kv_model::parse_part_path(name);
  if (!path) return nullptr;
  const auto it = layout.designators.find(*path);
  return it == layout.designators.end() ? nullptr : &it->second;
}

}  // namespace

std::string designator_message(std::size_t n, std::size_t shrunk, std::vector<std::string> hidden_names) {
  std::string m = "Placed " + std::to_string(n) + " designator" + (n == 1 ? "" : "s") + " on the silkscreen";
  if (shrunk > 0) m += ", " + std::to_string(shrunk) + " made smaller to fit";
  if (!hidden_names.empty()) {
    std::ranges::stable_sort(hidden_names, [](const std::string& a, const std::string& b) {
      return designator_less(a, b);
    });
    m += ", " + std::to_string(hidden_names.size()) + " hidden for want of room (";
    for (std::size_t i = 0; i < hidden_names.size(); ++i) {
      if (i > 0) m += ", ";
      m += hidden_names[i];
    }
    m += ")";
  }
  m += ".";
  return m;
}

DesignatorOutcome place_designators(const kv_board::BuiltBoard& board, const kv_model::Layout& layout,
                                    std::span<const std::string> scope, std::span<const PartPosition> positions,
                                    const std::optional<Rings>& outline) {
  const std::size_t n_parts = board.parts.size();
  PartMarks marks;
  marks.moves = part_moves(board.parts, positions);
  marks.active.resize(n_parts);
  marks.flipped.resize(n_parts);
  for (std::size_t i = 0; i < n_parts; ++i) {
    marks.active[i] = marks.moves[i].has_value() || board.parts[i].placed;
    marks.flipped[i] = marks.moves[i] && marks.moves[i]->bottom != board.parts[i].bottom;
  }
  const Limits limits = designator_limits(board);
  DesignatorContext context;
  context.height_floor = limits.floor;
  add_fixed_obstacles(board, marks, limits.clearance, context);

  for (std::size_t i = 0; i < n_parts; ++i) {
    if (!marks.active[i]) continue;
    const kv_board::BoardPart& part = board.parts[i];
    if (part.courtyard.size() < 3) continue;
    const std::uint8_t side = item_side(part.bottom ? 1 : 0, marks, i);
    const Box courtyard = moved_courtyard_box(part.courtyard, marks.moves[i]);
    context.courtyards[side].insert(courtyard, true, i);
    if (i >= board.designators.size() || !board.designators[i].present) continue;
    const kv_board::DesignatorLabel& label = board.designators[i];
    const Pt origin = marks.moves[i] ? marks.moves[i]->at : mm(part.position);
    const kv_model::DesignatorPlacement* entry = user_entry(layout, part.id);
    const bool free = !entry || (!entry->offset && !entry->hidden);
    const bool due = marks.moves[i].has_value() || (free && in_scope(scope, part.id));
    const Box current = rect_mm(label.text.bounds);
    const double current_height = mm(label.text.height);
    if (!due) {
      if (label.hidden) continue;
      if (!fixed_hit(context, side, current)) {
        context.designators[side].insert(current, true, i);
        context.orientations[side][i] = {!vertical_text(label.text.rotation), current_height};
        context.largest_height = std::max(context.largest_height, current_height);
        continue;
      }
    }
    DesignatorJob job;
    job.path = part.id;
    job.text = part.designator;
    job.part = i;
    job.origin = origin;
    job.courtyard = courtyard;
    const double h = std::max(current_height, 0.001);
    // A size the user gave stays the designator's size: it is not raised to 1 mm, and
    // the record writes it again.
    job.sized = entry && entry->size.has_value();
    job.height = job.sized ? h : std::max(1.0, h);
    const double k = job.height / h;
    const bool vertical = vertical_text(label.text.rotation);
    job.length = k * (vertical ? current.height() : current.width());
    job.thickness = k * (vertical ? current.width() : current.height());
    const Pt anchor = mm(label.text.at);
    const Pt centre = current.centre();
    job.centre_offset = {k * (centre.x - anchor.x), k * (centre.y - anchor.y)};
    job.rotation = label.text.rotation;
    job.side = side;
    context.largest_height = std::max(context.largest_height, job.height);
    context.jobs.push_back(std::move(job));
  }

  build_room(board, outline, context);

  std::vector<std::pair<std::size_t, std::size_t>> order = rank_designator_jobs(context);
  std::ranges::stable_sort(order, [](const auto& a, const auto& b) { return a.first < b.first; });

  std::map<kv_model::PartPath, kv_model::DesignatorPlacement> records;
  DesignatorOutcome out;
  std::vector<std::string> hidden_names;
  for (const auto& [count, j] : order) {
    const DesignatorJob& job = context.jobs[j];
    // Placing designators only takes spots away, so a job that had none when ranked has
    // none now.
    std::optional<DesignatorSpot> best;
    if (count > 0) best = best_designator_spot(context, job);
    auto path = kv_model::parse_part_path(job.path);
    if (!path) continue;
    kv_model::DesignatorPlacement record;
    if (best) {
      const double s = best->height / job.height;
      const double w = (best->rotation == 0 ? job.length : job.thickness) * s;
      const double t = (best->rotation == 0 ? job.thickness : job.length) * s;
      const Box box{best->x - w / 2, best->y - t / 2, best->x + w / 2, best->y + t / 2};
      context.designators[job.side].insert(box, true, job.part);
      context.orientations[job.side][job.part] = {best->rotation == 0, best->height};
      const double written = std::round(best->height * 1000) / 1000;
      if (best->height < job.height - 1e-9) out.shrunk.emplace_back(job.path, written);
      double a = job.side == 0 ? best->rotation - job.rotation : job.rotation - best->rotation;
      a = std::fmod(a, 360.0);
      if (a < 0) a += 360.0;
      if (a >= 360.0) a = 0;
      double ca = 0, sa = 0;
      if (a == 0) {
        ca = 1;
      } else if (a == 90) {
        sa = 1;
      } else if (a == 180) {
        ca = -1;
      } else if (a == 270) {
        sa = -1;
      } else {
        ca = std::cos(a * std::numbers::pi / 180.0);
        sa = std::sin(a * std::numbers::pi / 180.0);
      }
      const Pt o = job.centre_offset;
      const Pt anchor{best->x - s * (ca * o.x - sa * o.y), best->y - s * (sa * o.x + ca * o.y)};
      record.offset = kv_model::XyPair{kv_model::expr_number(round_mm(anchor.x - job.origin.x)),
                                       kv_model::expr_number(round_mm(anchor.y - job.origin.y))};
      record.rotate = kv_model::expr_number(best->rotation);
      if (job.sized || std::abs(best->height - 1.0) > 1e-9) record.size = kv_model::expr_number(written);
    } else {
      out.hidden.push_back(job.path);
      hidden_names.push_back(job.text.empty() ? "`" + job.path + "`" : job.text);
      record.hidden = true;
    }
    records.insert_or_assign(std::move(*path), std::move(record));
  }

  out.count = records.size();
  out.message = designator_message(records.size(), out.shrunk.size(), std::move(hidden_names));
  kv_model::Changes changes;
  changes.layout.emplace().designators = std::move(records);
  if (auto written = kv_model::write_changes(changes))
    out.changes = std::move(*written);
  else
    out.changes = kv_json::Value(kv_json::Object{});
  return out;
}

std::vector<std::string> placed_part_names(std::span<const PlacementRow> rows) {
  std::vector<std::string> out;
  out.reserve(rows.size());
  for (const PlacementRow& r : rows) out.push_back(r.name);
  return out;
}

}  // namespace kv_place
