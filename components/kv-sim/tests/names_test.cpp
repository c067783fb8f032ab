#include "kv-sim/names.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using kv_sim::NameMode;
using kv_sim::NameSets;
using kv_sim::spice_identifier;

TEST(SpiceIdentifier, NodeNames) {
  NameSets names;
  struct Case {
    const char* net;
    const char* node;
  };
  // In the order they are met: the second VCC spelling takes the "_2" form.
  const Case cases[] = {
      {"VCC", "vcc"},
      {"vcc", "vcc_2"},
      {"3V3", "n3v3"},
      {"+3V3", "p3v3"},
      {"-12V", "n12v"},
      {"5V", "n5v"},
      {"", "n"},
      {"V-IN", "v_in"},
      {"0", "n0"},
      {"Vcc", "vcc_3"},
      {"\xC2\xB5"
       "A",
       "__a"},
      {"a b\n.end", "a_b__end"},
      {"x*y", "x_y"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(spice_identifier(names, c.net, "n", NameMode::node), c.node) << c.net;
  // Ground was never handed out, and is never handed out again.
  EXPECT_TRUE(names.node_names.contains("0"));
}

TEST(SpiceIdentifier, ElementNames) {
  NameSets names;
  EXPECT_EQ(spice_identifier(names, "LED1", "D", NameMode::element), "DLED1");
  EXPECT_EQ(spice_identifier(names, "R1", "R", NameMode::element), "R1");
  EXPECT_EQ(spice_identifier(names, "r1", "R", NameMode::element), "r1_2");
  EXPECT_EQ(spice_identifier(names, "R1", "R", NameMode::element), "R1_3");
  EXPECT_EQ(spice_identifier(names, "d2", "D", NameMode::element), "d2");
  EXPECT_EQ(spice_identifier(names, "C1_ESR", "R", NameMode::element), "RC1_ESR");
  EXPECT_EQ(spice_identifier(names, "SRC_vin", "V", NameMode::element), "VSRC_vin");
  // Elements and nodes are named apart: an element may share a node's spelling.
  EXPECT_EQ(spice_identifier(names, "r1", "n", NameMode::node), "r1");
  NameSets fresh;
  EXPECT_EQ(spice_identifier(fresh, "r1", "R", NameMode::element), "r1");
}

TEST(SpiceIdentifier, NoDesignTextEscapesTheMapping) {
  // Whatever bytes a name holds, the result is letters, digits and "_" only, so
  // it can never end a card, start a comment or a control line.
  NameSets names;
  const std::string hostile[] = {"R1 0 1k\n.control", "*x", ".end", "a;b", "x=y", "\t(v)", "é"};
  for (const auto& h : hostile) {
    for (NameMode mode : {NameMode::node, NameMode::element}) {
      const std::string n = spice_identifier(names, h, "X", mode);
      for (char c : n) {
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    c == '_')
            << n;
      }
    }
  }
}

TEST(RegulatorSubcircuitName, MapsLikeEveryOtherName) {
  EXPECT_EQ(kv_sim::regulator_subcircuit_name("U3"), "kv_reg_u3");
  EXPECT_EQ(kv_sim::regulator_subcircuit_name("U1 0 0\n.end"), "kv_reg_u1_0_0__end");
}

TEST(CompareDesignators, NaturalOrder) {
  std::vector<std::string> d = {"R10",  "R2",    "R1", "C1", "R01",  "R001", "R1a", "R",
                                "U1_2", "U1_10", "10", "9",  "R1.5", "r1",   "R0"};
  std::sort(d.begin(), d.end(), [](const std::string& a, const std::string& b) {
    return kv_sim::compare_designators(a, b) < 0;
  });
  const std::vector<std::string> want = {"9",   "10",   "C1", "R",   "R0",   "R1",    "R1.5", "R1a",
                                         "R01", "R001", "R2", "R10", "U1_2", "U1_10", "r1"};
  EXPECT_EQ(d, want);
  EXPECT_EQ(kv_sim::compare_designators("R1", "R1"), std::strong_ordering::equal);
  // Leading zeros decide at their own run, before later runs are looked at.
  EXPECT_TRUE(kv_sim::compare_designators("R1b", "R01a") < 0);
}

}  // namespace
