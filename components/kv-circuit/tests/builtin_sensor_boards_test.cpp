// The built-in sensor, motor, LED and converter blocks and parts in whole
// boards, through the circuit build and the rule check over the built-in
// library (with the rule-check tests' microcontroller as the bus controller
// where a board needs one): each board's exact findings, and the variants that
// must trip the pull-up and address checks of an I2C bus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller_board_fixture.hpp"
#include "erc_fixture.hpp"
#include "kv-circuit/circuit.hpp"

namespace {

using kv_circuit::testing::Board;
using kv_circuit::testing::controller_board;
using kv_circuit::testing::finding_rows;
using kv_circuit::testing::FindingRow;
using kv_circuit::testing::with_second_i2c_device;

kv_circuit::Circuit builtin_sensor_boards_build(const std::string& text) {
  return kv_circuit::build_circuit(kv_circuit::testing::design_from_text(text),
                                   kv_circuit::testing::controller_library());
}

// Six sensors on one I2C bus, each at its own address: BME280 at 0x76 (its
// block fits the bus's one pull-up pair), SHT40 at 0x44, LIS3DH at 0x18 (SA0
// low), INA219 at 0x40 (A0 and A1 low) across a shunt in the 5 V feed to a
// load terminal, ADS1115 at 0x48 (ADDR low), DS3231 at 0x68 without a backup
// cell (VBAT grounded).
Board sensor_bus() {
  return {
      "I2C sensor bus",
      R"({"id":"env","block":"bme280-sensor","params":{"pullUps":true}},
         {"id":"rh","block":"sht40-sensor"})",
      R"({"id":"u2","part":"lis3dh","name":"Accelerometer"},
         {"id":"c2","part":"capacitor","value":"100nF 10V X7R","package":"0402"},
         {"id":"c3","part":"capacitor","value":"100nF 10V X7R","package":"0402"},
         {"id":"u3","part":"ina219aidr","name":"Current monitor"},
         {"id":"c4","part":"capacitor","value":"100nF 10V X7R","package":"0402"},
         {"id":"r_sh","part":"resistor","value":"0.1R 1%","package":"1206","name":"Shunt"},
         {"id":"j_load","part":"terminal-block-2p-5.08","name":"Load"},
         {"id":"u4","part":"ads1115idgsr","name":"ADC"},
         {"id":"c5","part":"capacitor","value":"100nF 10V X7R","package":"0402"},
         {"id":"u5","part":"ds3231sn","name":"Clock"},
         {"id":"c6","part":"capacitor","value":"100nF 10V X7R","package":"0402"})",
      R"("env.VDD","rh.VDD","u2.VDD","u2.VDD_IO","u2.CS","c2#1","c3#1","u3.VS","c4#1",
         "u4.VDD","c5#1","u5.VCC","c6#1")",
      R"("env.GND","rh.GND","u2.GND","u2.SDO/SA0","c2#2","c3#2","u3.GND","u3.A0","u3.A1",
         "c4#2","j_load#2","u4.GND","u4.ADDR","c5#2","u5.GND","u5.VBAT","c6#2")",
      R"({"connect":["u1.i2c1","env.I2C","rh.I2C","u2.i2c","u3.i2c","u4.i2c","u5.i2c"]},
         {"connect":["pwr.VIN","r_sh#1","u3.VIN+"]},
         {"name":"LOAD","pins":["r_sh#2","u3.VIN-","j_load#1"]},
         {"nc":["u2.INT1","u2.INT2","u2.ADC1","u2.ADC2","u2.ADC3","u4.ALERT/RDY","u4.AIN0",
                "u4.AIN1","u4.AIN2","u4.AIN3","u5.32KHZ","u5.INT/SQW","u5.RST"]})",
      R"("u1.PA0","u1.PA1","u1.PA2","u1.PA3","u1.PA4","u1.PA5","u1.PA6","u1.PA7","u1.PB0","u1.PB1")"};
}

// The variants: the SHT40 block's pull-ups fitted as well, and a second BME280
// block at the first one's address.
Board two_pull_up_pairs() {
  Board b = sensor_bus();
  b.title = "I2C sensor bus, two pull-up pairs";
  const std::string rh = R"("block":"sht40-sensor")";
  b.blocks.replace(b.blocks.find(rh), rh.size(), rh + R"(,"params":{"pullUps":true})");
  return b;
}

