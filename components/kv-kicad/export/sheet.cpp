#include "kv-kicad/export/sheet.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <tuple>

#include "kv-kicad/export/library.hpp"
#include "kv-kicad/helpers.hpp"
#include "kv-kicad/import/names.hpp"
#include "kv-kicad/uuid.hpp"
#include "kv-library/enums.hpp"

namespace kv_kicad {

namespace ks = kv_schematic;
using kv_library::ElectricalType;

// ---- conventions -------------------------------------------------------------

double round4(double value) {
  const double r = std::round(value * 10000) / 10000;
  return r == 0 ? 0.0 : r;
}

double sheet_coord(double value, double origin) {
  return round4(value - origin);
}

std::int64_t micrometres(double mm) {
  const double v = std::round(mm * 1000);
  if (std::isnan(v)) return 0;
  if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return std::int64_t(v);
}

std::string_view kicad_paper_name(kv_model::Sheet paper) {
  switch (paper) {
    case kv_model::Sheet::a4:
      return "A4";
    case kv_model::Sheet::a3:
      return "A3";
    case kv_model::Sheet::a2:
      return "A2";
    case kv_model::Sheet::letter:
      return "USLetter";
    case kv_model::Sheet::tabloid:
      return "USLedger";
  }
  return "A4";
}

std::vector<std::string> justify_words(std::string_view horizontal, std::string_view vertical) {
  std::vector<std::string> out;
  for (std::string_view word : {horizontal, vertical}) {
    if (word != "center") out.emplace_back(word);
  }
  return out;
}

namespace {

// The sheet offset d turned back into the symbol's frame, still y down.
std::pair<double, double> turn_back(double x, double y, std::uint32_t quarter_turns, bool mirror) {
  if (mirror) x = -x;
  for (std::uint32_t t = 0; t < quarter_turns % 4; ++t) std::tie(x, y) = std::pair{-y, x};
  return {x, y};
}

}  // namespace

KicadPoint to_symbol_frame(ks::MmPoint point, ks::MmPoint at, std::uint32_t quarter_turns,
                           bool mirror) {
  const auto [x, y] = turn_back(point.x - at.x, point.y - at.y, quarter_turns, mirror);
  return {round4(x), round4(-y)};
}

SymbolTextPlacement place_text_in_symbol(const ks::SchematicText& text, ks::MmPoint at,
                                         std::uint32_t quarter_turns, bool mirror) {
  // The generator anchors a text on its baseline; KiCad by its middle.
  const double k = 0.36 * text.size;
  ks::MmPoint a = text.at;
  std::pair<double, double> r{1, 0};
  if (text.rotate == 90) {
    a.x -= k;
    r = {0, -1};
  } else {
    a.y -= k;
  }
  SymbolTextPlacement out;
  out.at = to_symbol_frame(a, at, quarter_turns, mirror);
  const auto [u, v] = turn_back(r.first, r.second, quarter_turns, mirror);
  const bool vertical = std::abs(v) > 0.5;
  out.angle = vertical ? 90 : 0;
  if (text.anchor != ks::TextAnchor::middle) {
    const double sign = text.anchor == ks::TextAnchor::end ? -1 : 1;
    const bool left = vertical ? sign * v < 0 : sign * u > 0;
    out.justify = left ? "left" : "right";
  }
  out.size = text.size;
  out.bold = text.bold;
  return out;
}

FieldPlacement place_symbol_field(const ks::SchematicText& text, std::uint32_t quarter_turns,
                                  bool mirror) {
  const double d = 0.36 * text.size;
  FieldPlacement out{text.at.x, text.at.y, 0, std::nullopt};
  double p = 1, q = 0;
  if (text.rotate == 90) {
    out.x -= d;
    p = 0;
    q = -1;
  } else {
    out.y -= d;
  }
  if (mirror) p = -p;
  double up = p, uq = q;  // the unaligned direction, for the angle
  if (text.anchor == ks::TextAnchor::end) {
    p = -p;
    q = -q;
  }
  for (std::uint32_t t = 0; t < quarter_turns % 4; ++t) {
    std::tie(p, q) = std::pair{-q, p};
    std::tie(up, uq) = std::pair{-uq, up};
  }
  out.angle = std::abs(uq) > 0.5 ? 90 : 0;
  if (text.anchor != ks::TextAnchor::middle) {
    const bool left = out.angle == 0 ? p > 0 : q < 0;
    out.justify = left ? "left" : "right";
  }
  return out;
}

namespace {

Sexpr uuid_node(std::string_view uuid) {
  return Sexpr::list("uuid").str(uuid);
}

Sexpr at_node(double x, double y) {
  return Sexpr::list("at").num(x, 4).num(y, 4);
}

TextEffects font_effects(double size, bool bold, std::vector<std::string> justify) {
  TextEffects e;
  e.size = {size, size};
  e.bold = bold;
  e.justify = std::move(justify);
  return e;
}

std::vector<std::string> one_word(const std::optional<std::string>& word) {
  if (!word) return {};
  return {*word};
}

}  // namespace

Sexpr global_label_node(std::string_view text, std::string_view shape, double x, double y,
                        std::uint8_t orientation, std::string_view uuid) {
  constexpr std::array<double, 4> ANGLES{180, 0, 90, 270};
  const double angle = ANGLES[orientation % 4];
  const std::string justify = orientation % 4 == 1 || orientation % 4 == 2 ? "left" : "right";
  const TextEffects effects = font_effects(1.27, false, {justify});
  KicadProperty refs = new_kicad_property("Intersheetrefs", "${INTERSHEET_REFS}");
  refs.at = Sexpr::At{x, y, angle};
  refs.hidden = true;
  refs.effects = effects;
  return Sexpr::list("global_label")
      .str(text)
      .push(Sexpr::list("shape").sym(shape))
      .push(Sexpr::list("at").num(x, 4).num(y, 4).num_sig(angle))
      .yes_no("fields_autoplaced", true)
      .push(write_text_effects(effects, 4))
      .push(uuid_node(uuid))
      .push(write_property(refs, 4));
}

Sexpr kicad_sch_document(std::string_view uuid, std::string_view paper,
                         const KicadExportContext& context,
                         const std::map<std::string, KicadSymbol, std::less<>>& symbols,
                         const std::set<std::string, std::less<>>& used, std::vector<Sexpr> items) {
  Sexpr title = Sexpr::list("title_block").push(Sexpr::list("title").str(context.title));
  if (context.date) title = std::move(title).push(Sexpr::list("date").str(*context.date));
  title = std::move(title).push(
      Sexpr::list("comment").push(Sexpr::from_int(1)).str("Exported from Korvane"));
  Sexpr lib = Sexpr::list("lib_symbols");
  for (const std::string& name : used) {
    auto it = symbols.find(name);
    if (it == symbols.end()) continue;
    KicadSymbol copy = it->second;
    copy.name = context.project + ":" + name;
    lib = std::move(lib).push(write_kicad_symbol(copy));
  }
  Sexpr doc = Sexpr::list("kicad_sch")
                  .push(Sexpr::list("version").push(Sexpr::from_int(20260306)))
                  .push(Sexpr::list("generator").str("eeschema"))
                  .push(Sexpr::list("generator_version").str("10.0"))
                  .push(uuid_node(uuid))
                  .push(Sexpr::list("paper").str(paper))
                  .push(std::move(title))
                  .push(std::move(lib));
  for (Sexpr& item : items) doc.items.push_back(std::move(item));
  return std::move(doc).yes_no("embedded_fonts", false);
}

// ---- the writer ----------------------------------------------------------------

namespace {

// Direction codes of the writer: 0 +x, 1 -x, 2 +y (down), 3 -y.
std::uint8_t direction_code(ks::SheetDirection d) {
  switch (d) {
    case ks::SheetDirection::right:
      return 0;
    case ks::SheetDirection::left:
      return 1;
    case ks::SheetDirection::down:
      return 2;
    case ks::SheetDirection::up:
      return 3;
  }
  return 0;
}
std::uint8_t opposite_code(std::uint8_t c) {
  return std::uint8_t(c ^ 1u);
}

// A pin's code from its connection point towards its body.
std::uint8_t pin_code(const ks::SchematicPin& pin) {
  return opposite_code(direction_code(pin.direction));
}
// A port's code: from its drawing towards the point its wire leaves.
std::uint8_t port_code(const ks::SchematicLabel& label) {
  return opposite_code(direction_code(label.direction));
}

bool is_supply(const ks::SchematicLabel& label) {
  return label.kind == ks::LabelKind::power || label.kind == ks::LabelKind::ground;
}

std::string_view shape_word(const ks::SchematicLabel& label) {
  if (!label.shape) return "passive";
  switch (*label.shape) {
    case ks::LabelShape::input:
      return "input";
    case ks::LabelShape::output:
      return "output";
    case ks::LabelShape::bidirectional:
      return "bidirectional";
    case ks::LabelShape::passive:
      return "passive";
  }
  return "passive";
}

std::string_view fill_word(kv_library::Fill fill) {
  switch (fill) {
    case kv_library::Fill::none:
      return "none";
    case kv_library::Fill::outline:
      return "outline";
    case kv_library::Fill::background:
      return "background";
  }
  return "none";
}

std::string numbered(std::string_view prefix, std::uint32_t n) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03u", n);
  return std::string(prefix) + digits;
}

std::size_t scalar_count(std::string_view text) {
  return std::size_t(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

KicadShapeGraphic drawing_item(KicadShape shape, double width, std::string_view fill) {
  KicadShapeGraphic g;
  g.geometry = std::move(shape);
  g.stroke.width = width;
  g.stroke.type = "default";
  g.fill.type = std::string(fill);
  return g;
}

// A drawn item of a placed symbol in the symbol's own frame.
KicadShapeGraphic convert_symbol_graphic(const ks::SchematicGraphic& graphic, ks::MmPoint at,
                                         std::uint32_t q, bool mirror) {
  auto frame = [&](ks::MmPoint p) { return to_symbol_frame(p, at, q, mirror); };
  if (const auto* line = std::get_if<ks::GraphicPolyline>(&graphic)) {
    KicadPolyline shape;
    shape.points.reserve(line->points.size());
    for (const ks::MmPoint& p : line->points) shape.points.push_back(frame(p));
    return drawing_item(std::move(shape), line->width, fill_word(line->fill));
  }
  if (const auto* rect = std::get_if<ks::GraphicRect>(&graphic)) {
    return drawing_item(KicadRectangle{frame(rect->min), frame(rect->max), std::nullopt},
                        rect->width, fill_word(rect->fill));
  }
  if (const auto* circle = std::get_if<ks::GraphicCircle>(&graphic)) {
    return drawing_item(KicadCircle{frame(circle->center), circle->radius}, circle->width,
                        fill_word(circle->fill));
  }
  const auto& arc = std::get<ks::GraphicArc>(graphic);
  return drawing_item(KicadArc{frame(arc.start), frame(arc.mid), frame(arc.end)}, arc.width,
                      "none");
}

KicadProperty field_property(std::string name, std::string value,
                             const std::optional<SymbolTextPlacement>& placement) {
  KicadProperty p = new_kicad_property(std::move(name), std::move(value));
  p.show_name = false;
  p.do_not_autoplace = false;
  if (!placement) {
    p.at = Sexpr::At{0, 0, 0.0};
    p.hidden = true;
    p.effects = font_effects(1.27, false, {});
  } else {
    p.at = Sexpr::At{placement->at.x, placement->at.y, placement->angle};
    p.effects = font_effects(1.27, false, one_word(placement->justify));
  }
  return p;
}

struct Pose {
  ks::MmPoint at;
  std::uint32_t q = 0;
  bool mirror = false;
};

KicadProperty hidden_at(std::string name, std::string value, ks::MmPoint at, ks::MmPoint origin) {
  KicadProperty p = new_kicad_property(std::move(name), std::move(value));
  p.at = Sexpr::At{sheet_coord(at.x, origin.x), sheet_coord(at.y, origin.y), 0.0};
  p.hidden = true;
  p.effects = font_effects(1.27, false, {});
  return p;
}

KicadProperty placed_field_property(std::string name, std::string value,
                                    const ks::SchematicText* anchor, const Pose& pose,
                                    ks::MmPoint origin) {
  if (!anchor) return hidden_at(std::move(name), std::move(value), pose.at, origin);
  KicadProperty p = new_kicad_property(std::move(name), std::move(value));
  const FieldPlacement f = place_symbol_field(*anchor, pose.q, pose.mirror);
  p.at = Sexpr::At{sheet_coord(f.x, origin.x), sheet_coord(f.y, origin.y), f.angle};
  p.effects = font_effects(anchor->size, anchor->bold, one_word(f.justify));
  return p;
}

struct Instance {
  std::string lib_id;
  double x = 0, y = 0, angle = 0;
  bool mirror = false;
  bool in_bom = true, in_pos_files = true, dnp = false;
  std::string uuid;
  std::vector<KicadProperty> properties;
  std::vector<std::pair<std::string, std::string>> pins;
  std::string reference;
};

Sexpr write_symbol_instance(const Instance& s, std::string_view project, std::string_view path) {
  Sexpr node = Sexpr::list("symbol")
                   .push(Sexpr::list("lib_id").str(s.lib_id))
                   .push(Sexpr::list("at").num(s.x, 4).num(s.y, 4).num_sig(s.angle));
  if (s.mirror) node = std::move(node).push(Sexpr::list("mirror").sym("y"));
  node = std::move(node)
             .push(Sexpr::list("unit").push(Sexpr::from_int(1)))
             .push(Sexpr::list("body_style").push(Sexpr::from_int(1)))
             .yes_no("exclude_from_sim", false)
             .yes_no("in_bom", s.in_bom)
             .yes_no("on_board", true)
             .yes_no("in_pos_files", s.in_pos_files)
             .yes_no("dnp", s.dnp)
             .push(uuid_node(s.uuid));
  for (const KicadProperty& p : s.properties) node = std::move(node).push(write_property(p, 4));
  for (const auto& [number, uuid] : s.pins) {
    node = std::move(node).push(Sexpr::list("pin").str(number).push(uuid_node(uuid)));
  }
  return std::move(node).push(Sexpr::list("instances")
                                  .push(Sexpr::list("project").str(project).push(
                                      Sexpr::list("path")
                                          .str(path)
                                          .push(Sexpr::list("reference").str(s.reference))
                                          .push(Sexpr::list("unit").push(Sexpr::from_int(1))))));
}

Sexpr write_sheet_text(const ks::SchematicText& text, ks::MmPoint origin, std::string_view uuid) {
  const std::string_view horizontal = text.anchor == ks::TextAnchor::start    ? "left"
                                      : text.anchor == ks::TextAnchor::middle ? "center"
                                                                              : "right";
  return Sexpr::list("text")
      .str(text.text)
      .yes_no("exclude_from_sim", false)
      .push(Sexpr::list("at")
                .num(sheet_coord(text.at.x, origin.x), 4)
                .num(sheet_coord(text.at.y, origin.y), 4)
                .num_sig(text.rotate == 90 ? 90 : 0))
      .push(write_text_effects(
          font_effects(text.size, text.bold, justify_words(horizontal, "bottom")), 4))
      .push(uuid_node(uuid));
}

// The library symbols of one call, each distinct drawing once.
struct Registry {
  std::map<std::string, KicadSymbol, std::less<>> names;
  std::map<std::string, std::string, std::less<>> keys;

  std::string add(KicadSymbol symbol, std::vector<KicadProperty> properties,
                  std::string_view base) {
    std::string key = write_kicad_symbol(symbol).to_text();
    for (const KicadProperty& p : properties) key += "\n" + p.name + "=" + p.value;
    if (auto it = keys.find(key); it != keys.end()) return it->second;
    std::string safe;
    push_safe_name(safe, base);
    std::string name = safe;
    for (std::uint32_t n = 2; names.contains(name); ++n) name = safe + "_" + std::to_string(n);
    symbol.name = name;
    symbol.properties = std::move(properties);
    names.emplace(name, std::move(symbol));
    keys.emplace(std::move(key), name);
    return name;
  }
};

KicadSymbol power_symbol_record(std::vector<KicadSymbolGraphic> drawing, KicadPin pin) {
  KicadSymbol s;
  s.power = "global";
  s.pin_names = KicadPinNames{0.0, true};
  s.pin_numbers = true;
  s.exclude_from_sim = false;
  s.in_bom = true;
  s.on_board = true;
  s.in_pos_files = true;
  s.duplicate_pin_numbers_are_jumpers = false;
  s.embedded_fonts = false;
  KicadUnit body;
  body.unit = 0;
  body.body_style = 1;
  body.graphics = std::move(drawing);
  KicadUnit pins;
  pins.unit = 1;
  pins.body_style = 1;
  pins.pins.push_back(std::move(pin));
  s.units.push_back(std::move(body));
  s.units.push_back(std::move(pins));
  return s;
}

KicadPin zero_length_pin(KicadPinType type, double angle) {
  KicadPin pin;
  pin.electrical_type = type;
  pin.graphic_style = "line";
  pin.position = {0, 0, angle};
  pin.length = 0;
  pin.number = "1";
  pin.name_effects = TextEffects{};
  pin.number_effects = TextEffects{};
  return pin;
}

struct FlagCandidate {
  ks::MmPoint at;
  std::uint32_t sheet = 0;
  std::uint8_t code = 0;
};

struct PowerAnalysis {
  std::set<std::string, std::less<>> label_nets;
  std::map<std::string, FlagCandidate, std::less<>> flags;  // the flag nets
  std::set<std::string, std::less<>> flag_nets;
};

PowerAnalysis analyse_power(const ks::GeneratedSchematic& schematic) {
  std::set<std::string, std::less<>> power_in, driven, conflict;
  for (const ks::SchematicSymbol& symbol : schematic.symbols) {
    for (const ks::SchematicPin& pin : symbol.pins) {
      if (!pin.net) continue;
      using T = ElectricalType;
      switch (pin.type) {
        case T::power_in:
          power_in.insert(*pin.net);
          break;
        case T::output:
        case T::tri_state:
        case T::power_out:
        case T::open_collector:
        case T::open_emitter:
          driven.insert(*pin.net);
          conflict.insert(*pin.net);
          break;
        case T::bidirectional:
        case T::no_connect:
        case T::unspecified:
          conflict.insert(*pin.net);
          break;
        case T::input:
        case T::passive:
          break;
      }
    }
  }
  PowerAnalysis out;
  for (const ks::SchematicLabel& label : schematic.labels) {
    if (is_supply(label) && !power_in.contains(label.net) && conflict.contains(label.net)) {
      out.label_nets.insert(label.net);
    }
  }
  for (const ks::SchematicLabel& label : schematic.labels) {
    if (is_supply(label)) {
      out.flags.try_emplace(label.net,
                            FlagCandidate{label.at, label.sheet, opposite_code(port_code(label))});
    }
  }
  for (const ks::SchematicSymbol& symbol : schematic.symbols) {
    for (const ks::SchematicPin& pin : symbol.pins) {
      if (pin.net && pin.type == ElectricalType::power_in) {
        out.flags.try_emplace(*pin.net, FlagCandidate{pin.at, symbol.sheet, pin_code(pin)});
      }
    }
  }
  std::erase_if(out.flags, [&](const auto& entry) {
    return driven.contains(entry.first) || out.label_nets.contains(entry.first);
  });
  for (const auto& [net, candidate] : out.flags) out.flag_nets.insert(net);
  return out;
}

constexpr std::array<double, 4> CODE_ANGLES{90, 270, 0, 180};

std::string pwr_flag_symbol(Registry& registry) {
  KicadPolyline line;
  line.points = {{0, 0}, {0, 1.27}, {-1.016, 1.905}, {0, 2.54}, {1.016, 1.905}, {0, 1.27}};
  std::vector<KicadSymbolGraphic> drawing;
  drawing.emplace_back(drawing_item(std::move(line), 0, "none"));
  KicadSymbol record =
      power_symbol_record(std::move(drawing), zero_length_pin(KicadPinType::PowerOut, 90));
  std::vector<KicadProperty> properties;
  properties.push_back(field_property("Reference", "#FLG", std::nullopt));
  properties.push_back(
      field_property("Value", "PWR_FLAG", SymbolTextPlacement{{0, 3.81}, 0, std::nullopt}));
  properties.push_back(field_property("Footprint", "", std::nullopt));
  properties.push_back(field_property("Datasheet", "", std::nullopt));
  properties.push_back(field_property(
      "Description", "Special symbol for telling ERC where power comes from", std::nullopt));
  return registry.add(std::move(record), std::move(properties), "PWR_FLAG");
}

const ks::SchematicText* first_text(const std::vector<ks::SchematicText>& texts,
                                    ks::TextRole role) {
  for (const ks::SchematicText& t : texts) {
    if (t.role == role) return &t;
  }
  return nullptr;
}

bool has_role(const std::vector<ks::SchematicText>& texts, ks::TextRole role) {
  return first_text(texts, role) != nullptr;
}

// Run of equal consecutive numbers written once.
std::vector<std::string> instance_pin_numbers(const std::vector<ks::SchematicPin>& pins) {
  std::vector<std::string> out;
  for (const ks::SchematicPin& pin : pins) {
    if (out.empty() || out.back() != pin.number) out.push_back(pin.number);
  }
  return out;
}

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
  return std::string(n == 1 ? one : many);
}

struct Writer {
  const ks::GeneratedSchematic& schematic;
  const ProjectSymbols& symbols;
  const KicadExportContext& context;
  std::uint64_t seed = 0;
  Registry registry;
  PowerAnalysis power;
  std::map<std::string, std::size_t, std::less<>> pins_per_net;
  std::vector<LabelPlace> named;
  std::optional<std::string> flag_symbol;
  std::uint32_t pwr_counter = 0, flg_counter = 0;
  std::size_t unconnected = 0;
  std::vector<std::string> left_out;
  std::map<std::string, const ks::SchematicFrame*, std::less<>> frames;

  std::string uuid(std::initializer_list<std::string_view> parts) const {
    return stable_uuid(seed, uuid_name(parts));
  }

  void analyse() {
    power = analyse_power(schematic);
    std::vector<SheetWire> wires;
    wires.reserve(schematic.wires.size());
    for (const ks::SchematicWire& w : schematic.wires) {
      SheetWire s{w.net, {}, w.sheet};
      for (const ks::MmPoint& p : w.points) s.points.push_back({p.x, p.y});
      wires.push_back(std::move(s));
    }
    std::vector<SheetPin> pins;
    for (const ks::SchematicSymbol& symbol : schematic.symbols) {
      for (const ks::SchematicPin& pin : symbol.pins) {
        if (pin.net) ++pins_per_net[*pin.net];
        pins.push_back({{pin.at.x, pin.at.y}, pin.net, symbol.sheet, pin_code(pin)});
      }
    }
    std::set<std::string_view> port_names;
    for (const ks::SchematicLabel& label : schematic.labels) port_names.insert(label.net);
    for (const std::string& net : context.nets) {
      if (port_names.contains(net)) continue;
      if (auto place = find_label_anchor(wires, pins, net)) named.push_back(std::move(*place));
    }
    if (!power.flag_nets.empty()) flag_symbol = pwr_flag_symbol(registry);
    for (const ks::SchematicFrame& f : schematic.frames) frames.emplace(f.id, &f);
  }

  // Which pins of a symbol are the hidden copies of a stacked pin: stacked in
  // the library and at the point of a visible pin of the same name.
  static std::vector<bool> hidden_stacked_pins(std::span<const PlacedPin> placed,
                                               const ProjectSymbol& record) {
    std::set<StackedPinKey3> visible;
    for (const PlacedPin& pin : placed) {
      if (!record.stacked.contains(pin.number)) {
        visible.insert({micrometres(pin.point.x), micrometres(pin.point.y), pin.label});
      }
    }
    const std::set<std::string, std::less<>> stacked(record.stacked.begin(), record.stacked.end());
    return stacked_pin_flags(placed, stacked, visible);
  }

  std::vector<bool> hidden_stacked_pins(const ks::SchematicSymbol& symbol) const {
    auto found = symbols.find(symbol.id);
    if (found == symbols.end() || found->second.stacked.empty())
      return std::vector<bool>(symbol.pins.size(), false);
    return hidden_stacked_pins(placed_pins(symbol), found->second);
  }

  static std::vector<PlacedPin> placed_pins(const ks::SchematicSymbol& symbol) {
    std::vector<PlacedPin> placed;
    placed.reserve(symbol.pins.size());
    for (const ks::SchematicPin& pin : symbol.pins) {
      placed.push_back(
          {pin.number, pin.name, {pin.at.x, pin.at.y}, {pin.end.x, pin.end.y}, pin_code(pin)});
    }
    return placed;
  }

  void junctions_flags_wires(const SheetFile& file, ks::MmPoint o, std::vector<Sexpr>& items) {
    const std::string n = std::to_string(file.number);
    std::size_t i = 0;
    for (const ks::SchematicJunction& j : schematic.junctions) {
      if (j.sheet != file.number) continue;
      items.push_back(Sexpr::list("junction")
                          .push(at_node(sheet_coord(j.at.x, o.x), sheet_coord(j.at.y, o.y)))
                          .push(Sexpr::list("diameter").num(0, 4))
                          .push(Sexpr::list("color")
                                    .push(Sexpr::from_int(0))
                                    .push(Sexpr::from_int(0))
                                    .push(Sexpr::from_int(0))
                                    .push(Sexpr::from_int(0)))
                          .push(uuid_node(uuid({"junction", n, std::to_string(i++)}))));
    }
    std::vector<ks::MmPoint> points;
    for (const ks::NoConnectMark& mark : schematic.no_connects) {
      if (mark.sheet == file.number) points.push_back(mark.at);
    }
    for (const ks::SchematicSymbol& symbol : schematic.symbols) {
      if (symbol.sheet != file.number) continue;
      const std::vector<bool> hidden = hidden_stacked_pins(symbol);
      for (std::size_t k = 0; k < symbol.pins.size(); ++k) {
        const ks::SchematicPin& pin = symbol.pins[k];
        if (!pin.net) {
          // A hidden stacked copy is written as a no-connect pin and needs no
          // flag; one at its point would land on the visible pin's net.
          if (pin.nc || pin.type == ElectricalType::no_connect || hidden[k]) continue;
          points.push_back(pin.at);
          ++unconnected;
        } else if (pin.type == ElectricalType::input) {
          auto it = pins_per_net.find(*pin.net);
          if (it != pins_per_net.end() && it->second == 1) points.push_back(pin.at);
        }
      }
    }
    i = 0;
    for (const ks::MmPoint& p : points) {
      items.push_back(Sexpr::list("no_connect")
                          .push(at_node(sheet_coord(p.x, o.x), sheet_coord(p.y, o.y)))
                          .push(uuid_node(uuid({"nc", n, std::to_string(i++)}))));
    }
    i = 0;
    for (const ks::SchematicWire& w : schematic.wires) {
      if (w.sheet != file.number || w.points.size() < 2) continue;
      for (std::size_t k = 0; k + 1 < w.points.size(); ++k) {
        const double x1 = sheet_coord(w.points[k].x, o.x), y1 = sheet_coord(w.points[k].y, o.y);
        const double x2 = sheet_coord(w.points[k + 1].x, o.x),
                     y2 = sheet_coord(w.points[k + 1].y, o.y);
        if (x1 == x2 && y1 == y2) continue;
        items.push_back(Sexpr::list("wire")
                            .push(Sexpr::list("pts")
                                      .push(Sexpr::list("xy").num(x1, 4).num(y1, 4))
                                      .push(Sexpr::list("xy").num(x2, 4).num(y2, 4)))
                            .push(Sexpr::list("stroke")
                                      .push(Sexpr::list("width").num(0, 4))
                                      .push(Sexpr::list("type").sym("default")))
                            .push(uuid_node(uuid({"wire", n, std::to_string(i++)}))));
      }
    }
  }

  Sexpr power_symbol(const ks::SchematicLabel& port, std::size_t k, const SheetFile& file,
                     ks::MmPoint o, const std::string& path,
                     std::set<std::string, std::less<>>& used) {
    const std::string n = std::to_string(file.number), index = std::to_string(k);
    const bool ground = port.kind == ks::LabelKind::ground;
    double a = CODE_ANGLES[port_code(port)];
    if (ground) a = std::fmod(a + 180, 360);
    const auto q = std::uint32_t(a / 90);
    std::vector<KicadSymbolGraphic> drawing;
    for (const ks::SchematicGraphic& g : port.graphics)
      drawing.emplace_back(convert_symbol_graphic(g, port.at, q, false));
    KicadSymbol record = power_symbol_record(
        std::move(drawing), zero_length_pin(KicadPinType::PowerIn, ground ? 270 : 90));
    const ks::SchematicText* value = port.texts.empty() ? nullptr : &port.texts.front();
    std::vector<KicadProperty> properties;
    properties.push_back(field_property("Reference", "#PWR", std::nullopt));
    properties.push_back(field_property(
        "Value", port.net,
        value ? std::optional(place_text_in_symbol(*value, port.at, q, false)) : std::nullopt));
    properties.push_back(field_property("Footprint", "", std::nullopt));
    properties.push_back(field_property("Datasheet", "", std::nullopt));
    properties.push_back(field_property(
        "Description", "Power symbol creates a global label with name \"" + port.net + "\"",
        std::nullopt));
    const std::string name = registry.add(std::move(record), std::move(properties), port.net);
    used.insert(name);
    Instance s;
    s.lib_id = context.project + ":" + name;
    s.x = sheet_coord(port.at.x, o.x);
    s.y = sheet_coord(port.at.y, o.y);
    s.angle = a;
    s.uuid = uuid({"power", n, index});
    s.pins = {{"1", uuid({"power", n, index, "pin"})}};
    s.reference = numbered("#PWR", ++pwr_counter);
    s.properties.push_back(hidden_at("Reference", s.reference, port.at, o));
    s.properties.push_back(placed_field_property("Value", port.net, value, {port.at, q, false}, o));
    for (const char* field : {"Footprint", "Datasheet", "Description"}) {
      s.properties.push_back(hidden_at(field, "", port.at, o));
    }
    return write_symbol_instance(s, context.project, path);
  }

  void power_flags(const SheetFile& file, ks::MmPoint o, const std::string& path,
                   std::set<std::string, std::less<>>& used, std::vector<Sexpr>& list) {
    for (const auto& [net, c] : power.flags) {
      if (c.sheet != file.number || !flag_symbol) continue;
      used.insert(*flag_symbol);
      Instance s;
      s.lib_id = context.project + ":" + *flag_symbol;
      s.x = sheet_coord(c.at.x, o.x);
      s.y = sheet_coord(c.at.y, o.y);
      s.angle = CODE_ANGLES[c.code % 4];
      s.uuid = uuid({"flag", net});
      s.pins = {{"1", uuid({"flag", net, "pin"})}};
      s.reference = numbered("#FLG", ++flg_counter);
      s.properties.push_back(hidden_at("Reference", s.reference, c.at, o));
      s.properties.push_back(hidden_at("Value", "PWR_FLAG", c.at, o));
      for (const char* field : {"Footprint", "Datasheet", "Description"}) {
        s.properties.push_back(hidden_at(field, "", c.at, o));
      }
      list.push_back(write_symbol_instance(s, context.project, path));
    }
  }

  void part_symbol(const ks::SchematicSymbol& symbol, const SheetFile& file, ks::MmPoint o,
                   const std::string& path, const std::string& step, const std::string& prefix,
                   std::set<std::string, std::less<>>& used, std::vector<Sexpr>& list,
                   std::map<std::string, PartSheetPath, std::less<>>& part_paths) {
    auto found = symbols.find(symbol.id);
    if (found == symbols.end()) {
      left_out.push_back(symbol.designator);
      return;
    }
    const ProjectSymbol& record = found->second;
    Pose pose{symbol.at, (symbol.rotate / 90) % 4, symbol.mirror};
    if (auto f = frames.find(symbol.frame);
        f != frames.end() && f->second->kind == ks::FrameKind::block) {
      pose.at.x += f->second->origin.x;
      pose.at.y += f->second->origin.y;
    }
    std::vector<KicadSymbolGraphic> drawing;
    for (const ks::SchematicGraphic& g : symbol.graphics)
      drawing.emplace_back(convert_symbol_graphic(g, pose.at, pose.q, pose.mirror));
    for (const ks::SchematicText& t : symbol.texts) {
      if (t.role != ks::TextRole::field) continue;
      const SymbolTextPlacement p = place_text_in_symbol(t, pose.at, pose.q, pose.mirror);
      KicadTextGraphic text;
      text.text = t.text;
      text.position = {p.at.x, p.at.y, p.angle};
      text.effects = font_effects(p.size, p.bold, one_word(p.justify));
      drawing.emplace_back(std::move(text));
    }

    // Pins: types KiCad's check accepts, stacked copies hidden.
    const std::vector<PlacedPin> placed = placed_pins(symbol);
    std::vector<ExportPin> typed;
    for (const ks::SchematicPin& pin : symbol.pins) typed.push_back({pin.type, pin.net, pin.name});
    const std::set<std::string, std::less<>> overbar(record.active_low.begin(),
                                                     record.active_low.end());
    const std::vector<bool> hidden = hidden_stacked_pins(placed, record);
    std::vector<ElectricalType> types = export_pin_types(typed, power.flag_nets);
    // KiCad joins every pin at one point, but never a no-connect pin: a hidden
    // copy the circuit leaves unconnected is written so, and stays on its own.
    for (std::size_t i = 0; i < types.size() && i < hidden.size(); ++i) {
      if (hidden[i] && !symbol.pins[i].net) types[i] = ElectricalType::no_connect;
    }
    KicadSymbol lib;
    const bool names = has_role(symbol.texts, ks::TextRole::pin_name);
    lib.pin_names = names ? KicadPinNames{0.508, false} : KicadPinNames{0.0, true};
    if (!has_role(symbol.texts, ks::TextRole::pin_number)) lib.pin_numbers = true;
    lib.exclude_from_sim = false;
    lib.in_bom = record.in_bom;
    lib.on_board = true;
    lib.in_pos_files = record.in_position_files;
    lib.duplicate_pin_numbers_are_jumpers = false;
    lib.embedded_fonts = false;
    KicadUnit body{0, 1, std::nullopt, std::move(drawing), {}, {}};
    KicadUnit unit{1,
                   1,
                   std::nullopt,
                   {},
                   generated_pins(placed, types, hidden,
                                  {{pose.at.x, pose.at.y}, pose.mirror, pose.q}, overbar),
                   {}};
    lib.units.push_back(std::move(body));
    lib.units.push_back(std::move(unit));

    auto library_field = [&](std::string name, std::string value, ks::TextRole role) {
      const ks::SchematicText* t = first_text(symbol.texts, role);
      return field_property(
          std::move(name), std::move(value),
          t ? std::optional(place_text_in_symbol(*t, pose.at, pose.q, pose.mirror)) : std::nullopt);
    };
    std::vector<KicadProperty> properties;
    properties.push_back(
        library_field("Reference", record.reference_prefix, ks::TextRole::reference));
    properties.push_back(library_field("Value", record.name, ks::TextRole::value));
    properties.push_back(field_property("Footprint", record.footprint.value_or(""), std::nullopt));
    for (std::size_t i = 0; i < record.fields.size() && i < 2; ++i) {
      properties.push_back(
          field_property(record.fields[i].first, record.fields[i].second, std::nullopt));
    }
    const std::string name = registry.add(std::move(lib), std::move(properties), record.name);
    used.insert(name);

    Instance s;
    s.lib_id = context.project + ":" + name;
    s.x = sheet_coord(pose.at.x, o.x);
    s.y = sheet_coord(pose.at.y, o.y);
    s.angle = double(pose.q * 90);
    s.mirror = pose.mirror;
    s.in_bom = record.in_bom;
    s.in_pos_files = record.in_position_files;
    s.dnp = record.dnp;
    s.uuid = uuid({"symbol", symbol.id});
    s.reference = record.designator;
    s.properties.push_back(placed_field_property("Reference", record.designator,
                                                 first_text(symbol.texts, ks::TextRole::reference),
                                                 pose, o));
    s.properties.push_back(placed_field_property(
        "Value", record.value, first_text(symbol.texts, ks::TextRole::value), pose, o));
    s.properties.push_back(hidden_at("Footprint", record.footprint.value_or(""), pose.at, o));
    for (const auto& [field, value] : record.fields)
      s.properties.push_back(hidden_at(field, value, pose.at, o));
    s.pins = pin_uuids(instance_pin_numbers(symbol.pins), symbol.id, seed);
    part_paths[symbol.id] = PartSheetPath{step + "/" + s.uuid, prefix, file.file};
    list.push_back(write_symbol_instance(s, context.project, path));
  }

  void frames_and_brackets(const SheetFile& file, ks::MmPoint o, std::vector<Sexpr>& items) {
    const std::string n = std::to_string(file.number);
    std::uint32_t g = 0;
    auto next = [&] { return uuid({"graphic", n, std::to_string(++g)}); };
    for (const ks::SchematicFrame& frame : schematic.frames) {
      if (frame.sheet != file.number) continue;
      const std::string id = next();
      items.push_back(Sexpr::list("rectangle")
                          .push(Sexpr::list("start")
                                    .num(sheet_coord(frame.bounds.min.x, o.x), 4)
                                    .num(sheet_coord(frame.bounds.min.y, o.y), 4))
                          .push(Sexpr::list("end")
                                    .num(sheet_coord(frame.bounds.max.x, o.x), 4)
                                    .num(sheet_coord(frame.bounds.max.y, o.y), 4))
                          .push(Sexpr::list("stroke")
                                    .push(Sexpr::list("width").num(0, 4))
                                    .push(Sexpr::list("type").sym("dash")))
                          .push(Sexpr::list("fill").push(Sexpr::list("type").sym("none")))
                          .push(uuid_node(id)));
      std::optional<double> title_end;
      if (const ks::SchematicText* title = first_text(frame.texts, ks::TextRole::frame_title)) {
        const double f = title->bold ? 1.15 : 1.04;
        title_end = round4(title->at.x + f * title->size * double(scalar_count(title->text)) + 2);
      }
      for (const ks::SchematicText& text : frame.texts) {
        const std::string tid = next();
        ks::SchematicText moved = text;
        const bool caption =
            text.role == ks::TextRole::frame_subtitle || text.role == ks::TextRole::caption;
        if (caption && title_end) moved.at.x = std::max(moved.at.x, *title_end);
        items.push_back(write_sheet_text(moved, o, tid));
      }
    }
    for (const ks::SchematicBus& bus : schematic.buses) {
      if (bus.sheet != file.number) continue;
      for (const ks::SchematicGraphic& graphic : bus.graphics) {
        const auto* line = std::get_if<ks::GraphicPolyline>(&graphic);
        if (!line) continue;
        const std::string id = next();
        Sexpr pts = Sexpr::list("pts");
        for (const ks::MmPoint& p : line->points) {
          pts = std::move(pts).push(
              Sexpr::list("xy").num(sheet_coord(p.x, o.x), 4).num(sheet_coord(p.y, o.y), 4));
        }
        items.push_back(Sexpr::list("polyline")
                            .push(std::move(pts))
                            .push(Sexpr::list("stroke")
                                      .push(Sexpr::list("width").num(0, 4))
                                      .push(Sexpr::list("type").sym("default")))
                            .push(uuid_node(id)));
      }
      for (const ks::SchematicText& text : bus.texts)
        items.push_back(write_sheet_text(text, o, next()));
    }
  }

  void add_notes(std::vector<KicadNote>& notes) const {
    if (unconnected > 0) {
      push_unique_note(notes, NOTE_INFO,
                       std::to_string(unconnected) + " " + plural(unconnected, "pin", "pins") +
                           " the circuit leaves unconnected " + plural(unconnected, "has", "have") +
                           " no-connect flags, as KiCad's ERC wants");
    }
    if (!named.empty()) {
      const std::size_t c = named.size();
      push_unique_note(notes, NOTE_INFO,
                       std::to_string(c) + " " + plural(c, "net", "nets") +
                           " the schematic draws with wires alone " + plural(c, "has", "have") +
                           " a global label, so KiCad names " + plural(c, "it", "them") +
                           " as Korvane does");
    }
    if (flg_counter > 0) {
      std::string names;
      for (const std::string& net : power.flag_nets) names += (names.empty() ? "" : ", ") + net;
      push_unique_note(notes, NOTE_INFO,
                       names + " that no power output drives in the schematic " +
                           plural(power.flag_nets.size(), "has", "have") +
                           " a PWR_FLAG, as KiCad's ERC wants");
    }
    if (!left_out.empty()) {
      std::string names;
      for (const std::string& d : left_out) names += (names.empty() ? "" : ", ") + d;
      push_unique_note(
          notes, NOTE_WARNING,
          "the schematic's " + names + " aren't in the circuit, so they were left out");
    }
  }
};

Sexpr sheet_instances() {
  return Sexpr::list("sheet_instances")
      .push(Sexpr::list("path").str("/").push(Sexpr::list("page").str("1")));
}

// The root's instance table, just before its last child (embedded_fonts).
void insert_sheet_instances(Sexpr& document) {
  if (document.items.empty()) return;
  document.items.insert(document.items.end() - 1, sheet_instances());
}

Sexpr sheet_block(const SheetFile& file, std::size_t i, const KicadExportContext& context,
                  const std::string& root_uuid) {
  const double x = 25.4 + 63.5 * double(i % 4), y = 38.1 + 38.1 * double(i / 4);
  auto property = [&](std::string name, std::string value, double py, const char* vertical) {
    KicadProperty p = new_kicad_property(std::move(name), std::move(value));
    p.at = Sexpr::At{round4(x), round4(py), 0.0};
    p.effects = font_effects(1.27, false, {"left", vertical});
    return write_property(p, 4);
  };
  return Sexpr::list("sheet")
      .push(at_node(x, y))
      .push(Sexpr::list("size").num(50.8, 4).num(25.4, 4))
      .yes_no("exclude_from_sim", false)
      .yes_no("in_bom", true)
      .yes_no("on_board", true)
      .yes_no("dnp", false)
      .yes_no("fields_autoplaced", true)
      .push(write_stroke(KicadStroke{0.1524, "solid", std::nullopt}, 4))
      .push(Sexpr::list("fill").push(Sexpr::list("color")
                                         .push(Sexpr::from_int(0))
                                         .push(Sexpr::from_int(0))
                                         .push(Sexpr::from_int(0))
                                         .push(Sexpr::from_int(0))))
      .push(uuid_node(file.sheet_uuid.value_or("")))
      .push(property("Sheetname", file.name, y - 0.7116, "bottom"))
      .push(property("Sheetfile", file.file, y + 25.4 + 0.5846, "top"))
      .push(Sexpr::list("instances")
                .push(Sexpr::list("project")
                          .str(context.project)
                          .push(Sexpr::list("path")
                                    .str("/" + root_uuid)
                                    .push(Sexpr::list("page").str(std::to_string(i + 2))))));
}

}  // namespace

KicadSheetSet write_kicad_sheet(const ks::GeneratedSchematic& schematic,
                                const ProjectSymbols& symbols, const KicadExportContext& context,
                                std::vector<KicadNote>& notes) {
  KicadSheetSet out;
  const std::uint64_t seed = context.seed;
  const std::string root_uuid = stable_uuid(seed, "sheet/root");
  out.root_file = context.project + ".kicad_sch";
  const bool several = schematic.sheets.size() >= 2;
  const std::string paper(kicad_paper_name(schematic.paper));
  std::vector<SheetSpec> numbered_sheets;
  for (const ks::SchematicSheet& sheet : schematic.sheets)
    numbered_sheets.push_back({sheet.number, paper});
  const std::vector<SheetFile> files =
      sheet_files(numbered_sheets, several, context.project, out.root_file, root_uuid, seed);

  Writer w{schematic, symbols, context, seed, {}, {}, {}, {}, {}, 0, 0, 0, {}, {}};
  w.analyse();

  std::vector<SheetDocument> sheet_documents;
  std::size_t port_index = 0;
  for (std::size_t s = 0; s < files.size(); ++s) {
    const SheetFile& file = files[s];
    const ks::MmPoint o = schematic.sheets[s].origin;
    const std::string step = file.sheet_uuid ? "/" + *file.sheet_uuid : "";
    const std::string path = "/" + root_uuid + step;
    const std::string prefix = several ? "/" + file.name + "/" : "/";
    std::vector<Sexpr> items, list;
    std::set<std::string, std::less<>> used;
    w.junctions_flags_wires(file, o, items);
    port_index = 0;
    for (const ks::SchematicLabel& label : schematic.labels) {
      const std::size_t k = port_index++;
      if (label.sheet != file.number) continue;
      const double x = sheet_coord(label.at.x, o.x), y = sheet_coord(label.at.y, o.y);
      const std::string n = std::to_string(file.number);
      if (!is_supply(label)) {
        items.push_back(global_label_node(label.net, shape_word(label), x, y, port_code(label),
                                          w.uuid({"label", n, std::to_string(k)})));
      } else if (w.power.label_nets.contains(label.net)) {
        items.push_back(global_label_node(label.net, "passive", x, y, port_code(label),
                                          w.uuid({"label", n, std::to_string(k)})));
      } else {
        list.push_back(w.power_symbol(label, k, file, o, path, used));
      }
    }
    for (const LabelPlace& place : w.named) {
      if (place.sheet != file.number) continue;
      items.push_back(global_label_node(place.net, "passive", sheet_coord(place.point.x, o.x),
                                        sheet_coord(place.point.y, o.y), place.direction,
                                        w.uuid({"named", place.net})));
    }
    w.power_flags(file, o, path, used, list);
    for (const ks::SchematicSymbol& symbol : schematic.symbols) {
      if (symbol.sheet == file.number)
        w.part_symbol(symbol, file, o, path, step, prefix, used, list, out.part_paths);
    }
    w.frames_and_brackets(file, o, items);
    for (Sexpr& symbol : list) items.push_back(std::move(symbol));
    sheet_documents.push_back(
        {file.file, kicad_sch_document(file.file_uuid, paper, context, w.registry.names, used,
                                       std::move(items))});
  }
  w.add_notes(notes);

  out.sheets.emplace_back(root_uuid, "Root");
  if (several) {
    std::vector<Sexpr> blocks;
    for (std::size_t i = 0; i < files.size(); ++i) {
      blocks.push_back(sheet_block(files[i], i, context, root_uuid));
      out.sheets.emplace_back(files[i].sheet_uuid.value_or(""), files[i].name);
    }
    out.documents.push_back(
        {out.root_file,
         kicad_sch_document(root_uuid, paper, context, w.registry.names, {}, std::move(blocks))});
  }
  for (SheetDocument& d : sheet_documents) out.documents.push_back(std::move(d));
  if (out.documents.empty()) {
    out.documents.push_back(
        {out.root_file, kicad_sch_document(root_uuid, paper, context, w.registry.names, {}, {})});
  }
  for (SheetDocument& d : out.documents) {
    if (d.file == out.root_file) {
      insert_sheet_instances(d.document);
      break;
    }
  }
  for (auto& [name, symbol] : w.registry.names) out.symbols.push_back(symbol);
  return out;
}

}  // namespace kv_kicad
