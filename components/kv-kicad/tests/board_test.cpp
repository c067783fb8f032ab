#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kv-kicad/board/board.hpp"
#include "kv-kicad/tests/sexpr_fixture.hpp"
#include "kv-kicad/tests/demo_boards.hpp"

namespace kv_kicad {
namespace {

std::string board_error_of(const auto& result) {
  return result ? std::string("(no error)") : result.error().to_text();
}

KicadBoard board_of(std::string_view text) {
  auto board = read_kicad_board(text);
  EXPECT_TRUE(board) << text << ": " << board_error_of(board);
  return board ? *board : KicadBoard{};
}

TEST(BoardReader, NetsByNumberResolveAfterTheWholeFile) {
  struct Row {
    std::string_view board;
    std::vector<std::optional<std::string>> segment_nets;
  };
  const Row rows[] = {
      // the table after the tracks
      {"(kicad_pcb (segment (start 0 0) (end 1 0) (width 0.2) (layer F.Cu) (net 3)) (net 3 GND))",
       {"GND"}},
      // a number the table lacks
      {"(kicad_pcb (net 3 GND) (segment (start 0 0) (end 1 0) (width 0.2) (layer F.Cu) (net 7)))",
       {std::nullopt}},
      // a name needs no table
      {"(kicad_pcb (segment (start 0 0) (end 1 0) (width 0.2) (layer F.Cu) (net \"VCC\")))",
       {"VCC"}},
      // no argument: the empty name
      {"(kicad_pcb (segment (start 0 0) (end 1 0) (width 0.2) (layer F.Cu) (net)))", {""}},
      // no net child
      {"(kicad_pcb (segment (start 0 0) (end 1 0) (width 0.2) (layer F.Cu)))", {std::nullopt}},
      // the last declaration of a number wins
      {"(kicad_pcb (net 3 A) (segment (start 0 0) (end 1 0) (width 0.2) (layer F.Cu) (net 3)) "
       "(net 3 B))",
       {"B"}},
      // a number and a name: the name
      {"(kicad_pcb (net 3 A) (segment (start 0 0) (end 1 0) (width 0.2) (layer F.Cu) (net 3 C)))",
       {"C"}},
  };
  for (const Row& row : rows) {
    const KicadBoard board = board_of(row.board);
    std::vector<std::optional<std::string>> nets;
    for (const auto& s : board.segments) nets.push_back(s.net);
    EXPECT_EQ(nets, row.segment_nets) << row.board;
  }
  const KicadBoard two = board_of(
      "(kicad_pcb (net 3 A) (arc (start 0 0) (mid 1 1) (end 2 0) (width 0.2) (layer B.Cu) (net 3))"
      " (via (at 1 2) (size 0.6) (drill 0.3) (layers F.Cu B.Cu) (net 3)) (net 3 B))");
  EXPECT_EQ(two.nets.size(), 2u);
  EXPECT_EQ(two.arcs.at(0).net, "B");
  EXPECT_EQ(two.vias.at(0).net, "B");
}

TEST(BoardReader, Vias) {
  const KicadBoard board = board_of(
      "(kicad_pcb (via blind (at 1 2 90) (size 0.6) (drill 0.3) (layers \"F.Cu\" \"In1.Cu\") "
      "(free yes) (tenting front) (tstamp abc)))");
  const KicadVia& via = board.vias.at(0);
  EXPECT_EQ(via.via_type, "blind");
  EXPECT_EQ(via.at, (KicadPoint{1, 2}));
  EXPECT_EQ(via.size, 0.6);
  EXPECT_EQ(via.drill, 0.3);
  EXPECT_EQ(via.layers, (std::vector<std::string>{"F.Cu", "In1.Cu"}));
  EXPECT_TRUE(via.free);
  EXPECT_FALSE(via.locked);
  EXPECT_FALSE(via.remove_unused_layers);
  EXPECT_FALSE(via.keep_end_layers);
  EXPECT_EQ(via.uuid, "abc");
  ASSERT_EQ(via.extras.size(), 1u);
  EXPECT_EQ(via.extras[0], node("(tenting front)"));

  const KicadVia plain =
      board_of(
          "(kicad_pcb (via locked (at 0 0) (size 1) (drill 0.5) (layers F.Cu B.Cu) "
          "(remove_unused_layers no) (keep_end_layers) (uuid u) (tstamp t) ()))")
          .vias.at(0);
  EXPECT_FALSE(plain.via_type);
  EXPECT_TRUE(plain.locked);
  EXPECT_EQ(plain.remove_unused_layers, false);
  EXPECT_EQ(plain.keep_end_layers, true);
  EXPECT_EQ(plain.uuid, "u");
  ASSERT_EQ(plain.extras.size(), 1u);  // the empty list; the bare word is no list
  EXPECT_TRUE(plain.extras[0].items.empty());
}

TEST(BoardReader, Errors) {
  struct Row {
    std::string_view text;
    std::string_view error;
  };
  const Row rows[] = {
      {"(kicad_sch (version 1))",
       "line 1: this isn't a board (it doesn't start with `(kicad_pcb`)"},
      {"(kicad_pcb\n (via (at 1 2) (size 0.6) (layers F.Cu B.Cu)))",
       "line 2: `via` has no `(drill \u2026)`"},
      {"(kicad_pcb\n (layers\n (0 F.Cu signal)\n (F.Cu 0)))",
       "line 4: a layer row starts with its number"},
      {"(kicad_pcb\n\n (segment (start 0 0) (end 1 x) (width 1) (layer F.Cu)))",
       "line 3: `end` needs a number in position 2"},
      {"(kicad_pcb\n (zone (net 0)))", "line 2: a zone needs a `layer` or `layers`"},
      {"(kicad_pcb (property))", "line 1: `property` needs a value in position 1"},
      // an item reader's own message, at its element's line
      {"(kicad_pcb\n\n (gr_curve (pts\n (xy 0 0) (xy 1 1))))",
       "line 3: a curve needs exactly four points"},
      {"(kicad_pcb) x", "(no error)"},
  };
  for (const Row& row : rows) {
    auto board = read_kicad_board(row.text);
    if (row.error == "(no error)") {
      EXPECT_FALSE(board) << row.text;  // text after the top-level list
      continue;
    }
    EXPECT_EQ(board_error_of(board), row.error) << row.text;
  }
  EXPECT_FALSE(read_kicad_board(""));
}

TEST(BoardReader, TopLevelElements) {
  const KicadBoard board = board_of(
      "(kicad_pcb (version -5) (generator pcbnew) (generator_version \"8.0\")\n"
      " (general (thickness 1.6) (legacy_teardrops no))\n"
      " (page A4) stray ()\n"
      " (layers (0 \"F.Cu\" signal) x (31 \"B.Cu\" signal \"Bottom\") (44 Edge.Cuts))\n"
      " (title_block (title t))\n"
      " (layers (40.9 Dwgs.User user))\n"
      " (property \"Note\") (property \"KORVANE_COPPER_LAYERS\" \" 1 \")\n"
      " (setup (pad_to_mask_clearance 1)) (setup (pcbplotparams (a 1)))\n"
      " (module Lib:R (layer F.Cu) (at 1 2 90))\n"
      " (gr_text \"hello\" (at 1 2) (layer F.SilkS))\n"
      " (gr_line (start 0 0) (end 1 0) (layer Edge.Cuts) (width 0.1)))");
  EXPECT_EQ(board.version, 0u);
  EXPECT_EQ(board.generator, "pcbnew");
  EXPECT_EQ(board.generator_version, "8.0");
  EXPECT_EQ(board.paper, "A4");
  EXPECT_EQ(board.thickness, 1.6);
  ASSERT_EQ(board.layers.size(), 4u);
  EXPECT_EQ(board.layers[0], (KicadLayer{0, "F.Cu", "signal", std::nullopt}));
  EXPECT_EQ(board.layers[1], (KicadLayer{31, "B.Cu", "signal", "Bottom"}));
  EXPECT_EQ(board.layers[2], (KicadLayer{44, "Edge.Cuts", "", std::nullopt}));
  EXPECT_EQ(board.layers[3], (KicadLayer{40, "Dwgs.User", "user", std::nullopt}));
  ASSERT_EQ(board.properties.size(), 2u);
  EXPECT_EQ(board.properties[0], (std::pair<std::string, std::string>{"Note", ""}));
  // the second setup replaced the first
  EXPECT_FALSE(board.setup.pad_to_mask_clearance);
  EXPECT_EQ(board.setup.extras.size(), 1u);
  ASSERT_EQ(board.footprints.size(), 1u);
  EXPECT_EQ(board.footprints[0].name, "Lib:R");
  ASSERT_EQ(board.drawings.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<KicadText>(board.drawings[0]));
  EXPECT_TRUE(std::holds_alternative<KicadGraphic>(board.drawings[1]));
  // general, the empty list and title_block, in file order
  ASSERT_EQ(board.extras.size(), 3u);
  EXPECT_EQ(board.extras[0].head(), "general");
  EXPECT_TRUE(board.extras[1].items.empty());
  EXPECT_EQ(board.extras[2].head(), "title_block");
  EXPECT_FALSE(board_of("(kicad_pcb)").version);
}

TEST(BoardReader, SmallBuffersReadTheSameBoard) {
  const std::string text =
      "(kicad_pcb (net 1 \"A\")\n (segment (start 0 0) (end 1 0) (width 0.2) (layer F.Cu) (net "
      "1))\n"
      " (zone (net 1) (net_name \"A\") (layer F.Cu) (polygon (pts (xy 0 0) (xy 1 0) (xy 1 1)))))";
  auto whole = read_kicad_board(text);
  auto small = read_kicad_board(text, BOARD_LIMITS, 7);
  ASSERT_TRUE(whole && small);
  EXPECT_EQ(*whole, *small);
}

// Zones' filled points come from the token stream; each reads as the tree
// of the same zone does, whatever its entries, and fails with its message.
TEST(BoardReader, StreamedZonesReadAsTheirTrees) {
  const std::string_view zones[] = {
      "(zone (layer F.Cu) (filled_polygon (layer F.Cu) (pts (xy 0 0) (xy 1.5 -2) (xy +3 1e-3))))",
      // an arc, an atom and a nested list after plain points; a second pts
      "(zone (layer F.Cu) (filled_polygon (layer F.Cu) island (pts (xy 0 0) (arc (start 0 0) "
      "(mid 1 1) (end 2 0)) (xy 4 4) 5 (xy 6 7)) (pts (xy 9 9))) (filled_polygon (layer B.Cu) "
      "(pts)))",
      "(zone (layer F.Cu) (filled_polygon (pts (xy 1 2 3) (xy (a) 2) (\"xy\" 1 2) (xy 1) (xy 1 2))"
      " (layer F.Cu)))",
      "(zone (filled_polygon (layer F.Cu) (pts (xy 1 2))) (layer F.Cu) (polygon (pts (xy 1 2))))",
      // errors: the first in the zone's order
      "(zone (layer F.Cu) (filled_polygon (layer F.Cu) (pts (xy 0 0)\n (xy 1 x))))",
      "(zone (layer F.Cu) (filled_polygon (layer F.Cu) (pts (xy 0 0) (xy 1e999 0))))",
      "(zone (layer F.Cu) (priority x) (filled_polygon (layer F.Cu) (pts (xy 0 0) (q))))",
      "(zone (layer F.Cu) (filled_polygon (pts (xy 0 0))))",
      "(zone (layer F.Cu) (filled_polygon (layer F.Cu)))",
  };
  for (std::string_view zone : zones) {
    const std::string text = "(kicad_pcb\n" + std::string(zone) + ")";
    auto tree = parse_sexpr(text);
    ASSERT_TRUE(tree) << text;
    auto expected = read_kicad_zone(tree->items[1]);
    for (std::size_t buffer : {std::size_t{7}, SEXPR_BUFFER_BYTES}) {
      auto board = read_kicad_board(text, BOARD_LIMITS, buffer);
      if (!expected) {
        EXPECT_EQ(board_error_of(board), board_error_of(expected)) << text;
        continue;
      }
      ASSERT_TRUE(board) << text << ": " << board_error_of(board);
      ASSERT_EQ(board->zones.size(), 1u) << text;
      EXPECT_EQ(board->zones[0], *expected) << text;
    }
  }
  // A board ending inside a zone's points fails as the tree reader does.
  for (std::string_view cut : {"(kicad_pcb (zone (filled_polygon (pts (xy 1 2", "(kicad_pcb (zone (filled_polygon (pts (xy 1 2)"}) {
    EXPECT_EQ(board_error_of(read_kicad_board(cut)), board_error_of(parse_sexpr(std::string(cut)))) << cut;
  }
}

TEST(BoardSetup, Rows) {
  const KicadSetup only_plot =
      *read_kicad_setup(node("(setup (pcbplotparams (layerselection 1)))"));
  EXPECT_EQ(only_plot.extras.size(), 1u);
  EXPECT_FALSE(only_plot.stackup);
  EXPECT_FALSE(only_plot.pad_to_mask_clearance);

  struct Bridge {
    std::string_view text;
    bool value;
  };
  for (const Bridge& row : {Bridge{"(setup (allow_soldermask_bridges_in_footprints yes))", true},
                            Bridge{"(setup (allow_soldermask_bridges_in_footprints no))", false},
                            Bridge{"(setup (allow_soldermask_bridges_in_footprints false))", false},
                            Bridge{"(setup (allow_soldermask_bridges_in_footprints))", true},
                            Bridge{"(setup (allow_soldermask_bridges_in_footprints (x)))", true}}) {
    EXPECT_EQ(read_kicad_setup(node(row.text))->allow_soldermask_bridges_in_footprints, row.value)
        << row.text;
  }

  const KicadSetup setup = *read_kicad_setup(node(
      "(setup (pad_to_mask_clearance 0.05) (solder_mask_min_width 0.1) (aux_axis_origin 1 2)"
      " (grid_origin 3 4) (pad_to_paste_clearance -0.01) (pad_to_paste_clearance_ratio 0.1)"
      " (stackup (layer \"F.Cu\" (type copper) (thickness 1)))"
      " (stackup (layer \"F.SilkS\" (type \"Top Silk Screen\") (color \"White\"))"
      "  (layer \"dielectric\" 1 (type core) (thickness 0.1) addsublayer (thickness 0.2)"
      "   (material FR4) (epsilon_r 4.5) (loss_tangent 0.02) (x y))"
      "  (layer (x)) (copper_finish \"ENIG\") (edge_connector bevelled) (dielectric_constraints no)"
      "  (edge_plating) (other 1)))"));
  EXPECT_EQ(setup.pad_to_mask_clearance, 0.05);
  EXPECT_EQ(setup.solder_mask_min_width, 0.1);
  EXPECT_EQ(setup.aux_axis_origin, (KicadPoint{1, 2}));
  EXPECT_EQ(setup.grid_origin, (KicadPoint{3, 4}));
  EXPECT_EQ(setup.pad_to_paste_clearance, -0.01);
  EXPECT_EQ(setup.pad_to_paste_clearance_ratio, 0.1);
  ASSERT_TRUE(setup.stackup);
  const KicadStackup& stackup = *setup.stackup;
  ASSERT_EQ(stackup.layers.size(), 3u);  // the second stackup replaced the first
  EXPECT_EQ(stackup.layers[0].name, "F.SilkS");
  EXPECT_EQ(stackup.layers[0].type, "Top Silk Screen");
  EXPECT_EQ(stackup.layers[0].color, "White");
  EXPECT_EQ(stackup.layers[1].name, "dielectric 1");
  EXPECT_EQ(stackup.layers[1].type, "core");
  EXPECT_EQ(stackup.layers[1].thickness, 0.2);
  EXPECT_EQ(stackup.layers[1].material, "FR4");
  EXPECT_EQ(stackup.layers[1].epsilon_r, 4.5);
  EXPECT_EQ(stackup.layers[1].loss_tangent, 0.02);
  EXPECT_EQ(stackup.layers[1].extras.size(), 1u);
  EXPECT_EQ(stackup.layers[2].name, "");
  EXPECT_EQ(stackup.copper_finish, "ENIG");
  EXPECT_EQ(stackup.edge_connector, "bevelled");
  EXPECT_EQ(stackup.dielectric_constraints, false);
  EXPECT_EQ(stackup.edge_plating, true);
  EXPECT_FALSE(stackup.castellated_pads);  // absent stays absent
  EXPECT_EQ(stackup.extras.size(), 1u);

  EXPECT_EQ(board_error_of(read_kicad_setup(node("(setup (stackup (layer F.Cu (type))))"))),
            "line 1: `type` needs a value in position 1");
  EXPECT_EQ(board_error_of(read_kicad_setup(node("(setup (grid_origin 1))"))),
            "line 1: `grid_origin` needs a number in position 2");
}

using testing::demo_boards;
using testing::file_text;

// Every Debian demo board reads, and the streamed read keeps as many
// footprints, tracks, vias, zones and drawings as a whole-tree parse holds.
TEST(BoardReader, DebianDemosReadWhole) {
  const auto boards = demo_boards();
  if (boards.empty()) GTEST_SKIP() << "kicad-demos is not installed";
  for (const auto& path : boards) {
    const std::string text = file_text(path);
    auto board = read_kicad_board(text);
    ASSERT_TRUE(board) << path << ": " << board_error_of(board);
    auto tree = parse_sexpr(text, BOARD_LIMITS);
    ASSERT_TRUE(tree) << path;
    std::map<std::string, std::size_t, std::less<>> heads;
    for (const Sexpr& child : tree->args()) {
      if (child.is_list()) ++heads[std::string(child.head())];
    }
    auto count = [&](std::initializer_list<std::string_view> names) {
      std::size_t n = 0;
      for (auto name : names) {
        if (auto it = heads.find(name); it != heads.end()) n += it->second;
      }
      return n;
    };
    EXPECT_EQ(board->footprints.size(), count({"footprint", "module"})) << path;
    EXPECT_EQ(board->segments.size(), count({"segment"})) << path;
    EXPECT_EQ(board->arcs.size(), count({"arc"})) << path;
    EXPECT_EQ(board->vias.size(), count({"via"})) << path;
    EXPECT_EQ(board->zones.size(), count({"zone"})) << path;
    EXPECT_EQ(board->drawings.size(), count({"gr_text", "gr_line", "gr_arc", "gr_circle", "gr_rect",
                                             "gr_poly", "gr_curve"}))
        << path;
    EXPECT_EQ(board->nets.size(), count({"net"})) << path;
    EXPECT_TRUE(board->version) << path;
    EXPECT_FALSE(board->layers.empty()) << path;
  }
}

}  // namespace
}  // namespace kv_kicad
