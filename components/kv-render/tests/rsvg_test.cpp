// The same shapes drawn on the canvas and written as SVG for librsvg, a second
// rasteriser: the two pictures must agree to a PSNR threshold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "kv-render/canvas.hpp"
#include "kv-render/png.hpp"
#include "readback.hpp"

namespace kv_render {
namespace {

struct Scene {
  std::ostringstream svg;
  Canvas canvas;
  explicit Scene(std::uint32_t w, std::uint32_t h) : canvas(*Canvas::make(w, h)) {
    svg << "<svg xmlns='http://www.w3.org/2000/svg' width='" << w << "' height='" << h << "'>";
    canvas.clear({255, 255, 255, 255});
    svg << "<rect width='" << w << "' height='" << h << "' fill='rgb(255,255,255)'/>";
  }
  static std::string rgb(Rgba c) {
    std::ostringstream s;
    s << "rgb(" << int{c.r} << "," << int{c.g} << "," << int{c.b} << ")' fill-opacity='" << c.a / 255.0;
    return s.str();
  }
  static std::string stroke(Rgba c) {
    std::ostringstream s;
    s << "rgb(" << int{c.r} << "," << int{c.g} << "," << int{c.b} << ")' stroke-opacity='" << c.a / 255.0;
    return s.str();
  }
  void rect(PixelRect r, Rgba c) {
    canvas.fill_rect(r, c);
    svg << "<rect x='" << r.left << "' y='" << r.top << "' width='" << r.right - r.left << "' height='"
        << r.bottom - r.top << "' fill='" << rgb(c) << "'/>";
  }
  void dot(float x, float y, float r, Rgba c) {
    canvas.dot(x, y, r, c);
    svg << "<circle cx='" << x << "' cy='" << y << "' r='" << r << "' fill='" << rgb(c) << "'/>";
  }
  void box(PixelRect r, float radius, Rgba fill, Rgba line, float width) {
    canvas.rounded_box(r, radius, fill, Outline{line, width});
    svg << "<rect x='" << r.left << "' y='" << r.top << "' width='" << r.right - r.left << "' height='"
        << r.bottom - r.top << "' rx='" << std::min({radius, (r.right - r.left) / 2, (r.bottom - r.top) / 2})
        << "' fill='" << rgb(fill) << "' stroke='" << stroke(line)
        << "' stroke-width='" << width << "'/>";
  }
  void line(float x0, float y0, float x1, float y1, Rgba c, float w) {
    canvas.line(x0, y0, x1, y1, c, w);
    svg << "<line x1='" << x0 << "' y1='" << y0 << "' x2='" << x1 << "' y2='" << y1 << "' stroke='" << stroke(c)
        << "' stroke-width='" << w << "' stroke-linecap='round'/>";
  }
  void dashed(float x0, float y0, float x1, float y1, Rgba c, float w, float on, float off) {
    PathBuilder b;
    b.move_to(x0, y0);
    b.line_to(x1, y1);
    Dash d{{on, off}, 0};
    canvas.stroke_path(*std::move(b).finish(), c, w, LineCap::Butt, &d);
    svg << "<line x1='" << x0 << "' y1='" << y0 << "' x2='" << x1 << "' y2='" << y1 << "' stroke='" << stroke(c)
        << "' stroke-width='" << w << "' stroke-dasharray='" << on << " " << off << "'/>";
  }
};


Scene shapes() {
  Scene s(240, 160);
  s.rect({10.5f, 10, 100.25f, 60.75f}, {30, 120, 60, 255});
  s.rect({60, 30, 150, 90}, {200, 40, 40, 128});
  s.dot(180, 40, 22.5f, {20, 40, 200, 255});
  s.dot(200, 120, 6, {250, 180, 0, 200});
  s.box({20, 90, 140, 140}, 12, {240, 230, 200, 255}, {40, 40, 40, 255}, 2);
  s.box({150, 100, 230, 124}, 30, {0, 150, 150, 255}, {0, 0, 0, 255}, 1);  // a pill
  s.line(10, 150, 230, 70, {90, 0, 120, 255}, 3);
  s.dashed(10, 5, 230, 5, {0, 0, 0, 255}, 2, 6, 4);
  return s;
}

TEST(RsvgCrossCheck, ShapesAgreeWithLibrsvg) {
  Scene s = shapes();
  s.svg << "</svg>";
  const double p = test::psnr(canvas_rgb_bytes(s.canvas), test::rsvg_rgb(s.svg.str(), "shapes"));
  EXPECT_GT(p, 30.0) << "PSNR " << p;
}

// The comparison can fail: a canvas that draws one shape wrong (the pill's
// radius doubled into a plain box, the dot moved by 3 px) falls below it.
TEST(RsvgCrossCheck, AWrongShapeFallsBelowTheThreshold) {
  Scene s = shapes();
  s.svg << "</svg>";
  s.canvas.fill_rect({150, 100, 230, 124}, {0, 150, 150, 255});
  s.canvas.dot(183, 40, 22.5f, {20, 40, 200, 255});
  const double p = test::psnr(canvas_rgb_bytes(s.canvas), test::rsvg_rgb(s.svg.str(), "shapes_broken"));
  EXPECT_LT(p, 30.0) << "PSNR " << p;
}

}  // namespace
}  // namespace kv_render
