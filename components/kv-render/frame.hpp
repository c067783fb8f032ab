// The frame of a measured picture: the title strip, the millimetre rulers on
// the left and at the bottom, the grid with darker x = 0 and y = 0 lines, and
// labelled arrows; and the number formats every picture's texts use.
//
//   const auto layout = kv_render::picture_layout(800, 600, true);
//   const double step = kv_render::grid_step(view.s, 4.4 * layout.unit);
//   canvas.grid(plot, view, step, palette.grid, palette.grid_axis);
//   canvas.rulers(layout, view, step);
//   canvas.title_strip(layout, "TOP · fab · 50 × 30 mm");
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kv-render/canvas.hpp"
#include "kv-render/font.hpp"

namespace kv_render {

struct PictureLayout {
  float plot_left = 0, plot_top = 0, plot_right = 0, plot_bottom = 0;
  float width = 0, height = 0;
  float title_height = 0;
  float unit = 10;  // u: every frame size and label size follows from it
};

// A board point (x, y) mm lies at (x0 + x·sx, y0 + y·sy) px; s is the scale in
// px per mm (sx = ±s, sy = −s on a board picture).
struct ViewTransform {
  double x0 = 0, sx = 1, y0 = 0, sy = 1, s = 1;
};

struct RulerTick {
  float position = 0;  // px along the ruler
  std::string label;
};

namespace frame_colour {
constexpr Rgba kBand{244, 246, 242, 255};
constexpr Rgba kEdge{195, 203, 193, 255};
constexpr Rgba kTick{151, 161, 152, 255};
constexpr Rgba kTickLabel{85, 98, 91, 255};
constexpr Rgba kTitle{28, 38, 34, 255};
}  // namespace frame_colour

// u = min(W, H) / 46 kept within 10 .. 14; the title strip and, when asked
// for, the rulers around the plot area.
PictureLayout picture_layout(std::uint32_t width, std::uint32_t height, bool rulers);

// The first of 0.05, 0.1, 0.2, 0.5, 1, 2, 5 ... 500 mm at least `least_px`
// apart at this scale, else 1000 mm.
double grid_step(double px_per_mm, double least_px);

// The labels the rulers draw, in drawing order: the bottom ruler left to right
// (a mirrored view too), the left ruler bottom to top, each skipped when it
// would crowd the one before or leave the band.
struct RulerLabels {
  std::vector<RulerTick> bottom, left;
};
RulerLabels ruler_labels(const PictureLayout& layout, const ViewTransform& view, double step);

// The title as drawn: whole when it fits width − 2u, else cut by characters,
// trailing white space removed, ended with "…".
std::string fit_title(const PictureLayout& layout, std::string_view title);

// Trailing zeros and then a trailing point removed when there is a point;
// "-0" becomes "0".
std::string tidy_number(std::string_view formatted);
// n decimals, tidied, the minus written as U+2212.
std::string format_fixed(double value, int decimals);
// Two decimals, tidied, the ASCII minus kept.
std::string format_mm(double value);

}  // namespace kv_render
