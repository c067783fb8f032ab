#include "kv-render/view3d.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "kv-model/text.hpp"
#include "kv-render/canvas.hpp"
#include "kv-render/font.hpp"
#include "kv-render/names.hpp"
#include "kv-render/parallel.hpp"
#include "kv-render/png.hpp"

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

namespace kv_render {

std::array<std::uint8_t, 3> blend_samples(const double (&under)[3], const double (&sum)[3], int n) {
  std::array<std::uint8_t, 3> out{};
  for (int k = 0; k < 3; ++k) {
    const double mean = sum[k] / n;
    out[k] = static_cast<std::uint8_t>(std::min(std::round(under[k] + (mean - under[k]) * n / 4.0), 255.0));
  }
  return out;
}

namespace {

constexpr std::uint32_t kLeastSide = 64, kMostSide = 4096;
// The two sample buffers may take at most this much.
constexpr double kMostBufferBytes = 256.0 * 1024 * 1024;
constexpr Rgba kBackground{236, 238, 234, 255};
constexpr Rgba kGrid{213, 219, 212, 255};
constexpr Rgba kGridAxis{179, 189, 180, 255};
constexpr std::array<float, 3> kMagenta{230, 0, 126};
constexpr std::array<float, 3> kLightLine{214, 222, 216};
constexpr std::array<float, 3> kDarkLine{38, 52, 50};
constexpr float kCos40 = 0.76604444f;
constexpr std::string_view kDot = " \u00b7 ";

double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 normalise(const Vec3& v) {
  const double l = std::sqrt(dot(v, v));
  return l == 0 ? v : Vec3{v.x / l, v.y / l, v.z / l};
}

Vec3 position(const Mesh3d& m, std::size_t v) {
  return {m.positions[3 * v], m.positions[3 * v + 1], m.positions[3 * v + 2]};
}

// A double kept within what an index may hold before it is cut to one.
std::int64_t to_index(double v) {
  if (!(v > -1e15)) return -1'000'000'000'000'000;
  if (v > 1e15) return 1'000'000'000'000'000;
  return static_cast<std::int64_t>(v);
}

struct Resolve {
  const SampleGrid* grid;
  std::span<const TriangleShade> shades;
  std::span<const std::uint8_t> outlined;
  double depth_step;
  std::size_t plot_left, plot_width;

  std::uint32_t at(std::int64_t i, std::int64_t j) const {
    if (i < 0 || j < 0 || i >= static_cast<std::int64_t>(grid->w2) || j >= static_cast<std::int64_t>(grid->h2))
      return kNoTriangle - 1;  // outside: no neighbour to test
    return grid->triangle[static_cast<std::size_t>(j) * grid->w2 + static_cast<std::size_t>(i)];
  }

  bool outline_at(std::int64_t i, std::int64_t j, std::int64_t k) const {
    const std::int64_t n[4][2] = {{i - k, j}, {i + k, j}, {i, j - k}, {i, j + k}};
    for (const auto& p : n) {
      const std::uint32_t t = at(p[0], p[1]);
      if (t == kNoTriangle - 1) continue;
      if (t == kNoTriangle || !outlined[t]) return true;
    }
    return false;
  }

  bool edge_at(std::int64_t i, std::int64_t j, std::uint32_t t) const {
    const double d = grid->depth[static_cast<std::size_t>(j) * grid->w2 + static_cast<std::size_t>(i)];
    const std::int64_t n[4][2] = {{i - 1, j}, {i + 1, j}, {i, j - 1}, {i, j + 1}};
    for (const auto& p : n) {
      const std::uint32_t u = at(p[0], p[1]);
      if (u == kNoTriangle - 1) continue;
      if (u == kNoTriangle) return true;
      const double du = grid->depth[static_cast<std::size_t>(p[1]) * grid->w2 + static_cast<std::size_t>(p[0])];
      if (std::abs(du - d) > depth_step) return true;
      const auto& a = shades[u].view_normal;
      const auto& b = shades[t].view_normal;
      if (a[0] * b[0] + a[1] * b[1] + a[2] * b[2] < kCos40) return true;
    }
    return false;
  }

  std::array<float, 3> sample_colour(std::int64_t i, std::int64_t j, std::uint32_t t) const {
    if (outlined[t])
      for (std::int64_t k = 1; k <= 5; ++k)
        if (outline_at(i, j, k)) return kMagenta;
    if (edge_at(i, j, t)) {
      const auto& c = shades[t].colour;
      const float y = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
      return y < 60 ? kLightLine : kDarkLine;
    }
    return shades[t].colour;
  }

