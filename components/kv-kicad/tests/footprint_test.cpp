#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kv-kicad/footprint/footprint.hpp"
#include "kv-kicad/notes.hpp"
#include "kv-kicad/sexpr/read.hpp"
#include "kv-kicad/tests/sexpr_fixture.hpp"

namespace kv_kicad {
namespace {

namespace fs = std::filesystem;

std::string footprint_error_of(const auto& result) {
  return result ? std::string("(no error)") : result.error().to_text();
}

::testing::AssertionResult footprint_written_as(const Sexpr& written, std::string_view expected) {
  if (written == node(expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "written:\n" << written.to_text();
}

KicadFootprint footprint_footprint_of(std::string_view text) {
  auto f = read_kicad_footprint_node(node(text));
  EXPECT_TRUE(f) << text << ": " << footprint_error_of(f);
  return f ? *f : KicadFootprint{};
}

TEST(KicadFootprintRead, HeadsVersionsAndFlags) {
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {"(kicad_pcb (version 1))", "line 1: this isn't a footprint (it doesn't start with `(footprint`)"},
      {"(footprint \"X\"\n (version 20161129))", "line 1: footprint `X` is from a KiCad older than 5 (version 20161129)"},
      {"(footprint \"X\" (version -3))", "line 1: footprint `X` is from a KiCad older than 5 (version 0)"},
      {"(footprint \"X\" (pad \"1\" smd rect (size 1 1) (layers \"F.Cu\")))",
       "line 1: footprint `X`: pad `1`: `pad` has no `(at \u2026)`"},
      {"(footprint \"X\" (pad \"1\" smd rect (at 0 0)))", "line 1: footprint `X`: pad `1`: `pad` has no `(size \u2026)`"},
      {"(footprint \"X\" (pad \"2\" surface rect (at 0 0) (size 1 1)))",
       "line 1: footprint `X`: pad `2`: `surface` is not a pad type"},
      {"(footprint \"X\" (pad \"2\" smd blob (at 0 0) (size 1 1)))",
       "line 1: footprint `X`: pad `2`: `blob` is not a pad shape"},
      {"(footprint \"X\" (pad \"2\" smd rect (at 0 x) (size 1 1)))",
       "line 1: footprint `X`: `at` needs a number in position 2"},
      {"(footprint \"X\"\n (pad \"2\" smd rect (at 0 0) (size 1 1)\n (drill (offset 0))))",
       "line 3: footprint `X`: pad `2`: `offset` needs a number in position 2"},
      {"(footprint \"X\" (pad \"2\" smd))", "line 1: footprint `X`: `pad` needs a value in position 3"},
      {"(footprint \"X\" (fp_line (start 0 0)))", "line 1: footprint `X`: `fp_line` has no `(end \u2026)`"},
      {"(footprint (x))", "line 1: `footprint` needs a value in position 1"},
  };
  for (const auto& [text, message] : refusals) {
    EXPECT_EQ(footprint_error_of(read_kicad_footprint_node(node(text))), message) << text;
  }
  EXPECT_EQ(footprint_error_of(read_kicad_footprint_node(Sexpr::symbol("footprint"))),
            "this isn't a footprint (it doesn't start with `(footprint`)");
  EXPECT_TRUE(read_kicad_footprint_node(node("(footprint \"X\" (version 20161130))")));

  auto old = footprint_footprint_of("(module \"X\" locked placed (layer F.Cu) (tstamp \"abc\") (attr virtual))");
  EXPECT_TRUE(old.locked);
  EXPECT_TRUE(old.placed);
  EXPECT_EQ(old.uuid, "abc");
  EXPECT_FALSE(old.version);
  EXPECT_FALSE(old.generator);
  ASSERT_TRUE(old.attr);
  EXPECT_TRUE(old.attr->exclude_from_bom && old.attr->exclude_from_pos_files);
  EXPECT_FALSE(footprint_footprint_of("(footprint \"X\" locked (locked no))").locked);
  EXPECT_EQ(footprint_footprint_of("(footprint \"X\" (attr))").attr, KicadAttr{});
  EXPECT_FALSE(footprint_footprint_of("(footprint \"X\")").attr);
  EXPECT_EQ(footprint_footprint_of("(footprint \"X\")").layer, "F.Cu");
  EXPECT_EQ(footprint_footprint_of("(footprint \"X\" (solder_paste_ratio -0.1))").solder_paste_margin_ratio, -0.1);
  auto kept = footprint_footprint_of("(footprint \"X\"\n (teardrops (enabled no)))");
  ASSERT_EQ(kept.other.size(), 1u);
  EXPECT_EQ(kept.other[0].line, 2u);
}

TEST(KicadFootprintRead, ModelsDrillsNetsAndPads) {
  auto legacy = footprint_footprint_of("(footprint \"X\" (model \"a.wrl\" (at (xyz 0.1 0 0)) (offset (xyz 5 5 5))))");
  ASSERT_EQ(legacy.models.size(), 1u);
  EXPECT_EQ(legacy.models[0].offset, (KicadXyz{2.54, 0, 0}));
  auto plain = footprint_footprint_of("(footprint \"X\" (model \"a.step\"))");
  EXPECT_EQ(plain.models[0], (KicadModel{"a.step", false, std::nullopt, {}, {1, 1, 1}, {}}));
  auto hidden = footprint_footprint_of("(footprint \"X\" (model \"a.step\" hide (opacity 0.5) (rotate (xyz 0 0 90))))");
  EXPECT_TRUE(hidden.models[0].hide);
  EXPECT_EQ(hidden.models[0].opacity, 0.5);
  EXPECT_EQ(hidden.models[0].rotate.z, 90.0);

  auto drill = [](std::string_view text) { return read_kicad_drill(node(text)).value(); };
  EXPECT_EQ(drill("(drill 0.8)"), (KicadDrill{std::pair{0.8, 0.8}, std::nullopt, false}));
  EXPECT_EQ(drill("(drill oval 1.2 0.8 (offset 0 0.1))"),
            (KicadDrill{std::pair{1.2, 0.8}, std::pair{0.0, 0.1}, true}));
  EXPECT_EQ(drill("(drill)"), KicadDrill{});
  EXPECT_EQ(read_kicad_net(node("(net 3 \"GND\")")).value(), (KicadNet{3, "GND"}));
  EXPECT_EQ(read_kicad_net(node("(net \"GND\")")).value(), (KicadNet{std::nullopt, "GND"}));

  auto f = footprint_footprint_of(
      "(footprint \"X\" (pad \"\" np_thru_hole circle (at 0 0) (size 1 1) (drill 1) (layers *.Cu *.Mask)"
      " (tstamp \"t\") (thermal_width 0.5) (solder_paste_ratio -0.1) locked (foo 1))"
      " (pad \"3\" smd custom (at 1 2 90) (size 0.5 0.5) (layers F.Cu) (options (clearance convexhull))"
      " (primitives (gr_poly (pts (xy 0 0) (xy 1 0) (xy 1 1)) (width 0)))))");
  ASSERT_EQ(f.pads.size(), 2u);
  const KicadPad& hole = f.pads[0];
  EXPECT_EQ(hole.number, "");
  EXPECT_EQ(hole.pad_type, KicadPadType::NpThruHole);
  EXPECT_EQ(hole.uuid, "t");
  EXPECT_EQ(hole.thermal_bridge_width, 0.5);
  EXPECT_EQ(hole.solder_paste_margin_ratio, -0.1);
  EXPECT_TRUE(hole.locked);
  EXPECT_EQ(hole.layers, (std::vector<std::string>{"*.Cu", "*.Mask"}));
  EXPECT_EQ(hole.other.size(), 1u);
  const KicadPad& custom = f.pads[1];
  ASSERT_TRUE(custom.custom);
  EXPECT_EQ(custom.custom->clearance, "convexhull");
  EXPECT_EQ(custom.custom->anchor, "rect");
  EXPECT_EQ(custom.custom->primitives.size(), 1u);
  EXPECT_EQ(custom.position.angle, 90.0);
}

TEST(KicadFootprintWrite, Rows) {
  EXPECT_TRUE(footprint_written_as(write_kicad_footprint(KicadFootprint::make("R_0603")),
                         "(footprint \"R_0603\" (version 20260206) (generator \"korvane\")"
                         " (generator_version \"0.1.0\") (layer \"F.Cu\"))"));
  KicadFootprint f = KicadFootprint::make("X");
  f.version.reset();
  f.generator.reset();
  f.generator_version.reset();
  f.attr = KicadAttr{};
  f.position = Sexpr::At{1.5, -2, std::nullopt};
  EXPECT_TRUE(footprint_written_as(write_kicad_footprint(f), "(footprint \"X\" (layer \"F.Cu\") (at 1.5 -2) (attr))"));
  f.attr->smd = f.attr->dnp = true;
  f.position->angle = 90;
  f.solder_mask_margin = 0.1234567;
  f.clearance = -0.0000001;
  f.models = {KicadModel{"m.step", false, std::nullopt, {}, {1, 1, 1}, {}}};
  f.other = {node("(teardrops (enabled no))")};
  f.embedded_fonts = false;
  EXPECT_TRUE(footprint_written_as(write_kicad_footprint(f),
                         "(footprint \"X\" (layer \"F.Cu\") (at 1.5 -2 90) (solder_mask_margin 0.123457)"
                         " (clearance 0) (attr smd dnp) (teardrops (enabled no)) (embedded_fonts no)"
                         " (model \"m.step\" (offset (xyz 0 0 0)) (scale (xyz 1 1 1)) (rotate (xyz 0 0 0))))"));

  KicadPad pad;
  pad.number = "1";
  pad.net = KicadNet{3, ""};
  pad.chamfer_ratio = 0.2;
  pad.drill = KicadDrill{std::pair{1.0, 1.2}, std::nullopt, false};
  pad.custom = KicadCustomPad{};
  pad.other = {node("(x)")};
  pad.uuid = "u";
  EXPECT_TRUE(footprint_written_as(write_kicad_pad(pad),
                         "(pad \"1\" smd rect (at 0 0) (size 0 0) (drill 1) (layers) (chamfer_ratio 0.2)"
                         " (chamfer) (net \"\") (options (clearance outline) (anchor rect)) (primitives) (x)"
                         " (uuid \"u\"))"));
  pad.drill->oval = true;
  pad.drill->offset = std::pair{0.0, 0.1};
  pad.custom.reset();
  pad.other.clear();
  pad.uuid.reset();
  pad.chamfer = {"top_left"};
  EXPECT_TRUE(footprint_written_as(write_kicad_pad(pad),
                         "(pad \"1\" smd rect (at 0 0) (size 0 0) (drill oval 1 1.2 (offset 0 0.1)) (layers)"
                         " (chamfer_ratio 0.2) (chamfer top_left) (net \"\"))"));
}

TEST(KicadFootprintWrite, LibraryGraphics) {
  using namespace kv_library;
  auto circle = std::get<KicadGraphic>(
      kicad_item_from_graphic(GraphicCircle{Layer::f_silkscreen, {1, 2}, 0.5, 0.12, true}));
  EXPECT_TRUE(footprint_written_as(write_kicad_graphic(circle, "fp"),
                         "(fp_circle (center 1 -2) (end 1.5 -2) (stroke (width 0.12) (type solid))"
                         " (fill yes) (layer \"F.SilkS\"))"));
  auto line = std::get<KicadGraphic>(
      kicad_item_from_graphic(GraphicLine{Layer::f_courtyard, {0, 1}, {2, -3}, 0.05}));
  EXPECT_EQ(std::get<KicadLine>(line.shape), (KicadLine{{0, -1}, {2, 3}}));
  EXPECT_FALSE(line.fill);
  EXPECT_EQ(line.layer, "F.CrtYd");
  auto text = std::get<KicadText>(
      kicad_item_from_graphic(GraphicText{Layer::user_drawings, "hi", {1, 1}, 0.8, 0.1, 90}));
  EXPECT_TRUE(footprint_written_as(write_kicad_text(text),
                         "(fp_text user \"hi\" (at 1 -1 90) (layer \"Dwgs.User\")"
                         " (effects (font (size 0.8 0.8) (thickness 0.1))))"));
  EXPECT_EQ(kicad_layer_name(Layer::f_adhesive), "F.Adhes");
  EXPECT_EQ(kicad_layer_name(Layer::all_mask), "*.Mask");
}

// Every Debian footprint: read, write, read again; from the second writing on
// the record and its text are a fixed point. First and second reads agree up
// to what the writer changes on purpose (`aligned`).
void align_graphic(KicadGraphic& g) {
  // A stroke is written with a type (solid when the file gave none).
  if (g.layer && !g.stroke.type) g.stroke.type = "solid";
}

KicadFootprint aligned(KicadFootprint f) {
  for (KicadFootprintItem& item : f.items) {
    if (auto* g = std::get_if<KicadGraphic>(&item)) align_graphic(*g);
    // A style's own hide is written as the text's (hide yes).
    if (auto* t = std::get_if<KicadText>(&item)) t->effects.hidden = false;
  }
  for (KicadProperty& p : f.properties) {
    if (p.effects) p.effects->hidden = false;
    p.id.reset();
  }
  for (KicadZone& z : f.zones) {
    if (!z.clearance) z.clearance = 0.0;  // written as (connect_pads (clearance 0))
  }
  for (KicadPad& pad : f.pads) {
    if (pad.custom) {
      for (KicadGraphic& g : pad.custom->primitives) align_graphic(g);
    }
    if (pad.net) pad.net->number.reset();  // the net number is never written
    if (pad.drill && !pad.drill->oval && pad.drill->size) pad.drill->size->second = pad.drill->size->first;
  }
  return f;
}

class DebianFootprints : public ::testing::TestWithParam<int> {};

TEST_P(DebianFootprints, ReadWriteReadBack) {
  const fs::path root = "/usr/share/kicad/footprints";
  if (!fs::is_directory(root)) GTEST_SKIP() << root << " is not installed";
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".kicad_mod") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  std::size_t failures = 0, read = 0, differing = 0;
  for (std::size_t i = static_cast<std::size_t>(GetParam()); i < files.size(); i += 4) {
    std::uint64_t total = 0;
    auto bytes = read_capped_file(total, files[i], SexprLimits{}.file_bytes);
    ASSERT_TRUE(bytes) << bytes.error();
    auto first = read_kicad_footprint_file(*bytes, SexprLimits{});
    if (!first) {
      ADD_FAILURE() << files[i] << ": " << first.error().to_text();
      if (++failures > 10) return;
      continue;
    }
    ++read;
    auto second = read_kicad_footprint_node(write_kicad_footprint(*first));
    ASSERT_TRUE(second) << files[i];
    const std::string text = write_kicad_footprint(*second).to_text();
    auto third = read_kicad_footprint_file(text, SexprLimits{});
    if (!third || !(*third == *second) || write_kicad_footprint(*third).to_text() != text) {
      ADD_FAILURE() << files[i] << ": no fixed point from the second writing on";
      if (++failures > 10) return;
      continue;
    }
    if (!(aligned(*first) == aligned(*second))) ++differing;
  }
  ::testing::Test::RecordProperty("read", static_cast<int>(read));
  ::testing::Test::RecordProperty("differing", static_cast<int>(differing));
  EXPECT_GT(read, 2'000u);
  EXPECT_EQ(differing, 0u);
}

INSTANTIATE_TEST_SUITE_P(Debian, DebianFootprints, ::testing::Range(0, 4));

}  // namespace
}  // namespace kv_kicad

#include "kv-kicad/convert/layers.hpp"

namespace kv_kicad {
namespace {

TEST(KicadLayerMap, Table) {
  using L = kv_library::Layer;
  using Ls = std::vector<L>;
  const std::vector<std::pair<std::string, Ls>> cases = {
      {"*.Cu", {L::all_cu}},
      {"F&B.Cu", {L::f_cu, L::b_cu}},
      {"*.Paste", {L::f_paste, L::b_paste}},
      {"F&B.Paste", {L::f_paste, L::b_paste}},
      {"F.SilkS", {L::f_silkscreen}},
      {"B.Silkscreen", {L::b_silkscreen}},
      {"*.CrtYd", {L::f_courtyard, L::b_courtyard}},
      {"Dwgs.User", {L::user_drawings}},
      {"Edge.Cuts", {L::edge_cuts}},
      {"In1.Cu", {}},
      {"B.Adhes", {}},
      {"B.Adhesive", {}},
      {"Cmts.User", {}},
      {"Margin", {}},
      {"", {}},
      {"f.cu", {}},
      {"F.Cu ", {}},
  };
  for (const auto& [name, layers] : cases) EXPECT_EQ(map_kicad_layer(name), layers) << name;
  // Every name the writer gives a library layer maps back to that layer.
  for (int i = 0; i <= static_cast<int>(L::user_drawings); ++i) {
    const auto layer = static_cast<L>(i);
    EXPECT_EQ(map_kicad_layer(kicad_layer_name(layer)), Ls{layer}) << kicad_layer_name(layer);
  }
}

}  // namespace
}  // namespace kv_kicad
