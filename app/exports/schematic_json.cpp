#include "exports/schematic_json.hpp"

#include <array>
#include <string_view>
#include <type_traits>
#include <variant>

#include "kv-json/enum.hpp"
#include "kv-library/enums.hpp"

namespace korvane::exports {

namespace {

using namespace kv_schematic;
using kv_json::Sink;

template <class E, std::size_t N>
std::string_view word(const std::array<std::string_view, N>& words, E value) {
  const auto i = static_cast<std::size_t>(value);
  return i < N ? words[i] : std::string_view("");
}

constexpr std::array<std::string_view, 5> PAPER_WORDS{"A4", "A3", "A2", "letter", "tabloid"};
constexpr std::array<std::string_view, 2> FRAME_KIND_WORDS{"block", "group"};
constexpr std::array<std::string_view, 3> ANCHOR_WORDS{"start", "middle", "end"};
constexpr std::array<std::string_view, 12> ROLE_WORDS{
    "reference", "value",      "pinName",       "pinNumber", "label", "power",
    "bus",       "frameTitle", "frameSubtitle", "title",     "field", "caption"};
constexpr std::array<std::string_view, 3> FILL_WORDS{"none", "outline", "background"};
constexpr std::array<std::string_view, 3> DRAWN_WORDS{"wire", "label", "power"};
constexpr std::array<std::string_view, 4> LABEL_KIND_WORDS{"net", "local", "power", "ground"};
constexpr std::array<std::string_view, 4> LABEL_SHAPE_WORDS{"input", "output", "bidirectional",
                                                            "passive"};
constexpr std::array<std::string_view, 4> DIRECTION_WORDS{"left", "right", "up", "down"};
constexpr std::array<std::string_view, 3> NET_KIND_WORDS{"ground", "power", "signal"};

void point(Sink& s, const MmPoint& p) {
  s.begin_array(2);
  s.f64(p.x);
  s.f64(p.y);
  s.end_array();
}

void member(Sink& s, std::string_view key, const MmPoint& p) {
  s.key(key);
  point(s, p);
}
void member(Sink& s, std::string_view key, std::string_view text) {
  s.key(key);
  s.string(text);
}
void member_u32(Sink& s, std::string_view key, std::uint32_t n) {
  s.key(key);
  s.u64(n);
}
void member_f64(Sink& s, std::string_view key, double x) {
  s.key(key);
  s.f64(x);
}
void member_bool(Sink& s, std::string_view key, bool b) {
  s.key(key);
  s.boolean(b);
}
void optional_text(Sink& s, std::string_view key, const std::optional<std::string>& text) {
  if (text) member(s, key, *text);
}

void rect(Sink& s, const SchematicRect& r) {
  s.begin_object(2);
  member(s, "min", r.min);
  member(s, "max", r.max);
  s.end_object();
}
void member(Sink& s, std::string_view key, const SchematicRect& r) {
  s.key(key);
  rect(s, r);
}

template <class T, class F>
void list(Sink& s, std::string_view key, const std::vector<T>& items, F&& write) {
  s.key(key);
  s.begin_array(items.size());
  for (const T& item : items) write(s, item);
  s.end_array();
}

void strings(Sink& s, std::string_view key, const std::vector<std::string>& items) {
  list(s, key, items, [](Sink& out, const std::string& text) { out.string(text); });
}

void text(Sink& s, const SchematicText& t) {
  s.begin_object();
  member(s, "text", t.text);
  member(s, "at", t.at);
  member_f64(s, "size", t.size);
  member(s, "anchor", word(ANCHOR_WORDS, t.anchor));
  member_u32(s, "rotate", t.rotate);
  if (t.bold) member_bool(s, "bold", true);
  if (t.overbar) member_bool(s, "overbar", true);
  member(s, "role", word(ROLE_WORDS, t.role));
  s.end_object();
}
void texts(Sink& s, const std::vector<SchematicText>& items) { list(s, "texts", items, &text); }

void graphic(Sink& s, const SchematicGraphic& g) {
  s.begin_object();
  std::visit(
      [&s](const auto& shape) {
        using T = std::decay_t<decltype(shape)>;
        if constexpr (std::is_same_v<T, GraphicPolyline>) {
          member(s, "kind", "polyline");
          list(s, "points", shape.points, &point);
          member_f64(s, "width", shape.width);
          member(s, "fill", word(FILL_WORDS, shape.fill));
        } else if constexpr (std::is_same_v<T, GraphicCircle>) {
          member(s, "kind", "circle");
          member(s, "center", shape.center);
          member_f64(s, "radius", shape.radius);
          member_f64(s, "width", shape.width);
          member(s, "fill", word(FILL_WORDS, shape.fill));
        } else if constexpr (std::is_same_v<T, GraphicArc>) {
          member(s, "kind", "arc");
          member(s, "start", shape.start);
          member(s, "mid", shape.mid);
          member(s, "end", shape.end);
          member_f64(s, "width", shape.width);
        } else {
          member(s, "kind", "rect");
          member(s, "min", shape.min);
          member(s, "max", shape.max);
          member_f64(s, "width", shape.width);
          member(s, "fill", word(FILL_WORDS, shape.fill));
        }
      },
      g);
  s.end_object();
}
void graphics(Sink& s, const std::vector<SchematicGraphic>& items) {
  list(s, "graphics", items, &graphic);
}

void sheet(Sink& s, const SchematicSheet& sh) {
  s.begin_object();
  member(s, "id", sh.id);
  member_u32(s, "number", sh.number);
  member(s, "origin", sh.origin);
  member(s, "size", sh.size);
  member(s, "border", sh.border);
  s.key("titleBlock");
  const TitleBlock& tb = sh.title_block;
  s.begin_object();
  member(s, "bounds", tb.bounds);
  member(s, "title", tb.title);
  member(s, "sheet", tb.sheet);
  optional_text(s, "date", tb.date);
  member(s, "paper", tb.paper);
  graphics(s, tb.graphics);
  texts(s, tb.texts);
  s.end_object();
  s.end_object();
}

void frame(Sink& s, const SchematicFrame& f) {
  s.begin_object();
  member(s, "id", f.id);
  member(s, "kind", word(FRAME_KIND_WORDS, f.kind));
  optional_text(s, "block", f.block);
  optional_text(s, "anchor", f.anchor);
  member(s, "title", f.title);
  optional_text(s, "subtitle", f.subtitle);
  member_u32(s, "sheet", f.sheet);
  member(s, "bounds", f.bounds);
  member(s, "origin", f.origin);
  member_bool(s, "positioned", f.positioned);
  strings(s, "parts", f.parts);
  texts(s, f.texts);
  s.end_object();
}

void pin(Sink& s, const SchematicPin& p) {
  s.begin_object();
  member(s, "id", p.id);
  member(s, "number", p.number);
  member(s, "name", p.name);
  s.key("type");
  kv_json::write_enum(kv_library::json_enum(kv_json::Tag<kv_library::ElectricalType>{}),
                      static_cast<std::uint32_t>(p.type), s);
  member(s, "at", p.at);
  member(s, "end", p.end);
  member(s, "direction", word(DIRECTION_WORDS, p.direction));
  optional_text(s, "net", p.net);
  if (p.nc) member_bool(s, "nc", true);
  s.end_object();
}

void symbol(Sink& s, const SchematicSymbol& y) {
  s.begin_object();
  member(s, "id", y.id);
  member(s, "designator", y.designator);
  optional_text(s, "value", y.value);
  member(s, "part", y.part);
  optional_text(s, "title", y.title);
  optional_text(s, "name", y.name);
  member(s, "frame", y.frame);
  member_u32(s, "sheet", y.sheet);
  member(s, "at", y.at);
  member_u32(s, "rotate", y.rotate);
  member_bool(s, "mirror", y.mirror);
  member_bool(s, "positioned", y.positioned);
  member_bool(s, "oriented", y.oriented);
  member_bool(s, "dnp", y.dnp);
  member(s, "bounds", y.bounds);
  member(s, "body", y.body);
  graphics(s, y.graphics);
  list(s, "pins", y.pins, &pin);
  texts(s, y.texts);
  s.end_object();
}

void wire(Sink& s, const SchematicWire& w) {
  s.begin_object();
  member(s, "id", w.id);
  member(s, "net", w.net);
  member_u32(s, "sheet", w.sheet);
  optional_text(s, "frame", w.frame);
  list(s, "points", w.points, &point);
  s.end_object();
}

void junction(Sink& s, const SchematicJunction& j) {
  s.begin_object();
  member(s, "id", j.id);
  member(s, "net", j.net);
  member_u32(s, "sheet", j.sheet);
  member(s, "at", j.at);
  s.end_object();
}

void label(Sink& s, const SchematicLabel& l) {
  s.begin_object();
  member(s, "id", l.id);
  member(s, "kind", word(LABEL_KIND_WORDS, l.kind));
  member(s, "net", l.net);
  member(s, "text", l.text);
  member(s, "at", l.at);
  member(s, "direction", word(DIRECTION_WORDS, l.direction));
  if (l.shape) member(s, "shape", word(LABEL_SHAPE_WORDS, *l.shape));
  member_u32(s, "sheet", l.sheet);
  optional_text(s, "frame", l.frame);
  optional_text(s, "bus", l.bus);
  member(s, "bounds", l.bounds);
  graphics(s, l.graphics);
  texts(s, l.texts);
  s.end_object();
}

void no_connect(Sink& s, const NoConnectMark& n) {
  s.begin_object();
  member(s, "id", n.id);
  member(s, "pin", n.pin);
  member_u32(s, "sheet", n.sheet);
  member(s, "at", n.at);
  graphics(s, n.graphics);
  s.end_object();
}

void bus(Sink& s, const SchematicBus& b) {
  s.begin_object();
  member(s, "id", b.id);
  member(s, "name", b.name);
  member(s, "interface", b.interface);
  member_u32(s, "sheet", b.sheet);
  member(s, "frame", b.frame);
  strings(s, "labels", b.labels);
  member(s, "bounds", b.bounds);
  graphics(s, b.graphics);
  texts(s, b.texts);
  s.end_object();
}

void net(Sink& s, const SchematicNet& n) {
  s.begin_object();
  member(s, "name", n.name);
  member(s, "kind", word(NET_KIND_WORDS, n.kind));
  member(s, "drawn", word(DRAWN_WORDS, n.drawn));
  strings(s, "pins", n.pins);
  list(s, "sheets", n.sheets, [](Sink& out, std::uint32_t number) { out.u64(number); });
  list(s, "bounds", n.bounds, [](Sink& out, const SheetBounds& b) {
    out.begin_object(2);
    member_u32(out, "sheet", b.sheet);
    member(out, "bounds", b.bounds);
    out.end_object();
  });
  s.end_object();
}

void note(Sink& s, const SchematicNote& n) {
  s.begin_object(2);
  member(s, "text", n.text);
  strings(s, "items", n.items);
  s.end_object();
}

}  // namespace

void write_schematic_json(const GeneratedSchematic& doc, Sink& s) {
  s.begin_object(14);
  member_u32(s, "format", doc.format);
  member(s, "title", doc.title);
  member_f64(s, "grid", doc.grid);
  member(s, "paper", word(PAPER_WORDS, doc.paper));
  list(s, "sheets", doc.sheets, &sheet);
  list(s, "frames", doc.frames, &frame);
  list(s, "symbols", doc.symbols, &symbol);
  list(s, "wires", doc.wires, &wire);
  list(s, "junctions", doc.junctions, &junction);
  list(s, "labels", doc.labels, &label);
  list(s, "noConnects", doc.no_connects, &no_connect);
  list(s, "buses", doc.buses, &bus);
  list(s, "nets", doc.nets, &net);
  list(s, "notes", doc.notes, &note);
  s.end_object();
}

std::string schematic_json_text(const GeneratedSchematic& doc) {
  std::string out;
  out.reserve(128);
  kv_json::CompactWriter writer(out);
  write_schematic_json(doc, writer);
  return out;
}

}  // namespace korvane::exports
