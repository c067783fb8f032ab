#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kv-kicad/import/classes.hpp"
#include "kv-kicad/index/mod.hpp"

namespace kv_kicad {
namespace {

std::vector<std::string> project_classes_note_texts(const std::vector<KicadNote>& notes) {
  std::vector<std::string> out;
  for (const auto& n : notes) out.push_back(std::to_string(n.level) + " " + n.text);
  return out;
}

TEST(KicadNetClasses, IdsSizesAssignmentsAndConflicts) {
  ProjectSettings s;
  s.classes = {
      {"Default", 0.2, 0.25, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"USB", std::nullopt, 0.2000004, 0.6, 0.6, 0.2, std::nullopt},
      {"usb", std::nullopt, 0.2000005, 0.6, 0.3, 0.2, 0.15},
      {"USB", 1.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"Power", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"I2C", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  s.assignments = {{"Default", "GND"},   {"USB", "USB_D?"}, {"usb", "A B*"},  {"I2C", "/SDA"},
                   {"USB", "/SDA"},      {"I2C", "/SDA"},   {"Nope", "X"},    {"I2C", "***?*"},
                   {"I2C", "\x01\x02*"}};
  NetNameMap nets;
  std::vector<KicadNote> notes;
  const auto classes = import_net_classes(s, nets, notes);
  ASSERT_EQ(classes.size(), 4u);
  EXPECT_EQ(classes[0].id, "default");
  EXPECT_TRUE(classes[0].nets.empty());
  EXPECT_EQ(classes[0].width, kv_model::expr_number(0.25));
  EXPECT_EQ(classes[1].id, "usb");
  EXPECT_EQ(classes[1].clearance, std::nullopt);
  EXPECT_EQ(classes[1].width, kv_model::expr_number(0.2));
  EXPECT_EQ(classes[1].via, std::nullopt);  // the drill isn't smaller than the diameter
  EXPECT_EQ(classes[1].pair, std::nullopt);  // a width without a gap
  EXPECT_EQ(classes[1].nets, std::vector<std::string>{"USB_D?"});
  EXPECT_EQ(classes[2].id, "usb_2");
  EXPECT_EQ(classes[2].width, kv_model::expr_number(0.200001));
  ASSERT_TRUE(classes[2].via);
  EXPECT_EQ(classes[2].via->drill, kv_model::expr_number(0.3));
  EXPECT_EQ(classes[2].via->diameter, kv_model::expr_number(0.6));
  ASSERT_TRUE(classes[2].pair);
  EXPECT_EQ(classes[2].pair->gap, kv_model::expr_number(0.15));
  EXPECT_EQ(classes[2].nets, std::vector<std::string>{"A_B*"});
  EXPECT_EQ(classes[3].id, "i2c");
  const std::string sda = nets.design_name("/SDA");
  // Control characters of a pattern become "_", as in net names.
  EXPECT_EQ(classes[3].nets, (std::vector<std::string>{sda, "***?*", "__*"}));
  const auto texts = project_classes_note_texts(notes);
  ASSERT_EQ(texts.size(), 2u) << ::testing::PrintToString(texts);
  EXPECT_EQ(texts[0], "1 `/SDA` is in net classes `i2c` and `usb`; Korvane keeps it in `i2c`");
  EXPECT_EQ(texts[1], "0 net class `power` has no nets and wasn't imported");
}

TEST(KicadNetClasses, ProjectFootprintTable) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("kv_fptable_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::uint64_t budget = 0;
  std::vector<KicadNote> notes;
  EXPECT_TRUE(read_project_fp_lib_table(folder, budget, notes).empty());
  EXPECT_TRUE(notes.empty());
  std::ofstream(folder / "fp-lib-table") << R"((fp_lib_table
    (lib (name "Mine") (type "KiCad") (uri "${KIPRJMOD}/lib.pretty"))
    (lib (name "Std") (type "KiCad") (uri "${KICAD6_FOOTPRINT_DIR}/Resistor_SMD.pretty"))
    (lib (name "Rel") (type "KiCad") (uri "rel.pretty"))
    (lib (name "Unset") (type "KiCad") (uri "${KV_SURELY_UNSET_VARIABLE}/x.pretty"))))";
  const auto libs = read_project_fp_lib_table(folder, budget, notes);
  EXPECT_TRUE(notes.empty());
  ASSERT_EQ(libs.size(), 2u);
  EXPECT_EQ(libs.at("Mine").lexically_normal(), (folder / "lib.pretty").lexically_normal());
  EXPECT_EQ(libs.at("Rel").lexically_normal(), (folder / "rel.pretty").lexically_normal());
  std::ofstream(folder / "fp-lib-table") << "(sym_lib_table";
  EXPECT_TRUE(read_project_fp_lib_table(folder, budget, notes).empty());
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(notes[0].text.starts_with("the project's fp-lib-table couldn't be read: "));
  EXPECT_EQ(notes[0].level, NOTE_WARNING);
  fs::remove_all(folder);
}

TEST(KicadNetClasses, DesignCheckError) {
  kv_model::ModelErrors errors = kv_model::ModelErrors::single("nets[0]", "the name is empty");
  EXPECT_EQ(design_check_error(errors),
            "the imported design doesn't pass Korvane's checks: " + kv_model::to_string(errors));
}

}  // namespace
}  // namespace kv_kicad

