// The picture canvas: a pixel buffer drawn through cairo with one fixed way of
// passing colours, paths and strokes, so every picture gets the same
// anti-aliasing, blending, joins and caps.
//
//   auto canvas = kv_render::Canvas::make(800, 600);
//   canvas->clear(kv_render::Rgba{255, 255, 255, 255});
//   canvas->dot(10, 10, 3, kv_render::Rgba{200, 0, 0, 255});
//   std::vector<std::uint8_t> png = kv_render::encode_canvas_png(*canvas);
//
// cairo keeps each pixel as a native-endian premultiplied 32-bit word with a
// row stride; the bytes are turned into RGBA only where they leave the canvas.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace kv_render {

// A colour with straight alpha. As one 32-bit value the lowest byte is red and
// the highest alpha.
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  static constexpr Rgba from_u32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  }
  constexpr std::uint32_t to_u32() const {
    return std::uint32_t{r} | std::uint32_t{g} << 8 | std::uint32_t{b} << 16 | std::uint32_t{a} << 24;
  }
  friend constexpr bool operator==(Rgba, Rgba) = default;
};

struct PixelRect {
  float left = 0, top = 0, right = 0, bottom = 0;
  friend constexpr bool operator==(const PixelRect&, const PixelRect&) = default;
};

// A finished path: move, line, cubic and close steps in picture pixels. Only
// `PathBuilder::finish` makes one, and it never holds a non-finite point.
class Path {
 public:
  enum class Verb : std::uint8_t { Move, Line, Cubic, Close };
  std::span<const Verb> verbs() const { return verbs_; }
  std::span<const float> coords() const { return coords_; }  // x, y pairs
  Path translated(float dx, float dy) const;

 private:
  friend class PathBuilder;
  std::vector<Verb> verbs_;
  std::vector<float> coords_;
};

// Collects the steps of a path. A quadratic step is raised to the cubic with
// the same curve (cairo draws no quadratics): c1 = p0 + 2/3 (q - p0),
// c2 = p + 2/3 (q - p).
class PathBuilder {
 public:
  void move_to(float x, float y);
  void line_to(float x, float y);
  void quad_to(float qx, float qy, float x, float y);
  void cubic_to(float x1, float y1, float x2, float y2, float x, float y);
  void close();
  // A circle of four cubics.
  void circle(float cx, float cy, float r);
  // No path for fewer than two points or bounds that are not finite.
  std::optional<Path> finish() &&;

 private:
  void start_if_needed();
  Path path_;
  std::size_t points_ = 0;
  float start_x_ = 0, start_y_ = 0, last_x_ = 0, last_y_ = 0;
  bool open_ = false;
};

enum class LineCap : std::uint8_t { Butt = 0, Round = 1 };

struct Dash {
  std::vector<float> intervals;  // on, off, ... in px
  float offset = 0;
};

struct Outline {
  Rgba colour;
  float width = 1;
};

// 0 left (x is the left edge), 1 centre, 2 right; any other value acts as right.
enum TextAlign : std::uint8_t { AlignLeft = 0, AlignCentre = 1, AlignRight = 2 };

struct TextStyle;
struct TagStyle;
struct PictureLayout;
struct ViewTransform;

class Canvas {
 public:
  // Transparent black; none for a zero side or a size cairo refuses.
  static std::optional<Canvas> make(std::uint32_t width, std::uint32_t height);

  Canvas(Canvas&&) noexcept;
  Canvas& operator=(Canvas&&) noexcept;
  ~Canvas();

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

  // Every pixel becomes the colour (replaced, not blended).
  void clear(Rgba colour);
  // Nothing when left > right, top > bottom, a value is not finite, or the
  // width or height is not below the largest finite f32.
  void fill_rect(PixelRect rect, Rgba colour);
  void fill_path(const Path& path, Rgba colour);
  // Filled by the even-odd rule: a ring inside another is a hole whichever
  // way either is wound.
  void fill_path_even_odd(const Path& path, Rgba colour);
  void stroke_path(const Path& path, Rgba colour, float width, LineCap cap,
                   const Dash* dash = nullptr);
  void line(float x0, float y0, float x1, float y1, Rgba colour, float width);
  // The radius is raised to 0.1 px when smaller (or NaN).
  void dot(float cx, float cy, float radius, Rgba colour);
  // Covered pixels become transparent, edge pixels partly.
  void erase_path(const Path& path);
  // Later drawing reaches only the path's inside (non-zero, anti-aliased)
  // until the clip is reset.
  void clip_to(const Path& path);
  void reset_clip();
  // The pixels a stroke of the path would cover become transparent.
  void erase_stroke(const Path& path, float width, LineCap cap);
  void rounded_box(PixelRect rect, float radius, Rgba fill, std::optional<Outline> outline = {});
  // Replaces every pixel with a black shadow of the path moved down by dy,
  // blurred three times by a box of 2r + 1 and scaled by the opacity.
  void soft_shadow(const Path& path, float dy, std::uint32_t radius, float opacity);

  // Text (text.cpp): the cap height is centred on y.
  PixelRect text(std::string_view text, float x, float y, TextAlign align, const TextStyle& style);
  PixelRect tag(std::string_view text, float cx, float cy, const TextStyle& style,
                const TagStyle& tag_style);

  // Frame (frame.cpp).
  void grid(PixelRect plot, const ViewTransform& view, double step, Rgba grid_colour,
            Rgba axis_colour);
  void rulers(const PictureLayout& layout, const ViewTransform& view, double step);
  void title_strip(const PictureLayout& layout, std::string_view title);
  void arrow(float x0, float y0, float x1, float y1, Rgba colour, std::string_view label,
             const TextStyle& style);

  // Hands the job cairo's own pixel words (premultiplied ARGB, alpha in the
  // high byte), width() words a row, and tells cairo afterwards that they
  // changed. For passes that set pixels one by one.
  template <class Job>
  void edit_pixels(Job&& job) {
    job(begin_pixel_edit());
    end_pixel_edit();
  }

  // The pixel as premultiplied RGBA bytes.
  Rgba pixel(std::uint32_t x, std::uint32_t y) const;
  // Rows top to bottom, 4 bytes each pixel: red, green, blue, alpha, the colours
  // premultiplied.
  std::vector<std::uint8_t> rgba_bytes() const;

 private:
  friend std::vector<std::uint8_t> canvas_rgb_bytes(const Canvas& canvas);
  friend std::vector<std::uint8_t> encode_canvas_png(const Canvas& canvas);
  Canvas(cairo_surface_t* surface, std::uint32_t width, std::uint32_t height);
  std::span<std::uint32_t> begin_pixel_edit();
  void end_pixel_edit();
  cairo_t* context();
  void fill(const Path& path, Rgba colour, bool clear, bool even_odd = false);

  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  std::uint32_t width_ = 0, height_ = 0;
};

// The closed path of a rounded rectangle with r = max(min(radius, w/2, h/2), 0)
// (a NaN operand of min ignored); four cubic corners even when r is 0.
std::optional<Path> rounded_rect_path(PixelRect rect, float radius);

// One pass of the box blur over `count` lines of n values: element stride s,
// line stride t, window 2r + 1, edge values repeated.
void box_blur_pass(std::span<float> values, std::size_t count, std::size_t n, std::size_t s,
                   std::size_t t, std::uint32_t r);

}  // namespace kv_render