Board two_bme280() {
  return with_second_i2c_device(sensor_bus(), "I2C sensor bus, two BME280", "env2", "bme280-sensor",
                                "VDD", "rh.I2C");
}

// The robot car: a 5 V jack with P-MOSFET reverse protection feeds the DRV8833
// and a power LED; the logic supply and the four inputs come in on a header
// from the car's controller, the motors go out on two terminal blocks.
const std::string robot_car = R"({"version":1,"title":"Robot car motor driver",
  "blocks":[{"id":"pwr","block":"dc-input","params":{"voltage":"5V","reverse":"pmos"}},
            {"id":"drv","block":"motor-driver-drv8833"},
            {"id":"led","block":"status-led","name":"Power LED","params":{"rail":"5V"}},
            {"id":"holes","block":"mounting-holes"}],
  "parts":[{"id":"j_ma","part":"terminal-block-2p-5.08","name":"Motor A"},
           {"id":"j_mb","part":"terminal-block-2p-5.08","name":"Motor B"},
           {"id":"j_logic","part":"header-1x7-2.54","name":"Logic"}],
  "nets":[{"name":"VM","pins":["pwr.VIN","drv.VM","led.IN"]},
          {"name":"VCC","pins":["drv.VCC","j_logic#1"]},
          {"name":"AIN1","pins":["drv.AIN1","j_logic#2"]},
          {"name":"AIN2","pins":["drv.AIN2","j_logic#3"]},
          {"name":"BIN1","pins":["drv.BIN1","j_logic#4"]},
          {"name":"BIN2","pins":["drv.BIN2","j_logic#5"]},
          {"name":"FAULT","pins":["drv.FAULT","j_logic#6"]},
          {"name":"GND","pins":["pwr.GND","drv.GND","led.GND","j_logic#7"]},
          {"name":"MOTOR_A+","pins":["drv.AOUT1","j_ma#1"]},
          {"name":"MOTOR_A-","pins":["drv.AOUT2","j_ma#2"]},
          {"name":"MOTOR_B+","pins":["drv.BOUT1","j_mb#1"]},
          {"name":"MOTOR_B-","pins":["drv.BOUT2","j_mb#2"]}]})";

// Four WS2812B on 5 V, their data from a 3.3 V controller on a header that
// the board's own 3.3 V regulator also feeds; the block translates the data
// up to the LEDs' supply.
const std::string leds = R"({"version":1,"title":"Addressable LEDs",
  "blocks":[{"id":"pwr","block":"dc-input","params":{"voltage":"5V"}},
            {"id":"ldo","block":"ldo-3v3"},
            {"id":"leds","block":"addressable-leds","params":{"count":"4"}}],
  "parts":[{"id":"j_data","part":"header-1x3-2.54","name":"LED data"}],
  "nets":[{"name":"+5V","pins":["pwr.VIN","ldo.VIN","leds.VDD"]},
          {"name":"+3V3","pins":["ldo.VOUT","leds.VIO","j_data#1"]},
          {"name":"LED_DATA","pins":["j_data#2","leds.DIN"]},
          {"name":"GND","pins":["pwr.GND","ldo.GND","leds.GND","j_data#3"]},
          {"nc":["leds.DOUT"]}]})";

