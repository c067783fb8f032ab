#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv-kicad/import/parts.hpp"

namespace kv_kicad {
namespace {

using kv_library::Footprint;
using kv_library::Pad;
using kv_library::PadShape;
using kv_library::PadType;

Pad pad(std::string number, double x, double y, double w = 1, double h = 1, double rotation = 0) {
  Pad p;
  p.number = std::move(number);
  p.type = PadType::smd;
  p.shape = PadShape::rect;
  p.at = {x, y};
  p.size = {w, h};
  p.rotation = rotation;
  return p;
}

Footprint import_fitting_footprint(std::vector<Pad> pads, std::vector<kv_library::Point> courtyard = {}) {
  Footprint f;
  f.name = "F";
  f.pads = std::move(pads);
  f.courtyard = std::move(courtyard);
  return f;
}

std::vector<std::string> import_fitting_keys(const std::map<std::string, KicadPoint, std::less<>>& groups) {
  std::vector<std::string> out;
  for (const auto& [k, v] : groups) out.push_back(k);
  return out;
}

TEST(PadGroups, NumbersAndPositions) {
  const auto numbered = pad_groups(import_fitting_footprint({pad("1", 5, 5), pad("2", 6, 5), pad("3", 0, 0),
                                              pad("3", 1, 0), pad("3", 2, 0), pad("", 9, 9)})
                                       .pads);
  EXPECT_EQ(import_fitting_keys(numbered), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(numbered.at("3"), (KicadPoint{1, 0}));
  const auto two = pad_groups(import_fitting_footprint({pad("", 1, 0), pad("", 0, 5)}).pads);
  EXPECT_EQ(two.at("#0"), (KicadPoint{0, 5}));
  EXPECT_EQ(two.at("#1"), (KicadPoint{1, 0}));
  // -0 sorts before +0.
  const auto zeros = pad_groups(import_fitting_footprint({pad("", 0.0, 1), pad("", -0.0, 2)}).pads);
  EXPECT_EQ(zeros.at("#0").y, 2);
  std::vector<Pad> eleven;
  for (int i = 0; i < 11; ++i) eleven.push_back(pad("", i, 0));
  const auto many = pad_groups(import_fitting_footprint(eleven).pads);
  EXPECT_EQ(import_fitting_keys(many), (std::vector<std::string>{"#0", "#1", "#10", "#2", "#3", "#4", "#5", "#6",
                                                  "#7", "#8", "#9"}));
  EXPECT_EQ(many.at("#10").x, 10);
  EXPECT_TRUE(pad_groups({}).empty());
}

TEST(FitFootprint, TurnedAndMovedPackage) {
  // The package's pads turned a quarter turn and moved by (10, 20).
  const Footprint package = import_fitting_footprint({pad("1", -1, 0, 1, 2), pad("2", 1, 0, 1, 2), pad("3", 0, 3)});
  const Footprint board = import_fitting_footprint({pad("1", 10, 19, 1, 2, 90), pad("2", 10, 21, 1, 2, 90),
                                     pad("3", 7, 20, 1, 1, 90)});
  const auto fit = fit_footprint(board, package, true);
  ASSERT_TRUE(fit);
  EXPECT_EQ(fit->rotation, 90);
  EXPECT_NEAR(fit->offset[0], 10, 1e-9);
  EXPECT_NEAR(fit->offset[1], 20, 1e-9);

  // One group fits every turn; the first wins.
  const auto single = fit_footprint(import_fitting_footprint({pad("1", 3, 4)}), import_fitting_footprint({pad("1", 0, 0)}), true);
  ASSERT_TRUE(single);
  EXPECT_EQ(single->rotation, 0);
  EXPECT_EQ(single->offset, (kv_library::Point{3, 4}));
  // No pads at all: at the origin, not turned.
  EXPECT_EQ(fit_footprint(import_fitting_footprint({}), import_fitting_footprint({}), true), (PackagePlacement{0, {0, 0}}));
}

TEST(FitFootprint, BoardRules) {
  const Footprint package = import_fitting_footprint({pad("1", 0, 0), pad("2", 2, 0)});
  // 0.2 mm off in one place: close enough for the schematic, not for the board.
  const Footprint off = import_fitting_footprint({pad("1", 0, 0), pad("2", 2.2, 0)});
  EXPECT_TRUE(fit_footprint(off, package, false));
  EXPECT_FALSE(fit_footprint(off, package, true));
  EXPECT_TRUE(fit_footprint(package, package, true));
  // Other keys never fit.
  EXPECT_FALSE(fit_footprint(import_fitting_footprint({pad("1", 0, 0), pad("2", 2, 0), pad("3", 4, 0)}), package,
                             false));
  // An extra unnumbered pad: same groups, other pad count.
  const Footprint extra = import_fitting_footprint({pad("1", 0, 0), pad("2", 2, 0), pad("", 1, 1)});
  EXPECT_TRUE(fit_footprint(extra, package, false));
  EXPECT_FALSE(fit_footprint(extra, package, true));
  // A keep-out on the board footprint.
  Footprint kept = package;
  kept.keepouts.push_back({});
  EXPECT_FALSE(fit_footprint(kept, package, true));
  EXPECT_TRUE(fit_footprint(kept, package, false));
  // A 1 x 2 pad at 90 degrees is a 2 x 1 pad at 0.
  EXPECT_TRUE(fit_footprint(import_fitting_footprint({pad("1", 0, 0, 1, 2, 90), pad("2", 3, 0, 1, 2, 90)}),
                            import_fitting_footprint({pad("1", 0, 0, 2, 1, 0), pad("2", 3, 0, 2, 1, 0)}), true));
  EXPECT_FALSE(fit_footprint(import_fitting_footprint({pad("1", 0, 0, 1, 2, 0), pad("2", 3, 0, 1, 2, 0)}),
                             import_fitting_footprint({pad("1", 0, 0, 2, 1, 0), pad("2", 3, 0, 2, 1, 0)}), true));
  // A slot is not a round drill of its width.
  Footprint slot = package, round = package;
  for (auto& p : slot.pads) p.drill = kv_library::Drill{std::nullopt, kv_library::Point{0.8, 1.2}, {}};
  for (auto& p : round.pads) p.drill = kv_library::Drill{0.8, std::nullopt, {}};
  EXPECT_FALSE(fit_footprint(slot, round, true));
  EXPECT_TRUE(fit_footprint(round, round, true));
  EXPECT_FALSE(fit_footprint(round, package, true));
}

TEST(FitFootprint, CourtyardInsideTheBoards) {
  const std::vector<Pad> pads = {pad("1", 0, 0), pad("2", 2, 0)};
  const Footprint board = import_fitting_footprint(pads, {{-1, -1}, {3, -1}, {3, 1}, {-1, 1}});
  const auto with_corner = [&](double x) {
    return import_fitting_footprint(pads, {{-1, -1}, {x, -1}, {x, 1}, {-1, 1}});
  };
  EXPECT_TRUE(fit_footprint(board, with_corner(3.004), true));
  EXPECT_FALSE(fit_footprint(board, with_corner(3.006), true));
  EXPECT_TRUE(fit_footprint(board, with_corner(2.5), true));
  EXPECT_TRUE(fit_footprint(import_fitting_footprint(pads), with_corner(9), true));  // no board courtyard
}

TEST(FitPackage, Choice) {
  kv_library::Part part;
  part.id = "ne555";
  part.packages.resize(2);
  kv_library::Resolved resolved;
  resolved.name = "SOIC-8";
  resolved.footprint = import_fitting_footprint({pad("1", 0, 0), pad("2", 2, 0)});
  resolved.pins.resize(2);
  resolved.pins[0].number = "2";
  resolved.pins[1].number = "1";
  const Footprint board = import_fitting_footprint({pad("1", 5, 5), pad("2", 7, 5)});
  const KicadFields fields = {{"LCSC", "c46749"}, {"MPN", "NE555P"}};
  PartSource source;
  source.footprint = &board;
  source.fields = &fields;
  const auto choice = fit_package(part, resolved, source, "10k");
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->part, "ne555");
  EXPECT_EQ(choice->package, "SOIC-8");
  EXPECT_EQ(choice->value, "10k");
  EXPECT_EQ(choice->lcsc, "C46749");
  EXPECT_EQ(choice->mpn, "NE555P");
  EXPECT_EQ(choice->pins, (std::set<std::string, std::less<>>{"1", "2"}));
  EXPECT_EQ(choice->offset, (kv_library::Point{5, 5}));
  EXPECT_EQ(choice->made_from, PartOrigin::curated);
  part.packages.resize(1);
  EXPECT_EQ(fit_package(part, resolved, source, std::nullopt)->package, std::nullopt);
}

}  // namespace
}  // namespace kv_kicad
