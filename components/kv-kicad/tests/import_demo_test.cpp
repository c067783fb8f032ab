#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "kv-kicad/import/board.hpp"
#include "kv-kicad/tests/demo_boards.hpp"
#include "kv-model/ids.hpp"

namespace kv_kicad {
namespace {

using testing::demo_boards;
using testing::file_text;

std::set<std::string> net_names(const ImportedBoard& b) {
  std::set<std::string> names;
  for (const auto& t : b.tracks) names.insert(t.net);
  for (const auto& v : b.vias) names.insert(v.net);
  for (const auto& z : b.zones) names.insert(z.net);
  return names;
}

// Every Debian demo board imports without an error; its net names are valid
// design net names and its ids unique; a second import of the same board
// gives identical records and, into the same name map, the same names. The
// table printed here is the per-demo summary of the import.
TEST(BoardImport, DebianDemos) {
  const auto boards = demo_boards();
  if (boards.empty()) GTEST_SKIP() << "kicad-demos is not installed";
  std::cout << "demo | version | layers | outline | cut-outs | tracks | vias | zones | keep-outs | "
               "graphics | footprints | notes\n";
  for (const auto& path : boards) {
    auto board = read_kicad_board(file_text(path));
    ASSERT_TRUE(board) << path << ": " << board.error().to_text();
    NetNameMap nets;
    std::vector<KicadNote> notes;
    auto imported = import_kicad_board(*board, nets, notes);
    ASSERT_TRUE(imported) << path << ": " << imported.error();
    ASSERT_TRUE(imported->has_value()) << path << " imported as empty";
    const ImportedBoard& b = **imported;
    for (const std::string& name : net_names(b)) {
      EXPECT_TRUE(kv_model::check_net_name(name)) << path << ": " << name;
    }
    std::set<std::string> ids;
    for (const auto& t : b.tracks) EXPECT_TRUE(ids.insert(t.id).second) << t.id;
    for (const auto& v : b.vias) EXPECT_TRUE(ids.insert(v.id).second) << v.id;
    for (const auto& g : b.graphics) EXPECT_TRUE(ids.insert(g.id).second) << g.id;
    EXPECT_LE(b.graphics.size(), GRAPHIC_LIMIT);
    EXPECT_EQ(b.footprints.size() + b.drawn_footprints.size() <= board->footprints.size(), true);

    NetNameMap again_nets;
    std::vector<KicadNote> again_notes;
    auto again = import_kicad_board(*board, again_nets, again_notes);
    ASSERT_TRUE(again && again->has_value());
    EXPECT_EQ(**again, b) << path;
    EXPECT_EQ(again_notes, notes) << path;
    // the same board into the map that already holds its nets: same names
    std::vector<KicadNote> shared_notes;
    auto shared = import_kicad_board(*board, nets, shared_notes);
    ASSERT_TRUE(shared && shared->has_value());
    EXPECT_EQ(net_names(**shared), net_names(b)) << path;

    std::string kind =
        std::holds_alternative<kv_model::RectOutline>(b.board.outline) ? "rect" : "polygon";
    if (const auto* poly = std::get_if<kv_model::PolygonOutline>(&b.board.outline)) {
      kind += " (" + std::to_string(poly->points.size()) + ")";
    }
    std::cout << path.parent_path().filename().string() << "/" << path.filename().string() << " | "
              << board->version.value_or(0) << " | " << b.board.layers << " | " << kind << " | "
              << b.board.cutouts.size() << " | " << b.tracks.size() << " | " << b.vias.size()
              << " | " << b.zones.size() << " | " << b.keepouts.size() << " | " << b.graphics.size()
              << " | " << b.footprints.size() << "+" << b.drawn_footprints.size() << " | ";
    for (const KicadNote& note : finish_notes(notes)) {
      std::cout << (note.level == NOTE_WARNING ? "[w] " : "[i] ") << note.text << "; ";
    }
    std::cout << "\n";
  }
}

}  // namespace
}  // namespace kv_kicad
