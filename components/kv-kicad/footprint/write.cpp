// Writing footprints and pads in KiCad 10's child order and keywords, which
// KiCad reads; lengths with 6 decimals, ratios and angles with 10
// significant digits.
#include "kv-kicad/footprint/footprint.hpp"

namespace kv_kicad {

namespace {

constexpr unsigned MM = 6;

Sexpr at_list(const Sexpr::At& at) {
  Sexpr out = Sexpr::list("at").num(at.x, MM).num(at.y, MM);
  if (at.angle) out = std::move(out).num_sig(*at.angle);
  return out;
}

Sexpr xyz_list(std::string_view head, const KicadXyz& v) {
  return Sexpr::list(head).push(Sexpr::list("xyz").num_sig(v.x).num_sig(v.y).num_sig(v.z));
}

void push_mm(Sexpr& out, std::string_view head, const std::optional<double>& value) {
  if (value) out = std::move(out).push(Sexpr::list(head).num(*value, MM));
}
void push_sig(Sexpr& out, std::string_view head, const std::optional<double>& value) {
  if (value) out = std::move(out).push(Sexpr::list(head).num_sig(*value));
}
void push_str(Sexpr& out, std::string_view head, const std::optional<std::string>& value) {
  if (value) out = std::move(out).push(Sexpr::list(head).str(*value));
}
void push_int(Sexpr& out, std::string_view head, const std::optional<std::int64_t>& value) {
  if (value) out = std::move(out).push(Sexpr::list(head).push(Sexpr::from_int(*value)));
}
void push_yes_no(Sexpr& out, std::string_view head, const std::optional<bool>& value) {
  if (value) out = std::move(out).yes_no(head, *value);
}

constexpr std::string_view PAD_TYPES[] = {"smd", "thru_hole", "np_thru_hole", "connect"};
constexpr std::string_view PAD_SHAPES[] = {"circle", "rect", "oval", "trapezoid", "roundrect", "custom"};

Sexpr write_model(const KicadModel& m) {
  Sexpr out = Sexpr::list("model").str(m.path);
  if (m.hide) out = std::move(out).yes_no("hide", true);
  push_sig(out, "opacity", m.opacity);
  return std::move(out)
      .push(xyz_list("offset", m.offset))
      .push(xyz_list("scale", m.scale))
      .push(xyz_list("rotate", m.rotate));
}

}  // namespace

std::string_view kicad_layer_name(kv_library::Layer layer) {
  using L = kv_library::Layer;
  switch (layer) {
    case L::f_cu: return "F.Cu";
    case L::b_cu: return "B.Cu";
    case L::all_cu: return "*.Cu";
    case L::f_mask: return "F.Mask";
    case L::b_mask: return "B.Mask";
    case L::all_mask: return "*.Mask";
    case L::f_paste: return "F.Paste";
    case L::b_paste: return "B.Paste";
    case L::f_silkscreen: return "F.SilkS";
    case L::b_silkscreen: return "B.SilkS";
    case L::f_fab: return "F.Fab";
    case L::b_fab: return "B.Fab";
    case L::f_courtyard: return "F.CrtYd";
    case L::b_courtyard: return "B.CrtYd";
    case L::f_adhesive: return "F.Adhes";
    case L::edge_cuts: return "Edge.Cuts";
    case L::user_drawings: break;
  }
  return "Dwgs.User";
}

KicadFootprintItem kicad_item_from_graphic(const kv_library::Graphic& graphic) {
  auto flip = [](const kv_library::Point& p) { return KicadPoint{p[0], -p[1]}; };
  auto filled = [](bool fill) { return fill ? KicadGraphicFill::Yes : KicadGraphicFill::No; };
  return std::visit(
      [&](const auto& g) -> KicadFootprintItem {
        using T = std::decay_t<decltype(g)>;
        const std::string layer(kicad_layer_name(g.layer));
        if constexpr (std::is_same_v<T, kv_library::GraphicLine>) {
          return KicadGraphic::make(KicadLine{flip(g.start), flip(g.end)}, layer, g.width);
        } else if constexpr (std::is_same_v<T, kv_library::GraphicArc>) {
          return KicadGraphic::make(KicadGraphicArc{flip(g.start), flip(g.mid), flip(g.end)}, layer,
                                    g.width);
        } else if constexpr (std::is_same_v<T, kv_library::GraphicCircle>) {
          auto out = KicadGraphic::make(
              KicadGraphicCircle{flip(g.center), {g.center[0] + g.radius, -g.center[1]}}, layer, g.width);
          out.fill = filled(g.fill);
          return out;
        } else if constexpr (std::is_same_v<T, kv_library::GraphicRect>) {
          auto out = KicadGraphic::make(KicadRect{flip(g.start), flip(g.end)}, layer, g.width);
          out.fill = filled(g.fill);
          return out;
        } else if constexpr (std::is_same_v<T, kv_library::GraphicPolygon>) {
          KicadPoly poly;
          for (const auto& p : g.points) poly.items.emplace_back(flip(p));
          auto out = KicadGraphic::make(std::move(poly), layer, g.width);
          out.fill = filled(g.fill);
          return out;
        } else {
          KicadText text;
          text.kind = "user";
          text.text = g.text;
          text.x = g.at[0];
          text.y = -g.at[1];
          text.angle = g.rotation;
          text.effects.size = {g.size, g.size};
          text.effects.thickness = g.thickness;
          text.layer = layer;
          return text;
        }
      },
      graphic);
}

Sexpr write_kicad_pad(const KicadPad& p) {
  Sexpr out = Sexpr::list("pad")
                  .str(p.number)
                  .sym(PAD_TYPES[static_cast<std::size_t>(p.pad_type)])
                  .sym(PAD_SHAPES[static_cast<std::size_t>(p.shape)])
                  .push(at_list(p.position));
  if (p.locked) out = std::move(out).yes_no("locked", true);
  out = std::move(out).push(Sexpr::list("size").num(p.size.first, MM).num(p.size.second, MM));
  if (p.rect_delta) {
    out = std::move(out).push(
        Sexpr::list("rect_delta").num(p.rect_delta->first, MM).num(p.rect_delta->second, MM));
  }
  if (p.drill) {
    Sexpr drill = Sexpr::list("drill");
    if (p.drill->oval) drill = std::move(drill).sym("oval");
    if (p.drill->size) {
      drill = std::move(drill).num(p.drill->size->first, MM);
      if (p.drill->oval) drill = std::move(drill).num(p.drill->size->second, MM);
    }
    if (p.drill->offset) {
      drill = std::move(drill).push(
          Sexpr::list("offset").num(p.drill->offset->first, MM).num(p.drill->offset->second, MM));
    }
    out = std::move(out).push(std::move(drill));
  }
  if (p.property) out = std::move(out).push(Sexpr::list("property").sym(*p.property));
  Sexpr layers = Sexpr::list("layers");
  for (const std::string& layer : p.layers) layers = std::move(layers).str(layer);
  out = std::move(out).push(std::move(layers));
  push_yes_no(out, "remove_unused_layers", p.remove_unused_layers);
  push_yes_no(out, "keep_end_layers", p.keep_end_layers);
  push_sig(out, "roundrect_rratio", p.roundrect_rratio);
  push_sig(out, "chamfer_ratio", p.chamfer_ratio);
  if (!p.chamfer.empty() || p.chamfer_ratio) {
    Sexpr chamfer = Sexpr::list("chamfer");
    for (const std::string& corner : p.chamfer) chamfer = std::move(chamfer).sym(corner);
    out = std::move(out).push(std::move(chamfer));
  }
  if (p.net) out = std::move(out).push(Sexpr::list("net").str(p.net->name));
  push_str(out, "pinfunction", p.pinfunction);
  push_str(out, "pintype", p.pintype);
  push_mm(out, "die_length", p.die_length);
  push_mm(out, "solder_mask_margin", p.solder_mask_margin);
  push_mm(out, "solder_paste_margin", p.solder_paste_margin);
  push_sig(out, "solder_paste_margin_ratio", p.solder_paste_margin_ratio);
  push_mm(out, "clearance", p.clearance);
  push_int(out, "zone_connect", p.zone_connect);
  push_mm(out, "thermal_bridge_width", p.thermal_bridge_width);
  push_sig(out, "thermal_bridge_angle", p.thermal_bridge_angle);
  push_mm(out, "thermal_gap", p.thermal_gap);
  if (p.custom) {
    out = std::move(out).push(Sexpr::list("options")
                                  .push(Sexpr::list("clearance").sym(p.custom->clearance))
                                  .push(Sexpr::list("anchor").sym(p.custom->anchor)));
    Sexpr primitives = Sexpr::list("primitives");
    for (const KicadGraphic& g : p.custom->primitives) {
      primitives = std::move(primitives).push(write_kicad_graphic(g, "gr"));
    }
    out = std::move(out).push(std::move(primitives));
  }
  out = push_sexpr_values(std::move(out), p.other);
  push_str(out, "uuid", p.uuid);
  return out;
}

Sexpr write_kicad_footprint(const KicadFootprint& f) {
  Sexpr out = Sexpr::list("footprint").str(f.name);
  if (f.version) out = std::move(out).push(Sexpr::list("version").push(Sexpr::from_int(*f.version)));
  push_str(out, "generator", f.generator);
  push_str(out, "generator_version", f.generator_version);
  if (f.locked) out = std::move(out).yes_no("locked", true);
  if (f.placed) out = std::move(out).yes_no("placed", true);
  out = std::move(out).push(Sexpr::list("layer").str(f.layer));
  push_str(out, "uuid", f.uuid);
  if (f.position) out = std::move(out).push(at_list(*f.position));
  push_str(out, "descr", f.descr);
  push_str(out, "tags", f.tags);
  for (const KicadProperty& p : f.properties) out = std::move(out).push(write_property(p, MM));
  push_str(out, "path", f.path);
  push_str(out, "sheetname", f.sheetname);
  push_str(out, "sheetfile", f.sheetfile);
  push_mm(out, "solder_mask_margin", f.solder_mask_margin);
  push_mm(out, "solder_paste_margin", f.solder_paste_margin);
  push_sig(out, "solder_paste_margin_ratio", f.solder_paste_margin_ratio);
  push_mm(out, "clearance", f.clearance);
  push_int(out, "zone_connect", f.zone_connect);
  push_mm(out, "thermal_width", f.thermal_width);
  push_mm(out, "thermal_gap", f.thermal_gap);
  if (f.attr) {
    const std::pair<const char*, bool> words[] = {
        {"smd", f.attr->smd},
        {"through_hole", f.attr->through_hole},
        {"board_only", f.attr->board_only},
        {"exclude_from_pos_files", f.attr->exclude_from_pos_files},
        {"exclude_from_bom", f.attr->exclude_from_bom},
        {"allow_missing_courtyard", f.attr->allow_missing_courtyard},
        {"dnp", f.attr->dnp},
        {"allow_soldermask_bridges", f.attr->allow_soldermask_bridges},
    };
    Sexpr attr = Sexpr::list("attr");
    for (const auto& [word, set] : words) {
      if (set) attr = std::move(attr).sym(word);
    }
    out = std::move(out).push(std::move(attr));
  }
  if (!f.net_tie_pad_groups.empty()) {
    Sexpr groups = Sexpr::list("net_tie_pad_groups");
    for (const std::string& g : f.net_tie_pad_groups) groups = std::move(groups).str(g);
    out = std::move(out).push(std::move(groups));
  }
  push_yes_no(out, "duplicate_pad_numbers_are_jumpers", f.duplicate_pad_numbers_are_jumpers);
  for (const KicadFootprintItem& item : f.items) {
    if (const auto* text = std::get_if<KicadText>(&item)) {
      out = std::move(out).push(write_kicad_text(*text));
    } else {
      out = std::move(out).push(write_kicad_graphic(std::get<KicadGraphic>(item), "fp"));
    }
  }
  for (const KicadPad& pad : f.pads) out = std::move(out).push(write_kicad_pad(pad));
  for (const KicadZone& zone : f.zones) out = std::move(out).push(write_kicad_zone(zone));
  out = push_sexpr_values(std::move(out), f.other);
  push_yes_no(out, "embedded_fonts", f.embedded_fonts);
  for (const KicadModel& m : f.models) out = std::move(out).push(write_model(m));
  return out;
}

}  // namespace kv_kicad
