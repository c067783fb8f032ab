// Writing symbol records back in KiCad's own child order, which KiCad reads.
// Lengths take 4 decimals, angles 10 significant digits; names and texts are
// quoted strings, keywords bare.
#include "kv-kicad/symbol/symbol.hpp"

namespace kv_kicad {

namespace {

constexpr unsigned LENGTH_DECIMALS = 4;

Sexpr xy_list(std::string_view head, const KicadPoint& p) {
  return Sexpr::list(head).num(p.x, LENGTH_DECIMALS).num(p.y, LENGTH_DECIMALS);
}

Sexpr at_list(const Sexpr::At& at) {
  Sexpr out = Sexpr::list("at").num(at.x, LENGTH_DECIMALS).num(at.y, LENGTH_DECIMALS);
  if (at.angle) out = std::move(out).num_sig(*at.angle);
  return out;
}

Sexpr pts_list(const std::vector<KicadPoint>& points) {
  Sexpr pts = Sexpr::list("pts");
  for (const KicadPoint& p : points) pts = std::move(pts).push(xy_list("xy", p));
  return pts;
}

Sexpr number_text(std::uint32_t value) { return Sexpr::from_int(value); }

struct GraphicWriter {
  Sexpr operator()(const KicadShapeGraphic& shape) const {
    Sexpr out = std::visit(
        [](const auto& g) -> Sexpr {
          using T = std::decay_t<decltype(g)>;
          if constexpr (std::is_same_v<T, KicadRectangle>) {
            Sexpr r = Sexpr::list("rectangle").push(xy_list("start", g.start)).push(xy_list("end", g.end));
            if (g.radius) r = std::move(r).push(Sexpr::list("radius").num(*g.radius, LENGTH_DECIMALS));
            return r;
          } else if constexpr (std::is_same_v<T, KicadPolyline>) {
            return Sexpr::list("polyline").push(pts_list(g.points));
          } else if constexpr (std::is_same_v<T, KicadCircle>) {
            return Sexpr::list("circle")
                .push(xy_list("center", g.center))
                .push(Sexpr::list("radius").num(g.radius, LENGTH_DECIMALS));
          } else if constexpr (std::is_same_v<T, KicadArc>) {
            return Sexpr::list("arc")
                .push(xy_list("start", g.start))
                .push(xy_list("mid", g.mid))
                .push(xy_list("end", g.end));
          } else {
            return Sexpr::list("bezier").push(pts_list(g.points));
          }
        },
        shape.geometry);
    out = std::move(out)
              .push(write_stroke(shape.stroke, LENGTH_DECIMALS))
              .push(write_kicad_fill(shape.fill));
    return push_sexpr_values(std::move(out), shape.extras);
  }

  Sexpr operator()(const KicadTextGraphic& text) const {
    Sexpr out = Sexpr::list("text").str(text.text).push(at_list(text.position));
    if (text.hide) out = std::move(out).yes_no("hide", true);
    out = std::move(out).push(write_text_effects(text.effects, LENGTH_DECIMALS));
    return push_sexpr_values(std::move(out), text.extras);
  }

