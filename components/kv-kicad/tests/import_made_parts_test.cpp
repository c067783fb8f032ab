#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kv-kicad/convert/footprint.hpp"
#include "kv-kicad/footprint/footprint.hpp"
#include "kv-kicad/import/parts.hpp"
#include "kv-kicad/sexpr/read.hpp"
#include "kv-library/library.hpp"

namespace kv_kicad {
namespace {

namespace fs = std::filesystem;
const fs::path FOOTPRINTS = "/usr/share/kicad/footprints";

std::optional<ConvertedFootprint> debian_footprint(const std::string& library,
                                                   const std::string& name) {
  std::ifstream in(FOOTPRINTS / (library + ".pretty") / (name + ".kicad_mod"));
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  auto node = parse_sexpr(text.str());
  if (!node) return std::nullopt;
  auto fp = read_kicad_footprint_node(*node);
  if (!fp) return std::nullopt;
  auto converted = convert_kicad_footprint(*fp, library);
  if (!converted) return std::nullopt;
  return std::move(*converted);
}

TEST(PartFromPads, KindsReferencesAndIds) {
  struct Case {
    const char* library;
    const char* name;
    kv_library::Category category;
    std::optional<kv_library::StandardSymbol> symbol;
  };
  using kv_library::Category;
  using kv_library::StandardSymbol;
  const Case cases[] = {
      {"MountingHole", "MountingHole_3.2mm_M3", Category::mechanical, StandardSymbol::mounting_hole},
      {"Fiducial", "Fiducial_1mm_Mask2mm", Category::mechanical, StandardSymbol::fiducial},
      {"TestPoint", "TestPoint_Pad_D1.0mm", Category::mechanical, StandardSymbol::test_point},
      {"TestPoint", "TestPoint_2Pads_Pitch2.54mm_Drill0.8mm", Category::other, std::nullopt},
      // Nine pads all numbered 1: still one hole.
      {"MountingHole", "MountingHole_3.2mm_M3_Pad_Via", Category::mechanical,
       StandardSymbol::mounting_hole},
      // Signal pads 1 to 9 beside the holes' pads 0: a connector, not a hole.
      {"Connector_Dsub", "DSUB-9_Male_Vertical_P2.77x2.84mm_MountingHoles", Category::other,
       std::nullopt},
  };
  const kv_library::Library library;
  const kv_library::LibraryLookups lookup(library);
  for (const Case& c : cases) {
    auto fp = debian_footprint(c.library, c.name);
    if (!fp) GTEST_SKIP() << "no Debian footprints";
    const std::string id = std::string(c.library) + ":" + c.name;
    const auto part = part_from_pads(fp->footprint, id, "MH3", std::nullopt,
                                     KicadSource::libraries("6.0.11"), fp->notes);
    EXPECT_EQ(part.category, c.category) << c.name;
    EXPECT_EQ(part.symbol.standard, c.symbol) << c.name;
    EXPECT_EQ(part.reference, "MH");
    EXPECT_EQ(part.pins_from_footprint, kv_library::ElectricalType::passive);
    ASSERT_EQ(part.provenance.sources.size(), 1u);
    EXPECT_EQ(part.provenance.sources[0].title,
              "KiCad footprint " + id + ", KiCad libraries 6.0.11");
    EXPECT_EQ(part.provenance.sources[0].url,
              "https://gitlab.com/kicad/libraries/kicad-footprints/-/blob/6.0.11/" +
                  std::string(c.library) + ".pretty/" + c.name + ".kicad_mod");
    EXPECT_TRUE(part.id.starts_with(id_slug(c.name, 48) + "-")) << part.id;
    // The same footprint gives the same id, a moved pad another.
    EXPECT_EQ(part_from_pads(fp->footprint, id, "", std::nullopt, KicadSource::files("x"), {}).id,
              part.id);
    auto moved = fp->footprint;
    moved.pads.at(0).at[0] += 0.1;
    EXPECT_NE(part_from_pads(moved, id, "", std::nullopt, KicadSource::files("x"), {}).id, part.id);
    // Every such part is a valid library part.
    const auto resolved = kv_library::check_part(part, lookup);
    EXPECT_TRUE(resolved) << c.name << ": " << resolved.error();
  }
  // A footprint without pads is a mounting hole.
  kv_library::Footprint logo;
  logo.name = "Logo";
  const auto part = part_from_pads(logo, "Symbol:Logo", "3V3", "logo", KicadSource::files("board.kicad_pcb"), {});
  EXPECT_EQ(part.symbol.standard, kv_library::StandardSymbol::mounting_hole);
  EXPECT_EQ(part.id, "logo");
  EXPECT_EQ(part.provenance.sources[0].title, "KiCad footprint Symbol:Logo from board.kicad_pcb");
  EXPECT_FALSE(part.provenance.sources[0].url);
  for (const auto& [designator, prefix] :
       {std::pair{"TP12", "TP"}, {"3V3", "U"}, {"mh1", "U"}, {"ABCDE1", "ABCD"}, {"", "U"}}) {
    EXPECT_EQ(part_from_pads(logo, "a:b", designator, "x", KicadSource::files(""), {}).reference,
              prefix);
  }
}

TEST(PartStore, StoresEachIdOnce) {
  auto fp = debian_footprint("Resistor_SMD", "R_0603_1608Metric");
  if (!fp) GTEST_SKIP() << "no Debian footprints";
  const kv_library::Library library;
  const kv_library::LibraryLookups lookup(library);
  PartStore store;
  const auto first = part_from_pads(fp->footprint, "Resistor_SMD:R_0603_1608Metric", "R",
                                    "kicad:Device:R", KicadSource::files("a"), {});
  auto second = first;
  second.name = "other";
  second.packages[0].footprint.params = fp->footprint;
  const auto a = store.add_part("kicad:Device:R", "Device:R", first, PartOrigin::kicad_libraries, lookup);
  const auto b = store.add_part("kicad:Device:R", "Other:R", second, PartOrigin::project, lookup);
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(a->part, "kicad:Device:R");
  EXPECT_EQ(a->pins, (std::set<std::string, std::less<>>{"1", "2"}));
  EXPECT_EQ(b->made_from, PartOrigin::project);
  auto finished = std::move(store).finish();
  ASSERT_EQ(finished.parts.size(), 1u);
  const MadePart& made = finished.parts[0];
  EXPECT_EQ(made.file, "parts/kicad-Device-R.json");
  EXPECT_EQ(made.source, "Device:R");
  EXPECT_EQ(made.verification, kv_library::Verification::user);
  ASSERT_GE(made.json.size(), 2u);
  EXPECT_EQ(made.json.substr(made.json.size() - 2), "}\n");
  const auto read = kv_library::parse_part_json(made.json);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->name, first.name);

  // No package resolved: not stored.
  PartStore empty;
  auto bare = first;
  bare.packages.clear();
  const auto none = empty.add_part("bare", "x", bare, PartOrigin::project, lookup);
  ASSERT_FALSE(none);
  EXPECT_TRUE(empty.made.empty());
  EXPECT_TRUE(std::move(empty).finish().parts.empty());
  EXPECT_EQ(part_file_name("a b/\xc3\xa9+x"), "parts/a-b---+x.json");
}

}  // namespace
}  // namespace kv_kicad
