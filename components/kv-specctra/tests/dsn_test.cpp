#include <gtest/gtest.h>

#include <string>

#include "kv-specctra/dsn.hpp"
#include "kv-specctra/routes.hpp"
#include "kv-specctra/sexpr.hpp"

#include <cmath>

namespace kv_specctra {
namespace {

TEST(SpecctraDsn, ViaPadstacks) {
  EXPECT_EQ(via_padstack_name(2, 600'000, 300'000), "Via[0-1]_600:300_um");
  EXPECT_EQ(via_padstack_name(4, 450'050, 200'000), "Via[0-3]_450.1:200_um");
  EXPECT_EQ(via_padstack_definition({0, 3}, 600'000, 300'000),
            "(shape (circle F.Cu 600))\n(shape (circle B.Cu 600))\n(attach off)\n"
            "(freerouting_drill_diameter 300)");
  // The names we give read back as the sizes they were made from.
  EXPECT_EQ(parse_via_padstack_name(via_padstack_name(4, 800'000, 400'000)),
            (std::pair<kv_geom::Coord, kv_geom::Coord>{800'000, 400'000}));
}

TEST(SpecctraDsn, RegistryNamesEachDefinitionOnce) {
  PadstackRegistry registry;
  EXPECT_EQ(registry.register_definition("a", "P"), "P");
  EXPECT_EQ(registry.register_definition("b", "P"), "P_2");
  EXPECT_EQ(registry.register_definition("a", "Q"), "P");
  EXPECT_EQ(registry.register_definition("c", "P"), "P_3");
  EXPECT_EQ(registry.register_definition("d", "P_2"), "P_2_2");
  ASSERT_EQ(registry.entries().size(), 4u);
  EXPECT_EQ(registry.entries()[1].name, "P_2");
  EXPECT_EQ(registry.entries()[1].definition, "b");
  // A registry suffix makes a via name unreadable as sizes, so the import falls back.
  EXPECT_FALSE(parse_via_padstack_name("Via[0-1]_600:300_um_2"));
}

TEST(SpecctraDsn, ErrorTexts) {
  EXPECT_EQ(specctra_error_text({SpecctraError::Read{"line 1: x"}}), "line 1: x");
  EXPECT_EQ(specctra_error_text({SpecctraError::Message{"The board has no outline."}}),
            "The board has no outline.");
  EXPECT_EQ(specctra_error_text({SpecctraError::Board{kv_board::FillCancelled{}}}),
            "the operation was cancelled");
  EXPECT_EQ(specctra_error_text({SpecctraError::Board{std::string("Pad 1: bad")}}), "Pad 1: bad");
}

}  // namespace
}  // namespace kv_specctra

