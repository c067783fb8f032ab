#include "kv-render/board/focus.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-board/drc.hpp"
#include "kv-board/outline.hpp"
#include "kv-model/text.hpp"
#include "kv-render/frame.hpp"
#include "kv-render/names.hpp"

namespace kv_render {

namespace {

using kv_geom::Coord;
using kv_geom::Point;
using kv_geom::Rect;

BoxMm to_mm(const Rect& r) {
  return {static_cast<double>(r.min_x) * 1e-6, static_cast<double>(r.min_y) * 1e-6,
          static_cast<double>(r.max_x) * 1e-6, static_cast<double>(r.max_y) * 1e-6};
}

// Millimetres to nanometres, halves away from zero, saturating; NaN gives 0.
Coord mm_to_nm(double mm) {
  const double nm = std::round(mm * 1e6);
  if (std::isnan(nm)) return 0;
  if (nm >= 9223372036854775807.0) return std::numeric_limits<Coord>::max();
  if (nm <= -9223372036854775808.0) return std::numeric_limits<Coord>::min();
  return static_cast<Coord>(nm);
}

Rect point_box(Point p) { return {p.x, p.y, p.x, p.y}; }

Rect via_box(const kv_board::BoardVia& via) { return point_box(via.position).inflate(via.diameter / 2); }

Rect piece_bounds(const kv_board::TrackPiece& piece) {
  if (const auto* line = std::get_if<kv_board::TrackPiece::Line>(&piece.piece))
    return Rect::from_corners(line->a, line->b);
  return std::get<kv_geom::CircularArc>(piece.piece).bounds();
}

FocusView zoomed(FocusView::Kind kind, std::string label, std::string caption, const BoxMm& target, double factor,
                 double floor_mm) {
  const GrownView grown = grow_target(target, factor, floor_mm);
  FocusView view;
  view.kind = kind;
  view.label = std::move(label);
  view.caption = std::move(caption);
  view.target = target;
  view.margin = grown.margin;
  view.view = grown.view;
  return view;
}

std::expected<FocusView, std::string> net_view(const kv_board::BuiltBoard& board, std::string_view name) {
  const auto net = find_board_net(board, name);
  if (!net) return std::unexpected(net.error());
  std::optional<Rect> box;
  for (const auto& pad : board.pads)
    if (pad.net == *net && pad.part < board.parts.size() && board.parts[pad.part].placed)
      box = Rect::union_opt(box, pad.bounds());
  for (const auto& track : board.tracks) {
    if (track.net != *net) continue;
    for (const auto& piece : track.pieces) box = Rect::union_opt(box, piece_bounds(piece).inflate(track.width / 2));
  }
  for (const auto& via : board.vias)
    if (via.net == *net) box = Rect::union_opt(box, via_box(via));
  const std::string& net_name = board.nets[*net].name;
  if (!box) return std::unexpected("Net " + net_name + " has nothing placed on the board yet to zoom to.");
  return zoomed(FocusView::Kind::Zoom, "net " + net_name, "ZOOM NET " + net_name, to_mm(*box), 0.08, 1.0);
}

std::expected<FocusView, std::string> finding_view(const kv_board::BuiltBoard& board,
                                                   std::span<const kv_board::DrcFinding> findings,
                                                   std::string_view raw_id) {
  const std::string_view id = kv_model::trim_white_space(raw_id);
  const auto found = std::find_if(findings.begin(), findings.end(), [&](const auto& f) { return f.id == id; });
  if (found == findings.end()) {
    std::vector<std::string_view> ids;
    ids.reserve(findings.size());
    for (const auto& f : findings) ids.push_back(f.id);
    return std::unexpected("There's no finding `" + std::string(id) + "` in the last build's report." +
                           did_you_mean(id, std::span<const std::string_view>(ids)));
  }
  const std::size_t number = static_cast<std::size_t>(found - findings.begin()) + 1;
  std::optional<Rect> box;
  for (const auto& place : found->places) {
    if (place.at) box = Rect::union_opt(box, point_box({mm_to_nm(place.at->first), mm_to_nm(place.at->second)}));
    switch (place.kind) {
      case kv_board::DrcPlaceKind::Pad:
        for (std::size_t i = 0; i < board.pads.size(); ++i)
          if (board.pad_ref(i) == place.item) {
            box = Rect::union_opt(box, board.pads[i].bounds());
            break;
          }
        break;
      case kv_board::DrcPlaceKind::Via:
        for (const auto& via : board.vias)
          if (via.id == place.item) {
            box = Rect::union_opt(box, via_box(via));
            break;
          }
        break;
      case kv_board::DrcPlaceKind::Component:
        for (const auto& part : board.parts)
          if (part.placed && part.id == place.item) {
            box = Rect::union_opt(box, part.bounds);
            break;
          }
        break;
      default:
        break;
    }
  }
  if (!box)
    return std::unexpected("Finding `" + found->id + "` isn't tied to a place on the board, so there's nothing to zoom to: " +
                           found->message);
  const std::string n = std::to_string(number);
  FocusView view = zoomed(FocusView::Kind::FindingZoom, "finding " + n + " (`" + found->id + "`)", "ZOOM FINDING " + n,
                          to_mm(*box), 0.3, 1.5);
  view.finding_number = number;
  return view;
}

std::expected<FocusView, std::string> region_view(const BoardFocus& focus) {
  const double x0 = focus.min[0], y0 = focus.min[1], x1 = focus.max[0], y1 = focus.max[1];
  const auto within = [](double v) { return std::isfinite(v) && std::abs(v) <= 1000.0; };
  if (!within(x0) || !within(y0) || !within(x1) || !within(y1) || !(x0 < x1) || !(y0 < y1))
    return std::unexpected("A region is two corners in mm, `min` below and left of `max`; [" + format_mm(x0) + ", " +
                           format_mm(y0) + "] to [" + format_mm(x1) + ", " + format_mm(y1) + "] isn't one.");
  const BoxMm target{x0, y0, x1, y1};
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  const double hw = std::max(x1 - x0, 0.5) / 2, hh = std::max(y1 - y0, 0.5) / 2;
  FocusView view;
  view.kind = FocusView::Kind::Zoom;
  view.label = "the region " + describe_box_mm(target);
  view.caption = "ZOOM REGION";
  view.target = target;
  view.view = {cx - hw, cy - hh, cx + hw, cy + hh};
  return view;
}

}  // namespace

GrownView grow_target(const BoxMm& t, double factor, double floor_mm) {
  const double larger = std::max(t.max_x - t.min_x, t.max_y - t.min_y);
  const double margin = std::max(factor * larger, floor_mm);
  const double lo_x = t.min_x - margin, lo_y = t.min_y - margin, hi_x = t.max_x + margin, hi_y = t.max_y + margin;
  const double cx = (lo_x + hi_x) / 2, cy = (lo_y + hi_y) / 2;
  const double hw = std::max(hi_x - lo_x, 2.0) / 2, hh = std::max(hi_y - lo_y, 2.0) / 2;
  return {{cx - hw, cy - hh, cx + hw, cy + hh}, margin};
}

std::string describe_box_mm(const BoxMm& b) {
  return "x " + format_mm(b.min_x) + " to " + format_mm(b.max_x) + " mm, y " + format_mm(b.min_y) + " to " +
         format_mm(b.max_y) + " mm";
}

std::expected<std::size_t, std::string> find_board_part(const kv_board::BuiltBoard& board, std::string_view raw) {
  const std::string_view name = kv_model::trim_white_space(raw);
  const auto& parts = board.parts;
  for (int pass = 0; pass < 4; ++pass) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const std::string& key = pass % 2 == 0 ? parts[i].id : parts[i].designator;
      if (pass % 2 == 1 && key.empty()) continue;
      if (pass < 2 ? key == name : kv_model::ascii_equal_ignoring_case(key, name)) return i;
    }
  }
  std::vector<std::string_view> names;
  names.reserve(parts.size() * 2);
  for (const auto& p : parts) names.push_back(p.id);
  for (const auto& p : parts)
    if (!p.designator.empty()) names.push_back(p.designator);
  return std::unexpected("There's no part `" + std::string(name) +
                         "` on the board (name parts by path, like `mcu/rp2040`, or by designator, like `U1`)." +
                         did_you_mean(name, std::span<const std::string_view>(names)));
}

