// The SVG drawing: number and text forms, a small golden document in both
// palettes with a view, a scale, highlights and a sheet no sheet has, and
// every fixture's drawing read back by expat, xmllint and rsvg-convert.
#include <gtest/gtest.h>

#include <expat.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>
#include <string>
#include <vector>

#include "kv-schematic/emit.hpp"
#include "kv-schematic/lib.hpp"
#include "model_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kv_schematic;

TEST(Svg, Coordinates) {
  struct Row {
    double v;
    const char* text;
  };
  for (const Row& r : std::vector<Row>{{12.5, "12.5"},
                                       {3, "3"},
                                       {-0.0001, "0"},
                                       {-0.0004, "0"},
                                       {-0.0006, "-0.001"},
                                       {0.0005, "0.001"},
                                       {1188, "1188"},
                                       {-12.345, "-12.345"},
                                       {100.1, "100.1"},
                                       {0, "0"}}) {
    EXPECT_EQ(format_coordinate(r.v), r.text) << r.v;
  }
}

TEST(Svg, EscapesAndReplacesControls) {
  EXPECT_EQ(escape_xml("a<b&c>\"d\""), "a&lt;b&amp;c&gt;&quot;d&quot;");
  EXPECT_EQ(escape_xml("&amp;"), "&amp;amp;");
  EXPECT_EQ(escape_xml("tab\tlf\ncr\r"), "tab\tlf\ncr\r");
  EXPECT_EQ(escape_xml(std::string("a\x01" "b\x1f", 4)), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(escape_xml(std::string("\0", 1)), "\xEF\xBF\xBD");
  EXPECT_EQ(escape_xml("Ωμ 10k"), "Ωμ 10k");
}

TEST(Svg, SheetsToDraw) {
  std::vector<SchematicSheet> sheets(3);
  for (std::uint32_t i = 0; i < 3; ++i) sheets[i].number = i + 1;
  EXPECT_EQ(sheets_to_draw(sheets, std::nullopt).size(), 3u);
  ASSERT_EQ(sheets_to_draw(sheets, 2).size(), 1u);
  EXPECT_EQ(sheets_to_draw(sheets, 2)[0]->number, 2u);
  sheets.pop_back();
  EXPECT_TRUE(sheets_to_draw(sheets, 3).empty());
}

SchematicText text(std::string s, MmPoint at, TextRole role) {
  SchematicText t;
  t.text = std::move(s);
  t.at = at;
  t.size = 1.27;
  t.role = role;
  return t;
}

// One sheet with a frame, a symbol drawn with every kind of graphic, a DNP
// symbol, a wire, a junction, a label, a bus and a no-connect cross.
GeneratedSchematic small_document() {
  GeneratedSchematic d;
  d.title = "Small & <fine>";
  d.sheets.push_back(emit_sheet({0, 0}, 1, 1, kv_model::Sheet::a4, d.title, std::nullopt));
  SchematicFrame f;
  f.id = "frame:group:u1";
  f.title = "MCU";
  f.sheet = 1;
  f.bounds = {{12.7, 12.7}, {101.6, 76.2}};
  f.texts = {text("MCU", {14.2, 15.52}, TextRole::frame_title),
             text("sub", {30, 15.52}, TextRole::frame_subtitle)};
  f.texts[0].bold = true;
  d.frames.push_back(f);

  SchematicSymbol u;
  u.id = "U1";
  u.frame = f.id;
  u.sheet = 1;
  u.bounds = {{20, 20}, {40, 40}};
  u.graphics.emplace_back(GraphicCircle{{30, 30}, 1, 0.254, GraphicFill::outline});
  u.graphics.emplace_back(GraphicRect{{25, 25}, {35, 35}, 0.254, GraphicFill::background});
  u.graphics.emplace_back(GraphicPolyline{{{26, 26}, {28, 26}, {27, 28}, {26, 26}}, 0.2, GraphicFill::none});
  u.graphics.emplace_back(GraphicPolyline{{{26, 32}, {28, 32}}, 0.2, GraphicFill::none});
  u.graphics.emplace_back(GraphicArc{{30, 27}, {31, 28}, {30, 29}, 0.2});
  u.graphics.emplace_back(GraphicArc{{30, 27}, {30, 28}, {30, 29}, 0.2});
  SchematicPin p1;
  p1.id = "U1#1";
  p1.at = {22.86, 30.48};
  p1.end = {25.4, 30.48};
  p1.net = "SDA";
  SchematicPin p2 = p1;
  p2.id = "U1#2";
  p2.at = {38.1, 30.48};
  p2.end = {35.56, 30.48};
  p2.net.reset();
  p2.nc = true;
  u.pins = {p1, p2};
  u.texts = {text("U1", {30, 24}, TextRole::reference), text("SDA", {26, 30.9}, TextRole::pin_name),
             text("1", {24, 30}, TextRole::pin_number), text("a<b", {30, 37}, TextRole::value)};
  u.texts[1].overbar = true;
  u.texts[2].rotate = 90;
  d.symbols.push_back(u);

  SchematicSymbol r;
  r.id = "R1";
  r.frame = f.id;
  r.sheet = 1;
  r.dnp = true;
  r.bounds = {{50, 20}, {60, 30}};
  r.graphics.emplace_back(GraphicRect{{52, 22}, {58, 28}, 0.254, GraphicFill::none});
  SchematicPin rp;
  rp.id = "R1#1";
  rp.at = {50.8, 25.4};
  rp.end = {52, 25.4};
  rp.net = "SDA";
  r.pins = {rp};
  r.texts = {text("R1", {55, 21}, TextRole::reference)};
  d.symbols.push_back(r);

  SchematicWire w;
  w.id = "wire:SDA:1";
  w.net = "SDA";
  w.sheet = 1;
  w.frame = f.id;
  w.points = {{22.86, 30.48}, {17.78, 30.48}, {17.78, 25.4}, {50.8, 25.4}};
  d.wires.push_back(w);
  d.junctions.push_back({"junction:SDA:1", "SDA", 1, {17.78, 30.48}});

  SchematicLabel l;
  l.id = "label:SDA:1";
  l.net = "SDA";
  l.text = "SDA";
  l.at = {17.78, 45.72};
  l.sheet = 1;
  l.frame = f.id;
  l.bus = "bus:group:u1:I2C";
  l.bounds = {{17.78, 44.7}, {25, 46.7}};
  l.graphics.emplace_back(GraphicPolyline{{{17.78, 45.72}, {18.669, 44.831}, {25, 44.831},
                                           {25, 46.609}, {18.669, 46.609}, {17.78, 45.72}},
                                          0.254, GraphicFill::none});
  l.texts = {text("SDA", {21.5, 46.177}, TextRole::label)};
  d.labels.push_back(l);
  SchematicLabel g = l;
  g.id = "label:GND:1";
  g.kind = LabelKind::ground;
  g.net = g.text = "GND";
  g.bus.reset();
  g.at = {60.96, 45.72};
  g.bounds = {{59, 45.72}, {63, 50}};
  g.graphics = {GraphicPolyline{{{60.96, 45.72}, {60.96, 46.99}}, 0.254, GraphicFill::none}};
  g.texts = {text("GND", {60.96, 49.5}, TextRole::power)};
  d.labels.push_back(g);

  SchematicBus b;
  b.id = "bus:group:u1:I2C";
  b.name = "I2C";
  b.sheet = 1;
  b.frame = f.id;
  b.labels = {l.id};
  b.bounds = {{25, 44}, {28, 48}};
  b.graphics.emplace_back(GraphicPolyline{{{25, 44.9}, {25.635, 44.9}, {25.635, 46.5}, {25, 46.5}},
                                          0.254, GraphicFill::none});
  b.texts = {text("I2C", {27.4, 45.72}, TextRole::bus)};
  b.texts[0].rotate = 90;
  d.buses.push_back(b);

  NoConnectMark nc;
  nc.id = "nc:U1#2";
  nc.pin = "U1#2";
  nc.sheet = 1;
  nc.at = p2.at;
  nc.graphics = {GraphicPolyline{{{37.465, 29.845}, {38.735, 31.115}}, 0.254, GraphicFill::none},
                 GraphicPolyline{{{37.465, 31.115}, {38.735, 29.845}}, 0.254, GraphicFill::none}};
  d.no_connects.push_back(nc);
  return d;
}

TEST(Svg, SmallDocumentGolden) {
  const GeneratedSchematic d = small_document();
  std::string all;
  const auto add = [&](const char* title, const SvgStyle& style) {
    all += "=== ";
    all += title;
    all += "\n";
    all += render_schematic_svg(d, style);
  };
  add("print", SvgStyle::make_default());
  SvgStyle screen = SvgStyle::make_default();
  screen.palette = SvgPalette::screen();
  add("screen", screen);
  SvgStyle view = SvgStyle::make_default();
  view.view = SchematicRect{{45, 15}, {105, 55}};
  add("view", view);
  SvgStyle scaled = SvgStyle::make_default();
  scaled.scale = 4;
  add("scale 4", scaled);
  SvgStyle lit = SvgStyle::make_default();
  lit.highlight = {"SDA"};
  add("highlight SDA", lit);
  SvgStyle none = SvgStyle::make_default();
  none.sheet = 7;
  add("sheet 7", none);

  const fs::path golden = fs::path(KV_TEST_DATA_DIR) / "golden" / "small-schematic.svg.txt";
  if (std::getenv("KV_UPDATE_GOLDEN")) {
    std::ofstream(golden, std::ios::binary) << all;
  }
  EXPECT_EQ(all, kv_schematic::testing::read_text(golden));
}

// Counts the elements directly inside each named group.
struct Counts {
  std::map<std::string, std::size_t> in_group;
  std::string group;
  int depth = 0;
  std::string root_width, root_height;
};

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attrs) {
  auto* c = static_cast<Counts*>(data);
  ++c->depth;
  const std::string n = name;
  if (n == "svg") {
    for (int i = 0; attrs[i]; i += 2) {
      if (std::string(attrs[i]) == "width") c->root_width = attrs[i + 1];
      if (std::string(attrs[i]) == "height") c->root_height = attrs[i + 1];
    }
  }
  if (n == "g") {
    for (int i = 0; attrs[i]; i += 2)
      if (std::string(attrs[i]) == "id") c->group = attrs[i + 1];
    return;
  }
  if (c->depth == 3 && !c->group.empty()) ++c->in_group[c->group];
}

