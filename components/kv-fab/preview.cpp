#include "kv-fab/preview.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include "kv-fab/utf8.hpp"
#include "kv-fab/verify.hpp"
#include "kv-fab/workers.hpp"
#include "kv-geom/boolean.hpp"
#include "kv-geom/overlay.hpp"
#include "kv-geom/stroke.hpp"
#include "kv-gerber/excellon_reader.hpp"

namespace kv_fab {
namespace {

using kv_geom::Coord;
using kv_geom::PolygonSet;
using kv_geom::Rect;

constexpr kv_geom::ArcTolerance TOLERANCE{200, false};
constexpr Coord DASH = 2'000'000;
constexpr Coord GAP = 1'500'000;
constexpr Coord DASH_WIDTH = 250'000;
constexpr Coord VCUT_WIDTH = 150'000;

FabError preview_error(std::string_view cause) {
  return FabError{FabError::Kind::Preview, "The preview can't be drawn: " + std::string(cause)};
}

bool is_vcut(const kv_gerber::GerberImage& image, const kv_gerber::ImageObject& object) {
  const auto f = kv_gerber::object_aper_function(image, object);
  return f && f->kind == kv_gerber::AperKind::Other && f->free_text == "V-CUT";
}

kv_geom::GeomResult<PolygonSet> stroked_lines(std::span<const kv_geom::Segment> lines, Coord width) {
  std::vector<kv_geom::Contour> rings;
  for (const kv_geom::Segment& s : lines) {
    auto ring = kv_geom::stroke(s, width, TOLERANCE);
    if (!ring) return std::unexpected(ring.error());
    rings.push_back(std::move(*ring));
  }
  return kv_geom::union_polygon_list(rings, kv_geom::FillRule::NonZero);
}

// Red | green << 8 | blue << 16, as the renderer takes colours.
constexpr std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r | g << 8 | b << 16; }

std::uint32_t colour_of(PackageFileKind kind) {
  using K = PackageFileKind;
  switch (kind) {
    case K::TopCopper:
    case K::InnerCopper1:
    case K::InnerCopper2:
    case K::BottomCopper: return rgb(196, 124, 72);
    case K::TopSolderMask:
    case K::BottomSolderMask: return rgb(92, 186, 120);
    case K::TopSilkscreen:
    case K::BottomSilkscreen: return rgb(240, 240, 234);
    case K::TopPaste:
    case K::BottomPaste: return rgb(178, 182, 190);
    case K::BoardOutline: return rgb(206, 188, 132);
    default: return rgb(250, 250, 250);
  }
}

constexpr std::uint32_t BACKGROUND = rgb(28, 30, 34);

Rect grown(const Rect& r) {
  const Coord side = std::max(r.max_x - r.min_x, r.max_y - r.min_y);
  const Coord margin = std::max<Coord>(1, side / 50);
  return {r.min_x - margin, r.min_y - margin, r.max_x + margin, r.max_y + margin};
}

PackagePicture picture_of(std::string name, std::string title, kv_gerber::PreviewPicture&& p) {
  return PackagePicture{.name = std::move(name),
                        .title = std::move(title),
                        .png = std::move(p.png),
                        .width = p.width,
                        .height = p.height,
                        .pixels_per_mm = p.pixels_per_mm,
                        .top_left = {p.left_x, p.top_y},
                        .mirrored = p.mirrored};
}

}  // namespace

std::vector<kv_geom::Segment> split_vcut_lines(kv_gerber::FabSet& files) {
  std::vector<kv_geom::Segment> lines;
  for (kv_gerber::ReadBackFile& f : files) {
    auto* image = std::get_if<kv_gerber::GerberImage>(&f.content);
    if (image == nullptr || f.role.kind != kv_gerber::RoleKind::BoardOutline) continue;
    std::erase_if(image->objects, [&](const kv_gerber::ImageObject& o) {
      if (!is_vcut(*image, o)) return false;
      if (o.kind == kv_gerber::ObjectKind::Line) lines.push_back({o.start, o.end});
      return true;
    });
  }
  return lines;
}

kv_geom::GeomResult<PolygonSet> dashed_line_shapes(std::span<const kv_geom::Segment> lines) {
  std::vector<kv_geom::Segment> dashes;
  for (const kv_geom::Segment& s : lines) {
    const __int128 dx = static_cast<__int128>(s.b.x) - s.a.x, dy = static_cast<__int128>(s.b.y) - s.a.y;
    const double length = std::sqrt(static_cast<double>(dx * dx + dy * dy));
    if (length <= 0) continue;
    auto at = [&](double h) {
      const double t = h / length;
      return kv_geom::Point{static_cast<Coord>(std::llround(static_cast<double>(s.a.x) + t * static_cast<double>(dx))),
                            static_cast<Coord>(std::llround(static_cast<double>(s.a.y) + t * static_cast<double>(dy)))};
    };
    for (double h = 0; h < length; h = std::min(h + DASH, length) + GAP)
      dashes.push_back({at(h), at(std::min(h + DASH, length))});
  }
  return stroked_lines(dashes, DASH_WIDTH);
}

kv_gerber::PreviewStyle preview_style_of(const kv_fabs::Options& options) {
  kv_gerber::PreviewStyle style;
  const std::uint8_t mask = kv_gerber::mask_color_index(options.mask);
  const std::uint8_t finish = kv_gerber::finish_index(options.finish);
  style.mask = mask == 10 ? 0 : mask;
  style.finish = finish == 8 ? 1 : finish;
  style.silk = options.silk == "yellow" ? 2 : options.silk == "black" ? 1 : 0;
  return style;
}