  void row(std::size_t y, std::size_t plot_top, std::span<std::uint32_t> pixels) const {
    const std::int64_t j0 = 2 * static_cast<std::int64_t>(y - plot_top);
    for (std::size_t x = 0; x < plot_width && plot_left + x < pixels.size(); ++x) {
      const std::int64_t i0 = 2 * static_cast<std::int64_t>(x);
      double sum[3] = {0, 0, 0};
      int n = 0;
      for (int dj = 0; dj < 2; ++dj)
        for (int di = 0; di < 2; ++di) {
          const std::uint32_t t = at(i0 + di, j0 + dj);
          if (t == kNoTriangle || t == kNoTriangle - 1) continue;
          const auto c = sample_colour(i0 + di, j0 + dj, t);
          for (int k = 0; k < 3; ++k) sum[k] += c[k];
          ++n;
        }
      if (n == 0) continue;
      std::uint32_t& word = pixels[plot_left + x];
      const double cur[3] = {static_cast<double>((word >> 16) & 0xFF), static_cast<double>((word >> 8) & 0xFF),
                             static_cast<double>(word & 0xFF)};
      const auto out = blend_samples(cur, sum, n);
      word = 0xFF000000u | std::uint32_t{out[0]} << 16 | std::uint32_t{out[1]} << 8 | out[2];
    }
  }
};

void draw_axis_gizmo(Canvas& canvas, const PictureLayout& l, const Camera3d& cam) {
  const float u = l.unit;
  const float c = std::round(2.6f * u);
  const float cx = l.plot_left + 2.1f * u + c, cy = l.plot_bottom - 2.1f * u - c;
  const float half = c + 1.6f * u;
  canvas.rounded_box({cx - half, cy - half, cx + half, cy + half}, 6, Rgba{255, 255, 255, 209});
  struct Axis {
    Vec3 dir;
    Rgba colour;
    const char* name;
    double depth;
  };
  Axis axes[] = {{{1, 0, 0}, {211, 47, 47, 255}, "X", cam.toward.x},
                 {{0, 1, 0}, {46, 125, 50, 255}, "Y", cam.toward.y},
                 {{0, 0, 1}, {21, 101, 192, 255}, "Z", cam.toward.z}};
  std::stable_sort(std::begin(axes), std::end(axes), [](const Axis& a, const Axis& b) { return a.depth < b.depth; });
  for (const Axis& a : axes) {
    const float dx = static_cast<float>(dot(a.dir, cam.right)), dy = static_cast<float>(dot(a.dir, cam.up));
    const TextStyle style{.size = 0.9f * u, .colour = a.colour, .bold = true};
    if (std::sqrt(dx * dx + dy * dy) < 0.3f) {
      const float r = 0.55f * u;
      canvas.dot(cx, cy, r + 1.4f, a.colour);
      canvas.dot(cx, cy, r, Rgba{255, 255, 255, 255});
      if (a.depth > 0) {
        canvas.dot(cx, cy, 0.35f * r, a.colour);
      } else {
        const float q = 0.33f * u;
        canvas.line(cx - q, cy - q, cx + q, cy + q, a.colour, 1.4f);
        canvas.line(cx - q, cy + q, cx + q, cy - q, a.colour, 1.4f);
      }
      canvas.text(a.name, cx + r + 4, cy + r + 2, AlignLeft, style);
    } else {
      canvas.arrow(cx, cy, cx + c * dx, cy - c * dy, a.colour, a.name, style);
    }
  }
}

}  // namespace

std::string mesh_fault(const Mesh3d& m) {
  const std::size_t vertices = m.positions.size() / 3;
  const std::size_t triangles = m.indices.size() / 3;
  if (m.indices.size() % 3 != 0) return "its indices aren't whole triangles";
  for (std::uint32_t i : m.indices)
    if (i >= vertices) return "an index points past its vertices";
  for (std::size_t i = 0; i < 3 * vertices; ++i)
    if (!std::isfinite(m.positions[i])) return "a vertex isn't a finite position";
  if (m.colors.kind == MeshColors::Kind::PerVertex && m.colors.list.size() != vertices)
    return "it doesn't have a color per vertex";
  if (m.colors.kind == MeshColors::Kind::PerTriangle && m.colors.list.size() != triangles)
    return "it doesn't have a color per triangle";
  if (m.normals && m.normals->size() != 3 * vertices) return "it doesn't have a normal per vertex";
  for (const MeshGroup& g : m.groups)
    if (g.end_triangle > triangles) return "a group runs past its triangles";
  return {};
}

std::expected<Camera3d, std::string> camera_for(const ViewDirection& d) {
  using K = ViewDirection::Kind;
  switch (d.kind) {
    case K::Top:
      return Camera3d{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, true, "TOP",
                      "TOP view (looking down at the top side; right = +X, up = +Y)"};
    case K::Bottom:
      return Camera3d{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, true, "BOTTOM (TURNED OVER)",
                      "BOTTOM view (looking up at the bottom side, the board turned over left to right as the bottom "
                      "board view shows it; right = -X, up = +Y)"};
    case K::Front:
      return Camera3d{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, true, "FRONT",
                      "FRONT view (looking toward +Y at the board's lower edge; right = +X, up = +Z)"};
    case K::Back:
      return Camera3d{{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, true, "BACK",
                      "BACK view (looking toward -Y at the board's upper edge; right = -X, up = +Z)"};
    case K::Left:
      return Camera3d{{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}, true, "LEFT",
                      "LEFT view (looking toward +X at the board's left edge; right = -Y, up = +Z)"};
    case K::Right:
      return Camera3d{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}, true, "RIGHT",
                      "RIGHT view (looking toward -X at the board's right edge; right = +Y, up = +Z)"};
    case K::Iso:
      return Camera3d{{0.8178064193007666, 0.5754934061746134, 0},
                      {-0.30886738512754514, 0.4389168104444063, 0.8437730571153489},
                      {0.48558583067767885, -0.6900430225419648, 0.5367001286437504},
                      false,
                      "ISO",
                      "Three-quarter view from the front right, above (azimuth 35\u00b0, elevation 32\u00b0)"};
    case K::Angles: break;
  }
  if (!std::isfinite(d.azimuth) || !std::isfinite(d.elevation) || std::abs(d.elevation) > 90)
    return std::unexpected(std::string("`azimuth` is in degrees; `elevation` is between -90 and 90 degrees."));
  const double a = d.azimuth * 0.017453292519943295, e = d.elevation * 0.017453292519943295;
  Camera3d cam;
  cam.toward = normalise({std::sin(a) * std::cos(e), -std::cos(a) * std::cos(e), std::sin(e)});
  cam.right = std::abs(cam.toward.z) > 0.999 ? Vec3{1, 0, 0} : normalise({-cam.toward.y, cam.toward.x, 0});
  cam.up = cross(cam.toward, cam.right);
  cam.axis_aligned = false;
  const std::string az = format_mm(d.azimuth), el = format_mm(d.elevation);
  cam.label = "AZIMUTH " + az + " ELEVATION " + el;
  cam.phrase = "View from azimuth " + az + "\u00b0, elevation " + el +
               "\u00b0 (azimuth 0 looks from the front, 90 from the right side; elevation 90 looks straight down)";
  return cam;
}

std::expected<std::vector<std::size_t>, std::string> find_mesh_parts(const Mesh3d& m, std::string_view raw) {
  const std::string_view name = kv_model::trim_white_space(raw);
  std::vector<std::size_t> out;
  for (std::size_t g = 0; g < m.groups.size(); ++g)
    if (m.groups[g].name == name || (!m.groups[g].label.empty() && m.groups[g].label == name)) out.push_back(g);
  if (out.empty())
    for (std::size_t g = 0; g < m.groups.size(); ++g)
      if (kv_model::ascii_equal_ignoring_case(m.groups[g].name, name) ||
          (!m.groups[g].label.empty() && kv_model::ascii_equal_ignoring_case(m.groups[g].label, name)))
        out.push_back(g);
  if (!out.empty()) return out;
  std::vector<std::string_view> names;
  for (const auto& g : m.groups) {
    names.push_back(g.name);
    if (!g.label.empty()) names.push_back(g.label);
  }
  return std::unexpected("There's no part `" + std::string(name) + "` in the 3D board." +
                         did_you_mean(name, std::span<const std::string_view>(names)));
}

std::optional<Box3> mesh_bounds(const Mesh3d& m,
                                std::optional<std::span<const std::pair<std::uint32_t, std::uint32_t>>> ranges) {
  std::optional<Box3> box;
  const auto take = [&](std::size_t v) {
    const double p[3] = {m.positions[3 * v], m.positions[3 * v + 1], m.positions[3 * v + 2]};
    if (!box) {
      box = Box3{{p[0], p[1], p[2]}, {p[0], p[1], p[2]}};
      return;
    }
    for (int k = 0; k < 3; ++k) {
      box->min[k] = std::min(box->min[k], p[k]);
      box->max[k] = std::max(box->max[k], p[k]);
    }
  };
  if (!ranges) {
    for (std::size_t v = 0; v < m.positions.size() / 3; ++v) take(v);
    return box;
  }
  const std::size_t triangles = m.indices.size() / 3;
  for (const auto& [first, end] : *ranges)
    for (std::size_t t = first; t < end && t < triangles; ++t)
      for (int k = 0; k < 3; ++k) take(m.indices[3 * t + k]);
  return box;
}

std::string group_phrase(const Mesh3d& m, std::size_t g) {
  const MeshGroup& group = m.groups[g];
  if (group.label.empty() || group.label == group.name) return "`" + group.name + "`";
  return group.label + " (`" + group.name + "`)";
}

std::string size_phrase(const Box3& b) {
  return format_mm(b.max[0] - b.min[0]) + " \u00d7 " + format_mm(b.max[1] - b.min[1]) + " \u00d7 " +
         format_mm(b.max[2] - b.min[2]) + " mm";
}

namespace {

// Draws the triangles `next` hands out, in the order it hands them, into one
// band; later triangles win only when strictly nearer, so the order decides ties.
template <class Next>
void rasterise_band_in_order(std::span<const ProjectedVertex> v, std::span<const std::uint32_t> indices,
                             std::size_t w2, std::size_t first_row, std::span<double> depth,
                             std::span<std::uint32_t> triangles, Next next) {
  if (w2 == 0) return;
  const std::int64_t band_first = static_cast<std::int64_t>(first_row);
  const std::int64_t band_last = band_first + static_cast<std::int64_t>(depth.size() / w2) - 1;
  for (std::optional<std::size_t> at = next(); at; at = next()) {
    const std::size_t t = *at;
    const ProjectedVertex& p0 = v[indices[3 * t]];
    const ProjectedVertex& p1 = v[indices[3 * t + 1]];
    const ProjectedVertex& p2 = v[indices[3 * t + 2]];
    const double area = (p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y);
    if (std::abs(area) < 1e-12 || !std::isfinite(area)) continue;
    const double min_y = std::min({p0.y, p1.y, p2.y}), max_y = std::max({p0.y, p1.y, p2.y});
    const std::int64_t row_lo = std::max(to_index(std::floor(min_y)), band_first);
    const std::int64_t row_hi = std::min(to_index(std::ceil(max_y)), band_last);
    if (row_lo > row_hi) continue;
    const double min_x = std::min({p0.x, p1.x, p2.x}), max_x = std::max({p0.x, p1.x, p2.x});
    const std::int64_t col_lo = std::max<std::int64_t>(to_index(std::floor(min_x)), 0);
    const std::int64_t col_hi = std::min(to_index(std::ceil(max_x)), static_cast<std::int64_t>(w2) - 1);
    if (col_lo > col_hi) continue;
    const ProjectedVertex* e[3][2] = {{&p0, &p1}, {&p1, &p2}, {&p2, &p0}};
    for (std::int64_t j = row_lo; j <= row_hi; ++j) {
      const double yc = static_cast<double>(j) + 0.5;
      double span_lo = std::numeric_limits<double>::infinity(), span_hi = -span_lo;
      for (const auto& edge : e) {
        const ProjectedVertex& a = *edge[0];
        const ProjectedVertex& b = *edge[1];
        if (yc < std::min(a.y, b.y) - 1e-7 || yc > std::max(a.y, b.y) + 1e-7) continue;
        const double dy = b.y - a.y;
        if (std::abs(dy) < 1e-12) {
          span_lo = std::min({span_lo, a.x, b.x});
          span_hi = std::max({span_hi, a.x, b.x});
        } else {
          const double s = std::clamp((yc - a.y) / dy, 0.0, 1.0);
          const double x = a.x + s * (b.x - a.x);
          span_lo = std::min(span_lo, x);
          span_hi = std::max(span_hi, x);
        }
      }
      if (!(span_lo <= span_hi)) continue;
      const std::int64_t i_lo = std::max(to_index(std::floor(span_lo - 1.5)), col_lo);
      const std::int64_t i_hi = std::min(to_index(std::ceil(span_hi + 0.5)), col_hi);
      const std::size_t row_start = static_cast<std::size_t>(j - band_first) * w2;
      for (std::int64_t i = i_lo; i <= i_hi; ++i) {
        const double xc = static_cast<double>(i) + 0.5;
        const double l1 = ((xc - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (yc - p0.y)) / area;
        const double l2 = ((p1.x - p0.x) * (yc - p0.y) - (xc - p0.x) * (p1.y - p0.y)) / area;
        const double l0 = 1 - l1 - l2;
        if (l0 < -1e-9 || l1 < -1e-9 || l2 < -1e-9) continue;
        const double d = l0 * p0.depth + l1 * p1.depth + l2 * p2.depth;
        const std::size_t k = row_start + static_cast<std::size_t>(i);
        if (d > depth[k]) {
          depth[k] = d;
          triangles[k] = static_cast<std::uint32_t>(t);
        }
      }
    }
  }
}

// Every triangle's sample rows, cut to the grid; empty (first > last) when the
// triangle is flat, not finite, or wholly off the grid, so no band would draw it.
struct RowSpan {
  std::int64_t first = 0, last = -1;
};

RowSpan triangle_rows(std::span<const ProjectedVertex> v, std::span<const std::uint32_t> indices, std::size_t t,
                      std::size_t w2, std::size_t h2) {
  const ProjectedVertex& p0 = v[indices[3 * t]];
  const ProjectedVertex& p1 = v[indices[3 * t + 1]];
  const ProjectedVertex& p2 = v[indices[3 * t + 2]];
  const double area = (p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y);
  if (std::abs(area) < 1e-12 || !std::isfinite(area)) return {};
  const double min_x = std::min({p0.x, p1.x, p2.x}), max_x = std::max({p0.x, p1.x, p2.x});
  const std::int64_t col_lo = std::max<std::int64_t>(to_index(std::floor(min_x)), 0);
  const std::int64_t col_hi = std::min(to_index(std::ceil(max_x)), static_cast<std::int64_t>(w2) - 1);
  if (col_lo > col_hi) return {};
  const double min_y = std::min({p0.y, p1.y, p2.y}), max_y = std::max({p0.y, p1.y, p2.y});
  return {std::max<std::int64_t>(to_index(std::floor(min_y)), 0),
          std::min(to_index(std::ceil(max_y)), static_cast<std::int64_t>(h2) - 1)};
}

// Each band's triangles, in mesh order: band b's list is ids[start[b] .. start[b + 1]).
struct BandLists {
  std::vector<std::size_t> start;
  std::vector<std::uint32_t> ids;
};

// One pass over the mesh in fixed chunks: each chunk counts what it sends to
// every band, the counts are summed in chunk order, and a second pass writes
// the ids, so every list keeps mesh order whatever the number of threads.
BandLists bucket_by_band(std::span<const ProjectedVertex> v, std::span<const std::uint32_t> indices, std::size_t w2,
                         std::size_t h2) {
  const std::size_t rows = band_rows(h2), bands = (h2 + rows - 1) / rows, count = indices.size() / 3;
  constexpr std::size_t kChunk = 1 << 14;
  const std::size_t chunks = (count + kChunk - 1) / kChunk;
  std::vector<std::size_t> counts(chunks * bands, 0);
  const auto band_range = [&](const RowSpan& s) {
    return std::pair{static_cast<std::size_t>(s.first) / rows, static_cast<std::size_t>(s.last) / rows};
  };
  tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t c) {
    std::size_t* own = counts.data() + c * bands;
    for (std::size_t t = c * kChunk, end = std::min(count, t + kChunk); t < end; ++t) {
      const RowSpan s = triangle_rows(v, indices, t, w2, h2);
      if (s.first > s.last) continue;
      const auto [b0, b1] = band_range(s);
      for (std::size_t b = b0; b <= b1; ++b) ++own[b];
    }
  });
  BandLists out;
  out.start.assign(bands + 1, 0);
  // Turn the counts into each chunk's first write position within each band.
  std::size_t total = 0;
  for (std::size_t b = 0; b < bands; ++b) {
    out.start[b] = total;
    for (std::size_t c = 0; c < chunks; ++c) {
      const std::size_t n = counts[c * bands + b];
      counts[c * bands + b] = total;
      total += n;
    }
  }
  out.start[bands] = total;
  out.ids.resize(total);
  tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t c) {
    std::size_t* at = counts.data() + c * bands;
    for (std::size_t t = c * kChunk, end = std::min(count, t + kChunk); t < end; ++t) {
      const RowSpan s = triangle_rows(v, indices, t, w2, h2);
      if (s.first > s.last) continue;
      const auto [b0, b1] = band_range(s);
      for (std::size_t b = b0; b <= b1; ++b) out.ids[at[b]++] = static_cast<std::uint32_t>(t);
    }
  });
  return out;
}

}  // namespace

