// The board import's steps in their order: copper layers, outline, settings,
// footprints, tracks and vias, zones and keep-outs, drawings.
#include "kv-kicad/import/board.hpp"

#include <algorithm>
#include <cmath>

#include "kv-kicad/helpers.hpp"
#include "kv-kicad/import/outline.hpp"
#include "kv-model/text.hpp"

namespace kv_kicad {

namespace {

using kv_model::CopperLayer;
using kv_model::expr_number;

std::string plural(std::size_t n) {
  return n == 1 ? "" : "s";
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The first `limit` characters of UTF-8 text.
std::string first_chars(std::string_view text, std::size_t limit) {
  std::size_t i = 0, chars = 0;
  while (i < text.size() && chars < limit) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t n = b < 0x80             ? 1
                    : (b & 0xE0) == 0xC0 ? 2
                    : (b & 0xF0) == 0xE0 ? 3
                    : (b & 0xF8) == 0xF0 ? 4
                                         : 1;
    i = std::min(text.size(), i + n);
    ++chars;
  }
  return std::string(text.substr(0, i));
}

bool lists_back_copper(const std::vector<std::string>& layers) {
  return std::any_of(layers.begin(), layers.end(), [](const std::string& l) {
    return l == "F&B.Cu" || l == "B.Cu" || l == "*.Cu";
  });
}

bool item_on_back_copper(const KicadFootprintItem& item) {
  if (const auto* text = std::get_if<KicadText>(&item)) return text->layer == "B.Cu";
  return std::get<KicadGraphic>(item).layer == "B.Cu";
}

bool copper_on_back(const KicadBoard& board) {
  for (const auto& s : board.segments) {
    if (s.layer == "B.Cu") return true;
  }
  for (const auto& a : board.arcs) {
    if (a.layer == "B.Cu") return true;
  }
  if (!board.vias.empty()) return true;
  for (const auto& z : board.zones) {
    if (!z.keepout && lists_back_copper(z.layers)) return true;
  }
  for (const auto& d : board.drawings) {
    if (item_on_back_copper(d)) return true;
  }
  for (const KicadFootprint& fp : board.footprints) {
    for (const auto& z : fp.zones) {
      if (!z.keepout && lists_back_copper(z.layers)) return true;
    }
    for (const KicadPad& pad : fp.pads) {
      const bool hole =
          pad.pad_type == KicadPadType::ThruHole || pad.pad_type == KicadPadType::NpThruHole;
      if (!hole && lists_back_copper(pad.layers)) return true;
    }
    for (const auto& item : fp.items) {
      if (item_on_back_copper(item)) return true;
    }
  }
  return false;
}

// ---- board settings ------------------------------------------------------------

double copper_ounces(double mm) {
  return std::clamp(std::round(mm / 0.035 * 2) * 0.5, 0.5, 8.0);
}

kv_model::MaskColor mask_color(std::string_view text) {
  std::string word;
  for (char c : ascii_lower(text)) {
    if (c != ' ' && c != '_') word += c;
  }
  using M = kv_model::MaskColor;
  constexpr std::pair<std::string_view, M> table[] = {
      {"green", M::green},           {"red", M::red},
      {"yellow", M::yellow},         {"blue", M::blue},
      {"white", M::white},           {"black", M::black},
      {"purple", M::purple},         {"matteblack", M::matte_black},
      {"mattegreen", M::matte_green}};
  for (const auto& [name, color] : table) {
    if (word == name) return color;
  }
  return M::green;
}

kv_model::Finish finish_of(std::string_view text) {
  using F = kv_model::Finish;
  const std::string word = ascii_lower(text);
  constexpr std::pair<std::string_view, F> table[] = {{"hasl", F::hasl},
                                                      {"hal snpb", F::hasl},
                                                      {"hal lead-free", F::hasl_lead_free},
                                                      {"enig", F::enig},
                                                      {"osp", F::osp},
                                                      {"hard gold", F::hard_gold},
                                                      {"immersion ag", F::immersion_silver},
                                                      {"immersion silver", F::immersion_silver},
                                                      {"immersion sn", F::immersion_tin},
                                                      {"immersion tin", F::immersion_tin},
                                                      {"enepig", F::enepig}};
  for (const auto& [name, finish] : table) {
    if (word == name) return finish;
  }
  return F::hasl_lead_free;
}

void board_settings(const KicadBoard& kicad, kv_model::Board& board,
                    std::vector<KicadNote>& notes) {
  const auto& stackup = kicad.setup.stackup;
  double thickness = 1.6;
  if (kicad.thickness) {
    thickness = *kicad.thickness;
  } else if (stackup) {
    double sum = 0;
    for (const auto& layer : stackup->layers) sum += layer.thickness.value_or(0);
    if (sum > 0) thickness = sum;
  }
  if (!(thickness >= 0.2 && thickness <= 3.2)) {
    const double clamped = thickness > 3.2 ? 3.2 : 0.2;
    push_unique_note(notes, NOTE_INFO,
                     "the board is " + kv_model::plain_decimal(thickness) +
                         " mm thick; Korvane's boards are 0.2 to 3.2 mm, so it is " +
                         kv_model::plain_decimal(clamped));
    thickness = clamped;
  }
  board.thickness = expr_number(round_nm(thickness));
  if (stackup) {
    bool outer = false, inner = false;
    for (const auto& layer : stackup->layers) {
      if (layer.type != "copper" || !layer.thickness) continue;
      const bool is_outer = layer.name == "F.Cu" || layer.name == "B.Cu";
      if (is_outer && !outer) {
        board.copper.outer = copper_ounces(*layer.thickness), outer = true;
      } else if (!is_outer && !inner) {
        board.copper.inner = copper_ounces(*layer.thickness), inner = true;
      }
    }
    for (const auto& layer : stackup->layers) {
      if (layer.name != "F.Mask") continue;
      if (layer.color) board.mask = mask_color(*layer.color);
      break;
    }
    for (const auto& layer : stackup->layers) {
      if (layer.name != "F.SilkS") continue;
      if (layer.color) {
        const std::string color = ascii_lower(*layer.color);
        board.silk = color.find("black") != std::string::npos    ? kv_model::SilkColor::black
                     : color.find("yellow") != std::string::npos ? kv_model::SilkColor::yellow
                                                                 : kv_model::SilkColor::white;
      }
      break;
    }
    if (stackup->copper_finish) board.finish = finish_of(*stackup->copper_finish);
    board.castellated = stackup->castellated_pads.value_or(false);
  }
  if (const auto& v = kicad.setup.pad_to_mask_clearance; v && std::abs(*v) <= 1) {
    board.rules.mask_expansion = expr_number(round_nm(*v));
  }
  if (const auto& v = kicad.setup.solder_mask_min_width; v && *v > 0) {
    board.rules.mask_web = expr_number(round_nm(*v));
  }
}

// ---- footprints ------------------------------------------------------------

std::optional<std::string> footprint_value(const KicadFootprint& fp) {
  std::optional<std::string> value;
  for (const KicadProperty& p : fp.properties) {
    if (p.name == "Value") {
      value = p.value;
      break;
    }
  }
  if (!value) {
    for (const auto& item : fp.items) {
      const auto* text = std::get_if<KicadText>(&item);
      if (text && text->kind == "value") {
        value = text->text;
        break;
      }
    }
  }
  if (!value) return std::nullopt;
  const std::string_view trimmed = trim(*value);
  if (trimmed.empty() || trimmed == "~") return std::nullopt;
  return std::string(trimmed);
}

std::string designator_prefix(std::string_view name) {
  const std::string_view nickname = name.substr(0, name.find(':'));
  if (nickname == "Fiducial") return "FID";
  if (nickname == "TestPoint") return "TP";
  if (nickname == "MountingHole" || nickname == "Mounting_Wuerth") return "H";
  return "X";
}

bool blank(std::string_view text) {
  return trim(text).empty();
}

std::string footprint_name(const KicadFootprint& fp) {
  if (!blank(fp.name)) return fp.name;
  const bool holes =
      !fp.pads.empty() && std::all_of(fp.pads.begin(), fp.pads.end(), [](const KicadPad& p) {
        return p.drill && p.drill->size &&
               std::min(p.drill->size->first, p.drill->size->second) >= 2;
      });
  return holes ? "MountingHole" : "Footprint";
}

KicadFootprint own_frame(const KicadFootprint& fp, bool bottom) {
  KicadFootprint out = fp;
  const std::optional<Sexpr::At> at = fp.position;
  const double a = at ? at->angle.value_or(0) : 0.0;
  out.position.reset();
  out.layer = "F.Cu";
  out.path.reset(), out.sheetname.reset(), out.sheetfile.reset();
  out.locked = false, out.placed = false;
  if (out.attr) out.attr->board_only = false, out.attr->dnp = false;
  for (KicadPad& pad : out.pads) {
    const double turned = normalize_design_angle(pad.position.angle.value_or(0) - a);
    pad.position.angle = turned != 0 ? std::optional<double>(turned) : std::nullopt;
    pad.net.reset();
    if (bottom) flip_pad(pad);
  }
  auto turn_text = [&](double& x, double& y, std::optional<double>& angle, auto& layer) {
    double turned = normalize_design_angle(angle.value_or(0) - a);
    if (bottom) {
      turned = normalize_design_angle(-turned);
      y = -y;
    }
    angle = turned;
    if (bottom) layer = flip_layer_name(layer);
  };
  for (KicadProperty& p : out.properties) {
    if (p.at) {
      std::string layer = p.layer.value_or("");
      turn_text(p.at->x, p.at->y, p.at->angle, layer);
      if (p.layer) p.layer = layer;
    } else if (bottom && p.layer) {
      p.layer = flip_layer_name(*p.layer);
    }
  }
  for (KicadFootprintItem& item : out.items) {
    if (auto* text = std::get_if<KicadText>(&item)) {
      turn_text(text->x, text->y, text->angle, text->layer);
    } else if (bottom) {
      flip_graphic(std::get<KicadGraphic>(item));
    }
  }
  for (KicadZone& zone : out.zones) {
    auto carry = [&](KicadPoint& p) {
      p = board_to_footprint(p, at);
      if (bottom) p.y = -p.y;
    };
    for (auto& polygon : zone.polygons) {
      for (PtsItem& item : polygon) {
        if (auto* p = std::get_if<KicadPoint>(&item)) {
          carry(*p);
        } else {
          auto& arc = std::get<KicadArcPoints>(item);
          carry(arc.start), carry(arc.mid), carry(arc.end);
        }
      }
    }
    zone.filled_polygons.clear();
    if (bottom) zone.layers = flip_layer_names(zone.layers);
  }
  return out;
}

// ---- drawings ----------------------------------------------------------------

struct GraphicList {
  std::vector<kv_model::LayoutGraphic> items;
  bool full = false;
  std::size_t not_drawn = 0;

