// The verification's per-file steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv-fab/verify_files.hpp"

namespace kv_fab {
namespace {

using K = PackageFileKind;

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
    const auto out = attribute_free_texts({{"f.gbr", K::TopCopper, c.text}});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (NamedText{"f.gbr", c.kept})) << c.text;
  }
}

TEST(AttributeFreeTexts, SkipsOnlyTheTestNetlist) {
  const std::vector<PackageText> files = {
      {"top.gbr", K::TopCopper, "t\n"},      {"net.ipc", K::TestNetlist, "P  JOB\n"},
      {"map.gbr", K::DrillMap, "m\n"},       {"pth.drl", K::PlatedHoles, "M48\n"},
      {"edge.gbr", K::BoardOutline, "e\n"},
  };
  EXPECT_EQ(attribute_free_texts(files),
            (std::vector<NamedText>{{"top.gbr", "t"}, {"map.gbr", "m"}, {"pth.drl", "M48"}, {"edge.gbr", "e"}}));
  EXPECT_TRUE(attribute_free_texts({}).empty());
}

}  // namespace
}  // namespace kv_fab