void rasterise_band(std::span<const ProjectedVertex> v, std::span<const std::uint32_t> indices, std::size_t w2,
                    std::size_t first_row, std::span<double> depth, std::span<std::uint32_t> triangles) {
  const std::size_t count = indices.size() / 3;
  std::size_t t = 0;
  rasterise_band_in_order(v, indices, w2, first_row, depth, triangles,
                          [&]() -> std::optional<std::size_t> { return t < count ? std::optional(t++) : std::nullopt; });
}

SampleGrid rasterise(std::span<const ProjectedVertex> vertices, std::span<const std::uint32_t> indices, std::size_t w2,
                     std::size_t h2) {
  SampleGrid g;
  g.w2 = w2;
  g.h2 = h2;
  // Sorting the triangles into the bands they touch first lets each band walk
  // only its own list instead of the whole mesh; the sort and the clearing of
  // both buffers touch nothing in common, so they run side by side.
  BandLists lists;
  tbb::parallel_invoke([&] { g.depth.assign(w2 * h2, -std::numeric_limits<double>::infinity()); },
                       [&] { g.triangle.assign(w2 * h2, kNoTriangle); },
                       [&] {
                         if (w2 != 0 && h2 != 0) lists = bucket_by_band(vertices, indices, w2, h2);
                       });
  if (w2 == 0 || h2 == 0) return g;
  run_raster_pass(g.depth, g.triangle, w2, h2,
                  [&](std::size_t band, std::size_t first, std::span<double> d, std::span<std::uint32_t> t) {
                    std::size_t at = lists.start[band];
                    const std::size_t end = lists.start[band + 1];
                    rasterise_band_in_order(vertices, indices, w2, first, d, t, [&]() -> std::optional<std::size_t> {
                      return at < end ? std::optional<std::size_t>(lists.ids[at++]) : std::nullopt;
                    });
                  });
  return g;
}

