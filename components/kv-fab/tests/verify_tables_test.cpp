// The package's tables read back as CSV and their columns checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv-fab/text.hpp"
#include "kv-fab/verify_tables.hpp"

namespace kv_fab {
namespace {

using Rows = std::vector<std::vector<std::string>>;

TEST(ReadPackageCsv, Records) {
  struct Case {
    std::string text;
    std::vector<std::string> header;
    Rows rows;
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
  EXPECT_EQ(table->rows, Rows(rows.begin() + 1, rows.end()));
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

}  // namespace
}  // namespace kv_fab
