#include "kv-render/view3d.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include <tbb/global_control.h>

#include "kv-render/png.hpp"
#include "readback.hpp"

namespace kv_render {
namespace {

using VIEW3D_K = ViewDirection::Kind;

// An axis-aligned box of 12 triangles as its own group.
void add_box(Mesh3d& m, std::string name, std::string label, std::array<float, 3> lo, std::array<float, 3> hi) {
  const auto base = static_cast<std::uint32_t>(m.positions.size() / 3);
  const auto first = static_cast<std::uint32_t>(m.indices.size() / 3);
  for (int k = 0; k < 8; ++k) {
    m.positions.push_back((k & 1) ? hi[0] : lo[0]);
    m.positions.push_back((k & 2) ? hi[1] : lo[1]);
    m.positions.push_back((k & 4) ? hi[2] : lo[2]);
  }
  const std::uint32_t faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  for (const auto& f : faces) {
    for (std::uint32_t i : {f[0], f[1], f[2], f[0], f[2], f[3]}) m.indices.push_back(base + i);
  }
  m.groups.push_back({std::move(name), std::move(label), first, first + 12});
}

// A board slab 40 × 20 × 1.6 mm and two parts on it.
Mesh3d hand_mesh() {
  Mesh3d m;
  add_box(m, "board", "", {0, 0, 0}, {40, 20, 1.6f});
  add_box(m, "mcu/rp2040", "U1", {10, 5, 1.6f}, {17, 12, 2.6f});
  add_box(m, "led", "D1", {30, 8, 1.6f}, {31, 9, 2.2f});
  m.colors.kind = MeshColors::Kind::PerTriangle;
  for (std::size_t t = 0; t < 36; ++t) m.colors.list.push_back(t < 12 ? Rgb8{29, 107, 70} : t < 24 ? Rgb8{30, 30, 30} : Rgb8{250, 250, 250});
  return m;
}

TEST(View3d, Messages) {
  const Mesh3d good = hand_mesh();
  struct Row {
    const char* what;
    std::function<void(Mesh3d&, View3dRequest&)> change;
    const char* message;
  } rows[] = {
      {"small", [](Mesh3d&, View3dRequest& r) { r.width = 63; }, "A picture is 64 to 4096 pixels a side; 63 \u00d7 600 was asked for."},
      {"large", [](Mesh3d&, View3dRequest& r) { r.height = 4097; }, "A picture is 64 to 4096 pixels a side; 800 \u00d7 4097 was asked for."},
      {"indices", [](Mesh3d& m, View3dRequest&) { m.indices.push_back(0); }, "The 3D mesh is malformed: its indices aren't whole triangles."},
      {"past", [](Mesh3d& m, View3dRequest&) { m.indices[4] = static_cast<std::uint32_t>(m.positions.size() / 3); },
       "The 3D mesh is malformed: an index points past its vertices."},
      {"nan", [](Mesh3d& m, View3dRequest&) { m.positions[5] = std::numeric_limits<float>::quiet_NaN(); },
       "The 3D mesh is malformed: a vertex isn't a finite position."},
      {"colours first", [](Mesh3d& m, View3dRequest&) { m.colors.list.pop_back(); m.normals = std::vector<float>(3); },
       "The 3D mesh is malformed: it doesn't have a color per triangle."},
      {"vertex colours", [](Mesh3d& m, View3dRequest&) { m.colors.kind = MeshColors::Kind::PerVertex; },
       "The 3D mesh is malformed: it doesn't have a color per vertex."},
      {"normals", [](Mesh3d& m, View3dRequest&) { m.normals = std::vector<float>(3); },
       "The 3D mesh is malformed: it doesn't have a normal per vertex."},
      {"groups", [](Mesh3d& m, View3dRequest&) { m.groups[1].end_triangle = 37; },
       "The 3D mesh is malformed: a group runs past its triangles."},
      {"angles", [](Mesh3d&, View3dRequest& r) { r.direction = {VIEW3D_K::Angles, 0, -90.5}; },
       "`azimuth` is in degrees; `elevation` is between -90 and 90 degrees."},
      {"angles nan", [](Mesh3d&, View3dRequest& r) { r.direction = {VIEW3D_K::Angles, std::nan(""), 0}; },
       "`azimuth` is in degrees; `elevation` is between -90 and 90 degrees."},
      {"part", [](Mesh3d&, View3dRequest& r) { r.parts = {"U2"}; }, "There's no part `U2` in the 3D board. Did you mean `U1` or `D1`?"},
      {"part before empty", [](Mesh3d& m, View3dRequest& r) { m = Mesh3d{}; r.focus = "U1"; },
       "There's no part `U1` in the 3D board."},
      {"empty", [](Mesh3d& m, View3dRequest&) { m = Mesh3d{}; }, "The 3D board has nothing in it to draw."},
      {"no triangles", [](Mesh3d& m, View3dRequest& r) { m.groups[2].first_triangle = m.groups[2].end_triangle; r.focus = "led"; },
       "That part has no triangles to zoom to."},
      {"memory", [](Mesh3d&, View3dRequest& r) { r.width = r.height = 4096; },
       "A 4096 \u00d7 4096 3D view would need more than 256 MiB of working memory; ask for a smaller picture."},
  };
  for (const Row& row : rows) {
    Mesh3d m = good;
    View3dRequest r;
    row.change(m, r);
    const auto got = render_view3d(m, r);
    ASSERT_FALSE(got) << row.what;
    EXPECT_EQ(got.error(), row.message) << row.what;
  }
  View3dRequest edge;
  edge.width = 64;
  edge.height = 4096 / 8;
  EXPECT_TRUE(render_view3d(good, edge));
}

TEST(View3d, Cameras) {
  const auto iso = *camera_for({VIEW3D_K::Iso});
  EXPECT_EQ(iso.label, "ISO");
  EXPECT_FALSE(iso.axis_aligned);
  const double t = std::sqrt(19.0 * 19 + 27 * 27 + 21 * 21), rr = std::sqrt(27.0 * 27 + 19 * 19);
  EXPECT_NEAR(iso.toward.x, 19 / t, 1e-15);
  EXPECT_NEAR(iso.toward.y, -27 / t, 1e-15);
  EXPECT_NEAR(iso.right.x, 27 / rr, 1e-15);
  EXPECT_NEAR(iso.up.z, iso.toward.x * iso.right.y - iso.toward.y * iso.right.x, 1e-15);
  const auto down = *camera_for({VIEW3D_K::Angles, 123, 90});
  EXPECT_EQ(down.right, (Vec3{1, 0, 0}));
  EXPECT_NEAR(down.up.y, 1, 1e-12);
  EXPECT_FALSE(down.axis_aligned);
  const auto below = *camera_for({VIEW3D_K::Angles, 0, -90});
  EXPECT_EQ(below.right, (Vec3{1, 0, 0}));
  EXPECT_NEAR(below.up.y, -1, 1e-12);
  EXPECT_NEAR(below.toward.z, -1, 1e-12);
  const auto front = *camera_for({VIEW3D_K::Angles, 0, 0});
  EXPECT_EQ(front.label, "AZIMUTH 0 ELEVATION 0");
  EXPECT_NEAR(front.toward.y, -1, 1e-12);
  EXPECT_NEAR(front.right.x, 1, 1e-12);
  EXPECT_NEAR(front.up.z, 1, 1e-12);
  const auto side = *camera_for({VIEW3D_K::Angles, 90, 0});
  EXPECT_NEAR(side.toward.x, 1, 1e-12);
}

TEST(View3d, GridMappings) {
  const PictureLayout l = picture_layout(800, 600, true);
  struct Row {
    VIEW3D_K kind;
    char h;
    int hs;
    char v;
    int vs;
  } rows[] = {{VIEW3D_K::Top, 'x', 1, 'y', 1},  {VIEW3D_K::Bottom, 'x', -1, 'y', 1}, {VIEW3D_K::Front, 'x', 1, 'z', 1},
              {VIEW3D_K::Back, 'x', -1, 'z', 1}, {VIEW3D_K::Left, 'y', -1, 'z', 1},  {VIEW3D_K::Right, 'y', 1, 'z', 1}};
  for (const auto& r : rows) {
    const auto g = grid_mapping(*camera_for({r.kind}), l, 3, 4, 10);
    EXPECT_EQ(g.horizontal, r.h);
    EXPECT_EQ(g.horizontal_sign, r.hs);
    EXPECT_EQ(g.vertical, r.v);
    EXPECT_EQ(g.vertical_sign, r.vs);
    EXPECT_DOUBLE_EQ(g.view.sx, r.hs * 10.0);
    EXPECT_DOUBLE_EQ(g.view.sy, -r.vs * 10.0);
  }
  // 800 × 600 leaves a 757 × 548 plot in an axis view.
  EXPECT_EQ(l.plot_left, 43);
  EXPECT_EQ(l.plot_bottom - l.plot_top, 548);
}

// Every sample against every triangle, in triangle order.
SampleGrid brute_force(std::span<const ProjectedVertex> v, std::span<const std::uint32_t> idx, std::size_t w2,
                       std::size_t h2) {
  SampleGrid g{w2, h2, std::vector<double>(w2 * h2, -std::numeric_limits<double>::infinity()),
               std::vector<std::uint32_t>(w2 * h2, kNoTriangle)};
  for (std::size_t t = 0; t < idx.size() / 3; ++t) {
    const auto &a = v[idx[3 * t]], &b = v[idx[3 * t + 1]], &c = v[idx[3 * t + 2]];
    const double area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (std::abs(area) < 1e-12) continue;
    for (std::size_t j = 0; j < h2; ++j)
      for (std::size_t i = 0; i < w2; ++i) {
        const double x = i + 0.5, y = j + 0.5;
        const double l1 = ((x - a.x) * (c.y - a.y) - (c.x - a.x) * (y - a.y)) / area;
        const double l2 = ((b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y)) / area;
        const double l0 = 1 - l1 - l2;
        if (l0 < -1e-9 || l1 < -1e-9 || l2 < -1e-9) continue;
        const double d = l0 * a.depth + l1 * b.depth + l2 * c.depth;
        if (d > g.depth[j * w2 + i]) g.depth[j * w2 + i] = d, g.triangle[j * w2 + i] = static_cast<std::uint32_t>(t);
      }
  }
  return g;
}

TEST(View3d, RasteriserMatchesBruteForce) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> pos(-3, 37), dep(-5, 5);
  for (int round = 0; round < 40; ++round) {
    std::vector<ProjectedVertex> v;
    std::vector<std::uint32_t> idx;
    for (int i = 0; i < 30; ++i) v.push_back({pos(rng), pos(rng), dep(rng)});
    // Shared vertices and snapped ones give shared edges and exact sample-centre hits.
    for (auto& p : v)
      if (rng() % 3 == 0) p.x = std::floor(p.x) + 0.5, p.y = std::floor(p.y);
    for (int t = 0; t < 25; ++t)
      for (int k = 0; k < 3; ++k) idx.push_back(static_cast<std::uint32_t>(rng() % v.size()));
    idx.insert(idx.end(), {0, 1, 2, 2, 1, 0});  // one triangle twice: the first keeps every tie
    const std::size_t w2 = 34, h2 = 30 + round % 5;
    const SampleGrid fast = rasterise(v, idx, w2, h2);
    const SampleGrid slow = brute_force(v, idx, w2, h2);
    ASSERT_EQ(fast.triangle, slow.triangle) << round;
    ASSERT_EQ(fast.depth, slow.depth) << round;
  }
}

TEST(View3d, CoplanarPairAndEdgeOn) {
  // Two triangles of one square sharing an edge, then an edge-on one.
  const std::vector<ProjectedVertex> v = {{2, 2, 1}, {12, 2, 1}, {12, 12, 1}, {2, 12, 1}, {5, 0, 2}, {5, 20, 2}};
  const std::vector<std::uint32_t> idx = {0, 1, 2, 0, 2, 3, 4, 5, 4};
  const SampleGrid g = rasterise(v, idx, 16, 16);
  // The diagonal's samples go to the lower-numbered triangle; the edge-on one leaves nothing.
  EXPECT_EQ(g.triangle[5 * 16 + 5], 0u);
  EXPECT_EQ(g.triangle[10 * 16 + 3], 1u);
  for (auto t : g.triangle) EXPECT_NE(t, 2u);
}

TEST(View3d, ShadingOfFacesAndLineColours) {
  Mesh3d m;
  add_box(m, "white", "", {0, 0, 0}, {10, 10, 1});
  m.colors.uniform = {255, 255, 255};
  const auto cam = *camera_for({VIEW3D_K::Top});
  const auto shades = shade_triangles(m, cam);
  // The top faces (normal +Z) are lit 0.32 + 0.68 × 0.7259 + 0.12 = 0.9336; a
  // face pointing away is turned to the viewer.
  for (std::size_t t : {2u, 3u}) {
    EXPECT_NEAR(shades[t].colour[0], 255 * (0.32 + 0.68 * 0.7259008777437409 + 0.12), 1e-3);
    EXPECT_EQ(shades[t].view_normal[2], 1.0f);
  }
  EXPECT_EQ(shades[0].colour, shades[2].colour);  // the bottom face, turned around
  // Zero normals fall back to the triangle's own.
  Mesh3d z = m;
  z.normals = std::vector<float>(z.positions.size(), 0.0f);
  EXPECT_EQ(shade_triangles(z, cam)[2].colour, shades[2].colour);
  // PerVertex colours average with the remainder dropped.
  Mesh3d pv = m;
  pv.colors.kind = MeshColors::Kind::PerVertex;
  pv.colors.list.assign(8, Rgb8{10, 10, 10});
  pv.colors.list[4] = {11, 12, 13};
  const auto s = shade_triangles(pv, cam);
  EXPECT_NEAR(s[2].colour[0] / s[2].colour[1], 1.0, 1e-6);
}

TEST(View3d, VertexColoursAverageWithTheRemainderDropped) {
  // One triangle facing the viewer, lit by 0.32 + 0.68 × 0.7259 + 0.12.
  const double lit = 0.32 + 0.68 * 0.7259008777437409 + 0.12;
  struct Row {
    std::array<Rgb8, 3> corners;
    Rgb8 base;
  } rows[] = {
      // 764 / 3 = 254.67 and 2 / 3 drop to 254 and 0; 31 / 3 to 10.
      {{Rgb8{255, 0, 10}, {255, 1, 10}, {254, 1, 11}}, {254, 0, 10}},
      // Three bright corners: the sum is wider than a channel.
      {{Rgb8{250, 251, 200}, {250, 251, 201}, {250, 252, 201}}, {250, 251, 200}},
      {{Rgb8{0, 0, 0}, {0, 0, 2}, {1, 2, 0}}, {0, 0, 0}},
  };
  const auto cam = *camera_for({VIEW3D_K::Top});
  for (const Row& row : rows) {
    Mesh3d m;
    m.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    m.indices = {0, 1, 2};
    m.colors.kind = MeshColors::Kind::PerVertex;
    m.colors.list.assign(row.corners.begin(), row.corners.end());
    const auto shades = shade_triangles(m, cam);
    ASSERT_EQ(shades.size(), 1u);
    const std::uint8_t want[3] = {row.base.r, row.base.g, row.base.b};
    for (int k = 0; k < 3; ++k)
      EXPECT_FLOAT_EQ(shades[0].colour[k], static_cast<float>(want[k] * lit))
          << int(row.corners[0].r) << " channel " << k;
  }
}

// Two level faces side by side, the right one raised by `step` mm, seen from
// straight above at `scale` px/mm: only a step of more than one pixel's length,
// and never of 0.3 mm or less, draws a line along the seam.
TEST(View3d, DepthStepThresholdFollowsTheScale) {
  struct Row {
    double scale;
    float step;
    bool line;
  } rows[] = {
      {10, 0.25f, false}, {10, 0.35f, true},  // a pixel is 0.1 mm: 0.3 mm rules
      {2, 0.45f, false},  {2, 0.55f, true},   // a pixel is 0.5 mm
  };
  const PictureLayout l = picture_layout(200, 200, false);
  // The square model fits the plot's height less the margin.
  const double room = (l.plot_bottom - l.plot_top) - 1.6 * l.unit;
  for (const Row& row : rows) {
    const float side = static_cast<float>(room / row.scale), half = side / 2, z = row.step;
    Mesh3d m;
    m.positions = {0, 0, 0, half, 0, 0, half, side, 0, 0, side, 0, half, 0, z, side, 0, z, side, side, z, half, side, z};
    m.indices = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    m.colors.uniform = {255, 255, 255};
    auto pic = render_view3d(m, View3dRequest{{VIEW3D_K::Angles, 0, 90}, {}, {}, 200, 200});
    ASSERT_TRUE(pic) << pic.error();
    const auto d = test::checked_decode(pic->png, "view3d_step.png");
    const std::size_t y = static_cast<std::size_t>((l.plot_top + l.plot_bottom) / 2);
    const auto red = [&](std::size_t x) { return d.pixels[(y * d.width + x) * 3]; };
    // The seam lies at the plot's middle column; the model spans 163 px around it.
    int marked = 0;
    for (std::size_t x = 60; x <= 140; ++x) marked += red(x) != red(70);
    EXPECT_EQ(red(70), 238) << row.scale;
    EXPECT_EQ(marked > 0, row.line) << row.scale << " px/mm, step " << row.step << ": " << marked;
  }
}

TEST(View3d, PixelsInsideAndOnTheSilhouette) {
  // A square face from straight above without a grid (elevation 90): at 200 × 200
  // the plot is 200 × 179 below the title and s = 1.63 px/mm, so x = 0 lands at
  // 18.5 px: pixel 18 has its right samples on the face and the left ones not.
  struct Row {
    Rgb8 colour;
    std::array<int, 3> inside, edge;
  } rows[] = {
      // White: 255 × 0.9336 inside; dark lines at the silhouette, blended by 2 of 4 samples.
      {{255, 255, 255}, {238, 238, 238}, {137, 145, 142}},
      // Black: light lines.
      {{0, 0, 0}, {0, 0, 0}, {225, 230, 225}},
  };
  for (const Row& row : rows) {
    Mesh3d m;
    m.positions = {0, 0, 0, 100, 0, 0, 100, 100, 0, 0, 100, 0};
    m.indices = {0, 1, 2, 0, 2, 3};
    m.colors.uniform = row.colour;
    auto pic = render_view3d(m, View3dRequest{{VIEW3D_K::Angles, 0, 90}, {}, {}, 200, 200});
    ASSERT_TRUE(pic) << pic.error();
    const auto d = test::checked_decode(pic->png, "view3d_probe.png");
    ASSERT_EQ(d.width, 200u);
    const auto px = [&](int x, int y) {
      const std::size_t i = (static_cast<std::size_t>(y) * d.width + x) * 3;
      return std::array<int, 3>{d.pixels[i], d.pixels[i + 1], d.pixels[i + 2]};
    };
    EXPECT_EQ(px(100, 110), row.inside);
    EXPECT_EQ(px(18, 110), row.edge);
    EXPECT_EQ(px(17, 110), (std::array<int, 3>{236, 238, 234}));  // no samples: the background untouched
  }
}

// A pixel moves n/4 of the way from what lies under it to the mean of its n counted
// samples, halves rounded away from zero. A half-covered pixel cannot come out of a
// whole picture without a silhouette line, so the blend is checked on its own.
TEST(View3d, PixelBlendOfCountedSamples) {
  struct Row {
    std::array<double, 3> under;
    std::array<double, 3> sample;
    int n;
    std::array<int, 3> want;
  } rows[] = {
      // Half covered by a white face over the background: 245.5, 246.5, 244.5.
      {{236, 238, 234}, {255, 255, 255}, 2, {246, 247, 245}},
      {{236, 238, 234}, {255, 255, 255}, 1, {241, 242, 239}},
      {{236, 238, 234}, {10.4f, 0.5f, 200.5f}, 4, {10, 1, 201}},
      {{0, 0, 0}, {38, 52, 50}, 3, {29, 39, 38}},
      {{255, 255, 255}, {255, 255, 255}, 4, {255, 255, 255}},
  };
  for (const Row& row : rows) {
    const double under[3] = {row.under[0], row.under[1], row.under[2]};
    const double sum[3] = {row.sample[0] * row.n, row.sample[1] * row.n, row.sample[2] * row.n};
    const auto got = blend_samples(under, sum, row.n);
    EXPECT_EQ((std::array<int, 3>{got[0], got[1], got[2]}), row.want) << row.n << " samples";
  }
}

TEST(View3d, HiddenOutlinedPartShowsNoMagenta) {
  Mesh3d m;
  add_box(m, "cover", "", {0, 0, 5}, {20, 20, 6});
  add_box(m, "hidden", "U9", {5, 5, 0}, {10, 10, 1});
  m.colors.uniform = {90, 90, 90};
  View3dRequest r{{VIEW3D_K::Top}, {"U9"}, {}, 200, 200};
  auto pic = render_view3d(m, r);
  ASSERT_TRUE(pic);
  const auto d = test::checked_decode(pic->png, "view3d_hidden.png");
  for (std::size_t i = 0; i + 2 < d.pixels.size(); i += 3)
    ASSERT_FALSE(d.pixels[i] > 200 && d.pixels[i + 1] < 40 && d.pixels[i + 2] > 90) << i / 3;
  // Seen from below the outlined part is in front and gets its band.
  r.direction = {VIEW3D_K::Bottom};
  pic = render_view3d(m, r);
  const auto b = test::checked_decode(pic->png, "view3d_shown.png");
  std::size_t magenta = 0;
  for (std::size_t i = 0; i + 2 < b.pixels.size(); i += 3)
    magenta += b.pixels[i] == 230 && b.pixels[i + 1] == 0 && b.pixels[i + 2] == 126;
  EXPECT_GT(magenta, 20u);
}

TEST(View3d, CaptionAndLegend) {
  const Mesh3d m = hand_mesh();
  View3dRequest r;
  r.direction = {VIEW3D_K::Iso};
  r.parts = {"d1", "U1"};
  r.focus = " u1 ";
  auto pic = render_view3d(m, r);
  ASSERT_TRUE(pic) << pic.error();
  EXPECT_EQ(pic->caption, "ISO \u00b7 ZOOM U1");
  const std::string want =
      "Three-quarter view from the front right, above (azimuth 35\u00b0, elevation 32\u00b0) of the board in 3D, "
      "orthographic.\n"
      "Each surface in its own color, flat-lit from the upper left; dark lines (light on dark surfaces) mark "
      "silhouettes, steps in depth and sharp creases. The arrows in the corner are the X (red), Y (green) and Z "
      "(blue) axes; a circled dot is an axis pointing at the viewer, a circled cross one pointing away.\n"
      "Zoomed to U1 (`mcu/rp2040`), outlined in magenta; it spans 7 \u00d7 7 \u00d7 1 mm (x 10 to 17, y 5 to 12, z 1.6 "
      "to 2.6).\n"
      "Outlined in magenta: D1 (`led`).\n"
      "The model: 36 triangles spanning 40 \u00d7 20 \u00d7 2.6 mm.";
  EXPECT_EQ(pic->legend, want);
  r = View3dRequest{};
  r.direction = {VIEW3D_K::Bottom};
  r.parts = {"U1"};
  r.focus = "mcu/rp2040";
  pic = render_view3d(m, r);
  ASSERT_TRUE(pic);
  EXPECT_TRUE(pic->caption.starts_with("BOTTOM (TURNED OVER) \u00b7 ZOOM U1 \u00b7 GRID ")) << pic->caption;
  EXPECT_EQ(pic->legend.find("Outlined in magenta:"), std::string::npos);  // only the focus part
  EXPECT_NE(pic->legend.find("the rulers give x coordinates along the bottom and y coordinates up the side"),
            std::string::npos);
}

TEST(View3d, SameBytesOnOneAndSixteenThreads) {
  const Mesh3d m = hand_mesh();
  for (VIEW3D_K kind : {VIEW3D_K::Top, VIEW3D_K::Iso}) {
    View3dRequest r;
    r.direction = {kind};
    r.parts = {"U1"};
    std::vector<std::uint8_t> one, many;
    {
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
      one = render_view3d(m, r)->png;
    }
    {
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 16);
      many = render_view3d(m, r)->png;
    }
    EXPECT_EQ(one, many);
  }
}

}  // namespace
}  // namespace kv_render
