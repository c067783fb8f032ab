// The assembled parts grouped by canonical LCSC number, and what is left out.
#include <gtest/gtest.h>

#include "kv-json/record_io.hpp"
#include "sourcing/bom_lines.hpp"

namespace {

using korvane::sourcing::bom_lines;

kv_circuit::Component bom_lines_part(std::string path, std::string designator,
                           std::optional<std::string> lcsc) {
  kv_circuit::Component c;
  c.path = std::move(path);
  c.designator = std::move(designator);
  c.part = "lib-part";
  c.sourcing.lcsc = std::move(lcsc);
  return c;
}

std::vector<std::string> bom_lines_numbers(const korvane::sourcing::BomLines& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines.lines) out.push_back(line.lcsc);
  return out;
}

TEST(BomLines, OneLinePerCanonicalNumberInByteOrder) {
  std::vector<kv_circuit::Component> parts = {
      bom_lines_part("r2", "R2", "c1234"), bom_lines_part("u1", "U1", "C99"), bom_lines_part("r1", "R1", "C1234"),
      bom_lines_part("r3", "R3", " C1234 "),
  };
  const auto lines = bom_lines(parts, kv_model::Design{});
  ASSERT_EQ(bom_lines_numbers(lines), (std::vector<std::string>{"C1234", "C99"}));
  EXPECT_EQ(lines.lines[0].designators, (std::vector<std::string>{"R2", "R1", "R3"}));
  EXPECT_EQ(lines.lines[0].quantity, 3u);
  EXPECT_EQ(lines.lines[1].quantity, 1u);
  EXPECT_TRUE(lines.unsourced.empty());
  EXPECT_TRUE(bom_lines({}, kv_model::Design{}).lines.empty());
}

TEST(BomLines, LeftOutAndUnsourcedParts) {
  kv_model::Design design;
  design.assembly.exclude.push_back(*kv_model::parse_part_path("psu"));
  std::vector<kv_circuit::Component> parts = {
      bom_lines_part("psu/u1", "U1", "C1"),  // inside an excluded block
      bom_lines_part("psu", "U9", "C1"),     // the excluded path itself
      bom_lines_part("psu2/u1", "U2", "C2"), // another block whose name begins the same
      bom_lines_part("dnp", "R1", "C3"),     bom_lines_part("hole", "H1", "C4"),
      bom_lines_part("zero", "R2", "C0123"), bom_lines_part("word", "R3", "LCSC"),
      bom_lines_part("none", "R4", std::nullopt),
  };
  parts[3].dnp = true;
  parts[4].category = kv_library::Category::mechanical;
  parts[7].value = "10k";
  const auto lines = bom_lines(parts, design);
  EXPECT_EQ(bom_lines_numbers(lines), (std::vector<std::string>{"C2"}));
  ASSERT_EQ(lines.unsourced.size(), 3u);
  EXPECT_EQ(lines.unsourced[0].designator, "R2");
  EXPECT_EQ(lines.unsourced[1].designator, "R3");
  EXPECT_EQ(lines.unsourced[2], (korvane::sourcing::UnsourcedPart{"R4", "none", "lib-part", "10k"}));
  EXPECT_EQ(kv_json::to_json_text(lines.unsourced[0]),
            R"({"designator":"R2","path":"zero","part":"lib-part"})");
}

}  // namespace
