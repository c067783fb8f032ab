#include "kv-render/board/labels.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "kv-board/board.hpp"
#include "kv-board/drc.hpp"
#include "kv-render/font.hpp"

namespace kv_render {

namespace {

constexpr float kPi = 3.14159265358979323846f;

bool inside(const PixelRect& r, const PixelRect& clip) {
  return r.left >= clip.left && r.top >= clip.top && r.right <= clip.right && r.bottom <= clip.bottom;
}

bool overlaps(const PixelRect& a, const PixelRect& b) {
  return a.right > b.left && b.right > a.left && a.bottom > b.top && b.bottom > a.top;
}

PixelRect grown(PixelRect r, float d) { return {r.left - d, r.top - d, r.right + d, r.bottom + d}; }

PixelRect pixel_box(const ViewTransform& v, const kv_geom::Rect& r) {
  const float x0 = static_cast<float>(v.x0 + v.sx * (r.min_x * 1e-6)), x1 = static_cast<float>(v.x0 + v.sx * (r.max_x * 1e-6));
  const float y0 = static_cast<float>(v.y0 + v.sy * (r.min_y * 1e-6)), y1 = static_cast<float>(v.y0 + v.sy * (r.max_y * 1e-6));
  return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

Rgba severity_colour(const kv_board::DrcFinding& f) {
  if (f.waived) return {139, 143, 140, 255};
  switch (f.severity) {
    case kv_board::Severity::error: return {224, 49, 40, 255};
    case kv_board::Severity::warning: return {233, 131, 0, 255};
    case kv_board::Severity::info: return {31, 122, 214, 255};
  }
  return {224, 49, 40, 255};
}

}  // namespace

bool OccupiedBoxes::collides(const PixelRect& r) const {
  return std::any_of(boxes.begin(), boxes.end(), [&](const PixelRect& t) { return overlaps(r, t); });
}

PixelRect clip_box(PixelRect plot) { return {plot.left + 2, plot.top + 2, plot.right - 2, plot.bottom - 2}; }

float badge_radius(float u) { return std::max(std::round(0.8f * u), 7.0f); }

std::vector<FindingMarker> place_marker_badges(const ViewTransform& view,
                                               std::span<const kv_board::DrcFinding> findings,
                                               std::span<const std::size_t> chosen, PixelRect plot, float u,
                                               OccupiedBoxes& taken) {
  const float r = badge_radius(u);
  const PixelRect clip = clip_box(plot);
  std::vector<FindingMarker> out;
  for (std::size_t n = 0; n < chosen.size() && n < 40; ++n) {
    FindingMarker m;
    m.finding = chosen[n];
    const auto& places = findings[chosen[n]].places;
    const auto spot = std::find_if(places.begin(), places.end(), [](const auto& p) { return p.at.has_value(); });
    if (spot != places.end()) {
      m.has_position = true;
      m.x = spot->at->first;
      m.y = spot->at->second;
      const float sx = static_cast<float>(view.x0 + view.sx * m.x), sy = static_cast<float>(view.y0 + view.sy * m.y);
      if (sx >= clip.left && sx <= clip.right && sy >= clip.top && sy <= clip.bottom) {
        for (int k = 0; k < 25 && !m.placed; ++k) {
          const float d = k == 0 ? 0.0f : r * (k <= 8 ? 2.4f : k <= 16 ? 4.6f : 6.8f);
          const float angle = k == 0 ? 0.0f : static_cast<float>((k - 1) % 8 + 1) * 45.0f * kPi / 180.0f;
          const float cx = sx + d * std::cos(angle), cy = sy - d * std::sin(angle);
          const PixelRect box{cx - (r + 1.5f), cy - (r + 1.5f), cx + r + 1.5f, cy + r + 1.5f};
          if (!inside(box, clip) || taken.collides(box)) continue;
          taken.reserve(box);
          m.placed = true;
          m.cx = cx, m.cy = cy;
          m.off_spot = d != 0;
        }
      }
    }
    out.push_back(m);
  }
  return out;
}

PixelRect draw_axis_badge(Canvas& canvas, const PictureLayout& l, bool bottom_view) {
  const float u = l.unit;
  const float len = std::round(2.3f * u);
  float x = l.plot_left + 1.4f * u;
  const float y = l.plot_bottom - 1.4f * u;
  if (bottom_view) x += len + 2 * u;
  const float xe = bottom_view ? x - len : x + len;
  const PixelRect box{std::max(std::min(x, xe) - 2.6f * u - 2, l.plot_left + 2), y - len - 1.8f * u - 2,
                      std::max(x, xe) + 2.6f * u + 2, std::min(y + 0.9f * u + 2, l.plot_bottom - 2)};
  canvas.rounded_box(box, 5, Rgba{255, 255, 255, 209});
  const Rgba ink{28, 38, 34, 255};
  const TextStyle style{.size = 0.9f * u, .colour = ink, .bold = true};
  canvas.arrow(x, y, xe, y, ink, "+X", style);
  canvas.arrow(x, y, x, y - len, ink, "+Y", style);
  return box;
}

std::uint64_t label_pad_nets(Canvas& canvas, const ViewTransform& view, const kv_board::BuiltBoard& board,
                             CopperLayer layer, std::span<const std::size_t> highlighted, PixelRect plot,
                             OccupiedBoxes& taken) {
  const PixelRect clip = clip_box(plot);
  const TextStyle style{.size = 11.5f, .colour = {255, 255, 255, 255}, .bold = true};
  const float cap = cap_height(picture_fonts()[1], 11.5f);
  std::uint64_t named = 0;
  for (const kv_board::BoardPad& pad : board.pads) {
    if (!pad.on_layer(static_cast<kv_board::CopperCode>(layer)) || !pad.net || *pad.net >= board.nets.size()) continue;
    if (!highlighted.empty() && std::find(highlighted.begin(), highlighted.end(), *pad.net) == highlighted.end())
      continue;
    const PixelRect box = pixel_box(view, pad.bounds());
    if (!inside(box, clip)) continue;
    const std::string& name = board.nets[*pad.net].name;
    const auto fits = [&](std::string_view t) {
      return picture_text_width(style, t) + 4 <= box.right - box.left && cap + 4 <= box.bottom - box.top;
    };
    std::string_view text = name;
    if (!fits(text)) {
      const auto slash = name.rfind('/');
      text = slash == std::string::npos ? std::string_view(name) : std::string_view(name).substr(slash + 1);
      if (!fits(text)) continue;
    }
    taken.reserve(canvas.text(text, (box.left + box.right) / 2, (box.top + box.bottom) / 2, AlignCentre, style));
    ++named;
  }
  return named;
}

LabelSummary place_designator_tags(Canvas& canvas, const ViewTransform& view, const kv_board::BuiltBoard& board,
                                   const BoardPalette& palette, PixelRect plot, float u, RenderSide side,
                                   std::span<const TextLayer> drawn, bool far_side,
                                   std::span<const std::size_t> outlined, OccupiedBoxes& taken) {
  const PixelRect clip = clip_box(plot);
  LabelSummary summary;
  // 1. Legible texts on the drawn layers.
  struct Seen {
    std::size_t text;
    PixelRect box;
  };
  std::vector<Seen> seen;
  for (std::size_t i = 0; i < board.texts.size(); ++i) {
    const kv_board::LegendText& t = board.texts[i];
    const bool on_drawn = std::any_of(drawn.begin(), drawn.end(), [&](const TextLayer& l) {
      return t.layer.kind == l.kind && (t.layer.kind == 6 || t.layer.index == l.side);
    });
    if (!on_drawn) continue;
    if (t.owner.kind == kv_board::ArtOwner::Kind::Part &&
        (t.owner.index >= board.parts.size() || !board.parts[t.owner.index].placed))
      continue;
    const PixelRect box = pixel_box(view, t.bounds);
    if (overlaps(box, clip)) seen.push_back({i, box});
  }
  std::vector<bool> named(board.parts.size(), false);
  for (std::size_t a = 0; a < seen.size(); ++a) {
    const kv_board::LegendText& t = board.texts[seen[a].text];
    if (!(static_cast<double>(t.height) * 1e-6 * view.s >= 7.999999761581421) || !inside(seen[a].box, clip)) continue;
    const PixelRect near = grown(seen[a].box, 1.5f);
    bool crowded = false;
    for (std::size_t b = 0; b < seen.size() && !crowded; ++b) crowded = b != a && overlaps(near, seen[b].box);
    if (crowded) continue;
    taken.reserve(seen[a].box);
    if (t.owner.kind == kv_board::ArtOwner::Kind::Part && t.kind == kv_board::TextKind::Designator &&
        t.owner.index < board.parts.size() && !board.parts[t.owner.index].designator.empty() &&
        t.text == board.parts[t.owner.index].designator)
      named[t.owner.index] = true;
  }
  // 2. Candidates: outlined, then the viewed side, then the far side; larger first.
  struct Candidate {
    int kind;
    unsigned __int128 area;
    std::size_t part;
  };
  std::vector<Candidate> candidates;
  const bool bottom_view = side == RenderSide::Bottom;
  for (std::size_t i = 0; i < board.parts.size(); ++i) {
    const kv_board::BoardPart& p = board.parts[i];
    if (!p.placed) continue;
    const bool far = p.bottom != bottom_view;
    if (far && !far_side) continue;
    int kind;
    if (std::find(outlined.begin(), outlined.end(), i) != outlined.end()) {
      kind = 0;
    } else if (named[i]) {
      ++summary.already_named;
      continue;
    } else {
      kind = far ? 2 : 1;
    }
    const auto w = static_cast<unsigned __int128>(static_cast<__int128>(p.bounds.max_x) - p.bounds.min_x);
    const auto h = static_cast<unsigned __int128>(static_cast<__int128>(p.bounds.max_y) - p.bounds.min_y);
    candidates.push_back({kind, w * h, i});
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    return a.area > b.area;
  });
  // 3. Placement.
  for (const Candidate& c : candidates) {
    const kv_board::BoardPart& p = board.parts[c.part];
    const PixelRect box = pixel_box(view, p.bounds);
    if (!overlaps(box, clip)) continue;
    const std::string& text = p.designator.empty() ? p.id : p.designator;
    const float size = std::min(box.right - box.left, box.bottom - box.top) > 6 * u ? u : 0.86f * u;
    const TagColours& colours = c.kind == 0 ? palette.outlined_tag : c.kind == 1 ? palette.near_tag : palette.far_tag;
    TagStyle tag;
    tag.fill = colours.fill;
    tag.padding = std::max(std::round(0.22f * size), 2.0f);
    if (colours.outline) tag.outline = Outline{*colours.outline, 1};
    const TextStyle style{.size = size, .colour = colours.text, .bold = true};
    const PixelRect at_origin = tag_box(text, 0, 0, style, tag);
    const float w = at_origin.right - at_origin.left, h = at_origin.bottom - at_origin.top;
    const float cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    const std::pair<float, float> tries[] = {{cx, cy},
                                             {cx, box.top - h / 2 - 1},
                                             {cx, box.bottom + h / 2 + 1},
                                             {box.left - w / 2 - 1, cy},
                                             {box.right + w / 2 + 1, cy}};
    bool placed = false;
    for (const auto& [x, y] : tries) {
      const PixelRect b = tag_box(text, x, y, style, tag);
      if (!inside(b, clip) || taken.collides(b)) continue;
      taken.reserve(grown(canvas.tag(text, x, y, style, tag), 1));
      ++summary.placed;
      if (p.bottom != bottom_view) ++summary.far_side;
      placed = true;
      break;
    }
    if (!placed) ++summary.left_out;
  }
  return summary;
}

void draw_marker_badges(Canvas& canvas, const ViewTransform& view, std::span<const kv_board::DrcFinding> findings,
                        std::span<const FindingMarker> markers, float u) {
  const float r = badge_radius(u);
  for (std::size_t i = markers.size(); i-- > 0;) {
    const FindingMarker& m = markers[i];
    if (!m.has_position || !m.placed) continue;
    const Rgba colour = severity_colour(findings[m.finding]);
    if (m.off_spot) {
      const float sx = static_cast<float>(view.x0 + view.sx * m.x), sy = static_cast<float>(view.y0 + view.sy * m.y);
      canvas.line(sx, sy, m.cx, m.cy, Rgba{255, 255, 255, 230}, 3.4f);
      canvas.line(sx, sy, m.cx, m.cy, colour, 1.6f);
      canvas.dot(sx, sy, 4.2f, Rgba{255, 255, 255, 255});
      canvas.dot(sx, sy, 3.0f, colour);
    }
    canvas.dot(m.cx, m.cy, r + 1.6f, Rgba{255, 255, 255, 255});
    canvas.dot(m.cx, m.cy, r, colour);
    const std::string number = std::to_string(m.finding + 1);
    canvas.text(number, m.cx, m.cy, AlignCentre,
                TextStyle{.size = number.size() <= 2 ? 1.2f * r : 0.95f * r, .colour = {255, 255, 255, 255}, .bold = true});
  }
}

}  // namespace kv_render
