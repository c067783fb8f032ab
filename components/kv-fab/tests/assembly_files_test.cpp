// The bill of materials and placement files, each read back by python's csv
// module: headers equal to the format's, one row per line or chunk, cells
// equal to the plan's values.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kv-fab/assembly.hpp"
#include "kv-fab/tests/csv_rows.hpp"

namespace kv_fab {
namespace {

using kv_fabs::BomField;
using kv_fabs::CplField;
using testing::csv_rows;
using testing::Rows;


kv_fabs::BomFormat jlcpcb_bom() {
  return {"{board}-BOM.csv",
          {{"Comment", BomField::Value},
           {"Designator", BomField::Designators},
           {"Footprint", BomField::Footprint},
           {"LCSC Part #", BomField::Lcsc}},
          ",",
          200,
          std::nullopt,
          "",
          ""};
}

kv_fabs::BomFormat pcbway_bom() {
  return {"{board}-BOM.csv",
          {{"Item #", BomField::Item},
           {"*Designator", BomField::Designators},
           {"*Qty", BomField::Quantity},
           {"Manufacturer", BomField::Manufacturer},
           {"*Mfg Part #", BomField::Mpn},
           {"Description / Value", BomField::Value},
           {"*Package/Footprint", BomField::Footprint},
           {"Type", BomField::Mount},
           {"Your Instructions / Notes", BomField::Notes}},
          ",",
          std::nullopt,
          "DNS",
          "",
          ""};
}

kv_fabs::BomFormat generic_bom() {
  return {"{board}-BOM.csv",
          {{"Item", BomField::Item},
           {"Designator", BomField::Designators},
           {"Quantity", BomField::Quantity},
           {"Value", BomField::Value},
           {"Footprint", BomField::Footprint},
           {"Manufacturer", BomField::Manufacturer},
           {"MPN", BomField::Mpn},
           {"Description", BomField::Description}},
          ",",
          std::nullopt,
          std::nullopt,
          "",
          ""};
}

std::vector<std::string> designators(const char* prefix, int count) {
  std::vector<std::string> out;
  for (int i = 1; i <= count; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

std::string joined(const std::vector<std::string>& items, std::size_t first, std::size_t last) {
  std::string out;
  for (std::size_t i = first; i < last; ++i) out += (i > first ? "," : "") + items[i];
  return out;
}

const std::vector<BomLine> FITTED = {
    {designators("C", 450), "100nF", "C_0402", "C1525", "CL05B104KO5NNNC", "Samsung", "Capacitor",
     "SMD", std::nullopt},
    {{"R1"},
     "10k, 1%",
     "R_0603",
     std::nullopt,
     std::nullopt,
     std::nullopt,
     "Resistor",
     "SMD",
     std::nullopt},
    {{"J1"},
     "Conn \"USB\"",
     "USB_C",
     std::nullopt,
     "USB4105",
     std::nullopt,
     "",
     "THT",
     std::nullopt},
};
const std::vector<BomLine> DNP = {
    {{"R9", "R10"},
     "0R",
     "R_0402",
     std::nullopt,
     std::nullopt,
     std::nullopt,
     "Jumper",
     "SMD",
     std::nullopt},
};

TEST(AssemblyFiles, JlcpcbBom) {
  const auto& c = FITTED[0].designators;
  const Rows expected = {
      {"Comment", "Designator", "Footprint", "LCSC Part #"},
      {"100nF", joined(c, 0, 200), "C_0402", "C1525"},
      {"100nF", joined(c, 200, 400), "C_0402", "C1525"},
      {"100nF", joined(c, 400, 450), "C_0402", "C1525"},
      // No description column and no LCSC number: the description leads.
      {"Resistor, 10k, 1%", "R1", "R_0603", ""},
      {"Conn \"USB\"", "J1", "USB_C", ""},
  };
  // No dnp text: the dnp lines are left out.
  EXPECT_EQ(csv_rows(write_bom_csv(FITTED, DNP, jlcpcb_bom())), expected);
}

TEST(AssemblyFiles, PcbwayBomWithDnpAndALimitOfZero) {
  kv_fabs::BomFormat format = pcbway_bom();
  const Rows expected = {
      {"Item #", "*Designator", "*Qty", "Manufacturer", "*Mfg Part #", "Description / Value",
       "*Package/Footprint", "Type", "Your Instructions / Notes"},
      {"1", joined(FITTED[0].designators, 0, 450), "450", "Samsung", "CL05B104KO5NNNC", "100nF",
       "C_0402", "SMD", ""},
      {"2", "R1", "1", "", "", "Resistor, 10k, 1%", "R_0603", "SMD", ""},
      {"3", "J1", "1", "", "USB4105", "Conn \"USB\"", "USB_C", "THT", ""},
      {"4", "R9,R10", "2", "", "", "Jumper, 0R", "R_0402", "DNS", "Do not populate"},
  };
  EXPECT_EQ(csv_rows(write_bom_csv(FITTED, DNP, format)), expected);

  // A limit of 0 counts as 1: every designator its own row, items running on.
  format.max_designators_per_line = 0;
  const Rows rows = csv_rows(write_bom_csv({FITTED[1]}, DNP, format));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2], (std::vector<std::string>{"2", "R9", "1", "", "", "Jumper, 0R", "R_0402",
                                               "DNS", "Do not populate"}));
  EXPECT_EQ(rows[3][0], "3");
  EXPECT_EQ(rows[3][1], "R10");
}

TEST(AssemblyFiles, GenericBomAndAnEmptyPlan) {
  const Rows rows = csv_rows(write_bom_csv(FITTED, DNP, generic_bom()));
  ASSERT_EQ(rows.size(), 4u);
  // A description column names the part, so the value stands alone.
  EXPECT_EQ(rows[2],
            (std::vector<std::string>{"2", "R1", "1", "10k, 1%", "R_0603", "", "", "Resistor"}));
  EXPECT_EQ(write_bom_csv({}, {}, generic_bom()),
            "Item,Designator,Quantity,Value,Footprint,Manufacturer,MPN,Description\r\n");
}

TEST(AssemblyFiles, ValueCell) {
  BomLine line;
  line.value = "3.3V";
  line.description = " Low-noise LDO\t";
  const struct {
    bool description, lcsc, mpn;
    std::optional<std::string> line_lcsc, line_mpn;
    std::string value;
    const char* cell;
  } cases[] = {
      {false, false, false, {}, {}, "3.3V", "Low-noise LDO, 3.3V"},
      {false, false, false, {}, {}, "Low-noise LDO 3.3V", "Low-noise LDO 3.3V"},
      {false, true, false, "C1", {}, "3.3V", "3.3V"},
      {false, true, false, {}, {}, "3.3V", "Low-noise LDO, 3.3V"},  // the column but no number
      {false, false, true, {}, "AP2112", "3.3V", "3.3V"},
      {false, true, false, {}, "AP2112", "3.3V", "Low-noise LDO, 3.3V"},  // an MPN, no column
      {true, false, false, {}, {}, "3.3V", "3.3V"},
  };
  for (const auto& c : cases) {
    line.lcsc = c.line_lcsc;
    line.mpn = c.line_mpn;
    line.value = c.value;
    EXPECT_EQ(bom_value_cell(line, c.description, c.lcsc, c.mpn), c.cell) << c.cell;
  }
  line.description = "  ";
  line.value = "3.3V";
  EXPECT_EQ(bom_value_cell(line, false, false, false), "3.3V");
}

TEST(AssemblyFiles, Placement) {
  const std::vector<PlacementRow> rows = {
      {"U1", "LDO, 3.3V", "SOT-23", 95.05183, 10, 95, 10.5, 94.1, 9.2, 90, kv_fabs::Side::Top},
      {"R1", "10k", "R_0603", 0, -2.5, 0, 0, -0.8, -2.5, 12.5, kv_fabs::Side::Bottom},
      {"C1", "1u", "C_0402", 1, 1, 1, 1, 1, 1, 359.996, kv_fabs::Side::Top},
      {"C2", "1u", "C_0402", 1, 1, 1, 1, 1, 1, 359.994, kv_fabs::Side::Top},
  };
  kv_fabs::CplFormat jlc{"{board}-CPL.csv",
                         {{"Designator", CplField::Designator},
                          {"Mid X", CplField::X},
                          {"Mid Y", CplField::Y},
                          {"Layer", CplField::Side},
                          {"Rotation", CplField::Rotation}},
                         kv_fabs::CplUnits::Mm,
                         true,
                         "Top",
                         "Bottom",
                         "",
                         ""};
  EXPECT_EQ(csv_rows(write_cpl_csv(rows, jlc)),
            (Rows{{"Designator", "Mid X", "Mid Y", "Layer", "Rotation"},
                  {"U1", "95.0518mm", "10.0000mm", "Top", "90"},
                  {"R1", "0.0000mm", "-2.5000mm", "Bottom", "12.5"},
                  // Just under a full turn is written as the same direction, 0.
                  {"C1", "1.0000mm", "1.0000mm", "Top", "0"},
                  {"C2", "1.0000mm", "1.0000mm", "Top", "359.99"}}));

  kv_fabs::CplFormat mil{"{board}-centroid.csv",
                         {{"Designator", CplField::Designator},
                          {"Footprint", CplField::Footprint},
                          {"Mid X", CplField::X},
                          {"Ref X", CplField::RefX},
                          {"Ref Y", CplField::RefY},
                          {"Pad X", CplField::PadX},
                          {"Pad Y", CplField::PadY},
                          {"TB", CplField::Side},
                          {"Comment", CplField::Value},
                          {"Comment", CplField::Value}},
                         kv_fabs::CplUnits::Mil,
                         true,
                         "T",
                         "B",
                         "",
                         ""};
  const Rows back = csv_rows(write_cpl_csv({rows[0]}, mil));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1],
            (std::vector<std::string>{"U1", "SOT-23", "3742.20mil", "3740.16mil", "413.39mil",
                                      "3704.72mil", "362.20mil", "T", "LDO, 3.3V", "LDO, 3.3V"}));
  mil.unit_suffix = false;
  mil.units = kv_fabs::CplUnits::Mm;
  EXPECT_EQ(csv_rows(write_cpl_csv({rows[0]}, mil))[1][2], "95.0518");
  EXPECT_EQ(write_cpl_csv({}, jlc), "Designator,Mid X,Mid Y,Layer,Rotation\r\n");
}

}  // namespace
}  // namespace kv_fab
