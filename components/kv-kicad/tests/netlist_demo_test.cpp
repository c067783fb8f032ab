// KiCad's demo projects read as netlists, with KiCad's own connectivity as the
// judge: for a project whose board was updated from its schematic, two pads
// share a net on the board exactly when their pins share a net in the
// schematic. Names are not compared (KiCad 6 named unlabelled nets after
// pads, where the reader names them as later KiCads do).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "kv-kicad/board/board.hpp"
#include "kv-kicad/import/board.hpp"
#include "kv-kicad/import/netlist.hpp"
#include "kv-kicad/import/project.hpp"
#include "kv-kicad/tests/demo_boards.hpp"

namespace kv_kicad {
namespace {

namespace fs = std::filesystem;

using PinKey = std::pair<std::string, std::string>;

// A project with a root schematic and a board of the same stem.
struct DemoProject {
  fs::path schematic, board;
};

std::vector<DemoProject> demo_projects() {
  std::vector<DemoProject> out;
  for (const fs::path& board : testing::demo_boards()) {
    fs::path sch = board;
    sch.replace_extension(".kicad_sch");
    if (fs::exists(sch)) out.push_back({sch, board});
  }
  return out;
}

// The differences between the board's pad nets and the schematic's nets over
// the pads both know: a list of "pads a and b ..." sentences, empty when they
// agree.
std::vector<std::string> membership_differences(const KicadBoard& board,
                                                const std::vector<KicadSchematicNet>& nets) {
  std::map<PinKey, std::string> board_net;
  for (const KicadFootprint& fp : board.footprints) {
    const auto reference = footprint_reference(fp);
    if (!reference) continue;
    for (const KicadPad& pad : fp.pads) {
      if (pad.number.empty() || !pad.net || pad.net->name.empty()) continue;
      board_net[{*reference, pad.number}] = pad.net->name;
    }
  }
  std::map<PinKey, std::size_t> sch_net;
  for (std::size_t i = 0; i < nets.size(); ++i) {
    for (const PinKey& pin : nets[i].pins) sch_net[pin] = i;
  }
  // Group the shared keys both ways; each board group must be one schematic
  // group and the other way round.
  std::map<std::string, std::set<PinKey>> by_board;
  std::map<std::size_t, std::set<PinKey>> by_sch;
  for (const auto& [key, name] : board_net) {
    auto it = sch_net.find(key);
    if (it == sch_net.end()) continue;
    by_board[name].insert(key);
    by_sch[it->second].insert(key);
  }
  std::vector<std::string> out;
  for (const auto& [name, keys] : by_board) {
    const std::set<PinKey>& other = by_sch[sch_net[*keys.begin()]];
    if (other != keys) {
      std::string text = "board net " + name + " holds " + std::to_string(keys.size()) +
                         " shared pads, its schematic net " +
                         nets[sch_net[*keys.begin()]].name.value_or("?") + " " +
                         std::to_string(other.size());
      out.push_back(text);
    }
  }
  return out;
}

TEST(NetlistDemos, SchematicNetsAgreeWithTheBoardsPadNets) {
  const auto projects = demo_projects();
  if (projects.empty()) GTEST_SKIP() << "KiCad's demos aren't installed";
  std::size_t compared = 0;
  for (const DemoProject& project : projects) {
    SCOPED_TRACE(project.schematic.string());
    std::uint64_t budget = 0;
    std::vector<KicadNote> notes;
    auto netlist =
        read_kicad_netlist(project.schematic, project.schematic.parent_path(), budget, notes);
    if (!netlist) {
      // Development files of 2021 are refused as KiCad 5 era files.
      EXPECT_NE(netlist.error().find("is from a KiCad older than 6 (version 2021"),
                std::string::npos)
          << netlist.error();
      continue;
    }
    auto board = read_kicad_board(testing::file_text(project.board));
    ASSERT_TRUE(board) << board.error().to_text();
    const auto differences = membership_differences(*board, netlist->nets);
    // The import's own report over the parts both sides hold.
    BoardPadNets board_nets;
    std::set<std::string, std::less<>> on_board, imported;
    for (const KicadFootprint& fp : board->footprints) {
      const auto reference = footprint_reference(fp);
      if (!reference) continue;
      on_board.insert(*reference);
      for (const KicadPad& pad : fp.pads) {
        if (!pad.net || pad.net->name.empty() || pad.net->name.starts_with("unconnected-")) continue;
        board_nets[pad.net->name].emplace(*reference, pad.number);
      }
    }
    for (const KicadComponent& c : netlist->components) {
      if (on_board.contains(c.reference)) imported.insert(c.reference);
    }
    std::vector<KicadNote> report;
    report_disagreements(netlist->nets, board_nets, imported, report);
    EXPECT_TRUE(report.empty()) << report.size() << " notes, first: " << report.front().text;
    EXPECT_TRUE(differences.empty()) << differences.size() << " differences, first: "
                                     << differences.front();
    ++compared;
  }
  EXPECT_GE(compared, 8u);
}

}  // namespace
}  // namespace kv_kicad
