#include "kv-board/legend.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include <boost/function_output_iterator.hpp>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include "kv-board/artwork.hpp"
#include "kv-board/copper.hpp"
#include "kv-board/font.hpp"
#include "kv-board/mask.hpp"
#include "kv-board/pad.hpp"
#include "kv-board/part.hpp"

namespace kv_board {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace {

constexpr Coord LEAST_HEIGHT = 800'000;
constexpr Coord LEAST_REDUCED = 600'000;
constexpr Coord MIN_TOLERANCE = 100'000;
constexpr std::uint8_t SILK_LAYER = 1;
constexpr double DEGREES = 57.29577951308232;
constexpr Coord NO_MINIMUM = std::numeric_limits<Coord>::min();

using kv_geom::sat_add;
using kv_geom::sat_sub;
using kv_geom::Transform;

std::array<Point, 4> corners(const Rect& r) {
  return {Point{r.min_x, r.min_y}, Point{r.max_x, r.min_y}, Point{r.max_x, r.max_y},
          Point{r.min_x, r.max_y}};
}

Rect mapped_box(const Rect& r, const Transform& t) {
  const auto c = corners(r);
  Rect box{};
  bool first = true;
  for (const Point& p : c) {
    const Point q = t.apply(p);
    box = first ? Rect{q.x, q.y, q.x, q.y} : box.include(q);
    first = false;
  }
  return box;
}

// The projection of a point on an axis direction, in 128 bits.
I128 project(Point p, Direction d) {
  return I128{p.x} * d.dx + I128{p.y} * d.dy;
}

Coord clamp(I128 v) {
  return kv_geom::clamp_to_coord(v);
}

// A rectangle's extent projected on a direction: [lo, hi].
std::pair<I128, I128> projected(const Rect& r, Direction d) {
  I128 lo = 0;
  I128 hi = 0;
  bool first = true;
  for (const Point& p : corners(r)) {
    const I128 v = project(p, d);
    lo = first ? v : std::min(lo, v);
    hi = first ? v : std::max(hi, v);
    first = false;
  }
  return {lo, hi};
}

// The axis across a direction, pointing to positive coordinates.
Direction across(Direction d) {
  return d.dx != 0 ? Direction{0, 1} : Direction{1, 0};
}

// The rectangle spanning [a0, a1] along the direction and [b0, b1] along the positive axis
// across it (projections).
Rect frame_rect(Direction along, I128 a0, I128 a1, I128 b0, I128 b1) {
  I128 x0, x1, y0, y1;
  if (along.dx != 0) {
    x0 = along.dx > 0 ? a0 : -a1;
    x1 = along.dx > 0 ? a1 : -a0;
    y0 = b0;
    y1 = b1;
  } else {
    y0 = along.dy > 0 ? a0 : -a1;
    y1 = along.dy > 0 ? a1 : -a0;
    x0 = b0;
    x1 = b1;
  }
  return Rect{clamp(x0), clamp(y0), clamp(x1), clamp(y1)};
}

bool blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  });
}

// (legend index, context pad index) pairs, by the pad's place in the part then the legend.
std::vector<std::pair<std::size_t, std::size_t>> pair_legends(
    const LegendContext& context, const std::vector<std::pair<std::string, std::string>>& legends) {
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (std::size_t l = 0; l < legends.size(); ++l) {
    if (blank(legends[l].second)) continue;
    for (std::size_t p = 0; p < context.pads.size(); ++p) {
      if (context.pads[p].name == legends[l].first) {
        pairs.emplace_back(l, p);
        break;
      }
    }
  }
  std::stable_sort(pairs.begin(), pairs.end(), [&](const auto& a, const auto& b) {
    const std::size_t ia = context.pads[a.second].index;
    const std::size_t ib = context.pads[b.second].index;
    if (ia != ib) return ia < ib;
    return a.first < b.first;
  });
  return pairs;
}

Rect grown_pad_box(const BoardPad& pad) {
  Rect box = pad.bounds();
  if (!pad.mask.empty() && pad.mask_margin > 0) box = box.inflate(pad.mask_margin);
  return box;
}

// The places of the board's drawings owned by the part.
std::vector<std::size_t> owned_drawings(const BuiltBoard& board, std::size_t part) {
  std::vector<std::size_t> owned;
  for (std::size_t d = 0; d < board.drawings.size(); ++d) {
    const ArtOwner& o = board.drawings[d].owner;
    if (o.kind == ArtOwner::Kind::Part && o.index == part) owned.push_back(d);
  }
  return owned;
}

