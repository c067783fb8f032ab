// The preview pictures: view fitting, the messages in their order, the colour tables, and
// pixels probed by python3-pil at known board points of PNGs that pngcheck accepts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kv-geom/boolean.hpp"
#include "kv-geom/shapes.hpp"
#include "kv-gerber/preview.hpp"

namespace kv_gerber {
namespace {

constexpr Coord PREVIEW_MM = 1'000'000;
const kv_geom::ArcTolerance PREVIEW_TOL{.max_error = 200, .outside = false};

PolygonSet rect_mm(double x0, double y0, double x1, double y1) {
  const auto c = [](double v) { return static_cast<Coord>(std::llround(v * PREVIEW_MM)); };
  return PolygonSet::from_contour(
      kv_geom::Contour{{{c(x0), c(y0)}, {c(x1), c(y0)}, {c(x1), c(y1)}, {c(x0), c(y1)}}});
}

PolygonSet join(std::vector<PolygonSet> sets) {
  auto u = kv_geom::union_rings(sets);
  EXPECT_TRUE(u);
  return *u;
}

std::string python_with_pil() {
  for (const char* py : {"/usr/bin/python3", "python3"})
    if (std::system((std::string(py) + " -c 'import PIL' >/dev/null 2>&1").c_str()) == 0) return py;
  return {};
}

bool have_pngcheck() {
  return std::system("command -v pngcheck >/dev/null 2>&1") == 0;
}

std::string run_output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  ::pclose(pipe);
  return out;
}

struct Probe {
  double x_mm, y_mm;
};

// Checks the PNG with pngcheck, then reads its size, mode and the pixels under the board
// points with python3-pil: one "r g b a" line per probe after "w h mode".
std::vector<std::string> probe(const PreviewPicture& pic, const std::vector<Probe>& probes) {
  static int counter = 0;
  const auto path =
      std::filesystem::temp_directory_path() /
      ("kv-preview-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".png");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(pic.png.data()),
             static_cast<std::streamsize>(pic.png.size()));
  EXPECT_EQ(std::system(("pngcheck -q " + path.string() + " >/dev/null").c_str()), 0);
  std::string command = python_with_pil() + " " KV_TEST_DATA_DIR "/png_probe.py " + path.string();
  for (const Probe& p : probes) {
    const double dx = pic.mirrored ? pic.left_x / 1e6 - p.x_mm : p.x_mm - pic.left_x / 1e6;
    const double dy = pic.top_y / 1e6 - p.y_mm;
    command += " " + std::to_string(static_cast<int>(dx * pic.pixels_per_mm)) + "," +
               std::to_string(static_cast<int>(dy * pic.pixels_per_mm));
  }
  std::vector<std::string> lines;
  std::istringstream in(run_output(command));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::filesystem::remove(path);
  return lines;
}

std::string rgba(const Rgb& c, int a = 255) {
  return std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + " " +
         std::to_string(a);
}

TEST(Preview, ViewOfTheWorkedExample) {
  PreviewLayers layers;
  layers.outline = rect_mm(0, 0, 100, 50);
  EXPECT_EQ(preview_extent(layers), (Rect{-2 * PREVIEW_MM, -2 * PREVIEW_MM, 102 * PREVIEW_MM, 52 * PREVIEW_MM}));
  auto top = render_gerber_preview(layers, 0, {}, 1000, 1000);
  ASSERT_TRUE(top) << top.error().text();
  EXPECT_EQ(top->width, 1000u);
  EXPECT_EQ(top->height, 520u);
  EXPECT_NEAR(top->pixels_per_mm, 1000.0 / 104.0, 1e-12);
  EXPECT_NEAR(top->pixels_per_mm * 0.15, 1.44, 0.005);  // the edge stroke's width in pixels
  EXPECT_EQ(top->left_x, -2 * PREVIEW_MM);
  EXPECT_EQ(top->top_y, 52 * PREVIEW_MM);
  EXPECT_FALSE(top->mirrored);
  auto bottom = render_gerber_preview(layers, 1, {}, 1000, 1000);
  ASSERT_TRUE(bottom);
  EXPECT_EQ(bottom->left_x, 102 * PREVIEW_MM);
  EXPECT_TRUE(bottom->mirrored);
}

TEST(Preview, Extents) {
  PreviewLayers tiny;
  tiny.top_copper =
      PolygonSet::from_contour(kv_geom::Contour{{{0, 0}, {60, 0}, {60, 30}, {0, 30}}});
  EXPECT_EQ(preview_extent(tiny), (Rect{-1, -1, 61, 31}));
  // Copper and holes of both sides; silkscreen and masks never widen the extent.
  PreviewLayers parts;
  parts.top_copper = rect_mm(0, 0, 10, 10);
  parts.bottom_copper = rect_mm(40, 0, 50, 10);
  parts.holes = rect_mm(0, -40, 1, -39);
  parts.top_silk = rect_mm(-100, -100, 100, 100);
  parts.top_mask = rect_mm(-100, -100, 100, 100);
  EXPECT_EQ(preview_extent(parts), (Rect{-1'000'000, -41'000'000, 51'000'000, 11'000'000}));
  // A very flat extent still gets one pixel of height.
  auto flat = fit_preview_view(Rect{0, 0, 100 * PREVIEW_MM, 1}, 100, 100, false);
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->width, 100u);
  EXPECT_EQ(flat->height, 1u);
}