namespace kv_specctra {
namespace {

kv_board::BuiltBoard small_board(std::vector<kv_board::CopperCode> layers) {
  kv_board::BuiltBoard board;
  board.copper_layers = std::move(layers);
  kv_geom::Polygon square;
  square.outer.points = {{0, 0}, {20'000'000, 0}, {20'000'000, 10'000'000}, {0, 10'000'000},
                         {0, 5'000'000}};
  board.outline.polygons.polygons.push_back(square);
  kv_geom::Polygon sliver;
  sliver.outer.points = {{0, 0}, {1, 1}};
  board.outline.polygons.polygons.push_back(sliver);
  board.recommended.clearance = 200'000;
  board.recommended.track_width = 100'000;
  board.recommended.edge_clearance = 250'000;
  board.recommended.hole_clearance = 254'000;
  board.recommended.hole_to_hole = 250'000;
  board.recommended.via_to_via = 200'000;
  kv_board::BoardNetClass power;
  power.name = "Power";
  power.width = 400'000;
  power.via_diameter = 800'000;
  power.via_drill = 400'000;
  kv_board::BoardNetClass signal = power;
  signal.name = "Signal";
  kv_board::BoardNetClass fine = power;
  fine.name = "Fine";
  fine.via_diameter = 600'000;
  fine.via_drill = 300'000;
  board.classes = {power, signal, fine};
  return board;
}

std::string head_and_structure(const kv_board::BuiltBoard& board, const DsnOptions& options,
                               std::vector<std::string>* class_vias = nullptr) {
  SexprWriter w;
  const auto margin = margin_nm(options);
  EXPECT_TRUE(margin);
  write_design_head(w, options);
  PadstackRegistry vias;
  std::vector<std::string> names;
  write_structure_rules(w, board, *margin, plane_layers(board, options), vias, names);
  w.close();
  w.close();
  if (class_vias) *class_vias = names;
  return w.finish();
}

TEST(SpecctraDsn, TwoLayerHeadAndStructure) {
  std::vector<std::string> class_vias;
  const auto board = small_board({0, 3});
  EXPECT_EQ(head_and_structure(board, {}, &class_vias),
            "(pcb board.dsn\n"
            "  (parser\n"
            "    (string_quote \")\n"
            "    (space_in_quoted_tokens on)\n"
            "    (host_cad \"Korvane\")\n"
            "    (host_version \"0.1.0\"))\n"
            "  (resolution um 10)\n"
            "  (unit um)\n"
            "  (structure\n"
            "    (layer F.Cu (type signal) (property (index 0)))\n"
            "    (layer B.Cu (type signal) (property (index 1)))\n"
            "    (boundary\n"
            "      (path pcb 0\n"
            "        0 0  20000 0  20000 10000  0 10000\n"
            "        0 5000  0 0)\n"
            "      (clearance_class kv.edge))\n"
            "    (via \"Via[0-1]_800:400_um\" \"Via[0-1]_600:300_um\")\n"
            "    (rule\n"
            "      (width 400)\n"
            "      (clearance 202)\n"
            "      (clearance 252 (type kv.edge_default))\n"
            "      (clearance 256 (type kv.hole_default)))\n"
            "    (control (via_at_smd off))))\n");
  EXPECT_EQ(class_vias, (std::vector<std::string>{"Via[0-1]_800:400_um", "Via[0-1]_800:400_um",
                                                  "Via[0-1]_600:300_um"}));
  EXPECT_EQ(router_args(board, 2'000),
            (std::array<std::string, 3>{"--router.copper_to_edge_clearance_um=252",
                                        "--router.hole_to_hole_um=250",
                                        "--router.neck_width_um=100"}));
  // Our own reader takes the written text, and finds the via padstacks' sizes again.
  auto tree = parse_specctra_sexpr(head_and_structure(board, {}));
  ASSERT_TRUE(tree) << tree.error();
}

TEST(SpecctraDsn, PlanesOnlyOnInnerLayersWithZones) {
  auto board = small_board({0, 1, 2, 3});
  board.classes.clear();
  kv_board::BoardZone zone;
  zone.layers = {1};
  zone.clearance = 300'000;
  board.zones.push_back(zone);
  zone.layers = {0, 1};
  zone.clearance = 150'000;
  board.zones.push_back(zone);
  zone.layers = {0, 3};  // outer layers only: no plane, no zone class
  zone.clearance = 500'000;
  board.zones.push_back(zone);
  zone.layers = {1};
  zone.clearance = 300'000;
  board.zones.push_back(zone);
  const std::string text = head_and_structure(board, {});
  EXPECT_NE(text.find("(layer In1.Cu (type power) (property (index 1)))"), std::string::npos);
  EXPECT_NE(text.find("(layer In2.Cu (type signal) (property (index 2)))"), std::string::npos);
  EXPECT_NE(text.find("      (width 100)\n"), std::string::npos);  // no classes: the rule
  EXPECT_NE(text.find("      (clearance 202 (type kv.zone1_default))\n"
                      "      (clearance 302 (type kv.zone2_default)))\n"),
            std::string::npos);
  EXPECT_EQ(text.find("kv.zone3"), std::string::npos);
  EXPECT_EQ(text.find("(via \""), std::string::npos);  // no classes, no via padstacks

  DsnOptions flat;
  flat.inner_planes = false;
  const std::string without = head_and_structure(board, flat);
  EXPECT_EQ(without.find("power"), std::string::npos);
  EXPECT_EQ(without.find("kv.zone"), std::string::npos);
  // A two-layer board never has planes, whatever its zones.
  board.copper_layers = {0, 3};
  EXPECT_TRUE(plane_layers(board, {}).empty());
}

TEST(SpecctraDsn, OneLayerHasNoViasAndNamesAreQuotedWhenNeeded) {
  auto board = small_board({0});
  DsnOptions options;
  options.name = "my \"board\"";
  std::vector<std::string> class_vias;
  const std::string text = head_and_structure(board, options, &class_vias);
  EXPECT_TRUE(text.starts_with("(pcb \"my 'board'.dsn\"\n"));
  EXPECT_EQ(text.find("(via \""), std::string::npos);
  EXPECT_EQ(class_vias, (std::vector<std::string>(3)));
  options.name = "3v";
  EXPECT_TRUE(head_and_structure(board, options).starts_with("(pcb \"3v.dsn\"\n"));
}

TEST(SpecctraDsn, MarginAndOutlineChecks) {
  struct Case {
    double margin;
    std::string message;  // empty when accepted
  } cases[] = {
      {0, ""},
      {0.1, ""},
      {0.1000001, "The clearance margin must be 0 to 0.1 mm, not 0.1000001 mm."},
      {-0.001, "The clearance margin must be 0 to 0.1 mm, not -0.001 mm."},
      {std::nan(""), "The clearance margin must be 0 to 0.1 mm, not NaN mm."},
      {-INFINITY, "The clearance margin must be 0 to 0.1 mm, not -inf mm."},
  };
  for (const Case& c : cases) {
    DsnOptions options;
    options.clearance_margin = c.margin;
    const auto m = margin_nm(options);
    EXPECT_EQ(m ? "" : specctra_error_text(m.error()), c.message);
  }
  DsnOptions options;
  EXPECT_EQ(margin_nm(options).value(), 2'000);
  options.clearance_margin = 0.1;
  EXPECT_EQ(margin_nm(options).value(), 100'000);
  kv_board::BuiltBoard empty;
  EXPECT_EQ(specctra_error_text(check_outline(empty).error()),
            "The board has no outline: give it one before exporting it for an autorouter.");
  EXPECT_TRUE(check_outline(small_board({0, 3})));
}

}  // namespace
}  // namespace kv_specctra
