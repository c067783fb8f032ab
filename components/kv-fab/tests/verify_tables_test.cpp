// The package's tables read back as CSV and their columns checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv-fab/panel.hpp"
#include "kv-fab/text.hpp"
#include "kv-fab/verify_tables.hpp"

namespace kv_fab {
namespace {

using VerifyTablesRows = std::vector<std::vector<std::string>>;

TEST(ReadPackageCsv, Records) {
  struct Case {
    std::string text;
    std::vector<std::string> header;
    VerifyTablesRows rows;
  };
  const std::vector<Case> cases = {
      {"a,b\r\n1,2\r\n", {"a", "b"}, {{"1", "2"}}},
      {"a,b\n1,2", {"a", "b"}, {{"1", "2"}}},                  // LF, no break at the end
      {"a,b\r1,2\r", {"a", "b"}, {{"1", "2"}}},                // CR alone
      {"a,b\r\n\r\n1,2\n\n", {"a", "b"}, {{"1", "2"}}},        // blank lines skipped
      {"a\r\n\"x,y\"\r\n", {"a"}, {{"x,y"}}},
      {"a\r\n\"say \"\"hi\"\"\"\r\n", {"a"}, {{"say \"hi\""}}},
      {"a\r\n\"two\r\nlines\"\r\n", {"a"}, {{"two\r\nlines"}}},
      {"a,b\r\n,\r\n", {"a", "b"}, {{"", ""}}},
      {"a,b\r\n\"\",\"\"\r\n", {"a", "b"}, {{"", ""}}},
      {" a , b \r\n 1 , 2 \r\n", {" a ", " b "}, {{" 1 ", " 2 "}}},  // no trimming
      {"a\r\nx\"y\r\n", {"a"}, {{"x\"y"}}},                          // a quote inside a field is a byte
      {"a\r\n\xC2\xB5\r\n", {"a"}, {{"\xC2\xB5"}}},
      {"", {}, {}},
  };
  for (const auto& c : cases) {
    std::vector<PackageFinding> findings;
    const auto table = read_package_csv("t.csv", c.text, PackageCheck::Bom, findings);
    ASSERT_TRUE(table.has_value()) << c.text << (findings.empty() ? "" : findings[0].message);
    EXPECT_EQ(table->header, c.header) << c.text;
    EXPECT_EQ(table->rows, c.rows) << c.text;
    EXPECT_TRUE(findings.empty());
  }
}

TEST(ReadPackageCsv, FirstProblemIsOneFinding) {
  struct Case {
    std::string text;
    std::string problem;
  };
  const std::vector<Case> cases = {
      {"a,b\r\n1,2,3\r\n1\r\n", "record 2 (line 2) has 3 fields, but the header has 2"},
      {"a,b\r\n1,2\r\n\r\n1\r\n", "record 3 (line 4) has 1 fields, but the header has 2"},
      {"a,b\r\n\"x\r\ny\",2\r\n1\r\n", "record 3 (line 4) has 1 fields, but the header has 2"},
      {"a,\xFF\r\n", "record 1 (line 1), field 2 isn't UTF-8"},
      {"a\r\n\xC0\xAF\r\n", "record 2 (line 2), field 1 isn't UTF-8"},  // an overlong form
  };
  for (const auto& c : cases) {
    std::vector<PackageFinding> findings{PackageFinding{}};
    EXPECT_FALSE(read_package_csv("Demo-CPL.csv", c.text, PackageCheck::Cpl, findings).has_value());
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[1], (PackageFinding{.at = std::nullopt,
                                           .message = "Demo-CPL.csv can't be read as CSV: " + c.problem,
                                           .file = "Demo-CPL.csv",
                                           .severity = Severity::Error,
                                           .check = PackageCheck::Cpl}));
  }
}

TEST(ReadPackageCsv, ReadsWhatTheRowWriterWrites) {
  const std::vector<std::vector<std::string>> rows = {
      {"Comment", "Designator", "Footprint"},
      {"10k, 1%", "R1,R2", "R_0603"},
      {"say \"hi\"", "U1", "line\nbreak"},
      {"", "C1", "cr\ronly"},
  };
  std::string text;
  for (const auto& r : rows) text += csv_row(r);
  std::vector<PackageFinding> findings;
  const auto table = read_package_csv("bom.csv", text, PackageCheck::Bom, findings);
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->header, rows[0]);
  EXPECT_EQ(table->rows, VerifyTablesRows(rows.begin() + 1, rows.end()));
}