// `drawings`: the places of the part's own drawings.
LegendContext context_of(const BuiltBoard& board, const LegendPartFrame& part,
                         const std::vector<std::size_t>& drawings) {
  LegendContext context;
  const std::size_t part_index = part.part;
  const Transform back = part.transform.inverse();
  if (part.body && part.body->size[0] > 0 && part.body->size[1] > 0) {
    const auto& body = *part.body;
    auto nm = [](double mm) { return kv_geom::round_to_coord(mm * 1e6); };
    context.body =
        Rect{nm(body.offset[0] - body.size[0] / 2), nm(body.offset[1] - body.size[1] / 2),
             nm(body.offset[0] + body.size[0] / 2), nm(body.offset[1] + body.size[1] / 2)};
  }
  for (std::size_t i = part.pads.begin; i < part.pads.end && i < board.pads.size(); ++i) {
    const BoardPad& pad = board.pads[i];
    context.pads.push_back(LegendPad{pad.number, mapped_box(grown_pad_box(pad), back), pad.index});
  }
  for (std::size_t d : drawings) {
    const BoardGraphic& g = board.drawings[d];
    if (g.owner.kind != ArtOwner::Kind::Part || g.owner.index != part_index) continue;
    if (g.layer.kind != SILK_LAYER || g.text) continue;
    std::optional<Rect> box;
    for (const Stroke& s : drawing_strokes(g.shape, g.width)) {
      std::vector<Point> points;
      if (const auto* p = std::get_if<Point>(&s.shape)) {
        points.push_back(*p);
      } else if (const auto* seg = std::get_if<Segment>(&s.shape)) {
        points = {seg->a, seg->b};
      } else {
        points = std::get<Polygon>(s.shape).outer.points;
      }
      const auto mapped = back.apply_points(points);
      const auto b = kv_geom::points_bounds(mapped);
      if (!b) continue;
      box = Rect::union_opt(box, b->inflate(clamp((I128{s.width} + 1) / 2)));
    }
    if (box) context.rects.push_back(*box);
  }
  return context;
}

// The lane obstacles of one box: every own feature whose projection across the direction
// overlaps the lane strictly, as its extent along the direction widened by the clearance.
std::vector<std::pair<I128, I128>> lane_obstacles(const LegendContext& context, Direction d,
                                                  I128 lane_lo, I128 lane_hi, Coord clearance) {
  std::vector<std::pair<I128, I128>> out;
  const Direction t = across(d);
  auto consider = [&](const Rect& r) {
    const auto [a0, a1] = projected(r, t);
    if (!(a0 < lane_hi && a1 > lane_lo)) return;
    const auto [p0, p1] = projected(r, d);
    out.emplace_back(p0 - clearance, p1 + clearance);
  };
  for (const LegendPad& pad : context.pads) consider(pad.box);
  if (context.body) consider(*context.body);
  for (const Rect& r : context.rects) consider(r);
  return out;
}

Point rect_centre(const Rect& r) {
  return {clamp((I128{r.min_x} + r.max_x) / 2), clamp((I128{r.min_y} + r.max_y) / 2)};
}

bool strictly_overlapping(const Rect& a, const Rect& b) {
  const I128 w = I128{std::min(a.max_x, b.max_x)} - std::max(a.min_x, b.min_x);
  const I128 h = I128{std::min(a.max_y, b.max_y)} - std::max(a.min_y, b.min_y);
  return w > 0 && h > 0;
}

// ---- the R-tree of one side ----

using BoxF = bg::model::box<bg::model::point<double, 2, bg::cs::cartesian>>;
using TreeEntry = std::pair<BoxF, std::size_t>;

BoxF to_box(const Rect& r) {
  const auto f = r.to_f64();
  return BoxF({f.min[0], f.min[1]}, {f.max[0], f.max[1]});
}

}  // namespace

struct LegendSideIndex::Tree {
  bgi::rtree<TreeEntry, bgi::quadratic<16>> rtree;
};

LegendSideIndex::LegendSideIndex() : tree_(std::make_unique<Tree>()) {}

LegendSideIndex::LegendSideIndex(std::vector<LegendObstacle> items) : items_(std::move(items)) {
  std::vector<TreeEntry> boxes;
  boxes.reserve(items_.size());
  for (std::size_t i = 0; i < items_.size(); ++i)
    boxes.emplace_back(to_box(items_[i].stroke.bounds()), i);
  tree_ = std::make_unique<Tree>(Tree{bgi::rtree<TreeEntry, bgi::quadratic<16>>(boxes)});
}

LegendSideIndex::LegendSideIndex(LegendSideIndex&&) noexcept = default;
LegendSideIndex& LegendSideIndex::operator=(LegendSideIndex&&) noexcept = default;
LegendSideIndex::~LegendSideIndex() = default;

void LegendSideIndex::add(LegendObstacle item) {
  tree_->rtree.insert(TreeEntry{to_box(item.stroke.bounds()), items_.size()});
  items_.push_back(std::move(item));
}

