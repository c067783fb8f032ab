#include "copilot/tools/assembly_rows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace korvane {
namespace {

template <class T>
std::string written(void (*writer)(const T&, kv_json::Sink&), const T& record) {
  std::string out;
  kv_json::CompactWriter sink(out);
  writer(record, sink);
  return out;
}

kv_fab::BomLine bare_line() {
  kv_fab::BomLine line;
  line.designators = {"R1", "R2"};
  line.value = "10k";
  line.footprint = "R_0402";
  line.description = "Resistor \"thin\"";
  line.mount = "SMD";
  return line;
}

TEST(AssemblyRows, BomAndHandSolderedRows) {
  kv_fab::BomLine full = bare_line();
  full.lcsc = "C25744";
  full.mpn = "RC0402";
  full.manufacturer = "Yageo";
  full.part_class = kv_fabs::PartClass::Basic;
  const std::pair<kv_fab::BomLine, std::string_view> rows[] = {
      {bare_line(),
       R"({"designators":["R1","R2"],"value":"10k","footprint":"R_0402","lcsc":null,"mpn":null,)"
       R"("manufacturer":null,"description":"Resistor \"thin\"","mount":"SMD","class":null})"},
      {full,
       R"({"designators":["R1","R2"],"value":"10k","footprint":"R_0402","lcsc":"C25744",)"
       R"("mpn":"RC0402","manufacturer":"Yageo","description":"Resistor \"thin\"","mount":"SMD",)"
       R"("class":"basic"})"},
  };
  for (const auto& [line, text] : rows) EXPECT_EQ(written(&write_bom_row, line), text);

  kv_fab::BomLine empty = bare_line();
  empty.designators.clear();
  EXPECT_TRUE(written(&write_bom_row, empty).starts_with(R"({"designators":[],)"));

  const kv_fab::HandSolderedLine hand{bare_line(), HandSolderedReason::Side};
  EXPECT_EQ(written(&write_hand_soldered_row, hand),
            R"({"designators":["R1","R2"],"value":"10k","footprint":"R_0402","lcsc":null,"mpn":null,)"
            R"("manufacturer":null,"description":"Resistor \"thin\"","mount":"SMD","class":null,)"
            R"("reason":"side"})");
}

TEST(AssemblyRows, RotationCorrections) {
  kv_fab::RotationCorrection bare;
  bare.placed = 90;
  kv_fab::RotationCorrection full;
  full.placed = 270.5;
  full.bottom = 1;
  full.family = kv_fab::FamilyOffset{"SOT-23", "SOT-23", -90, "jlcpcb page", false};
  full.part = 45;
  full.shift = std::array<double, 2>{0.25, -1};
  full.unknown_zero = true;
  kv_fab::RotationCorrection odd = bare;
  odd.bottom = 0;
  odd.part = NAN;
  odd.shift = std::array<double, 2>{INFINITY, 0.5};  // each member of the pair on its own
  const std::pair<kv_fab::RotationCorrection, std::string_view> rows[] = {
      {bare,
       R"({"placed":90.0,"bottom":null,"family":null,"part":null,"shift":null,"unknownZero":false})"},
      {full,
       R"({"placed":270.5,"bottom":"from-below","family":{"name":"SOT-23","prefix":"SOT-23",)"
       R"("degrees":-90.0,"source":"jlcpcb page","verified":false},"part":45.0,)"
       R"("shift":[0.25,-1.0],"unknownZero":true})"},
      {odd,
       R"({"placed":90.0,"bottom":"from-top","family":null,"part":null,"shift":[null,0.5],)"
       R"("unknownZero":false})"},
  };
  for (const auto& [correction, text] : rows)
    EXPECT_EQ(written(&write_rotation_correction, correction), text);
}

}  // namespace
}  // namespace korvane
