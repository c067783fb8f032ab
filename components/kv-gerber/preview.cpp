#include "kv-gerber/preview.hpp"

#include <cairo.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <limits>
#include <memory>
#include <string>

#include "kv-geom/shapes.hpp"
#include "kv-gerber/gerber_image.hpp"

namespace kv_gerber {
namespace {

constexpr std::uint32_t MAX_SIDE = 16384;
// The picture (4 bytes a pixel) and the three coverage masks that can exist beside it.
constexpr std::uint64_t MAX_BUFFER_BYTES = 256ull << 20;
constexpr std::uint64_t BYTES_PER_PIXEL = 4 + 3;

constexpr Rgb LAMINATE{206, 188, 132};
constexpr Rgb PLAIN_COPPER{196, 124, 72};
constexpr Rgb COPPER_TINT{214, 190, 120};

struct MaskColour {
  std::string_view name;
  Rgb body;
};
constexpr MaskColour MASKS[] = {
    {"green", {16, 94, 52}},    {"red", {160, 30, 34}},        {"yellow", {214, 168, 28}},
    {"blue", {24, 66, 148}},    {"white", {236, 236, 230}},    {"black", {30, 30, 32}},
    {"purple", {74, 40, 108}},  {"matte-black", {44, 44, 44}}, {"matte-green", {34, 86, 56}},
    {"clear", {206, 188, 132}},
};
constexpr std::uint8_t WHITE_MASK = 4;
constexpr std::uint8_t CLEAR_MASK = 9;

struct FinishColour {
  std::string_view name;
  Rgb copper;
};
constexpr FinishColour FINISHES[] = {
    {"hasl", {196, 198, 202}},          {"hasl-lead-free", {196, 198, 202}},
    {"enig", {214, 172, 66}},           {"osp", {196, 124, 72}},
    {"hard-gold", {214, 172, 66}},      {"immersion-silver", {214, 216, 220}},
    {"immersion-tin", {196, 198, 202}}, {"enepig", {214, 172, 66}},
};

constexpr Rgb SILKS[] = {{246, 246, 240}, {20, 20, 20}, {236, 204, 44}};

Rgb unpack(std::uint32_t c) {
  return {static_cast<std::uint8_t>(c & 0xFF), static_cast<std::uint8_t>((c >> 8) & 0xFF),
          static_cast<std::uint8_t>((c >> 16) & 0xFF)};
}

Coord sat_add(Coord a, Coord b) {
  Coord r = 0;
  if (__builtin_add_overflow(a, b, &r))
    return b > 0 ? std::numeric_limits<Coord>::max() : std::numeric_limits<Coord>::min();
  return r;
}
Coord sat_sub(Coord a, Coord b) {
  Coord r = 0;
  if (__builtin_sub_overflow(a, b, &r))
    return b < 0 ? std::numeric_limits<Coord>::max() : std::numeric_limits<Coord>::min();
  return r;
}

GerberError too_large() {
  return GerberError::invalid("the picture is too large");
}

struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;
using Context = std::unique_ptr<cairo_t, ContextFree>;

Surface make_surface(cairo_format_t format, const PreviewView& view) {
  Surface s(cairo_image_surface_create(format, static_cast<int>(view.width),
                                       static_cast<int>(view.height)));
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  return s;
}

// Board to pixel: the extent's top-left corner (top-right when mirrored) at (0, 0).
void add_path(cairo_t* cr, const PreviewView& view, const PolygonSet& set) {
  cairo_new_path(cr);
  const auto px = [&](Point p) {
    const Coord dx =
        view.mirrored ? sat_sub(view.extent.max_x, p.x) : sat_sub(p.x, view.extent.min_x);
    const Coord dy = sat_sub(view.extent.max_y, p.y);
    return std::pair(static_cast<double>(static_cast<float>(static_cast<double>(dx) * view.scale)),
                     static_cast<double>(static_cast<float>(static_cast<double>(dy) * view.scale)));
  };
  for (const kv_geom::Polygon& polygon : set.polygons) {
    for (const kv_geom::Contour& ring : polygon.rings()) {
      if (ring.points.empty()) continue;
      const auto [x0, y0] = px(ring.points[0]);
      cairo_move_to(cr, x0, y0);
      for (std::size_t i = 1; i < ring.points.size(); ++i) {
        const auto [x, y] = px(ring.points[i]);
        cairo_line_to(cr, x, y);
      }
      cairo_close_path(cr);
    }
  }
}

void set_colour(cairo_t* cr, const Rgb& c) {
  cairo_set_source_rgb(cr, c[0] / 255.0, c[1] / 255.0, c[2] / 255.0);
}

// One even-odd fill of the whole set, weighted by the mask's coverage when there is one.
void fill_layer(cairo_t* cr, const PreviewView& view, const PolygonSet& set, const Rgb& colour,
                cairo_surface_t* clip) {
  if (set.empty()) return;
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  if (!clip) {
    add_path(cr, view, set);
    set_colour(cr, colour);
    cairo_fill(cr);
    return;
  }
  cairo_push_group(cr);
  add_path(cr, view, set);
  set_colour(cr, colour);
  cairo_fill(cr);
  cairo_pop_group_to_source(cr);
  cairo_mask_surface(cr, clip, 0, 0);
  cairo_set_source_rgb(cr, 0, 0, 0);
}

// The set's coverage, one byte a pixel.
GerberResult<Surface> coverage_mask(const PreviewView& view, const PolygonSet& set) {
  Surface mask = make_surface(CAIRO_FORMAT_A8, view);
  if (!mask) return std::unexpected(too_large());
  if (!set.empty()) {
    Context cr(cairo_create(mask.get()));
    cairo_set_fill_rule(cr.get(), CAIRO_FILL_RULE_EVEN_ODD);
    add_path(cr.get(), view, set);
    cairo_set_source_rgba(cr.get(), 0, 0, 0, 1);
    cairo_fill(cr.get());
  }
  cairo_surface_flush(mask.get());
  return mask;
}

// mask = (inverted ? 255 - mask : mask) × other / 255, per pixel.
void multiply_mask(cairo_surface_t* mask, cairo_surface_t* other, bool inverted) {
  cairo_surface_flush(mask);
  cairo_surface_flush(other);
  unsigned char* a = cairo_image_surface_get_data(mask);
  const unsigned char* b = cairo_image_surface_get_data(other);
  const int stride = cairo_image_surface_get_stride(mask);
  const int width = cairo_image_surface_get_width(mask);
  const int height = cairo_image_surface_get_height(mask);
  for (int y = 0; y < height; ++y) {
    unsigned char* row = a + static_cast<std::ptrdiff_t>(y) * stride;
    const unsigned char* by = b + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const unsigned v = inverted ? 255u - row[x] : row[x];
      row[x] = static_cast<unsigned char>((v * by[x] + 127) / 255);
    }
  }
  cairo_surface_mark_dirty(mask);
}

void append_png(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void flush_png(png_structp) {}

// libpng reports failures through longjmp; the handler keeps the message and jumps back
// to the setjmp in write_rgba_png, so no C++ object is skipped over between the two.
void png_failed(png_structp png, png_const_charp message) {
  auto* text = static_cast<std::string*>(png_get_error_ptr(png));
  *text = message ? message : "unknown error";
  png_longjmp(png, 1);
}
void png_warned(png_structp, png_const_charp) {}

// Straight-alpha rows from cairo's premultiplied native-endian ARGB pixels.
std::vector<std::uint8_t> straight_rgba(cairo_surface_t* picture) {
  const int width = cairo_image_surface_get_width(picture);
  const int height = cairo_image_surface_get_height(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  const unsigned char* data = cairo_image_surface_get_data(picture);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
  std::size_t at = 0;
  for (int y = 0; y < height; ++y) {
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = row[x];
      const unsigned a = p >> 24;
      const auto channel = [&](unsigned c) {
        return static_cast<std::uint8_t>(a == 0 ? 0 : std::min(255u, (c * 255 + a / 2) / a));
      };
      out[at++] = channel((p >> 16) & 0xFF);
      out[at++] = channel((p >> 8) & 0xFF);
      out[at++] = channel(p & 0xFF);
      out[at++] = static_cast<std::uint8_t>(a);
    }
  }
  return out;
}

// Kept free of C++ objects with destructors: png_failed jumps back here.
bool write_rgba_png(const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                    std::uint32_t height, std::vector<std::uint8_t>* out, std::string* error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, png_failed, png_warned);
  if (!png) {
    *error = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    *error = "out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, append_png, flush_png);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Fast settings: a preview is shown once, and zlib's default effort costs more than
  // the drawing.
  png_set_compression_level(png, 1);
  png_set_filter(png, 0, PNG_FILTER_SUB);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < height; ++y)
    png_write_row(png,
                  const_cast<png_bytep>(rgba.data() + static_cast<std::size_t>(y) * width * 4));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// The file is always 8-bit RGBA with straight alpha, opaque or not.
GerberResult<PreviewPicture> encode_preview(const PreviewView& view, cairo_surface_t* picture) {
  PreviewPicture out;
  cairo_surface_flush(picture);
  const std::vector<std::uint8_t> rgba = straight_rgba(picture);
  std::string error;
  if (!write_rgba_png(rgba, view.width, view.height, &out.png, &error))
    return std::unexpected(
        GerberError::invalid("the picture couldn't be encoded as PNG: " + error));
  out.pixels_per_mm = view.scale * 1'000'000.0;
  out.left_x = view.mirrored ? view.extent.max_x : view.extent.min_x;
  out.top_y = view.extent.max_y;
  out.width = view.width;
  out.height = view.height;
  out.mirrored = view.mirrored;
  return out;
}

GerberResult<Surface> make_picture(const PreviewView& view) {
  if (std::uint64_t{view.width} * view.height * BYTES_PER_PIXEL > MAX_BUFFER_BYTES)
    return std::unexpected(too_large());
  Surface picture = make_surface(CAIRO_FORMAT_ARGB32, view);
  if (!picture) return std::unexpected(too_large());
  return picture;
}

}  // namespace

std::uint8_t mask_color_index(std::string_view name) {
  for (std::uint8_t i = 0; i < std::size(MASKS); ++i)
    if (MASKS[i].name == name) return i;
  return 10;
}

std::uint8_t finish_index(std::string_view name) {
  for (std::uint8_t i = 0; i < std::size(FINISHES); ++i)
    if (FINISHES[i].name == name) return i;
  return 8;
}

Rgb copper_under_mask_color(std::uint8_t mask) {
  if (mask >= std::size(MASKS)) mask = 0;
  if (mask == CLEAR_MASK) return PLAIN_COPPER;
  if (mask == WHITE_MASK) return mix_colour(MASKS[mask].body, 0.12, PLAIN_COPPER);
  return mix_colour(MASKS[mask].body, 0.22, COPPER_TINT);
}

std::optional<Rect> preview_extent(const PreviewLayers& layers) {
  std::optional<Rect> box = layers.outline.bounds();
  if (!box) {
    box = Rect::union_opt(layers.top_copper.bounds(), layers.bottom_copper.bounds());
    box = Rect::union_opt(box, layers.holes.bounds());
  }
  if (!box) return std::nullopt;
  const I128 w = I128{box->max_x} - box->min_x;
  const I128 h = I128{box->max_y} - box->min_y;
  const I128 margin = std::max<I128>(std::max(w, h) / 50, 1);
  const Coord m = static_cast<Coord>(std::min<I128>(margin, std::numeric_limits<Coord>::max()));
  return Rect{sat_sub(box->min_x, m), sat_sub(box->min_y, m), sat_add(box->max_x, m),
              sat_add(box->max_y, m)};
}

GerberResult<PreviewView> fit_preview_view(const Rect& extent, std::uint32_t width,
                                           std::uint32_t height, bool mirrored) {
  if (width < 1 || width > MAX_SIDE || height < 1 || height > MAX_SIDE)
    return std::unexpected(
        GerberError::invalid("a picture must be 1 to 16384 pixels each way, not " +
                             std::to_string(width) + " \u00d7 " + std::to_string(height)));
  const auto span = [](Coord lo, Coord hi) {
    const I128 d = I128{hi} - lo;
    return static_cast<double>(std::max<I128>(d, 1));
  };
  const double ew = span(extent.min_x, extent.max_x);
  const double eh = span(extent.min_y, extent.max_y);
  PreviewView view;
  view.extent = extent;
  view.mirrored = mirrored;
  view.scale = std::min(width / ew, height / eh);
  const auto side = [](double v, std::uint32_t limit) {
    double c = std::ceil(v);
    std::uint64_t n = 0;
    if (c >= 4294967295.0) {
      n = 4294967295u;
    } else if (c > 0) {
      n = static_cast<std::uint64_t>(c);
    }
    n = std::min<std::uint64_t>(n, limit);
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(n, 1));
  };
  view.width = side(ew * view.scale, width);
  view.height = side(eh * view.scale, height);
  return view;
}

