#include "kv-kicad/export/layout.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <numbers>
#include <numeric>

#include "kv-geom/fracture.hpp"
#include "kv-kicad/export/library.hpp"
#include "kv-kicad/import/board.hpp"
#include "kv-kicad/order.hpp"
#include "kv-kicad/uuid.hpp"

namespace kv_kicad {

namespace {

using kv_board::BuiltBoard;
using kv_geom::Coord;
using kv_geom::Point;

constexpr unsigned MM_DECIMALS = 6;

Sexpr xy_list(std::string_view head, KicadPoint p) {
  return Sexpr::list(head).num(p.x, MM_DECIMALS).num(p.y, MM_DECIMALS);
}

Sexpr mm_list(std::string_view head, double value) {
  return Sexpr::list(head).num(value, MM_DECIMALS);
}

// The board file's text, its top-level items printed as they come: each is
// printed at the depth it has in the file and its tree dropped, so the writer
// never holds the whole document as a tree.
class BoardText {
 public:
  BoardText() : text_("(kicad_pcb\n") {}
  void push(Sexpr child) {
    Sexpr frame = Sexpr::list("kicad_pcb");
    frame.items.push_back(std::move(child));
    const std::string printed = frame.to_text();
    constexpr std::string_view HEAD = "(kicad_pcb\n", TAIL = ")\n";
    text_.append(printed, HEAD.size(), printed.size() - HEAD.size() - TAIL.size());
  }
  // `child` printed with `inside`, text of lists one level deeper, put in
  // before its last child, which must print on one line.
  void push_before_last(Sexpr child, std::string_view inside) {
    Sexpr frame = Sexpr::list("kicad_pcb");
    frame.items.push_back(std::move(child));
    const std::string printed = frame.to_text();
    constexpr std::string_view HEAD = "(kicad_pcb\n", TAIL = ")\n";
    const std::size_t last = printed.rfind("\n\t\t(");
    assert(last != std::string::npos);
    text_.append(printed, HEAD.size(), last - HEAD.size());
    text_ += inside;
    text_.append(printed, last, printed.size() - last - TAIL.size());
  }
  // A top-level item printed straight into the text.
  SexprItemWriter item(std::string_view head) { return SexprItemWriter(text_, head, 1); }
  std::string finish() && {
    text_ += ")\n";
    return std::move(text_);
  }