std::vector<std::size_t> LegendSideIndex::query(const Rect& box) const {
  std::vector<std::size_t> out;
  tree_->rtree.query(bgi::intersects(to_box(box)),
                     boost::make_function_output_iterator(
                         [&](const TreeEntry& entry) { out.push_back(entry.second); }));
  std::sort(out.begin(), out.end());
  return out;
}

std::pair<LegendSideIndex, LegendSideIndex> legend_side_indexes(
    std::vector<LegendObstacle> top, std::vector<LegendObstacle> bottom) {
  return {LegendSideIndex(std::move(top)), LegendSideIndex(std::move(bottom))};
}

LegendSizes legend_sizes(const BoardRules& recommended, const BoardRules& minimum) {
  LegendSizes sizes;
  sizes.height = std::max(recommended.silk_text_height, LEAST_HEIGHT);
  sizes.min_width = recommended.silk_width;
  sizes.clearance = recommended.silk_clearance;
  sizes.reduced_height = minimum.silk_text_height >= LEAST_REDUCED
                             ? std::min(minimum.silk_text_height, sizes.height)
                             : LEAST_REDUCED;
  return sizes;
}

Coord legend_stroke_width(Coord height, Coord min_width) {
  return std::max(kv_geom::round_to_coord(0.15 * static_cast<double>(height)), min_width);
}

LegendContext part_legend_context(const BuiltBoard& board, std::size_t part) {
  const BoardPart& p = board.parts[part];
  return context_of(board, LegendPartFrame{part, p.pads, p.transform, p.body},
                    owned_drawings(board, part));
}

LegendContext footprint_legend_context(const BuiltBoard& board, const LegendPartFrame& part) {
  // A waiting part is built at its parking spot without rotation or mirroring, so its
  // board records seen through its transform are its footprint's. Its drawings are the
  // last ones its part build appended.
  std::vector<std::size_t> owned;
  for (std::size_t d = board.drawings.size(); d-- > 0;) {
    const ArtOwner& o = board.drawings[d].owner;
    if (o.kind != ArtOwner::Kind::Part || o.index != part.part) break;
    owned.push_back(d);
  }
  std::reverse(owned.begin(), owned.end());
  return context_of(board, part, owned);
}

std::optional<LegendRow> legend_row(const LegendContext& context,
                                    const std::vector<std::size_t>& pads) {
  if (pads.empty()) return std::nullopt;
  std::vector<Point> centres;
  centres.reserve(pads.size());
  for (std::size_t p : pads) centres.push_back(rect_centre(context.pads[p].box));
  const Rect box = *kv_geom::points_bounds(centres);
  LegendRow row;
  row.horizontal = box.height() <= box.width();
  const I128 delta = row.horizontal ? I128{centres.back().x} - centres.front().x
                                    : I128{centres.back().y} - centres.front().y;
  const int s = delta < 0 ? -1 : 1;
  if (row.horizontal) {
    row.along = {s, 0};
    row.normal = {0, s};
  } else {
    row.along = {0, s};
    row.normal = {-s, 0};
  }
  row.centre = context.body ? rect_centre(*context.body) : rect_centre(box);
  const Coord across_extent =
      context.body ? (row.horizontal ? context.body->height() : context.body->width()) : 0;
  row.tolerance = std::max<Coord>(across_extent / 10, MIN_TOLERANCE);
  return row;
}

Direction pin_direction(const LegendRow& row, const Rect& pad_box) {
  const Point c = rect_centre(pad_box);
  const I128 d = row.horizontal ? I128{c.y} - row.centre.y : I128{c.x} - row.centre.x;
  const I128 magnitude = d < 0 ? -d : d;
  if (magnitude > row.tolerance) {
    const int s = d < 0 ? -1 : 1;
    return row.horizontal ? Direction{0, s} : Direction{s, 0};
  }
  return row.normal;
}

std::pair<Coord, Coord> text_half_extents(const std::string& text, Coord height, Coord width) {
  const auto lines = stroke_text(text, static_cast<double>(height) / 1e6, kv_model::Align::center);
  double max_x = 0;
  double max_y = 0;
  for (const auto& line : lines) {
    for (const TextPoint& p : line) {
      max_x = std::max(max_x, std::abs(p.x));
      max_y = std::max(max_y, std::abs(p.y));
    }
  }
  const double half_pen = static_cast<double>(width) / 2.0;
  return {kv_geom::round_to_coord(std::ceil(half_pen + max_x * 1e6)),
          kv_geom::round_to_coord(std::ceil(half_pen + max_y * 1e6))};
}

