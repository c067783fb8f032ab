// Whole boards from the fixture designs, their parts given real footprints (the library's
// footprint fixtures, generated ones and a hand-written one with every awkward pad and
// graphic), written out item by item and held against golden files in tests/data/boards.
// KV_UPDATE_GOLDEN=1 rewrites them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "board_builder.hpp"
#include "kv-board/svg.hpp"
#include "kv-json/record_io.hpp"
#include "kv-library/footprint/generator.hpp"

namespace kv_board {
namespace {

using kv_library::Layer;
using kv_library::Pad;
using kv_library::PadShape;
using kv_library::PadType;

kv_library::Footprint fixture_footprint(const std::string& name) {
  const std::string text = testing::read_file(testing::components_dir() / "kv-library" / "tests" /
                                              "data" / "footprints" / (name + ".json"));
  kv_json::Reader reader(text);
  auto fp = kv_json::from_text_with_path<kv_library::Footprint>(reader);
  EXPECT_TRUE(fp.has_value()) << name;
  return fp ? std::move(*fp) : kv_library::Footprint{};
}

kv_library::Footprint generated(const std::string& json) {
  auto value = kv_json::parse_json_value(json);
  EXPECT_TRUE(value.has_value());
  auto generator = kv_json::from_value_with_path<kv_library::FootprintGenerator>(*value);
  EXPECT_TRUE(generator.has_value());
  auto fp = generator->build();
  EXPECT_TRUE(fp.has_value()) << (fp ? "" : fp.error());
  return fp ? std::move(*fp) : kv_library::Footprint{};
}

kv_library::Footprint qfn() {
  return generated(
      R"({"generator":"no-lead","params":{"pinsX":4,"pinsY":4,"pitch":0.5,"bodyX":[2.9,3.1],)"
      R"("bodyY":[2.9,3.1],"terminalLength":[0.3,0.5],"terminalWidth":[0.18,0.3],"height":0.8,)"
      R"("exposedPad":[1.6,1.6],"exposedPadNumber":"EP","thermalVias":{"drill":0.3,)"
      R"("diameter":0.6,"columns":2,"rows":2}}})");
}

kv_library::Footprint header() {
  return generated(R"({"generator":"pin-header","params":{"pitch":2.54,"pinsPerRow":3}})");
}

kv_library::Footprint fiducial() {
  return generated(R"({"generator":"fiducial","params":{}})");
}

// Every pad shape that needs care, a slot, a bare hole, a keep-out, a pin-1 mark, a body
// and a graphic of each kind (one on a layer that is never drawn).
kv_library::Footprint hand_written() {
  kv_library::Footprint fp;
  fp.name = "HAND";
  Pad chamfer = Pad::smd("1", PadShape::chamfered_rect, {-3, 0}, {2, 1});
  chamfer.chamfer_ratio = 0.2;
  chamfer.chamfer = {kv_library::Corner::top_left, kv_library::Corner::bottom_right};
  Pad trapezoid = Pad::smd("2", PadShape::trapezoid, {0, 2}, {1.5, 1});
  trapezoid.trapezoid_delta = kv_library::Point{0.4, 0};
  trapezoid.rotation = 30;
  Pad custom = Pad::smd("3", PadShape::custom, {3, 0}, {1, 1});
  custom.polygon = {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {0, 0.2}, {-0.5, 0.5}};
  Pad slot = Pad::make("4", PadType::tht, PadShape::oval, {0, -3}, {1.2, 2.4},
                       {Layer::all_cu, Layer::all_mask});
  slot.drill = kv_library::Drill{std::nullopt, kv_library::Point{0.6, 1.8}, std::nullopt};
  Pad hole = Pad::make("", PadType::npth, PadShape::circle, {3, -3}, {1, 1}, {Layer::all_cu});
  hole.drill = kv_library::Drill{1.0, std::nullopt, std::nullopt};
  fp.pads = {chamfer, trapezoid, custom, slot, hole};
  fp.graphics = {
      kv_library::GraphicLine{Layer::f_silkscreen, {-4, 2.5}, {4, 2.5}, 0.12},
      kv_library::GraphicArc{Layer::f_fab, {-1, 0}, {0, 1}, {1, 0}, 0.1},
      kv_library::GraphicCircle{Layer::f_fab, {0, 0}, 0.3, 0.1, true},
      kv_library::GraphicRect{Layer::f_silkscreen, {-4.5, -4.5}, {4.5, 3}, 0.12, false},
      kv_library::GraphicPolygon{Layer::f_cu, {{-1, -1}, {-0.5, -1}, {-0.5, -0.5}}, 0, true},
      kv_library::GraphicLine{Layer::f_courtyard, {-5, -5}, {5, -5}, 0.05},
      kv_library::GraphicText{Layer::f_silkscreen, "${REFERENCE}", {0, 4}, 1, 0.15, 0},
      kv_library::GraphicText{Layer::f_fab, "${VALUE}", {0, 0}, 0.8, 0.1, 90},
      kv_library::GraphicText{Layer::f_fab, "U${REFERENCE}-${VALUE}", {0, -4}, 0.5, 0.08, 0},
  };
  fp.courtyard = {{-5, -5}, {-5, 5}, {5, 5}, {5, -5}};  // clockwise
  fp.pin1 = kv_library::Point{-3, 0.8};
  kv_library::Keepout keepout;
  keepout.layers = {Layer::f_cu};
  keepout.polygon = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  keepout.no_tracks = true;
  keepout.no_vias = true;
  fp.keepouts = {keepout};
  fp.body = kv_library::Body::make(kv_library::BodyFamily::chip, {3, 2, 1});
  return fp;
}

BundlePart part(std::string path, kv_library::Footprint fp, std::string designator,
                std::optional<std::string> value = std::nullopt,
                std::optional<BlockPosition> in_block = std::nullopt) {
  BundlePart p = testing::bundle_part(std::move(path), in_block);
  p.footprint = std::move(fp);
  p.designator = std::move(designator);
  p.value = std::move(value);
  return p;
}

CircuitBundle usb_bundle() {
  CircuitBundle b;
  b.parts = {part("mcu", qfn(), "U1", "RP2040"),
             part("j_usb", fixture_footprint("power_connector"), "J1", "USB"),
             part("r_led", fixture_footprint("soic8"), "R1", "1k"),
             part("led_ok", hand_written(), "D1", "green"),
             part("h1", header(), "H1"),
             part("ldo/u1", fixture_footprint("module_keepout"), "U2", "3V3",
                  BlockPosition{1, 0, 0, kv_model::Side::top, false}),
             part("ldo/c_out", fiducial(), "FID1", std::nullopt,
                  BlockPosition{0, 2, 90, kv_model::Side::bottom, false})};
  b.nets = {{"VBUS", {{"j_usb", "1"}, {"ldo/u1", "1"}}},
            {"GND", {{"j_usb", "2"}, {"mcu", "EP"}, {"ldo/u1", "9"}, {"led_ok", "1"}}},
            {"LED", {{"mcu", "5"}, {"r_led", "1"}, {"led_ok", "4"}}},
            {"N$1", {{"r_led", "2"}, {"led_ok", "2"}}}};
  return b;
}

CircuitBundle can_bundle() {
  CircuitBundle b;
  b.parts = {part("mcu", qfn(), "U1"),
             part("r_led", hand_written(), "R1", "330"),
             part("led_ok", fiducial(), "D1"),
             part("r_can", fixture_footprint("soic8"), "R2", "120"),
             part("j_can", fixture_footprint("power_connector"), "J1"),
             part("h1", header(), "H1"),
             part("can/xcvr", fixture_footprint("soic8"), "U2", "TCAN",
                  BlockPosition{2, 2, 0, kv_model::Side::top, false})};
  b.nets = {{"GND", {{"mcu", "EP"}, {"j_can", "MP"}}},
            {"CANH", {{"can/xcvr", "7"}, {"j_can", "1"}}},
            {"CANL", {{"can/xcvr", "6"}, {"j_can", "2"}}},
            {"LED_OK", {{"mcu", "3"}, {"r_led", "1"}}}};
  return b;
}

CircuitBundle four_layer_bundle() {
  CircuitBundle b;
  b.parts = {part("can", fixture_footprint("soic8"), "U1", "TCAN"),
             part("j_can", fixture_footprint("power_connector"), "J1"),
             part("r_term", hand_written(), "R1", "120")};
  b.nets = {{"CANH", {{"can", "7"}, {"j_can", "1"}, {"r_term", "4"}}},
            {"CANL", {{"can", "6"}, {"j_can", "2"}, {"r_term", "2"}}},
            {"GND", {{"can", "2"}, {"j_can", "MP"}}}};
  return b;
}

// ---- the board as text ----

std::string pt(Point p) {
  return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
}
std::string box(const Rect& r) {
  return pt({r.min_x, r.min_y}) + "-" + pt({r.max_x, r.max_y});
}
template <class T>
std::string list(const std::vector<T>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(+v[i]);
  return s + "]";
}
std::string board_golden_num(double v) {
  std::ostringstream out;
  out.precision(10);
  out << v;
  return out.str();
}
std::string net(const BuiltBoard& b, std::optional<std::size_t> n) {
  return n ? b.nets[*n].name : "-";
}

std::string shape_text(const BoardPadShape& s) {
  std::ostringstream out;
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, BoardPadShape::Circle>) {
          out << "circle " << v.diameter;
        } else if constexpr (std::is_same_v<T, BoardPadShape::Rect>) {
          out << "rect " << v.width << "x" << v.height;
        } else if constexpr (std::is_same_v<T, BoardPadShape::RoundRect>) {
          out << "roundrect " << v.width << "x" << v.height << " r" << v.radius;
        } else if constexpr (std::is_same_v<T, BoardPadShape::Oval>) {
          out << "oval " << v.width << "x" << v.height;
        } else if constexpr (std::is_same_v<T, BoardPadShape::ChamferedRect>) {
          out << "chamfered " << v.width << "x" << v.height << " r" << v.radius << " c"
              << v.chamfer_bottom_left << "/" << v.chamfer_bottom_right << "/"
              << v.chamfer_top_right << "/" << v.chamfer_top_left;
        } else {
          out << "custom";
          for (Point p : v.points) out << " " << pt(p);
        }
      },
      s.shape);
  return out.str();
}

