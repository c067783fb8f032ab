#include "kv-specctra/keepouts.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "kv-geom/stroke.hpp"

namespace kv_specctra {

using kv_geom::Point;

void write_keepout(SexprWriter& writer, std::string_view kind, std::string_view name,
                   std::string_view shape, std::string_view clearance_class,
                   KeepoutCounts& counts) {
  // Ids and pad numbers come from the design: cleaned so that they stay one token.
  std::string line = "(" + std::string(kind) + " " + quote_token(clean_name(name)) + " ";
  line += shape;
  if (!clearance_class.empty()) line += " (clearance_class " + std::string(clearance_class) + ")";
  writer.line(line + ")");
  ++counts.keepouts;
}

namespace {

const kv_geom::ArcTolerance OUTSIDE{1'000, true};

SpecctraError geometry_error(const kv_geom::GeomError& e) {
  return SpecctraError{SpecctraError::Message{"The board's geometry can't be written: " + e.fmt()}};
}

bool part_placed(const kv_board::BuiltBoard& board, std::size_t part) {
  return part < board.parts.size() && board.parts[part].placed;
}

}  // namespace

std::expected<void, SpecctraError> write_keepouts_and_planes(
    SexprWriter& writer, const kv_board::BuiltBoard& board, const NetNames& nets,
    const std::set<kv_board::CopperCode>& planes, KeepoutCounts& counts) {
  const auto& outline = board.outline.polygons.polygons;
  for (std::size_t p = 0; p < outline.size(); ++p) {
    for (std::size_t h = 0; h < outline[p].holes.size(); ++h) {
      const auto& hole = outline[p].holes[h].points;
      if (hole.size() < 3) continue;
      std::vector<Point> reversed(hole.rbegin(), hole.rend());
      write_keepout(writer, "keepout",
                    "outline-hole-" + std::to_string(p) + "-" + std::to_string(h),
                    shape_text({Shape::Polygon{std::move(reversed)}}, "signal"), "kv.edge", counts);
    }
  }
  for (const kv_board::BoardCutout& cutout : board.cutouts) {
    for (const std::string& text : polygon_texts(cutout.shape.polygons.polygons, "signal")) {
      write_keepout(writer, "keepout", "cutout-" + cutout.id, text, "kv.edge", counts);
    }
  }
  for (const kv_board::BoardKeepout& keepout : board.keepouts) {
    const char* kind = keepout.no_tracks && keepout.no_vias ? "keepout"
                       : keepout.no_tracks                  ? "wire_keepout"
                       : keepout.no_vias                    ? "via_keepout"
                                                            : nullptr;
    if (!kind) continue;
    if (keepout.source.kind == kv_board::KeepoutSource::Kind::Part &&
        !part_placed(board, keepout.source.index)) {
      continue;
    }
    std::vector<std::string_view> layers;
    if (keepout.layers.size() == board.copper_layers.size()) {
      layers.push_back("signal");
    } else {
      for (const auto code : keepout.layers) layers.push_back(layer_name(code));
    }
    for (const std::string_view layer : layers) {
      for (const std::string& text : polygon_texts(keepout.shape.polygons.polygons, layer)) {
        write_keepout(writer, kind, "keepout-" + keepout.id, text, "", counts);
      }
    }
  }
  for (std::size_t i = 0; i < board.pads.size(); ++i) {
    const kv_board::BoardPad& pad = board.pads[i];
    if (!pad.hole || !part_placed(board, pad.part)) continue;
    const kv_board::BoardHole& hole = *pad.hole;
    std::vector<std::string_view> layers;
    if (hole.plated && !pad.layers.empty()) {
      for (const auto code : board.copper_layers) {
        if (!pad.on_layer(code)) layers.push_back(layer_name(code));
      }
    } else {
      layers.push_back("signal");
    }
    const std::string name = "hole-" + board.pad_ref(i);
    for (const std::string_view layer : layers) {
      std::string shape;
      if (hole.shape == kv_board::BoardHole::Shape::Round) {
        shape = circle_at_text(layer, hole.diameter, hole.centre);
      } else if (hole.start == hole.end) {
        shape = circle_at_text(layer, hole.diameter, hole.start);
      } else {
        auto ring = kv_geom::stroke(kv_geom::Segment{hole.start, hole.end}, hole.diameter, OUTSIDE);
        if (!ring) return std::unexpected(geometry_error(ring.error()));
        shape = shape_text({Shape::Polygon{ring->points}}, layer);
      }
      write_keepout(writer, "keepout", name, shape, "kv.hole", counts);
    }
  }
  // The copper of the drawings, in drawing order and, within one drawing, in board order:
  // one pass over the board's copper instead of one per drawing.
  std::vector<const kv_board::CopperItem*> marks;
  for (const kv_board::CopperItem& item : board.copper) {
    if (item.source.kind == kv_board::CopperSource::Kind::Drawing) marks.push_back(&item);
  }
  std::ranges::stable_sort(marks, {},
                           [](const kv_board::CopperItem* item) { return item->source.index; });
  for (const kv_board::CopperItem* mark : marks) {
    const std::size_t n = mark->source.index;
    if (n >= board.drawings.size() || board.drawings[n].layer.kind != 0) continue;
    auto outline_set = mark->stroke.outline(0, OUTSIDE);
    if (!outline_set) {
      return std::unexpected(SpecctraError{SpecctraError::Board{outline_set.error()}});
    }
    for (const std::string& text : polygon_texts(outline_set->polygons, layer_name(mark->layer))) {
      write_keepout(writer, "keepout", "copper-mark-" + std::to_string(n), text, "", counts);
    }
  }
  const std::vector<kv_geom::Coord> clearances = plane_zone_clearances(board, planes);
  for (const kv_board::BoardZone& zone : board.zones) {
    for (const auto code : zone.layers) {
      if (!planes.contains(code)) continue;
      const auto at = std::ranges::lower_bound(clearances, zone.clearance) - clearances.begin();
      for (const std::string& text : polygon_texts(zone.shape.polygons.polygons, layer_name(code))) {
        writer.line("(plane " + quote_token(nets.list[zone.net]) + " " + text +
                    " (clearance_class kv.zone" + std::to_string(at + 1) + "))");
        ++counts.planes;
      }
    }
  }
  return {};
}

}  // namespace kv_specctra