namespace {

// legend_box with the text's half extents already known.
LegendBox box_of_extents(const LegendContext& context, std::size_t legend, std::size_t pad,
                         std::pair<Coord, Coord> extents, Direction direction, Coord height,
                         const LegendSizes& sizes, std::optional<Coord> min_distance) {
  const auto [hl, hh] = extents;
  const Rect& pad_box = context.pads[pad].box;
  const Direction t = across(direction);
  const auto [b0, b1] = projected(pad_box, t);
  const I128 c = (b0 + b1) / 2;
  const I128 lane_lo = c - hh - sizes.clearance;
  const I128 lane_hi = c + hh + sizes.clearance;
  I128 d = projected(pad_box, direction).second + sizes.clearance;
  if (min_distance) d = std::max<I128>(d, *min_distance);
  const auto obstacles = lane_obstacles(context, direction, lane_lo, lane_hi, sizes.clearance);
  const I128 length = I128{2} * hl;
  // Each push moves past one interval for good, so the loop ends within their count.
  for (std::size_t round = 0; round <= obstacles.size(); ++round) {
    bool moved = false;
    for (const auto& [lo, hi] : obstacles) {
      if (lo < d + length && hi > d) {
        d = hi;
        moved = true;
      }
    }
    if (!moved) break;
  }
  LegendBox box;
  box.rect = frame_rect(direction, d, d + length, c - hh, c + hh);
  box.centre = rect_centre(box.rect);
  box.direction = direction;
  box.legend = legend;
  box.pad = pad;
  box.height = height;
  return box;
}

}  // namespace

LegendBox legend_box(const LegendContext& context, std::size_t legend, std::size_t pad,
                     const std::string& text, Direction direction, Coord height,
                     const LegendSizes& sizes, std::optional<Coord> min_distance) {
  const Coord w = legend_stroke_width(height, sizes.min_width);
  return box_of_extents(context, legend, pad, text_half_extents(text, height, w), direction, height,
                        sizes, min_distance);
}

void push_candidate(Coord clearance, std::vector<LegendGroup>& groups, LegendGroup group) {
  std::stable_sort(group.begin(), group.end(),
                   [](const LegendBox& a, const LegendBox& b) { return a.legend < b.legend; });
  for (std::size_t i = 0; i < group.size(); ++i) {
    const Rect grown = group[i].rect.inflate(clearance);
    for (std::size_t j = i + 1; j < group.size(); ++j)
      if (strictly_overlapping(grown, group[j].rect)) return;
  }
  for (const LegendGroup& earlier : groups)
    if (earlier == group) return;
  groups.push_back(std::move(group));
}

