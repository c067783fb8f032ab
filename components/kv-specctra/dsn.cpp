#include "kv-specctra/dsn.hpp"

#include <algorithm>
#include <cmath>

#include "kv-model/text.hpp"
#include "kv-specctra/names.hpp"
#include "kv-specctra/writer.hpp"

namespace kv_specctra {

std::string specctra_error_text(const SpecctraError& error) {
  if (const auto* r = std::get_if<SpecctraError::Read>(&error.kind)) return r->text;
  if (const auto* m = std::get_if<SpecctraError::Message>(&error.kind)) return m->sentence;
  return kv_board::cancellable_error_fmt(std::get<SpecctraError::Board>(error.kind).error);
}

std::string PadstackRegistry::register_definition(std::string definition, std::string proposed) {
  if (const auto it = by_definition_.find(definition); it != by_definition_.end()) {
    return it->second;
  }
  std::string name = proposed;
  for (std::size_t n = 2; names_.contains(name); ++n) name = proposed + "_" + std::to_string(n);
  names_.insert(name);
  by_definition_.emplace(definition, name);
  entries_.push_back({name, std::move(definition)});
  return name;
}

std::string via_padstack_name(std::size_t copper_layers, kv_geom::Coord diameter,
                              kv_geom::Coord drill) {
  return "Via[0-" + std::to_string(copper_layers == 0 ? 0 : copper_layers - 1) + "]_" +
         format_um(diameter) + ":" + format_um(drill) + "_um";
}

std::string via_padstack_definition(const std::vector<kv_board::CopperCode>& layers,
                                    kv_geom::Coord diameter, kv_geom::Coord drill) {
  std::string out;
  for (const kv_board::CopperCode code : layers) {
    out += "(shape ";
    out += shape_text({Shape::Circle{diameter}}, layer_name(code));
    out += ")\n";
  }
  out += "(attach off)\n(freerouting_drill_diameter ";
  out += format_um(drill);
  out += ')';
  return out;
}

namespace {

std::string margin_text(double m) {
  if (std::isnan(m)) return "NaN";
  if (std::isinf(m)) return m > 0 ? "inf" : "-inf";
  return kv_model::plain_decimal(m);
}

}  // namespace

std::expected<kv_geom::Coord, SpecctraError> margin_nm(const DsnOptions& options) {
  const double m = options.clearance_margin;
  if (!(m >= 0 && m <= 0.1)) {
    return std::unexpected(SpecctraError{SpecctraError::Message{
        "The clearance margin must be 0 to 0.1 mm, not " + margin_text(m) + " mm."}});
  }
  return kv_geom::round_to_coord(m * 1'000'000.0);
}

std::expected<void, SpecctraError> check_outline(const kv_board::BuiltBoard& board) {
  if (board.outline.polygons.polygons.empty()) {
    return std::unexpected(SpecctraError{SpecctraError::Message{
        "The board has no outline: give it one before exporting it for an autorouter."}});
  }
  return {};
}

std::set<kv_board::CopperCode> plane_layers(const kv_board::BuiltBoard& board,
                                            const DsnOptions& options) {
  std::set<kv_board::CopperCode> planes;
  if (!options.inner_planes) return planes;
  for (const kv_board::CopperCode code : board.copper_layers) {
    if (code != 1 && code != 2) continue;
    for (const kv_board::BoardZone& zone : board.zones) {
      if (std::ranges::find(zone.layers, code) != zone.layers.end()) {
        planes.insert(code);
        break;
      }
    }
  }
  return planes;
}

std::vector<kv_geom::Coord> plane_zone_clearances(const kv_board::BuiltBoard& board,
                                                  const std::set<kv_board::CopperCode>& planes) {
  std::vector<kv_geom::Coord> out;
  for (const kv_board::BoardZone& zone : board.zones) {
    if (std::ranges::any_of(zone.layers, [&](auto code) { return planes.contains(code); })) {
      out.push_back(zone.clearance);
    }
  }
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::array<std::string, 3> router_args(const kv_board::BuiltBoard& board,
                                       kv_geom::Coord margin) {
  const kv_board::BoardRules& r = board.recommended;
  return {"--router.copper_to_edge_clearance_um=" +
              format_um(kv_geom::sat_add(r.edge_clearance, margin)),
          "--router.hole_to_hole_um=" + format_um(std::max(r.hole_to_hole, r.via_to_via)),
          "--router.neck_width_um=" + format_um(r.track_width)};
}

void write_design_head(SexprWriter& writer, const DsnOptions& options) {
  writer.open("pcb " + quote_token(clean_name(options.name + ".dsn")));
  writer.open("parser");
  writer.line("(string_quote \")");
  writer.line("(space_in_quoted_tokens on)");
  writer.line("(host_cad \"Korvane\")");
  writer.line("(host_version \"0.1.0\")");
  writer.close();
  writer.line("(resolution um 10)");
  writer.line("(unit um)");
}

void write_structure_rules(SexprWriter& writer, const kv_board::BuiltBoard& board,
                           kv_geom::Coord margin, const std::set<kv_board::CopperCode>& planes,
                           PadstackRegistry& vias, std::vector<std::string>& class_vias) {
  writer.open("structure");
  for (std::size_t i = 0; i < board.copper_layers.size(); ++i) {
    const kv_board::CopperCode code = board.copper_layers[i];
    writer.line("(layer " + std::string(layer_name(code)) + " (type " +
                (planes.contains(code) ? "power" : "signal") + ") (property (index " +
                std::to_string(i) + ")))");
  }
  for (const kv_geom::Polygon& polygon : board.outline.polygons.polygons) {
    if (polygon.outer.points.size() < 3) continue;
    writer.open("boundary");
    writer.open("path pcb 0");
    std::vector<kv_geom::Point> ring = polygon.outer.points;
    ring.push_back(ring.front());
    writer.points(ring);
    writer.close();
    writer.line("(clearance_class kv.edge)");
    writer.close();
  }
  class_vias.assign(board.classes.size(), std::string());
  if (board.copper_layers.size() >= 2) {
    for (std::size_t c = 0; c < board.classes.size(); ++c) {
      const kv_board::BoardNetClass& cls = board.classes[c];
      class_vias[c] = vias.register_definition(
          via_padstack_definition(board.copper_layers, cls.via_diameter, cls.via_drill),
          via_padstack_name(board.copper_layers.size(), cls.via_diameter, cls.via_drill));
    }
  }
  if (!vias.entries().empty()) {
    std::string line = "(via";
    for (const PadstackRegistry::Entry& e : vias.entries()) line += " " + quote_token(e.name);
    writer.line(line + ")");
  }
  const kv_board::BoardRules& r = board.recommended;
  auto plus_margin = [&](kv_geom::Coord v) { return format_um(kv_geom::sat_add(v, margin)); };
  writer.open("rule");
  const kv_geom::Coord width = board.classes.empty() ? r.track_width : board.classes[0].width;
  writer.line("(width " + format_um(width) + ")");
  writer.line("(clearance " + plus_margin(r.clearance) + ")");
  writer.line("(clearance " + plus_margin(r.edge_clearance) + " (type kv.edge_default))");
  writer.line("(clearance " + plus_margin(r.hole_clearance) + " (type kv.hole_default))");
  const std::vector<kv_geom::Coord> zones = plane_zone_clearances(board, planes);
  for (std::size_t k = 0; k < zones.size(); ++k) {
    writer.line("(clearance " + plus_margin(std::max(zones[k], r.clearance)) + " (type kv.zone" +
                std::to_string(k + 1) + "_default))");
  }
  writer.close();
  writer.line("(control (via_at_smd off))");
}

}  // namespace kv_specctra
