#include "kv-sim/raw.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kv_sim::RawPlot;
using kv_sim::read_raw_line;
using kv_sim::read_spice_raw;

std::string raw_fixture(const std::string& name) {
  std::ifstream in(std::string(KV_TEST_DATA_DIR) + "/raw/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string doubles(std::initializer_list<double> values) {
  std::string out;
  for (const double v : values) {
    char b[8];
    std::memcpy(b, &v, 8);  // the test machines are little-endian, as the file is
    out.append(b, 8);
  }
  return out;
}

std::string raw_failure(const std::string& reason, int plot) {
  return "ngspice's results file can't be read: " + reason + " (plot " + std::to_string(plot) +
         ").";
}

const std::string kTwoVars =
    "Title: t\nPlotname: Transient Analysis\nFlags: real\nNo. Variables: 2\n";

TEST(ReadRawLine, CutsAtLineFeedDropsCarriageReturnsAndReplacesBadBytes) {
  const std::string bytes = "ab\xff\r\r\nnext";
  auto [line, next] = read_raw_line(bytes, 0);
  EXPECT_EQ(line, "ab\xEF\xBF\xBD");
  EXPECT_EQ(next, 6u);
  auto [last, end] = read_raw_line(bytes, next);
  EXPECT_EQ(last, "next");
  EXPECT_EQ(end, bytes.size());
}

TEST(ReadSpiceRaw, Failures) {
  struct Case {
    std::string bytes;
    std::string reason;
    int plot;
  };
  const std::string vars = "Variables:\n 0 time time\n 1 v(a) voltage\n";
  const Case cases[] = {
      {"\v", "it ends inside a header", 1},
      {"Title: x\n", "it ends inside a header", 1},
      {"Title: x\n  what now \n", "`what now` isn't a header line", 1},
      {"Flags: real UnPadded\n", "unpadded plots (vectors of different lengths) aren't supported",
       1},
      {"No. Points: -1\n", "`-1` isn't a number of points", 1},
      {"No. Points: +\n", "`+` isn't a number of points", 1},
      {"No. Points: 1 2\n", "`1 2` isn't a number of points", 1},
      {"No. Points: 18446744073709551616\n", "`18446744073709551616` isn't a number of points", 1},
      {"No. Variables: x\n", "`x` isn't a number of variables", 1},
      {"Variables:\n 0 time time\n", "its variables come before their number", 1},
      {"No. Variables: 2\nVariables:\n 0 time time\n", "it ends inside its list of variables", 1},
      {"No. Variables: 1\nVariables:\n 0 time\n", "`0 time` isn't a variable line", 1},
      {"No. Variables: 1\nVariables:\n 1 time time\n", "variable 0 is numbered `1`", 1},
      {"No. Variables: 1\nVariables: 0 time time\nBinary:\n", "it has no number of points", 1},
      // Without the blank after the dot the points line is some other key.
      {kTwoVars + "No.Points: 1\n" + vars + "Binary:\n", "it has no number of points", 1},
      {"No. Variables: 1\nNo. Points: 1\nFlags: complex\nVariables:\n 0 f frequency\nValues:\n"
       " 0 1.5\n",
       "`1.5` isn't a complex value", 1},
      {"No. Variables: 1\nNo. Points: 1\nFlags: complex\nVariables:\n 0 f frequency\nValues:\n"
       " 0 1.5,x\n",
       "`x` isn't a number", 1},
      {kTwoVars + "No. Points: 1\n" + vars + "Values:\n 0 1 1.2.3\n", "`1.2.3` isn't a number", 1},
      {kTwoVars + "No. Points: 1\n" + vars + "Values:\n 0 1 +-2\n", "`+-2` isn't a number", 1},
      // A second plot's failure carries its number.
      {kTwoVars + "No. Points: 1\n" + vars + "Binary:\n" + doubles({1, 2}) + "Title: b\n",
       "it ends inside a header", 2},
  };
  for (const Case& c : cases) {
    auto plots = read_spice_raw(c.bytes);
    ASSERT_FALSE(plots.has_value()) << c.bytes;
    EXPECT_EQ(plots.error(), raw_failure(c.reason, c.plot)) << c.bytes;
  }
}

TEST(ReadSpiceRaw, HeaderKeysAndValues) {
  const std::string bytes =
      " \t\r\n\fTITLE:  a title  \nDATE: Sun Dec 20 05:23:04  2026\nplotname: DC x\n\n"
      "Flags: complex real\nOther: skipped\n: empty key\nNo. Variables: 1\nNo. Points: +2\n"
      "Variables:\n 0 v-sweep voltage extra words\nValues:\n0 1\n1 inf\n";
  auto plots = read_spice_raw(bytes);
  ASSERT_TRUE(plots.has_value()) << plots.error();
  ASSERT_EQ(plots->size(), 1u);
  const RawPlot& p = (*plots)[0];
  EXPECT_EQ(p.title, "a title");
  EXPECT_EQ(p.date, "Sun Dec 20 05:23:04  2026");
  EXPECT_EQ(p.plot_name, "DC x");
  EXPECT_FALSE(p.complex);
  EXPECT_FALSE(p.ends_early);
  ASSERT_EQ(p.variables.size(), 1u);
  EXPECT_EQ(p.variables[0].name, "v-sweep");
  EXPECT_EQ(p.variables[0].kind, "voltage");
  EXPECT_EQ(p.variables[0].real, (std::vector<double>{1, INFINITY}));
  EXPECT_FALSE(p.variables[0].imag.has_value());
}

TEST(ReadSpiceRaw, VariablesLineValueIsLineZeroEvenWhenNoneAreAnnounced) {
  auto plots = read_spice_raw("No. Variables: 0\nNo. Points: 1\nVariables: 0 time time\nBinary:\n" +
                              doubles({7}));
  ASSERT_TRUE(plots.has_value()) << plots.error();
  ASSERT_EQ((*plots)[0].variables.size(), 1u);
  EXPECT_EQ((*plots)[0].variables[0].real, (std::vector<double>{7}));
}

TEST(ReadSpiceRaw, EmptyAndSeparatorOnlyGiveNoPlots) {
  for (const std::string& bytes : {std::string(), std::string(" \t\n\f\r")}) {
    auto plots = read_spice_raw(bytes);
    ASSERT_TRUE(plots.has_value());
    EXPECT_TRUE(plots->empty());
  }
}

TEST(ReadSpiceRaw, BinaryData) {
  const std::string vars = "Variables:\n 0 time time\n 1 v(a) voltage\n";
  struct Case {
    std::string bytes;
    std::vector<std::vector<double>> first_plot;  // one list per variable
    bool ends_early;
    std::size_t plots;
  };
  const Case cases[] = {
      {kTwoVars + "No. Points: 2\n" + vars + "Binary:\n" + doubles({0, 1, 2, 3}),
       {{0, 2}, {1, 3}},
       false,
       1},
      // Short data: the whole points only, the partial one dropped, nothing after read.
      {kTwoVars + "No. Points: 3\n" + vars + "Binary:\n" + doubles({0, 1, 2}) + "\n\nX",
       {{0}, {1}},
       true,
       1},
      {kTwoVars + "No. Points: 0\n" + vars + "Binary:\n", {{}, {}}, false, 1},
      // The next header straight after the last byte of data.
      {kTwoVars + "No. Points: 1\n" + vars + "Binary:\n" + doubles({5, 6}) + kTwoVars +
           "No. Points: 0\n" + vars + "Binary:\n",
       {{5}, {6}},
       false,
       2},
      // No variables: no data, what follows is the next header.
      {"No. Variables: 0\nNo. Points: 4\nBinary:\n" + kTwoVars + "No. Points: 0\n" + vars +
           "Binary:\n",
       {},
       false,
       2},
  };
  for (const Case& c : cases) {
    auto plots = read_spice_raw(c.bytes);
    ASSERT_TRUE(plots.has_value()) << plots.error();
    ASSERT_EQ(plots->size(), c.plots);
    const RawPlot& p = (*plots)[0];
    EXPECT_EQ(p.ends_early, c.ends_early);
    ASSERT_EQ(p.variables.size(), c.first_plot.size());
    for (std::size_t j = 0; j < c.first_plot.size(); ++j) {
      EXPECT_EQ(p.variables[j].real, c.first_plot[j]);
    }
  }
}

TEST(ReadSpiceRaw, BinaryComplexTakesSixteenBytesPerValue) {
  const std::string bytes =
      "No. Variables: 2\nNo. Points: 2\nFlags: complex\nVariables:\n 0 frequency frequency\n"
      " 1 v(a) voltage\nBinary:\n" +
      doubles({10, 0, 1, -1, 100, 0, 0.5, -0.5});
  auto plots = read_spice_raw(bytes);
  ASSERT_TRUE(plots.has_value()) << plots.error();
  const RawPlot& p = (*plots)[0];
  EXPECT_TRUE(p.complex);
  EXPECT_EQ(p.variables[0].real, (std::vector<double>{10, 100}));
  EXPECT_EQ(p.variables[0].imag, (std::vector<double>{0, 0}));
  EXPECT_EQ(p.variables[1].real, (std::vector<double>{1, 0.5}));
  EXPECT_EQ(p.variables[1].imag, (std::vector<double>{-1, -0.5}));
}

// Long enough for the copy to go in several rounds, none of them a whole number of
// rounds: every value lands in its own variable's list at its own point, real and
// complex, whole or cut short.
TEST(ReadSpiceRaw, LongBinaryDataLandEachValueInPlace) {
  const auto value = [](std::size_t j, std::size_t k, int part) {
    return static_cast<double>(j) * 1000 + static_cast<double>(k) + 0.25 * part;
  };
  for (const bool complex : {false, true}) {
    for (const std::size_t points : {1u, 255u, 256u, 257u, 600u}) {
      const std::size_t variables = complex ? 2 : 3;
      std::string head = "Flags: " + std::string(complex ? "complex" : "real") +
                         "\nNo. Variables: " + std::to_string(variables) + "\nNo. Points: " +
                         std::to_string(points) + "\nVariables:\n 0 time time\n 1 v(a) voltage\n";
      if (!complex) head += " 2 v(b) voltage\n";
      std::string data;
      for (std::size_t k = 0; k < points; ++k) {
        for (std::size_t j = 0; j < variables; ++j) {
          data += doubles({value(j, k, 0)});
          if (complex) data += doubles({value(j, k, 1)});
        }
      }
      const std::size_t point_size = variables * (complex ? 16 : 8);
      for (const bool cut : {false, true}) {
        SCOPED_TRACE(std::to_string(points) + (complex ? " complex" : " real") +
                     (cut ? " cut" : ""));
        // Cut: the last point lacks a byte.
        const std::string bytes = head + "Binary:\n" + (cut ? data.substr(0, data.size() - 1) : data);
        auto plots = read_spice_raw(bytes);
        ASSERT_TRUE(plots.has_value()) << plots.error();
        const RawPlot& p = (*plots)[0];
        EXPECT_EQ(p.ends_early, cut);
        const std::size_t whole = cut ? (data.size() - 1) / point_size : points;
        ASSERT_EQ(p.variables.size(), variables);
        for (std::size_t j = 0; j < variables; ++j) {
          std::vector<double> real, imag;
          for (std::size_t k = 0; k < whole; ++k) {
            real.push_back(value(j, k, 0));
            imag.push_back(value(j, k, 1));
          }
          EXPECT_EQ(p.variables[j].real, real) << j;
          EXPECT_EQ(p.variables[j].imag, complex ? std::optional(imag) : std::nullopt) << j;
        }
      }
    }
  }
}

TEST(ReadSpiceRaw, ValuesText) {
  const std::string vars = "Variables:\n 0 time time\n 1 v(a) voltage\n";
  // Fewer points than announced, then the next header: it is read from its first word.
  {
    const std::string bytes = kTwoVars + "No. Points: 3\n" + vars + "Values:\n 0 1 2\n" + kTwoVars +
                              "No. Points: 1\n" + vars + "Values:\n0 NaN -3e2\n";
    auto plots = read_spice_raw(bytes);
    ASSERT_TRUE(plots.has_value()) << plots.error();
    ASSERT_EQ(plots->size(), 2u);
    EXPECT_TRUE((*plots)[0].ends_early);
    EXPECT_EQ((*plots)[0].variables[1].real, (std::vector<double>{2}));
    EXPECT_FALSE((*plots)[1].ends_early);
    EXPECT_TRUE(std::isnan((*plots)[1].variables[0].real[0]));
    EXPECT_EQ((*plots)[1].variables[1].real[0], -300);
  }
  // Stopping inside a point drops it and resumes at its start, which is no header.
  {
    const std::string bytes = kTwoVars + "No. Points: 3\n" + vars + "Values:\n 0 1 2\n 1 3";
    auto plots = read_spice_raw(bytes);
    ASSERT_FALSE(plots.has_value());
    EXPECT_EQ(plots.error(), raw_failure("`1 3` isn't a header line", 2));
  }
  // A vertical tab is no separator.
  {
    const std::string bytes = kTwoVars + "No. Points: 1\n" + vars + "Values:\n 0 1\v2\n";
    auto plots = read_spice_raw(bytes);
    ASSERT_FALSE(plots.has_value());
    EXPECT_EQ(plots.error(), raw_failure("`1\v2` isn't a number", 1));
  }
  // Complex items: real part, comma, imaginary part.
  {
    const std::string bytes =
        "No. Variables: 1\nNo. Points: 1\nFlags: complex\nVariables:\n 0 v(a) voltage\nValues:\n"
        "0 1.5,-2\n";
    auto plots = read_spice_raw(bytes);
    ASSERT_TRUE(plots.has_value()) << plots.error();
    EXPECT_EQ((*plots)[0].variables[0].real, (std::vector<double>{1.5}));
    EXPECT_EQ((*plots)[0].variables[0].imag, (std::vector<double>{-2}));
  }
}

// Files written by ngspice 39 from tests/data/raw/multi.cir, once with
// filetype=binary and once with filetype=ascii.
TEST(ReadSpiceRaw, NgspiceFilesBinaryAndTextAgree) {
  auto binary = read_spice_raw(raw_fixture("multi-binary.raw"));
  auto text = read_spice_raw(raw_fixture("multi-ascii.raw"));
  ASSERT_TRUE(binary.has_value()) << binary.error();
  ASSERT_TRUE(text.has_value()) << text.error();
  // ngspice groups the plots by kind, each kind in reverse order of the netlist.
  const std::vector<std::string> names = {"AC Analysis",
                                          "DC transfer characteristic",
                                          "DC transfer characteristic",
                                          "DC transfer characteristic",
                                          "Operating Point",
                                          "Transient Analysis"};
  ASSERT_EQ(binary->size(), names.size());
  ASSERT_EQ(text->size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const RawPlot& b = (*binary)[i];
    const RawPlot& t = (*text)[i];
    EXPECT_EQ(b.plot_name, names[i]);
    EXPECT_EQ(t.plot_name, names[i]);
    EXPECT_EQ(b.complex, i == 0);
    EXPECT_EQ(t.complex, i == 0);
    EXPECT_FALSE(b.ends_early);
    EXPECT_FALSE(t.ends_early);
    ASSERT_EQ(b.variables.size(), t.variables.size());
    for (std::size_t j = 0; j < b.variables.size(); ++j) {
      const auto& bv = b.variables[j];
      const auto& tv = t.variables[j];
      EXPECT_EQ(bv.name, tv.name);
      EXPECT_EQ(bv.kind, tv.kind);
      ASSERT_EQ(bv.real.size(), tv.real.size());
      EXPECT_EQ(bv.imag.has_value(), b.complex);
      for (std::size_t k = 0; k < bv.real.size(); ++k) {
        EXPECT_NEAR(bv.real[k], tv.real[k], 1e-14 * std::abs(bv.real[k]) + 1e-300);
        // ngspice leaves the frequency's imaginary part unset: any bytes at all.
        if (b.complex && j > 0) {
          EXPECT_NEAR((*bv.imag)[k], (*tv.imag)[k], 1e-14 * std::abs((*bv.imag)[k]) + 1e-300);
        }
      }
    }
  }
  // Scales tell the three sweeps apart: temperature, V2 (3 points), V1 (6 points).
  EXPECT_EQ((*binary)[1].variables[0].name, "temp-sweep");
  EXPECT_EQ((*binary)[2].variables[0].real, (std::vector<double>{0, 1, 2}));
  EXPECT_EQ((*binary)[3].variables[0].real.size(), 6u);
  // The divider: 5 V x 4.7k / 14.7k.
  const RawPlot& op = (*binary)[4];
  for (const auto& v : op.variables) {
    if (v.name == "v(mid)") {
      EXPECT_NEAR(v.real[0], 5 * 4.7 / 14.7, 1e-9);
    }
  }
}

TEST(ReadSpiceRaw, UnfinishedNgspiceTransientKeepsItsWholePoints) {
  const std::string whole = raw_fixture("tran-binary.raw");
  auto full = read_spice_raw(whole);
  ASSERT_TRUE(full.has_value()) << full.error();
  ASSERT_EQ(full->size(), 1u);
  const std::size_t points = (*full)[0].variables[0].real.size();
  const std::size_t point_size = (*full)[0].variables.size() * 8;
  ASSERT_GT(points, 3u);
  // Cut three points and a few bytes off the end, as a stopped run leaves it.
  auto cut = read_spice_raw(whole.substr(0, whole.size() - 3 * point_size - 5));
  ASSERT_TRUE(cut.has_value()) << cut.error();
  const RawPlot& p = (*cut)[0];
  EXPECT_TRUE(p.ends_early);
  for (std::size_t j = 0; j < p.variables.size(); ++j) {
    ASSERT_EQ(p.variables[j].real.size(), points - 4);
    EXPECT_TRUE(std::equal(p.variables[j].real.begin(), p.variables[j].real.end(),
                           (*full)[0].variables[j].real.begin()));
  }
}

}  // namespace
