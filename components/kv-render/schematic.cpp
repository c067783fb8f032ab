#include "kv-render/schematic.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "kv-model/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "kv-render/board/focus.hpp"
#include "kv-render/frame.hpp"
#include "kv-render/names.hpp"
#include "kv-render/png.hpp"

namespace kv_render {
namespace {

constexpr Rgba BACKGROUND{228, 231, 226, 255};
constexpr Rgba HIGHLIGHTER{230, 0, 126, 82};
constexpr Rgba UNDER_STROKE{255, 255, 255, 242};
constexpr Rgba MAGENTA{230, 0, 126, 255};
constexpr double MAX_ZOOM = 14;

using Box = std::array<double, 4>;

Box ordered(const Box& b) {
  return {std::min(b[0], b[2]), std::min(b[1], b[3]), std::max(b[0], b[2]), std::max(b[1], b[3])};
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string upper(std::string_view text) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool is_schematic_word(std::string_view t) {
  constexpr std::string_view word = "schematic";
  if (t.size() != word.size()) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = (t[i] >= 'A' && t[i] <= 'Z') ? char(t[i] - 'A' + 'a') : t[i];
    if (c != word[i]) return false;
  }
  return true;
}

std::string name_of(const SchematicTarget& t) {
  return t.kind == TargetKind::Part && !t.label.empty() ? t.label : t.id;
}

std::string region_words(const Box& r) {
  return describe_box_mm({r[0], r[1], r[2], r[3]});
}

// t rounded half away from zero.
long long round_away(double v) {
  return static_cast<long long>(std::round(v));
}

}  // namespace

std::string_view target_kind_word(TargetKind kind) {
  switch (kind) {
    case TargetKind::Part: return "part";
    case TargetKind::Net: return "net";
    case TargetKind::Block: return "block";
    case TargetKind::Pin: return "pin";
    case TargetKind::Sheet: return "sheet";
  }
  return "part";
}

std::vector<double> parse_view_box(std::string_view text) {
  std::vector<double> out;
  std::string token;
  const auto flush = [&] {
    if (token.empty()) return;
    double v = 0;
    const auto r = std::from_chars(token.data(), token.data() + token.size(), v);
    if (r.ec == std::errc() && r.ptr == token.data() + token.size()) out.push_back(v);
    token.clear();
  };
  for (char32_t c : picture_chars(text)) {
    if (c == U',' || is_unicode_space(c)) {
      flush();
    } else {
      kv_model::append_utf8(token, c);
    }
  }
  flush();
  return out;
}

std::expected<SchematicSvg, std::string> read_schematic_svg(std::string_view text) {
  auto tree = read_svg_tree(text);
  if (!tree) {
    std::string e = std::move(tree.error());
    if (!e.ends_with('.')) e += '.';
    return std::unexpected(std::move(e));
  }
  const double tw = tree->drawing.width, th = tree->drawing.height;
  Box extent{0, 0, tw, th};
  if (tree->has_view_box) {
    const auto v = parse_view_box(tree->view_box);
    if (v.size() == 4 && v[2] > 0 && v[3] > 0) extent = {v[0], v[1], v[0] + v[2], v[1] + v[3]};
  }
  const double ew = extent[2] - extent[0], eh = extent[3] - extent[1];
  const double s = std::min(tw / ew, th / eh);
  const SvgAffine fwd{s, 0, 0, s, (tw - ew * s) / 2 - extent[0] * s, (th - eh * s) / 2 - extent[1] * s};
  const double det = fwd.a * fwd.d - fwd.b * fwd.c;
  if (!(std::isfinite(det) && det != 0) || !std::isfinite(fwd.e) || !std::isfinite(fwd.f))
    return std::unexpected("The schematic's SVG has no size.");
  const SvgAffine inv{1 / s, 0, 0, 1 / s, -fwd.e / s, -fwd.f / s};
  return SchematicSvg{std::move(*tree), extent, inv, fwd};
}

std::array<double, 4> target_view_region(const Box& box, TargetKind kind) {
  const Box b = ordered(box);
  const double w = b[2] - b[0], h = b[3] - b[1];
  double mx, my;
  if (kind == TargetKind::Block || kind == TargetKind::Sheet) {
    mx = std::max(0.04 * w, 3.0);
    my = std::max(0.04 * h, 3.0);
  } else {
    mx = my = std::max(0.15 * std::max(w, h), 3.0);
  }
  return {b[0] - mx, b[1] - my, b[2] + mx, b[3] + my};
}

std::string describe_target(const SchematicTarget& t) {
  const std::string word(target_kind_word(t.kind));
  if (t.label.empty() || t.label == t.id) return word + " " + t.id;
  return word + " " + t.label + " (`" + t.id + "`)";
}

std::vector<std::string> highlight_descriptions(const std::vector<HighlightGroup>& groups) {
  std::vector<std::string> out;
  for (const auto& g : groups) {
    std::string s = describe_target(*g.front());
    if (g.size() >= 2) s += " (" + std::to_string(g.size()) + " places)";
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<std::string> highlight_tag_names(const std::vector<HighlightGroup>& groups) {
  std::vector<std::string> out;
  for (const auto& g : groups) out.push_back(name_of(*g.front()));
  return out;
}

std::expected<SchematicPicture, std::string> render_schematic_picture(
    const SchematicSvg& sheet, const std::vector<HighlightGroup>& groups,
    const std::optional<std::vector<const SchematicTarget*>>& focus, const SchematicView& view) {
  const std::uint32_t W = view.width, H = view.height;
  if (W < 64 || W > 4096 || H < 64 || H > 4096)
    return std::unexpected("A picture is 64 to 4096 pixels a side; " + std::to_string(W) + " \u00d7 " +
                           std::to_string(H) + " was asked for.");
  Box box;
  std::string focus_phrase;
  double union_w = 0, union_h = 0;
  if (focus) {
    if (focus->empty()) return std::unexpected("There's nothing to zoom to.");
    Box u = ordered(focus->front()->box);
    for (const auto* t : *focus) {
      const Box b = ordered(t->box);
      u = {std::min(u[0], b[0]), std::min(u[1], b[1]), std::max(u[2], b[2]), std::max(u[3], b[3])};
    }
    union_w = u[2] - u[0];
    union_h = u[3] - u[1];
    box = target_view_region(u, focus->front()->kind);
    focus_phrase = describe_target(*focus->front());
  } else if (view.region) {
    box = ordered(*view.region);
    const bool finite = std::all_of(box.begin(), box.end(), [](double v) { return std::isfinite(v); });
    if (!finite || !(box[0] < box[2]) || !(box[1] < box[3]))
      return std::unexpected("A schematic region is two corners, `[min, max]`, in the sheet's mm.");
  } else {
    box = sheet.extent;
  }

  const PictureLayout layout = picture_layout(W, H, false);
  const float u = layout.unit;
  const double R = layout.title_height;
  const double U = 2 * (0.6f * u);
  const double w = W, h = H;
  double d = std::min((w - U) / (box[2] - box[0]), (h - R - U) / (box[3] - box[1]));
  if (focus) d = std::min(d, MAX_ZOOM);

  const auto place = [&](double centre, double half, double lo, double hi) {
    if (hi - lo <= 2 * half) return (lo + hi) / 2;
    if (centre - half < lo) return lo + half;
    if (centre + half > hi) return hi - half;
    return centre;
  };
  const double cx = place((box[0] + box[2]) / 2, (w - U) / (2 * d), sheet.extent[0], sheet.extent[2]);
  const double cy = place((box[1] + box[3]) / 2, (h - R - U) / (2 * d), sheet.extent[1], sheet.extent[3]);
  const Box shown{cx - w / (2 * d), cy - (h - R) / (2 * d), cx + w / (2 * d), cy + (h - R) / (2 * d)};

  auto canvas = Canvas::make(W, H);
  if (!canvas)
    return std::unexpected("A " + std::to_string(W) + " \u00d7 " + std::to_string(H) +
                           " picture can't be made.");
  canvas->clear(BACKGROUND);
  const SvgAffine sheet_to_px{d, 0, 0, d, w / 2 - d * cx, (h + R) / 2 - d * cy};
  render_svg_tree(sheet.tree, sheet_to_px * sheet.to_sheet, *canvas);

  std::vector<HighlightGroup> drawn = groups;
  if (focus) {
    const bool same = std::any_of(groups.begin(), groups.end(), [&](const HighlightGroup& g) {
      return g.front()->id == focus->front()->id;
    });
    if (!same) drawn.insert(drawn.begin(), *focus);
  }
  PathBuilder nets, others;
  for (const auto& g : drawn)
    for (const auto* t : g) {
      const Box b = ordered(t->box);
      const double grow = t->kind == TargetKind::Net ? 2.5 : 4;
      const float x0 = float((b[0] - cx) * d + w / 2 - grow), y0 = float((b[1] - cy) * d + (h + R) / 2 - grow);
      const float x1 = float((b[2] - cx) * d + w / 2 + grow), y1 = float((b[3] - cy) * d + (h + R) / 2 + grow);
      if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) continue;
      PathBuilder& p = t->kind == TargetKind::Net ? nets : others;
      p.move_to(x0, y0);
      p.line_to(x1, y0);
      p.line_to(x1, y1);
      p.line_to(x0, y1);
      p.close();
    }
  if (auto p = std::move(nets).finish()) canvas->fill_path(*p, HIGHLIGHTER);
  if (auto p = std::move(others).finish()) {
    canvas->stroke_path(*p, UNDER_STROKE, 6, LineCap::Round);
    canvas->stroke_path(*p, MAGENTA, 2.6f, LineCap::Round);
  }

  const std::string title(kv_model::trim_white_space(view.title));
  std::vector<std::string> tags;
  if (!title.empty()) tags.push_back(upper(title));
  if (focus)
    tags.push_back("ZOOM " + upper(target_kind_word(focus->front()->kind)) + " " + name_of(*focus->front()));
  else if (view.region)
    tags.push_back("ZOOM REGION");
  if (!groups.empty()) {
    const auto names = highlight_tag_names(groups);
    std::string tag = "HIGHLIGHT ";
    for (std::size_t i = 0; i < std::min<std::size_t>(3, names.size()); ++i)
      tag += (i ? ", " : "") + names[i];
    if (names.size() > 3) tag += " +" + std::to_string(names.size() - 3);
    tags.push_back(std::move(tag));
  }
  std::string caption;
  for (std::size_t i = 0; i < tags.size(); ++i) caption += (i ? " \u00b7 " : "") + tags[i];
  PictureLayout strip = layout;
  strip.plot_left = 0;
  strip.plot_top = static_cast<float>(R);
  strip.plot_right = static_cast<float>(w);
  strip.plot_bottom = static_cast<float>(h);
  canvas->title_strip(strip, caption);

  std::vector<std::string> legend;
  const bool plain = title.empty() || is_schematic_word(title);
  legend.push_back("Schematic view" + (plain ? std::string() : " (" + title + ")") +
                   ", as the schematic engine draws it (unrotated; coordinates are the drawing's "
                   "millimeters, x to the right and y down).");
  if (focus)
    legend.push_back("Zoomed to " + focus_phrase + ", outlined in magenta (" + format_mm(union_w) + " \u00d7 " +
                     format_mm(union_h) + " mm on the sheet, with room around it); the view shows " +
                     region_words(shown) + ".");
  else if (view.region)
    legend.push_back("The view shows the region " + region_words(shown) + ".");
  else
    legend.push_back("The whole drawing, " + region_words(sheet.extent) + ".");
  const double t = d * 1.27 * 0.72;
  legend.push_back("Scale: 1 mm of the drawing is " + format_mm(d) +
                   " px, so its 1.27 mm pin names and designators are about " +
                   std::to_string(round_away(t)) + " px tall" +
                   (t < 7 ? "; too small to read: zoom in to a part, block or net, or ask for a larger picture"
                          : "") +
                   ".");
  if (!groups.empty()) {
    const auto phrases = highlight_descriptions(groups);
    legend.push_back(
        "Highlighted in magenta (nets as a highlighter along their wires and labels, the rest outlined): " +
        join_with_and_render(phrases) + ".");
  }
  std::string text;
  for (std::size_t i = 0; i < legend.size(); ++i) text += (i ? "\n" : "") + legend[i];

  SchematicPicture out;
  out.picture.png = encode_canvas_png(*canvas);
  out.picture.legend = std::move(text);
  out.picture.caption = std::move(caption);
  out.picture.width = W;
  out.picture.height = H;
  out.scale = d;
  return out;
}

}  // namespace kv_render