 private:
  std::string text_;
};

Sexpr uuid_list(std::uint64_t seed, std::string_view name) {
  return Sexpr::list("uuid").str(stable_uuid(seed, name));
}

std::string copper_name(kv_board::CopperCode code) {
  return std::string(kv_board::copper_layer_name(code));
}

// ---- frame -----------------------------------------------------------------

struct LayerRow {
  int id;
  std::string_view name;
  std::string_view user_name;
};

constexpr std::array<LayerRow, 16> FIXED_LAYERS{{
    {9, "F.Adhes", "F.Adhesive"},
    {11, "B.Adhes", "B.Adhesive"},
    {13, "F.Paste", ""},
    {15, "B.Paste", ""},
    {5, "F.SilkS", "F.Silkscreen"},
    {7, "B.SilkS", "B.Silkscreen"},
    {1, "F.Mask", ""},
    {3, "B.Mask", ""},
    {17, "Dwgs.User", "User.Drawings"},
    {19, "Cmts.User", "User.Comments"},
    {25, "Edge.Cuts", ""},
    {27, "Margin", ""},
    {31, "F.CrtYd", "F.Courtyard"},
    {29, "B.CrtYd", "B.Courtyard"},
    {35, "F.Fab", ""},
    {33, "B.Fab", ""},
}};

int copper_layer_id(kv_board::CopperCode code) {
  constexpr std::array<int, 4> IDS{0, 4, 6, 2};
  return code < IDS.size() ? IDS[code] : 0;
}

Sexpr layer_table(const BuiltBoard& board) {
  Sexpr layers = Sexpr::list("layers");
  std::vector<kv_board::CopperCode> copper = board.copper_layers;
  if (copper.size() == 1) copper.push_back(kv_board::B_CU);
  for (kv_board::CopperCode code : copper) {
    layers = std::move(layers).push(Sexpr::empty_list()
                                        .push(Sexpr::from_int(copper_layer_id(code)))
                                        .str(copper_name(code))
                                        .sym("signal"));
  }
  for (const LayerRow& row : FIXED_LAYERS) {
    Sexpr item = Sexpr::empty_list().push(Sexpr::from_int(row.id)).str(row.name).sym("user");
    if (!row.user_name.empty()) item = std::move(item).str(row.user_name);
    layers = std::move(layers).push(std::move(item));
  }
  return layers;
}

// ---- set-up ----------------------------------------------------------------

std::optional<std::string_view> mask_colour_name(kv_model::MaskColor colour) {
  using kv_model::MaskColor;
  switch (colour) {
    case MaskColor::green: return "Green";
    case MaskColor::red: return "Red";
    case MaskColor::yellow: return "Yellow";
    case MaskColor::blue: return "Blue";
    case MaskColor::white: return "White";
    case MaskColor::black: return "Black";
    case MaskColor::purple: return "Purple";
    case MaskColor::matte_black: return "Black";
    case MaskColor::matte_green: return "Green";
    case MaskColor::clear: return std::nullopt;
  }
  return std::nullopt;
}

std::string_view silk_colour_name(kv_model::SilkColor colour) {
  switch (colour) {
    case kv_model::SilkColor::white: return "White";
    case kv_model::SilkColor::black: return "Black";
    case kv_model::SilkColor::yellow: return "Yellow";
  }
  return "White";
}

std::string_view finish_text(kv_model::Finish finish) {
  using kv_model::Finish;
  switch (finish) {
    case Finish::hasl: return "HAL SnPb";
    case Finish::hasl_lead_free: return "HAL lead-free";
    case Finish::enig: return "ENIG";
    case Finish::osp: return "OSP";
    case Finish::hard_gold: return "Hard gold";
    case Finish::immersion_silver: return "Immersion silver";
    case Finish::immersion_tin: return "Immersion tin";
    case Finish::enepig: return "ENEPIG";
  }
  return "ENIG";
}

Sexpr stackup_node(const BuiltBoard& board) {
  using Kind = kv_board::StackKind::Kind;
  const std::string_view silk = silk_colour_name(board.silk_colour);
  const auto mask = mask_colour_name(board.mask_colour);
  Sexpr stack = Sexpr::list("stackup").push(Sexpr::list("layer")
                                                .str("F.SilkS")
                                                .push(Sexpr::list("type").str("Top Silk Screen"))
                                                .push(Sexpr::list("color").str(silk)));
  stack = std::move(stack).push(
      Sexpr::list("layer").str("F.Paste").push(Sexpr::list("type").str("Top Solder Paste")));
  std::size_t dielectrics = 0;
  std::optional<Coord> first_copper;
  for (const auto& row : board.stackup) {
    if (row.kind.kind == Kind::Dielectric) ++dielectrics;
    if (row.kind.kind == Kind::Copper && !first_copper) first_copper = row.thickness;
  }
  const bool one_layer = board.copper_layers.size() == 1 && first_copper.has_value();
  std::size_t n = 0;
  for (const auto& row : board.stackup) {
    switch (row.kind.kind) {
      case Kind::Mask: {
        const bool top = row.kind.side == 0;
        if (!top && one_layer) {
          stack = std::move(stack).push(Sexpr::list("layer")
                                            .str("B.Cu")
                                            .push(Sexpr::list("type").str("copper"))
                                            .push(mm_list("thickness", kicad_mm(*first_copper))));
        }
        Sexpr layer = Sexpr::list("layer")
                          .str(top ? "F.Mask" : "B.Mask")
                          .push(Sexpr::list("type").str(top ? "Top Solder Mask"
                                                            : "Bottom Solder Mask"));
        if (mask) layer = std::move(layer).push(Sexpr::list("color").str(*mask));
        stack = std::move(stack).push(
            std::move(layer).push(mm_list("thickness", kicad_mm(row.thickness))));
        break;
      }
      case Kind::Copper:
        stack = std::move(stack).push(Sexpr::list("layer")
                                          .str(copper_name(row.kind.layer))
                                          .push(Sexpr::list("type").str("copper"))
                                          .push(mm_list("thickness", kicad_mm(row.thickness))));
        break;
      case Kind::Dielectric: {
        ++n;
        const bool core = dielectrics == 1 || n == (dielectrics + 1) / 2;
        Coord thickness = row.thickness;
        if (one_layer) thickness = std::max<Coord>(0, thickness - *first_copper);
        stack = std::move(stack).push(Sexpr::list("layer")
                                          .str("dielectric " + std::to_string(n))
                                          .push(Sexpr::list("type").str(core ? "core" : "prepreg"))
                                          .push(mm_list("thickness", kicad_mm(thickness)))
                                          .push(Sexpr::list("material").str("FR4"))
                                          .push(Sexpr::list("epsilon_r").num_sig(4.5))
                                          .push(Sexpr::list("loss_tangent").num_sig(0.02)));
        break;
      }
    }
  }
  stack = std::move(stack).push(
      Sexpr::list("layer").str("B.Paste").push(Sexpr::list("type").str("Bottom Solder Paste")));
  stack = std::move(stack).push(Sexpr::list("layer")
                                    .str("B.SilkS")
                                    .push(Sexpr::list("type").str("Bottom Silk Screen"))
                                    .push(Sexpr::list("color").str(silk)));
  return std::move(stack)
      .push(Sexpr::list("copper_finish").str(finish_text(board.finish)))
      .yes_no("dielectric_constraints", false);
}

Sexpr setup_node(const BuiltBoard& board, PageOffset offset) {
  KicadPoint origin{offset.x, offset.y};
  if (auto bounds = board.outline.polygons.bounds()) {
    origin = page_point({bounds->min_x, bounds->min_y}, offset);
  }
  return Sexpr::list("setup")
      .push(stackup_node(board))
      .push(mm_list("pad_to_mask_clearance", kicad_mm(board.recommended.mask_expansion)))
      .push(Sexpr::list("solder_mask_min_width").push(Sexpr::from_int(0)))
      .yes_no("allow_soldermask_bridges_in_footprints", false)
      .push(Sexpr::list("tenting").yes_no("front", true).yes_no("back", true))
      .push(xy_list("aux_axis_origin", origin))
      .push(xy_list("grid_origin", origin))
      .push(Sexpr::list("pcbplotparams").yes_no("subtractmaskfromsilk", true));
}

// ---- footprints -------------------------------------------------------------

struct DesignatorLegend {
  Point position;
  kv_geom::Rect box;
  Coord height = 0;
  Coord stroke = 0;
};

std::optional<DesignatorLegend> designator_legend(const BuiltBoard& board, std::size_t part) {
  for (const auto& label : board.designators) {
    const auto& t = label.text;
    if (!label.present || label.hidden) continue;
    if (t.owner.kind != kv_board::ArtOwner::Kind::Part || t.owner.index != part) continue;
    if (t.layer.kind != 1) continue;  // silkscreen only
    return DesignatorLegend{t.at, t.bounds, t.height, t.width};
  }
  return std::nullopt;
}

bool is_silk_layer(const std::optional<std::string>& layer) {
  return layer && layer->ends_with(".SilkS");
}

// Absolute angles of a footprint's text: the library angle (negated on the
// bottom) plus the footprint's.
double text_angle(std::optional<double> angle, bool bottom, double theta) {
  const double a = angle.value_or(0);
  return normalized_angle((bottom ? -a : a) + theta);
}

void place_footprint(KicadFootprint& fp, const kv_board::BoardPart& part, const ProjectPart& entry,
                     const BoardFileInput& input, std::size_t part_index, PageOffset offset,
                     const std::string& uuid_name) {
  const std::uint64_t seed = input.uuid_seed;
  const bool bottom = part.bottom;
  const double theta = normalized_angle(bottom ? 180.0 - part.rotation : part.rotation);
  fp.name = entry.footprint->lib_id;
  fp.generator.reset();
  fp.generator_version.reset();
  const KicadPoint at = page_point(part.position, offset);
  fp.position = Sexpr::At{at.x, at.y, theta != 0 ? std::optional<double>(theta) : std::nullopt};
  fp.layer = bottom ? "B.Cu" : "F.Cu";
  fp.locked = part.locked;
  fp.uuid = stable_uuid(seed, uuid_name);

  // Pads: mirrored for the bottom, then turned with the footprint.
  for (KicadPad& pad : fp.pads) {
    if (bottom) flip_pad(pad);
    const double a = normalized_angle(pad.position.angle.value_or(0) + theta);
    pad.position.angle = a != 0 ? std::optional<double>(a) : std::nullopt;
  }
  auto turn_text = [&](std::optional<Sexpr::At>& text_at, std::optional<std::string>& layer,
                       std::optional<TextEffects>& effects) {
    if (text_at) {
      if (bottom) text_at->y = -text_at->y;
      text_at->angle = text_angle(text_at->angle, bottom, theta);
    }
    if (bottom) {
      if (layer) layer = flip_layer_name(*layer);
      if (effects) add_mirror_justify(effects->justify);
    }
  };
  for (KicadProperty& property : fp.properties) {
    turn_text(property.at, property.layer, property.effects);
  }
  for (KicadFootprintItem& item : fp.items) {
    if (auto* text = std::get_if<KicadText>(&item)) {
      std::optional<Sexpr::At> text_at = Sexpr::At{text->x, text->y, text->angle};
      std::optional<std::string> layer = text->layer;
      std::optional<TextEffects> effects = text->effects;
      turn_text(text_at, layer, effects);
      text->x = text_at->x;
      text->y = text_at->y;
      text->angle = text_at->angle;
      text->layer = *layer;
      text->effects = *effects;
    } else if (bottom) {
      flip_graphic(std::get<KicadGraphic>(item));
    }
  }
  // Zones go onto the page.
  const double rad = theta * std::numbers::pi / 180.0;
  const double c = std::cos(rad), s = std::sin(rad);
  auto to_page = [&](KicadPoint p) {
    if (bottom) p.y = -p.y;
    return KicadPoint{round_mm6(at.x + p.x * c + p.y * s), round_mm6(at.y - p.x * s + p.y * c)};
  };
  for (KicadZone& zone : fp.zones) {
    for (auto& ring : zone.polygons) {
      for (PtsItem& item : ring) {
        if (auto* p = std::get_if<KicadPoint>(&item)) {
          *p = to_page(*p);
        } else {
          auto& arc = std::get<KicadArcPoints>(item);
          arc = {to_page(arc.start), to_page(arc.mid), to_page(arc.end)};
        }
      }
    }
    if (bottom) zone.layers = flip_layer_names(zone.layers);
  }

  // Properties, the reference text and the extra fields.
  for (std::size_t i = 0; i < fp.properties.size(); ++i) {
    KicadProperty& property = fp.properties[i];
    if (property.name == "Value") property.value = entry.value;
    if (property.name == "Reference") property.value = entry.reference;
    property.uuid = stable_uuid(seed, uuid_name + "/property/" + std::to_string(i));
  }
  const auto legend = designator_legend(input.board, part_index);
  std::optional<ReferencePlacement> placement;
  if (legend) {
    placement = ReferencePlacement{legend->position, theta, at, bottom,
                                   legend->box.height() > legend->box.width(), legend->height,
                                   legend->stroke};
  }
  auto reference = std::find_if(fp.properties.begin(), fp.properties.end(), [](const auto& p) {
    return p.name == "Reference" && is_silk_layer(p.layer);
  });
  if (reference != fp.properties.end()) {
    if (!reference->effects) reference->effects = TextEffects{};
    place_reference_text(placement, part.placed, offset, reference->at, *reference->effects,
                         reference->hidden);
  } else {
    for (KicadFootprintItem& item : fp.items) {
      auto* text = std::get_if<KicadText>(&item);
      if (!text || text->text != "${REFERENCE}" || !text->layer.ends_with(".SilkS")) continue;
      std::optional<Sexpr::At> text_at = Sexpr::At{text->x, text->y, text->angle};
      place_reference_text(placement, part.placed, offset, text_at, text->effects, text->hide);
      text->x = text_at->x;
      text->y = text_at->y;
      text->angle = text_at->angle;
      break;
    }
  }
  for (const auto& [name, value] : entry.fields) {
    KicadProperty field = new_kicad_property(name, value);
    field.at = Sexpr::At{0, 0, 0.0};
    field.unlocked = true;
    field.layer = bottom ? "B.Fab" : "F.Fab";
    field.hidden = true;
    TextEffects effects;
    effects.size = {1, 1};
    effects.thickness = 0.15;
    if (bottom) effects.justify = {"mirror"};
    field.effects = effects;
    field.uuid = stable_uuid(seed, uuid_name + "/field/" + name);
    fp.properties.push_back(std::move(field));
  }
  if (auto sheet = input.sheet_refs.find(part.id); sheet != input.sheet_refs.end()) {
    fp.path = sheet->second.path;
    fp.sheetname = sheet->second.sheet_name;
    fp.sheetfile = sheet->second.sheet_file;
  }
  if (!fp.attr) fp.attr = KicadAttr{};
  fp.attr->dnp = entry.dnp;

  // Pads: uuids, pins and nets.
  std::set<std::string> no_connect_names;
  for (std::size_t j = 0; j < fp.pads.size(); ++j) {
    KicadPad& pad = fp.pads[j];
    pad.uuid = stable_uuid(seed, uuid_name + "/pad/" + std::to_string(j));
    if (pad.number.empty()) continue;
    if (auto pin = entry.pins.find(pad.number); pin != entry.pins.end()) {
      pad.pinfunction = pin->second.name && !pin->second.name->empty()
                            ? pin->second.name
                            : std::nullopt;
      pad.pintype = pin->second.type + (pin->second.no_connect ? "+no_connect" : "");
    }
    if (auto net = input.pad_nets.find({entry.reference, pad.number}); net != input.pad_nets.end()) {
      pad.net = KicadNet{std::nullopt, net->second};
    }
    if (pad.net && pad.net->name.starts_with("unconnected-") && pad.pintype &&
        pad.pintype->find("no_connect") != std::string::npos) {
      pad.net->name = unique_no_connect_net(pad.net->name, no_connect_names, input.pad_nets);
    }
  }
  for (std::size_t i = 0; i < fp.items.size(); ++i) {
    const std::string id = stable_uuid(seed, uuid_name + "/graphic/" + std::to_string(i));
    std::visit([&](auto& item) { item.uuid = id; }, fp.items[i]);
  }
  for (std::size_t i = 0; i < fp.zones.size(); ++i) {
    fp.zones[i].uuid = stable_uuid(seed, uuid_name + "/zone/" + std::to_string(i));
  }
}

std::set<std::size_t> write_footprints(const BoardFileInput& input, PageOffset offset,
                                       BoardText& document, std::vector<KicadNote>& notes) {
  std::set<std::size_t> written;
  const BuiltBoard& board = input.board;
  if (input.project.parts.empty()) return written;
  std::vector<std::size_t> order(board.parts.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  stable_sort_by(order, [&](std::size_t a, std::size_t b) {
    return compare_board_parts_by_name(board.parts[a].designator, board.parts[b].designator);
  });
  std::vector<std::string> unplaced;
  for (std::size_t index : order) {
    const kv_board::BoardPart& part = board.parts[index];
    auto entry = input.project.parts.find(part.id);
    if (entry == input.project.parts.end() || !entry->second.footprint) continue;
    if (!part.placed) unplaced.push_back(part.designator);
    const std::size_t fp_index = entry->second.footprint->index;
    assert(fp_index < input.project.footprints.size());
    if (fp_index >= input.project.footprints.size()) continue;
    KicadFootprint fp = input.project.footprints[fp_index];
    place_footprint(fp, part, entry->second, input, index, offset, uuid_name({"fp", part.id}));
    document.push(write_kicad_footprint(fp));
    written.insert(index);
  }
  if (!unplaced.empty()) {
    std::string list;
    for (const std::string& d : unplaced) list += (list.empty() ? "" : ", ") + d;
    push_warning_note(notes, list + (unplaced.size() == 1 ? " isn't" : " aren't") +
                                 " placed yet; they sit beside the board, where Korvane stages "
                                 "them");
  }
  return written;
}

// ---- edges ------------------------------------------------------------------

constexpr double SHORT_PIECE_NM = 1000.0;

// Whether the distance is under 1 µm: saturated differences, squares summed in 128 bits.
bool shorter_than_micron(Point a, Point b) {
  const __int128 dx = kv_geom::sat_sub(a.x, b.x), dy = kv_geom::sat_sub(a.y, b.y);
  return dx * dx + dy * dy < __int128(1'000'000);
}

// The edge pieces of one path in page points, pieces under 1 µm dropped and
// their gaps closed.
std::vector<KicadGraphicShape> edge_shapes(const kv_geom::Path& path, PageOffset offset) {
  std::vector<KicadGraphicShape> shapes;
  auto elements = path.elements();
  if (!elements) return shapes;
  for (const auto& element : *elements) {
    if (const auto* line = std::get_if<kv_geom::Segment>(&element)) {
      if (shorter_than_micron(line->a, line->b)) continue;
      shapes.emplace_back(KicadLine{page_point(line->a, offset), page_point(line->b, offset)});
    } else {
      const auto& arc = std::get<kv_geom::CircularArc>(element);
      const double rs = arc.start_radius();
      const double length = std::abs(arc.sweep) * std::numbers::pi / 180.0 * (rs + arc.end_radius()) / 2;
      if (!(length >= SHORT_PIECE_NM)) continue;  // short, or not a number
      if (std::abs(arc.sweep) == 360.0) {
        const KicadPoint centre = page_point(arc.center, offset);
        shapes.emplace_back(KicadGraphicCircle{centre, {round_mm6(centre.x + rs / 1e6), centre.y}});
        continue;
      }
      shapes.emplace_back(KicadGraphicArc{page_point(arc.start, offset),
                                          page_point(arc.mid(), offset),
                                          page_point(arc.end, offset)});
    }
  }
  auto end_of = [](const KicadGraphicShape& s) -> std::optional<KicadPoint> {
    if (const auto* l = std::get_if<KicadLine>(&s)) return l->end;
    if (const auto* a = std::get_if<KicadGraphicArc>(&s)) return a->end;
    return std::nullopt;
  };
  auto start_of = [](KicadGraphicShape& s) -> KicadPoint* {
    if (auto* l = std::get_if<KicadLine>(&s)) return &l->start;
    if (auto* a = std::get_if<KicadGraphicArc>(&s)) return &a->start;
    return nullptr;
  };
  const std::size_t m = shapes.size();
  const std::size_t last = path.is_closed() ? m : (m == 0 ? 0 : m - 1);
  for (std::size_t j = 1; j <= last && m > 0; ++j) {
    auto end = end_of(shapes[j - 1]);
    KicadPoint* start = start_of(shapes[j % m]);
    if (!end || !start) continue;
    if (std::hypot(end->x - start->x, end->y - start->y) * 1e6 < SHORT_PIECE_NM) *start = *end;
  }
  return shapes;
}

void write_board_edges(const BuiltBoard& board, PageOffset offset, std::uint64_t seed,
                       BoardText& document) {
  std::size_t n = 0;
  auto write_paths = [&](const std::vector<kv_geom::Path>& paths) {
    for (const auto& path : paths) {
      for (auto& graphic : edge_cuts_graphics(edge_shapes(path, offset), 0.05, "Edge.Cuts")) {
        graphic.uuid = stable_uuid(seed, "edge/" + std::to_string(++n));
        document.push(write_kicad_graphic(graphic, "gr"));
      }
    }
  };
  write_paths(board.outline.paths);
  for (const auto& cutout : board.cutouts) write_paths(cutout.shape.paths);
}

// ---- drawings -------------------------------------------------------------------

constexpr std::array<std::string_view, 15> DRAWING_LAYERS{
    "F.Cu",   "In1.Cu", "In2.Cu",  "B.Cu",    "F.SilkS", "B.SilkS", "F.Mask",   "B.Mask",
    "F.Paste", "B.Paste", "F.Fab", "B.Fab", "F.CrtYd", "B.CrtYd", "Edge.Cuts"};

// A design point (millimetres, y up) on the page.
KicadPoint page_mm(double x, double y, PageOffset offset) {
  return {round_mm6(offset.x + x), round_mm6(offset.y - y)};
}

KicadGraphicFill fill_word(bool fill) { return fill ? KicadGraphicFill::Yes : KicadGraphicFill::No; }

void write_board_drawings(const BuiltBoard& board, PageOffset offset, std::uint64_t seed,
                          std::vector<KicadNote>& notes, BoardText& document) {
  using kv_model::BoardLayer;
  std::size_t d = 0;
  auto next_uuid = [&] { return stable_uuid(seed, "drawing/" + std::to_string(++d)); };
  for (std::size_t g = 0; g < board.design_graphics.size(); ++g) {
    const auto& graphic = board.design_graphics[g];
    const auto layer_value = static_cast<std::size_t>(graphic.layer.value());
    const std::string layer(DRAWING_LAYERS[std::min(layer_value, DRAWING_LAYERS.size() - 1)]);
    const bool back = layer.starts_with("B.");
    std::vector<KicadGraphic> shapes;
    auto add = [&](KicadGraphicShape shape, double width, std::optional<KicadGraphicFill> fill) {
      KicadGraphic item = KicadGraphic::make(std::move(shape), layer, round_mm6(width));
      item.fill = fill;
      shapes.push_back(std::move(item));
    };
    if (const auto* text = std::get_if<kv_model::ResolvedTextGraphic>(&graphic.shape)) {
      KicadText out;
      out.text = text->text;
      const KicadPoint at = page_mm(text->at.x, text->at.y, offset);
      out.x = at.x;
      out.y = at.y;
      out.angle = normalized_angle(text->rotate);
      out.layer = layer;
      out.effects.size = {round_mm6(text->size), round_mm6(text->size)};
      out.effects.thickness = round_mm6(text->thickness.value_or(text->size * 0.15));
      if (text->align == kv_model::Align::left) out.effects.justify.push_back("left");
      if (text->align == kv_model::Align::right) out.effects.justify.push_back("right");
      if (back) add_mirror_justify(out.effects.justify);
      out.uuid = next_uuid();
      document.push(write_kicad_text(out));
      continue;
    }
    if (const auto* line = std::get_if<kv_model::ResolvedLineGraphic>(&graphic.shape)) {
      add(KicadLine{page_mm(line->from.x, line->from.y, offset),
                    page_mm(line->to.x, line->to.y, offset)},
          line->width, std::nullopt);
    } else if (const auto* rect = std::get_if<kv_model::ResolvedRectGraphic>(&graphic.shape)) {
      const double q = rect->rotate / 90.0;
      const double w = rect->size.x / 2, h = rect->size.y / 2;
      const double rad = rect->rotate * std::numbers::pi / 180.0;
      const double c = std::cos(rad), s = std::sin(rad);
      auto corner = [&](double u, double v) {
        return page_mm(rect->at.x + u * c - v * s, rect->at.y + u * s + v * c, offset);
      };
      const bool rounded = rect->corners && *rect->corners > 0;
      if (std::abs(q - std::trunc(q)) < 1e-9) {
        // A multiple of 90 degrees: exact quarter turns keep it a rectangle.
        const long turns = ((std::lround(q) % 4) + 4) % 4;
        const double cq = turns == 0 ? 1 : turns == 2 ? -1 : 0;
        const double sq = turns == 1 ? 1 : turns == 3 ? -1 : 0;
        auto quarter = [&](double u, double v) {
          return page_mm(rect->at.x + u * cq - v * sq, rect->at.y + u * sq + v * cq, offset);
        };
        const KicadPoint a = quarter(-w, -h), b = quarter(w, h);
        add(KicadRect{{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}},
            rect->width, fill_word(rect->fill));
        if (rounded) shapes.back().radius = round_mm6(*rect->corners);
      } else {
        if (rounded) {
          push_info_note(notes, "graphic `" + graphic.id +
                                    "` is a turned rectangle with round corners; KiCad gets it "
                                    "with square ones");
        }
        KicadPoly poly;
        for (auto [u, v] : {std::pair{-w, -h}, {w, -h}, {w, h}, {-w, h}}) {
          poly.items.emplace_back(corner(u, v));
        }
        add(std::move(poly), rect->width, fill_word(rect->fill));
      }
    } else if (const auto* circle = std::get_if<kv_model::ResolvedCircleGraphic>(&graphic.shape)) {
      const KicadPoint centre = page_mm(circle->at.x, circle->at.y, offset);
      add(KicadGraphicCircle{centre, {round_mm6(centre.x + circle->diameter / 2), centre.y}},
          circle->width, fill_word(circle->fill));
    } else if (const auto* polygon = std::get_if<kv_model::ResolvedPolygonGraphic>(&graphic.shape)) {
      KicadPoly poly;
      for (const auto& point : polygon->points) {
        if (const auto* xy = std::get_if<kv_model::ResolvedXy>(&point)) {
          poly.items.emplace_back(page_mm(xy->x, xy->y, offset));
        } else {
          const auto& arc = std::get<kv_model::ResolvedArc>(point);
          auto at_angle = [&](double degrees) {
            const double r = degrees * std::numbers::pi / 180.0;
            return page_mm(arc.center.x + arc.radius * std::cos(r),
                           arc.center.y + arc.radius * std::sin(r), offset);
          };
          poly.items.emplace_back(KicadArcPoints{at_angle(arc.from), at_angle((arc.from + arc.to) / 2),
                                                 at_angle(arc.to)});
        }
      }
      add(std::move(poly), polygon->width, fill_word(polygon->fill));
    } else {
      // Placed artwork: the pieces the board laid out for this graphic.
      for (const auto& piece : board.drawings) {
        if (piece.owner.kind != kv_board::ArtOwner::Kind::Board || piece.owner.index != g ||
            piece.text) {
          continue;
        }
        if (const auto* seg = std::get_if<kv_board::BoardGraphic::Line>(&piece.shape)) {
          add(KicadLine{page_point(seg->a, offset), page_point(seg->b, offset)},
              kicad_mm(piece.width), std::nullopt);
        } else if (const auto* arc = std::get_if<kv_geom::CircularArc>(&piece.shape)) {
          add(KicadGraphicArc{page_point(arc->start, offset), page_point(arc->mid(), offset),
                              page_point(arc->end, offset)},
              kicad_mm(piece.width), std::nullopt);
        } else {
          auto simple = kv_geom::fracture_polygon(std::get<kv_geom::PolygonSet>(piece.shape));
          if (!simple) continue;
          for (const auto& contour : *simple) {
            KicadPoly poly;
            for (Point p : contour.points) poly.items.emplace_back(page_point(p, offset));
            add(std::move(poly), 0, KicadGraphicFill::Yes);
          }
        }
      }
    }
    for (KicadGraphic& item : shapes) {
      item.uuid = next_uuid();
      document.push(write_kicad_graphic(item, "gr"));
    }
  }
}

// ---- legend labels and groups -------------------------------------------------

std::vector<Sexpr> write_legend_labels(const BoardFileInput& input, PageOffset offset,
                                       const std::set<std::size_t>& written, BoardText& document) {
  const BuiltBoard& board = input.board;
  std::map<std::size_t, std::vector<std::string>> labels;
  for (const auto& legend : board.legends) {
    if (legend.hidden || !legend.drawn) continue;
    assert(legend.part < board.parts.size());
    if (legend.part >= board.parts.size()) continue;
    const auto& part = board.parts[legend.part];
    Coord stroke = 0;
    if (legend.text_index < board.texts.size()) stroke = board.texts[legend.text_index].width;
    KicadText text;
    text.text = legend.text;
    text.layer = legend.bottom ? "B.SilkS" : "F.SilkS";
    text.effects.size = {kicad_mm(legend.height), kicad_mm(legend.height)};
    text.effects.thickness = kicad_mm(stroke);
    if (legend.bottom) add_mirror_justify(text.effects.justify);
    text.angle = normalized_angle(legend.bottom ? -legend.rotation : legend.rotation);
    const KicadPoint at = page_point(legend.position, offset);
    text.x = at.x;
    text.y = at.y;
    std::string id = stable_uuid(input.uuid_seed, uuid_name({"legend", part.id, legend.pin}));
    text.uuid = id;
    document.push(write_kicad_text(text));
    labels[legend.part].push_back(std::move(id));
  }
  std::vector<Sexpr> groups;
  for (auto& [index, members] : labels) {
    const auto& part = board.parts[index];
    if (written.contains(index)) members.push_back(stable_uuid(input.uuid_seed, uuid_name({"fp", part.id})));
    std::sort(members.begin(), members.end());
    std::string reference = part.designator;
    if (auto entry = input.project.parts.find(part.id); entry != input.project.parts.end()) {
      reference = entry->second.reference;
    }
    Sexpr list = Sexpr::list("members");
    for (const auto& member : members) list = std::move(list).str(member);
    groups.push_back(Sexpr::list("group")
                         .str(reference + " pin legends")
                         .push(uuid_list(input.uuid_seed, uuid_name({"legends", part.id})))
                         .push(std::move(list)));
  }
  return groups;
}

// ---- tracks and vias ----------------------------------------------------------

void put_xy(SexprItemWriter& item, std::string_view head, KicadPoint p) {
  item.open(head).num(p.x, MM_DECIMALS).num(p.y, MM_DECIMALS).close();
}

void put_mm(SexprItemWriter& item, std::string_view head, double value) {
  item.open(head).num(value, MM_DECIMALS).close();
}

// Tracks and vias go by the ten thousand: printed straight into the text.
void write_tracks(const BoardFileInput& input, PageOffset offset, BoardText& document) {
  const BuiltBoard& board = input.board;
  for (const auto& track : board.tracks) {
    assert(track.net < board.nets.size());
    const std::string net =
        track.net < board.nets.size() ? kicad_net_name(input.net_names, board.nets[track.net].name)
                                      : std::string();
    const std::string_view layer = kv_board::copper_layer_name(track.layer);
    for (std::size_t k = 0; k < track.pieces.size(); ++k) {
      const auto* line = std::get_if<kv_board::TrackPiece::Line>(&track.pieces[k].piece);
      SexprItemWriter item = document.item(line ? "segment" : "arc");
      if (line) {
        put_xy(item, "start", page_point(line->a, offset));
        put_xy(item, "end", page_point(line->b, offset));
      } else {
        const auto& arc = std::get<kv_geom::CircularArc>(track.pieces[k].piece);
        put_xy(item, "start", page_point(arc.start, offset));
        put_xy(item, "mid", page_point(arc.mid(), offset));
        put_xy(item, "end", page_point(arc.end, offset));
      }
      put_mm(item, "width", kicad_mm(track.width));
      item.open("layer").str(layer).close();
      if (track.locked) item.open("locked").sym("yes").close();
      item.open("net").str(net).close();
      item.open("uuid")
          .str(stable_uuid(input.uuid_seed, uuid_name({"track", track.id, std::to_string(k)})))
          .close();
      item.finish();
    }
  }
}

void write_vias(const BoardFileInput& input, PageOffset offset, BoardText& document) {
  const BuiltBoard& board = input.board;
  for (const auto& via : board.vias) {
    if (via.layers.empty()) continue;
    assert(via.net < board.nets.size());
    SexprItemWriter item = document.item("via");
    if (via.locked) item.open("locked").sym("yes").close();
    put_xy(item, "at", page_point(via.position, offset));
    put_mm(item, "size", kicad_mm(via.diameter));
    put_mm(item, "drill", kicad_mm(via.drill));
    item.open("layers")
        .str(kv_board::copper_layer_name(via.layers.front()))
        .str(kv_board::copper_layer_name(via.layers.back()))
        .close();
    item.open("net")
        .str(via.net < board.nets.size() ? kicad_net_name(input.net_names, board.nets[via.net].name)
                                         : std::string())
        .close();
    item.open("uuid").str(stable_uuid(input.uuid_seed, uuid_name({"via", via.id}))).close();
    item.finish();
  }
}

// ---- zones and keep-outs ------------------------------------------------------

bool ring_holds(const std::vector<PtsItem>& ring, KicadPoint p) {
  bool inside = false;
  const std::size_t n = ring.size();
  auto at = [&](std::size_t i) { return std::get<KicadPoint>(ring[i]); };
  for (std::size_t j = 0; j < n; ++j) {
    const KicadPoint a = at(j), b = at((j + 1) % n);
    if ((a.y > p.y) != (b.y > p.y)) {
      const double x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
      if (x >= p.x) inside = !inside;
    }
  }
  return inside;
}

void write_zones(const BoardFileInput& input, PageOffset offset, std::vector<KicadNote>& notes,
                 BoardText& document) {
  const BuiltBoard& board = input.board;
  for (std::size_t i = 0; i < board.zones.size(); ++i) {
    const auto& zone = board.zones[i];
    auto polygons = zone_outline_polygons(zone.shape.paths, offset);
    if (polygons.empty()) {
      push_warning_note(notes, "zone `" + zone.id + "` has no outline KiCad can take");
      continue;
    }
    std::vector<std::vector<KicadFilledPolygon>> filled(polygons.size());
    if (input.fills) {
      for (const auto& fill : *input.fills) {
        if (fill.zone != i) continue;
        for (const auto& piece : fill.pieces) {
          auto simple = kv_geom::fracture_polygon(piece.polygons());
          if (!simple) continue;
          for (const auto& contour : *simple) {
            if (contour.points.empty()) continue;
            KicadFilledPolygon area{copper_name(fill.layer), false, {}};
            for (Point p : contour.points) area.points.emplace_back(page_point(p, offset));
            const KicadPoint first = std::get<KicadPoint>(area.points.front());
            std::size_t target = 0;
            for (std::size_t k = 0; k < polygons.size(); ++k) {
              if (ring_holds(polygons[k].front(), first)) {
                target = k;
                break;
              }
            }
            filled[target].push_back(std::move(area));
          }
        }
      }
    }
    assert(zone.net < board.nets.size());
    const std::string net = zone.net < board.nets.size()
                                ? kicad_net_name(input.net_names, board.nets[zone.net].name)
                                : std::string();
    std::string fill_text;
    std::vector<double> coordinates;
    for (std::size_t k = 0; k < polygons.size(); ++k) {
      KicadZone z;
      z.net_name = net;
      z.layers = copper_layer_names(zone.layers);
      z.uuid = stable_uuid(input.uuid_seed,
                           "zone/" + zone.id + (k == 0 ? "" : "/" + std::to_string(k)));
      z.name = zone.name;
      z.hatch = {{"edge", 0.5}};
      if (zone.priority != 0) z.priority = zone.priority;
      if (zone.connect == kv_model::ZoneConnect::solid) z.connect_pads = "yes";
      if (zone.connect == kv_model::ZoneConnect::none) z.connect_pads = "no";
      z.clearance = kicad_mm(zone.clearance);
      z.min_thickness = kicad_mm(zone.min_width);
      z.filled = input.fills != nullptr;
      z.thermal_gap = kicad_mm(zone.thermal_gap);
      z.thermal_bridge_width = kicad_mm(zone.spoke_width);
      z.island_removal_mode = zone.islands == kv_model::Islands::keep ? 1 : 0;
      z.polygons = std::move(polygons[k]);
      z.extras.push_back(Sexpr::list("filled_areas_thickness").sym("no"));
      // Fills hold most of the file's points: printed straight into the
      // text rather than built as trees.
      fill_text.clear();
      for (const KicadFilledPolygon& area : filled[k]) {
        fill_text += "\n\t\t(filled_polygon\n\t\t\t(layer ";
        append_sexpr_quoted(fill_text, area.layer);
        fill_text += ')';
        coordinates.clear();
        for (const PtsItem& item : area.points) {
          const KicadPoint p = std::get<KicadPoint>(item);
          coordinates.push_back(p.x);
          coordinates.push_back(p.y);
        }
        append_sexpr_pts(fill_text, 3, coordinates, MM_DECIMALS);
        fill_text += "\n\t\t)";
      }
      document.push_before_last(write_kicad_zone(z), fill_text);
    }
  }
}

void write_keepouts(const BoardFileInput& input, PageOffset offset, BoardText& document) {
  for (const auto& keepout : input.board.keepouts) {
    if (keepout.source.kind != kv_board::KeepoutSource::Kind::Design) continue;
    auto polygons = zone_outline_polygons(keepout.shape.paths, offset);
    for (std::size_t k = 0; k < polygons.size(); ++k) {
      KicadZone z = keepout_rule_area(copper_layer_names(keepout.layers),
                                      KicadZoneKeepout{keepout.no_tracks, keepout.no_vias, keepout.no_pads,
                                                       keepout.no_zones, keepout.no_parts});
      z.uuid = stable_uuid(input.uuid_seed,
                           "keepout/" + keepout.id + (k == 0 ? "" : "/" + std::to_string(k)));
      z.name = keepout.id;
      z.polygons = std::move(polygons[k]);
      document.push(write_kicad_zone(z));
    }
  }
}

// ---- outline rings ------------------------------------------------------------

bool far_enough(Point a, Point b) { return !shorter_than_micron(a, b); }

}  // namespace

// ---- public helpers -------------------------------------------------------------

std::vector<std::string> copper_layer_names(const std::vector<kv_board::CopperCode>& layers) {
  std::vector<std::string> names;
  for (auto code : layers) names.push_back(copper_name(code));
  return names;
}

double round_mm6(double mm) { return round_nm(mm); }

double kicad_mm(Coord nm) { return round_mm6(double(nm) / 1e6); }

KicadPoint page_point(Point p, PageOffset offset) {
  return {round_mm6(offset.x + kicad_mm(p.x)), round_mm6(offset.y - kicad_mm(p.y))};
}

double normalized_angle(double degrees) {
  if (!std::isfinite(degrees)) return 0;
  double a = std::fmod(degrees, 360.0);
  if (a < 0) a += 360.0;
  a = round_mm6(a);
  return a >= 360.0 ? 0.0 : a;
}

PaperChoice choose_paper(const kv_geom::Rect& bounds) {
  constexpr std::array<PaperChoice, 5> PAPERS{{{"A4", 297, 210},
                                               {"A3", 420, 297},
                                               {"A2", 594, 420},
                                               {"A1", 841, 594},
                                               {"A0", 1189, 841}}};
  const double w = kicad_mm(bounds.width()) + 40, h = kicad_mm(bounds.height()) + 40;
  for (const auto& paper : PAPERS) {
    if (w <= paper.width && h <= paper.height) return paper;
  }
  return PAPERS.back();
}

kv_geom::Rect drawing_bounds(const BuiltBoard& board) {
  kv_geom::Rect bounds = board.outline.polygons.bounds().value_or(kv_geom::Rect{});
  for (const auto& part : board.parts) bounds = kv_geom::Rect::union_(bounds, part.bounds);
  return bounds;
}

PageOffset centring_offset(const kv_geom::Rect& bounds, const PaperChoice& paper) {
  const Point c = bounds.center();
  auto whole = [](double v) {
    const double r = std::round(v);
    return r == 0 ? 0.0 : r;
  };
  return {whole(paper.width / 2 - double(c.x) / 1e6), whole(paper.height / 2 + double(c.y) / 1e6)};
}

std::string kicad_net_name(const std::map<std::string, std::string, std::less<>>& names,
                           std::string_view net) {
  auto found = names.find(net);
  return found != names.end() ? found->second : std::string(net);
}

std::optional<kv_geom::Contour> ring_from_outline_path(const kv_geom::Path& path) {
  auto contour = path.to_contour(kv_geom::ArcTolerance{.max_error = 5'000, .outside = false});
  if (!contour) return std::nullopt;
  std::vector<Point> kept;
  for (Point p : contour->points) {
    if (kept.empty() || far_enough(p, kept.back())) kept.push_back(p);
  }
  while (kept.size() > 2 && !far_enough(kept.back(), kept.front())) kept.pop_back();
  if (kept.size() < 3) return std::nullopt;
  return kv_geom::Contour{std::move(kept)};
}

std::vector<std::vector<std::vector<PtsItem>>> group_contours_with_holes(
    const std::vector<kv_geom::Contour>& rings, PageOffset offset) {
  std::vector<bool> outer(rings.size());
  bool any_ccw = false;
  for (std::size_t i = 0; i < rings.size(); ++i) {
    outer[i] = rings[i].is_counter_clockwise();
    any_ccw = any_ccw || outer[i];
  }
  if (!any_ccw) std::fill(outer.begin(), outer.end(), true);
  std::vector<std::size_t> outers;
  for (std::size_t i = 0; i < rings.size(); ++i) {
    if (outer[i]) outers.push_back(i);
  }
  std::vector<std::vector<std::size_t>> holes(outers.size());
  for (std::size_t i = 0; i < rings.size(); ++i) {
    if (outer[i] || rings[i].empty()) continue;
    std::optional<std::size_t> best;
    double best_area = 0;
    for (std::size_t k = 0; k < outers.size(); ++k) {
      const auto& ring = rings[outers[k]];
      if (!ring.contains(rings[i].points.front())) continue;
      const double area = ring.area();
      if (!best || area < best_area) {
        best = k;
        best_area = area;
      }
    }
    if (best) holes[*best].push_back(i);
  }
  auto page_ring = [&](const kv_geom::Contour& ring) {
    std::vector<PtsItem> out;
    out.reserve(ring.size());
    for (Point p : ring.points) out.emplace_back(page_point(p, offset));
    return out;
  };
  std::vector<std::vector<std::vector<PtsItem>>> polygons;
  for (std::size_t k = 0; k < outers.size(); ++k) {
    std::vector<std::vector<PtsItem>> polygon{page_ring(rings[outers[k]])};
    for (std::size_t h : holes[k]) polygon.push_back(page_ring(rings[h]));
    polygons.push_back(std::move(polygon));
  }
  return polygons;
}

std::vector<std::vector<std::vector<PtsItem>>> zone_outline_polygons(
    const std::vector<kv_geom::Path>& paths, PageOffset offset) {
  std::vector<kv_geom::Contour> rings;
  for (const auto& path : paths) {
    if (auto ring = ring_from_outline_path(path)) rings.push_back(std::move(*ring));
  }
  return group_contours_with_holes(rings, offset);
}

bool is_kicad5_project_entry(const std::expected<std::filesystem::path, std::error_code>& entry) {
  return entry && entry->extension() == ".pro";
}

void keep_mirror_justify(std::vector<std::string>& justify) {
  std::erase_if(justify, [](const std::string& word) { return word != "mirror"; });
}

void place_reference_text(const std::optional<ReferencePlacement>& legend, bool placed,
                          PageOffset offset, std::optional<Sexpr::At>& at, TextEffects& effects,
                          bool& hidden) {
  if (!legend) {
    if (placed) hidden = true;
    return;
  }
  hidden = false;
  const KicadPoint p = page_point(legend->position, offset);
  const double dx = p.x - legend->footprint_at.x, dy = p.y - legend->footprint_at.y;
  const double rad = legend->footprint_angle * std::numbers::pi / 180.0;
  double x = dx * std::cos(rad) - dy * std::sin(rad);
  double y = dx * std::sin(rad) + dy * std::cos(rad);
  if (legend->bottom) y = -y;
  at = Sexpr::At{round_mm6(x), round_mm6(y), legend->tall ? 90.0 : 0.0};
  effects.size = {kicad_mm(legend->height), kicad_mm(legend->height)};
  effects.thickness = kicad_mm(legend->stroke);
  keep_mirror_justify(effects.justify);
}

void add_mirror_justify(std::vector<std::string>& justify) {
  if (std::find(justify.begin(), justify.end(), "mirror") == justify.end()) {
    justify.push_back("mirror");
  }
}

std::string unique_no_connect_net(std::string_view net, std::set<std::string>& given,
                                  const std::map<PadNetKey, std::string>& pad_nets) {
  std::string candidate(net);
  std::size_t counter = 1;
  auto next = [&] { candidate = std::string(net) + "_" + std::to_string(counter++); };
  while (true) {
    if (given.contains(candidate)) {
      next();
      continue;
    }
    given.insert(candidate);
    if (candidate == net) return candidate;
    const bool taken = std::any_of(pad_nets.begin(), pad_nets.end(),
                                   [&](const auto& entry) { return entry.second == candidate; });
    if (!taken) return candidate;
    next();
  }
}

std::expected<std::string, std::string> write_kicad_pcb(const BoardFileInput& input,
                                                        std::vector<KicadNote>& notes) {
  const BuiltBoard& board = input.board;
  const kv_geom::Rect bounds = drawing_bounds(board);
  const PaperChoice paper = choose_paper(bounds);
  const PageOffset offset = input.origin ? PageOffset{input.origin->first, input.origin->second}
                                         : centring_offset(bounds, paper);
  Sexpr title = Sexpr::list("title_block").push(Sexpr::list("title").str(input.title));
  if (input.date) title = std::move(title).push(Sexpr::list("date").str(*input.date));
  BoardText document;
  document.push(Sexpr::list("version").push(Sexpr::from_int(20260206)));
  document.push(Sexpr::list("generator").str("pcbnew"));
  document.push(Sexpr::list("generator_version").str("10.0"));
  document.push(Sexpr::list("general")
                    .push(mm_list("thickness", kicad_mm(board.thickness)))
                    .yes_no("legacy_teardrops", false));
  document.push(Sexpr::list("paper").str(paper.name));
  document.push(std::move(title));
  document.push(layer_table(board));
  document.push(setup_node(board, offset));
  if (board.copper_layers.size() == 1) {
    document.push(Sexpr::list("property").str("KORVANE_COPPER_LAYERS").str("1"));
  }
  const std::set<std::size_t> written = write_footprints(input, offset, document, notes);
  write_board_edges(board, offset, input.uuid_seed, document);
  write_board_drawings(board, offset, input.uuid_seed, notes, document);
  std::vector<Sexpr> groups = write_legend_labels(input, offset, written, document);
  write_tracks(input, offset, document);
  write_vias(input, offset, document);
  write_zones(input, offset, notes, document);
  write_keepouts(input, offset, document);
  for (Sexpr& group : groups) document.push(std::move(group));
  document.push(Sexpr::list("embedded_fonts").sym("no"));
  return std::move(document).finish();
}

std::vector<KicadGraphic> edge_cuts_graphics(std::vector<KicadGraphicShape> pieces, double width,
                                             std::string_view layer) {
  std::vector<KicadGraphic> out;
  out.reserve(pieces.size());
  for (KicadGraphicShape& piece : pieces) {
    const bool circle = std::holds_alternative<KicadGraphicCircle>(piece);
    KicadGraphic graphic = KicadGraphic::make(std::move(piece), std::string(layer), width);
    // KiCad fills a board circle unless told not to.
    if (circle) graphic.fill = KicadGraphicFill::No;
    out.push_back(std::move(graphic));
  }
  return out;
}

}  // namespace kv_kicad