TEST(CheckCsvColumns, ExactHeadingsOnly) {
  const std::vector<std::string> fab{"Comment", "Designator", "Footprint"};
  std::vector<PackageFinding> findings;
  EXPECT_TRUE(check_csv_columns("bom.csv", fab, fab, PackageCheck::Bom, findings));
  EXPECT_TRUE(findings.empty());
  const std::vector<std::vector<std::string>> wrong = {
      {"Designator", "Comment", "Footprint"},
      {"comment", "Designator", "Footprint"},
      {"Comment", "Designator"},
      {"Comment", "Designator", "Footprint", "LCSC"},
      {"Comment ", "Designator", "Footprint"},
  };
  for (const auto& header : wrong) {
    findings.clear();
    EXPECT_FALSE(check_csv_columns("bom.csv", header, fab, PackageCheck::Bom, findings));
    ASSERT_EQ(findings.size(), 1u);
    std::string found;
    for (std::size_t i = 0; i < header.size(); ++i) found += (i ? ", " : "") + header[i];
    EXPECT_EQ(findings[0].message,
              "bom.csv's columns are \"" + found + "\", not the fab's \"Comment, Designator, Footprint\".");
    EXPECT_EQ(findings[0].file, "bom.csv");
    EXPECT_EQ(findings[0].check, PackageCheck::Bom);
    EXPECT_EQ(findings[0].severity, Severity::Error);
  }
}

BomLine verify_tables_bom_line(std::vector<std::string> designators, std::optional<std::string> lcsc = std::nullopt,
                 std::optional<std::string> mpn = std::nullopt) {
  BomLine l;
  l.designators = std::move(designators);
  l.lcsc = std::move(lcsc);
  l.mpn = std::move(mpn);
  return l;
}

kv_fabs::BomFormat bom_format() {
  using F = kv_fabs::BomField;
  kv_fabs::BomFormat f;
  f.columns = {{"Designator", F::Designators}, {"Qty", F::Quantity}, {"LCSC", F::Lcsc}, {"MPN", F::Mpn},
               {"Mount", F::Mount}};
  f.designator_separator = ",";
  f.max_designators_per_line = 3;
  f.dnp = "DNS";
  return f;
}

std::vector<std::string> bom_messages(const std::string& body, const kv_fabs::BomFormat& format) {
  const std::vector<BomLine> lines = {verify_tables_bom_line({"C1", "C2"}, "C100", "GRM1"), verify_tables_bom_line({"R1", "R2", "R4"}, "C200"),
                                      verify_tables_bom_line({"U1"}, std::nullopt, "STM32")};
  const std::vector<BomLine> dnp = {verify_tables_bom_line({"R5"})};
  std::vector<PackageFinding> findings;
  check_bom("bom.csv", "Designator,Qty,LCSC,MPN,Mount\r\n" + body, format, lines, dnp, findings);
  std::vector<std::string> out;
  for (const auto& f : findings) {
    EXPECT_EQ(f.check, PackageCheck::Bom);
    EXPECT_EQ(f.file, "bom.csv");
    out.push_back(f.message);
  }
  return out;
}

TEST(CheckBom, AGoodFileHasNoFinding) {
  EXPECT_TRUE(bom_messages("\"C1, C2\",2,C100,GRM1,SMD\r\n"
                           "\"R1,R2,,R4\", 3,C200,,SMD\r\n"
                           "U1,+1,,STM32,SMD\r\n"
                           "R5,1,,,DNS\r\n",
                           bom_format())
                  .empty());
}

TEST(CheckBom, LineFindingsThenListFindings) {
  const auto got = bom_messages(
      "\"C1,C2\",2.0,C100,GRM1,SMD\r\n"        // quantity as written
      "\"R1,R2,R4,R1\",4,C200,,DNS\r\n"         // marks fitted parts; too long; R1 twice
      "U1,1,C9,STM32,SMD\r\n"                    // an LCSC number the part hasn't
      "\"R5,X9\",2,,,SMD\r\n",                   // doesn't mark R5; X9 isn't assembled
      bom_format());
  EXPECT_EQ(got, (std::vector<std::string>{
                     "bom.csv line 2 says 2.0 parts but lists 2.",
                     "bom.csv line 3 marks R1, R2, R4 and R1 as not to be populated (\"DNS\").",
                     "bom.csv line 3 lists 4 designators, more than the fab's 3.",
                     "bom.csv gives U1 the LCSC part number \"C9\" where its part has \"\".",
                     "bom.csv line 5 doesn't mark R5 as not to be populated (\"DNS\").",
                     "bom.csv lists R1 more than once.",
                     "bom.csv lists X9, which aren't assembled.",
                 }));
}

