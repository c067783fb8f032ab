#include "kv-schematic/emit.hpp"

#include <algorithm>
#include <cmath>

#include "kv-schematic/frame.hpp"
#include "kv-schematic/order.hpp"
#include "kv-schematic/symbols.hpp"

namespace kv_schematic {

double round_mm(double v) noexcept {
  const double r = std::round(v * 1000.0) / 1000.0;
  return r == 0.0 ? 0.0 : r;  // -0 is written 0
}

double mm(double grid) noexcept {
  // Times 1.27 first: grid * 1270 gives other doubles.
  const double r = std::round(grid * GRID * 1000.0) / 1000.0;
  return r == 0.0 ? 0.0 : r;
}

MmPoint paper_size(kv_model::Sheet paper) noexcept {
  switch (paper) {
    case kv_model::Sheet::a4:
      return {297, 210};
    case kv_model::Sheet::a3:
      return {420, 297};
    case kv_model::Sheet::a2:
      return {594, 420};
    case kv_model::Sheet::letter:
      return {279.4, 215.9};
    case kv_model::Sheet::tabloid:
      return {431.8, 279.4};
  }
  return {297, 210};
}

const char* paper_print_name(kv_model::Sheet paper) noexcept {
  switch (paper) {
    case kv_model::Sheet::a4:
      return "A4";
    case kv_model::Sheet::a3:
      return "A3";
    case kv_model::Sheet::a2:
      return "A2";
    case kv_model::Sheet::letter:
      return "Letter";
    case kv_model::Sheet::tabloid:
      return "Tabloid";
  }
  return "A4";
}

kv_model::Sheet paper_of(std::uint8_t index) noexcept {
  return index <= 4 ? static_cast<kv_model::Sheet>(index) : kv_model::Sheet::a4;
}

namespace {

MmPoint mm_point(double x, double y) noexcept {
  return {mm(x), mm(y)};
}

SchematicRect rect_of(MmPoint a, MmPoint b) noexcept {
  return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
}

SchematicRect mm_rect(const GridBox& b) noexcept {
  return {mm_point(b.min.x, b.min.y), mm_point(b.max.x, b.max.y)};
}

GridBox moved(const GridBox& b, double dx, double dy) noexcept {
  return {{b.min.x + dx, b.min.y + dy}, {b.max.x + dx, b.max.y + dy}};
}

SheetDirection direction_of(PinSide s) noexcept {
  switch (s) {
    case PinSide::bottom:
      return SheetDirection::down;
    case PinSide::left:
      return SheetDirection::left;
    case PinSide::top:
      return SheetDirection::up;
    default:
      return SheetDirection::right;
  }
}

TextRole role_of(TextKind k) noexcept {
  switch (k) {
    case TextKind::reference:
      return TextRole::reference;
    case TextKind::value:
      return TextRole::value;
    case TextKind::pin_name:
      return TextRole::pin_name;
    case TextKind::pin_number:
      return TextRole::pin_number;
    case TextKind::label:
      return TextRole::label;
    case TextKind::port:
      return TextRole::power;
    case TextKind::bus:
      return TextRole::bus;
  }
  return TextRole::field;
}

TextAnchor anchor_of(kv_library::Align a) noexcept {
  switch (a) {
    case kv_library::Align::center:
      return TextAnchor::middle;
    case kv_library::Align::right:
      return TextAnchor::end;
    default:
      return TextAnchor::start;
  }
}

LabelKind label_kind_of(LabelForm f) noexcept {
  switch (f) {
    case LabelForm::power:
      return LabelKind::power;
    case LabelForm::ground:
      return LabelKind::ground;
    case LabelForm::flag:
      return LabelKind::net;
    default:
      return LabelKind::local;  // anything past flag is drawn as text
  }
}

GraphicPolyline line(std::vector<MmPoint> points, double width) {
  return {std::move(points), width, GraphicFill::none};
}

SchematicText fixed_text(std::string text, double x, double y, double size, bool bold,
                         TextRole role) {
  SchematicText t;
  t.text = std::move(text);
  t.at = {round_mm(x), round_mm(y)};
  t.size = size;
  t.bold = bold;
  t.role = role;
  return t;
}

// Counts per (kind, net), from 1.
struct Counters {
  std::map<std::pair<int, std::size_t>, std::uint32_t> next;
  std::string id(int kind, const char* word, std::size_t net, const std::string& name) {
    const std::uint32_t n = ++next[{kind, net}];
    return std::string(word) + ":" + name + ":" + std::to_string(n);
  }
};
constexpr int WIRE = 0, JUNCTION = 1, LABEL = 2;

const ModelNet& net_at(const SchematicModel& model, std::size_t net) {
  if (net >= model.nets.size()) fault("net index");
  return model.nets[net];
}

const ModelPart& part_at(const SchematicModel& model, std::size_t part) {
  if (part >= model.parts.size()) fault("part index");
  return model.parts[part];
}

// The transform of a library drawing point (millimetres, +y up) on a placed
// symbol, in grid units.
GridPoint drawing_point(kv_library::Point v, const SymbolPlacement& at) noexcept {
  const GridPoint d = orient_point({v[0] / GRID, -v[1] / GRID}, {at.mirrored, at.turns});
  return {d.x + at.x, d.y + at.y};
}

MmPoint drawing_mm(kv_library::Point v, const SymbolPlacement& at) noexcept {
  const GridPoint g = drawing_point(v, at);
  return mm_point(g.x, g.y);
}

void emit_drawing(const SymbolInstance& s, const SymbolPlacement& at,
                  std::vector<SchematicGraphic>& graphics, std::vector<SchematicText>& texts) {
  namespace sym = kv_library::symbol;
  for (const sym::Graphic& g : s.graphics) {
    if (const auto* p = std::get_if<sym::Polyline>(&g)) {
      GraphicPolyline out{{}, p->width, p->fill};
      for (const kv_library::Point& q : p->points) out.points.push_back(drawing_mm(q, at));
      graphics.emplace_back(std::move(out));
    } else if (const auto* r = std::get_if<sym::Rect>(&g)) {
      const SchematicRect box = rect_of(drawing_mm(r->start, at), drawing_mm(r->end, at));
      graphics.emplace_back(GraphicRect{box.min, box.max, r->width, r->fill});
    } else if (const auto* c = std::get_if<sym::Circle>(&g)) {
      graphics.emplace_back(GraphicCircle{drawing_mm(c->center, at), c->radius, c->width, c->fill});
    } else if (const auto* a = std::get_if<sym::Arc>(&g)) {
      graphics.emplace_back(GraphicArc{drawing_mm(a->start, at), drawing_mm(a->mid, at),
                                       drawing_mm(a->end, at), a->width});
    } else if (const auto* t = std::get_if<sym::Text>(&g)) {
      SchematicText out;
      out.text = t->text;
      out.at = drawing_mm(t->at, at);
      out.at.y = round_mm(out.at.y + 0.36 * t->size);
      out.size = t->size;
      out.anchor = anchor_of(t->align);
      out.role = TextRole::field;
      texts.push_back(std::move(out));
    }
  }
}

void include_mm(SchematicRect& r, const SchematicRect& b) noexcept {
  r.min.x = std::min(r.min.x, b.min.x);
  r.min.y = std::min(r.min.y, b.min.y);
  r.max.x = std::max(r.max.x, b.max.x);
  r.max.y = std::max(r.max.y, b.max.y);
}


// The shape a shared label shows, from the pins of its net in the frame's group.
LabelShape shape_for(const SchematicModel& model, std::size_t net, std::size_t group,
                     bool& has_input, bool& has_output) {
  bool bidir = false, receives = false, drives = false;
  for (const PinRef& m : net_at(model, net).members) {
    if (m.part >= model.part_group.size() || model.part_group[m.part] != group) continue;
    const ModelPart& p = part_at(model, m.part);
    if (m.pin >= p.symbol.pins.size()) fault("pin index");
    using T = kv_library::ElectricalType;
    switch (p.symbol.pins[m.pin].type) {
      case T::bidirectional:
        bidir = true;
        break;
      case T::input:
      case T::power_in:
        receives = true;
        break;
      case T::output:
      case T::tri_state:
      case T::power_out:
      case T::open_collector:
      case T::open_emitter:
        drives = true;
        break;
      default:
        break;
    }
  }
  has_input = bidir || receives;
  has_output = bidir || drives;
  if (bidir || (receives && drives)) return LabelShape::bidirectional;
  if (receives) return LabelShape::input;
  if (drives) return LabelShape::output;
  return LabelShape::passive;
}

GridBox grown(GridBox b, double by) noexcept {
  return {{b.min.x - by, b.min.y - by}, {b.max.x + by, b.max.y + by}};
}

GridBox mm_points_box(const std::vector<MmPoint>& pts) noexcept {
  GridBox b{{pts.front().x / GRID, pts.front().y / GRID}, {pts.front().x / GRID, pts.front().y / GRID}};
  for (const MmPoint& p : pts) include(b, GridPoint{p.x / GRID, p.y / GRID});
  return b;
}

SchematicLabel emit_label(const SchematicModel& model, const PlacedFrame& frame,
                          const PlacedLabel& label, std::uint32_t sheet, const std::string& frame_id,
                          std::string id) {
  const ModelNet& net = net_at(model, label.net);
  const double px = label.at.x, py = label.at.y;
  const MmPoint a = mm_point(px, py);
  SchematicLabel out;
  out.id = std::move(id);
  out.kind = label_kind_of(label.form);
  out.net = net.name;
  out.text = net.label;
  out.at = a;
  out.direction = direction_of(label.direction);
  out.sheet = sheet;
  out.frame = frame_id;

  SymbolText caption;
  GridBox outline{{0, 0}, {0, 0}};
  const auto offset = [&](MmPoint p) { return MmPoint{round_mm(a.x + p.x), round_mm(a.y + p.y)}; };
  if (out.kind == LabelKind::net) {
    bool has_input = false, has_output = false;
    out.shape = shape_for(model, label.net, frame.group, has_input, has_output);
    std::optional<double> width;
    if (label.group && *label.group < frame.brackets.size())
      width = frame.brackets[*label.group].length;
    const LabelDrawing d =
        net_label_drawing(net.label, label.direction, has_input, has_output, width);
    std::vector<MmPoint> pts;
    for (const MmPoint& p : d.outline) pts.push_back(offset(p));
    out.graphics.emplace_back(line(std::move(pts), 0.254));
    outline = d.outline.empty() ? GridBox{{-0.1, -0.1}, {0.1, 0.1}}
                                : grown(mm_points_box(d.outline), 0.1);
    caption = d.caption;
  } else if (out.kind == LabelKind::power || out.kind == LabelKind::ground) {
    const PowerSymbolDrawing d =
        power_symbol_drawing(net.label, out.kind == LabelKind::ground, label.direction);
    std::vector<MmPoint> all;
    for (const auto& l : d.lines) {
      out.graphics.emplace_back(line({offset(l[0]), offset(l[1])}, 0.254));
      all.push_back(l[0]);
      all.push_back(l[1]);
    }
    outline = all.empty() ? GridBox{{-0.1, -0.1}, {0.1, 0.1}} : grown(mm_points_box(all), 0.1);
    caption = d.caption;
  } else {
    caption = local_label_text(net.label, label.direction);
  }
  out.texts.push_back(place_text(caption, {px, py}));
  GridBox box = outline;
  include(box, text_box(caption));
  out.bounds = mm_rect(moved(box, px, py));
  return out;
}

}  // namespace

void grow_extent(NetExtents& extents, std::size_t net, std::uint32_t sheet,
                 const SchematicRect& box) {
  const auto key = std::pair(net, sheet);
  auto it = extents.bounds.find(key);
  if (it == extents.bounds.end()) {
    extents.bounds.emplace(key, box);
  } else {
    include_mm(it->second, box);
  }
}

SchematicText place_text(const SymbolText& text, GridPoint at) {
  SchematicText t;
  t.text = text.text;
  t.at = mm_point(text.x + at.x, text.y + at.y);
  if (text.vertical) {
    t.at.x = round_mm(t.at.x + 0.36 * text.size);
    t.rotate = 90;
  } else {
    t.at.y = round_mm(t.at.y + 0.36 * text.size);
  }
  t.size = text.size;
  t.anchor = text.anchor;
  t.bold = text.bold;
  t.overbar = text.overline;
  t.role = role_of(text.kind);
  return t;
}

SymbolText bracket_text(std::string_view text, GridPoint at) {
  SymbolText t;
  t.text = std::string(text);
  t.x = at.x;
  t.y = at.y;
  t.size = 1.27;
  t.anchor = TextAnchor::middle;
  t.kind = TextKind::bus;
  return t;
}

void emit_symbol_pins(const ModelPart& part, const SymbolPlacement& at, std::uint32_t sheet,
                      const std::vector<ModelNet>& nets, std::size_t first, std::size_t end,
                      NetExtents& extents, std::vector<SchematicPin>& out) {
  const Orientation o{at.mirrored, at.turns};
  for (std::size_t i = first; i < end; ++i) {
    if (i >= part.symbol.pins.size() || i >= part.pin_nets.size() || i >= part.pin_nc.size())
      fault("pin index");
    const InstancePin& pin = part.symbol.pins[i];
    const GridPoint outer = orient_point({double(pin.x), double(pin.y)}, o);
    const GridPoint in = side_vector(pin.side);
    const GridPoint inner =
        orient_point({pin.x - pin.length * in.x, pin.y - pin.length * in.y}, o);
    SchematicPin p;
    p.id = part.path + "#" + pin.number;
    p.number = pin.number;
    p.name = pin.name;
    p.type = pin.type;
    p.at = mm_point(outer.x + at.x, outer.y + at.y);
    p.end = mm_point(inner.x + at.x, inner.y + at.y);
    p.direction = direction_of(orient_side(pin.side, o));
    if (const auto& n = part.pin_nets[i]) {
      if (*n >= nets.size()) fault("net index");
      p.net = nets[*n].name;
      extents.sheets[*n].insert(sheet);
      grow_extent(extents, *n, sheet, rect_of(p.at, p.end));
    }
    p.nc = part.pin_nc[i];
    out.push_back(std::move(p));
  }
}

SchematicSheet emit_sheet(const GridXY& origin, std::uint32_t number, std::uint32_t count,
                          kv_model::Sheet paper, const std::string& title,
                          const std::optional<std::string>& date) {
  const MmPoint size = paper_size(paper);
  SchematicSheet s;
  s.id = "sheet:" + std::to_string(number);
  s.number = number;
  s.origin = mm_point(origin.x, origin.y);
  s.size = size;
  const double R = round_mm(s.origin.x + size.x - 10), B = round_mm(s.origin.y + size.y - 10);
  s.border = {{round_mm(s.origin.x + 10), round_mm(s.origin.y + 10)}, {R, B}};
  const double L = round_mm(R - 110), T = round_mm(B - 24);
  TitleBlock& tb = s.title_block;
  tb.bounds = {{L, T}, {R, B}};
  tb.title = title;
  const std::string page = std::to_string(number) + " of " + std::to_string(count);
  tb.sheet = "Sheet " + page;
  tb.date = date;
  tb.paper = paper_print_name(paper);
  tb.graphics.emplace_back(GraphicRect{{L, T}, {R, B}, 0.4, GraphicFill::none});
  tb.graphics.emplace_back(line({{L, round_mm(T + 10)}, {R, round_mm(T + 10)}}, 0.3));
  tb.graphics.emplace_back(line({{L, round_mm(T + 17)}, {R, round_mm(T + 17)}}, 0.3));
  tb.graphics.emplace_back(line({{round_mm(L + 62), round_mm(T + 10)}, {round_mm(L + 62), B}}, 0.3));
  tb.texts.push_back(fixed_text("Title", L + 1.2, T + 1.95, 1, false, TextRole::caption));
  tb.texts.push_back(fixed_text(title, L + 1.2, T + 8, 3, true, TextRole::title));
  tb.texts.push_back(fixed_text("Sheet", L + 1.2, T + 11.95, 1, false, TextRole::caption));
  tb.texts.push_back(fixed_text(page, L + 1.2, T + 15.6, 1.6, false, TextRole::field));
  tb.texts.push_back(fixed_text("Date", L + 63.2, T + 11.95, 1, false, TextRole::caption));
  tb.texts.push_back(fixed_text("Size", L + 1.2, T + 18.95, 1, false, TextRole::caption));
  tb.texts.push_back(fixed_text(tb.paper, L + 1.2, B - 1.4, 1.6, false, TextRole::field));
  tb.texts.push_back(fixed_text("Korvane", L + 63.2, B - 1.4, 1.6, true, TextRole::field));
  if (date) tb.texts.push_back(fixed_text(*date, L + 63.2, T + 15.6, 1.6, false, TextRole::field));
  return s;
}

namespace {

// Decodes the UTF-8 text into scalar values; a broken byte counts as one.
std::vector<std::pair<std::size_t, std::size_t>> scalars(std::string_view s) {
  std::vector<std::pair<std::size_t, std::size_t>> out;  // (offset, length)
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (i + n > s.size()) n = 1;
    out.emplace_back(i, n);
    i += n;
  }
  return out;
}

}  // namespace

