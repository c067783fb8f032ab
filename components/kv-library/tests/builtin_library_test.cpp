// The built-in library: the table of files the program carries, and what it
// loads to. Every file present must be one the table lists, load with no
// problem and give exactly the ids its name promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kv-library/library.hpp"
#include "kv-library/part_check.hpp"

namespace kv_library {
namespace {

// Every path the program's designs and fixes may name, in table order.
constexpr std::string_view INTERFACE_FILES[] = {"can-bus", "can-logic", "gpio",  "ground", "i2c",
                                                "i2s",     "onewire",   "power", "qspi",   "rs485",
                                                "spi",     "swd",       "uart",  "usb2"};

constexpr std::string_view PART_FILES[] = {"1n4148w",
                                           "1ts009a-1800-5000-ct",
                                           "24lc256-i-sn",
                                           "2n7002",
                                           "74hc02d",
                                           "74hc04d",
                                           "74hc08d",
                                           "74hc14d",
                                           "74hc595d",
                                           "8205a",
                                           "abm8-272-t3",
                                           "acs712elctr-05b-t",
                                           "acs712elctr-20a-t",
                                           "acs712elctr-30a-t",
                                           "act45b-510-2p-tl003",
                                           "ads1115idgsr",
                                           "aht20",
                                           "ams1117-3.3",
                                           "ams1117-5.0",
                                           "ao3400a",
                                           "ao3401a",
                                           "ao4406a",
                                           "ao4407a",
                                           "aota-b201610s3r3-101-t",
                                           "ap2112k-3.3",
                                           "ap63203wu-7",
                                           "ap63205wu-7",
                                           "at24c02c-sshm",
                                           "atmega328p-au",
                                           "atmega32u4-au",
                                           "attiny85-20su",
                                           "b5819w",
                                           "bme280",
                                           "bmp280",
                                           "bss138-hjc",
                                           "bss138",
                                           "button-6x6",
                                           "bwsma-kwe-z001",
                                           "capacitor-electrolytic",
                                           "capacitor",
                                           "cdrh104rnp-150nc",
                                           "ch224q",
                                           "ch32v003f4p6",
                                           "ch334r",
                                           "ch340c",
                                           "cortex-debug-10",
                                           "cp2102n-a02-gqfn24",
                                           "cr2032-bs-6-1",
                                           "crystal",
                                           "dc-005-5a-2.0",
                                           "diode-schottky",
                                           "diode-tvs-bidirectional",
                                           "diode-tvs",
                                           "diode-zener",
                                           "diode",
                                           "dm3at-sf-pejm5",
                                           "dmp6023le",
                                           "drv8833pwpr",
                                           "drv8871ddar",
                                           "drv8876pwpr",
                                           "ds1037-09mnakt74-0cc",
                                           "ds1095-wnr0",
                                           "ds18b20",
                                           "ds18b20z",
                                           "ds3231sn",
                                           "dw01a",
                                           "e73-2g4m04s1b",
                                           "ec11e18244au",
                                           "esp32-c3-mini-1",
                                           "esp32-s3-mini-1",
                                           "esp32-s3-wroom-1",
                                           "ferrite",
                                           "fiducial",
                                           "fuse",
                                           "header-1xn-2.54",
                                           "header-2xn-1.27",
                                           "header-2xn-2.54",
                                           "hr911105a",
                                           "hs96l03w2c03",
                                           "husb238",
                                           "hx711",
                                           "ics-43434",
                                           "ina219aidr",
                                           "ina226aidgsr",
                                           "inductor",
                                           "ip5306",
                                           "jst-gh",
                                           "jst-ph",
                                           "jst-sh",
                                           "jst-xh",
                                           "led",
                                           "lis3dh",
                                           "lm317dcyr",
                                           "lm358dr2g",
                                           "lm393dr2g",
                                           "lmr36520",
                                           "lmv321idbvr",
                                           "lsm6ds3tr-c",
                                           "max17048g",
                                           "max31855kasa",
                                           "max3232eidr",
                                           "max98357aete",
                                           "mcp1700t-3302e-tt",
                                           "mcp23017-e-ss",
                                           "mcp2515-i-so",
                                           "mcp2515-i-st",
                                           "mcp2518fd",
                                           "mcp2562-e-sn",
                                           "mcp3208-ci-sl",
                                           "mcp4725a0t-e-ch",
                                           "mcp6002",
                                           "mcp73831t-2aci-ot",
                                           "me6211c33m5g",
                                           "mlt-8530",
                                           "mmbt3904",
                                           "mmbt3906",
                                           "mounting-hole-m2.5",
                                           "mounting-hole-m2",
                                           "mounting-hole-m3",
                                           "mounting-hole-m4",
                                           "mp1584en",
                                           "msk12c02",
                                           "msmd050-60v",
                                           "mt3608",
                                           "ne555dr",
                                           "pc817x2csp9f",
                                           "pcf8563t",
                                           "pcf8574t",
                                           "pesd2can",
                                           "pj-002a",
                                           "prtr5v0u2x",
                                           "psm712",
                                           "q13fc13500004",
                                           "qwiic-connector",
                                           "ra-01h",
                                           "resistor",
                                           "rp2040",
                                           "rp2350a",
                                           "sht40-ad1b",
                                           "si2301cds",
                                           "si2302",
                                           "smbj24a",
                                           "smbj24ca",
                                           "smbj33a",
                                           "smbj5.0a",
                                           "smd1206p050tf",
                                           "smd1812p050tf-30",
                                           "sn65hvd230dr",
                                           "sn74lvc1t45dbvr",
                                           "socket-1xn-2.54",
                                           "solder-jumper-2",
                                           "solder-jumper-3",
                                           "sp3232eey-l",
                                           "sp3485en-l",
                                           "sp485een-l",
                                           "srd-05vdc-sl-c",
                                           "srd-24vdc-sl-c",
                                           "srv05-4",
                                           "ss12d07l4b",
                                           "ss14",
                                           "ss34",
                                           "stm32f103c8t6",
                                           "stm32g0b1cbt6",
                                           "stm32g431cbu6",
                                           "sy8089aaac",
                                           "tb6612fng",
                                           "tc2030-swd",
                                           "tca9548apwr",
                                           "tcan1042vdrq1",
                                           "terminal-block-3.5",
                                           "terminal-block-5.0",
                                           "terminal-block-5.08",
                                           "test-point",
                                           "thvd1450dr",
                                           "tja1051t-3",
                                           "tja1057gt-3",
                                           "tl431bidbzr",
                                           "tlv75533pdbvr",
                                           "tp4056",
                                           "tpd4e05u06dqar",
                                           "tps2051bdbvr",
                                           "tps54202hddcr",
                                           "tps5430ddar",
                                           "tps61023drlr",
                                           "trimmer",
                                           "ts-1088-ar02016",
                                           "ts-1187a-b-a-b",
                                           "tsop38238",
                                           "txs0104epwr",
                                           "txs0108epwr",
                                           "type-c-31-m-12",
                                           "type-c-6p",
                                           "u254-051t-4bh83-f1s",
                                           "uln2003adr",
                                           "usblc6-2sc6",
                                           "veml7700-tt",
                                           "vl53l0x",
                                           "w25q128jvsiq",
                                           "w25q16jvssiq",
                                           "w25q64jvssiq",
                                           "w5500",
                                           "ws2812b-2020",
                                           "ws2812b-5050",
                                           "x322512msb4si",
                                           "x322516mlb4si",
                                           "x49sm8msd2sc",
                                           "xc6206p332mr",
                                           "xl1509-3.3e1",
                                           "xl1509-5.0e1",
                                           "xl1509-adje1"};

constexpr std::string_view BLOCK_FILES[] = {"adc-divider",
                                            "adc-mcp3208",
                                            "addressable-leds",
                                            "aht20-sensor",
                                            "analog-buffer",
                                            "atmega32u4-core",
                                            "attiny85-core",
                                            "audio-max98357a",
                                            "battery-input",
                                            "battery-protection",
                                            "ble-beacon-nrf52832",
                                            "bme280-sensor",
                                            "bmp280-sensor",
                                            "boost-mt3608",
                                            "boost-tps61023",
                                            "buck-12v-5v",
                                            "buck",
                                            "button",
                                            "buzzer",
                                            "can-connector",
                                            "can-mcp2515",
                                            "can-mcp2518fd",
                                            "can-transceiver",
                                            "ch32v003-core",
                                            "coin-cell",
                                            "current-sensor-acs712",
                                            "dc-input",
                                            "esp32c3-core",
                                            "esp32s3-core",
                                            "ethernet-w5500",
                                            "fiducials",
                                            "fuel-gauge-max17048",
                                            "i2c-eeprom",
                                            "i2c-header",
                                            "i2c-pullups",
                                            "i2s-mic-ics43434",
                                            "imu-lsm6ds3",
                                            "lcd-contrast-trimmer",
                                            "ldo-3v3",
                                            "ldo-me6211",
                                            "ldo-xc6206",
                                            "led-driver-cc",
                                            "level-shifter",
                                            "lipo-charger-mcp73831",
                                            "lipo-charger",
                                            "loadcell-hx711",
                                            "logic-inputs",
                                            "lora-ra01h",
                                            "low-side-switch",
                                            "microsd-spi",
                                            "motor-driver-drv8833",
                                            "motor-driver-drv8871",
                                            "motor-driver-drv8876",
                                            "motor-driver",
                                            "mounting-holes",
                                            "oled-128x64-i2c",
                                            "opto-inputs",
                                            "power-bank-ip5306",
                                            "power-button-latch",
                                            "power-switch",
                                            "qwiic-port",
                                            "rail-filter",
                                            "relay-output",
                                            "reverse-polarity",
                                            "rotary-encoder",
                                            "rp2040-core",
                                            "rp2350-core",
                                            "rs485-transceiver",
                                            "rtc-crystal",
                                            "shift-register-74hc595",
                                            "sht40-sensor",
                                            "sma-antenna",
                                            "status-led",
                                            "stepper-uln2003",
                                            "stm32f103-core",
                                            "stm32g4-core",
                                            "swd-header",
                                            "test-points",
                                            "thermocouple-max31855",
                                            "tof-vl53l0x",
                                            "uart-usb",
                                            "usb-a-host",
                                            "usb-c-power",
                                            "usb-hub-ch334r",
                                            "usb-pd-sink-ch224q",
                                            "usb-pd-sink",
                                            "usb2-device"};

struct FamilyRow {
  std::string_view file;
  std::string_view pattern;
  int from;
  int to;
};
constexpr FamilyRow FAMILIES[] = {
    {"header-1xn-2.54", "header-1x{n}-2.54", 1, 40},
    {"header-2xn-1.27", "header-2x{n}-1.27", 2, 40},
    {"header-2xn-2.54", "header-2x{n}-2.54", 2, 40},
    {"jst-gh", "jst-gh-{n}p", 2, 10},
    {"jst-ph", "jst-ph-{n}p", 2, 16},
    {"jst-sh", "jst-sh-{n}p", 2, 10},
    {"jst-xh", "jst-xh-{n}p", 2, 16},
    {"socket-1xn-2.54", "socket-1x{n}-2.54", 1, 40},
    {"terminal-block-3.5", "terminal-block-{n}p-3.5", 2, 12},
    {"terminal-block-5.0", "terminal-block-{n}p-5.0", 2, 12},
    {"terminal-block-5.08", "terminal-block-{n}p-5.08", 2, 12},
};

const FamilyRow* family_row(std::string_view file) {
  for (const FamilyRow& f : FAMILIES) {
    if (f.file == file) return &f;
  }
  return nullptr;
}

std::string member_id(std::string_view pattern, int n) {
  std::string out(pattern);
  return out.replace(out.find("{n}"), 3, std::to_string(n));
}

// The whole table, folder by folder, in the table's own order.
std::vector<std::string> manifest() {
  std::vector<std::string> out;
  for (auto id : INTERFACE_FILES) out.push_back("interfaces/" + std::string(id) + ".json");
  for (auto id : PART_FILES) out.push_back("parts/" + std::string(id) + ".json");
  for (auto id : BLOCK_FILES) out.push_back("blocks/" + std::string(id) + ".json");
  return out;
}

const Library& library() {
  static const Library lib = builtin_library();
  return lib;
}

TEST(BuiltinManifest, TableCountsAndOrder) {
  EXPECT_EQ(std::size(INTERFACE_FILES), 14u);
  EXPECT_EQ(std::size(PART_FILES), 210u);
  EXPECT_EQ(std::size(BLOCK_FILES), 87u);
  // Each group of the table is sorted by path bytes: "bss138-hjc" before
  // "bss138", "mounting-hole-m2.5" before "mounting-hole-m2".
  const std::vector<std::string> all = manifest();
  auto group_sorted = [&](std::size_t from, std::size_t to) {
    return std::is_sorted(all.begin() + std::ptrdiff_t(from), all.begin() + std::ptrdiff_t(to));
  };
  EXPECT_TRUE(group_sorted(0, 14));
  EXPECT_TRUE(group_sorted(14, 224));
  EXPECT_TRUE(group_sorted(224, 311));
}

TEST(BuiltinManifest, EveryFilePresentIsListedInTableOrder) {
  const std::vector<std::string> all = manifest();
  std::vector<std::string> present;
  for (const LibraryEntry& e : builtin_entries()) present.emplace_back(e.path);
  for (const std::string& p : present) {
    EXPECT_NE(std::find(all.begin(), all.end(), p), all.end()) << p << " is not in the table";
  }
  // The files present keep the table's relative order.
  std::vector<std::string> expected;
  for (const std::string& p : all) {
    if (std::find(present.begin(), present.end(), p) != present.end()) expected.push_back(p);
  }
  EXPECT_EQ(present, expected);
}

TEST(BuiltinLibrary, LoadsWithNoProblem) {
  for (const LoadProblem& p : library().problems) ADD_FAILURE() << p.path << ": " << p.message;
}

// The loader builds a footprint shared by several parts once; every part must
// still hold exactly what checking it alone builds, and a second ask of the
// memo (a hit) the same as the first.
TEST(BuiltinLibrary, PartsSharingAFootprintHoldWhatTheyBuildAlone) {
  const Library lib = builtin_library();
  FootprintMemo memo;
  std::size_t packages = 0;
  for (const auto& [id, stored] : lib.parts) {
    auto alone = check_part(stored->part, LibraryLookups(lib));
    ASSERT_TRUE(alone.has_value()) << id;
    EXPECT_EQ(*alone, stored->packages) << id;
    for (const Package& p : stored->part.packages) {
      const BuildResult first = memo.build(p.footprint);
      EXPECT_EQ(first, p.footprint.build()) << id;
      EXPECT_EQ(memo.build(p.footprint), first) << id;
      ++packages;
    }
  }
  EXPECT_GT(packages, lib.parts.size());
  // A failing generator gives its own sentence from the memo too, each time.
  const FootprintGenerator bad{ChipParams{}};
  ASSERT_FALSE(bad.build().has_value());
  EXPECT_EQ(memo.build(bad), bad.build());
  EXPECT_EQ(memo.build(bad), bad.build());
}

TEST(BuiltinLibrary, IdsEqualFileNamesAndFamiliesGiveTheirMembers) {
  const Library& lib = library();
  std::size_t expected_parts = 0, expected_blocks = 0, expected_interfaces = 0;
  for (const LibraryEntry& e : builtin_entries()) {
    const std::string_view path = e.path;
    const std::size_t slash = path.find('/');
    const std::string_view folder = path.substr(0, slash);
    const std::string id(path.substr(slash + 1, path.size() - slash - 1 - 5));
    if (folder == "interfaces") {
      ++expected_interfaces;
      EXPECT_TRUE(lib.interfaces.contains(id)) << path;
    } else if (folder == "blocks") {
      ++expected_blocks;
      EXPECT_TRUE(lib.blocks.contains(id)) << path;
    } else if (const FamilyRow* f = family_row(id)) {
      for (int n = f->from; n <= f->to; ++n) {
        ++expected_parts;
        const LibraryPart* p = lib.part(member_id(f->pattern, n));
        ASSERT_NE(p, nullptr) << member_id(f->pattern, n);
        EXPECT_EQ(p->family, std::optional<std::string>(std::string(f->pattern)));
      }
    } else {
      ++expected_parts;
      const LibraryPart* p = lib.part(id);
      ASSERT_NE(p, nullptr) << path;
      EXPECT_EQ(p->family, std::nullopt) << path;
    }
  }
  EXPECT_EQ(lib.interfaces.size(), expected_interfaces);
  EXPECT_EQ(lib.parts.size(), expected_parts);
  EXPECT_EQ(lib.blocks.size(), expected_blocks);
  for (const auto& [id, p] : lib.parts) EXPECT_EQ(p->origin, ItemOrigin::curated) << id;
}

}  // namespace
}  // namespace kv_library