namespace {

// The candidate groups in order of preference, each offered to `take` as soon as it is
// accepted; the search ends when `take` answers true. Text extents are laid out once per
// legend and height.
std::vector<LegendGroup> search_candidates(
    const LegendContext& context, const LegendRow& row,
    const std::vector<std::pair<std::string, std::string>>& legends, const LegendSizes& sizes,
    const std::function<bool(const LegendGroup&)>& take) {
  std::vector<LegendGroup> groups;
  auto offer = [&](LegendGroup g) {
    const std::size_t before = groups.size();
    push_candidate(sizes.clearance, groups, std::move(g));
    return groups.size() > before && take(groups.back());
  };
  std::map<std::pair<std::size_t, Coord>, std::pair<Coord, Coord>> extents_of;
  auto extents = [&](std::size_t legend, Coord h) {
    const auto key = std::pair{legend, h};
    auto at = extents_of.find(key);
    if (at == extents_of.end())
      at = extents_of
               .emplace(key, text_half_extents(legends[legend].second, h,
                                               legend_stroke_width(h, sizes.min_width)))
               .first;
    return at->second;
  };
  const auto pairs = pair_legends(context, legends);
  if (pairs.empty()) return groups;
  struct Pair {
    std::size_t legend;
    std::size_t pad;
    Direction direction;
  };
  std::vector<Pair> all;
  for (const auto& [l, p] : pairs) all.push_back({l, p, pin_direction(row, context.pads[p].box)});
  // Direction groups, each in pad order, visited by ascending (dx, dy).
  std::map<Direction, std::vector<Pair>> by_direction;
  for (const Pair& p : all) by_direction[p.direction].push_back(p);

  std::vector<Coord> heights{sizes.height};
  if (sizes.reduced_height < sizes.height) heights.push_back(sizes.reduced_height);
  auto box_of = [&](const Pair& p, Coord h, std::optional<Coord> min) {
    return box_of_extents(context, p.legend, p.pad, extents(p.legend, h), p.direction, h, sizes,
                          min);
  };

  // Stage A: every legend straight out from its pad.
  for (Coord h : heights) {
    LegendGroup g;
    for (const Pair& p : all) g.push_back(box_of(p, h, std::nullopt));
    if (offer(std::move(g))) return groups;
  }
  // Stage B: staggered double rows.
  for (Coord h : heights) {
    for (int phase = 0; phase < 2; ++phase) {
      LegendGroup g;
      for (const auto& [direction, members] : by_direction) {
        const Direction t = across(direction);
        std::vector<std::size_t> order(members.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        // By the doubled centre (the box's two edges summed), so no half is rounded.
        auto key = [&](std::size_t m) {
          const Rect& r = context.pads[members[m].pad].box;
          return project({r.min_x, r.min_y}, t) + project({r.max_x, r.max_y}, t);
        };
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
        std::vector<std::size_t> rank(members.size());
        for (std::size_t r = 0; r < order.size(); ++r) rank[order[r]] = r;
        const std::size_t k0 = rank[0];
        std::vector<std::size_t> near;
        std::vector<std::size_t> far;
        for (std::size_t i = 0; i < members.size(); ++i)
          ((k0 + static_cast<std::size_t>(phase) + rank[i]) % 2 == 0 ? near : far).push_back(i);
        I128 reach = NO_MINIMUM;
        for (std::size_t i : near) {
          LegendBox b = box_of(members[i], h, std::nullopt);
          reach = std::max(reach, projected(b.rect, direction).second);
          g.push_back(std::move(b));
        }
        const Coord minimum = sat_add(clamp(reach), sizes.clearance);
        for (std::size_t i : far) g.push_back(box_of(members[i], h, minimum));
      }
      if (offer(std::move(g))) return groups;
    }
  }
  // Stage C: one line beyond the part.
  for (Coord h : heights) {
    LegendGroup g;
    const I128 gap = std::max<I128>(I128{3} * h / 5, I128{2} * sizes.clearance);
    for (const auto& [direction, members] : by_direction) {
      I128 frontier = NO_MINIMUM;
      auto reach = [&](const Rect& r) {
        frontier = std::max(frontier, projected(r, direction).second);
      };
      for (const LegendPad& pad : context.pads) reach(pad.box);
      if (context.body) reach(*context.body);
      for (const Rect& r : context.rects) reach(r);
      const bool perpendicular = direction.dx * row.along.dx + direction.dy * row.along.dy == 0;
      const Direction t = perpendicular ? row.along : across(direction);
      std::vector<std::pair<Coord, Coord>> line;
      Coord max_hh = 0;
      for (const Pair& p : members) {
        line.push_back(extents(p.legend, h));
        max_hh = std::max(max_hh, line.back().second);
      }
      const I128 centre = frontier + sizes.clearance + max_hh;
      I128 at = projected(context.pads[members.front().pad].box, t).first;
      for (std::size_t i = 0; i < members.size(); ++i) {
        const auto [hl, hh] = line[i];
        // The text runs along t; across t the line sits beyond the frontier, its span
        // taken from the direction's projection onto the positive axis.
        LegendBox b;
        const I128 s0 = centre - hh;
        const I128 s1 = centre + hh;
        const bool positive = direction.dx + direction.dy > 0;
        const I128 c0 = positive ? s0 : -s1;
        const I128 c1 = positive ? s1 : -s0;
        b.rect = frame_rect(t, at, at + I128{2} * hl, c0, c1);
        b.centre = rect_centre(b.rect);
        b.direction = t;
        b.legend = members[i].legend;
        b.pad = members[i].pad;
        b.height = h;
        g.push_back(std::move(b));
        at += I128{2} * hl + gap;
      }
    }
    if (offer(std::move(g))) return groups;
  }
  // Stage D: the first legend alone.
  for (Coord h : heights)
    if (offer({box_of(all.front(), h, std::nullopt)})) return groups;
  return groups;
}

}  // namespace

std::vector<LegendGroup> legend_candidates(
    const LegendContext& context, const LegendRow& row,
    const std::vector<std::pair<std::string, std::string>>& legends, const LegendSizes& sizes) {
  return search_candidates(context, row, legends, sizes, [](const LegendGroup&) { return false; });
}

bool legend_boxes_clear(const LegendObstacles& obstacles, bool bottom, std::size_t part,
                        const Transform& placement, const LegendGroup& group) {
  const Coord c = std::max<Coord>(obstacles.clearance, 0);
  const I128 c2 = I128{c} * c;
  const LegendSideIndex& side = obstacles.side(bottom);
  for (const LegendBox& box : group) {
    std::vector<Point> ring;
    for (const Point& p : corners(box.rect)) ring.push_back(placement.apply(p));
    const Rect bounds = *kv_geom::points_bounds(ring);
    const Stroke outline = Stroke::polygon(Polygon{kv_geom::Contour{ring}, {}}, 0);
    for (std::size_t i : side.query(bounds.inflate(c))) {
      const LegendObstacle& item = side.items()[i];
      if (box_gap2(bounds, item.stroke.bounds()) > c2) continue;
      if (item.part && *item.part == part) continue;
      if (Stroke::gap_cmp(outline, item.stroke, obstacles.clearance) == std::strong_ordering::less)
        return false;
    }
    if (polygons_gap_cmp(obstacles.surround, outline, obstacles.clearance) !=
        std::strong_ordering::greater)
      return false;
  }
  return true;
}

double readable_angle(Direction direction, const Transform& placement, bool bottom) {
  const Point tip =
      placement.apply({Coord{direction.dx} * 1'000'000, Coord{direction.dy} * 1'000'000});
  const double dx = static_cast<double>(tip.x) - static_cast<double>(placement.offset.x);
  const double dy = static_cast<double>(tip.y) - static_cast<double>(placement.offset.y);
  double a = std::atan2(dy, dx) * DEGREES;
  if (bottom) a = 180.0 - a;
  double b = std::fmod(a + 90.0, 180.0);
  if (b < 0) b += 180.0;
  b -= 90.0;
  if (b <= -89.999999999) b = 90.0;
  double c = std::fmod(b, 360.0);
  if (c < 0) c += 360.0;
  c = std::round(c * 1e6) / 1e6;
  if (c == 0.0) c = 0.0;
  return c;
}

namespace {

struct LegendEntry {
  std::string text;
  std::string pin;
  const kv_model::ResolvedLegendPlacement* placement = nullptr;
  Coord height = 0;
  bool user_placed = false;
  bool hidden = false;
};

}  // namespace

std::expected<void, std::string> place_part_legends(BuiltBoard& board,
                                                    std::vector<BoardLegend>& records,
                                                    const PartLegendCall& call) {
  const auto& pins = call.input.part.legend;
  std::vector<LegendEntry> entries;
  entries.reserve(pins.size());
  for (const LegendPin& pin : pins) {
    LegendEntry e;
    e.pin = pin.pin;
    e.text = pin.text;
    e.height = call.sizes.height;
    if (call.input.legend_settings) {
      const auto at = call.input.legend_settings->find(pin.pin);
      if (at != call.input.legend_settings->end()) e.placement = &at->second;
    }
    if (e.placement) {
      const auto& o = *e.placement;
      if (o.text && !pin.fixed) e.text = *o.text;
      if (o.size) {
        auto h =
            value_nm(*o.size, [&] { return call.label + "'s pin " + pin.pin + " legend size"; });
        if (!h) return std::unexpected(std::move(h.error()));
        e.height = *h;
      }
      e.user_placed = o.offset.has_value() || o.rotate.has_value() || o.size.has_value();
      e.hidden = o.hidden;
    }
    entries.push_back(std::move(e));
  }
  // Pair with the first pad of the pin's name; order by pad, then entry.
  std::vector<std::pair<std::size_t, std::size_t>> pairs;  // (entry, context pad)
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (blank(entries[i].text)) continue;
    for (std::size_t p = 0; p < call.context.pads.size(); ++p) {
      if (call.context.pads[p].name == entries[i].pin) {
        pairs.emplace_back(i, p);
        break;
      }
    }
  }
  std::stable_sort(pairs.begin(), pairs.end(), [&](const auto& a, const auto& b) {
    const std::size_t ia = call.context.pads[a.second].index;
    const std::size_t ib = call.context.pads[b.second].index;
    if (ia != ib) return ia < ib;
    return a.first < b.first;
  });
  std::vector<std::size_t> row_pads;
  for (const auto& [e, p] : pairs) row_pads.push_back(p);
  const auto row = legend_row(call.context, row_pads);
  if (!row) return {};