// A load cell on the HX711 block, its excitation from the 5 V input and its
// logic at the controller's 3.3 V, clock and data on two controller pins (the
// bridge's E- is the block's ground); a K thermocouple on the MAX31855 block
// on the SPI.
Board scales() {
  return {"Load cell and thermocouple",
          R"({"id":"lc","block":"loadcell-hx711"},{"id":"tc","block":"thermocouple-max31855"})",
          R"({"id":"j_cell","part":"terminal-block-4p-5.08","name":"Load cell"},
             {"id":"j_tc","part":"terminal-block-2p-5.08","name":"Thermocouple"})",
          R"("lc.VIO","tc.VCC")",
          R"("lc.GND","lc.E-","j_cell#2","tc.GND")",
          R"({"connect":["pwr.VIN","lc.VCC"]},
             {"name":"CELL_E+","pins":["lc.E+","j_cell#1"]},
             {"name":"CELL_A-","pins":["lc.A-","j_cell#3"]},
             {"name":"CELL_A+","pins":["lc.A+","j_cell#4"]},
             {"name":"HX_SCK","pins":["lc.SCK","u1.PB0"]},
             {"name":"HX_DOUT","pins":["lc.DOUT","u1.PB1"]},
             {"connect":["u1.spi1","tc.SPI"]},
             {"name":"TC+","pins":["tc.T+","j_tc#1"]},
             {"name":"TC-","pins":["tc.T-","j_tc#2"]})",
          R"("u1.PA0","u1.PA1","u1.PA2","u1.PA3","u1.PA6","u1.PB6","u1.PB7")",
          R"({"u1.spi1":{"SCK":"PA4","CIPO":"PA5","CS":"PA7"}})"};
}

// An ICS-43434 microphone and the MAX98357A amplifier on the controller's
// 3.3 V, sharing its bit clock and word select, each on its own data pin; the
// speaker on a terminal block. (The amplifier's input thresholds are not in
// the library, so on 5 V behind a 3.3 V controller the level check would warn.)
Board audio() {
  return {"I2S microphone and amplifier",
          R"({"id":"mic","block":"i2s-mic-ics43434"},{"id":"amp","block":"audio-max98357a"})",
          R"({"id":"j_spk","part":"terminal-block-2p-5.08","name":"Speaker"})",
          R"("mic.VDD","amp.VDD")",
          R"("mic.GND","amp.GND")",
          R"({"name":"I2S_BCLK","pins":["u1.PA4","mic/u1.SCK","amp/u1.BCLK"]},
             {"name":"I2S_WS","pins":["u1.PA5","mic/u1.WS","amp/u1.LRCLK"]},
             {"name":"MIC_SD","pins":["u1.PA6","mic/u1.SD"]},
             {"name":"AMP_DIN","pins":["u1.PA7","amp/u1.DIN"]},
             {"name":"SPK+","pins":["amp.SPK+","j_spk#1"]},
             {"name":"SPK-","pins":["amp.SPK-","j_spk#2"]})",
          R"("u1.PA0","u1.PA1","u1.PA2","u1.PA3","u1.PB0","u1.PB1","u1.PB6","u1.PB7")"};
}

struct BuiltinSensorBoardsCase {
  std::string title;
  std::string design;
  std::vector<std::string> outline;
};