std::vector<TriangleShade> shade_triangles(const Mesh3d& m, const Camera3d& cam) {
  const std::size_t count = m.indices.size() / 3;
  std::vector<TriangleShade> out(count);
  constexpr double Lr = -0.43554052664624454, Lu = 0.53232731034541, Lt = 0.7259008777437409;
  // Each triangle's shade depends on that triangle alone, so they are worked out on the pool.
  tbb::parallel_for(std::size_t{0}, count, [&](std::size_t t) {
    const std::uint32_t a = m.indices[3 * t], b = m.indices[3 * t + 1], c = m.indices[3 * t + 2];
    Vec3 n{};
    bool have = false;
    if (m.normals) {
      const auto& ns = *m.normals;
      const auto nv = [&](std::uint32_t v) { return Vec3{ns[3 * v], ns[3 * v + 1], ns[3 * v + 2]}; };
      const Vec3 na = nv(a), nb = nv(b), nc = nv(c);
      n = {na.x + nb.x + nc.x, na.y + nb.y + nc.y, na.z + nb.z + nc.z};
      have = dot(n, n) > 1e-12;
    }
    if (!have) {
      const Vec3 p0 = position(m, a), p1 = position(m, b), p2 = position(m, c);
      n = cross({p1.x - p0.x, p1.y - p0.y, p1.z - p0.z}, {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z});
    }
    n = normalise(n);
    if (dot(n, cam.toward) < 0) n = {-n.x, -n.y, -n.z};
    const double vr = dot(n, cam.right), vu = dot(n, cam.up), vt = std::abs(dot(n, cam.toward));
    out[t].view_normal = {static_cast<float>(vr), static_cast<float>(vu), static_cast<float>(vt)};
    const double nl = Lr * vr + Lu * vu + Lt * vt;
    const double bright = std::min(0.32 + 0.68 * std::max(nl, 0.0) + 0.12 * vt, 1.15);
    Rgb8 base = m.colors.uniform;
    if (m.colors.kind == MeshColors::Kind::PerTriangle) {
      base = m.colors.list[t];
    } else if (m.colors.kind == MeshColors::Kind::PerVertex) {
      const Rgb8 ca = m.colors.list[a], cb = m.colors.list[b], cc = m.colors.list[c];
      base = {static_cast<std::uint8_t>((ca.r + cb.r + cc.r) / 3), static_cast<std::uint8_t>((ca.g + cb.g + cc.g) / 3),
              static_cast<std::uint8_t>((ca.b + cb.b + cc.b) / 3)};
    }
    const std::uint8_t ch[3] = {base.r, base.g, base.b};
    for (int k = 0; k < 3; ++k)
      out[t].colour[k] = static_cast<float>(std::min(static_cast<double>(ch[k]) * bright, 255.0));
  });
  return out;
}

