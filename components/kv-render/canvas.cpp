#include "kv-render/canvas.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

namespace kv_render {

namespace {

constexpr float kQuarterCircle = 0.5522848f;

bool finite(float v) { return std::isfinite(v); }

// min that passes over a NaN operand, as the rounded-rectangle rule asks.
float min_ignoring_nan(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

void set_colour(cairo_t* cr, Rgba c) {
  cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
}

void emit(cairo_t* cr, const Path& path) {
  cairo_new_path(cr);
  const float* p = path.coords().data();
  for (Path::Verb v : path.verbs()) {
    switch (v) {
      case Path::Verb::Move:
        cairo_move_to(cr, p[0], p[1]);
        p += 2;
        break;
      case Path::Verb::Line:
        cairo_line_to(cr, p[0], p[1]);
        p += 2;
        break;
      case Path::Verb::Cubic:
        cairo_curve_to(cr, p[0], p[1], p[2], p[3], p[4], p[5]);
        p += 6;
        break;
      case Path::Verb::Close:
        cairo_close_path(cr);
        break;
    }
  }
}

}  // namespace

// ---- paths ----

Path Path::translated(float dx, float dy) const {
  Path out = *this;
  for (std::size_t i = 0; i + 1 < out.coords_.size(); i += 2) {
    out.coords_[i] += dx;
    out.coords_[i + 1] += dy;
  }
  return out;
}

void PathBuilder::start_if_needed() {
  if (!open_) move_to(last_x_, last_y_);
}

void PathBuilder::move_to(float x, float y) {
  path_.verbs_.push_back(Path::Verb::Move);
  path_.coords_.insert(path_.coords_.end(), {x, y});
  start_x_ = last_x_ = x;
  start_y_ = last_y_ = y;
  open_ = true;
  ++points_;
}

void PathBuilder::line_to(float x, float y) {
  start_if_needed();
  path_.verbs_.push_back(Path::Verb::Line);
  path_.coords_.insert(path_.coords_.end(), {x, y});
  last_x_ = x;
  last_y_ = y;
  ++points_;
}

void PathBuilder::quad_to(float qx, float qy, float x, float y) {
  start_if_needed();
  const float c1x = last_x_ + 2.0f / 3.0f * (qx - last_x_);
  const float c1y = last_y_ + 2.0f / 3.0f * (qy - last_y_);
  const float c2x = x + 2.0f / 3.0f * (qx - x);
  const float c2y = y + 2.0f / 3.0f * (qy - y);
  cubic_to(c1x, c1y, c2x, c2y, x, y);
}

void PathBuilder::cubic_to(float x1, float y1, float x2, float y2, float x, float y) {
  start_if_needed();
  path_.verbs_.push_back(Path::Verb::Cubic);
  path_.coords_.insert(path_.coords_.end(), {x1, y1, x2, y2, x, y});
  last_x_ = x;
  last_y_ = y;
  points_ += 3;
}

void PathBuilder::close() {
  if (!open_) return;
  path_.verbs_.push_back(Path::Verb::Close);
  last_x_ = start_x_;
  last_y_ = start_y_;
  open_ = false;
}

void PathBuilder::circle(float cx, float cy, float r) {
  const float k = kQuarterCircle * r;
  move_to(cx + r, cy);
  cubic_to(cx + r, cy + k, cx + k, cy + r, cx, cy + r);
  cubic_to(cx - k, cy + r, cx - r, cy + k, cx - r, cy);
  cubic_to(cx - r, cy - k, cx - k, cy - r, cx, cy - r);
  cubic_to(cx + k, cy - r, cx + r, cy - k, cx + r, cy);
  close();
}

std::optional<Path> PathBuilder::finish() && {
  if (points_ < 2) return std::nullopt;
  // Every point must be finite: a NaN or an infinity handed to cairo puts its
  // context into an error state that silently stops all later drawing.
  for (float v : path_.coords_)
    if (!finite(v)) return std::nullopt;
  return std::move(path_);
}

std::optional<Path> rounded_rect_path(PixelRect rect, float radius) {
  const float x0 = rect.left, y0 = rect.top, x1 = rect.right, y1 = rect.bottom;
  float r = min_ignoring_nan(min_ignoring_nan(radius, (x1 - x0) / 2), (y1 - y0) / 2);
  r = std::max(r, 0.0f);  // std::max(NaN, 0) keeps NaN only when all three were NaN
  if (std::isnan(r)) r = 0;
  const float k = kQuarterCircle * r;
  PathBuilder b;
  b.move_to(x0 + r, y0);
  b.line_to(x1 - r, y0);
  b.cubic_to(x1 - r + k, y0, x1, y0 + r - k, x1, y0 + r);
  b.line_to(x1, y1 - r);
  b.cubic_to(x1, y1 - r + k, x1 - r + k, y1, x1 - r, y1);
  b.line_to(x0 + r, y1);
  b.cubic_to(x0 + r - k, y1, x0, y1 - r + k, x0, y1 - r);
  b.line_to(x0, y0 + r);
  b.cubic_to(x0, y0 + r - k, x0 + r - k, y0, x0 + r, y0);
  b.close();
  return std::move(b).finish();
}

void box_blur_pass(std::span<float> values, std::size_t count, std::size_t n, std::size_t s,
                   std::size_t t, std::uint32_t r) {
  if (n == 0) return;
  std::vector<float> q(n);
  const float window = static_cast<float>(2 * static_cast<std::uint64_t>(r) + 1);
  const auto at = [&](std::int64_t j) {
    return q[static_cast<std::size_t>(std::clamp<std::int64_t>(j, 0, static_cast<std::int64_t>(n) - 1))];
  };
  for (std::size_t line = 0; line < count; ++line) {
    const std::size_t base = line * t;
    if (base + (n - 1) * s >= values.size()) {
      std::fputs("box_blur_pass: index outside the buffer\n", stderr);
      std::abort();
    }
    for (std::size_t i = 0; i < n; ++i) q[i] = values[base + i * s];
    const std::int64_t ri = r;
    float sum = 0;
    for (std::int64_t j = -ri; j <= ri; ++j) sum += at(j);
    for (std::size_t j = 0; j < n; ++j) {
      values[base + j * s] = sum / window;
      const auto sj = static_cast<std::int64_t>(j);
      sum += at(sj + ri + 1) - at(sj - ri);
    }
  }
}

// ---- canvas ----

std::optional<Canvas> Canvas::make(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  if (width > static_cast<std::uint32_t>(std::numeric_limits<int>::max()) ||
      height > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
    return std::nullopt;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                                  static_cast<int>(height));
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return std::nullopt;
  }
  return Canvas(s, width, height);
}

Canvas::Canvas(cairo_surface_t* surface, std::uint32_t width, std::uint32_t height)
    : surface_(surface), width_(width), height_(height) {}

Canvas::Canvas(Canvas&& o) noexcept
    : surface_(std::exchange(o.surface_, nullptr)),
      cr_(std::exchange(o.cr_, nullptr)),
      width_(o.width_),
      height_(o.height_) {}

Canvas& Canvas::operator=(Canvas&& o) noexcept {
  if (this != &o) {
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
    surface_ = std::exchange(o.surface_, nullptr);
    cr_ = std::exchange(o.cr_, nullptr);
    width_ = o.width_;
    height_ = o.height_;
  }
  return *this;
}

Canvas::~Canvas() {
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
}

// One context per canvas, made again should anything ever leave it in an
// error state, so that one bad call cannot blank the rest of a picture.
cairo_t* Canvas::context() {
  if (cr_ && cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr_);
    cr_ = nullptr;
  }
  if (!cr_) {
    cr_ = cairo_create(surface_);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    cairo_set_miter_limit(cr_, 4.0);
  }
  return cr_;
}

