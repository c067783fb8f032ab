// The verification's per-file steps.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "kv-fab/verify_files.hpp"

namespace kv_fab {
namespace {

using VERIFY_FILES_K = PackageFileKind;

TEST(AttributeFreeTexts, DropsTheFileFunctionLine) {
  struct Case {
    std::string text, kept;
  };
  const std::vector<Case> cases = {
      {"G04 top*\n%TF.FileFunction,Copper,L1,Top*%\n%TF.GenerationSoftware,Korvane*%\nM02*\n",
       "G04 top*\n%TF.GenerationSoftware,Korvane*%\nM02*"},
      {"a\r\n%TF.FileFunction,Soldermask,Top*%\r\nb\r\n", "a\nb"},  // CRLF comes out LF
      {"a\nb", "a\nb"},                                            // a last line without a break
      {"a\n\nb\n", "a\n\nb"},                                      // empty lines in the middle stay
      {"a\r\rb\n", "a\r\rb"},                                      // a lone CR isn't a break
      {"; TF.FileFunction,Plated,1,2,PTH\nM48\n", "M48"},          // anywhere in the line
      {"%TF.FileFunction,Legend,Top*%", ""},
      {"\n", ""},
      {"", ""},
      {"%TF.FilePolarity,Positive*%\n", "%TF.FilePolarity,Positive*%"},
  };
  for (const auto& c : cases) {
    const auto out = attribute_free_texts({{"f.gbr", VERIFY_FILES_K::TopCopper, c.text}});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (NamedText{"f.gbr", c.kept})) << c.text;
  }
}

TEST(AttributeFreeTexts, SkipsOnlyTheTestNetlist) {
  const std::vector<FabFileText> files = {
      {"top.gbr", VERIFY_FILES_K::TopCopper, "t\n"},      {"net.ipc", VERIFY_FILES_K::TestNetlist, "P  JOB\n"},
      {"map.gbr", VERIFY_FILES_K::DrillMap, "m\n"},       {"pth.drl", VERIFY_FILES_K::PlatedHoles, "M48\n"},
      {"edge.gbr", VERIFY_FILES_K::BoardOutline, "e\n"},
  };
  EXPECT_EQ(attribute_free_texts(files),
            (std::vector<NamedText>{{"top.gbr", "t"}, {"map.gbr", "m"}, {"pth.drl", "M48"}, {"edge.gbr", "e"}}));
  EXPECT_TRUE(attribute_free_texts({}).empty());
}

using kv_geom::Point;
using kv_geom::Segment;

std::vector<PackageFinding> vscore_findings(std::vector<Segment> panel, Point origin, std::vector<Segment> drawn) {
  std::vector<PackageFinding> findings;
  check_vscore_lines("Demo-Edge.gbr", panel, origin, drawn, findings);
  return findings;
}

TEST(CheckVscoreLines, ExactAfterTheOriginShift) {
  const std::vector<Segment> panel = {{{0, 10}, {100, 10}}, {{0, 20}, {100, 20}}};
  const Point origin{-5, -7};  // the files' origin in panel coordinates, negated onto the lines
  const std::vector<Segment> shifted = {{{5, 27}, {105, 27}}, {{105, 17}, {5, 17}}};  // another order, reversed
  EXPECT_TRUE(vscore_findings(panel, origin, shifted).empty());
  EXPECT_TRUE(vscore_findings({}, {}, {}).empty());

  const auto one_off = vscore_findings(panel, origin, {{{5, 27}, {105, 27}}, {{5, 17}, {105, 18}}});
  ASSERT_EQ(one_off.size(), 1u);
  EXPECT_EQ(one_off[0], (PackageFinding{.at = std::nullopt,
                                        .message = "Demo-Edge.gbr's V-score lines aren't the panel's: it draws 2, "
                                                   "and the panel has 2 where they don't match.",
                                        .file = "Demo-Edge.gbr",
                                        .severity = Severity::Error,
                                        .check = PackageCheck::Outline}));
  // A single board whose outline draws one line.
  const auto single = vscore_findings({}, {}, {{{0, 0}, {10, 0}}});
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].message,
            "Demo-Edge.gbr's V-score lines aren't the panel's: it draws 1, and the panel has 0 where they don't match.");
  // The negation of the lowest coordinate saturates instead of overflowing.
  const kv_geom::Coord low = std::numeric_limits<kv_geom::Coord>::min();
  const kv_geom::Coord high = std::numeric_limits<kv_geom::Coord>::max();
  EXPECT_TRUE(vscore_findings({{{1, 0}, {2, 0}}}, {low, 0}, {{{high, 0}, {high, 0}}}).empty());
}

kv_gerber::TestPoint point(std::string net, std::string designator, std::string pin, kv_geom::Coord x,
                           kv_geom::Coord y) {
  kv_gerber::TestPoint p;
  p.net = std::move(net);
  p.designator = std::move(designator);
  p.pin = std::move(pin);
  p.x = x;
  p.y = y;
  return p;
}

std::string points_message(int n, int m) {
  return "Demo.ipc doesn't list the board's pads and vias: " + std::to_string(n) +
         " of its test points aren't the board's and " + std::to_string(m) + " of the board's are missing.";
}

TEST(CheckTestPoints, OnTheFileGridBothWays) {
  const std::vector<kv_gerber::TestPoint> board = {point("GND", "R1", "1", 1'000'000, 2'001'270),
                                                   point("VCC", "R1", "2", 3'000'000, 0)};
  std::vector<kv_gerber::TestPoint> file = {point("VCC", "R1", "2", 2'999'980, 0),
                                            point("GND", "R1", "1", 999'998, 2'001'520)};
  const auto grid = [](kv_geom::Coord v) {
    const kv_geom::Coord q = v / 2540, r = v % 2540;
    return (2 * r >= 2540 ? q + 1 : q) * 2540;
  };
  file[0].x = grid(3'000'000);
  file[1].x = grid(1'000'000);
  file[1].y = grid(2'001'270);
  std::vector<PackageFinding> findings;
  check_test_points("Demo.ipc", board, file, findings);
  EXPECT_TRUE(findings.empty()) << findings[0].message;

  struct Case {
    std::vector<kv_gerber::TestPoint> file;
    int n, m;
  };
  auto one_step = file;
  one_step[0].x += 2540;
  auto renamed = file;
  renamed[1].net = "gnd";
  auto doubled = file;
  doubled.push_back(file[0]);
  const std::vector<Case> cases = {
      {one_step, 1, 1}, {renamed, 1, 1}, {{file[0]}, 0, 1}, {doubled, 0, 0}, {{}, 0, 2},
  };
  for (const auto& c : cases) {
    findings.clear();
    check_test_points("Demo.ipc", board, c.file, findings);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].message, points_message(c.n, c.m));
    EXPECT_EQ(findings[0].check, PackageCheck::Netlist);
    EXPECT_EQ(findings[0].file, "Demo.ipc");
  }
}

}  // namespace
}  // namespace kv_fab