TEST(CheckBom, LeftOutAndWithoutTheMarker) {
  // R5 is expected only with the marker: without it, listing R5 is "not assembled".
  auto format = bom_format();
  EXPECT_EQ(bom_messages("\"C1,C2\",2,C100,GRM1,SMD\r\n", format),
            (std::vector<std::string>{"bom.csv leaves out R1, R2, R4, R5 and U1."}));
  format.dnp.reset();
  EXPECT_EQ(bom_messages("\"C1,C2\",2,C100,GRM1,SMD\r\n\"R1,R2,R4\",3,C200,,SMD\r\nU1,1,,STM32,x\r\nR5,1,,,DNS\r\n",
                         format),
            (std::vector<std::string>{"bom.csv lists R5, which aren't assembled."}));
  // Quantities that don't read.
  for (const std::string q : {"three", "+", "-3", "18446744073709551618", ""})
    EXPECT_EQ(bom_messages("U1," + q + ",,STM32,SMD\r\n", format).front(), "bom.csv line 2 says " + q + " parts but lists 1.");
}

TEST(CheckBom, AHeaderThatDiffersStopsTheCheck) {
  std::vector<PackageFinding> findings;
  check_bom("bom.csv", "Designator,Qty,LCSC,MPN,mount\r\nZZ,9,,,\r\n", bom_format(), {}, {}, findings);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].message,
            "bom.csv's columns are \"Designator, Qty, LCSC, MPN, mount\", not the fab's \"Designator, Qty, LCSC, MPN, "
            "Mount\".");
}

PlacementRow placement(std::string designator, double x, double y, double rotation,
                       kv_fabs::Side side = kv_fabs::Side::Top) {
  PlacementRow r;
  r.designator = std::move(designator);
  r.x = x;
  r.y = y;
  r.rotation = rotation;
  r.side = side;
  return r;
}

kv_fabs::CplFormat cpl_format(kv_fabs::CplUnits units, bool suffix) {
  using F = kv_fabs::CplField;
  kv_fabs::CplFormat f;
  f.columns = {{"Designator", F::Designator}, {"Mid X", F::X}, {"Mid Y", F::Y}, {"Layer", F::Side},
               {"Rotation", F::Rotation}};
  f.units = units;
  f.unit_suffix = suffix;
  f.top = "Top";
  f.bottom = "Bottom";
  return f;
}

const std::vector<PlacementRow> ROWS = {placement("R1", 10, 5, 90), placement("R2", 20, 5, 359.996),
                                        placement("U1", 30, 5, 0, kv_fabs::Side::Bottom)};

std::vector<PackageFinding> cpl_findings(const std::string& body, const kv_fabs::CplFormat& format,
                                         const kv_geom::PolygonSet* outline = nullptr, kv_geom::Point origin = {}) {
  std::vector<PackageFinding> findings;
  check_placement_file("cpl.csv", "Designator,Mid X,Mid Y,Layer,Rotation\r\n" + body, format, ROWS, outline, origin,
                       findings);
  return findings;
}

std::vector<std::string> verify_tables_messages(const std::vector<PackageFinding>& findings) {
  std::vector<std::string> out;
  for (const auto& f : findings) out.push_back(f.message);
  return out;
}

TEST(CheckPlacementFile, AGoodFileHasNoFinding) {
  const auto mm = cpl_format(kv_fabs::CplUnits::Mm, true);
  // 359.996 degrees is written "0": equal on the circle.
  EXPECT_TRUE(cpl_findings("R1,10.00005mm,5mm,Top,90.004\r\nR2,20mm,5mm,Top,0\r\nU1, 30mm ,5mm, Bottom ,0\r\n", mm).empty());
  const auto mil = cpl_format(kv_fabs::CplUnits::Mil, false);
  // 393.7008 mil is 9.99999 mm; within 0.01 mil.
  EXPECT_TRUE(cpl_findings("R1,393.7008,196.8504,Top,90\r\nR2,787.4016,196.8504,Top,359.996\r\n"
                           "U1,1181.1024,196.8504,Bottom,0\r\n",
                           mil)
                  .empty());
}