TEST(Preview, Messages) {
  PreviewLayers board;
  board.outline = rect_mm(0, 0, 10, 10);
  PreviewLayers nothing;
  nothing.top_silk = rect_mm(0, 0, 10, 10);
  nothing.top_mask = rect_mm(0, 0, 10, 10);
  struct Case {
    const PreviewLayers* layers;
    std::uint32_t w, h;
    std::string message;
  };
  const Case cases[] = {
      {&nothing, 100, 100, "the board has nothing to draw"},
      {&nothing, 0, 100, "the board has nothing to draw"},
      {&board, 0, 100, "a picture must be 1 to 16384 pixels each way, not 0 \u00d7 100"},
      {&board, 16385, 100, "a picture must be 1 to 16384 pixels each way, not 16385 \u00d7 100"},
      {&board, 100, 0, "a picture must be 1 to 16384 pixels each way, not 100 \u00d7 0"},
      {&board, 16384, 16384, "the picture is too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto r = render_gerber_preview(*c.layers, 0, {}, c.w, c.h);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.message);
  }
  EXPECT_TRUE(render_gerber_preview(board, 0, {}, 1, 16384));
}

TEST(Preview, ColourTables) {
  const Rgb under[] = {{60, 115, 67},   {172, 65, 53}, {214, 173, 48}, {66, 93, 142},
                       {231, 223, 211}, {70, 65, 51},  {105, 73, 111}, {81, 76, 61},
                       {74, 109, 70},   {196, 124, 72}};
  const char* masks[] = {"green", "red",    "yellow",      "blue",        "white",
                         "black", "purple", "matte-black", "matte-green", "clear"};
  for (std::uint8_t i = 0; i < 10; ++i) {
    SCOPED_TRACE(masks[i]);
    EXPECT_EQ(mask_color_index(masks[i]), i);
    EXPECT_EQ(copper_under_mask_color(i), under[i]);
  }
  EXPECT_EQ(mask_color_index("Green"), 10);
  const char* finishes[] = {"hasl",      "hasl-lead-free",   "enig",          "osp",
                            "hard-gold", "immersion-silver", "immersion-tin", "enepig"};
  for (std::uint8_t i = 0; i < 8; ++i) EXPECT_EQ(finish_index(finishes[i]), i);
  EXPECT_EQ(finish_index("ENIG"), 8);
}

// A 20 x 10 mm board: pad A under the mask with a hole through it, pad B in a mask
// opening, silkscreen under the mask and across the opening, a bottom pad at the right.
PreviewLayers probe_board() {
  PreviewLayers l;
  l.outline = rect_mm(0, 0, 20, 10);
  l.top_copper = join({rect_mm(2, 2, 6, 6), rect_mm(10, 2, 14, 6)});
  l.top_mask = rect_mm(9, 1, 15, 7);
  l.top_silk = join({rect_mm(17, 8, 19, 9), rect_mm(8, 6.5, 16, 6.9)});
  l.bottom_copper = rect_mm(17, 2, 19.5, 4);
  auto hole = PolygonSet::circle({4 * PREVIEW_MM, 4 * PREVIEW_MM}, PREVIEW_MM / 2, PREVIEW_TOL);
  l.holes = *hole;
  return l;
}

TEST(Preview, PixelsAtBoardPoints) {
  if (python_with_pil().empty() || !have_pngcheck())
    GTEST_SKIP() << "python3-pil or pngcheck is missing (scripts/setup.sh)";
  const PreviewLayers layers = probe_board();
  const PreviewStyle green{};  // no background, white silk, hasl-lead-free, green mask
  auto top = render_gerber_preview(layers, 0, green, 1000, 600);
  ASSERT_TRUE(top) << top.error().text();
  const std::vector<std::string> got = probe(*top, {{17, 3},      // mask body
                                                    {3, 3},       // copper under the mask
                                                    {12, 4},      // finish in the opening
                                                    {9.5, 1.5},   // laminate in the opening
                                                    {18, 8.5},    // silkscreen under the mask
                                                    {12, 6.7},    // silkscreen in the opening
                                                    {4, 4},       // the hole
                                                    {-0.3, 5}});  // off the board
  const std::vector<std::string> want = {
      std::to_string(top->width) + " " + std::to_string(top->height) + " RGBA",
      rgba({16, 94, 52}),
      rgba({60, 115, 67}),
      rgba({196, 198, 202}),
      rgba({206, 188, 132}),
      rgba({246, 246, 240}),
      rgba({206, 188, 132}),
      "0 0 0 0",
      "0 0 0 0"};
  EXPECT_EQ(got, want);

  // With a background the hole is painted in it; a clear mask shows laminate and copper.
  PreviewStyle clear{
      .has_background = 1, .background = {10, 20, 30}, .silk = 2, .finish = 2, .mask = 9};
  auto clear_top = render_gerber_preview(layers, 0, clear, 1000, 600);
  ASSERT_TRUE(clear_top);
  EXPECT_EQ(probe(*clear_top, {{4, 4}, {17, 3}, {3, 3}, {12, 4}, {18, 8.5}, {-0.3, 5}}),
            (std::vector<std::string>{
                std::to_string(top->width) + " " + std::to_string(top->height) + " RGBA",
                rgba({10, 20, 30}), rgba({206, 188, 132}), rgba({196, 124, 72}),
                rgba({214, 172, 66}), rgba({236, 204, 44}), rgba({10, 20, 30})}));

  // The bottom, seen from below, has no mask image: its copper stays in the under-mask
  // colour, and its pad at the right edge lands on the picture's left.
  auto bottom = render_gerber_preview(layers, 1, green, 1000, 600);
  ASSERT_TRUE(bottom);
  const std::vector<std::string> b = probe(*bottom, {{18, 3}, {10, 5}});
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[1], rgba({60, 115, 67}));
  EXPECT_EQ(b[2], rgba({16, 94, 52}));
  EXPECT_LT((bottom->left_x / 1e6 - 18) * bottom->pixels_per_mm, bottom->width / 4.0);
}