std::expected<std::size_t, std::string> find_board_net(const kv_board::BuiltBoard& board, std::string_view raw) {
  const std::string_view name = kv_model::trim_white_space(raw);
  const auto& nets = board.nets;
  const auto it = std::lower_bound(nets.begin(), nets.end(), name,
                                   [](const kv_board::BoardNet& n, std::string_view v) { return n.name < v; });
  if (it != nets.end() && it->name == name) return static_cast<std::size_t>(it - nets.begin());
  for (std::size_t i = 0; i < nets.size(); ++i)
    if (kv_model::ascii_equal_ignoring_case(nets[i].name, name)) return i;
  std::vector<std::string_view> names;
  names.reserve(nets.size());
  for (const auto& n : nets) names.push_back(n.name);
  return std::unexpected("There's no net `" + std::string(name) + "` on the board." +
                         did_you_mean(name, std::span<const std::string_view>(names)));
}

std::expected<FocusView, std::string> zoom_view(const kv_board::BuiltBoard& board,
                                                std::span<const kv_board::DrcFinding> findings,
                                                const std::optional<BoardFocus>& focus) {
  if (!focus) {
    // Without an outline: the box spanning the origin and every part.
    Rect box;
    if (const auto outline = kv_board::board_outline_bounds(board.outline)) {
      box = *outline;
    } else {
      for (const auto& part : board.parts) box = Rect::union_(box, part.bounds);
    }
    FocusView whole;
    whole.view = to_mm(box);
    return whole;
  }
  switch (focus->kind) {
    case BoardFocus::Kind::Part: {
      const auto part = find_board_part(board, focus->name);
      if (!part) return std::unexpected(part.error());
      const auto& p = board.parts[*part];
      return zoomed(FocusView::Kind::Zoom, board.part_phrase(*part),
                    "ZOOM " + (p.designator.empty() ? p.id : p.designator), to_mm(p.bounds), 0.35, 1.0);
    }
    case BoardFocus::Kind::Net: return net_view(board, focus->name);
    case BoardFocus::Kind::Finding: return finding_view(board, findings, focus->name);
    case BoardFocus::Kind::Region: return region_view(*focus);
  }
  return std::unexpected(std::string("unknown focus"));
}

}  // namespace kv_render
