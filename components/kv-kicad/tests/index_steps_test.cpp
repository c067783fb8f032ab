// The reader steps the index lookups rest on: drill lists, stack-up names and
// curve points, each row a case the lookups' footprints and boards meet.
#include <gtest/gtest.h>

#include "kv-kicad/board/board.hpp"
#include "kv-kicad/footprint/footprint.hpp"
#include "kv-kicad/items/items.hpp"
#include "sexpr_fixture.hpp"

namespace kv_kicad {
namespace {

TEST(IndexReaderSteps, DrillLists) {
  using Size = std::optional<std::pair<double, double>>;
  struct Case {
    const char* text;
    Size size;
    bool oval;
    bool offset;
  };
  const Case cases[] = {
      {"(drill 0.8)", std::pair{0.8, 0.8}, false, false},
      {"(drill oval 1.2 0.6 (offset 0.1 0))", std::pair{1.2, 0.6}, true, true},
      {"(drill)", std::nullopt, false, false},
      {"(drill \"1.0\")", std::nullopt, false, false},  // a string is no number
  };
  for (const Case& c : cases) {
    auto d = read_kicad_drill(node(c.text));
    ASSERT_TRUE(d) << c.text;
    EXPECT_EQ(d->size, c.size) << c.text;
    EXPECT_EQ(d->oval, c.oval) << c.text;
    EXPECT_EQ(d->offset.has_value(), c.offset) << c.text;
  }
}

TEST(IndexReaderSteps, StackupNamesAndCurves) {
  const Sexpr layer = node("(layer \"dielectric\" 1 (type core) (thickness 1.5))");
  const auto args = std::span(layer.items).subspan(1);
  EXPECT_EQ(leading_atom_texts(args), (std::vector<std::string>{"dielectric", "1"}));
  const Sexpr listed = node("(layer (type core) x)");
  EXPECT_TRUE(leading_atom_texts(std::span(listed.items).subspan(1)).empty());
  // An arc among the points is not one of the curve's four.
  auto four =
      read_kicad_graphic(node("(gr_curve (pts (xy 0 0) (arc (start 0 0) (mid 1 1) (end 2 0)) (xy 1 "
                              "1) (xy 2 2) (xy 3 3)))"));
  EXPECT_TRUE(four) << four.error().to_text();
  auto three = read_kicad_graphic(node("(gr_curve (pts (xy 0 0) (xy 1 1) (xy 2 2)))"));
  ASSERT_FALSE(three);
  EXPECT_EQ(three.error().to_text(), "line 1: a curve needs exactly four points");
}

}  // namespace
}  // namespace kv_kicad