TEST(CheckPlacementFile, LineFindings) {
  const auto mm = cpl_format(kv_fabs::CplUnits::Mm, true);
  const auto got = verify_tables_messages(cpl_findings("R1,10.0002mm,5mm,Top,360\r\n"
                                         "R2,95.0518 mm,5mm,Top,0\r\n"
                                         "U1,30mm,5mm,Top,-90\r\n"
                                         "X9,30.1mm,5mm,Top,0\r\n"
                                         "R1,10mm,5mm,Top,90\r\n",
                                         mm));
  EXPECT_EQ(got, (std::vector<std::string>{
                     "cpl.csv places R1 at (10.0002, 5.0000) mm where its center is (10.0000, 5.0000) mm.",
                     "cpl.csv turns R1 by \"360\" where it should be 90.00 degrees.",
                     "cpl.csv line 3 (R2) has a position that isn't a length in mm.",
                     "cpl.csv puts U1 on \"Top\" where it's on the \"Bottom\".",
                     "cpl.csv turns U1 by \"-90\" where it should be 0.00 degrees.",
                     "cpl.csv places R1 more than once.",
                     "cpl.csv places X9, which aren't assembled.",
                     "R1 and R1 are centered less than 0.2 mm apart, which the fab's placement can't tell apart.",
                     "U1 and X9 are centered less than 0.2 mm apart, which the fab's placement can't tell apart.",
                 }));
  // A plain number where the suffix is wanted, and not a number at all.
  for (const std::string cell : {"95.0518", "mm", "infmm", "nanmm", "1,5mm", "0x10mm"})
    EXPECT_EQ(verify_tables_messages(cpl_findings("R1,\"" + cell + "\",5mm,Top,90\r\n", mm)).front(),
              "cpl.csv line 2 (R1) has a position that isn't a length in mm.")
        << cell;
}

TEST(CheckPlacementFile, SpacingLeftOutAndOutside) {
  const auto mm = cpl_format(kv_fabs::CplUnits::Mm, false);
  // Two parts 0.15 mm apart warn, earlier first; 0.2 mm apart don't.
  auto got = cpl_findings("R2,20,5,Top,0\r\nR1,19.85,5,Top,90\r\n", mm);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].message, "cpl.csv places R1 at (19.8500, 5.0000) mm where its center is (10.0000, 5.0000) mm.");
  EXPECT_EQ(got[1].message, "cpl.csv leaves out U1.");
  EXPECT_EQ(got[2].message, "R2 and R1 are centered less than 0.2 mm apart, which the fab's placement can't tell apart.");
  EXPECT_EQ(got[2].severity, Severity::Warning);
  // Left out, then not assembled; 0.2 mm apart is no spacing warning.
  EXPECT_EQ(verify_tables_messages(cpl_findings("A,0,0,Top,0\r\nB,0.2,0,Top,0\r\n", mm)),
            (std::vector<std::string>{"cpl.csv leaves out R1, R2 and U1.", "cpl.csv places A and B, which aren't assembled."}));

  // The board is 0..25 x 0..10 mm in file coordinates; U1 at 30 lies outside, and its other checks still run.
  const auto board = kv_geom::PolygonSet::from_contour(rectangle_contour(0, 0, 25'000'000, 10'000'000));
  got = cpl_findings("R1,10,5,Top,90\r\nR2,25,10,Top,0\r\nU1,30,5,Top,0\r\n", mm, &board, {1'000'000, 2'000'000});
  // R2 on the board's corner is inside (edges count); only its position differs.
  ASSERT_EQ(got.size(), 3u) << ::testing::PrintToString(verify_tables_messages(got));
  EXPECT_EQ(got[0].message, "cpl.csv places R2 at (25.0000, 10.0000) mm where its center is (20.0000, 5.0000) mm.");
  EXPECT_EQ(got[1].message, "cpl.csv places U1 at (30.0000, 5.0000) mm, outside the board.");
  ASSERT_TRUE(got[1].at.has_value());
  EXPECT_DOUBLE_EQ((*got[1].at)[0], 31);
  EXPECT_DOUBLE_EQ((*got[1].at)[1], 7);
  EXPECT_EQ(got[2].message, "cpl.csv puts U1 on \"Top\" where it's on the \"Bottom\".");
  EXPECT_FALSE(got[2].at.has_value());
}