  // One box per entry that gets drawn.
  std::vector<std::optional<LegendBox>> boxes(entries.size());
  std::vector<std::size_t> automatic;  // entry indices, in pair order
  for (const auto& [e, p] : pairs)
    if (!entries[e].user_placed && !entries[e].hidden) automatic.push_back(e);
  if (!automatic.empty()) {
    std::vector<std::pair<std::string, std::string>> legends;
    for (std::size_t e : automatic) legends.emplace_back(entries[e].pin, entries[e].text);
    // Only as far as the first clear group: later ones could never be chosen.
    std::optional<LegendGroup> chosen;
    search_candidates(call.context, *row, legends, call.sizes, [&](const LegendGroup& g) {
      if (call.obstacles &&
          !legend_boxes_clear(*call.obstacles, call.bottom, call.part, call.placement, g))
        return false;
      chosen = g;
      return true;
    });
    if (chosen) {
      for (const LegendBox& b : *chosen) {
        boxes[automatic[b.legend]] = b;
        if (call.obstacles) {
          const Rect on_board = mapped_box(b.rect, call.placement);
          std::vector<Point> ring;
          for (const Point& p : corners(on_board)) ring.push_back(p);
          call.obstacles->side(call.bottom)
              .add(LegendObstacle{Stroke::polygon(Polygon{kv_geom::Contour{ring}, {}}, 0),
                                  std::nullopt});
        }
      }
    }
  }
  for (const auto& [e, p] : pairs) {
    if (!entries[e].user_placed && !entries[e].hidden) continue;
    const Direction d = pin_direction(*row, call.context.pads[p].box);
    boxes[e] = legend_box(call.context, 0, p, entries[e].text, d, entries[e].height, call.sizes,
                          std::nullopt);
  }

