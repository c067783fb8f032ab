// The package's file kinds, planned lists, file functions and file splits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv-fab/files.hpp"

namespace kv_fab {
namespace {

using K = PackageFileKind;

// A profile naming every board file "{board}-<key>", the read-me inside or
// beside the archive, and, when asked, an assembly service.
kv_fabs::Profile files_profile_with(bool readme_in_archive, bool assembles,
                              std::string readme = "README.txt") {
  kv_fabs::Profile p;
  for (std::uint8_t k = 0; k <= static_cast<std::uint8_t>(kv_fabs::FileKey::IpcD356); ++k) {
    const auto key = static_cast<kv_fabs::FileKey>(k);
    p.outputs.files[key] = "{board}-" + std::string(kv_fabs::word(key));
  }
  p.outputs.package.archive = "{board}.zip";
  p.outputs.package.readme = std::move(readme);
  p.outputs.package.readme_in_archive = readme_in_archive;
  if (assembles) {
    kv_fabs::Assembly a;
    a.services.emplace_back();
    a.services.back().id = "smt";
    a.bom.file = "{board}-BOM.csv";
    a.cpl.file = "{board}-CPL.csv";
    p.assembly = a;
  }
  return p;
}

std::vector<K> kinds(const std::vector<PlannedFile>& files) {
  std::vector<K> out;
  for (const auto& f : files) out.push_back(f.kind);
  return out;
}

TEST(Files, Titles) {
  EXPECT_EQ(title(K::TopCopper), "Top copper");
  EXPECT_EQ(title(K::NonPlatedHoles), "Non-plated holes");
  EXPECT_EQ(title(K::TestNetlist), "Test netlist");
  EXPECT_EQ(title(K::PickAndPlace), "Pick and place");
  EXPECT_EQ(package_file_kind(17u), K::PickAndPlace);
  EXPECT_EQ(package_file_kind(18u), std::nullopt);
  EXPECT_EQ(file_key(K::ReadMe), std::nullopt);
  // The board files share their numbers with the profile's keys.
  EXPECT_EQ(file_key(K::TestNetlist), kv_fabs::FileKey::IpcD356);
  EXPECT_EQ(package_file_kind(kv_fabs::FileKey::EdgeCuts), K::BoardOutline);
}

TEST(Files, FileSets) {
  const struct {
    const char* what;
    FileSetInput input;
    bool readme_inside;
    bool assembles;
    std::vector<K> archive;
    std::vector<K> beside;
  } cases[] = {
      {"2 layers, both kinds of hole, bare board",
       {"b", 2, true, true, false, false},
       true,
       true,
       {K::TopCopper, K::BottomCopper, K::TopSolderMask, K::BottomSolderMask, K::TopSilkscreen,
        K::BottomSilkscreen, K::BoardOutline, K::PlatedHoles, K::NonPlatedHoles, K::DrillMap,
        K::TestNetlist, K::ReadMe},
       {}},
      {"4 layers, assembly at a house that assembles, read-me beside",
       {"b", 4, true, false, true, false},
       false,
       true,
       {K::TopCopper, K::InnerCopper1, K::InnerCopper2, K::BottomCopper, K::TopSolderMask,
        K::BottomSolderMask, K::TopSilkscreen, K::BottomSilkscreen, K::TopPaste, K::BottomPaste,
        K::BoardOutline, K::PlatedHoles, K::DrillMap, K::TestNetlist},
       {K::BillOfMaterials, K::PickAndPlace, K::ReadMe}},
      {"assembly ordered from a house that doesn't assemble",
       {"b", 2, false, false, true, false},
       true,
       false,
       {K::TopCopper, K::BottomCopper, K::TopSolderMask, K::BottomSolderMask, K::TopSilkscreen,
        K::BottomSilkscreen, K::TopPaste, K::BottomPaste, K::BoardOutline, K::TestNetlist,
        K::ReadMe},
       {}},
      {"1 layer with plated holes in its data and a stencil",
       {"b", 1, true, false, false, true},
       true,
       true,
       {K::TopCopper, K::TopSolderMask, K::TopSilkscreen, K::TopPaste, K::BoardOutline, K::DrillMap,
        K::TestNetlist, K::ReadMe},
       {}},
      {"1 layer, non-plated holes",
       {"b", 1, false, true, false, false},
       true,
       true,
       {K::TopCopper, K::TopSolderMask, K::TopSilkscreen, K::BoardOutline, K::NonPlatedHoles,
        K::DrillMap, K::TestNetlist, K::ReadMe},
       {}},
  };
  for (const auto& c : cases) {
    const PlannedFiles set = plan_file_set(files_profile_with(c.readme_inside, c.assembles), c.input);
    EXPECT_EQ(kinds(set.archive), c.archive) << c.what;
    EXPECT_EQ(kinds(set.beside), c.beside) << c.what;
  }
}

TEST(Files, Names) {
  FileSetInput in{" . Demo board! ", 2, true, true, true, false};
  PlannedFiles set = plan_file_set(files_profile_with(false, true), in);
  EXPECT_EQ(set.archive.front().name, "Demo-board-F.Cu");
  EXPECT_EQ(set.beside, (std::vector<PlannedFile>{{K::BillOfMaterials, "Demo-board-BOM.csv"},
                                                  {K::PickAndPlace, "Demo-board-CPL.csv"},
                                                  {K::ReadMe, "Demo-board-README.txt"}}));
  set = plan_file_set(files_profile_with(true, true), in);
  EXPECT_EQ(set.archive.back(), (PlannedFile{K::ReadMe, "README.txt"}));
  set = plan_file_set(files_profile_with(false, false, "{board}-notes.txt"), {"-.-", 2});
  EXPECT_EQ(set.beside, (std::vector<PlannedFile>{{K::ReadMe, "board-notes.txt"}}));
  EXPECT_EQ(set.archive.front().name, "board-F.Cu");
  set = plan_file_set(files_profile_with(true, false), {"__", 2});
  EXPECT_EQ(set.archive.front().name, "__-F.Cu");

  // A profile that leaves out the drill map and the test netlist.
  kv_fabs::Profile p = files_profile_with(true, false);
  p.outputs.files.erase(kv_fabs::FileKey::DrillMap);
  p.outputs.files.erase(kv_fabs::FileKey::IpcD356);
  set = plan_file_set(p, {"b", 2, true, true});
  EXPECT_EQ(kinds(set.archive),
            (std::vector<K>{K::TopCopper, K::BottomCopper, K::TopSolderMask, K::BottomSolderMask,
                            K::TopSilkscreen, K::BottomSilkscreen, K::BoardOutline, K::PlatedHoles,
                            K::NonPlatedHoles, K::ReadMe}));
}

TEST(Files, FileFunctions) {
  using kv_gerber::FileFunction;
  const struct {
    K kind;
    std::uint32_t layers;
    std::optional<std::string> text;  // the parsed function's text, or none
    const char* message;
  } cases[] = {
      {K::TopCopper, 1, "Copper,L1,Top", ""},
      {K::BottomCopper, 4, "Copper,L4,Bot", ""},
      {K::PlatedHoles, 2, "Plated,1,2,PTH", ""},
      {K::NonPlatedHoles, 1, "NonPlated,1,1,NPTH", ""},
      {K::InnerCopper2, 4, "Copper,L3,Inr", ""},
      {K::InnerCopper1, 2, std::nullopt, "a 2-layer board has no such file"},
      {K::BottomCopper, 1, std::nullopt, "a 1-layer board has no such file"},
      {K::TestNetlist, 4, std::nullopt, "a 4-layer board has no such file"},
      {K::ReadMe, 2, std::nullopt, "a 2-layer board has no such file"},
  };
  for (const auto& c : cases) {
    const auto got = package_file_function(c.kind, c.layers);
    if (c.text) {
      ASSERT_TRUE(got.has_value()) << title(c.kind) << ": " << got.error();
      EXPECT_EQ(got->text(), *c.text);
    } else {
      ASSERT_FALSE(got.has_value()) << title(c.kind);
      EXPECT_EQ(got.error(), c.message);
    }
  }
}

TEST(Files, CopperWordsAndTemplates) {
  EXPECT_EQ(describe_copper(2, 1.0, std::nullopt), "1 oz copper");
  EXPECT_EQ(describe_copper(2, 0.50, 0.5), "0.5 oz copper");
  EXPECT_EQ(describe_copper(4, 2.25, 0.5), "2.25 oz outer and 0.5 oz inner copper");
  EXPECT_EQ(describe_copper(4, -0.0, std::nullopt), "0 oz copper");
  EXPECT_EQ(expand_file_template("{board}{board}.{BOARD}", "x"), "xx.{BOARD}");
  EXPECT_EQ(expand_file_template("{board}", "{board}"), "{board}");
}

TEST(Files, SplitByName) {
  std::vector<PackageFile> files = {
      {"a.gbr", "1", K::TopCopper},
      {"A.gbr", "2", K::BottomCopper},
      {"b.csv", "3", K::BillOfMaterials},
      {"a.gbr", "4", K::TopSolderMask},
  };
  const auto [listed, others] =
      split_files_by_name(files, {{K::TopCopper, "a.gbr"}, {K::ReadMe, "c.txt"}});
  EXPECT_EQ(listed, (std::vector<PackageFile>{files[0], files[3]}));
  EXPECT_EQ(others, (std::vector<PackageFile>{files[1], files[2]}));
  const auto [none, all] = split_files_by_name({}, {});
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(all.empty());
}

// ---- the package read back and previewed ----

TEST(FilesReadBack, PlannedEntriesWithTheirKinds) {
  const PlannedFiles plan{{{K::TopCopper, "b-F_Cu.gbr"}, {K::ReadMe, "README.txt"}},
                          {{K::BillOfMaterials, "b-BOM.csv"}, {K::TopCopper, "b-BOM.csv"}}};
  std::vector<ArchiveEntry> entries = {{"b-F_Cu.gbr", "G04 top*"},
                                       {"__MACOSX/b-F_Cu.gbr", "x"},  // a tool's addition
                                       {"b-bom.csv", "wrong case"},
                                       {"b-BOM.csv", "bom"},
                                       {"b-F_Cu.gbr", "again"}};
  EXPECT_EQ(planned_package_files(entries, plan),
            (std::vector<PackageFile>{{"b-F_Cu.gbr", "G04 top*", K::TopCopper},
                                      {"b-BOM.csv", "bom", K::BillOfMaterials},
                                      {"b-F_Cu.gbr", "again", K::TopCopper}}));
  EXPECT_TRUE(planned_package_files({}, plan).empty());
  EXPECT_TRUE(planned_package_files(entries, {}).empty());
}

TEST(FilesReadBack, PreviewListsHoldBoardFilesOnly) {
  const std::vector<PackageFile> files = {
      {"top.gbr", "G04*", K::TopCopper},
      {"bad.gbr", std::string("G04 \xff\xfe*"), K::BottomCopper},  // not UTF-8
      {"outline.gbr", "G04 outline*", K::BoardOutline},
      {"board.ipc", "P  JOB", K::TestNetlist},
      {"README.txt", "read me", K::ReadMe},
      {"bom.csv", "Comment", K::BillOfMaterials},
      {"cpl.csv", "Designator", K::PickAndPlace},
  };
  using Text = std::pair<std::string_view, std::string_view>;
  EXPECT_EQ(preview_layer_texts(files), (std::vector<Text>{{"top.gbr", "G04*"},
                                                           {"outline.gbr", "G04 outline*"},
                                                           {"board.ipc", "P  JOB"}}));

  std::vector<RecognisedLayer> layers;
  layers.push_back({"outline.gbr", std::unexpected("unreadable")});  // failed, then read
  layers.push_back({"outline.gbr", LayerImage{kv_gerber::GerberImage{}}});
  layers.push_back({"top.gbr", std::unexpected("unreadable")});
  layers.push_back({"board.ipc", LayerImage{kv_gerber::Ipc356File{"JOB", {}}}});
  layers.push_back({"README.txt", LayerImage{kv_gerber::GerberImage{}}});
  const auto images = preview_layer_images(files, layers);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].file, &files[2]);
  EXPECT_EQ(images[0].kind, K::BoardOutline);
  EXPECT_EQ(images[0].image, &*layers[1].image);
  EXPECT_EQ(images[1].file, &files[3]);
  EXPECT_EQ(images[1].kind, K::TestNetlist);
  EXPECT_EQ(images[1].image, &*layers[3].image);
  EXPECT_TRUE(preview_layer_images(files, {}).empty());
}

}  // namespace
}  // namespace kv_fab