GridMapping grid_mapping(const Camera3d& cam, const PictureLayout& l, double cx, double cy, double s) {
  const auto pick = [](const Vec3& v, char& name, int& sign) {
    const double ax = std::abs(v.x), ay = std::abs(v.y), az = std::abs(v.z);
    double c = 0;
    if (az >= ax && az >= ay) {
      name = 'z', c = v.z;
    } else if (ay >= ax) {
      name = 'y', c = v.y;
    } else {
      name = 'x', c = v.x;
    }
    sign = c < 0 ? -1 : 1;
  };
  GridMapping g;
  pick(cam.right, g.horizontal, g.horizontal_sign);
  pick(cam.up, g.vertical, g.vertical_sign);
  const double avail_w = l.width - l.plot_left, avail_h = l.plot_bottom - l.plot_top;
  g.view.x0 = l.plot_left + avail_w / 2 - cx * s;
  g.view.sx = g.horizontal_sign * s;
  g.view.y0 = l.plot_top + avail_h / 2 + cy * s;
  g.view.sy = -g.vertical_sign * s;
  g.view.s = s;
  return g;
}

std::expected<RenderResult, std::string> render_view3d(const Mesh3d& mesh, const View3dRequest& r) {
  const auto in_range = [](std::uint32_t v) { return v >= kLeastSide && v <= kMostSide; };
  if (!in_range(r.width) || !in_range(r.height))
    return std::unexpected("A picture is " + std::to_string(kLeastSide) + " to " + std::to_string(kMostSide) +
                           " pixels a side; " + std::to_string(r.width) + " \u00d7 " + std::to_string(r.height) +
                           " was asked for.");
  if (const std::string fault = mesh_fault(mesh); !fault.empty())
    return std::unexpected("The 3D mesh is malformed: " + fault + ".");
  auto camera = camera_for(r.direction);
  if (!camera) return std::unexpected(camera.error());
  const Camera3d& cam = *camera;

  std::vector<std::size_t> outlined_groups, focus_groups;
  const auto add_once = [](std::vector<std::size_t>& list, std::size_t g) {
    if (std::find(list.begin(), list.end(), g) == list.end()) list.push_back(g);
  };
  for (const std::string& name : r.parts) {
    auto found = find_mesh_parts(mesh, name);
    if (!found) return std::unexpected(found.error());
    for (std::size_t g : *found) add_once(outlined_groups, g);
  }
  if (r.focus) {
    auto found = find_mesh_parts(mesh, *r.focus);
    if (!found) return std::unexpected(found.error());
    focus_groups = *found;
    for (std::size_t g : focus_groups) add_once(outlined_groups, g);
  }
  if (mesh.positions.size() < 3) return std::unexpected(std::string("The 3D board has nothing in it to draw."));
  const Box3 model = *mesh_bounds(mesh, std::nullopt);
  Box3 fit = model;
  std::optional<Box3> focus_box;
  if (r.focus) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    for (std::size_t g : focus_groups) ranges.emplace_back(mesh.groups[g].first_triangle, mesh.groups[g].end_triangle);
    focus_box = mesh_bounds(mesh, std::span<const std::pair<std::uint32_t, std::uint32_t>>(ranges));
    if (!focus_box) return std::unexpected(std::string("That part has no triangles to zoom to."));
    fit = *focus_box;
    const double largest = std::max({fit.max[0] - fit.min[0], fit.max[1] - fit.min[1], fit.max[2] - fit.min[2], 0.0});
    const double grow = std::max(0.33 * largest, 2.0);
    for (int k = 0; k < 3; ++k) fit.min[k] -= grow, fit.max[k] += grow;
  }

  const PictureLayout layout = picture_layout(r.width, r.height, cam.axis_aligned);
  const float u = layout.unit;
  const std::size_t left = static_cast<std::size_t>(layout.plot_left), top = static_cast<std::size_t>(layout.plot_top);
  const std::size_t avail_w = r.width - left, avail_h = static_cast<std::size_t>(layout.plot_bottom) - top;
  if (12.0 * 4.0 * static_cast<double>(avail_w) * static_cast<double>(avail_h) > kMostBufferBytes)
    return std::unexpected("A " + std::to_string(r.width) + " \u00d7 " + std::to_string(r.height) +
                           " 3D view would need more than 256 MiB of working memory; ask for a smaller picture.");

  double xmin = std::numeric_limits<double>::infinity(), xmax = -xmin, ymin = xmin, ymax = -xmin;
  for (int k = 0; k < 8; ++k) {
    const Vec3 p{(k & 1) ? fit.max[0] : fit.min[0], (k & 2) ? fit.max[1] : fit.min[1], (k & 4) ? fit.max[2] : fit.min[2]};
    const double x = dot(p, cam.right), y = dot(p, cam.up);
    xmin = std::min(xmin, x), xmax = std::max(xmax, x), ymin = std::min(ymin, y), ymax = std::max(ymax, y);
  }
  const double cx = (xmin + xmax) / 2, cy = (ymin + ymax) / 2;
  const double s = std::max(std::min((static_cast<double>(avail_w) - 1.6 * u) / std::max(xmax - xmin, 0.001),
                                     (static_cast<double>(avail_h) - 1.6 * u) / std::max(ymax - ymin, 0.001)),
                            0.000001);

  const std::size_t w2 = 2 * avail_w, h2 = 2 * avail_h;
  std::vector<ProjectedVertex> projected(mesh.positions.size() / 3);
  tbb::parallel_for(std::size_t{0}, projected.size(), [&](std::size_t v) {
    const Vec3 p = position(mesh, v);
    projected[v] = {static_cast<double>(w2) / 2 + 2 * s * (dot(p, cam.right) - cx),
                    static_cast<double>(h2) / 2 - 2 * s * (dot(p, cam.up) - cy), dot(p, cam.toward)};
  });
  // The shades need only the mesh and the camera, so they are worked out while the grid is drawn.
  SampleGrid grid;
  std::vector<TriangleShade> shades;
  tbb::parallel_invoke([&] { grid = rasterise(projected, mesh.indices, w2, h2); },
                       [&] { shades = shade_triangles(mesh, cam); });
  std::vector<std::uint8_t> outlined(mesh.indices.size() / 3, 0);
  for (std::size_t g : outlined_groups)
    for (std::size_t t = mesh.groups[g].first_triangle; t < mesh.groups[g].end_triangle; ++t) outlined[t] = 1;

  auto canvas = Canvas::make(r.width, r.height);
  if (!canvas)
    return std::unexpected("A " + std::to_string(r.width) + " \u00d7 " + std::to_string(r.height) +
                           " picture can't be made.");
  canvas->clear(kBackground);
  const PixelRect plot{layout.plot_left, layout.plot_top, layout.plot_right, layout.plot_bottom};
  const GridMapping mapping = grid_mapping(cam, layout, cx, cy, s);
  const double step = grid_step(s, 4.4 * u);
  if (cam.axis_aligned) canvas->grid(plot, mapping.view, step, kGrid, kGridAxis);
  const Resolve resolve{&grid, shades, outlined, std::max(1 / s, 0.3), left, avail_w};
  canvas->edit_pixels([&](std::span<std::uint32_t> pixels) {
    run_row_pass(pixels, r.width, r.height, top, avail_h,
                 [&](std::size_t y, std::span<std::uint32_t> row) { resolve.row(y, top, row); });
  });
  if (cam.axis_aligned) canvas->rulers(layout, mapping.view, step);
  draw_axis_gizmo(*canvas, layout, cam);

  std::string caption = cam.label;
  if (r.focus) {
    const MeshGroup& g = mesh.groups[focus_groups.front()];
    caption += std::string(kDot) + "ZOOM " + (g.label.empty() ? g.name : g.label);
  }
  if (cam.axis_aligned) caption += std::string(kDot) + "GRID " + format_fixed(step, 2) + " MM";
  canvas->title_strip(layout, caption);

  std::vector<std::string> legend;
  legend.push_back(cam.phrase + " of the board in 3D, orthographic.");
  if (cam.axis_aligned)
    legend.push_back("Grid lines every " + format_mm(step) + " mm; the rulers give " + mapping.horizontal +
                     " coordinates along the bottom and " + mapping.vertical +
                     " coordinates up the side, in mm (the darker grid lines are where they are 0).");
  legend.emplace_back(
      "Each surface in its own color, flat-lit from the upper left; dark lines (light on dark surfaces) mark "
      "silhouettes, steps in depth and sharp creases. The arrows in the corner are the X (red), Y (green) and Z "
      "(blue) axes; a circled dot is an axis pointing at the viewer, a circled cross one pointing away.");
  if (focus_box) {
    const Box3& b = *focus_box;
    legend.push_back("Zoomed to " + group_phrase(mesh, focus_groups.front()) + ", outlined in magenta; it spans " +
                     size_phrase(b) + " (x " + format_mm(b.min[0]) + " to " + format_mm(b.max[0]) + ", y " +
                     format_mm(b.min[1]) + " to " + format_mm(b.max[1]) + ", z " + format_mm(b.min[2]) + " to " +
                     format_mm(b.max[2]) + ").");
  }
  std::vector<std::string> others;
  for (std::size_t g : outlined_groups)
    if (std::find(focus_groups.begin(), focus_groups.end(), g) == focus_groups.end())
      others.push_back(group_phrase(mesh, g));
  if (!others.empty()) legend.push_back("Outlined in magenta: " + join_with_and_render(others) + ".");
  legend.push_back("The model: " + std::to_string(mesh.indices.size() / 3) + " triangles spanning " +
                   size_phrase(model) + ".");

  RenderResult out;
  out.png = encode_canvas_png(*canvas);
  out.caption = std::move(caption);
  for (std::size_t i = 0; i < legend.size(); ++i) {
    if (i) out.legend += '\n';
    out.legend += legend[i];
  }
  out.width = r.width;
  out.height = r.height;
  return out;
}

}  // namespace kv_render
