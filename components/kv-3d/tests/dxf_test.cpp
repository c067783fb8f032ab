#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "kv-3d/dxf.hpp"
#include "kv-3d/tests/hand_board.hpp"

namespace kv_3d {
namespace {

using testing::MM;

TEST(DxfNumbers, FormatTable) {
  const struct {
    double x;
    const char* text;
  } rows[] = {{0, "0.0"},           {2, "2.0"},      {1.5, "1.5"},           {12.3456789, "12.345679"},
              {-0.25, "-0.25"},     {3e-10, "0.0"},  {-1e-7, "-0.0"},        {0.0000004, "0.0"},
              {1e6, "1000000.0"},   {-0.0, "0.0"},  {-4e-10, "0.0"},        {270, "270.0"}};
  for (const auto& r : rows) EXPECT_EQ(format_dxf_number(r.x), r.text) << r.x;
}

TEST(DxfEntities, AnglesAndGroups) {
  std::string t;
  write_dxf_arc(t, 0, 0, 1, 450, -90, "OUTLINE");
  EXPECT_EQ(t, "0\nARC\n8\nOUTLINE\n10\n0.0\n20\n0.0\n30\n0.0\n40\n1.0\n50\n90.0\n51\n270.0\n");
  std::string l;
  write_dxf_line(l, 1, 2, 3, 4, "HOLES");
  EXPECT_EQ(l, "0\nLINE\n8\nHOLES\n10\n1.0\n20\n2.0\n30\n0.0\n11\n3.0\n21\n4.0\n31\n0.0\n");
}

// ezdxf's reading of a file: its first lines, then one line per entity. ezdxf adds its own
// layers "0" and "Defpoints" after the file's four.
std::vector<std::string> ezdxf_read(const std::string& text, const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() / ("kv3d-dxf-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / (name + ".dxf");
  std::ofstream(file, std::ios::binary) << text;
  const auto out = dir / (name + ".txt");
  const std::string script = std::string(KV_TEST_DATA_DIR) + "/dxf_read.py";
  EXPECT_EQ(std::system(("/usr/bin/python3 " + script + " " + file.string() + " > " + out.string() + " 2>&1").c_str()), 0);
  std::ifstream in(out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

kv_board::BuiltBoard drawn_board() {
  auto b = testing::hand_board({testing::round_hole(10, 5, 3, true), testing::slot_hole(0, 0, 2, 0, 1, false),
                                testing::slot_hole(4, 4, 4, 4, 1, false)});
  kv_geom::Path cut{{5 * MM, 7 * MM}, {}};
  cut.arc_to({5 * MM, 8 * MM}, {5 * MM, 7 * MM}, false);  // a full circle
  b.cutouts.push_back({"c1", {{cut}, {}}});
  kv_board::BoardPart top;
  top.placed = true;
  top.courtyard = {{1 * MM, 1 * MM}, {3 * MM, 1 * MM}, {3 * MM, 2 * MM}};
  kv_board::BoardPart off = top;
  off.placed = false;
  kv_board::BoardPart bottom;
  bottom.placed = true;
  bottom.bottom = true;
  bottom.courtyard = {{15 * MM, 8 * MM}};
  b.parts = {top, off, bottom};
  return b;
}

// ezdxf reads every file with a clean audit, the four layers, and every entity as the
// numbers written. A copy that lost an entity or whose y axis was flipped must differ.
TEST(DxfReadBack, EzdxfReadsTheNumbersWritten) {
  const auto text = write_dxf(drawn_board(), {});
  ASSERT_TRUE(text) << text.error();
  EXPECT_TRUE(text->ends_with("0\nENDSEC\n0\nEOF\n"));
  EXPECT_EQ(text->find('\r'), std::string::npos);
  const std::vector<std::string> want = {
      "version AC1009",
      "audit 0",
      "layers OUTLINE HOLES PARTS_TOP PARTS_BOTTOM 0 Defpoints",
      "LINE OUTLINE 0.0 0.0 20.0 0.0",
      "LINE OUTLINE 20.0 0.0 20.0 10.0",
      "LINE OUTLINE 20.0 10.0 0.0 10.0",
      "LINE OUTLINE 0.0 10.0 0.0 0.0",
      "CIRCLE OUTLINE 5.0 8.0 1.0",
      "CIRCLE HOLES 10.0 5.0 1.5",
      "LINE HOLES 0.0 -0.5 2.0 -0.5",
      "ARC HOLES 2.0 0.0 0.5 270.0 90.0",
      "LINE HOLES 2.0 0.5 0.0 0.5",
      "ARC HOLES 0.0 0.0 0.5 90.0 270.0",
      "CIRCLE HOLES 4.0 4.0 0.5",
      "LINE PARTS_TOP 1.0 1.0 3.0 1.0",
      "LINE PARTS_TOP 3.0 1.0 3.0 2.0",
      "LINE PARTS_TOP 3.0 2.0 1.0 1.0",
      "LINE PARTS_BOTTOM 15.0 8.0 15.0 8.0",
  };
  auto lost = drawn_board();
  lost.parts.pop_back();
  // Every y value negated: group codes 20 and 21 are the y coordinates.
  const std::string flipped = std::regex_replace(*text, std::regex("\n(2[01])\n([0-9])"), "\n$1\n-$2");
  const struct {
    const char* name;
    std::string text;
    bool same;
  } rows[] = {{"written", *text, true}, {"lost-part", *write_dxf(lost, {}), false}, {"flipped-y", flipped, false}};
  for (const auto& r : rows) {
    const auto got = ezdxf_read(r.text, r.name);
    EXPECT_EQ(got == want, r.same) << r.name << "\n" << ::testing::PrintToString(got);
  }
  // The extents are the outline's.
  EXPECT_NE(text->find("9\n$EXTMIN\n10\n0.0\n20\n0.0\n30\n0.0\n9\n$EXTMAX\n10\n20.0\n20\n10.0\n30\n0.0\n"),
            std::string::npos);
}

TEST(DxfReadBack, OptionsArcsAndEmptyBoards) {
  auto board = drawn_board();
  const auto plain = ezdxf_read(*write_dxf(board, {false, false}), "plain");
  ASSERT_GE(plain.size(), 3u);
  EXPECT_EQ(plain[2], "layers OUTLINE HOLES PARTS_TOP PARTS_BOTTOM 0 Defpoints");
  for (std::size_t i = 3; i < plain.size(); ++i) EXPECT_NE(plain[i].find(" OUTLINE "), std::string::npos) << plain[i];
  EXPECT_EQ(plain.size(), 3u + 5u);

  // A clockwise quarter from 0 to -90 degrees around the origin.
  kv_board::BuiltBoard arcs;
  kv_geom::Path p{{1 * MM, 0}, {}};
  p.arc_to({0, 0}, {0, -1 * MM}, true).line_to({0, 0}).close();
  arcs.outline.paths = {p};
  const auto got = ezdxf_read(*write_dxf(arcs, {}), "arc");
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got[3], "ARC OUTLINE 0.0 0.0 1.0 270.0 0.0");

  const auto empty = write_dxf(kv_board::BuiltBoard{}, {});
  ASSERT_TRUE(empty);
  EXPECT_NE(empty->find("9\n$EXTMIN\n10\n0.0\n20\n0.0\n30\n0.0\n9\n$EXTMAX\n10\n0.0\n20\n0.0\n30\n0.0\n"), std::string::npos);
  const auto empty_read = ezdxf_read(*empty, "empty");
  EXPECT_EQ(empty_read, (std::vector<std::string>{"version AC1009", "audit 0", "layers OUTLINE HOLES PARTS_TOP PARTS_BOTTOM 0 Defpoints"}));
}

// The files the read-back checks wrote go when the suite ends.
class RemoveReadBackFiles : public ::testing::Environment {
 public:
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / ("kv3d-dxf-" + std::to_string(::getpid())), ignored);
  }
};
[[maybe_unused]] ::testing::Environment* const remove_read_back_files =
    ::testing::AddGlobalTestEnvironment(new RemoveReadBackFiles);

}  // namespace
}  // namespace kv_3d
