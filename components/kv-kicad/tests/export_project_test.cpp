// The rule file and the 3D model paths of the project export.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kv-kicad/export/project.hpp"

namespace kv_kicad {
namespace {

TEST(DesignRulesTest, VersionLineAloneUnlessHolesNeedMoreRoomThanVias) {
  struct Row {
    kv_geom::Coord hole_to_hole, via_to_via;
    std::string text;
  };
  const std::string rule_head =
      "(version 1)\n(rule \"Hole to hole\"\n\t(condition \"A.Type != 'Via' || B.Type != "
      "'Via'\")\n\t(constraint hole_to_hole (min ";
  const Row rows[] = {
      {500'000, 254'000, rule_head + "0.5mm)))\n"},
      {1'000'000, 254'000, rule_head + "1mm)))\n"},
      {254'000, 200'000, rule_head + "0.254mm)))\n"},
      {254'000, 254'000, "(version 1)\n"},
      {200'000, 254'000, "(version 1)\n"},
  };
  for (const Row& row : rows) {
    kv_board::BuiltBoard board;
    board.minimum.hole_to_hole = row.hole_to_hole;
    board.minimum.via_to_via = row.via_to_via;
    EXPECT_EQ(kicad_design_rules_text(&board), row.text) << row.hole_to_hole;
  }
  EXPECT_EQ(kicad_design_rules_text(nullptr), "(version 1)\n");
  EXPECT_EQ(plain_decimal(0.000001), "0.000001");
  EXPECT_EQ(plain_decimal(-0.0), "0");
  EXPECT_EQ(plain_decimal(12.0), "12");
}

TEST(ModelPathTest, KicadVariablesAndVrml) {
  struct Row {
    std::string_view path, written;
  };
  const Row rows[] = {
      {"${KICAD6_3DMODEL_DIR}/lib.3dshapes/part.wrl", "${KICAD10_3DMODEL_DIR}/lib.3dshapes/part.step"},
      {"${KISYS3DMOD}/lib.3dshapes/part.step", "${KICAD10_3DMODEL_DIR}/lib.3dshapes/part.step"},
      {"$(KICAD7_3DMODEL_DIR)/x.WRL", "${KICAD10_3DMODEL_DIR}/x.step"},
      {"${KICAD_3DMODEL_DIR}/x.step", "${KICAD10_3DMODEL_DIR}/x.step"},
      {"${KICADX_3DMODEL_DIR}/x.step", "${KICADX_3DMODEL_DIR}/x.step"},
      {"${MY_MODELS}/x.step", "${MY_MODELS}/x.step"},
      {"${KICAD6_3DMODEL_DIR", "${KICAD6_3DMODEL_DIR"},
      {"/abs/nowhere/x.step", "/abs/nowhere/x.step"},
  };
  for (const Row& row : rows) {
    std::vector<ModelCopy> copies;
    std::vector<KicadNote> notes;
    EXPECT_EQ(export_model_path(row.path, std::nullopt, copies, notes), std::string(row.written))
        << row.path;
    EXPECT_TRUE(copies.empty());
    EXPECT_TRUE(notes.empty());
  }
}

TEST(ModelPathTest, RelativeModelsAreGatheredUnderUniqueNames) {
  const auto folder = std::filesystem::temp_directory_path() / "kv-kicad-model-paths";
  std::filesystem::remove_all(folder);
  for (const char* dir : {"a", "b", "c"}) {
    std::filesystem::create_directories(folder / "lib" / dir);
    std::ofstream(folder / "lib" / dir / "body.step") << dir;
  }
  std::ofstream(folder / "secret.step") << "outside";
  const std::optional<std::filesystem::path> library = folder / "lib";
  std::vector<ModelCopy> copies;
  std::vector<KicadNote> notes;
  EXPECT_EQ(export_model_path("a/body.step", library, copies, notes), "${KIPRJMOD}/3d/body.step");
  EXPECT_EQ(export_model_path("./a//body.step", library, copies, notes), "${KIPRJMOD}/3d/body.step");
  EXPECT_EQ(export_model_path("b/body.step", library, copies, notes), "${KIPRJMOD}/3d/2-body.step");
  EXPECT_EQ(export_model_path("c/body.step", library, copies, notes), "${KIPRJMOD}/3d/3-body.step");
  ASSERT_EQ(copies.size(), 3u);
  EXPECT_EQ(copies[1].name, "2-body.step");
  EXPECT_EQ(copies[1].source, *library / "b/body.step");
  EXPECT_TRUE(notes.empty());

  // Missing, without a library folder, or leaving the folder: none, one note each.
  EXPECT_EQ(export_model_path("d/body.step", library, copies, notes), std::nullopt);
  EXPECT_EQ(export_model_path("d/body.step", library, copies, notes), std::nullopt);
  EXPECT_EQ(export_model_path("a/body.step", std::nullopt, copies, notes), std::nullopt);
  EXPECT_EQ(export_model_path("../secret.step", library, copies, notes), std::nullopt);
  EXPECT_EQ(copies.size(), 3u) << "nothing from outside the library folder is copied";
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].text,
            "the 3D model d/body.step isn't in the library folder, so its footprint has no model");
  EXPECT_EQ(notes[0].level, NOTE_INFO);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kv_kicad
