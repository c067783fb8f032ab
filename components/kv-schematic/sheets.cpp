#include "kv-schematic/sheets.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>

#include "kv-schematic/place.hpp"

namespace kv_schematic {

namespace {

constexpr double EPS = 0.000001;

struct Paper {
  double w;
  double h;
};
constexpr Paper PAPERS[5] = {{297, 210}, {420, 297}, {594, 420}, {279.4, 215.9}, {431.8, 279.4}};


GridBox shifted(const GridBox& b, double dx, double dy) noexcept {
  return {{b.min.x + dx, b.min.y + dy}, {b.max.x + dx, b.max.y + dy}};
}

void widen(GridBox& box, const GridBox& b) noexcept {
  if (b.min.x < box.min.x) box.min.x = b.min.x;
  if (b.min.y < box.min.y) box.min.y = b.min.y;
  if (b.max.x > box.max.x) box.max.x = b.max.x;
  if (b.max.y > box.max.y) box.max.y = b.max.y;
}

bool inside(const GridBox& b, const GridBox& limit) noexcept {
  return b.min.x >= limit.min.x - EPS && b.min.y >= limit.min.y - EPS &&
         b.max.x <= limit.max.x + EPS && b.max.y <= limit.max.y + EPS;
}

bool beyond_border(const GridBox& b, const GridBox& border) noexcept {
  return b.min.x < border.min.x - EPS || b.min.y < border.min.y - EPS ||
         b.max.x > border.max.x + EPS || b.max.y > border.max.y + EPS;
}

// A pinned slot's box grown by the frame margins, its corners put in order.
GridBox margin_box(const GridBox& r) noexcept {
  const GridPoint a{r.min.x - 2, (r.min.y - 2) - 3};
  const GridPoint b{r.max.x + 2, r.max.y + 2};
  GridBox out;
  out.min.x = b.x < a.x ? b.x : a.x;
  out.max.x = b.x < a.x ? a.x : b.x;
  out.min.y = b.y < a.y ? b.y : a.y;
  out.max.y = b.y < a.y ? a.y : b.y;
  return out;
}

std::string frame_message(const std::string& title, const char* tail) {
  return "Frame `" + title + "`" + tail;
}

std::string border_message(const std::string& title, std::size_t sheet, const char* tail) {
  return "Frame `" + title + "` reaches beyond sheet " + std::to_string(sheet + 1) + "'s border: " +
         tail;
}

std::int32_t dir_x(PinSide s) noexcept {
  return s == PinSide::right ? 1 : s == PinSide::left ? -1 : 0;
}
std::int32_t dir_y(PinSide s) noexcept {
  return s == PinSide::bottom ? 1 : s == PinSide::top ? -1 : 0;
}

bool ahead(GridXY a, GridXY b, PinSide s) noexcept {
  return (std::int64_t(a.x) - b.x) * dir_x(s) + (std::int64_t(a.y) - b.y) * dir_y(s) > 0;
}

bool beyond_box(GridXY a, const GridBox& box, PinSide s) noexcept {
  switch (s) {
    case PinSide::right: return a.x > box.max.x;
    case PinSide::left: return a.x < box.min.x;
    case PinSide::bottom: return a.y > box.max.y;
    case PinSide::top: return a.y < box.min.y;
    default: return false;
  }
}

std::int64_t manhattan(GridXY a, GridXY b) noexcept {
  return std::llabs(std::int64_t(a.x) - b.x) + std::llabs(std::int64_t(a.y) - b.y);
}

// The sheets of one pass: each keeps the boxes taken on it, its title block
// first. Kept by number so a design far down the stack costs no memory for
// the empty sheets between.
struct Sheets {
  GridBox title;
  std::size_t count = 0;
  std::map<std::size_t, std::vector<GridBox>> boxes;
  std::vector<GridBox>& at(std::size_t s) {
    auto it = boxes.find(s);
    if (it == boxes.end()) it = boxes.emplace(s, std::vector<GridBox>{title}).first;
    return it->second;
  }
  void reach(std::size_t s) {
    if (s >= count) count = s + 1;
  }
};

// The box an anchored group occupies at an offset: its own box there and its
// anchor box with the frame margins, floored and ceiled relative to the
// offset, never starting right of or below the offset.
GridBox widened_box(const GridBox& own, const std::optional<GridBox>& anchor, GridXY off) {
  GridBox w = shifted(own, off.x, off.y);
  if (!anchor) return w;
  const GridBox g{{anchor->min.x - 2, anchor->min.y - 5}, {anchor->max.x + 2, anchor->max.y + 2}};
  double lx = std::floor(g.min.x - off.x);
  double ly = std::floor(g.min.y - off.y);
  if (!(lx <= 0)) lx = 0;
  if (!(ly <= 0)) ly = 0;
  const double hx = std::ceil(g.max.x - off.x);
  const double hy = std::ceil(g.max.y - off.y);
  widen(w, {{lx + off.x, ly + off.y}, {hx + off.x, hy + off.y}});
  return w;
}

}  // namespace

std::uint8_t paper_index(std::optional<kv_model::Sheet> sheet) noexcept {
  return sheet ? static_cast<std::uint8_t>(*sheet) : AUTO_PAPER;
}

PaperGeometry paper_geometry(std::uint8_t paper) noexcept {
  const Paper p = PAPERS[paper < 5 ? paper : 0];
  PaperGeometry g;
  const double ux = std::floor((p.w - 12.54) / GRID);
  const double uy = std::floor((p.h - 12.54) / GRID);
  g.usable = {{10, 10}, {ux, uy}};
  g.border = {{8, 8}, {std::floor((p.w - 10) / GRID), std::floor((p.h - 10) / GRID)}};
  g.inner = {{9, 9}, {g.border.max.x - 1, g.border.max.y - 1}};
  g.title_block = {{std::floor((p.w - 120) / GRID) - 1, std::floor((p.h - 34) / GRID) - 1},
                   {ux, uy}};
  g.pitch = static_cast<std::int32_t>(std::ceil((p.h + 20) / GRID));
  return g;
}

std::size_t sheet_of(double stacked_y, std::int32_t pitch) noexcept {
  const double s = std::floor(stacked_y / pitch);
  if (!(s > 0)) return 0;
  if (s >= 9.0e15) return std::size_t(9.0e15);
  return static_cast<std::size_t>(s);
}

SheetSlot pinned_slot_of(const FramedGroup& frame, std::int32_t pitch, bool honour_pins) {
  SheetSlot slot;
  if (!honour_pins || frame.positioned || frame.placement_kind == PlacementKind::no_box)
    return slot;
  slot.placed = true;
  slot.sheet = sheet_of(frame.reference_rect.min.y, pitch);
  slot.rect = shifted(frame.reference_rect, 0, -double(pitch) * double(slot.sheet));
  return slot;
}

std::vector<SheetSlot> pinned_slots(const std::vector<FramedGroup>& frames, std::int32_t pitch,
                                    bool honour_pins) {
  std::vector<SheetSlot> out;
  out.reserve(frames.size());
  for (const FramedGroup& f : frames) out.push_back(pinned_slot_of(f, pitch, honour_pins));
  return out;
}

std::vector<std::size_t> free_frames(const std::vector<std::optional<FrameSlot>>& positions,
                                     std::size_t from) {
  std::vector<std::size_t> out;
  for (std::size_t i = from; i < positions.size(); ++i)
    if (!positions[i]) out.push_back(i);
  return out;
}

bool packing_order(const SchematicModel& model, const std::vector<SheetSlot>& pinned,
                   bool pinned_first, std::size_t a, std::size_t b) {
  if (a >= model.groups.size() || b >= model.groups.size() || a >= pinned.size() ||
      b >= pinned.size())
    fault("frame index");
  if (pinned_first) {
    const int ka = pinned[a].placed ? 0 : 1;
    const int kb = pinned[b].placed ? 0 : 1;
    if (ka != kb) return ka < kb;
  }
  const PartGroup& ga = model.groups[a];
  const PartGroup& gb = model.groups[b];
  if (ga.order != gb.order) return ga.order < gb.order;
  return ga.first < gb.first;
}

std::vector<GridBox> occupied_rects(const std::vector<SheetSlot>& pinned,
                                    const std::vector<std::optional<FrameSlot>>& positions,
                                    std::size_t frame, std::size_t sheet) {
  if (positions.size() < pinned.size()) fault("frame index");
  std::vector<GridBox> out;
  for (std::size_t i = 0; i < pinned.size(); ++i) {
    if (i == frame || positions[i] || !pinned[i].placed || pinned[i].sheet != sheet) continue;
    out.push_back(margin_box(pinned[i].rect));
  }
  return out;
}

std::vector<FacingPair> facing_terminals(std::size_t frame, std::size_t sheet,
                                         const std::vector<FramedGroup>& frames,
                                         const std::vector<std::optional<FrameSlot>>& positions,
                                         const std::vector<SheetSlot>& placed,
                                         std::int32_t pitch) {
  if (frame >= frames.size() || positions.size() < frames.size() || placed.size() < frames.size())
    fault("frame index");
  std::vector<FacingPair> out;
  for (const FrameTerminal& k : frames[frame].terminals) {
    for (std::size_t j = 0; j < frames.size(); ++j) {
      if (j == frame || !positions[j] || positions[j]->sheet != sheet) continue;
      const FrameSlot& at = *positions[j];
      for (const FrameTerminal& t : frames[j].terminals) {
        if (t.net != k.net || t.side == k.side) continue;
        FacingPair p;
        p.own = {k.x, k.y};
        p.placed = {saturate(std::int64_t(t.x) + at.at.x),
                    saturate(std::int64_t(t.y) + at.at.y - std::int64_t(pitch) * std::int64_t(sheet))};
        p.placed_side = t.side;
        p.own_side = k.side;
        if (placed[j].placed) p.placed_rect = placed[j].rect;
        out.push_back(p);
      }
    }
  }
  return out;
}

std::vector<GridXY> anchor_points(const std::vector<GridPoint>& points, GridPoint origin,
                                  std::optional<GridXY> preferred) {
  std::vector<GridXY> out;
  out.reserve(points.size() + 1);
  const std::int64_t ox = saturate(std::trunc(origin.x));
  const std::int64_t oy = saturate(std::trunc(origin.y));
  for (const GridPoint& p : points)
    out.push_back({saturate(std::int64_t(saturate(std::ceil(p.x))) - ox),
                   saturate(std::int64_t(saturate(std::ceil(p.y))) - oy)});
  if (preferred) out.push_back(*preferred);
  return out;
}

std::vector<GridXY> anchor_product(const std::vector<std::int32_t>& columns,
                                   const std::vector<std::int32_t>& rows) {
  std::vector<GridXY> out;
  out.reserve(columns.size() * rows.size());
  for (std::int32_t c : columns)
    for (std::int32_t r : rows) out.push_back({c, r});
  return out;
}

std::uint32_t links_facing_away(const std::vector<FacingPair>& links, GridXY offset,
                                const GridBox& own_box) {
  std::uint32_t away = 0;
  for (const FacingPair& l : links) {
    const GridXY g{saturate(std::int64_t(l.own.x) + offset.x),
                   saturate(std::int64_t(l.own.y) + offset.y)};
    const bool good = l.own_side != l.placed_side && ahead(g, l.placed, l.placed_side) &&
                      beyond_box(g, l.placed_rect, l.placed_side) &&
                      ahead(l.placed, g, l.own_side) && beyond_box(l.placed, own_box, l.own_side);
    if (!good) ++away;
  }
  return away;
}

bool compare_candidates(const CandidateScore& a, const CandidateScore& b) {
  if (a.away != b.away) return a.away < b.away;
  if (!std::isfinite(a.area) || !std::isfinite(b.area)) fault("finite");
  if (a.area != b.area) return a.area < b.area;
  if (a.hint_distance != b.hint_distance) return a.hint_distance < b.hint_distance;
  if (a.link_distance != b.link_distance) return a.link_distance < b.link_distance;
  if (a.y != b.y) return a.y < b.y;
  return a.x < b.x;
}

std::optional<SheetPacking> pack_frames(const SchematicModel& model,
                                        const std::vector<FramedGroup>& frames,
                                        std::uint8_t paper, bool single_sheet,
                                        const std::vector<std::optional<FrameSlot>>& hints,
                                        bool anchored_first) {
  const std::size_t n = frames.size();
  if (model.groups.size() < n) fault("group index");
  if (!hints.empty() && hints.size() != n) fault("frame index");
  const PaperGeometry pg = paper_geometry(paper);
  const std::int32_t pitch = pg.pitch;
  const bool honour = !hints.empty();

  SheetPacking out;
  out.paper = paper < 5 ? paper : 0;
  Sheets sheets{pg.title_block, 1, {}};
  sheets.at(0);
  std::vector<std::optional<FrameSlot>> positions(n);
  std::vector<SheetSlot> placed(n);
  const std::vector<SheetSlot> pinned = pinned_slots(frames, pitch, honour);

  // Frames the design positions as a whole stand where it says.
  for (std::size_t i = 0; i < n; ++i) {
    const FramedGroup& f = frames[i];
    if (!f.positioned) continue;
    const PartGroup& g = model.groups[i];
    const std::size_t s = sheet_of(f.position.y, pitch);
    const double y = double(f.position.y) - double(pitch) * double(s);
    const GridBox box = shifted(f.rect, f.position.x, y);
    sheets.reach(s);
    std::vector<GridBox>& on = sheets.at(s);
    for (std::size_t k = 1; k < on.size(); ++k)
      if (boxes_overlap(box, on[k])) {
        out.notes.push_back(
            {frame_message(g.title, " overlaps another frame: the document positions both there."),
             {g.id}});
        break;
      }
    if (beyond_border(box, pg.border)) {
      if (single_sheet) return std::nullopt;
      out.notes.push_back({border_message(g.title, s, "the document positions it there."), {g.id}});
    }
    on.push_back(box);
    positions[i] = FrameSlot{f.position, s};
    placed[i] = {true, s, box};
  }

  if (single_sheet)
    for (std::size_t i = 0; i < n; ++i)
      if (pinned[i].placed && !positions[i] && pinned[i].sheet != 0) return std::nullopt;

  std::vector<std::size_t> order = free_frames(positions, 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return packing_order(model, pinned, anchored_first, a, b);
  });

