// The .kicad_pro document, read back by nlohmann-json (ordered) as the oracle
// of its text, member order and values.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kv-kicad/export/project.hpp"
#include "kv-kicad/uuid.hpp"

namespace kv_kicad {
namespace {

using ordered = nlohmann::ordered_json;

std::vector<std::string> export_settings_keys(const ordered& object) {
  std::vector<std::string> out;
  for (const auto& item : object.items()) out.push_back(item.key());
  return out;
}

ordered parse(const kv_json::Value& settings) {
  const std::string text = kicad_project_text(settings);
  EXPECT_TRUE(text.ends_with("}\n"));
  return ordered::parse(text);
}

kv_board::BuiltBoard classed_board() {
  kv_board::BuiltBoard b;
  b.minimum.clearance = 127'000;
  b.minimum.track_width = 127'000;
  b.minimum.via_drill = 300'000;
  b.minimum.drill = 200'000;
  b.minimum.via_diameter = 600'000;
  b.minimum.via_annular_ring = 150'000;
  b.minimum.hole_to_hole = 500'000;
  b.minimum.via_to_via = 254'000;
  b.minimum.hole_clearance = 0;
  b.minimum.edge_clearance = 1'000'000;
  b.minimum.silk_width = 150'000;
  b.minimum.silk_text_height = 1'000'000;
  auto cls = [](std::string name, kv_geom::Coord width, kv_geom::Coord dia, kv_geom::Coord drill) {
    kv_board::BoardNetClass c;
    c.name = std::move(name);
    c.width = width;
    c.via_diameter = dia;
    c.via_drill = drill;
    return c;
  };
  b.classes = {cls("default", 250'000, 600'000, 300'000), cls("power", 500'000, 800'000, 400'000),
               cls("usb", 250'000, 800'000, 300'000), cls("Default", 300'000, 600'000, 300'000)};
  b.classes[1].clearance = 300'000;
  b.classes[2].pair = kv_board::PairRules{200'000, 150'000};
  b.nets = {{"D+", 2}, {"GND", 0}, {"VBUS", 1}, {"VCC", 1}, {"X", 3}};
  return b;
}

TEST(ProjectSettingsTest, MemberOrderPathByPath) {
  const auto board = classed_board();
  const ordered doc = parse(kicad_project_settings("demo", &board, {{"VCC", "+5V"}},
                                                   {{"uuid-root", "Root"}, {"uuid-1", "Sheet1"}}));
  EXPECT_EQ(export_settings_keys(doc), (std::vector<std::string>{"board", "boards", "cvpcb", "libraries", "meta",
                                                 "net_settings", "pcbnew", "schematic", "sheets",
                                                 "text_variables"}));
  EXPECT_EQ(export_settings_keys(doc["board"]), (std::vector<std::string>{"3dviewports", "design_settings",
                                                          "layer_pairs", "layer_presets", "viewports"}));
  const ordered& ds = doc["board"]["design_settings"];
  EXPECT_EQ(export_settings_keys(ds), (std::vector<std::string>{"defaults", "diff_pair_dimensions", "drc_exclusions",
                                                "meta", "rule_severities", "rules", "track_widths",
                                                "via_dimensions"}));
  EXPECT_EQ(export_settings_keys(ds["rules"]),
            (std::vector<std::string>{
                "max_error", "min_clearance", "min_connection", "min_copper_edge_clearance",
                "min_groove_width", "min_hole_clearance", "min_hole_to_hole",
                "min_microvia_diameter", "min_microvia_drill", "min_resolved_spokes",
                "min_silk_clearance", "min_text_height", "min_text_thickness",
                "min_through_hole_diameter", "min_track_width", "min_via_annular_width",
                "min_via_diameter", "solder_mask_to_copper_clearance",
                "use_height_for_length_calcs"}));
  EXPECT_EQ(ds["rules"]["min_clearance"], 0.127);
  EXPECT_EQ(ds["rules"]["min_hole_to_hole"], 0.254) << "the smaller of hole and via spacing";
  EXPECT_EQ(ds["rules"]["min_through_hole_diameter"], 0.2);
  EXPECT_EQ(ds["rules"]["min_copper_edge_clearance"], 1.0);
  EXPECT_TRUE(ds["rules"]["min_resolved_spokes"].is_number_integer());
  EXPECT_EQ(ds["track_widths"], ordered::parse("[0.0, 0.25, 0.3, 0.5]"));
  EXPECT_EQ(ds["via_dimensions"],
            ordered::parse(R"([{"diameter":0.0,"drill":0.0},{"diameter":0.6,"drill":0.3},)"
                           R"({"diameter":0.8,"drill":0.3},{"diameter":0.8,"drill":0.4}])"));
  EXPECT_EQ(export_settings_keys(doc["pcbnew"]["last_paths"]),
            (std::vector<std::string>{"gencad", "idf", "netlist", "plot", "pos_files",
                                      "specctra_dsn", "step", "svg", "vrml"}));
  EXPECT_EQ(doc["meta"]["filename"], "demo.kicad_pro");
  EXPECT_EQ(doc["sheets"], ordered::parse(R"([["uuid-root","Root"],["uuid-1","Sheet1"]])"));

  const ordered& classes = doc["net_settings"]["classes"];
  ASSERT_EQ(classes.size(), 4u);
  EXPECT_EQ(export_settings_keys(classes[0]),
            (std::vector<std::string>{"bus_width", "clearance", "diff_pair_gap", "diff_pair_via_gap",
                                      "diff_pair_width", "line_style", "microvia_diameter",
                                      "microvia_drill", "name", "pcb_color", "priority",
                                      "schematic_color", "track_width", "via_diameter", "via_drill",
                                      "wire_width"}));
  std::vector<std::string> names;
  std::vector<long long> priorities;
  for (const auto& c : classes) {
    names.push_back(c["name"]);
    priorities.push_back(c["priority"]);
  }
  // "default" is written "Default"; the class really named "Default" gets the next free name.
  EXPECT_EQ(names, (std::vector<std::string>{"Default", "power", "usb", "Default_2"}));
  EXPECT_EQ(priorities, (std::vector<long long>{2147483647, 0, 1, 2}));
  EXPECT_EQ(classes[0]["clearance"], 0.127) << "a class without its own takes the minimum";
  EXPECT_EQ(classes[1]["clearance"], 0.3);
  EXPECT_EQ(classes[1]["diff_pair_width"], 0.5);
  EXPECT_EQ(classes[1]["diff_pair_gap"], 0.25);
  EXPECT_EQ(classes[2]["diff_pair_width"], 0.2);
  EXPECT_EQ(classes[2]["diff_pair_gap"], 0.15);
  EXPECT_EQ(doc["net_settings"]["netclass_assignments"],
            ordered::parse(R"({"D+":["usb"],"VBUS":["power"],"+5V":["power"],"X":["Default_2"]})"));
  EXPECT_EQ(export_settings_keys(doc["net_settings"]["netclass_assignments"]),
            (std::vector<std::string>{"D+", "VBUS", "+5V", "X"}));
}

TEST(ProjectSettingsTest, WithoutABoard) {
  const ordered doc = parse(kicad_project_settings("demo", nullptr, {}, {}));
  const ordered& ds = doc["board"]["design_settings"];
  EXPECT_TRUE(ds["rules"].is_object() && ds["rules"].empty());
  EXPECT_TRUE(doc["net_settings"]["netclass_assignments"].empty());
  EXPECT_EQ(ds["track_widths"], ordered::parse("[0.0, 0.25]"));
  EXPECT_EQ(ds["via_dimensions"],
            ordered::parse(R"([{"diameter":0.0,"drill":0.0},{"diameter":0.6,"drill":0.3}])"));
  const ordered& c = doc["net_settings"]["classes"][0];
  EXPECT_EQ(c["name"], "Default");
  EXPECT_EQ(c["priority"], 2147483647);
  EXPECT_EQ(c["diff_pair_width"], 0.25);
  EXPECT_TRUE(doc["sheets"].is_array() && doc["sheets"].empty());
  EXPECT_TRUE(doc["net_settings"]["net_colors"].is_null());
  // Whole doubles keep a ".0"; the layout is two spaces per level.
  const std::string text = kicad_project_text(kicad_project_settings("demo", nullptr, {}, {}));
  EXPECT_NE(text.find("\"silk_text_size_h\": 1.0,"), std::string::npos);
  EXPECT_NE(text.find("\n  \"boards\": [],\n"), std::string::npos) << text.substr(0, 300);
}

}  // namespace
}  // namespace kv_kicad