  for (std::size_t e = 0; e < entries.size(); ++e) {
    if (!boxes[e]) continue;
    const LegendEntry& entry = entries[e];
    const LegendBox& box = *boxes[e];
    const auto* o = entry.placement;
    Point position;
    if (o && o->offset) {
      auto offset = point_nm(o->offset->x, o->offset->y,
                             [&] { return call.label + "'s pin " + entry.pin + " legend offset"; });
      if (!offset) return std::unexpected(std::move(offset.error()));
      position = {sat_add(call.origin.x, offset->x), sat_add(call.origin.y, offset->y)};
    } else {
      position = call.placement.apply(box.centre);
    }
    double rotation;
    if (o && o->rotate) {
      rotation = std::fmod(*o->rotate, 360.0);
      if (rotation < 0) rotation += 360.0;
      if (rotation >= 360.0) rotation = 0.0;
    } else {
      rotation = readable_angle(box.direction, call.placement, call.bottom);
    }
    auto text_place = Transform::new_(call.bottom ? -rotation : rotation, call.bottom, position);
    if (!text_place)
      return std::unexpected(context_message(std::string_view(call.label), text_place.error()));
    const Coord height = box.height;
    const Coord width = legend_stroke_width(height, call.sizes.min_width);
    std::vector<BoardGraphic> scratch_graphics;
    std::vector<LegendText> scratch_texts;
    BoardArtwork art = entry.hidden ? BoardArtwork{scratch_graphics, scratch_texts}
                                    : BoardArtwork{board.drawings, board.texts};
    const std::size_t before = art.texts.size();
    auto drawn =
        lay_out_text(art, BoardLayer{SILK_LAYER, std::uint8_t(call.bottom ? 1 : 0)},
                     ArtOwner{ArtOwner::Kind::Part, call.part}, TextKind::Legend, entry.text,
                     height, width, kv_model::Align::center, position, *text_place);
    if (!drawn) return std::unexpected(std::move(drawn.error()));
    if (art.texts.size() == before) continue;
    const LegendText& text = art.texts.back();
    BoardLegend record;
    record.drawn = !entry.hidden;
    record.text_index = art.texts.size() - 1;
    record.pin = entry.pin;
    record.text = entry.text;
    record.part = call.part;
    record.pad = call.first_pad + call.context.pads[box.pad].index;
    record.position = position;
    record.rotation = text.rotation;
    record.height = height;
    record.bounds = text.bounds;
    record.bottom = call.bottom;
    record.hidden = entry.hidden;
    record.overridden = o != nullptr;
    records.push_back(std::move(record));
  }
  return {};
}

namespace {

std::expected<LegendObstacles, std::string> board_legend_obstacles(const BuiltBoard& board,
                                                                   Coord clearance) {
  std::array<std::vector<LegendObstacle>, 2> sides;
  for (std::size_t i = 0; i < board.pads.size(); ++i) {
    const BoardPad& pad = board.pads[i];
    if (pad.part >= board.parts.size() || !board.parts[pad.part].placed) continue;
    if (pad.mask.empty()) continue;
    const auto shape = pad.mask_shape();
    if (!shape) continue;
    auto stroke =
        pad_stroke(*shape, pad.rotation, pad.position, [&] { return board.pad_phrase(i); });
    if (!stroke) return std::unexpected(std::move(stroke.error()));
    for (std::uint8_t side : pad.mask)
      if (side < 2) sides[side].push_back(LegendObstacle{*stroke, pad.part});
  }
  for (const BoardHole& hole : board.holes) {
    std::optional<std::size_t> owner;
    if (hole.owner.kind == HoleOwner::Kind::Pad && hole.owner.index < board.pads.size())
      owner = board.pads[hole.owner.index].part;
    const Stroke s = hole_stroke(hole);
    sides[0].push_back(LegendObstacle{s, owner});
    sides[1].push_back(LegendObstacle{s, owner});
  }
  for (const BoardGraphic& g : board.drawings) {
    if (g.layer.kind != SILK_LAYER || g.layer.index > 1) continue;
    std::optional<std::size_t> owner;
    if (g.owner.kind == ArtOwner::Kind::Part) {
      if (g.owner.index >= board.parts.size() || !board.parts[g.owner.index].placed) continue;
      owner = g.owner.index;
    }
    if (g.text) {
      if (*g.text >= board.texts.size()) continue;
      const TextKind kind = board.texts[*g.text].kind;
      if (kind == TextKind::Designator || kind == TextKind::Legend) continue;
    }
    for (Stroke& s : drawing_strokes(g.shape, g.width))
      sides[g.layer.index].push_back(LegendObstacle{std::move(s), owner});
  }
  auto surround = board_surround(board.area);
  if (!surround) return std::unexpected(std::move(surround.error()));
  auto [top, bottom] = legend_side_indexes(std::move(sides[0]), std::move(sides[1]));
  return LegendObstacles{std::move(top), std::move(bottom), std::move(*surround), clearance};
}

}  // namespace