  for (const std::size_t i : order) {
    const FramedGroup& f = frames[i];
    const PartGroup& g = model.groups[i];
    GridBox own = f.rect;
    const double width = std::ceil((own.max.x - own.min.x) / 4) * 4;
    const double height = std::ceil((own.max.y - own.min.y) / 4) * 4;
    own.max = {own.min.x + width, own.min.y + height};
    const bool anchored = pinned[i].placed;
    const std::optional<GridBox> anchor =
        anchored ? std::optional<GridBox>(pinned[i].rect) : std::nullopt;
    const FrameSlot* hint = honour && hints[i] ? &*hints[i] : nullptr;

    std::size_t s = anchored ? pinned[i].sheet : hint ? hint->sheet : 0;
    if (single_sheet && s != 0) return std::nullopt;
    sheets.reach(s);

    std::optional<GridXY> chosen;
    for (;;) {
      const std::vector<GridBox>& on = sheets.at(s);
      const std::vector<GridBox> reserved = occupied_rects(pinned, positions, i, s);
      const std::vector<FacingPair> links = facing_terminals(i, s, frames, positions, placed, pitch);
      const std::int64_t shift = std::int64_t(pitch) * std::int64_t(s);

      auto is_free = [&](GridXY off) {
        const GridBox r = shifted(own, off.x, off.y);
        const GridBox w = widened_box(own, anchor, off);
        if (!inside(r, pg.usable) || !inside(w, pg.inner)) return false;
        CollisionWalk walk;
        return !next_colliding_box(on, reserved, r, w, 3.0, walk).has_value();
      };
      std::optional<GridXY> hint_here;
      if (hint && hint->sheet == s)
        hint_here = GridXY{hint->at.x, saturate(std::int64_t(hint->at.y) - shift)};
      auto score = [&](GridXY off) {
        CandidateScore sc;
        const GridBox w = widened_box(own, anchor, off);
        sc.away = links_facing_away(links, off, w);
        sc.area = anchored ? (w.max.x - w.min.x) * (w.max.y - w.min.y) : 0.0;
        sc.hint_distance = hint_here ? manhattan(off, *hint_here) : 0;
        for (const FacingPair& l : links)
          sc.link_distance += manhattan({saturate(std::int64_t(l.own.x) + off.x),
                                         saturate(std::int64_t(l.own.y) + off.y)},
                                        l.placed);
        sc.y = off.y;
        sc.x = off.x;
        return sc;
      };

      std::optional<GridXY> direct;
      if (anchored && f.placement_kind == PlacementKind::all_pinned)
        direct = GridXY{f.pinned_anchor.x, saturate(std::int64_t(f.pinned_anchor.y) - shift)};
      else if (hint_here)
        direct = hint_here;
      if (direct && is_free(*direct) &&
          links_facing_away(links, *direct, widened_box(own, anchor, *direct)) == 0) {
        chosen = direct;
        break;
      }

      const GridBox& area = pg.usable;
      std::vector<GridPoint> corners{area.min};
      auto add_corners = [&](const GridBox& b) {
        corners.push_back({b.max.x + 3, std::max(b.min.y, area.min.y)});
        corners.push_back({std::max(b.min.x, area.min.x), b.max.y + 3});
        corners.push_back({area.min.x, b.max.y + 3});
        corners.push_back({b.max.x + 3, area.min.y});
      };
      for (const GridBox& b : on) add_corners(b);
      for (const GridBox& b : reserved) add_corners(b);
      if (anchor) {
        const GridBox a{{anchor->min.x - 2, anchor->min.y - 2}, {anchor->max.x + 2, anchor->max.y + 2}};
        corners.push_back({a.max.x + 3, a.min.y});
        corners.push_back({a.min.x - 3 - width, a.min.y});
        corners.push_back({a.min.x, a.max.y + 3});
        corners.push_back({a.min.x, a.min.y - 3 - height});
      }
      std::vector<GridXY> candidates = anchor_points(corners, own.min, direct);

      if (!links.empty()) {
        std::vector<std::int32_t> xs;
        std::vector<std::int32_t> ys;
        for (const GridXY& c : candidates) {
          xs.push_back(c.x);
          ys.push_back(c.y);
        }
        for (const FacingPair& l : links) {
          const std::int64_t px = l.own.x;
          const std::int64_t py = l.own.y;
          xs.push_back(saturate(l.placed.x - px));
          xs.push_back(saturate(l.placed.x + std::int64_t(dir_x(l.placed_side)) * 4 - px));
          ys.push_back(saturate(l.placed.y - py));
          ys.push_back(saturate(l.placed.y + std::int64_t(dir_y(l.placed_side)) * 4 - py));
          const GridBox& b = l.placed_rect;
          switch (l.placed_side) {
            case PinSide::right:
              xs.push_back(saturate(std::int64_t(saturate(std::ceil(b.max.x))) - px + 1));
              break;
            case PinSide::left:
              xs.push_back(saturate(std::int64_t(saturate(std::floor(b.min.x))) - px - 1));
              break;
            case PinSide::bottom:
              ys.push_back(saturate(std::int64_t(saturate(std::ceil(b.max.y))) - py + 1));
              break;
            case PinSide::top:
              ys.push_back(saturate(std::int64_t(saturate(std::floor(b.min.y))) - py - 1));
              break;
            default: break;
          }
        }
        std::sort(xs.begin(), xs.end());
        xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
        std::sort(ys.begin(), ys.end());
        ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
        candidates = anchor_product(xs, ys);
      }

      std::optional<std::pair<GridXY, CandidateScore>> best;
      for (const GridXY& c : candidates) {
        if (!is_free(c)) continue;
        const CandidateScore sc = score(c);
        if (!best || compare_candidates(sc, best->second)) best = std::make_pair(c, sc);
      }
      if (best) {
        chosen = best->first;
        break;
      }
      if (anchored || on.size() == 1) break;
      if (single_sheet) return std::nullopt;
      ++s;
      sheets.reach(s);
    }

    const std::int64_t shift = std::int64_t(pitch) * std::int64_t(s);
    if (!chosen) {
      if (anchored) {
        chosen = GridXY{f.pinned_anchor.x, saturate(std::int64_t(f.pinned_anchor.y) - shift)};
        const GridBox w = widened_box(own, anchor, *chosen);
        const std::vector<GridBox>& on = sheets.at(s);
        bool overlaps = false;
        for (const GridBox& b : on) overlaps = overlaps || boxes_overlap(w, b);
        if (overlaps) {
          out.notes.push_back({frame_message(g.title,
                                             " overlaps another frame: no free room holds it "
                                             "around the parts the document positions."),
                               {g.id}});
          ++out.conflicts;
        } else if (beyond_border(w, pg.border)) {
          out.notes.push_back(
              {border_message(g.title, s,
                              "the document positions its parts too close to the edge."),
               {g.id}});
          ++out.conflicts;
        }
      } else {
        if (single_sheet) return std::nullopt;
        chosen = anchor_points({pg.usable.min}, own.min, std::nullopt).front();
      }
    }
    const GridBox w = widened_box(own, anchor, *chosen);
    sheets.at(s).push_back(w);
    positions[i] = FrameSlot{{chosen->x, saturate(std::int64_t(chosen->y) + shift)}, s};
    placed[i] = {true, s, w};
  }

