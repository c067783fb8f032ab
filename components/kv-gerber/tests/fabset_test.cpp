// A fab set's files: their kind from the first characters and name, their layer from the
// name, and the layers the copper check, the preview and the verification take from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv-gerber/fabset.hpp"
#include "kv-gerber/gerber_reader.hpp"

namespace kv_gerber {
namespace {

constexpr Coord MM = 1'000'000;
const kv_geom::ArcTolerance TOL{.max_error = 200, .outside = false};

TEST(FabSet, SniffFabFile) {
  struct Case {
    std::string name;
    std::string content;
    FabFileKind kind;
  };
  const std::string far_fs = "G04 comment*\n%ADD10C,0.1*%\n" + std::string(5000, 'x') + "\n%FSLAX46Y46*%\n";
  const std::string far_no_percent = "G04 comment*\n" + std::string(5000, 'x') + "\n%FSLAX46Y46*%\n";
  // 4,096 characters of two bytes each: "%FS" right after them is beyond the head.
  std::string wide;
  for (int i = 0; i < 4096; ++i) wide += "\xc3\xa9";
  const Case cases[] = {
      {"a.gbr", "%FSLAX46Y46*%\n", FabFileKind::Gerber},
      {"a.gbr", "G04 x*\n%MOMM*%\n", FabFileKind::Gerber},
      {"a.gbr", far_fs, FabFileKind::Gerber},            // G04 first and a "%" in the head
      {"a.gbr", "G04 only*\nD10*\n", FabFileKind::Other},  // no "%" at all
      {"a.gbr", wide + "%FSLAX46Y46*%", FabFileKind::Other},
      {"a.gbr", wide.substr(2) + "%FSLAX46Y46*%", FabFileKind::Other},
      {"a.gbr", wide.substr(8) + "%FS", FabFileKind::Gerber},
      {"a.drl", "\n  \n%\nM48\nT1C0.8\n", FabFileKind::Excellon},
      {"a.drl", "  M48  \n", FabFileKind::Excellon},
      {"a.drl", "; drill\n; more\nM48\n", FabFileKind::Excellon},
      {"a.drl", "G90\nT1C0.8\nX1Y1\n", FabFileKind::Other},
      {"a.drl", "G90\nM48\n", FabFileKind::Other},
      {"netlist.ipc", "317GND  X1\n999\n", FabFileKind::Ipc356},
      {"netlist.txt", "317GND  X1\n999\n", FabFileKind::Other},
      {"NET.D356", "999\n", FabFileKind::Ipc356},
      {"n.356", "x\n999\n", FabFileKind::Ipc356},
      {"n.ipc356", "999\n", FabFileKind::Ipc356},
      {"n.ipc", " 999\n", FabFileKind::Other},  // lines are taken as they are
      {"n.txt", "P  JOB   board\n327VCC X1\n", FabFileKind::Ipc356},
      {"n.txt", "P JOBboard\n367VCC X1\n", FabFileKind::Ipc356},
      {"n.txt", "P  CODE 00\nC IPC-D-356A\n", FabFileKind::Ipc356},
      {"n.txt", "P  CODE 00\n", FabFileKind::Other},
      {"n.txt", " P  CODE 00\n327\n", FabFileKind::Other},
      {"n.txt", "", FabFileKind::Other},
      {"x.gbr", far_no_percent, FabFileKind::Other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.content.substr(0, 40));
    EXPECT_EQ(sniff_fab_file(c.name, c.content), c.kind);
  }
}

TEST(FabSet, RecogniseNames) {
  using K = NameRoleKind;
  struct Case {
    std::string name;
    NameRole role;
  };
  const Case cases[] = {
      {"board-NPTH.drl", {K::NonPlatedDrill, 0, 0}},
      {"board.GBL", {K::BottomCopper, 0, 0}},
      {"board.gtl", {K::TopCopper, 0, 0}},
      {"board.gts", {K::SolderMask, 0, 0}},
      {"board.gbs", {K::SolderMask, 1, 0}},
      {"board.gto", {K::Silkscreen, 0, 0}},
      {"board.gbo", {K::Silkscreen, 1, 0}},
      {"board.gtp", {K::Paste, 0, 0}},
      {"board.gbp", {K::Paste, 1, 0}},
      {"board.gko", {K::BoardOutline, 0, 0}},
      {"board.gm1", {K::BoardOutline, 0, 0}},
      {"board.gml", {K::BoardOutline, 0, 0}},
      {"board.GM", {K::BoardOutline, 0, 0}},
      {"board.drl", {K::Drill, 0, 0}},
      {"board.xln", {K::Drill, 0, 0}},
      {"board.txt", {K::Drill, 0, 0}},
      {"board.drd", {K::Drill, 0, 0}},
      {"board.exc", {K::Drill, 0, 0}},
      {"F_Cu.gtl.gbl", {K::BottomCopper, 0, 0}},  // the extension decides first
      {"board-B_Cu.gbr", {K::BottomCopper, 0, 0}},
      {"board-F.Cu.gbr", {K::TopCopper, 0, 0}},
      {"board-In2_Cu.gbr", {K::InnerCopper, 0, 2}},
      {"main-In1_Cu.gbr", {K::Unrecognised, 0, 0}},
      {"main-In1_Cu-F_Mask.gbr", {K::Unrecognised, 0, 0}},  // no further word is tried
      {"layer.g2", {K::InnerCopper, 0, 2}},
      {"layer.g1l", {K::InnerCopper, 0, 1}},
      {"layer.g2l", {K::InnerCopper, 0, 1}},
      {"layer.g3l", {K::InnerCopper, 0, 2}},
      {"layer.g0l", {K::InnerCopper, 0, 1}},
      {"layer.g4294967295", {K::InnerCopper, 0, 4294967295u}},
      {"layer.g4294967296", {K::Unrecognised, 0, 0}},
      {"layer.gx", {K::Unrecognised, 0, 0}},
      {"layer.gx-f_silk", {K::Silkscreen, 0, 0}},
      {"f_silk.gx", {K::Silkscreen, 0, 0}},
      {"layer.g", {K::Unrecognised, 0, 0}},
      {"board-F_Mask.gbr", {K::SolderMask, 0, 0}},
      {"board-B.Mask.gbr", {K::SolderMask, 1, 0}},
      {"board-B_Silk.gbr", {K::Silkscreen, 1, 0}},
      {"board-F.Paste.gbr", {K::Paste, 0, 0}},
      {"board-B_Paste.gbr", {K::Paste, 1, 0}},
      {"board-Edge_Cuts.gbr", {K::BoardOutline, 0, 0}},
      {"board-Edge.Cuts.gm1x", {K::BoardOutline, 0, 0}},
      {"README", {K::Unrecognised, 0, 0}},
      {"", {K::Unrecognised, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recognise_fab_set(c.name), c.role);
  }
}

TEST(FabSet, RolesFromNames) {
  using K = NameRoleKind;
  struct Case {
    NameRole name;
    std::uint32_t layers;
    FileRole role;
  };
  const Case cases[] = {
      {{K::TopCopper, 0, 0}, 4, {RoleKind::Copper, 0, 1, 0}},
      {{K::BottomCopper, 0, 0}, 2, {RoleKind::Copper, 0, 2, 0}},
      {{K::BottomCopper, 0, 0}, 1, {RoleKind::Copper, 0, 2, 0}},
      {{K::BottomCopper, 0, 0}, 0, {RoleKind::Copper, 0, 2, 0}},
      {{K::BottomCopper, 0, 0}, 6, {RoleKind::Copper, 0, 6, 0}},
      {{K::InnerCopper, 0, 2}, 4, {RoleKind::Copper, 0, 3, 0}},
      {{K::SolderMask, 1, 0}, 4, {RoleKind::SolderMask, 1, 0, 0}},
      {{K::Silkscreen, 0, 0}, 4, {RoleKind::Silkscreen, 0, 0, 0}},
      {{K::Paste, 1, 0}, 4, {RoleKind::Paste, 1, 0, 0}},
      {{K::BoardOutline, 0, 0}, 4, {RoleKind::BoardOutline, 0, 0, 0}},
      {{K::Drill, 0, 0}, 4, {RoleKind::Other, 0, 0, 0}},
      {{K::NonPlatedDrill, 0, 0}, 4, {RoleKind::Other, 0, 0, 0}},
      {{K::Unrecognised, 0, 0}, 4, {RoleKind::Other, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(file_role_from_name(c.name, c.layers), c.role);
}

}  // namespace
}  // namespace kv_gerber