  Sexpr operator()(const KicadTextBox& box) const {
    Sexpr out = Sexpr::list("text_box")
                    .str(box.text)
                    .push(at_list(box.position))
                    .push(Sexpr::list("size")
                              .num(box.size.first, LENGTH_DECIMALS)
                              .num(box.size.second, LENGTH_DECIMALS));
    if (box.margins) {
      Sexpr margins = Sexpr::list("margins");
      for (double m : *box.margins) margins = std::move(margins).num(m, LENGTH_DECIMALS);
      out = std::move(out).push(std::move(margins));
    }
    out = std::move(out)
              .push(write_stroke(box.stroke, LENGTH_DECIMALS))
              .push(write_kicad_fill(box.fill))
              .push(write_text_effects(box.effects, LENGTH_DECIMALS));
    return push_sexpr_values(std::move(out), box.extras);
  }
};

Sexpr write_pin(const KicadPin& pin) {
  Sexpr out = Sexpr::list("pin")
                  .sym(kicad_pin_type_keyword(pin.electrical_type))
                  .sym(pin.graphic_style)
                  .push(at_list(pin.position))
                  .push(Sexpr::list("length").num(pin.length, LENGTH_DECIMALS));
  if (pin.hide) out = std::move(out).yes_no("hide", true);
  out = std::move(out)
            .push(write_pin_text("name", pin.name, pin.name_effects))
            .push(write_pin_text("number", pin.number, pin.number_effects));
  for (const KicadPinAlternate& alt : pin.alternates) {
    out = std::move(out).push(Sexpr::list("alternate")
                                  .str(alt.name)
                                  .sym(kicad_pin_type_keyword(alt.electrical_type))
                                  .sym(alt.graphic_style));
  }
  return push_sexpr_values(std::move(out), pin.other);
}

Sexpr write_unit(const KicadUnit& unit, std::string_view short_name) {
  Sexpr out = Sexpr::list("symbol").str(std::string(short_name) + "_" + std::to_string(unit.unit) +
                                        "_" + std::to_string(unit.body_style));
  if (unit.unit_name) out = std::move(out).push(Sexpr::list("unit_name").str(*unit.unit_name));
  for (const KicadSymbolGraphic& g : unit.graphics) {
    out = std::move(out).push(std::visit(GraphicWriter{}, g));
  }
  for (const KicadPin& pin : unit.pins) out = std::move(out).push(write_pin(pin));
  return push_sexpr_values(std::move(out), unit.other);
}

}  // namespace

Sexpr write_kicad_symbol(const KicadSymbol& s) {
  Sexpr out = Sexpr::list("symbol").str(s.name);
  if (s.extends) out = std::move(out).push(Sexpr::list("extends").str(*s.extends));
  if (s.power) {
    Sexpr power = Sexpr::list("power");
    if (!s.power->empty()) power = std::move(power).sym(*s.power);
    out = std::move(out).push(std::move(power));
  }
  if (s.body_styles) {
    Sexpr styles = Sexpr::list("body_styles");
    for (const std::string& style : *s.body_styles) styles = std::move(styles).sym(style);
    out = std::move(out).push(std::move(styles));
  }
  if (s.pin_numbers) {
    Sexpr numbers = Sexpr::list("pin_numbers");
    if (*s.pin_numbers) numbers = std::move(numbers).yes_no("hide", true);
    out = std::move(out).push(std::move(numbers));
  }
  if (s.pin_names) {
    Sexpr names = Sexpr::list("pin_names");
    if (s.pin_names->offset) {
      names = std::move(names).push(
          Sexpr::list("offset").num(*s.pin_names->offset, LENGTH_DECIMALS));
    }
    if (s.pin_names->hide) names = std::move(names).yes_no("hide", true);
    out = std::move(out).push(std::move(names));
  }
  const std::pair<const char*, const std::optional<bool>*> flags[] = {
      {"exclude_from_sim", &s.exclude_from_sim},
      {"in_bom", &s.in_bom},
      {"on_board", &s.on_board},
      {"in_pos_files", &s.in_pos_files},
      {"duplicate_pin_numbers_are_jumpers", &s.duplicate_pin_numbers_are_jumpers},
  };
  for (const auto& [name, flag] : flags) {
    if (*flag) out = std::move(out).yes_no(name, **flag);
  }
  for (const KicadProperty& p : s.properties) {
    out = std::move(out).push(write_property(p, LENGTH_DECIMALS));
  }
  const std::string_view short_name = strip_kicad_lib_prefix(s.name);
  for (const KicadUnit& unit : s.units) out = std::move(out).push(write_unit(unit, short_name));
  out = push_sexpr_values(std::move(out), s.other);
  if (s.embedded_fonts) out = std::move(out).yes_no("embedded_fonts", *s.embedded_fonts);
  return out;
}

Sexpr write_kicad_symbol_lib(const KicadSymbolLib& lib) {
  Sexpr out = Sexpr::list("kicad_symbol_lib");
  if (lib.version) out = std::move(out).push(Sexpr::list("version").push(number_text(*lib.version)));
  if (lib.generator) out = std::move(out).push(Sexpr::list("generator").str(*lib.generator));
  if (lib.generator_version) {
    out = std::move(out).push(Sexpr::list("generator_version").str(*lib.generator_version));
  }
  for (const KicadSymbol& symbol : lib.symbols) out = std::move(out).push(write_kicad_symbol(symbol));
  return push_sexpr_values(std::move(out), lib.other);
}

}  // namespace kv_kicad