GerberResult<PreviewPicture> render_gerber_preview(const PreviewLayers& layers, std::uint8_t side,
                                                   const PreviewStyle& style, std::uint32_t width,
                                                   std::uint32_t height) {
  const std::optional<Rect> extent = preview_extent(layers);
  if (!extent) return std::unexpected(GerberError::invalid("the board has nothing to draw"));
  auto view = fit_preview_view(*extent, width, height, side != 0);
  if (!view) return std::unexpected(view.error());
  auto picture = make_picture(*view);
  if (!picture) return std::unexpected(picture.error());
  Context cr(cairo_create(picture->get()));
  if (style.has_background) {
    set_colour(cr.get(), style.background);
    cairo_paint(cr.get());
  }

  const bool top = side == 0;
  const PolygonSet& copper = top ? layers.top_copper : layers.bottom_copper;
  const PolygonSet& silk = top ? layers.top_silk : layers.bottom_silk;
  const std::optional<PolygonSet>& openings = top ? layers.top_mask : layers.bottom_mask;

  PolygonSet region;
  if (!layers.outline.empty()) {
    region = layers.outline;
  } else {
    auto rect = PolygonSet::rect(kv_geom::CenteredRect::from_corners(
        {extent->min_x, extent->min_y}, {extent->max_x, extent->max_y}));
    if (!rect) return std::unexpected(GerberError::geometry(rect.error()));
    region = std::move(*rect);
  }
  auto board = coverage_mask(*view, region);
  if (!board) return std::unexpected(board.error());

  const std::uint8_t mask = style.mask < std::size(MASKS) ? style.mask : 0;
  const std::uint8_t finish = style.finish < std::size(FINISHES) ? style.finish : 1;
  const Rgb silk_colour = SILKS[style.silk < std::size(SILKS) ? style.silk : 0];

  fill_layer(cr.get(), *view, region, MASKS[mask].body, nullptr);
  fill_layer(cr.get(), *view, copper, copper_under_mask_color(mask), board->get());
  if (openings) {
    fill_layer(cr.get(), *view, *openings, LAMINATE, board->get());
    {
      auto open = coverage_mask(*view, *openings);
      if (!open) return std::unexpected(open.error());
      multiply_mask(open->get(), board->get(), false);
      fill_layer(cr.get(), *view, copper, FINISHES[finish].copper, open->get());
    }
    {
      auto covered = coverage_mask(*view, *openings);
      if (!covered) return std::unexpected(covered.error());
      multiply_mask(covered->get(), board->get(), true);
      fill_layer(cr.get(), *view, silk, silk_colour, covered->get());
    }
  } else {
    fill_layer(cr.get(), *view, silk, silk_colour, board->get());
  }

  if (!layers.holes.empty()) {
    cairo_set_fill_rule(cr.get(), CAIRO_FILL_RULE_EVEN_ODD);
    add_path(cr.get(), *view, layers.holes);
    if (style.has_background) {
      cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
      set_colour(cr.get(), style.background);
    } else {
      cairo_set_operator(cr.get(), CAIRO_OPERATOR_CLEAR);
    }
    cairo_fill(cr.get());
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
  }

  add_path(cr.get(), *view, region);
  set_colour(cr.get(), LAMINATE);
  cairo_set_line_width(cr.get(), std::max(view->scale * 150'000.0, 1.0));
  cairo_set_miter_limit(cr.get(), 4.0);
  cairo_set_line_cap(cr.get(), CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr.get(), CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr.get());
  cr.reset();
  return encode_preview(*view, picture->get());
}

GerberResult<PreviewPicture> render_layer_picture(const PolygonSet& set, const Rect& extent,
                                                  std::uint32_t width, std::uint32_t height,
                                                  std::uint32_t color, std::uint32_t background,
                                                  bool mirrored) {
  auto view = fit_preview_view(extent, width, height, mirrored);
  if (!view) return std::unexpected(view.error());
  auto picture = make_picture(*view);
  if (!picture) return std::unexpected(picture.error());
  Context cr(cairo_create(picture->get()));
  set_colour(cr.get(), unpack(background));
  cairo_paint(cr.get());
  fill_layer(cr.get(), *view, set, unpack(color), nullptr);
  cr.reset();
  return encode_preview(*view, picture->get());
}

}  // namespace kv_gerber
