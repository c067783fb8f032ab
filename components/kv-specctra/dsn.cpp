#include "kv-specctra/dsn.hpp"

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

}  // namespace kv_specctra