// Every board's findings: only the unverified warnings and infos (sourcing,
// the BME280 block's 4.7 kΩ pull-ups being slow for 400 kHz with six devices
// on the bus, a 10 V capacitor on 5 V) on the boards as built; the expected
// pull-up and address findings on the variants.
TEST(BuiltinSensorBoards, ExactFindings) {
  const std::string c100n10 = "info erc.sourcing.capacitor.100_nf_10_v_x7r.0402";
  const std::string c10u10 = "info erc.sourcing.capacitor.10_f_10_v_x5r.0805";
  const std::string c10u25 = "info erc.sourcing.capacitor.10_f_25_v_x5r.0805";
  const std::string c10u50 = "info erc.sourcing.capacitor.10_f_50_v_x7r.1206";
  const std::string c22u10 = "info erc.sourcing.capacitor.22_f_10_v_x5r.1206";
  const std::string fuse = "info erc.sourcing.fuse.3_a_32_v.1206";
  const std::string r100k = "info erc.sourcing.resistor.100_k.0402";
  const std::string r10k = "info erc.sourcing.resistor.10_k.0402";
  const std::string shunt = "info erc.sourcing.resistor.100_m_1.1206";
  const std::string r4k7 = "info erc.sourcing.resistor.4_7_k.0402";
  const std::string slow_scl = "info erc.i2c.pull-up-speed.env/r_scl";
  const std::string slow_sda = "info erc.i2c.pull-up-speed.env/r_sda";
  const std::vector<BuiltinSensorBoardsCase> cases{
      {"sensor bus",
       controller_board(sensor_bus()),
       {"35 unverified", slow_scl, slow_sda, c100n10, c10u25, c10u50, c22u10, fuse, shunt, r10k,
        r4k7}},
      {"two pull-up pairs",
       controller_board(two_pull_up_pairs()),
       {"37 unverified", "warning erc.i2c.pull-ups.I2C1_SCL", "warning erc.i2c.pull-ups.I2C1_SDA",
        c100n10, c10u25, c10u50, c22u10, fuse, shunt, r10k, r4k7}},
      {"two BME280",
       controller_board(two_bme280()),
       {"39 unverified", "error erc.i2c.address.I2C1_SDA.0x76", slow_scl, slow_sda, c100n10, c10u25,
        c10u50, c22u10, fuse, shunt, r10k, r4k7}},
      {"robot car",
       robot_car,
       {"27 unverified", "info erc.sourcing.capacitor.100_nf_25_v_x7r.0402", c10u25, c10u50,
        "info erc.sourcing.capacitor.10_nf_25_v_x7r.0402",
        "info erc.sourcing.capacitor.2_2_f_10_v_x5r.0603",
        "info erc.sourcing.diode-zener.10_v.sod_123", fuse, "info erc.sourcing.led.green.0603",
        r100k, r10k, "info erc.sourcing.resistor.2_2_k.0402"}},
      {"addressable LEDs",
       leds,
       {"24 unverified", "info erc.rating.dc-bias.leds/c_bulk", c100n10, c10u10, c10u25, c10u50,
        c22u10, fuse}},
      {"load cell and thermocouple",
       controller_board(scales()),
       {"31 unverified", c100n10, "info erc.sourcing.capacitor.10_f_10_v_x5r.0603", c10u25, c10u50,
        "info erc.sourcing.capacitor.10_nf_10_v_x7r.0402", c22u10, fuse, r10k,
        "info erc.sourcing.resistor.20_k.0402", "info erc.sourcing.resistor.8_2_k.0402"}},
      {"microphone and amplifier",
       controller_board(audio()),
       {"25 unverified", c100n10, c10u10, c10u25, c10u50, c22u10, fuse, r100k, r10k}},
  };
  for (const BuiltinSensorBoardsCase& k : cases) {
    SCOPED_TRACE(k.title);
    EXPECT_EQ(kv_circuit::testing::findings_outline(builtin_sensor_boards_build(k.design)), k.outline);
  }
}

TEST(BuiltinSensorBoards, I2cVariantsInFull) {
  EXPECT_EQ(
      finding_rows(builtin_sensor_boards_build(controller_board(two_pull_up_pairs())).findings, "erc.i2c."),
      (std::vector<FindingRow>{
          {"erc.i2c.pull-ups.I2C1_SCL", "warning",
           "I2C SCL (`I2C1_SCL`) has 2 pull-ups (`env/r_scl` and `rh/r_scl`): a bus needs one "
           "set; parallel pull-ups make the low level hard to reach.",
           "Keep one pull-up on `I2C1_SCL` and remove the others (or mark them dnp)."},
          {"erc.i2c.pull-ups.I2C1_SDA", "warning",
           "I2C SDA (`I2C1_SDA`) has 2 pull-ups (`env/r_sda` and `rh/r_sda`): a bus needs one "
           "set; parallel pull-ups make the low level hard to reach.",
           "Keep one pull-up on `I2C1_SDA` and remove the others (or mark them dnp)."}}));
  EXPECT_EQ(finding_rows(builtin_sensor_boards_build(controller_board(two_bme280())).findings, "erc.i2c.address"),
            (std::vector<FindingRow>{
                {"erc.i2c.address.I2C1_SDA.0x76", "error",
                 "`env/u1` (BME280 humidity, pressure and temperature sensor) and `env2/u1` "
                 "(BME280 humidity, pressure and temperature sensor) both answer at 0x76 on the "
                 "I²C bus `I2C1_SDA`, so they'd reply at once: move `env/u1` to 0x77 (tie SDO to "
                 "VDDIO).",
                 "Give each I²C target on `I2C1_SDA` its own address (0x76 is taken twice): move "
                 "`env/u1` to 0x77 (tie SDO to VDDIO)."}}));
}

}  // namespace