std::string board_golden_stroke_text(const Stroke& s) {
  std::ostringstream out;
  if (const auto* p = std::get_if<Point>(&s.shape)) {
    out << "dot " << pt(*p);
  } else if (const auto* seg = std::get_if<kv_geom::Segment>(&s.shape)) {
    out << "seg " << pt(seg->a) << pt(seg->b);
  } else {
    const auto& poly = std::get<Polygon>(s.shape);
    out << "poly " << poly.outer.points.size() << " box " << box(s.bounds());
  }
  out << " w" << s.width;
  return out.str();
}

std::string layer_text(BoardLayer l) {
  return std::to_string(+l.kind) + "." + std::to_string(+l.index);
}
std::string owner_text(ArtOwner o) {
  return (o.kind == ArtOwner::Kind::Board ? "board" : "part") + std::to_string(o.index);
}

std::string board_text(const BuiltBoard& b) {
  std::ostringstream out;
  for (std::size_t i = 0; i < b.parts.size(); ++i) {
    const BoardPart& p = b.parts[i];
    out << "part " << i << " " << p.id << " " << p.designator << " " << p.footprint << " at "
        << pt(p.position) << " rot " << board_golden_num(p.rotation) << " t " << board_golden_num(p.transform.rotation)
        << (p.transform.mirror ? " mirror" : "") << (p.bottom ? " bottom" : " top")
        << (p.placed ? " placed" : " parked") << (p.locked ? " locked" : "")
        << (p.fiducial ? " fiducial" : "") << " pads " << p.pads.begin << "-" << p.pads.end
        << " bounds " << box(p.bounds) << " courtyard";
    for (Point q : p.courtyard) out << " " << pt(q);
    out << " pin1 " << (p.pin1 ? pt(*p.pin1) : "-") << " body " << (p.body ? "yes" : "no")
        << " value " << p.value.value_or("-") << "\n";
  }
  for (std::size_t i = 0; i < b.pads.size(); ++i) {
    const BoardPad& p = b.pads[i];
    out << "pad " << i << " part " << p.part << " #" << p.number << " " << shape_text(p.shape)
        << " at " << pt(p.position) << " rot " << board_golden_num(p.rotation) << " cu " << list(p.layers)
        << " mask " << list(p.mask) << " paste " << list(p.paste) << " mm " << p.mask_margin
        << " pm " << p.paste_margin.first << "/" << p.paste_margin.second << " fn "
        << static_cast<int>(p.function.kind) << (p.function.local ? "L" : "") << " net "
        << net(b, p.net) << " hole " << (p.hole ? "yes" : "no") << " stroke "
        << board_golden_stroke_text(p.stroke) << "\n";
  }
  for (const BoardHole& h : b.holes) {
    out << "hole "
        << (h.shape == BoardHole::Shape::Slot ? "slot " + pt(h.start) + pt(h.end) : "round")
        << " at " << pt(h.centre) << " d " << h.diameter << (h.plated ? " plated" : " npth")
        << " kind " << +h.kind << " owner " << static_cast<int>(h.owner.kind) << ":"
        << h.owner.index << " net " << net(b, h.net) << "\n";
  }
  for (const BoardKeepout& k : b.keepouts) {
    out << "keepout " << k.id << " src " << static_cast<int>(k.source.kind) << ":" << k.source.index
        << " cu " << list(k.layers) << " flags " << k.no_tracks << k.no_vias << k.no_zones
        << k.no_parts << k.no_pads << " box "
        << (k.shape.polygons.bounds() ? box(*k.shape.polygons.bounds()) : "-") << "\n";
  }
  for (const BoardTrack& t : b.tracks) {
    out << "track " << t.id << " net " << b.nets[t.net].name << " cu " << +t.layer << " w "
        << t.width << " pieces " << t.pieces.size() << "\n";
  }
  for (const BoardVia& v : b.vias)
    out << "via " << v.id << " at " << pt(v.position) << " " << v.diameter << "/" << v.drill
        << " cu " << list(v.layers) << "\n";
  for (const BoardZone& z : b.zones)
    out << "zone " << z.id << " cu " << list(z.layers) << " net " << b.nets[z.net].name
        << " clearance " << z.clearance << " width " << z.min_width << "\n";
  // Text strokes are summed per text; other drawings one a line.
  for (std::size_t i = 0; i < b.drawings.size(); ++i) {
    const BoardGraphic& g = b.drawings[i];
    if (g.text) continue;
    out << "drawing " << i << " " << owner_text(g.owner) << " on " << layer_text(g.layer) << " w "
        << g.width << " ";
    if (const auto* line = std::get_if<BoardGraphic::Line>(&g.shape)) {
      out << "line " << pt(line->a) << pt(line->b);
    } else if (const auto* arc = std::get_if<kv_geom::CircularArc>(&g.shape)) {
      out << "arc c" << pt(arc->center) << " s" << pt(arc->start) << " e" << pt(arc->end)
          << " sweep " << board_golden_num(arc->sweep);
    } else {
      const auto& set = std::get<PolygonSet>(g.shape);
      out << "fill " << set.size() << " polygon(s) " << set.vertex_count() << " vertices box "
          << box(*set.bounds());
    }
    out << "\n";
  }
  for (std::size_t i = 0; i < b.texts.size(); ++i) {
    const LegendText& t = b.texts[i];
    std::size_t strokes = 0;
    for (const auto& g : b.drawings) strokes += g.text == i;
    out << "text " << i << " " << owner_text(t.owner) << " kind " << static_cast<int>(t.kind)
        << " on " << layer_text(t.layer) << " \"" << t.text << "\" at " << pt(t.at) << " rot "
        << board_golden_num(t.rotation) << " h " << t.height << " w " << t.width << " box " << box(t.bounds)
        << " strokes " << strokes << "\n";
  }
  for (std::size_t i = 0; i < b.designators.size(); ++i) {
    const DesignatorLabel& d = b.designators[i];
    out << "designator " << i << (d.present ? " present" : " absent") << (d.hidden ? " hidden" : "")
        << (d.from_design ? " design" : "");
    if (d.present)
      out << " \"" << d.text.text << "\" at " << pt(d.text.at) << " rot " << board_golden_num(d.text.rotation)
          << " on " << layer_text(d.text.layer) << " box " << box(d.text.bounds);
    out << "\n";
  }
  for (const CopperItem& c : b.copper)
    out << "copper " << static_cast<int>(c.source.kind) << ":" << c.source.index << "."
        << c.source.piece << " cu " << +c.layer << " net " << net(b, c.net) << " "
        << board_golden_stroke_text(c.stroke) << "\n";
  return out.str();
}

void check_golden(const std::string& name, const std::string& text) {
  const auto path = std::filesystem::path(KV_TEST_DATA_DIR) / "boards" / (name + ".txt");
  if (std::getenv("KV_UPDATE_GOLDEN") != nullptr) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  EXPECT_EQ(text, testing::read_file(path)) << name;
}

TEST(GoldenBoards, FixtureDesignsWithRealFootprints) {
  const struct {
    const char* design;
    CircuitBundle (*bundle)();
  } cases[] = {
      {"usb_led_board", usb_bundle},
      {"can_sensor", can_bundle},
      {"four_layer_board", four_layer_bundle},
  };
  for (const auto& c : cases) {
    const auto input = prepare_board(testing::fixture_design(c.design), c.bundle());
    ASSERT_TRUE(input) << c.design << ": " << input.error();
    const auto board = build_board(*input, testing::FixtureDrawings{});
    ASSERT_TRUE(board) << c.design << ": " << board.error();
    check_golden(c.design, board_text(*board));
  }
}

}  // namespace
}  // namespace kv_board