void XMLCALL on_end(void* data, const XML_Char* name) {
  auto* c = static_cast<Counts*>(data);
  --c->depth;
  if (std::string(name) == "g") c->group.clear();
}

std::optional<Counts> parse(const std::string& svg) {
  Counts c;
  XML_Parser p = XML_ParserCreate("UTF-8");
  XML_SetUserData(p, &c);
  XML_SetElementHandler(p, on_start, on_end);
  const bool ok = XML_Parse(p, svg.data(), static_cast<int>(svg.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(p);
  if (!ok) return std::nullopt;
  return c;
}

// What the document says each group holds on the drawn sheets; frames,
// symbols, labels and buses also need to meet the view, here the drawn
// sheets' papers.
std::map<std::string, std::size_t> expected_counts(const GeneratedSchematic& d,
                                                   std::optional<std::uint32_t> sheet) {
  std::map<std::string, std::size_t> c;
  const auto on = [&](std::uint32_t s) { return !sheet || s == *sheet; };
  SchematicRect view{{1e300, 1e300}, {-1e300, -1e300}};
  for (const SchematicSheet& s : d.sheets) {
    if (!on(s.number)) continue;
    view.min.x = std::min(view.min.x, s.origin.x);
    view.min.y = std::min(view.min.y, s.origin.y);
    view.max.x = std::max(view.max.x, s.origin.x + s.size.x);
    view.max.y = std::max(view.max.y, s.origin.y + s.size.y);
  }
  const auto seen = [&](std::uint32_t s, const SchematicRect& b) {
    return on(s) && b.min.x <= view.max.x && b.max.x >= view.min.x && b.min.y <= view.max.y &&
           b.max.y >= view.min.y;
  };
  for (const auto& f : d.frames)
    if (seen(f.sheet, f.bounds)) c["frames"] += 1 + f.texts.size();
  for (const auto& w : d.wires)
    if (on(w.sheet)) ++c["wires"];
  for (const auto& s : d.symbols)
    if (seen(s.sheet, s.bounds)) c["symbols"] += s.graphics.size() + s.pins.size() + s.texts.size();
  for (const auto& l : d.labels)
    if (seen(l.sheet, l.bounds)) c["labels"] += l.graphics.size() + l.texts.size();
  for (const auto& b : d.buses)
    if (seen(b.sheet, b.bounds)) c["labels"] += b.graphics.size() + b.texts.size();
  for (const auto& n : d.no_connects)
    if (on(n.sheet)) c["labels"] += n.graphics.size();
  for (const auto& j : d.junctions)
    if (on(j.sheet)) ++c["junctions"];
  std::erase_if(c, [](const auto& e) { return e.second == 0; });
  return c;
}

int run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str());
}

