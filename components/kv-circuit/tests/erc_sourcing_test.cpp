// Lifecycle and sourcing findings: one per part (or part, value and
// package), every lifecycle finding before every sourcing finding.
#include <gtest/gtest.h>

#include "erc_fixture.hpp"
#include "parts_fixture.hpp"

namespace {

using kv_circuit::testing::build_text;
using kv_circuit::testing::finding_rows;
using kv_circuit::testing::FindingRow;
using kv_circuit::testing::library_with;

std::string aged(const std::string& id, const std::string& extra) {
  return R"({"id": ")" + id + R"(", "name": "Chip )" + id +
         R"(", "description": "Two-pin test chip.", "category": "logic", "keywords": ["chip"],)" +
         extra + R"( "mpns": ["AB-1"], "reference": "U", "pinsFromFootprint": "passive",
  "packages": [{"name": "SOT", "footprint": {"generator": "chip", "params": {"size": "0603", "kind": "resistor"}}}],
  "symbol": {"standard": "resistor"}, "sourcing": {}, "provenance": {"sources": []}, "verification": "unverified"})";
}

TEST(LifecycleAndSourcing, GroupsInKeyOrder) {
  const kv_library::Library lib = library_with({
      {"parts/old-chip.json",
       aged(
           "old-chip",
           R"( "manufacturer": "Maker", "lifecycle": {"status": "eol", "cite": "Maker notice", "since": "2021-03", "note": "  Use NEW-1 instead..  "},)")},
      {"parts/nrnd-chip.json",
       aged("nrnd-chip", R"( "lifecycle": {"status": "nrnd", "cite": "Maker notice"},)")},
      {"parts/new-chip.json", aged("new-chip", R"( "lifecycle": {"status": "active"},)")},
  });
  const kv_circuit::Circuit c = build_text(lib, R"({"version": 1, "title": "t", "parts": [
      {"id": "u5", "part": "old-chip"}, {"id": "u1", "part": "nrnd-chip"},
      {"id": "u2", "part": "old-chip"}, {"id": "u3", "part": "old-chip", "dnp": true},
      {"id": "u4", "part": "new-chip"},
      {"id": "r2", "part": "resistor", "value": "10k"}, {"id": "r1", "part": "resistor", "value": "10k"},
      {"id": "r3", "part": "resistor", "value": "4.7k", "package": "0402"},
      {"id": "r6", "part": "resistor", "value": "10k"},
      {"id": "r4", "part": "resistor", "value": "4.7k", "package": "0402", "sourcing": {"mpn": "X"}},
      {"id": "r5", "part": "resistor", "value": "1k", "dnp": true}]})");
  const std::string prompt_tail =
      "; don't make one up. If no search finds one, say what the searches covered (their "
      "`catalogSearched`), never that LCSC has none: the user can choose one in the BOM tab.";
  const std::string message_tail =
      " a `sourcing` with an LCSC number: a catalog part the Library search finds (with Online "
      "part lookups on, it searches JLCPCB's catalog), or one chosen in the BOM tab.";
  const std::vector<FindingRow> want = {
      {"erc.lifecycle.nrnd-chip", "info",
       "`u1` (Chip nrnd-chip) is not recommended for new designs per its maker: fine for "
       "prototypes; for a product, prefer a current part."},
      {"erc.lifecycle.old-chip", "info",
       "`u5` and `u2` (Chip old-chip) are at end of life per Maker since 2021-03: fine for "
       "prototypes while stock lasts; for a product, plan on another part. Use NEW-1 instead."},
      {"erc.sourcing.resistor.10_k.0603", "info",
       "The library's own choices have no LCSC part for Resistor 10 kΩ (0603) that meets its "
       "ratings (this check doesn't search JLCPCB's catalog), so the BOM leaves `r2`, `r1` and "
       "`r6` to the fab's part matching; to choose one, give them" +
           message_tail,
       "Search for Resistor 10 kΩ (0603) with `search_library` and set the LCSC number of a "
       "catalog hit whose value, package and ratings match as `sourcing.lcsc` on `r2`, `r1` and "
       "`r6`" +
           prompt_tail},
      {"erc.sourcing.resistor.4_7_k.0402", "info",
       "The library's own choices have no LCSC part for Resistor 4.7 kΩ (0402) that meets its "
       "ratings (this check doesn't search JLCPCB's catalog), so the BOM leaves `r3` to the "
       "fab's part matching; to choose one, give it" +
           message_tail,
       "Search for Resistor 4.7 kΩ (0402) with `search_library` and set the LCSC number of a "
       "catalog hit whose value, package and ratings match as `sourcing.lcsc` on `r3`" +
           prompt_tail},
  };
  std::vector<FindingRow> got = finding_rows(c.findings, "erc.lifecycle");
  for (FindingRow& r : finding_rows(c.findings, "erc.sourcing")) got.push_back(std::move(r));
  EXPECT_EQ(got, want);
  // Each finding places every component of its group, in component order.
  for (const kv_circuit::Finding& f : c.findings) {
    if (f.id == "erc.lifecycle.old-chip") {
      ASSERT_EQ(f.places.size(), 2u);
      EXPECT_EQ(f.places[0].part, "u5");
      EXPECT_EQ(f.places[1].part, "u2");
    }
    // A group met again after another (r6 after r3) places its parts in
    // component order.
    if (f.id == "erc.sourcing.resistor.10_k.0603") {
      ASSERT_EQ(f.places.size(), 3u);
      EXPECT_EQ(f.places[0].part, "r2");
      EXPECT_EQ(f.places[1].part, "r1");
      EXPECT_EQ(f.places[2].part, "r6");
    }
  }
}

}  // namespace
