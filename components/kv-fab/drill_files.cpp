#include "kv-fab/drill_files.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <unordered_set>

#include "kv-gerber/excellon_writer.hpp"

namespace kv_fab {

using kv_gerber::AperFunction;
using kv_gerber::MechanicalDrillKind;

namespace {

struct PointHash {
  std::size_t operator()(Point p) const {
    const std::size_t h = std::hash<Coord>{}(p.x);
    return h ^ (std::hash<Coord>{}(p.y) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

Point minus(Point p, Point origin) {
  return {kv_geom::sat_sub(p.x, origin.x), kv_geom::sat_sub(p.y, origin.y)};
}

}  // namespace

bool is_component_hole(const FabHole& hole) { return hole.kind != 0; }

std::expected<std::string, FabError> write_drill_file(const std::vector<FabHole>& holes,
                                                      const DrillFileOptions& options,
                                                      const FileContext& context) {
  const bool plated = options.file_function.kind == kv_gerber::FileFunctionKind::Plated;
  auto writer = with_file_title(
      kv_gerber::ExcellonWriter::new_(
          package_file_header(context, options.file_function, options.title),
          options.format.slots == kv_fabs::SlotStyle::Route,
          options.format.units == kv_fabs::DrillUnits::Inch),
      options.title);
  if (!writer) return std::unexpected(std::move(writer.error()));
  const std::unordered_set<Point, PointHash> bites(options.mouse_bites.begin(),
                                                   options.mouse_bites.end());
  const auto& tooling = options.tooling_holes;
  for (const FabHole& hole : holes) {
    if (hole.plated != plated) continue;
    AperFunction function;
    if (plated) {
      function = is_component_hole(hole) ? AperFunction::component_drill(false)
                                         : AperFunction::via_drill();
    } else if (std::find(tooling.begin(), tooling.end(), hole.centre) != tooling.end()) {
      function = AperFunction::mechanical_drill(MechanicalDrillKind::Tooling);
    } else if (bites.contains(hole.centre)) {
      function = AperFunction::mechanical_drill(MechanicalDrillKind::Breakout);
    } else {
      function = AperFunction::mechanical_drill();
    }
    kv_gerber::GerberResult<void> r;
    if (hole.shape == kv_board::BoardHole::Shape::Slot && hole.start != hole.end) {
      const Point a = minus(hole.start, options.origin), b = minus(hole.end, options.origin);
      r = writer->add_slot(a.x, a.y, b.x, b.y, hole.diameter, function);
    } else {
      const Point c = minus(hole.centre, options.origin);
      r = writer->add_hole(c.x, c.y, hole.diameter, function);
    }
    if (!r) return std::unexpected(context_failure(options.title, r.error().text()));
  }
  return kv_gerber::write_excellon(std::move(*writer));
}

}  // namespace kv_fab
