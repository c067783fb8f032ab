// KiCad zones: copper pours and rule areas with their outlines and fills.
#include <algorithm>
#include <limits>

#include "kv-kicad/items/items.hpp"

namespace kv_kicad {

namespace {

constexpr unsigned BOARD_DECIMALS = 6;

bool is_fill_list(const Sexpr& node) { return node.head() == "fill"; }

bool atom_is(const Sexpr& list, std::size_t i, std::string_view word) {
  const auto args = list.args();
  return i < args.size() && args[i].is_atom() && args[i].text == word;
}

KicadResult<std::vector<PtsItem>> required_pts(const Sexpr& node) {
  auto pts = node.require("pts");
  if (!pts) return std::unexpected(std::move(pts.error()));
  return read_pts(**pts);
}

KicadResult<void> read_fill(const Sexpr& fill, KicadZone& zone) {
  zone.filled = atom_is(fill, 0, "yes");
  Sexpr kept = Sexpr::list("fill");
  for (const Sexpr& child : fill.args()) {
    const std::string_view head = child.head();
    if (head.empty()) continue;
    if (head == "thermal_gap" || head == "thermal_bridge_width") {
      auto value = child.number_at(0);
      if (!value) return std::unexpected(std::move(value.error()));
      (head == "thermal_gap" ? zone.thermal_gap : zone.thermal_bridge_width) = *value;
    } else if (head == "island_removal_mode") {
      auto mode = child.int_at(0);
      if (!mode) return std::unexpected(std::move(mode.error()));
      zone.island_removal_mode = *mode;
    } else {
      kept = std::move(kept).push(child);
    }
  }
  if (kept.items.size() > 1) zone.extras.push_back(std::move(kept));
  return {};
}

KicadZoneKeepout read_keepout(const Sexpr& keepout) {
  auto forbidden = [&](std::string_view name) {
    const Sexpr* rule = keepout.child(name);
    return rule != nullptr && atom_is(*rule, 0, "not_allowed");
  };
  return {forbidden("tracks"), forbidden("vias"), forbidden("pads"), forbidden("copperpour"),
          forbidden("footprints")};
}

}  // namespace

KicadResult<KicadZone> read_kicad_zone(const Sexpr& node) { return read_kicad_zone(node, {}); }

KicadResult<KicadZone> read_kicad_zone(const Sexpr& node,
                                       std::span<std::vector<PtsItem>> filled_points) {
  KicadZone zone;
  std::size_t filled_index = 0;
  zone.locked = node.has_symbol("locked");
  for (const Sexpr& child : node.args()) {
    if (!child.is_list()) continue;
    const std::string_view head = child.head();
    auto fail = [](KicadError e) -> KicadResult<KicadZone> { return std::unexpected(std::move(e)); };
    if (head.empty()) {
      zone.extras.push_back(child);
    } else if (head == "net") {
      const auto args = child.args();
      if (!args.empty() && args[0].kind == Sexpr::Kind::Str) {
        zone.net_name = args[0].text;
      } else if (!args.empty() && args[0].kind == Sexpr::Kind::Number) {
        auto number = child.int_at(0);
        if (!number) return fail(number.error());
        zone.net = *number;
      }
    } else if (head == "net_name" || head == "name" || head == "uuid" || head == "tstamp") {
      auto text = child.text_at(0);
      if (!text) return fail(text.error());
      (head == "net_name" ? zone.net_name : head == "name" ? zone.name : zone.uuid) =
          std::move(*text);
    } else if (head == "layer") {
      auto layer = child.text_at(0);
      if (!layer) return fail(layer.error());
      zone.layers = {std::move(*layer)};
    } else if (head == "layers") {
      zone.layers = sexpr_atom_texts(child.args());
      zone.layers_list = true;
    } else if (head == "locked") {
      zone.locked = child.is_true();
    } else if (head == "hatch") {
      auto style = child.text_at(0);
      if (!style) return fail(style.error());
      auto pitch = child.number_at(1);
      if (!pitch) return fail(pitch.error());
      zone.hatch = std::pair{std::move(*style), *pitch};
    } else if (head == "priority") {
      auto priority = child.int_at(0);
      if (!priority) return fail(priority.error());
      zone.priority = static_cast<std::uint32_t>(std::clamp<std::int64_t>(
          *priority, 0, std::numeric_limits<std::uint32_t>::max()));
    } else if (head == "connect_pads") {
      zone.connect_pads.reset();
      zone.clearance.reset();
      for (const Sexpr& arg : child.args()) {
        if (arg.kind == Sexpr::Kind::Symbol) {
          zone.connect_pads = arg.text;
          break;
        }
      }
      if (const Sexpr* clearance = child.child("clearance")) {
        auto value = clearance->number_at(0);
        if (!value) return fail(value.error());
        zone.clearance = *value;
      }
    } else if (head == "min_thickness") {
      auto value = child.number_at(0);
      if (!value) return fail(value.error());
      zone.min_thickness = *value;
    } else if (head == "keepout") {
      zone.keepout = read_keepout(child);
    } else if (head == "placement") {
      zone.placement = child;
    } else if (head == "fill") {
      if (auto ok = read_fill(child, zone); !ok) return fail(ok.error());
    } else if (head == "polygon") {
      auto points = required_pts(child);
      if (!points) return fail(points.error());
      zone.polygons.push_back(std::move(*points));
    } else if (head == "filled_polygon") {
      auto layer_node = child.require("layer");
      if (!layer_node) return fail(layer_node.error());
      auto layer = (*layer_node)->text_at(0);
      if (!layer) return fail(layer.error());
      auto points = required_pts(child);
      if (!points) return fail(points.error());
      if (filled_index < filled_points.size()) {
        std::vector<PtsItem>& read = filled_points[filled_index];
        read.insert(read.end(), std::make_move_iterator(points->begin()),
                    std::make_move_iterator(points->end()));
        *points = std::move(read);
      }
      ++filled_index;
      zone.filled_polygons.push_back({std::move(*layer), child.flag("island"), std::move(*points)});
    } else {
      zone.extras.push_back(child);
    }
  }
  if (zone.layers.empty()) {
    KicadError error{"a zone needs a `layer` or `layers`", std::nullopt};
    if (node.line != 0) error.line = node.line;
    return std::unexpected(std::move(error));
  }
  return zone;
}

Sexpr write_kicad_zone(const KicadZone& z) {
  Sexpr out = Sexpr::list("zone");
  if (z.net) {
    out = std::move(out)
              .push(Sexpr::list("net").push(Sexpr::from_int(*z.net)))
              .push(Sexpr::list("net_name").str(z.net_name.value_or("")));
  } else if (z.net_name) {
    out = std::move(out).push(Sexpr::list("net").str(*z.net_name));
  }
  if (z.locked) out = std::move(out).yes_no("locked", true);
  if (z.layers.size() == 1 && !z.layers_list) {
    out = std::move(out).push(Sexpr::list("layer").str(z.layers[0]));
  } else {
    Sexpr layers = Sexpr::list("layers");
    for (const std::string& layer : z.layers) layers = std::move(layers).str(layer);
    out = std::move(out).push(std::move(layers));
  }
  if (z.uuid) out = std::move(out).push(Sexpr::list("uuid").str(*z.uuid));
  if (z.name) out = std::move(out).push(Sexpr::list("name").str(*z.name));
  if (z.hatch) {
    out = std::move(out).push(
        Sexpr::list("hatch").sym(z.hatch->first).num(z.hatch->second, BOARD_DECIMALS));
  }
  if (z.priority) out = std::move(out).push(Sexpr::list("priority").push(Sexpr::from_int(*z.priority)));
  Sexpr connect = Sexpr::list("connect_pads");
  if (z.connect_pads) connect = std::move(connect).sym(*z.connect_pads);
  out = std::move(out).push(std::move(connect).push(
      Sexpr::list("clearance").num(z.clearance.value_or(0.0), BOARD_DECIMALS)));
  if (z.min_thickness) {
    out = std::move(out).push(Sexpr::list("min_thickness").num(*z.min_thickness, BOARD_DECIMALS));
  }
  if (z.keepout) {
    auto rule = [](std::string_view name, bool forbidden) {
      return Sexpr::list(name).sym(forbidden ? "not_allowed" : "allowed");
    };
    out = std::move(out).push(Sexpr::list("keepout")
                                  .push(rule("tracks", z.keepout->tracks))
                                  .push(rule("vias", z.keepout->vias))
                                  .push(rule("pads", z.keepout->pads))
                                  .push(rule("copperpour", z.keepout->copperpour))
                                  .push(rule("footprints", z.keepout->footprints)));
  }
  if (z.placement) out = std::move(out).push(*z.placement);
  Sexpr fill = Sexpr::list("fill");
  if (z.filled) fill = std::move(fill).sym("yes");
  if (z.thermal_gap) fill = std::move(fill).push(Sexpr::list("thermal_gap").num(*z.thermal_gap, BOARD_DECIMALS));
  if (z.thermal_bridge_width) {
    fill = std::move(fill).push(
        Sexpr::list("thermal_bridge_width").num(*z.thermal_bridge_width, BOARD_DECIMALS));
  }
  if (z.island_removal_mode) {
    fill = std::move(fill).push(
        Sexpr::list("island_removal_mode").push(Sexpr::from_int(*z.island_removal_mode)));
  }
  for (const Sexpr& extra : z.extras) {
    if (is_fill_list(extra)) fill = push_sexpr_values(std::move(fill), extra.args());
  }
  out = std::move(out).push(std::move(fill));
  for (const auto& outline : z.polygons) {
    out = std::move(out).push(Sexpr::list("polygon").push(write_pts(outline)));
  }
  for (const auto& area : z.filled_polygons) {
    Sexpr filled = Sexpr::list("filled_polygon").push(Sexpr::list("layer").str(area.layer));
    if (area.island) filled = std::move(filled).yes_no("island", true);
    out = std::move(out).push(std::move(filled).push(write_pts(area.points)));
  }
  for (const Sexpr& extra : z.extras) {
    if (!is_fill_list(extra)) out = std::move(out).push(extra);
  }
  return out;
}

}  // namespace kv_kicad