  for (std::size_t i = 0; i < n; ++i)
    if (!positions[i]) fault("every frame placed");

  for (std::size_t i = 0; i < n; ++i) {
    const GridBox& b = placed[i].rect;
    if (beyond_border(b, pg.border) || boxes_overlap(b, pg.title_block)) ++out.badness;
    for (std::size_t j = i + 1; j < n; ++j)
      if (placed[j].sheet == placed[i].sheet && boxes_overlap(b, placed[j].rect)) ++out.badness;
  }

  out.slots.reserve(n);
  out.boxes.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    out.slots.push_back(*positions[i]);
    out.boxes.push_back(
        shifted(placed[i].rect, 0, double(pitch) * double(placed[i].sheet)));
  }
  for (std::size_t s = 0; s < sheets.count; ++s)
    out.sheets.push_back({0, saturate(std::int64_t(s) * pitch)});
  return out;
}

std::optional<SheetPacking> pack_with_retries(const SchematicModel& model,
                                              const std::vector<FramedGroup>& frames,
                                              std::uint8_t paper, bool single_sheet) {
  auto first = pack_frames(model, frames, paper, single_sheet, {}, false);
  if (!first) return std::nullopt;
  bool any_pins = false;
  for (const FramedGroup& f : frames)
    any_pins = any_pins || (!f.positioned && f.placement_kind != PlacementKind::no_box);
  if (!any_pins) return first;
  std::vector<std::optional<FrameSlot>> hints(first->slots.begin(), first->slots.end());
  auto second = pack_frames(model, frames, paper, single_sheet, hints, false);
  if (!second) return std::nullopt;
  if (second->conflicts == 0) return second;
  auto third = pack_frames(model, frames, paper, single_sheet, hints, true);
  if (!third) return std::nullopt;
  if (third->badness < second->badness ||
      (third->badness == second->badness && third->sheets.size() < second->sheets.size()))
    return third;
  return second;
}

SheetPacking pack_sheets(const SchematicModel& model, const std::vector<FramedGroup>& frames,
                         std::uint8_t paper) {
  if (paper < AUTO_PAPER) {
    auto p = pack_with_retries(model, frames, paper, false);
    if (!p) fault("multi-sheet packing always fits");
    return std::move(*p);
  }
  if (auto a4 = pack_with_retries(model, frames, 0, true)) return std::move(*a4);
  bool large = false;
  const PaperGeometry a3 = paper_geometry(1);
  for (const FramedGroup& f : frames) {
    if (f.rect.max.x - f.rect.min.x > 310 || f.rect.max.y - f.rect.min.y > 213) large = true;
    if (f.positioned) {
      const std::size_t s = sheet_of(f.position.y, a3.pitch);
      const GridBox b =
          shifted(f.rect, f.position.x, double(f.position.y) - double(a3.pitch) * double(s));
      if (b.min.x < 7.999999 || b.min.y < 7.999999 || b.max.x > 322.000001 ||
          b.max.y > 225.000001)
        large = true;
    }
  }
  auto p = pack_with_retries(model, frames, large ? 2 : 1, false);
  if (!p) fault("multi-sheet packing always fits");
  return std::move(*p);
}

}  // namespace kv_schematic