  void add(std::vector<kv_model::GraphicShape> shapes, kv_model::BoardLayer layer) {
    for (auto& shape : shapes) {
      if (items.size() >= GRAPHIC_LIMIT) {
        full = true;
        return;
      }
      items.push_back({"g" + std::to_string(items.size() + 1), layer, std::move(shape)});
    }
  }
};

bool is_filled(const KicadGraphic& g) {
  return g.fill && *g.fill != KicadGraphicFill::No;
}

std::vector<kv_model::GraphicShape> lines_between(const std::vector<KicadPoint>& points,
                                                  KicadPoint origin, double width) {
  std::vector<kv_model::GraphicShape> out;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    out.push_back(kv_model::LineGraphic{design_xy(points[i], origin),
                                        design_xy(points[i + 1], origin), expr_number(width)});
  }
  return out;
}

std::vector<kv_model::GraphicShape> convert_kicad_drawing(const KicadGraphic& g, KicadPoint origin,
                                                          std::vector<KicadNote>& notes) {
  const bool filled = is_filled(g);
  const double w = g.stroke.width > 0 ? round_nm(g.stroke.width) : filled ? 0.0 : 0.1;
  std::vector<kv_model::GraphicShape> out;
  std::visit(
      [&](const auto& shape) {
        using T = std::decay_t<decltype(shape)>;
        if constexpr (std::is_same_v<T, KicadLine>) {
          out.push_back(kv_model::LineGraphic{design_xy(shape.start, origin),
                                              design_xy(shape.end, origin), expr_number(w)});
        } else if constexpr (std::is_same_v<T, KicadGraphicArc>) {
          out = lines_between(arc_through_points(shape.start, shape.mid, shape.end, 16), origin, w);
        } else if constexpr (std::is_same_v<T, KicadGraphicCircle>) {
          const double d =
              round_nm(2 * std::hypot(shape.end.x - shape.center.x, shape.end.y - shape.center.y));
          out.push_back(kv_model::CircleGraphic{design_xy(shape.center, origin), expr_number(d),
                                                expr_number(w), filled});
        } else if constexpr (std::is_same_v<T, KicadRect>) {
          const KicadPoint s = design_point(shape.start, origin),
                           e = design_point(shape.end, origin);
          kv_model::RectGraphic rect;
          rect.at = {expr_number(round_nm((s.x + e.x) / 2)),
                     expr_number(round_nm((s.y + e.y) / 2))};
          rect.size = {expr_number(round_nm(std::abs(s.x - e.x))),
                       expr_number(round_nm(std::abs(s.y - e.y)))};
          if (g.radius && *g.radius > 0) rect.corners = expr_number(round_nm(*g.radius));
          rect.width = expr_number(w);
          rect.fill = filled;
          out.push_back(std::move(rect));
        } else if constexpr (std::is_same_v<T, KicadPoly>) {
          auto points = flatten_pts(shape.items, 12);
          if (points.size() < 3) {
            out = lines_between(points, origin, w);
          } else {
            points = reduce_ring_corners(std::move(points), notes);
            out.push_back(
                kv_model::PolygonGraphic{points_from_kicad(points, origin), expr_number(w), filled});
          }
        } else {
          out = lines_between(curve_points(shape.points), origin, w);
        }
      },
      g.shape);
  return out;
}

void draw_item(const KicadDrawing& item, bool skip_edge, const CopperLayerMap& copper,
               KicadPoint origin, GraphicList& list, std::vector<KicadNote>& notes) {
  if (const auto* text = std::get_if<KicadText>(&item)) {
    const auto layer = drawing_layer(text->layer, copper);
    if (!layer) {
      ++list.not_drawn;
      return;
    }
    std::string body;
    for (std::size_t i = 0; i < text->text.size(); ++i) {
      if (text->text[i] == '\r' && i + 1 < text->text.size() && text->text[i + 1] == '\n') continue;
      body += text->text[i];
    }
    body = clean_board_text(body, 200);
    if (text->hide || text->effects.hidden || blank(body)) return;
    kv_model::TextGraphic shape;
    shape.text = std::move(body);
    shape.at = design_xy({text->x, text->y}, origin);
    shape.size = expr_number(text->effects.size.first > 0 ? round_nm(text->effects.size.first) : 1);
    if (text->effects.thickness && *text->effects.thickness > 0) {
      shape.thickness = expr_number(round_nm(*text->effects.thickness));
    }
    shape.rotate = expr_number(normalize_design_angle(text->angle.value_or(0)));
    const auto& j = text->effects.justify;
    shape.align = std::find(j.begin(), j.end(), "left") != j.end()    ? kv_model::Align::left
                  : std::find(j.begin(), j.end(), "right") != j.end() ? kv_model::Align::right
                                                                      : kv_model::Align::center;
    list.add({std::move(shape)}, *layer);
    return;
  }
  const auto& graphic = std::get<KicadGraphic>(item);
  const std::string layer_name = graphic.layer.value_or("");
  if (skip_edge && layer_name == "Edge.Cuts") return;
  const auto layer = drawing_layer(layer_name, copper);
  if (!layer) {
    ++list.not_drawn;
    return;
  }
  list.add(convert_kicad_drawing(graphic, origin, notes), *layer);
}

// ---- tracks, vias, zones -------------------------------------------------------

struct ZoneDrawing {
  kv_model::BoardLayer layer;
  std::vector<kv_model::PolygonPoint> points;
};

std::vector<CopperLayer> zone_layers(const std::vector<std::string>& names,
                                     const CopperLayerMap& copper) {
  std::vector<CopperLayer> out;
  for (const std::string& name : names) {
    if (name == "*.Cu") {
      for (const auto& [kicad, layer] : copper.layers) out.push_back(layer);
    } else if (name == "F&B.Cu") {
      for (std::string_view side : {"F.Cu", "B.Cu"}) {
        if (auto layer = copper.find(side)) out.push_back(*layer);
      }
    } else if (auto layer = copper.find(name)) {
      out.push_back(*layer);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void import_zones(const KicadBoard& board, const CopperLayerMap& copper, KicadPoint origin,
                  NetNameMap& nets, ImportedBoard& out, std::vector<ZoneDrawing>& drawings,
                  std::vector<KicadNote>& notes) {
  for (const KicadZone& zone : board.zones) {
    if (zone.polygons.empty()) continue;
    if (zone.polygons.size() > 1) {
      push_unique_note(notes, NOTE_INFO,
                       "zones with holes in their outline were imported without the holes");
    }
    auto points = flatten_pts(zone.polygons.front(), 12);
    points = reduce_ring_corners(std::move(points), notes);
    if (points.size() < 3) continue;
    kv_model::PolygonOutline outline{points_from_kicad(points, origin)};
    const auto layers = zone_layers(zone.layers, copper);
    if (layers.empty()) {
      bool drawn = false;
      if (!zone.keepout) {
        for (const std::string& name : zone.layers) {
          if (auto layer = drawing_layer(name, copper)) {
            drawings.push_back({*layer, outline.points});
            drawn = true;
          }
        }
      }
      if (!drawn) {
        push_unique_note(notes, NOTE_INFO,
                         "zones on copper layers Korvane doesn't keep were left out");
      }
      continue;
    }
    if (!zone.keepout) {
      if (!zone.net_name || zone.net_name->empty()) {
        push_unique_note(notes, NOTE_INFO, "copper zones on no net were left out");
        continue;
      }
      if (out.zones.size() >= ZONE_LIMIT) {
        push_unique_note(notes, NOTE_INFO,
                         "Korvane keeps at most " + std::to_string(ZONE_LIMIT) +
                             " zones; the rest were left out");
        return;
      }
      kv_model::Zone z;
      z.id = "z" + std::to_string(out.zones.size() + 1);
      z.net = nets.design_name(*zone.net_name);
      z.layers = layers;
      z.outline = std::move(outline);
      z.priority = std::min<std::uint32_t>(zone.priority.value_or(0), 100);
      if (zone.clearance && *zone.clearance >= 0)
        z.clearance = expr_number(round_nm(*zone.clearance));
      if (zone.min_thickness && *zone.min_thickness > 0) {
        z.min_width = expr_number(round_nm(*zone.min_thickness));
      }
      if (zone.thermal_gap || zone.thermal_bridge_width) {
        kv_model::Thermal thermal;
        if (zone.thermal_gap && *zone.thermal_gap > 0)
          thermal.gap = expr_number(round_nm(*zone.thermal_gap));
        if (zone.thermal_bridge_width && *zone.thermal_bridge_width > 0) {
          thermal.spoke = expr_number(round_nm(*zone.thermal_bridge_width));
        }
        z.thermal = thermal;
      }
      const std::string mode = zone.connect_pads.value_or("");
      if (mode == "yes") {
        z.connect = kv_model::ZoneConnect::solid;
      } else if (mode == "no") {
        z.connect = kv_model::ZoneConnect::none;
      } else {
        z.connect = kv_model::ZoneConnect::thermal;
        if (mode == "thru_hole_only") {
          push_unique_note(notes, NOTE_INFO,
                           "zones joining through-hole pads only now join every pad with thermal "
                           "reliefs");
        }
      }
      z.islands =
          zone.island_removal_mode == 1 ? kv_model::Islands::keep : kv_model::Islands::remove;
      if (zone.name) z.name = first_chars(*zone.name, 60);
      out.zones.push_back(std::move(z));
      continue;
    }
    if (out.keepouts.size() >= KEEPOUT_LIMIT) continue;
    const KicadZoneKeepout& rule = *zone.keepout;
    if (rule.pads) {
      push_unique_note(notes, NOTE_INFO,
                       "keepouts that forbid pads were imported without that rule (Korvane's "
                       "forbid tracks, vias, zones and parts)");
    }
    std::vector<kv_model::KeepoutItem> forbid;
    if (rule.tracks) forbid.push_back(kv_model::KeepoutItem::tracks);
    if (rule.vias) forbid.push_back(kv_model::KeepoutItem::vias);
    if (rule.copperpour) forbid.push_back(kv_model::KeepoutItem::zones);
    if (rule.footprints) forbid.push_back(kv_model::KeepoutItem::parts);
    if (forbid.empty()) continue;
    kv_model::Keepout k;
    k.id = "k" + std::to_string(out.keepouts.size() + 1);
    k.outline = std::move(outline);
    if (layers.size() != copper.count) k.layers = layers;
    if (forbid.size() != 4) k.forbid = std::move(forbid);
    if (zone.name) k.name = first_chars(*zone.name, 60);
    out.keepouts.push_back(std::move(k));
  }
}

void import_tracks(const KicadBoard& board, const CopperLayerMap& copper, KicadPoint origin,
                   NetNameMap& nets, ImportedBoard& out, std::vector<KicadNote>& notes) {
  std::size_t no_net = 0, dropped_layer = 0, blind = 0;
  const std::size_t track_count = board.segments.size() + board.arcs.size();
  auto keep = [&](const std::string& layer_name, const std::optional<std::string>& net,
                  double width) -> std::optional<std::pair<CopperLayer, std::string>> {
    const auto layer = copper.find(layer_name);
    const bool has_net = net && !net->empty();
    if (!layer) {
      ++(has_net ? dropped_layer : no_net);
      return std::nullopt;
    }
    if (!has_net) {
      ++no_net;
      return std::nullopt;
    }
    if (!(width > 0)) return std::nullopt;
    return std::pair{*layer, *net};
  };
  if (track_count > TRACK_LIMIT) {
    push_unique_note(notes, NOTE_INFO,
                     "the board has " + std::to_string(track_count) +
                         " track segments; Korvane's limit is " + std::to_string(TRACK_LIMIT) +
                         ", so its routing wasn't imported");
  } else {
    for (const KicadSegment& s : board.segments) {
      auto kept = keep(s.layer, s.net, s.width);
      if (!kept || s.start == s.end) continue;
      kv_model::Track t;
      t.id = "t" + std::to_string(out.tracks.size() + 1);
      t.net = nets.design_name(kept->second);
      t.layer = kept->first;
      t.width = expr_number(round_nm(s.width));
      t.path = {design_xy(s.start, origin), design_xy(s.end, origin)};
      t.locked = s.locked;
      out.tracks.push_back(std::move(t));
    }
    for (const KicadTrackArc& a : board.arcs) {
      auto kept = keep(a.layer, a.net, a.width);
      if (!kept) continue;
      kv_model::Track t;
      t.id = "t" + std::to_string(out.tracks.size() + 1);
      t.net = nets.design_name(kept->second);
      t.layer = kept->first;
      t.width = expr_number(round_nm(a.width));
      const KicadPoint s = design_point(a.start, origin), m = design_point(a.mid, origin),
                       e = design_point(a.end, origin);
      auto xy = [](KicadPoint p) { return kv_model::XyPair{expr_number(p.x), expr_number(p.y)}; };
      if (arc_from_kicad_points(s, m, e)) {
        t.path = {xy(s), kv_model::TrackArc{xy(m), xy(e)}};
      } else {
        t.path = {xy(s), xy(e)};
      }
      t.locked = a.locked;
      out.tracks.push_back(std::move(t));
    }
  }
  if (board.vias.size() > VIA_LIMIT) {
    push_unique_note(notes, NOTE_INFO,
                     "the board has " + std::to_string(board.vias.size()) +
                         " vias; Korvane's limit is " + std::to_string(VIA_LIMIT) +
                         ", so they weren't imported");
  } else {
    for (const KicadVia& v : board.vias) {
      if (!v.net || v.net->empty()) {
        ++no_net;
        continue;
      }
      if (!(v.size > v.drill) || !(v.drill > 0)) {
        push_unique_note(notes, NOTE_INFO,
                         "a via at (" + kv_model::plain_decimal(v.at.x) + ", " +
                             kv_model::plain_decimal(v.at.y) +
                             ") is no wider than its drill and was left out");
        continue;
      }
      kv_model::Via via;
      via.id = "v" + std::to_string(out.vias.size() + 1);
      via.net = nets.design_name(*v.net);
      via.at = design_xy(v.at, origin);
      via.drill = expr_number(round_nm(v.drill));
      via.diameter = expr_number(round_nm(v.size));
      via.locked = v.locked;
      if (v.via_type) ++blind;
      out.vias.push_back(std::move(via));
    }
  }
  if (blind > 0) {
    push_unique_note(notes, NOTE_INFO,
                     std::to_string(blind) + " blind, buried or micro via" + plural(blind) +
                         " became through vias (Korvane makes through vias only)");
  }
  if (no_net > 0) {
    push_unique_note(
        notes, NOTE_INFO,
        std::to_string(no_net) + " track" + plural(no_net) + " and vias on no net were left out");
  }
  if (dropped_layer > 0) {
    push_unique_note(notes, NOTE_INFO,
                     std::to_string(dropped_layer) + " track" + plural(dropped_layer) +
                         " on copper layers Korvane doesn't keep were left out");
  }
}

}  // namespace

std::vector<kv_model::PolygonPoint> points_from_kicad(std::span<const KicadPoint> points,
                                                      KicadPoint origin) {
  std::vector<kv_model::PolygonPoint> out;
  out.reserve(points.size());
  for (const KicadPoint& p : points) out.push_back(design_xy(p, origin));
  return out;
}

std::optional<kv_model::CopperLayer> CopperLayerMap::find(std::string_view kicad) const {
  const auto it = layers.find(kicad);
  if (it == layers.end()) return std::nullopt;
  return it->second;
}

CopperLayerMap decide_copper_layers(const KicadBoard& board, std::vector<KicadNote>& notes) {
  std::size_t c = 0;
  for (const KicadLayer& layer : board.layers) {
    if (layer.name.size() >= 3 && layer.name.ends_with(".Cu")) ++c;
  }
  bool one_layer = false;
  for (const auto& [name, value] : board.properties) {
    if (name == "KORVANE_COPPER_LAYERS" && trim(value) == "1") {
      one_layer = true;
      break;
    }
  }
  CopperLayerMap map;
  if (one_layer && c <= 2) {
    if (copper_on_back(board)) {
      map.count = 2;
      push_unique_note(notes, NOTE_WARNING,
                       "Korvane exported this board with one copper layer; it has copper on B.Cu "
                       "now, so it is a 2-layer board");
    } else {
      map.count = 1;
    }
  } else {
    map.count = c <= 2 ? 2 : 4;
  }
  if (c >= 5) {
    push_unique_note(notes, NOTE_INFO,
                     "the board has " + std::to_string(c) +
                         " copper layers; Korvane makes boards with 1, 2 or 4, so it keeps F.Cu, "
                         "In1.Cu, In2.Cu and B.Cu and leaves what is on the others out");
  }
  map.layers.emplace("F.Cu", CopperLayer::Front);
  if (map.count >= 2) map.layers.emplace("B.Cu", CopperLayer::Back);
  if (map.count == 4) {
    map.layers.emplace("In1.Cu", CopperLayer::Inner1);
    map.layers.emplace("In2.Cu", CopperLayer::Inner2);
  }
  return map;
}

std::optional<kv_model::BoardLayer> drawing_layer(std::string_view kicad,
                                                  const CopperLayerMap& copper) {
  using L = kv_model::BoardLayer;
  if (auto layer = copper.find(kicad)) return L(*layer);
  if (kicad.size() < 2 || (kicad[0] != 'F' && kicad[0] != 'B') || kicad[1] != '.') {
    return std::nullopt;
  }
  const bool front = kicad[0] == 'F';
  const std::string_view rest = kicad.substr(2);
  if (rest == "Fab") return front ? L::FrontFab : L::BackFab;
  if (rest == "Mask") return front ? L::FrontMask : L::BackMask;
  if (rest == "SilkS" || rest == "Silkscreen")
    return front ? L::FrontSilkscreen : L::BackSilkscreen;
  return std::nullopt;
}

std::optional<std::string> footprint_reference(const KicadFootprint& fp) {
  for (const KicadProperty& p : fp.properties) {
    if (p.name == "Reference") return std::string(trim(p.value));
  }
  for (const auto& item : fp.items) {
    const auto* text = std::get_if<KicadText>(&item);
    if (text && text->kind == "reference") return std::string(trim(text->text));
  }
  return std::nullopt;
}

std::optional<KicadGraphic> place_footprint_graphic(const KicadFootprintItem& item,
                                                    const std::optional<Sexpr::At>& at) {
  const auto* graphic = std::get_if<KicadGraphic>(&item);
  if (graphic == nullptr) return std::nullopt;
  auto carry = [&](KicadPoint p) { return footprint_to_board(p, at); };
  KicadGraphic out = *graphic;
  std::visit(
      [&](auto& shape) {
        using T = std::decay_t<decltype(shape)>;
        if constexpr (std::is_same_v<T, KicadLine>) {
          shape.start = carry(shape.start), shape.end = carry(shape.end);
        } else if constexpr (std::is_same_v<T, KicadGraphicArc>) {
          shape.start = carry(shape.start), shape.mid = carry(shape.mid),
          shape.end = carry(shape.end);
        } else if constexpr (std::is_same_v<T, KicadGraphicCircle>) {
          shape.center = carry(shape.center), shape.end = carry(shape.end);
        } else if constexpr (std::is_same_v<T, KicadCurve>) {
          for (KicadPoint& p : shape.points) p = carry(p);
        } else if constexpr (std::is_same_v<T, KicadPoly>) {
          for (PtsItem& entry : shape.items) {
            if (auto* p = std::get_if<KicadPoint>(&entry)) {
              *p = carry(*p);
            } else {
              auto& arc = std::get<KicadArcPoints>(entry);
              arc.start = carry(arc.start), arc.mid = carry(arc.mid), arc.end = carry(arc.end);
            }
          }
        } else {
          double turn = std::fmod(at ? at->angle.value_or(0) : 0.0, 90.0);
          if (turn < 0) turn += 90.0;
          const KicadPoint s = shape.start, e = shape.end;
          if (turn > 1e-9) {
            out.shape = KicadPoly{{carry(s), carry({e.x, s.y}), carry(e), carry({s.x, e.y})}};
          } else {
            shape.start = carry(s), shape.end = carry(e);
          }
        }
      },
      out.shape);
  return out;
}

std::expected<std::optional<ImportedBoard>, std::string> import_kicad_board(
    const KicadBoard& kicad, NetNameMap& nets, std::vector<KicadNote>& notes) {
  const CopperLayerMap copper = decide_copper_layers(kicad, notes);
  auto shapes = collect_outline_shapes(kicad, notes);
  if (shapes.empty()) return std::optional<ImportedBoard>{};
  auto outline = make_board_outline(std::move(shapes), notes);
  if (!outline) return std::unexpected(std::move(outline.error()));
  ImportedBoard out;
  const KicadPoint origin = outline->origin;
  out.origin = origin;
  out.board.outline = std::move(outline->outline);
  out.board.cutouts = std::move(outline->cutouts);
  out.board.layers = copper.count;
  board_settings(kicad, out.board, notes);

  std::vector<KicadGraphic> footprint_drawings;
  for (const KicadFootprint& fp : kicad.footprints) {
    if (fp.pads.empty()) {
      std::vector<KicadGraphic> placed;
      for (const auto& item : fp.items) {
        if (auto g = place_footprint_graphic(item, fp.position)) placed.push_back(std::move(*g));
      }
      if (!placed.empty()) {
        footprint_drawings.insert(footprint_drawings.end(), std::make_move_iterator(placed.begin()),
                                  std::make_move_iterator(placed.end()));
        out.drawn_footprints.push_back({footprint_reference(fp).value_or(""),
                                        fp.path && !fp.path->empty() ? fp.path : std::nullopt});
        continue;
      }
    }
    PlacedFootprint placed;
    placed.name = footprint_name(fp);
    const auto reference = footprint_reference(fp);
    const bool has_reference =
        reference && !reference->empty() && reference->find('*') == std::string::npos;
    if (!has_reference) {
      if (fp.pads.empty()) {
        push_unique_note(notes, NOTE_INFO,
                         "a " + placed.name + " on the board has no reference and was left out");
        continue;
      }
      push_unique_note(
          notes, NOTE_WARNING,
          "a " + placed.name + " on the board has no reference, so it gets a designator");
      placed.designator = designator_prefix(placed.name) + "?";
    } else {
      placed.designator = *reference;
    }
    const bool bottom = fp.layer == "B.Cu";
    const double a = fp.position ? fp.position->angle.value_or(0) : 0.0;
    placed.placement.at = design_xy(
        fp.position ? KicadPoint{fp.position->x, fp.position->y} : KicadPoint{0, 0}, origin);
    placed.placement.side = bottom ? kv_model::Side::bottom : kv_model::Side::top;
    placed.placement.rotate = expr_number(normalize_design_angle(bottom ? 180 - a : a));
    placed.placement.locked = fp.locked;
    placed.value = footprint_value(fp);
    for (const KicadPad& pad : fp.pads) {
      PadNet pn{pad.number, std::nullopt, pad.pintype};
      if (pad.net && !pad.net->name.empty()) pn.net = pad.net->name;
      placed.pads.push_back(std::move(pn));
    }
    if (fp.path && !fp.path->empty()) placed.schematic_path = fp.path;
    placed.dnp = fp.attr && fp.attr->dnp;
    placed.board_only = (fp.attr && fp.attr->board_only) || !placed.schematic_path;
    placed.footprint = own_frame(fp, bottom);
    out.footprints.push_back(std::move(placed));
  }

  import_tracks(kicad, copper, origin, nets, out, notes);
  std::vector<ZoneDrawing> zone_drawings;
  import_zones(kicad, copper, origin, nets, out, zone_drawings, notes);

  GraphicList graphics;
  for (const KicadDrawing& drawing : kicad.drawings) {
    draw_item(drawing, true, copper, origin, graphics, notes);
  }
  for (ZoneDrawing& zd : zone_drawings) {
    graphics.add({kv_model::PolygonGraphic{std::move(zd.points), expr_number(0), true}}, zd.layer);
  }
  for (const KicadGraphic& g : footprint_drawings) {
    draw_item(g, false, copper, origin, graphics, notes);
  }
  out.graphics = std::move(graphics.items);
  if (const std::size_t n = out.drawn_footprints.size(); n > 0) {
    push_unique_note(notes, NOTE_WARNING,
                     (n == 1 ? std::string("1 footprint") : std::to_string(n) + " footprints") +
                         " without pads (logos, labels) came in as drawings on the board");
  }
  if (graphics.full) {
    push_unique_note(notes, NOTE_INFO,
                     "Korvane keeps at most " + std::to_string(GRAPHIC_LIMIT) +
                         " graphics; the rest were left out");
  }
  if (graphics.not_drawn > 0) {
    push_unique_note(notes, NOTE_WARNING,
                     std::to_string(graphics.not_drawn) + " drawing" + plural(graphics.not_drawn) +
                         " on user and other layers weren't imported (Korvane draws on silkscreen, "
                         "fab, mask and copper)");
  }
  for (const Sexpr& extra : kicad.extras) {
    const std::string_view head = extra.head();
    if (head == "dimension" || head == "gr_text_box" || head == "image" || head == "table") {
      push_unique_note(notes, NOTE_WARNING,
                       "dimensions, text boxes, images and tables on the board weren't imported");
      break;
    }
  }
  return std::optional<ImportedBoard>{std::move(out)};
}

}  // namespace kv_kicad