std::expected<void, std::string> place_board_legends(BuiltBoard& board, const BoardInput& input) {
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < board.parts.size() && i < input.parts.size(); ++i)
    if (board.parts[i].placed && !input.parts[i].part.legend.empty()) chosen.push_back(i);
  if (chosen.empty()) return {};
  const LegendSizes sizes = legend_sizes(board.recommended, board.minimum);
  auto obstacles = board_legend_obstacles(board, sizes.clearance);
  if (!obstacles) return std::unexpected(std::move(obstacles.error()));
  // Drawings of a failed pass must not survive it either.
  const std::size_t drawings_before = board.drawings.size();
  const std::size_t texts_before = board.texts.size();
  // Each part's drawings, found in one walk rather than one per part.
  std::vector<std::vector<std::size_t>> by_part(board.parts.size());
  for (std::size_t d = 0; d < board.drawings.size(); ++d) {
    const ArtOwner& o = board.drawings[d].owner;
    if (o.kind == ArtOwner::Kind::Part && o.index < by_part.size()) by_part[o.index].push_back(d);
  }
  std::vector<BoardLegend> records;
  for (std::size_t i : chosen) {
    const BoardPart& part = board.parts[i];
    const LegendContext context =
        context_of(board, LegendPartFrame{i, part.pads, part.transform, part.body}, by_part[i]);
    const std::string label = part_label(part.designator, part.id);
    const PartLegendCall call{input.parts[i], context,     i,     part.pads.begin, part.transform,
                              part.position,  part.bottom, sizes, &*obstacles,     label};
    if (auto r = place_part_legends(board, records, call); !r) {
      board.drawings.resize(drawings_before);
      board.texts.resize(texts_before);
      return r;
    }
  }
  for (BoardLegend& r : records) board.legends.push_back(std::move(r));
  return {};
}

std::expected<void, std::string> place_footprint_legends(BuiltBoard& board,
                                                         const BoardPartInput& input,
                                                         const LegendPartFrame& part,
                                                         const std::string& label) {
  if (input.part.legend.empty()) return {};
  const LegendContext context = footprint_legend_context(board, part);
  const LegendSizes sizes = legend_sizes(board.recommended, board.minimum);
  const PartLegendCall call{
      input, context, part.part, part.pads.begin, part.transform, part.transform.offset, false,
      sizes, nullptr, label};
  std::vector<BoardLegend> records;
  if (auto r = place_part_legends(board, records, call); !r) return r;
  for (BoardLegend& r : records) board.legends.push_back(std::move(r));
  return {};
}

std::vector<LegendRoom> part_legend_room(const BuiltBoard& board, std::size_t part,
                                         const std::vector<LegendPin>& pins) {
  std::vector<LegendRoom> room;
  if (part >= board.parts.size()) return room;
  const LegendContext context = part_legend_context(board, part);
  const LegendSizes sizes = legend_sizes(board.recommended, board.minimum);
  std::vector<std::pair<std::string, std::string>> legends;
  for (const LegendPin& pin : pins) legends.emplace_back(pin.pin, pin.text);
  std::vector<std::size_t> pads;
  for (const auto& [l, p] : pair_legends(context, legends)) pads.push_back(p);
  const auto row = legend_row(context, pads);
  if (!row) return room;
  const auto groups =
      search_candidates(context, *row, legends, sizes, [](const LegendGroup&) { return true; });
  if (groups.empty()) return room;
  for (const LegendBox& b : groups.front())
    room.push_back(LegendRoom{legends[b.legend].first, context.pads[b.pad].index, b.centre,
                              b.direction, b.rect.inflate(sizes.clearance)});
  return room;
}

}  // namespace kv_board