namespace kv_kicad {
namespace {

TEST(SchematicRecordsTest, SheetFiles) {
  const std::vector<SheetSpec> one{{1, "A4"}};
  const auto root = sheet_files(one, false, "board", "board.kicad_sch", "root-uuid", 9);
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(root[0], (SheetFile{"board.kicad_sch", "root-uuid", "Root", std::nullopt, "A4", 1}));
  const std::vector<SheetSpec> three{{1, "A4"}, {2, "A3"}, {3, "A4"}};
  const auto many = sheet_files(three, true, "board", "board.kicad_sch", "root-uuid", 9);
  ASSERT_EQ(many.size(), 3u);
  EXPECT_EQ(many[2].file, "board-3.kicad_sch");
  EXPECT_EQ(many[2].name, "Sheet3");
  EXPECT_EQ(many[2].file_uuid, stable_uuid(9, "sheet/file/3"));
  EXPECT_EQ(many[2].sheet_uuid, stable_uuid(9, "sheet/3"));
  EXPECT_EQ(many[1].paper, "A3");
}

TEST(SchematicRecordsTest, GeneratedPins) {
  using kv_library::ElectricalType;
  const std::vector<PlacedPin> pins{{"1", "IN", {12, 10}, {10, 10}, 0},
                                    {"2", "EN", {20, 8}, {20, 5.46}, 3},
                                    {"3", "", {20, 12}, {22, 12}, 1}};
  const std::vector<ElectricalType> types{ElectricalType::input, ElectricalType::power_in,
                                          ElectricalType::no_connect};
  const std::vector<bool> shown{false, false, false};
  const std::set<std::string, std::less<>> overbar{"2", "3"};
  struct Row {
    SymbolPlacement placement;
    double a0, a1;
    double x0;
  };
  const Row rows[] = {{{{10, 10}, false, 0}, 0, 90, 2},
                      {{{10, 10}, false, 1}, 270, 0, 0},
                      {{{10, 10}, true, 0}, 180, 90, -2}};
  for (const Row& row : rows) {
    const auto k = generated_pins(pins, types, shown, row.placement, overbar);
    ASSERT_EQ(k.size(), 3u);
    EXPECT_EQ(k[0].position.angle, row.a0);
    EXPECT_EQ(k[1].position.angle, row.a1);
    EXPECT_EQ(k[0].position.x, row.x0);
  }
  const auto k = generated_pins(pins, types, shown, {{10, 10}, false, 0}, overbar);
  EXPECT_EQ(k[1].name, "~{EN}");
  EXPECT_EQ(k[1].length, 2.54);
  EXPECT_EQ(k[2].name, "") << "an empty label stays empty under an overbar";
  EXPECT_EQ(k[0].graphic_style, "line");
  const std::vector<bool> hidden{false, true, true};
  const auto h = generated_pins(pins, types, hidden, {{10, 10}, false, 0}, overbar);
  EXPECT_EQ(h[1].electrical_type, KicadPinType::Passive) << "a hidden power input";
  EXPECT_EQ(h[2].electrical_type, KicadPinType::NoConnect);
  EXPECT_TRUE(h[2].hide);

  const std::set<StackedPinKey3> export_settings_keys{{20000, 8000, "EN"}};
  EXPECT_EQ(stacked_pin_flags(pins, {"1", "2"}, export_settings_keys), (std::vector<bool>{false, true, false}));
}

}  // namespace
}  // namespace kv_kicad
