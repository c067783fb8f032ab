#include "kv-render/frame.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "kv-model/text.hpp"

namespace kv_render {

namespace {

using kv_model::append_utf8;
using kv_model::is_white_space;

// More lines than any picture could show means a transform gone wrong; such a
// range draws nothing rather than looping for ever.
constexpr double kMostLines = 100000;

double min_ignoring_nan(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
double max_ignoring_nan(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

struct IndexRange {
  std::int64_t first = 1, last = 0;  // empty unless first <= last
};

// The grid indices whose lines fall between two picture positions.
IndexRange indices_between(float a_px, float b_px, double origin, double scale, double step) {
  const double a = (a_px - origin) / scale, b = (b_px - origin) / scale;
  const double lo = std::ceil(min_ignoring_nan(a, b) / step), hi = std::floor(max_ignoring_nan(a, b) / step);
  // Indices past what a 64-bit count holds (a model at 1e30 mm) draw nothing either.
  constexpr double kLargestIndex = 4e18;
  if (!std::isfinite(lo) || !std::isfinite(hi) || hi < lo || hi - lo > kMostLines || std::abs(lo) > kLargestIndex ||
      std::abs(hi) > kLargestIndex)
    return {};
  return {static_cast<std::int64_t>(lo), static_cast<std::int64_t>(hi)};
}

int ruler_decimals(double step) { return step >= 1 ? 0 : step >= 0.1 ? 1 : 2; }

TextStyle tick_style(float u) { return {.size = 0.92f * u, .colour = frame_colour::kTickLabel}; }
TextStyle title_style(float u) { return {.size = 1.05f * u, .colour = frame_colour::kTitle, .bold = true}; }

}  // namespace

PictureLayout picture_layout(std::uint32_t width, std::uint32_t height, bool rulers) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float u = std::clamp(std::min(w, h) / 46.0f, 10.0f, 14.0f);
  PictureLayout l;
  l.unit = u;
  l.width = w;
  l.height = h;
  l.title_height = std::round(2.1f * u);
  const float left = rulers ? std::round(3.3f * u) : 0;
  const float bottom = rulers ? std::round(1.9f * u) : 0;
  l.plot_left = left;
  l.plot_top = l.title_height;
  l.plot_right = w;
  l.plot_bottom = h - bottom;
  return l;
}

double grid_step(double px_per_mm, double least_px) {
  static constexpr double kSteps[] = {0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500};
  for (double step : kSteps)
    if (step * px_per_mm >= least_px) return step;
  return 1000;
}

std::string tidy_number(std::string_view formatted) {
  std::string s(formatted);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    while (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

std::string format_fixed(double value, int decimals) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", std::clamp(decimals, 0, 9), value);
  std::string s = tidy_number(buf);
  if (!s.empty() && s[0] == '-') s.replace(0, 1, "\u2212");
  return s;
}

std::string format_mm(double value) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.2f", value);
  return tidy_number(buf);
}

void Canvas::grid(PixelRect plot, const ViewTransform& view, double step, Rgba grid_colour, Rgba axis_colour) {
  if (!(step > 0)) return;
  PathBuilder lines, axes;
  const IndexRange xs = indices_between(plot.left, plot.right, view.x0, view.sx, step);
  for (std::int64_t i = xs.first; i <= xs.last; ++i) {
    const auto x = static_cast<float>(std::round(view.x0 + static_cast<double>(i) * step * view.sx) + 0.5);
    PathBuilder& b = i == 0 ? axes : lines;
    b.move_to(x, plot.top);
    b.line_to(x, plot.bottom);
  }
  const IndexRange ys = indices_between(plot.top, plot.bottom, view.y0, view.sy, step);
  for (std::int64_t j = ys.first; j <= ys.last; ++j) {
    const auto y = static_cast<float>(std::round(view.y0 + static_cast<double>(j) * step * view.sy) + 0.5);
    PathBuilder& b = j == 0 ? axes : lines;
    b.move_to(plot.left, y);
    b.line_to(plot.right, y);
  }
  if (auto p = std::move(lines).finish()) stroke_path(*p, grid_colour, 1, LineCap::Butt);
  if (auto p = std::move(axes).finish()) stroke_path(*p, axis_colour, 1, LineCap::Butt);
}

RulerLabels ruler_labels(const PictureLayout& l, const ViewTransform& view, double step) {
  RulerLabels out;
  if (!(step > 0)) return out;
  const float u = l.unit;
  const TextStyle style = tick_style(u);
  const int decimals = ruler_decimals(step);

  std::vector<RulerTick> ticks;
  const IndexRange xs = indices_between(l.plot_left, l.plot_right, view.x0, view.sx, step);
  for (std::int64_t i = xs.first; i <= xs.last; ++i) {
    const double v = static_cast<double>(i) * step;
    ticks.push_back({static_cast<float>(view.x0 + v * view.sx), format_fixed(v, decimals)});
  }
  std::stable_sort(ticks.begin(), ticks.end(), [](const RulerTick& a, const RulerTick& b) {
    return std::strong_order(a.position, b.position) < 0;
  });
  out.bottom = ticks;  // every tick, the label kept only where it is drawn
  float right_end = l.plot_left - 0.6f * u + 2;
  std::vector<RulerTick> drawn;
  for (const RulerTick& t : out.bottom) {
    const float h = picture_text_width(style, t.label) / 2;
    if (t.position - h > right_end + 0.6f * u && t.position + h < l.width - 2) {
      drawn.push_back(t);
      right_end = t.position + h;
    }
  }
  out.bottom = std::move(drawn);

  ticks.clear();
  const IndexRange ys = indices_between(l.plot_top, l.plot_bottom, view.y0, view.sy, step);
  for (std::int64_t j = ys.first; j <= ys.last; ++j) {
    const double v = static_cast<double>(j) * step;
    ticks.push_back({static_cast<float>(view.y0 + v * view.sy), format_fixed(v, decimals)});
  }
  std::stable_sort(ticks.begin(), ticks.end(), [](const RulerTick& a, const RulerTick& b) {
    return std::strong_order(b.position, a.position) < 0;
  });
  const float c = cap_height(picture_fonts()[0], style.size) / 2;
  float top = std::numeric_limits<float>::infinity();
  for (const RulerTick& t : ticks) {
    if (t.position + c < top - 0.5f * u && t.position - c > l.title_height + 1) {
      out.left.push_back(t);
      top = t.position - c;
    }
  }
  return out;
}

void Canvas::rulers(const PictureLayout& l, const ViewTransform& view, double step) {
  const float u = l.unit;
  fill_rect({0, l.plot_bottom, l.width, l.height}, frame_colour::kBand);
  fill_rect({0, l.title_height, l.plot_left, l.plot_bottom}, frame_colour::kBand);
  line(l.plot_left - 0.5f, l.plot_top, l.plot_left - 0.5f, l.plot_bottom + 0.5f, frame_colour::kEdge, 1);
  line(l.plot_left - 0.5f, l.plot_bottom + 0.5f, l.plot_right, l.plot_bottom + 0.5f, frame_colour::kEdge, 1);
  if (!(step > 0)) return;

  const TextStyle style = tick_style(u);
  const float len = std::round(0.35f * u);
  PathBuilder ticks;
  const IndexRange xs = indices_between(l.plot_left, l.plot_right, view.x0, view.sx, step);
  for (std::int64_t i = xs.first; i <= xs.last; ++i) {
    const auto p = static_cast<float>(view.x0 + static_cast<double>(i) * step * view.sx);
    ticks.move_to(std::round(p) + 0.5f, l.plot_bottom);
    ticks.line_to(std::round(p) + 0.5f, l.plot_bottom + len);
  }
  const IndexRange ys = indices_between(l.plot_top, l.plot_bottom, view.y0, view.sy, step);
  for (std::int64_t j = ys.first; j <= ys.last; ++j) {
    const auto p = static_cast<float>(view.y0 + static_cast<double>(j) * step * view.sy);
    ticks.move_to(l.plot_left - len, std::round(p) + 0.5f);
    ticks.line_to(l.plot_left, std::round(p) + 0.5f);
  }
  const RulerLabels labels = ruler_labels(l, view, step);
  for (const RulerTick& t : labels.bottom)
    text(t.label, t.position, l.plot_bottom + len + (l.height - l.plot_bottom - len) / 2, AlignCentre, style);
  for (const RulerTick& t : labels.left) text(t.label, l.plot_left - len - 3, t.position, AlignRight, style);
  if (auto p = std::move(ticks).finish()) stroke_path(*p, frame_colour::kTick, 1, LineCap::Butt);
  TextStyle mm = style;
  mm.bold = true;
  text("mm", l.plot_left / 2, l.plot_bottom + (l.height - l.plot_bottom) / 2, AlignCentre, mm);
}

std::string fit_title(const PictureLayout& l, std::string_view title) {
  const TextStyle style = title_style(l.unit);
  const float room = l.width - 2 * l.unit;
  if (picture_text_width(style, title) <= room) return std::string(title);
  const std::u32string chars = picture_chars(title);
  for (std::size_t n = chars.size(); n-- > 0;) {
    std::size_t keep = n;
    while (keep > 0 && is_white_space(chars[keep - 1])) --keep;
    std::string cut;
    for (std::size_t i = 0; i < keep; ++i) append_utf8(cut, chars[i]);
    cut += "\u2026";
    if (picture_text_width(style, cut) <= room) return cut;
  }
  return "\u2026";
}

void Canvas::title_strip(const PictureLayout& l, std::string_view title) {
  fill_rect({0, 0, l.width, l.title_height}, frame_colour::kBand);
  line(0, l.title_height - 0.5f, l.width, l.title_height - 0.5f, frame_colour::kEdge, 1);
  text(fit_title(l, title), 0.8f * l.unit, l.title_height / 2, AlignLeft, title_style(l.unit));
}

void Canvas::arrow(float x0, float y0, float x1, float y1, Rgba colour, std::string_view label,
                   const TextStyle& style) {
  const float dx = x1 - x0, dy = y1 - y0;
  const float l = std::max(std::sqrt(dx * dx + dy * dy), 0.001f);
  const float ux = dx / l, uy = dy / l;
  const float m = std::clamp(0.32f * l, 4.0f, 8.0f);
  const float bx = x1 - ux * m, by = y1 - uy * m;
  line(x0, y0, bx, by, colour, 2);
  PathBuilder head;
  head.move_to(x1, y1);
  head.line_to(bx + 0.55f * m * -uy, by + 0.55f * m * ux);
  head.line_to(bx + 0.55f * m * uy, by + 0.55f * m * -ux);
  head.close();
  if (auto p = std::move(head).finish()) fill_path(*p, colour);
  const float s = style.size;
  float ax = x1 + ux * 0.85f * s;
  const float ay = y1 + uy * 0.85f * s;
  TextAlign align = AlignCentre;
  if (ux > 0.5f) {
    align = AlignLeft;
    ax -= 0.3f * s;
  } else if (ux < -0.5f) {
    align = AlignRight;
    ax += 0.3f * s;
  }
  text(label, ax, ay, align, style);
}

}  // namespace kv_render
