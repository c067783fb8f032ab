// Input-chosen artwork on an input-chosen layer of a four-layer board (any copper, mask,
// silkscreen or paste layer, in X2 or comment form) written through the layer, outline,
// drill and drill-map writers and read back by our own readers: nothing may crash, every
// file must read, and the layer's image must equal the artwork's area within the
// flattening.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kv-fab/areas.hpp"
#include "kv-fab/drill_files.hpp"
#include "kv-fab/drillmap.hpp"
#include "kv-fab/files.hpp"
#include "kv-fab/gerber_files.hpp"
#include "kv-fab/panel.hpp"
#include "kv-gerber/compare.hpp"
#include "kv-gerber/excellon_reader.hpp"
#include "kv-gerber/gerber_image.hpp"
#include "kv-gerber/gerber_reader.hpp"

namespace {

struct Bytes {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t next() { return at < size ? data[at++] : 0; }
  bool done() const { return at >= size; }
  // 0 to 25.5 mm in 0.1 mm steps.
  kv_geom::Coord length() { return kv_geom::Coord{next()} * 100'000; }
};

using kv_board::ArtFunction;
using kv_geom::Point;
using kv_fab::PackageFileKind;

// The board layer a layer file of that kind is drawn from (copper, silkscreen, mask and
// paste classes 0 to 3; index the copper layer or the side).
kv_board::BoardLayer board_layer(PackageFileKind kind) {
  const auto k = static_cast<std::uint8_t>(kind);
  if (k <= static_cast<std::uint8_t>(PackageFileKind::BottomCopper)) return {0, k};
  const std::uint8_t side = (k - 4) % 2;
  switch (kind) {
    case PackageFileKind::TopSolderMask:
    case PackageFileKind::BottomSolderMask:
      return {2, side};
    case PackageFileKind::TopSilkscreen:
    case PackageFileKind::BottomSilkscreen:
      return {1, side};
    default:
      return {3, side};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in{data, size};
  // The first byte: which layer file (top copper to bottom paste) and its form.
  const std::uint8_t choice = in.next();
  const auto kind = static_cast<PackageFileKind>(
      choice % (static_cast<std::uint8_t>(PackageFileKind::BottomPaste) + 1));
  const bool comments = choice & 0x80;
  kv_board::ArtLayer layer{{}, {}, {}, board_layer(kind)};
  std::vector<kv_fab::FabHole> holes;
  for (int n = 0; n < 24 && !in.done(); ++n) {
    const std::uint8_t what = in.next() % 5;
    const Point at{in.length(), in.length()};
    const kv_geom::Coord a = in.length() + 100'000, b = in.length() + 100'000;
    const std::optional<std::string> net =
        in.next() % 2 ? std::optional<std::string>("N" + std::to_string(in.next() % 3)) : std::nullopt;
    switch (what) {
      case 0:
        layer.flashes.push_back({kv_board::Aperture{kv_board::Aperture::Circle{a}}, net,
                                 kv_board::PartPin{"R1", "1"}, at, 0,
                                 ArtFunction::of({kv_board::PadFunction::Kind::SmdPad})});
        break;
      case 1:
        layer.flashes.push_back({kv_board::Aperture{kv_board::Aperture::Rectangle{a, b}}, net,
                                 std::nullopt, at, double(in.next() % 8) * 45.0,
                                 ArtFunction::of({kv_board::PadFunction::Kind::ComponentPad})});
        break;
      case 2:
        layer.draws.push_back({{kv_board::TrackPiece::Line{at, {in.length(), in.length()}}}, net,
                               a / 4 + 1, ArtFunction::conductor()});
        break;
      case 3:
        layer.regions.push_back({kv_fab::rectangle_contour(at.x, at.y, at.x + a, at.y + b), net,
                                 ArtFunction::conductor()});
        break;
      default: {
        kv_fab::FabHole h;
        h.centre = at;
        h.diameter = a;
        h.plated = in.next() % 2;
        h.kind = h.plated ? 1 : 2;
        if (in.next() % 2) {
          h.shape = kv_board::BoardHole::Shape::Slot;
          h.start = at;
          h.end = {in.length(), in.length()};
        }
        holes.push_back(h);
      }
    }
  }
  const kv_fab::FileContext context{"1.0", std::nullopt, std::nullopt, false};
  kv_fab::GerberFileRequest request;
  request.title = std::string(kv_fab::title(kind));
  request.file_function = *kv_fab::package_file_function(kind, 4);
  request.origin = {100'000, -200'000};
  request.attributes_as_comments = comments;
  const auto text = kv_fab::write_layer_gerber(layer, request, context);
  if (!text) std::abort();  // every input here is a valid layer
  const kv_geom::ArcTolerance tol{200, false};
  const auto image = kv_gerber::read_gerber(*text);
  if (!image) std::abort();
  const auto back = kv_gerber::image_geometry(*image, tol);
  const auto want = kv_fab::artwork_area(layer, tol);
  if (!back || !want) std::abort();
  const auto same = kv_gerber::compare_shapes(
      kv_fab::origin_shift(request.origin).apply_polygons(*want), *back, 2'000);
  if (!same || same->width > 2'000) std::abort();

  kv_geom::Path box{{0, 0}, {}};
  box.line_to({30'000'000, 0}).line_to({30'000'000, 30'000'000}).line_to({0, 30'000'000}).close();
  request.title = "Board outline";
  request.file_function = *kv_fab::package_file_function(PackageFileKind::BoardOutline, 4);
  const auto outline = kv_fab::write_outline_gerber({box}, {}, request, context);
  if (!outline || !kv_gerber::read_gerber(*outline)) std::abort();

  for (const bool plated : {true, false}) {
    kv_fab::DrillFileOptions o;
    o.file_function = *kv_fab::package_file_function(
        plated ? PackageFileKind::PlatedHoles : PackageFileKind::NonPlatedHoles, 4);
    o.title = "Holes";
    o.format.slots = plated ? kv_fabs::SlotStyle::G85 : kv_fabs::SlotStyle::Route;
    const auto drill = kv_fab::write_drill_file(holes, o, context);
    if (!drill) std::abort();
    const auto file = kv_gerber::read_excellon(*drill);
    if (!file) std::abort();
    const auto area = kv_gerber::drill_shapes(*file, tol);
    const auto expected = kv_fab::drill_outline(holes, plated, 200, false);
    if (!area || !expected) std::abort();
    const auto c = kv_gerber::compare_shapes(*expected, *area, 2'000);
    if (!c || c->width > 2'000) std::abort();
  }
  request.title = "Drill map";
  request.file_function = *kv_fab::package_file_function(PackageFileKind::DrillMap, 4);
  const auto map = kv_fab::write_drill_map(holes, {box}, "Fuzz", request, context);
  if (!map || !kv_gerber::read_gerber(*map)) std::abort();
  return 0;
}