namespace kv_kicad {
namespace {

TEST(SchematicFootprints, PlainNamesOnly) {
  const std::pair<std::string, bool> names[] = {
      {"R_0603", true}, {"", false},      {"..", false},  {".", false},
      {"../x", false},  {"a/b", false},   {"a\\b", false}, {"C:x", false},
      {"..x", true},    {std::string("a\0b", 3), false}};
  for (const auto& [name, plain] : names) EXPECT_EQ(is_plain_footprint_name(name), plain) << name;
}

TEST(SchematicFootprints, FromTheIndexFirstThenTheProjectsLibraries) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("kv_schfp_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder / "lib.pretty");
  const std::string pad_only =
      R"((footprint "X" (layer "F.Cu") (pad "1" smd rect (at 0 0) (size 1 1) (layers "F.Cu"))))";
  std::ofstream(folder / "lib.pretty" / "X.kicad_mod") << pad_only;
  std::ofstream(folder / "lib.pretty" / "Broken.kicad_mod") << "(footprint";
  // A file beside the library that a name with "../" would reach.
  std::ofstream(folder / "Secret.kicad_mod") << pad_only;
  const ProjectLibraries libs{{"MyLib", folder / "lib.pretty"},
                              {"Resistor_SMD", folder / "lib.pretty"}};
  std::uint64_t budget = 0;
  auto found = find_schematic_footprint(nullptr, libs, "MyLib:X", budget);
  ASSERT_TRUE(std::holds_alternative<KicadLibraryFootprint>(found));
  EXPECT_EQ(std::get<KicadLibraryFootprint>(found).library, "MyLib");
  EXPECT_TRUE(std::holds_alternative<FootprintNotFound>(
      find_schematic_footprint(nullptr, libs, "MyLib:../Secret", budget)));
  EXPECT_TRUE(std::holds_alternative<FootprintNotFound>(
      find_schematic_footprint(nullptr, libs, "MyLib:Missing", budget)));
  EXPECT_TRUE(std::holds_alternative<FootprintNotFound>(
      find_schematic_footprint(nullptr, libs, "Other:X", budget)));
  EXPECT_TRUE(std::holds_alternative<FootprintNotFound>(
      find_schematic_footprint(nullptr, libs, "X", budget)));
  auto broken = find_schematic_footprint(nullptr, libs, "MyLib:Broken", budget);
  ASSERT_TRUE(std::holds_alternative<FootprintFailure>(broken));
  EXPECT_TRUE(std::get<FootprintFailure>(broken).error.ends_with(
      "Broken.kicad_mod: line 1: the file ends inside 1 unclosed list"))
      << std::get<FootprintFailure>(broken).error;
#ifdef KV_KICAD_INDEX_FILE
  // KiCad's own footprint wins over a project library of the same name.
  auto index = load_kicad_index(KV_KICAD_INDEX_FILE);
  ASSERT_TRUE(index) << index.error().to_text();
  std::ofstream(folder / "lib.pretty" / "R_0603_1608Metric.kicad_mod") << pad_only;
  auto kicad = find_schematic_footprint(&*index, libs, "Resistor_SMD:R_0603_1608Metric", budget);
  ASSERT_TRUE(std::holds_alternative<KicadLibraryFootprint>(kicad));
  EXPECT_EQ(std::get<KicadLibraryFootprint>(kicad).footprint.pads.size(), 2u);
#endif
  fs::remove_all(folder);
}

}  // namespace
}  // namespace kv_kicad