TEST(Preview, WithoutMaskOrOutline) {
  if (python_with_pil().empty() || !have_pngcheck())
    GTEST_SKIP() << "python3-pil or pngcheck is missing (scripts/setup.sh)";
  // No outline: the grown extent is the board, body everywhere, the edge on the border.
  PreviewLayers l;
  l.top_copper = rect_mm(0, 0, 10, 10);
  l.top_silk = rect_mm(2, 2, 4, 4);
  auto pic = render_gerber_preview(l, 0, {}, 200, 200);
  ASSERT_TRUE(pic);
  // The extent is (-0.2, -0.2)-(10.2, 10.2); a corner pixel is the edge stroke's colour.
  const std::vector<std::string> got = probe(*pic, {{-0.199, 10.199}, {3, 3}, {6, 6}});
  EXPECT_EQ(got, (std::vector<std::string>{"200 200 RGBA", rgba({206, 188, 132}),
                                           rgba({246, 246, 240}), rgba({60, 115, 67})}));
}

TEST(Preview, LayerPicture) {
  if (python_with_pil().empty() || !have_pngcheck())
    GTEST_SKIP() << "python3-pil or pngcheck is missing (scripts/setup.sh)";
  // Sides of 2^23 and 2^22 nm, so the scale and the picture's size are exact.
  const Rect extent{0, 0, 8'388'608, 4'194'304};
  auto empty = render_layer_picture({}, extent, 100, 100, 0x0000FF, 0x203040, false);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->left_x, 0);
  EXPECT_EQ(empty->top_y, 4'194'304);
  EXPECT_EQ(probe(*empty, {{1, 1}, {8.3, 4.1}}),
            (std::vector<std::string>{"100 50 RGBA", "64 48 32 255", "64 48 32 255"}));
  auto drawn = render_layer_picture(rect_mm(0, 0, 2, 5), extent, 100, 100, 0x0000FF, 0, true);
  ASSERT_TRUE(drawn);
  EXPECT_EQ(drawn->left_x, 8'388'608);
  // Mirrored: the strip at the left of the board is on the picture's right.
  EXPECT_EQ(probe(*drawn, {{1, 2}, {8, 2}}),
            (std::vector<std::string>{"100 50 RGBA", "255 0 0 255", "0 0 0 255"}));
}

}  // namespace
}  // namespace kv_gerber