TEST(CheckBomPlacements, UnplacedBomDesignators) {
  std::vector<PackageFinding> findings;
  const std::vector<BomLine> lines = {verify_tables_bom_line({"R1", "R8", "R7"})};
  check_bom_placements(lines, ROWS, findings);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0], (PackageFinding{.at = std::nullopt,
                                         .message = "R8 and R7 are in the BOM but not in the placement file (their "
                                                    "footprints say not to place them): the fab can't place them "
                                                    "without a position.",
                                         .file = std::nullopt,
                                         .severity = Severity::Warning,
                                         .check = PackageCheck::Cpl}));
  findings.clear();
  check_bom_placements(std::vector<BomLine>{verify_tables_bom_line({"R1", "J3"})}, ROWS, findings);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].message,
            "J3 is in the BOM but not in the placement file (their footprints say not to place them): the fab can't "
            "place it without a position.");
  findings.clear();
  check_bom_placements(std::vector<BomLine>{verify_tables_bom_line({"R1", "U1"})}, ROWS, findings);
  EXPECT_TRUE(findings.empty());
}

using VerifyTablesNames = std::vector<std::string>;

TEST(MismarkedDesignators, DesignatorsMarkedAgainstTheDesign) {
  const BomLine line;
  const std::map<std::string, const BomLine*> known = {{"R5", &line}, {"R6", &line}, {"R7", &line}};
  const std::set<std::string> not_populated = {"R6", "R7"};
  struct Case {
    bool marks;
    VerifyTablesNames designators;
    VerifyTablesNames chosen;
  };
  const std::vector<Case> cases = {
      {true, {"R5", "R6"}, {"R5"}},               // marked, but the design populates R5
      {false, {"R5", "R6"}, {"R6"}},              // unmarked, but the design leaves R6 off
      {true, {"R6", "R7"}, {}},                   // marked and left off alike
      {true, {"X1", "R5"}, {"R5"}},               // X1 unknown: never chosen
      {false, {"X1"}, {}},
      {false, {"R7", "R5", "R7"}, {"R7", "R7"}},  // repeats in place
      {true, {}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mismarked_designators(known, not_populated, c.marks, c.designators), c.chosen)
        << c.marks << " " << c.designators.size();
}

TEST(DesignatorLists, RepeatedMissingAndUnexpectedInByteOrder) {
  const DesignatorCounts counts = {{"C1", 1}, {"C2", 3}, {"C10", 2}};
  EXPECT_EQ(repeated_designators(counts), (VerifyTablesNames{"C10", "C2"}));
  EXPECT_TRUE(repeated_designators({}).empty());

  const BomLine line;
  const std::map<std::string, const BomLine*> expected = {{"C1", &line}, {"R2", &line}, {"R10", &line}};
  const DesignatorCounts listed = {{"C1", 2}, {"C3", 1}, {"Q1", 1}};
  EXPECT_EQ(missing_designators(expected, listed), (VerifyTablesNames{"R10", "R2"}));
  EXPECT_EQ(unexpected_designators(listed, expected), (VerifyTablesNames{"C3", "Q1"}));
  EXPECT_TRUE(missing_designators(expected, expected).empty());
  EXPECT_EQ(unexpected_designators(listed, std::map<std::string, int>{}), (VerifyTablesNames{"C1", "C3", "Q1"}));
}

TEST(BomDesignatorsWithoutPlacement, FlattenedInLineOrder) {
  std::vector<BomLine> lines(2);
  lines[0].designators = {"R2", "R1"};
  lines[1].designators = {"C1", "R3"};
  EXPECT_EQ(bom_designators_without_placement(lines, {"R1", "C1"}), (VerifyTablesNames{"R2", "R3"}));
  EXPECT_EQ(bom_designators_without_placement(lines, {}), (VerifyTablesNames{"R2", "R1", "C1", "R3"}));  // no rows: all
  EXPECT_TRUE(bom_designators_without_placement(lines, {"R1", "R2", "R3", "C1"}).empty());
  EXPECT_TRUE(bom_designators_without_placement({}, {"R1"}).empty());
}

}  // namespace
}  // namespace kv_fab