std::pair<std::uint32_t, std::uint32_t> png_size(const fs::path& png) {
  std::ifstream in(png, std::ios::binary);
  unsigned char h[24] = {};
  in.read(reinterpret_cast<char*>(h), 24);
  const auto be = [&](int i) {
    return std::uint32_t(h[i]) << 24 | std::uint32_t(h[i + 1]) << 16 | std::uint32_t(h[i + 2]) << 8 |
           std::uint32_t(h[i + 3]);
  };
  return {be(16), be(20)};
}

// The dark pixels of a PNG within a box of pixels.
struct Picture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> gray;
  bool read(const fs::path& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return false;
    image.format = PNG_FORMAT_GRAY;
    gray.resize(PNG_IMAGE_SIZE(image));
    const std::uint32_t w = image.width, h = image.height;
    if (!png_image_finish_read(&image, nullptr, gray.data(), 0, nullptr)) return false;
    width = w;
    height = h;
    return true;
  }
  std::size_t ink(double x0, double y0, double x1, double y1) const {
    std::size_t n = 0;
    const auto clamp = [](double v, std::uint32_t hi) {
      return std::uint32_t(std::clamp(v, 0.0, double(hi)));
    };
    for (std::uint32_t y = clamp(y0, height); y < clamp(y1, height); ++y)
      for (std::uint32_t x = clamp(x0, width); x < clamp(x1, width); ++x)
        n += gray[std::size_t(y) * width + x] < 128;
    return n;
  }
};

