// The copper-net check's pieces text and split-net comparison.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv-fab/verify_copper.hpp"

namespace kv_fab {
namespace {

// "R1-2" reads "R1 pin 2"; anything else as it is.
std::string describe(std::string_view name) {
  const auto dash = name.find('-');
  if (dash == std::string_view::npos) return std::string(name);
  return std::string(name.substr(0, dash)) + " pin " + std::string(name.substr(dash + 1));
}

TEST(JoinNetPieces, FourPadsMoreAndVias) {
  const std::vector<NetGroup> pieces = {{{"R1-1", "R2-1", "R3-1", "R4-1", "R5-1"}, 1}, {{"U1-3"}, 0}, {{}, 2}, {{"J1-1"}, 3}};
  EXPECT_EQ(join_net_pieces(pieces, describe),
            "R1 pin 1, R2 pin 1, R3 pin 1, R4 pin 1, 1 more and 1 via | U1 pin 3 | 2 vias | J1 pin 1 and 3 vias");
  EXPECT_EQ(join_net_pieces(std::vector<NetGroup>{{{"A-1", "B-1", "C-1", "D-1", "E-1", "F-1"}, 0}}, describe),
            "A pin 1, B pin 1, C pin 1, D pin 1 and 2 more");
  EXPECT_EQ(join_net_pieces({}, describe), "");
}

TEST(DescribeNetPiece, OnePieceAlone) {
  struct Case {
    NetGroup piece;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{{"A-1", "B-1", "C-1", "D-1", "E-1", "F-1"}, 1}, "A pin 1, B pin 1, C pin 1, D pin 1, 2 more and 1 via"},
      {{{"A-1", "B-2", "C-3"}, 0}, "A pin 1, B pin 2 and C pin 3"},
      {{{"A-1", "B-1", "C-1", "D-1"}, 0}, "A pin 1, B pin 1, C pin 1 and D pin 1"},  // four: no "more"
      {{{}, 2}, "2 vias"},
      {{{}, 0}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_net_piece(c.piece, describe), c.text) << c.text;
}

const std::set<std::string, std::less<>> PADS = {"R1-1", "R1-2", "R2-1", "U1-3"};

std::vector<PackageFinding> split_findings(const std::vector<SplitNet>& split,
                                           const std::map<std::string, std::vector<NetGroup>>& board) {
  std::vector<PackageFinding> findings;
  check_split_nets(split, board, PADS, describe, findings);
  for (const auto& f : findings) {
    EXPECT_EQ(f.check, PackageCheck::Nets);
    EXPECT_FALSE(f.file.has_value());
    EXPECT_FALSE(f.at.has_value());
  }
  return findings;
}

TEST(CheckSplitNets, AgainstTheBoardsPieces) {
  const std::map<std::string, std::vector<NetGroup>> board = {
      {"GND", {{{"R1-1"}, 0}, {{"R2-1", "U1-3"}, 1}}},  // left in two pieces by the board
      {"VCC", {{{"R1-2"}, 0}}},                         // connected
      {"SIG", {{{"R1-2"}, 0}, {{"U1-3"}, 0}}},          // split, and the files join it
  };
  // The same two pieces in another order and with items in another order.
  auto got = split_findings({{"GND", {{"U1-3", "via7", "R2-1"}, {"R1-1"}}}}, board);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (PackageFinding{.at = std::nullopt,
                                    .message = "Net GND isn't routed yet: the board leaves it in 2 parts (R1 pin 1 | R2 "
                                               "pin 1, U1 pin 3 and 1 via), and the files match.",
                                    .file = std::nullopt,
                                    .severity = Severity::Warning,
                                    .check = PackageCheck::Nets}));
  EXPECT_EQ(got[1].message, "The files connect net SIG, which the board leaves in 2 parts: the copper joins more than "
                            "the board says.");
  EXPECT_EQ(got[1].severity, Severity::Warning);

