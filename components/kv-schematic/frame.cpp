#include "kv-schematic/frame.hpp"

#include <algorithm>
#include <cmath>

#include "kv-schematic/symbols.hpp"

namespace kv_schematic {

namespace {

constexpr double LABEL_SIZE = 1.27;

MmPoint turned(MmPoint p, unsigned turns) noexcept {
  for (unsigned t = 0; t < turns % 4; ++t) p = {p.y, -p.x};
  return p;
}

// Quarter turns from the drawn facing (right for labels, up for ports).
unsigned label_turns(PinSide facing) noexcept {
  switch (facing) {
    case PinSide::bottom:
      return 3;
    case PinSide::left:
      return 2;
    case PinSide::top:
      return 1;
    default:
      return 0;
  }
}

unsigned port_turns(PinSide facing) noexcept {
  switch (facing) {
    case PinSide::left:
      return 1;
    case PinSide::bottom:
      return 2;
    case PinSide::right:
      return 3;
    default:
      return 0;
  }
}

SymbolText caption(std::string_view text, double x, double y, bool vertical, TextAnchor anchor,
                   TextKind kind) {
  SymbolText t;
  t.text = std::string(text);
  t.x = x;
  t.y = y;
  t.size = LABEL_SIZE;
  t.vertical = vertical;
  t.anchor = anchor;
  t.kind = kind;
  return t;
}

std::int32_t wrap_add(std::int32_t a, std::int32_t b) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// A whole-unit point turned and mirrored in wrapping arithmetic, then moved.
GridXY placed_point(const InstancePin& p, const SymbolPlacement& at) noexcept {
  std::uint32_t x = static_cast<std::uint32_t>(p.x), y = static_cast<std::uint32_t>(p.y);
  for (unsigned t = 0; t < at.turns % 4u; ++t) {
    const std::uint32_t nx = y;
    y = 0u - x;
    x = nx;
  }
  if (at.mirrored) x = 0u - x;
  return {wrap_add(static_cast<std::int32_t>(x), at.x),
          wrap_add(static_cast<std::int32_t>(y), at.y)};
}

}  // namespace

LabelDrawing net_label_drawing(std::string_view text, PinSide facing, bool has_input,
                               bool has_output, std::optional<double> width) {
  const double d = LABEL_POINT_DEPTH;
  const double w = text_width(text, LABEL_SIZE);
  const double body = (width ? std::max(w, *width) : w) + 1.0;
  const double u = has_input ? d + body : body;
  std::vector<MmPoint> pts;
  if (has_input) {
    pts.push_back({0, 0});
    pts.push_back({d, -d});
  } else {
    pts.push_back({0, -d});
  }
  pts.push_back({u, -d});
  if (has_output) pts.push_back({u + d, 0});
  pts.push_back({u, d});
  if (has_input) {
    pts.push_back({d, d});
    pts.push_back({0, 0});
  } else {
    pts.push_back({0, d});
    pts.push_back({0, -d});
  }
  const unsigned turns = label_turns(facing);
  for (MmPoint& p : pts) p = turned(p, turns);

  const double mid = ((has_input ? d : 0) + body / 2) / GRID;
  LabelDrawing out;
  out.outline = std::move(pts);
  switch (facing) {
    case PinSide::bottom:
      out.caption = caption(text, 0, mid, true, TextAnchor::middle, TextKind::label);
      break;
    case PinSide::left:
      out.caption = caption(text, -mid, 0, false, TextAnchor::middle, TextKind::label);
      break;
    case PinSide::top:
      out.caption = caption(text, 0, -mid, true, TextAnchor::middle, TextKind::label);
      break;
    default:
      out.caption = caption(text, mid, 0, false, TextAnchor::middle, TextKind::label);
      break;
  }
  return out;
}

PowerSymbolDrawing power_symbol_drawing(std::string_view text, bool is_ground, PinSide facing) {
  PowerSymbolDrawing out;
  out.lines.push_back({MmPoint{0, 0}, MmPoint{0, -1.27}});
  if (is_ground) {
    out.lines.push_back({MmPoint{-1.27, -1.27}, MmPoint{1.27, -1.27}});
    out.lines.push_back({MmPoint{-0.762, -1.778}, MmPoint{0.762, -1.778}});
    out.lines.push_back({MmPoint{-0.254, -2.286}, MmPoint{0.254, -2.286}});
  } else {
    out.lines.push_back({MmPoint{-1.016, -1.27}, MmPoint{1.016, -1.27}});
  }
  const unsigned turns = port_turns(facing);
  for (auto& line : out.lines) {
    for (MmPoint& p : line) p = turned(p, turns);
  }
  const double reach = (is_ground ? 1.8 : 1.0) + PORT_TEXT_GAP;
  switch (facing) {
    case PinSide::right:
      out.caption = caption(text, reach, 0, false, TextAnchor::start, TextKind::port);
      break;
    case PinSide::bottom:
      out.caption = caption(text, 0, reach + 0.625, false, TextAnchor::middle, TextKind::port);
      break;
    case PinSide::left:
      out.caption = caption(text, -reach, 0, false, TextAnchor::end, TextKind::port);
      break;
    default:
      out.caption = caption(text, 0, -(reach + 0.625), false, TextAnchor::middle, TextKind::port);
      break;
  }
  return out;
}

SymbolText local_label_text(std::string_view text, PinSide facing) {
  switch (facing) {
    case PinSide::bottom:
      return caption(text, 0, 0.5, true, TextAnchor::end, TextKind::label);
    case PinSide::left:
      return caption(text, -0.5, 0, false, TextAnchor::end, TextKind::label);
    case PinSide::top:
      return caption(text, 0, -0.5, true, TextAnchor::start, TextKind::label);
    default:
      return caption(text, 0.5, 0, false, TextAnchor::start, TextKind::label);
  }
}

GridBox label_box(std::string_view text, LabelForm form, PinSide direction,
                  std::optional<double> group_length) {
  if (form == LabelForm::flag) {
    // Placement always measures a label pointed at both ends.
    const LabelDrawing d = net_label_drawing(text, direction, true, true, group_length);
    GridBox box{{0, 0}, {0, 0}};
    if (!d.outline.empty()) {
      const GridPoint first{d.outline[0].x / GRID, d.outline[0].y / GRID};
      box = {first, first};
    }
    for (const MmPoint& p : d.outline) include(box, GridPoint{p.x / GRID, p.y / GRID});
    include(box, text_box(d.caption));
    return box;
  }
  GridBox box = text_box(local_label_text(text, direction));
  include(box, GridPoint{0, 0});
  return box;
}

GridBox symbol_box(const std::vector<ModelPart>& parts, std::size_t index, Orientation o,
                   TextSide side) {
  if (index >= parts.size()) fault("part index");
  const ModelPart& p = parts[index];
  const std::optional<std::string_view> value =
      p.value_text ? std::optional<std::string_view>(*p.value_text) : std::nullopt;
  const auto texts = symbol_texts(p.symbol, o, p.designator, value, side);
  GridBox box = symbol_extent(p.symbol, o, texts);
  return {{box.min.x - 0.3, box.min.y - 0.3}, {box.max.x + 0.3, box.max.y + 0.3}};
}

std::vector<GridBox> label_boxes(const std::vector<ModelNet>& nets, const PlacedLabel& label,
                                 const std::vector<LabelGroup>& groups) {
  if (label.net >= nets.size()) fault("net index");
  const std::string& text = nets[label.net].label;
  GridBox box;
  if (label.form == LabelForm::power || label.form == LabelForm::ground) {
    const PowerSymbolDrawing d =
        power_symbol_drawing(text, label.form == LabelForm::ground, label.direction);
    std::optional<GridBox> lines;
    for (const auto& line : d.lines) {
      for (const MmPoint& p : line) {
        const GridPoint g{p.x / GRID, p.y / GRID};
        if (lines) {
          include(*lines, g);
        } else {
          lines = GridBox{g, g};
        }
      }
    }
    box = lines ? GridBox{{lines->min.x - 0.1, lines->min.y - 0.1},
                          {lines->max.x + 0.1, lines->max.y + 0.1}}
                : GridBox{{-0.1, -0.1}, {0.1, 0.1}};
    include(box, text_box(d.caption));
    // The part of the port on the anchor's side is the wire's, not the port's.
    switch (label.direction) {
      case PinSide::right:
        box.min.x = std::max(box.min.x, 0.5);
        break;
      case PinSide::bottom:
        box.min.y = std::max(box.min.y, 0.5);
        break;
      case PinSide::left:
        box.max.x = std::min(box.max.x, -0.5);
        break;
      case PinSide::top:
        box.max.y = std::min(box.max.y, -0.5);
        break;
      case PinSide::none:
        break;
    }
    box = {{std::min(box.min.x, box.max.x), std::min(box.min.y, box.max.y)},
           {std::max(box.min.x, box.max.x), std::max(box.min.y, box.max.y)}};
  } else if (label.form == LabelForm::flag) {
    std::optional<double> length;
    if (label.group && *label.group < groups.size()) length = groups[*label.group].length;
    box = label_box(text, LabelForm::flag, label.direction, length);
  } else {
    box = label_box(text, LabelForm::text, label.direction, std::nullopt);
  }
  const double ax = label.at.x, ay = label.at.y;
  return {GridBox{{box.min.x + ax, box.min.y + ay}, {box.max.x + ax, box.max.y + ay}}};
}

GridBox label_extent(const std::vector<ModelNet>& nets, const PlacedLabel& label,
                     const std::vector<LabelGroup>& groups) {
  const GridPoint at{double(label.at.x), double(label.at.y)};
  GridBox box{at, at};
  for (const GridBox& b : label_boxes(nets, label, groups)) include(box, b);
  return box;
}

double frame_title_width(const PartGroup& group) {
  double w = text_width(group.title, 1.8) * 1.08 + 1.5;
  if (group.subtitle) w += text_width(*group.subtitle, 1.2) + 2.0;
  return (w + 1.5) / GRID;
}

std::optional<PinSide> pin_side_at_point(const Placements& placements,
                                         const std::vector<ModelPart>& parts, std::int32_t x,
                                         std::int32_t y) {
  for (const auto& [index, at] : placements) {
    if (index >= parts.size()) fault("part index");
    for (const InstancePin& p : parts[index].symbol.pins) {
      const GridXY pt = placed_point(p, at);
      if (pt.x == x && pt.y == y) return orient_side(p.side, {at.mirrored, at.turns});
    }
  }
  return std::nullopt;
}

std::vector<PlacedPinPoint> placed_pin_points(const std::vector<ModelPart>& parts,
                                              const Placements& placements) {
  std::vector<PlacedPinPoint> out;
  for (const auto& [index, at] : placements) {
    if (index >= parts.size()) fault("part index");
    for (const InstancePin& p : parts[index].symbol.pins) {
      out.push_back({placed_point(p, at), index, orient_side(p.side, {at.mirrored, at.turns})});
    }
  }
  return out;
}

std::map<GridXY, std::pair<std::size_t, PinSide>> pin_points_map(
    const std::vector<ModelPart>& parts, const Placements& placements) {
  std::map<GridXY, std::pair<std::size_t, PinSide>> out;
  for (const PlacedPinPoint& p : placed_pin_points(parts, placements)) {
    out[p.at] = {p.part, p.side};
  }
  return out;
}

bool path_doubles_back(const std::vector<GridXY>& points, std::optional<PinSide> start,
                       std::optional<PinSide> end_side) {
  struct Run {
    unsigned dir;
    bool real;
  };
  std::vector<Run> runs;
  if (start) runs.push_back({static_cast<unsigned>(*start) % 4, false});
  for (std::size_t i = 1; i < points.size(); ++i) {
    const std::int64_t dx = std::int64_t(points[i].x) - points[i - 1].x;
    const std::int64_t dy = std::int64_t(points[i].y) - points[i - 1].y;
    unsigned dir;
    if (dx == 1 && dy == 0) {
      dir = 0;
    } else if (dx == 0 && dy == 1) {
      dir = 1;
    } else if (dx == -1 && dy == 0) {
      dir = 2;
    } else if (dx == 0 && dy == -1) {
      dir = 3;
    } else {
      continue;
    }
    if (!runs.empty() && runs.back().dir == dir) {
      runs.back().real = true;
    } else {
      runs.push_back({dir, true});
    }
  }
  if (end_side) {
    const unsigned arrive = (static_cast<unsigned>(*end_side) + 2) % 4;
    if (runs.empty() || runs.back().dir != arrive) runs.push_back({arrive, false});
  }
  for (std::size_t i = 2; i < runs.size(); ++i) {
    const Run& a = runs[i - 2];
    const Run& b = runs[i - 1];
    const Run& c = runs[i];
    if ((a.dir + 2) % 4 == c.dir && b.real && (a.real || c.real)) return true;
  }
  return false;
}

std::vector<PlacedLabel> labels_to_sheet(const std::vector<PlacedLabel>& labels,
                                         const std::map<std::size_t, GridXY>& positions,
                                         GridXY frame_offset, GridXY extra) {
  std::vector<PlacedLabel> out;
  out.reserve(labels.size());
  for (const PlacedLabel& l : labels) {
    PlacedLabel moved = l;
    GridXY part{0, 0};
    if (l.pin) {
      if (auto it = positions.find(l.pin->part); it != positions.end()) part = it->second;
    }
    moved.at.x = wrap_add(wrap_add(wrap_add(l.at.x, part.x), frame_offset.x), extra.x);
    moved.at.y = wrap_add(wrap_add(wrap_add(l.at.y, part.y), frame_offset.y), extra.y);
    out.push_back(std::move(moved));
  }
  return out;
}

}  // namespace kv_schematic