TEST(Svg, EveryFixtureDrawingReadsBack) {
  const fs::path root = KV_CIRCUIT_DATA_DIR;
  const fs::path out = fs::temp_directory_path() / ("kv-schematic-svg-" + std::to_string(::getpid()));
  fs::create_directories(out);
  const bool tools = run("command -v xmllint") == 0 && run("command -v rsvg-convert") == 0;
  EXPECT_TRUE(tools) << "xmllint and rsvg-convert are part of the set-up";
  for (const char* folder : {"samples", "cores", "boards", "designs"}) {
    for (const auto& e : fs::directory_iterator(root / folder)) {
      if (e.path().extension() != ".json") continue;
      const auto b = kv_schematic::testing::build_text(kv_schematic::testing::read_text(e.path()));
      const GeneratedSchematic d =
          generate_schematic(b.circuit, kv_schematic::testing::builtin(), b.design.schematic,
                             {b.design.title, std::nullopt, false});
      const std::string name = std::string(folder) + "-" + e.path().stem().string();
      std::vector<std::optional<std::uint32_t>> sheets = {std::nullopt};
      for (const SchematicSheet& s : d.sheets) sheets.push_back(s.number);
      for (const auto& sheet : sheets) {
        SvgStyle style = SvgStyle::make_default();
        style.sheet = sheet;
        style.scale = 2;
        const std::string svg = render_schematic_svg(d, style);
        const std::string label = name + (sheet ? " sheet " + std::to_string(*sheet) : " all");
        const auto counts = parse(svg);
        ASSERT_TRUE(counts) << label;
        EXPECT_EQ(counts->in_group, expected_counts(d, sheet)) << label;
        if (!tools || !sheet) continue;
        const fs::path file = out / (name + "-" + std::to_string(*sheet) + ".svg");
        std::ofstream(file, std::ios::binary) << svg;
        EXPECT_EQ(run("xmllint --noout " + file.string()), 0) << label;
        const fs::path png = out / (name + "-" + std::to_string(*sheet) + ".png");
        ASSERT_EQ(run("rsvg-convert -z 2 -o " + png.string() + " " + file.string()), 0) << label;
        const auto [w, h] = png_size(png);
        EXPECT_NEAR(double(w), std::stod(counts->root_width) * 2, 1.0) << label;
        EXPECT_NEAR(double(h), std::stod(counts->root_height) * 2, 1.0) << label;
        // Four pixels a millimetre: every frame, less its own outline, holds ink.
        Picture pic;
        ASSERT_TRUE(pic.read(png)) << label;
        const SchematicSheet& paper = d.sheets[*sheet - 1];
        for (const SchematicFrame& f : d.frames) {
          if (f.sheet != *sheet) continue;
          const double x0 = (f.bounds.min.x - paper.origin.x + 0.5) * 4,
                       y0 = (f.bounds.min.y - paper.origin.y + 0.5) * 4,
                       x1 = (f.bounds.max.x - paper.origin.x - 0.5) * 4,
                       y1 = (f.bounds.max.y - paper.origin.y - 0.5) * 4;
          EXPECT_GT(pic.ink(x0, y0, x1, y1), 0u) << label << " " << f.id;
        }
      }
    }
  }
  if (!std::getenv("KV_KEEP_SVG")) fs::remove_all(out);
}

}  // namespace