void Canvas::clear(Rgba colour) {
  cairo_t* cr = context();
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  set_colour(cr, colour);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

void Canvas::fill_rect(PixelRect r, Rgba colour) {
  if (!finite(r.left) || !finite(r.top) || !finite(r.right) || !finite(r.bottom)) return;
  if (r.left > r.right || r.top > r.bottom) return;
  const float w = r.right - r.left, h = r.bottom - r.top;
  constexpr float kMax = std::numeric_limits<float>::max();
  if (!(w < kMax) || !(h < kMax)) return;
  cairo_t* cr = context();
  cairo_new_path(cr);
  cairo_rectangle(cr, r.left, r.top, w, h);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  set_colour(cr, colour);
  cairo_fill(cr);
}

void Canvas::fill(const Path& path, Rgba colour, bool clear, bool even_odd) {
  cairo_t* cr = context();
  emit(cr, path);
  cairo_set_operator(cr, clear ? CAIRO_OPERATOR_CLEAR : CAIRO_OPERATOR_OVER);
  cairo_set_fill_rule(cr, even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  set_colour(cr, colour);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

void Canvas::fill_path(const Path& path, Rgba colour) { fill(path, colour, false); }

void Canvas::fill_path_even_odd(const Path& path, Rgba colour) { fill(path, colour, false, true); }

void Canvas::clip_to(const Path& path) {
  cairo_t* cr = context();
  emit(cr, path);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr);
}

void Canvas::reset_clip() { cairo_reset_clip(context()); }

void Canvas::erase_stroke(const Path& path, float width, LineCap cap) {
  if (!finite(width) || !(width > 0)) return;
  cairo_t* cr = context();
  emit(cr, path);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, cap == LineCap::Round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
  cairo_stroke(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

void Canvas::erase_path(const Path& path) { fill(path, Rgba{0, 0, 0, 255}, true); }

void Canvas::stroke_path(const Path& path, Rgba colour, float width, LineCap cap, const Dash* dash) {
  if (!finite(width) || !(width > 0)) return;
  std::vector<double> intervals;
  if (dash) {
    // cairo refuses negative lengths and an all-zero pattern by entering its
    // error state; such a dash draws nothing instead.
    bool any = false;
    for (float d : dash->intervals) {
      if (!finite(d) || d < 0) return;
      any = any || d > 0;
      intervals.push_back(d);
    }
    if (!any || !finite(dash->offset)) return;
  }
  cairo_t* cr = context();
  emit(cr, path);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  set_colour(cr, colour);
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, cap == LineCap::Round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
  cairo_set_dash(cr, intervals.data(), static_cast<int>(intervals.size()), dash ? dash->offset : 0);
  cairo_stroke(cr);
  cairo_set_dash(cr, nullptr, 0, 0);
}

void Canvas::line(float x0, float y0, float x1, float y1, Rgba colour, float width) {
  PathBuilder b;
  b.move_to(x0, y0);
  b.line_to(x1, y1);
  if (auto p = std::move(b).finish()) stroke_path(*p, colour, width, LineCap::Round);
}

void Canvas::dot(float cx, float cy, float radius, Rgba colour) {
  if (!(radius >= 0.1f)) radius = 0.1f;
  PathBuilder b;
  b.circle(cx, cy, radius);
  if (auto p = std::move(b).finish()) fill_path(*p, colour);
}

void Canvas::rounded_box(PixelRect rect, float radius, Rgba fill_colour, std::optional<Outline> outline) {
  auto path = rounded_rect_path(rect, radius);
  if (!path) return;
  fill_path(*path, fill_colour);
  if (outline) stroke_path(*path, outline->colour, outline->width, LineCap::Round);
}

void Canvas::soft_shadow(const Path& path, float dy, std::uint32_t radius, float opacity) {
  auto scratch = Canvas::make(width_, height_);
  if (!scratch) return;
  if (finite(dy)) scratch->fill_path(path.translated(0, dy), Rgba{0, 0, 0, 255});
  const std::size_t w = width_, h = height_;
  std::vector<float> alpha(w * h);
  cairo_surface_flush(scratch->surface_);
  {
    const unsigned char* data = cairo_image_surface_get_data(scratch->surface_);
    const int stride = cairo_image_surface_get_stride(scratch->surface_);
    for (std::size_t y = 0; y < h; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * static_cast<std::size_t>(stride));
      for (std::size_t x = 0; x < w; ++x) alpha[y * w + x] = static_cast<float>(row[x] >> 24) / 255.0f;
    }
  }
  for (int round = 0; round < 3; ++round) {
    box_blur_pass(alpha, h, w, 1, w, radius);
    box_blur_pass(alpha, w, h, w, 1, radius);
  }
  const float a = std::isnan(opacity) ? 0.0f : opacity;
  cairo_surface_flush(surface_);
  unsigned char* data = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  for (std::size_t y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * static_cast<std::size_t>(stride));
    for (std::size_t x = 0; x < w; ++x) {
      const float v = std::clamp(std::round(255.0f * a * alpha[y * w + x]), 0.0f, 255.0f);
      row[x] = static_cast<std::uint32_t>(v) << 24;  // black: premultiplied colour 0
    }
  }
  cairo_surface_mark_dirty(surface_);
}

std::span<std::uint32_t> Canvas::begin_pixel_edit() {
  cairo_surface_flush(surface_);
  // ARGB32 rows are exactly four bytes a pixel, so the words lie back to back.
  auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface_));
  return {data, static_cast<std::size_t>(width_) * height_};
}

void Canvas::end_pixel_edit() { cairo_surface_mark_dirty(surface_); }

Rgba Canvas::pixel(std::uint32_t x, std::uint32_t y) const {
  if (x >= width_ || y >= height_) return {};
  cairo_surface_flush(surface_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  const std::uint32_t w =
      reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride))[x];
  return Rgba{static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 8),
              static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 24)};
}

std::vector<std::uint8_t> Canvas::rgba_bytes() const {
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(width_) * height_ * 4);
  cairo_surface_flush(surface_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  for (std::size_t y = 0; y < height_; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * static_cast<std::size_t>(stride));
    for (std::size_t x = 0; x < width_; ++x) {
      const std::uint32_t w = row[x];
      out.insert(out.end(), {static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 8),
                             static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 24)});
    }
  }
  return out;
}

}  // namespace kv_render