std::expected<std::vector<PackagePicture>, FabError> package_preview(const FabPackage& package, std::uint32_t width,
                                                                     std::uint32_t height) {
  std::vector<FabFileText> texts;
  for (const PackageFile& f : package.archived)
    if (f.kind <= PackageFileKind::TestNetlist && is_utf8(f.bytes)) texts.push_back({f.name, f.kind, f.bytes});
  auto read = read_back_files(texts);
  if (!read) return std::unexpected(preview_error(read.error()));
  const std::vector<kv_geom::Segment> vcuts = split_vcut_lines(*read);
  const kv_gerber::PreviewStyle style = preview_style_of(package.plan.order->form.options);

  // The files to draw, each with its read-back record.
  struct Drawn {
    const FabFileText* text;
    const kv_gerber::ReadBackFile* record;
  };
  std::vector<Drawn> drawn;
  for (const FabFileText& t : texts)
    for (const kv_gerber::ReadBackFile& r : *read)
      if (r.name == t.name) {
        drawn.push_back({&t, &r});
        break;
      }

  // First stage: the board's layers and every file's shape.
  std::expected<kv_gerber::PreviewLayers, FabError> layers;
  std::vector<std::function<std::expected<PolygonSet, FabError>()>> shape_jobs;
  for (const Drawn& d : drawn)
    shape_jobs.emplace_back([&d, &vcuts]() -> std::expected<PolygonSet, FabError> {
      if (const auto* drill = std::get_if<kv_gerber::DrillFile>(&d.record->content)) {
        auto shape = kv_gerber::drill_shapes(*drill, TOLERANCE);
        if (!shape) return std::unexpected(preview_error(shape.error().fmt()));
        return std::move(*shape);
      }
      const auto* image = std::get_if<kv_gerber::GerberImage>(&d.record->content);
      if (image == nullptr) return PolygonSet{};
      if (d.text->kind == PackageFileKind::BoardOutline) {
        auto profile = kv_gerber::board_profile(*image, TOLERANCE);
        if (!profile) return std::unexpected(preview_error(profile.error().text()));
        if (vcuts.empty()) return std::move(*profile);
        auto cuts = stroked_lines(vcuts, VCUT_WIDTH);
        if (!cuts) return std::unexpected(preview_error(cuts.error().fmt()));
        auto cut = kv_geom::difference(*profile, *cuts);
        if (!cut) return std::unexpected(preview_error(cut.error().fmt()));
        return std::move(*cut);
      }
      auto area = kv_gerber::image_geometry(*image, TOLERANCE);
      if (!area) return std::unexpected(preview_error(area.error().text()));
      return std::move(*area);
    });
  shape_jobs.emplace_back([&]() -> std::expected<PolygonSet, FabError> {
    auto set = kv_gerber::fab_set_preview_layers(*read, TOLERANCE);
    if (!set) {
      layers = std::unexpected(preview_error(set.error().text()));
      return PolygonSet{};
    }
    if (!vcuts.empty()) {
      auto dashes = dashed_line_shapes(vcuts);
      if (!dashes) {
        layers = std::unexpected(preview_error(dashes.error().fmt()));
        return PolygonSet{};
      }
      for (PolygonSet* silk : {&set->top_silk, &set->bottom_silk}) {
        auto united = kv_geom::union_(*silk, *dashes);
        if (!united) {
          layers = std::unexpected(preview_error(united.error().fmt()));
          return PolygonSet{};
        }
        *silk = std::move(*united);
      }
    }
    layers = std::move(*set);
    return PolygonSet{};
  });
  auto shapes = collect_job_results(run_scoped(shape_jobs));
  if (!layers) return std::unexpected(layers.error());
  if (!shapes) return std::unexpected(shapes.error());

  const auto extent = kv_gerber::preview_extent(*layers);
  if (!extent) return std::unexpected(FabError{FabError::Kind::Preview, "The board has nothing to draw."});

  // Second stage: both sides and every file, at once.
  std::vector<std::function<std::expected<PackagePicture, FabError>()>> picture_jobs;
  for (const std::uint8_t side : {std::uint8_t{0}, std::uint8_t{1}})
    picture_jobs.emplace_back([&, side]() -> std::expected<PackagePicture, FabError> {
      auto p = kv_gerber::render_gerber_preview(*layers, side, style, width, height);
      if (!p) return std::unexpected(preview_error(p.error().text()));
      return picture_of(side == 0 ? "top" : "bottom", side == 0 ? "Top" : "Bottom, seen from below", std::move(*p));
    });
  for (std::size_t i = 0; i < drawn.size(); ++i)
    picture_jobs.emplace_back([&, i]() -> std::expected<PackagePicture, FabError> {
      const FabFileText& t = *drawn[i].text;
      const PolygonSet& shape = (*shapes)[i];
      Rect view = *extent;
      // The drill map's legend lies beside the board: its own box widens the view.
      if (t.kind == PackageFileKind::DrillMap)
        if (const auto box = shape.bounds()) {
          const Rect g = grown(*box);
          view = {std::min(view.min_x, g.min_x), std::min(view.min_y, g.min_y), std::max(view.max_x, g.max_x),
                  std::max(view.max_y, g.max_y)};
        }
      auto p = kv_gerber::render_layer_picture(shape, view, width, height, colour_of(t.kind), BACKGROUND, false);
      if (!p) return std::unexpected(preview_error(p.error().text()));
      return picture_of(std::string(t.name), std::string(title(t.kind)) + " (" + std::string(t.name) + ")",
                        std::move(*p));
    });
  return collect_job_results(run_scoped(picture_jobs));
}

}  // namespace kv_fab