  got = split_findings({{"VCC", {{"R1-2"}, {"via1"}}}, {"GND", {{"R1-1"}, {"R2-1"}, {"U1-3", "v"}}},
                        {"SIG", {{"R1-2"}, {"U1-3"}}}},
                       board);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].message, "The files split net VCC into 2 parts (1 via | R1 pin 2) where the board connects it: copper "
                            "is missing from the files.");
  EXPECT_EQ(got[0].severity, Severity::Error);
  EXPECT_EQ(got[1].message, "The files split net GND into 3 parts (R1 pin 1 | R2 pin 1 | U1 pin 3 and 1 via) where the "
                            "board has 2: copper is missing from the files.");
  EXPECT_EQ(got[1].severity, Severity::Error);
  EXPECT_EQ(got[2].severity, Severity::Warning);  // SIG matches
  // A net the board doesn't know at all counts as connected there.
  got = split_findings({{"NEW", {{"R1-1"}, {"R1-2"}}}}, {});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, "The files split net NEW into 2 parts (R1 pin 1 | R1 pin 2) where the board connects it: "
                            "copper is missing from the files.");
}

}  // namespace
}  // namespace kv_fab

namespace kv_fab {
namespace {

TEST(CheckShortsAndNearMisses, Findings) {
  // A single board at origin (0, 0); a panel's frame gives no point.
  const PlaceOf place = [](kv_geom::Point p) {
    if (p.x < 0) return Place{"on the panel's frame near (-1.000, 0.000) mm from its lower-left corner", std::nullopt};
    return describe_place({}, {}, p);
  };
  bool asked = false;
  const OnePiece joined_on_board = [&](std::span<const std::string> pads) {
    asked = true;
    return pads.size() == 2 && pads[0] == "R1-1";
  };
  const std::vector<CopperShort> shorts = {
      {{"N/C (pad R1-1)", "N/C (pad R1-2)"}, {"R1-1", "R1-2"}, {1'000'000, 2'000'000}},  // one piece on the board
      {{"N/C (pad R2-1)", "N/C (pad R2-2)"}, {"R2-1", "R2-2"}, {0, 0}},                  // apart on the board
      {{"GND", "N/C (pad R1-1)"}, {"R1-1", "R1-2"}, {-1'000'000, 0}},                    // a net: a short
  };
  const std::vector<std::string> missing = {"U1-3"};
  const std::vector<NearMiss> near = {{{"GND"}, {}, {500'000, 0}, 2}, {{"A", "B"}, {"C"}, {-1, 0}, 1}};
  std::vector<PackageFinding> findings;
  check_shorts_and_near_misses(shorts, missing, near, place, joined_on_board, describe, findings);
  EXPECT_TRUE(asked);
  ASSERT_EQ(findings.size(), 6u);
  EXPECT_EQ(findings[0], (PackageFinding{.at = std::array<double, 2>{1, 2},
                                         .message = "R1 pin 1 and R1 pin 2 are one piece of copper on the board, and on "
                                                    "no net: put them on a net if they're one pin, or check the footprint.",
                                         .file = std::nullopt,
                                         .severity = Severity::Warning,
                                         .check = PackageCheck::Nets}));
  EXPECT_EQ(findings[1].message, "Nets N/C (pad R2-1) and N/C (pad R2-2) touch in the files near (0.000, 0.000) mm: a short.");
  EXPECT_EQ(findings[1].severity, Severity::Error);
  EXPECT_EQ(findings[2].message,
            "Nets GND and N/C (pad R1-1) touch in the files on the panel's frame near (-1.000, 0.000) mm from its "
            "lower-left corner: a short.");
  EXPECT_FALSE(findings[2].at.has_value());
  EXPECT_EQ(findings[3].message, "U1 pin 3 isn't on copper in the files: its pad is missing or has moved.");
  EXPECT_FALSE(findings[3].at.has_value());
  EXPECT_EQ(findings[4].message, "On copper layer 2, GND and copper on no net come within 1 um of each other without "
                                 "touching near (0.500, 0.000) mm: the fab may read it either way.");
  EXPECT_EQ(findings[4].at, (std::array<double, 2>{0.5, 0}));
  EXPECT_EQ(findings[5].message, "On copper layer 1, A and B and C come within 1 um of each other without touching on "
                                 "the panel's frame near (-1.000, 0.000) mm from its lower-left corner: the fab may read "
                                 "it either way.");
}

}  // namespace
}  // namespace kv_fab
