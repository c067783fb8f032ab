// The bus, decoupling and surge families on a whole board built the way the
// application builds it: the rule-check board with a second sensor and its
// own pull-up, a second flash on the first one's chip select, a sensor on a
// rail without a capacitor and a TVS on the regulator's input.
#include <gtest/gtest.h>

#include "erc_fixture.hpp"

namespace {

using namespace kv_circuit::testing;

std::vector<FindingRow> family_rows(const std::string& design) {
  std::vector<FindingRow> out;
  for (const char* prefix : {"erc.wiring", "erc.interface.", "erc.spi.", "erc.i2c.", "erc.can.",
                             "erc.rs485.", "erc.decoupling", "erc.tvs.clamp"}) {
    for (FindingRow& r : erc_rows(design, prefix)) out.push_back(std::move(r));
  }
  return out;
}

TEST(BusFixtures, CleanBoardHasNone) {
  EXPECT_EQ(family_rows(erc_design_text("mcu_board")), std::vector<FindingRow>{});
}

TEST(BusFixtures, BusBoard) {
  EXPECT_EQ(
      family_rows(erc_design_text("bus_board")),
      (std::vector<FindingRow>{
          {"erc.spi.cs-shared.flash.spi", "error",
           "SPI peripherals `flash.spi` and `flash2.spi` share one chip select (`SPI1_CS`): "
           "each needs its own, or they'd answer at once.",
           "Give `flash.spi` its own chip select: a free pin of `u1`."},
          {"erc.spi.cs-shared.flash2.spi", "error",
           "SPI peripherals `flash.spi` and `flash2.spi` share one chip select (`SPI1_CS`): "
           "each needs its own, or they'd answer at once.",
           "Give `flash2.spi` its own chip select: a free pin of `u1`."},
          {"erc.i2c.pull-ups.SDA", "warning",
           "I2C SDA (`SDA`) has 2 pull-ups (`r_sda` and `r_sda2`): a bus needs one set; "
           "parallel pull-ups make the low level hard to reach.",
           "Keep one pull-up on `SDA` and remove the others (or mark them dnp)."},
          {"erc.decoupling.sens3.VDD", "warning",
           "`sens3` (I2C sensor) has no decoupling capacitor on VDD (`V_AUX`): put 100 nF "
           "from it to ground, at the pin.",
           "Add a 100 nF capacitor",
           R"({"parts":[{"id":"c_sens3_vdd","part":"capacitor","value":"100nF","package":"0402"}],)"
           R"("nets":[{"connect":["c_sens3_vdd.1","sens3.VDD"]},{"connect":["c_sens3_vdd.2","j_usb.GND"]}]})"},
          {"erc.tvs.clamp.d_tvs", "warning",
           "`d_tvs` (SMAJ5.0A) clamps a surge on `V5_F` at up to 9.6 V (at its rated 41.7 A, "
           "10/1000 µs), above what `u2.IN` (TPS7A0233, 6.5 V) takes: no TVS that stands off "
           "`V5_F`'s 5 V clamps below 6.5 V: use parts rated above 9.6 V.",
           "Keep surges on `V5_F` below 6.5 V: a lower stand-off TVS, or parts rated for "
           "9.6 V."}}));
}

// A second sensor joined to the block's I2C bus by SCL only: the links to
// the block's controller (named by its port) and to the first sensor are
// incomplete, and the fix connects the interfaces by their design names.
TEST(BusFixtures, BlockInterfaceHalfJoined) {
  const std::string text = design_variant(
      erc_design_text("mcu_block"),
      R"({"parts":[{"id":"sens2","part":"i2c-sensor"}],)"
      R"("nets":[{"connect":["sens2.SCL","sens.SCL"]},{"connect":["sens2.VDD","sens.VDD"]},)"
      R"({"connect":["sens2.GND","sens.GND"]},{"connect":["sens2.ADDR","sens.GND"]}]})");
  EXPECT_EQ(erc_rows(text, "erc.interface."),
            (std::vector<FindingRow>{
                {"erc.interface.incomplete.mcu.i2c.SDA+sens2.i2c.SDA", "error",
                 "`mcu.i2c` and `sens2.i2c` share I2C (SCL joined), but not SDA: `sens2.SDA` is "
                 "unconnected.",
                 "Connect `mcu.i2c` and `sens2.i2c`",
                 R"({"nets":[{"connect":["mcu.i2c","sens2.i2c"]}]})"},
                {"erc.interface.incomplete.sens.i2c.SDA+sens2.i2c.SDA", "error",
                 "`sens.i2c` and `sens2.i2c` share I2C (SCL joined), but not SDA: `sens2.SDA` is "
                 "unconnected.",
                 "Connect `sens.i2c` and `sens2.i2c`",
                 R"({"nets":[{"connect":["sens.i2c","sens2.i2c"]}]})"}}));
}

}  // namespace