std::string bus_name(const std::vector<std::string_view>& texts, std::string_view interface) {
  std::string name;
  if (!texts.empty()) {
    auto first = scalars(texts[0]);
    std::size_t keep = first.size();
    for (std::size_t k = 1; k < texts.size(); ++k) {
      const auto other = scalars(texts[k]);
      std::size_t same = 0;
      while (same < keep && same < other.size() &&
             texts[0].substr(first[same].first, first[same].second) ==
                 texts[k].substr(other[same].first, other[same].second))
        ++same;
      keep = same;
    }
    const std::size_t bytes = keep == 0 ? 0 : first[keep - 1].first + first[keep - 1].second;
    const std::string_view prefix = texts[0].substr(0, bytes);
    const std::size_t cut = prefix.find_last_of("-._");
    if (cut != std::string_view::npos) {
      name = std::string(prefix.substr(0, cut));
    } else {
      bool all_equal = true;
      for (std::string_view t : texts) all_equal = all_equal && scalars(t).size() == keep;
      if (all_equal) name = std::string(prefix);
    }
  }
  if (scalars(name).size() < 2) {
    name = std::string(interface.substr(0, std::min(interface.find('.'), interface.size())));
    for (char& c : name) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return name;
}

GeneratedSchematic emit_schematic(const SchematicModel& model,
                                  const std::vector<PlacedFrame>& frames,
                                  const SheetPacking& packing, const WireRoutes& routes,
                                  const std::string& title,
                                  const std::optional<std::string>& date) {
  GeneratedSchematic doc;
  doc.title = title;
  doc.paper = paper_of(packing.paper);
  const auto count = static_cast<std::uint32_t>(packing.sheets.size());
  for (std::uint32_t i = 0; i < count; ++i)
    doc.sheets.push_back(emit_sheet(packing.sheets[i], i + 1, count, doc.paper, title, date));
  doc.notes = model.notes;
  doc.notes.insert(doc.notes.end(), packing.notes.begin(), packing.notes.end());

  Counters counters;
  NetExtents extents;
  for (const PlacedFrame& f : frames) {
    if (f.group >= model.groups.size()) fault("group index");
    if (f.sheet >= doc.sheets.size()) fault("sheet index");
    const PartGroup& g = model.groups[f.group];
    const auto N = static_cast<std::uint32_t>(f.sheet + 1);
    const SchematicSheet& sheet = doc.sheets[f.sheet];

    SchematicFrame fr;
    fr.id = g.id;
    fr.kind = g.kind;
    fr.block = g.block;
    if (g.kind == FrameKind::group && g.anchor) fr.anchor = part_at(model, *g.anchor).path;
    fr.title = g.title;
    fr.subtitle = g.subtitle;
    fr.sheet = N;
    fr.bounds = mm_rect(f.rect);
    fr.origin = mm_point(f.origin.x, f.origin.y);
    fr.positioned = f.positioned;
    for (std::size_t p : g.parts) fr.parts.push_back(part_at(model, p).path);
    const double x0 = fr.bounds.min.x, y0 = fr.bounds.min.y;
    fr.texts.push_back(fixed_text(g.title, x0 + 1.5, y0 + 2.82, 1.8, true, TextRole::frame_title));
    if (g.subtitle) {
      fr.texts.push_back(fixed_text(*g.subtitle, x0 + 1.5 + 1.08 * text_width(g.title, 1.8) + 2,
                                    y0 + 2.82, 1.2, false, TextRole::frame_subtitle));
    }
    const double eps = 1e-6;
    const bool fits = sheet.origin.x - eps <= fr.bounds.min.x &&
                      sheet.origin.y - eps <= fr.bounds.min.y &&
                      fr.bounds.max.x <= sheet.origin.x + sheet.size.x + eps &&
                      fr.bounds.max.y <= sheet.origin.y + sheet.size.y + eps;
    if (!fits) {
      doc.notes.push_back({"Frame `" + g.title + "` reaches beyond sheet " + std::to_string(N) +
                               "'s edge.",
                           {g.id}});
    }
    doc.frames.push_back(std::move(fr));

    // Symbols, ascending part index.
    for (const auto& [index, at] : f.placements) {
      const ModelPart& p = part_at(model, index);
      const Orientation o{at.mirrored, at.turns};
      SchematicSymbol s;
      s.id = p.path;
      s.designator = p.designator;
      s.value = p.value;
      s.part = p.part;
      s.title = p.title;
      s.name = p.name;
      s.frame = g.id;
      s.sheet = N;
      const bool block = g.kind == FrameKind::block;
      s.at = mm_point(double(at.x) - (block ? f.origin.x : 0), double(at.y) - (block ? f.origin.y : 0));
      s.rotate = (at.turns % 4u) * 90u;
      s.mirror = at.mirrored;
      s.positioned = at.positioned;
      s.oriented = p.rotate_given != 2;
      s.dnp = p.dnp;
      emit_drawing(p.symbol, at, s.graphics, s.texts);
      const std::optional<std::string_view> value =
          p.value_text ? std::optional<std::string_view>(*p.value_text) : std::nullopt;
      const auto texts = symbol_texts(p.symbol, o, p.designator, value, at.text_side);
      const GridPoint origin{double(at.x), double(at.y)};
      for (const SymbolText& t : texts) s.texts.push_back(place_text(t, origin));
      s.bounds = mm_rect(moved(symbol_extent(p.symbol, o, texts), at.x, at.y));
      s.body = mm_rect(moved(oriented_box(p.symbol, o), at.x, at.y));
      emit_symbol_pins(p, at, N, model.nets, 0, p.symbol.pins.size(), extents, s.pins);
      doc.symbols.push_back(std::move(s));
    }

    for (const FrameWire& w : f.wires) {
      if (w.points.size() < 2) continue;
      const ModelNet& net = net_at(model, w.net);
      SchematicWire out;
      out.id = counters.id(WIRE, "wire", w.net, net.name);
      out.net = net.name;
      out.sheet = N;
      out.frame = g.id;
      for (const GridXY& q : w.points) out.points.push_back(mm_point(q.x, q.y));
      for (std::size_t k = 0; k + 1 < out.points.size(); ++k)
        grow_extent(extents, w.net, N, rect_of(out.points[k], out.points[k + 1]));
      doc.wires.push_back(std::move(out));
    }
    for (const FrameJunction& j : f.junctions) {
      const ModelNet& net = net_at(model, j.net);
      SchematicJunction out;
      out.id = counters.id(JUNCTION, "junction", j.net, net.name);
      out.net = net.name;
      out.sheet = N;
      out.at = mm_point(j.x, j.y);
      grow_extent(extents, j.net, N, {out.at, out.at});
      doc.junctions.push_back(std::move(out));
    }
    const std::size_t first_label = doc.labels.size();
    for (const PlacedLabel& l : f.labels) {
      const ModelNet& net = net_at(model, l.net);
      SchematicLabel out = emit_label(model, f, l, N, g.id,
                                      counters.id(LABEL, "label", l.net, net.name));
      extents.sheets[l.net].insert(N);
      grow_extent(extents, l.net, N, out.bounds);
      doc.labels.push_back(std::move(out));
    }
    std::string bus_prefix = g.id;
    if (bus_prefix.starts_with("frame:")) bus_prefix.erase(0, 6);
    for (std::size_t b = 0; b < f.brackets.size(); ++b) {
      std::vector<std::size_t> members;
      for (std::size_t i = 0; i < f.labels.size(); ++i) {
        if (f.labels[i].group == b && f.labels[i].form == LabelForm::flag) members.push_back(i);
      }
      if (members.size() < 2) continue;
      const PinSide facing = f.labels[members[0]].direction;
      bool same = true;
      for (std::size_t i : members) same = same && f.labels[i].direction == facing;
      if (!same) continue;
      std::vector<std::string_view> texts;
      for (std::size_t i : members) texts.push_back(net_at(model, f.labels[i].net).label);
      SchematicBus bus;
      bus.name = bus_name(texts, f.brackets[b].interface);
      bus.id = "bus:" + bus_prefix + ":" + bus.name;
      bus.interface = f.brackets[b].interface;
      bus.sheet = N;
      bus.frame = g.id;
      GridBox u = label_extent(model.nets, f.labels[members[0]], f.brackets);
      for (std::size_t i : members) include(u, label_extent(model.nets, f.labels[i], f.brackets));
      std::vector<GridPoint> pts;
      SymbolText name;
      const double cx = (u.min.x + u.max.x) / 2, cy = (u.min.y + u.max.y) / 2;
      switch (facing) {
        case PinSide::left:
          pts = {{u.min.x, u.min.y + 0.2}, {u.min.x - 0.5, u.min.y + 0.2},
                 {u.min.x - 0.5, u.max.y - 0.2}, {u.min.x, u.max.y - 0.2}};
          name = bracket_text(bus.name, {u.min.x - 1.525, cy});
          name.vertical = true;
          break;
        case PinSide::bottom:
          pts = {{u.min.x + 0.2, u.max.y}, {u.min.x + 0.2, u.max.y + 0.5},
                 {u.max.x - 0.2, u.max.y + 0.5}, {u.max.x - 0.2, u.max.y}};
          name = bracket_text(bus.name, {cx, u.max.y + 1.525});
          break;
        case PinSide::top:
          pts = {{u.min.x + 0.2, u.min.y}, {u.min.x + 0.2, u.min.y - 0.5},
                 {u.max.x - 0.2, u.min.y - 0.5}, {u.max.x - 0.2, u.min.y}};
          name = bracket_text(bus.name, {cx, u.min.y - 1.525});
          break;
        default:
          pts = {{u.max.x, u.min.y + 0.2}, {u.max.x + 0.5, u.min.y + 0.2},
                 {u.max.x + 0.5, u.max.y - 0.2}, {u.max.x, u.max.y - 0.2}};
          name = bracket_text(bus.name, {u.max.x + 1.525, cy});
          name.vertical = true;
          break;
      }
      GridBox extent{pts[0], pts[0]};
      std::vector<MmPoint> mm_pts;
      for (const GridPoint& q : pts) {
        include(extent, q);
        mm_pts.push_back(mm_point(q.x, q.y));
      }
      include(extent, text_box(name));
      bus.bounds = mm_rect(extent);
      bus.graphics.emplace_back(line(std::move(mm_pts), 0.254));
      bus.texts.push_back(place_text(name, {0, 0}));
      for (std::size_t i : members) {
        SchematicLabel& l = doc.labels[first_label + i];
        l.bus = bus.id;
        bus.labels.push_back(l.id);
      }
      doc.buses.push_back(std::move(bus));
    }
    std::set<std::pair<double, double>> crossed;
    for (const PinRef& pr : f.no_connect_pins) {
      const auto it = f.placements.find(pr.part);
      if (it == f.placements.end()) fault("no entry found for key");
      const ModelPart& p = part_at(model, pr.part);
      const auto [x, y] = pin_point(p.symbol, {it->second.mirrored, it->second.turns}, pr.pin);
      const MmPoint a = mm_point(double(x) + it->second.x, double(y) + it->second.y);
      NoConnectMark nc;
      nc.pin = p.path + "#" + p.symbol.pins[pr.pin].number;
      nc.id = "nc:" + nc.pin;
      nc.sheet = N;
      nc.at = a;
      if (crossed.insert({a.x, a.y}).second) {
        const double d = 0.635;
        nc.graphics.emplace_back(
            line({{round_mm(a.x - d), round_mm(a.y - d)}, {round_mm(a.x + d), round_mm(a.y + d)}},
                 0.254));
        nc.graphics.emplace_back(
            line({{round_mm(a.x - d), round_mm(a.y + d)}, {round_mm(a.x + d), round_mm(a.y - d)}},
                 0.254));
      }
      doc.no_connects.push_back(std::move(nc));
    }
    doc.notes.insert(doc.notes.end(), f.notes.begin(), f.notes.end());
  }

  for (const RoutedWire& w : routes.wires) {
    const ModelNet& net = net_at(model, w.net);
    const auto N = static_cast<std::uint32_t>(w.sheet + 1);
    SchematicWire out;
    out.id = counters.id(WIRE, "wire", w.net, net.name);
    out.net = net.name;
    out.sheet = N;
    for (const GridXY& q : w.points) out.points.push_back(mm_point(q.x, q.y));
    for (std::size_t k = 0; k + 1 < out.points.size(); ++k)
      grow_extent(extents, w.net, N, rect_of(out.points[k], out.points[k + 1]));
    extents.sheets[w.net].insert(N);
    doc.wires.push_back(std::move(out));
  }
  for (const RoutedJunction& j : routes.junctions) {
    const ModelNet& net = net_at(model, j.net);
    const auto N = static_cast<std::uint32_t>(j.sheet + 1);
    SchematicJunction out;
    out.id = counters.id(JUNCTION, "junction", j.net, net.name);
    out.net = net.name;
    out.sheet = N;
    out.at = mm_point(j.point.x, j.point.y);
    grow_extent(extents, j.net, N, {out.at, out.at});
    doc.junctions.push_back(std::move(out));
  }
  doc.notes.insert(doc.notes.end(), routes.notes.begin(), routes.notes.end());

  for (std::size_t n = 0; n < model.nets.size(); ++n) {
    const ModelNet& net = model.nets[n];
    SchematicNet out;
    out.name = net.name;
    out.kind = net.kind;
    out.drawn = net.drawn;
    for (const PinRef& m : net.members) {
      const ModelPart& p = part_at(model, m.part);
      if (m.pin >= p.symbol.pins.size()) fault("pin index");
      out.pins.push_back(p.path + "#" + p.symbol.pins[m.pin].number);
    }
    if (const auto it = extents.sheets.find(n); it != extents.sheets.end()) {
      for (std::uint32_t s : it->second) {
        out.sheets.push_back(s);
        const auto b = extents.bounds.find({n, s});
        out.bounds.push_back({s, b != extents.bounds.end() ? b->second : SchematicRect{}});
      }
    }
    doc.nets.push_back(std::move(out));
  }
  order_emitted_nets(doc.nets);
  return doc;
}

}  // namespace kv_schematic
