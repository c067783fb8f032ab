#include "kv-firmware/ch32_selftest.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "ch32_fixture.hpp"
#include "fixture.hpp"
#include "kv-firmware/project.hpp"
#include "kv-firmware/stored.hpp"
#include "text_checks.hpp"

namespace kv_firmware {
namespace {

using text_checks::contains;
using text_checks::has_line;

using namespace check;
using namespace ch32_fixture;

// The text with every comment line joined to the one before it.
std::string flat(const std::string& text) {
  static const std::regex continuation(R"(\n *(\*|//) +)");
  return std::regex_replace(text, continuation, " ");
}

const CanBrief BRIEF{};

Ch32Project selftest_of(const PinMap& m) {
  auto p = build_ch32_project(m, "Board \"1\"", "board_selftest", BRIEF, true);
  EXPECT_TRUE(p);
  return p ? *p : Ch32Project{};
}

std::string reason_of(const SelfTestCheck& c) {
  const auto* n = std::get_if<NotChecked>(&c.kind);
  return n ? n->reason : "";
}

TEST(Ch32SelfTestPlan, Rules) {
  auto m = board();
  m.crystal = kv_firmware::Crystal{"x", "Y1", 8'000'000, true};
  const auto p = selftest_of(m);
  const auto checks = every_check();
  const auto plan = ch32_selftest_plan(checks, p);
  ASSERT_EQ(plan.size(), checks.size());
  const std::string skip2 = "the self-test leaves I2C2 alone: some of its pins can't carry it";
  const std::string controller = "the project doesn't drive this controller";
  const std::vector<std::string> want = {
      "",
      "no way to reach that flash",
      "",
      "",
      "",
      "",
      "",
      skip2,
      "",
      "",
      "",
      controller,
      controller,
      "",
      "its TXD or RXD isn't on a GPIO",
      "",
      "the pin has no ADC input",
      "the design gives VDD no voltage to read the ADC against",
      "",
      "",
      "there's no WS2812 driver for the CH32V003 here (ch32fun's examples have one)",
      "",
      "",
      "the model says so",
  };
  for (std::size_t i = 0; i < plan.size(); ++i) {
    EXPECT_EQ(reason_of(plan[i]), want[i]) << i << " " << checks[i].describe();
    if (want[i].empty()) {
      EXPECT_EQ(plan[i].describe(), checks[i].describe()) << i;
    }
    if (!want[i].empty() && i + 1 != plan.size()) {
      EXPECT_EQ(std::get<NotChecked>(plan[i].kind).title, checks[i].describe()) << i;
    }
  }
  // The model's NotChecked passes unchanged.
  EXPECT_EQ(std::get<NotChecked>(plan.back().kind).title, "Given \"as is\"");
  // Without the crystal for the self-test, and with the MCP2515 of another designator.
  auto other = board();
  other.devices[0].designator = "U30";
  const auto q = ch32_selftest_plan(checks, selftest_of(other));
  EXPECT_EQ(reason_of(q[0]),
            "the CH32V003 takes a 4-25 MHz crystal, so the self-test doesn't start this one");
  EXPECT_EQ(reason_of(q[10]), controller);
  // A bus the project doesn't set up.
  auto unrouted = board();
  unrouted.pins[0].function->remap.reset();
  const auto r = ch32_selftest_plan(checks, selftest_of(unrouted));
  EXPECT_EQ(reason_of(r[2]), "the self-test leaves I2C1 alone: some of its pins can't carry it");
  EXPECT_EQ(reason_of(r[6]), reason_of(r[2]));
}

// The run_checks() text of a check list, through the plan.
std::string run_checks_of(const PinMap& m, const std::vector<SelfTestCheck>& checks) {
  const auto p = selftest_of(m);
  std::string out;
  write_ch32_selftest_checks(ch32_selftest_plan(checks, p), p, out);
  return out;
}

TEST(Ch32SelfTestChecks, EmptyListAndPrompt) {
  EXPECT_EQ(run_checks_of(board(), {}),
            "\nstatic uint8_t failed_check = 0;\n\nstatic void run_checks(void) {\n"
            "    st_begin(ST_TEXT(\"Board \\\"1\\\", U1 (CH32V003F4P6)\"));\n"
            "    failed_check = st_finish();\n"
            "    st_port_print(\"Send any character to run the checks again.\\r\\n\", 45);\n}\n");
  EXPECT_FALSE(contains(run_checks_of(board(false), {}), "st_port_print"));
  EXPECT_EQ(std::string("Send any character to run the checks again.\r\n").size(), 45u);
}

TEST(Ch32SelfTestChecks, GatesAndArguments) {
  const std::vector<SelfTestCheck> checks = {
      {BusScan{"i2c1"}},
      {BusLines{"i2c1"}},
      {I2cDeviceId{"i2c1", "DS1", "OLED", std::nullopt, 0x08}},
      {check::StartupWrite{"i2c1", "U5", "IMU", id({}, {0x20}, {0xF0}), 0x68}},
      {BusScan{"i2c1"}},
      {Led{"STATUS_LED", "D1"}},
      {Led{"BTN", "D9"}},
      {Led{"NOWHERE", "D3"}},
  };
  const auto text = run_checks_of(board(), checks);
  const std::string scan = "st_i2c_scan(ST_TEXT(\"I2C1 scan\"), 0);";
  // Before the lines check, the scan runs ungated; after it, gated.
  EXPECT_TRUE(contains(text, "st_begin(ST_TEXT(\"Board \\\"1\\\", U1 (CH32V003F4P6)\"));\n    " +
                                 scan + "\n    bool i2c1_idle = st_i2c_lines(ST_TEXT(\"I2C1 "
                                        "lines\"), SDA_PIN, SCL_PIN);\n"));
  EXPECT_TRUE(contains(text, "    if (i2c1_idle) {\n        " + scan +
                                 "\n    } else {\n        st_not_checked(ST_TEXT(\"I2C1 scan\"), "
                                 "ST_TEXT(\"its bus's lines aren't idle\"));\n    }\n"));
  EXPECT_TRUE(has_line(text,
                       "        st_i2c_target(ST_TEXT(\"DS1 OLED on I2C1 at 0x08\"), 0, "
                       "0x08, NULL, 0, NULL, NULL, 0);"));
  EXPECT_TRUE(has_line(text, "            static const uint8_t mask[] = {0xF0};"));
  EXPECT_FALSE(contains(text, "static const uint8_t write[]"));
  EXPECT_TRUE(contains(text, ", 0, 0x68, NULL, 0, expect, mask, sizeof expect);\n"));
  // The LED's level: low, high, and none for a name the map lacks.
  EXPECT_TRUE(
      has_line(text, "    st_led(ST_TEXT(\"LED D1 on STATUS_LED\"), STATUS_LED_PIN, false);"));
  EXPECT_TRUE(contains(text, "BTN_PIN, true);"));
  EXPECT_TRUE(contains(text, "-1 /* NOWHERE */, false);"));

  // A bus with SDA but no SCL: the lines check still has its row, and the later scan
  // isn't gated.
  auto half = board();
  half.buses[0].pins.pop_back();
  const auto h = run_checks_of(half, {{BusLines{"i2c1"}}, {BusScan{"i2c1"}}});
  EXPECT_TRUE(has_line(h,
                       "    st_not_checked(ST_TEXT(\"I2C1 lines\"), ST_TEXT(\"the pin map has "
                       "no SDA or SCL on it\"));"));
  EXPECT_TRUE(has_line(h, "    " + scan));
  // The first pin of a name decides: without a GPIO it is no pin.
  auto twice = board();
  twice.pins.insert(twice.pins.begin(), gpio("STATUS_LED", 0));
  twice.pins.front().gpio.reset();
  EXPECT_TRUE(contains(run_checks_of(twice, {{Led{"STATUS_LED", "D1"}}}),
                       "-1 /* STATUS_LED */, false);"));
}

TEST(Ch32SelfTestChecks, SpiEchoRailAndButton) {
  auto spi = SpiDeviceId{"spi1", "CAN_CS", "U7", "W25Q", id({0x9F}, {0xEF, 0x40})};
  spi.identity.reset_us = 30;
  const auto text =
      run_checks_of(board(), {{spi},
                              {TransceiverEcho{"U6", "TJA1051", "CAN_TXD", "CAN_RXD"}},
                              {rail("VSENSE", "ADC1", true)},
                              {check::Button{"BTN", "SW1"}},
                              {check::SdCard{"spi1", "CAN_CS", "J5", "microSD"}}});
  EXPECT_TRUE(contains(text, "        static const uint8_t write[] = {0x9F};\n        static const "
                             "uint8_t expect[] = {0xEF, 0x40};\n        st_spi_target("));
  EXPECT_TRUE(contains(text, ", 0, CAN_CS_PIN, NULL, 0, 30, write, 1, expect, NULL, sizeof "
                             "expect);\n    }\n"));
  EXPECT_TRUE(contains(flat(text), "CAN_TXD as an output and CAN_RXD as an input for the "
                                   "echo; CAN_TXD stays high, recessive, after it.\n    "
                                   "funDigitalWrite(CAN_TXD_PIN, FUN_HIGH);\n"));
  EXPECT_TRUE(contains(text, "CAN_TXD_PIN, CAN_RXD_PIN);\n"));
  EXPECT_TRUE(contains(text, ", VSENSE_PIN, 5000, 2000, 10);\n"));
  EXPECT_TRUE(contains(text, ", BTN_PIN, true, 10);\n"));
  EXPECT_TRUE(contains(text, "0, CAN_CS_PIN);\n"));
}

TEST(Ch32SelfTestPort, BoardsWithoutThings) {
  PinMap bare = board();
  bare.buses.clear();
  bare.devices.clear();
  bare.pins.clear();
  const auto p = selftest_of(bare);
  std::string out;
  write_ch32_selftest_port({}, p, out);
  for (const char* l : {"    _write(0, text, length); // ch32fun's printf over SWIO",
                        "    (void)state; // the board has no LED", "    // The board has no I2C bus.",
                        "    return ST_I2C_ERROR;", "    // The board has no SPI bus.",
                        "    // The board has no SD card slot.",
                        "    return -1; // the self-test reads no rail"}) {
    EXPECT_TRUE(has_line(out, l)) << l;
  }
  // With the buses, an SD card and a rail.
  const auto full_map = board();  // the project points into it
  const auto full = selftest_of(full_map);
  const std::vector<SelfTestCheck> checks = {{check::SdCard{"spi1", "CAN_CS", "J5", "SD"}},
                                             {rail("VSENSE", "ADC1", true)}};
  std::string port;
  write_ch32_selftest_port(ch32_selftest_plan(checks, full), full, port);
  for (const char* l : {"    _write(0, text, length); // USART1",
                        "    funDigitalWrite(STATUS_LED_PIN, state ? STATUS_LED_ACTIVE : "
                        "STATUS_LED_INACTIVE);",
                        "    (void)bus; // I2C1, the CH32V003's one I2C",
                        "    SPI1->CTLR1 = (settings & (uint16_t)~(SPI_CTLR1_CPOL | "
                        "SPI_CTLR1_CPHA)) | SPI_CTLR1_BR;",
                        "#define ADC_FULL_SCALE_MV 3300u", "    case VSENSE_PIN:",
                        "        return adc_read(2);"}) {
    EXPECT_TRUE(has_line(port, l)) << l;
  }
  EXPECT_TRUE(contains(flat(port), "10 bits of 0 to VDD, 3.3 V on this board."));
}

TEST(Ch32SelfTestCheckFunctions, CrystalAndLoopback) {
  auto m = board();
  m.crystal = kv_firmware::Crystal{"x", "Y\xC2\xB5", 8'000'000, true};
  m.devices[0].reset = "CAN_RESET";
  m.pins.push_back(gpio("CAN_RESET", 40, ActiveLevel::Low));
  const auto p = selftest_of(m);
  const std::vector<SelfTestCheck> checks = {{CanLoopback{"U3", "MCP2515", CanChip::Mcp2515}},
                                             {check::Crystal{"Y\xC2\xB5", 8'000'000}}};
  std::string out;
  write_ch32_check_functions(ch32_selftest_plan(checks, p), p, out);
  const auto can = out.find("static void check_mcp2515(void) {");
  const auto crystal = out.find("static void check_crystal(void) {");
  ASSERT_NE(can, std::string::npos);
  ASSERT_NE(crystal, std::string::npos);
  EXPECT_LT(can, crystal);
  EXPECT_TRUE(contains(out, "\n// Yu: the core runs from the internal oscillator"));
  EXPECT_TRUE(has_line(out, "    funDigitalWrite(CAN_RESET_PIN, CAN_RESET_ACTIVE);"));
  // No RESET pin: no pulse; no MCP2515: no function at all.
  auto plain = board();
  std::string no_reset;
  const auto q = selftest_of(plain);
  write_ch32_check_functions(ch32_selftest_plan(checks, q), q, no_reset);
  EXPECT_FALSE(contains(no_reset, "Hold RESET"));
  EXPECT_TRUE(contains(no_reset, "check_mcp2515"));
  plain.devices.clear();
  const auto r = selftest_of(plain);
  std::string none;
  write_ch32_check_functions(ch32_selftest_plan(checks, r), r, none);
  EXPECT_EQ(none, "");
}

TEST(Ch32SelfTestMain, KeysLedAndTimeBase) {
  const std::vector<SelfTestCheck> ten(10, SelfTestCheck{NotChecked{"A check with a title long "
                                                                    "enough to wrap onto a second "
                                                                    "line of the comment here",
                                                                    "it is only a test"}});
  const auto with_keys = write_ch32_selftest_main(ten, selftest_of(board()));
  EXPECT_TRUE(contains(flat(with_keys), "When it starts, and again whenever a character arrives "
                                        "on the console, it checks: 1. "));
  EXPECT_TRUE(contains(with_keys, "\n *   10. A check with a title"));
  EXPECT_TRUE(contains(with_keys, "\n *     "));
  EXPECT_TRUE(contains(flat(with_keys), "10. A check with a title long enough to wrap onto a "
                                        "second line of the comment here: not checked, as it is "
                                        "only a test It prints"));
  EXPECT_TRUE(contains(with_keys, "static bool console_key(void) {"));
  EXPECT_TRUE(contains(with_keys, "        if (console_key()) {\n            run_checks();\n"));
  EXPECT_TRUE(contains(flat(with_keys), "then blinks STATUS_LED: slowly"));
  EXPECT_TRUE(contains(with_keys, "static uint32_t ticks(void)"));

  auto quiet = board(false);
  quiet.pins[8].role = PinRole::None;  // no LED
  quiet.buses.erase(quiet.buses.begin());  // no I2C bus
  const auto p = selftest_of(quiet);
  const auto text = write_ch32_selftest_main({}, p);
  EXPECT_TRUE(contains(text, "When it starts, it checks:"));
  EXPECT_FALSE(contains(text, "console_key"));
  EXPECT_TRUE(contains(flat(text), "stops: the board has no LED to blink the result on."));
  EXPECT_FALSE(contains(text, "ticks(void)"));
  EXPECT_TRUE(text.ends_with("    run_checks();\n    while (1) {\n        "
                             "st_blink(failed_check);\n    }\n}\n"));
  // A crystal check brings the time base back.
  auto xtal = quiet;
  xtal.crystal = kv_firmware::Crystal{"x", "Y1", 12'000'000, true};
  const std::vector<SelfTestCheck> crystal = {{check::Crystal{"Y1", 12'000'000}}};
  EXPECT_TRUE(contains(write_ch32_selftest_main(crystal, selftest_of(xtal)), "ticks(void)"));
}

std::string readme_of(const PinMap& m) {
  const auto files = write_ch32_selftest(m, {}, "Board", "board", BRIEF);
  EXPECT_TRUE(files);
  for (const auto& f : *files) {
    if (f.path == "README.md") return f.contents;
  }
  return "";
}

TEST(Ch32SelfTestFolder, ConsoleLines) {
  EXPECT_FALSE(write_ch32_selftest(PinMap{}, {}, "B", "b", BRIEF));
  const auto keys = readme_of(board());
  EXPECT_TRUE(contains(keys, "Open the console, USART1 on PC5 (TX), at 115200 baud:"));
  EXPECT_FALSE(contains(keys, "Reset the board"));
  EXPECT_TRUE(contains(readme_of(board(false)), "Reset the board to run the checks again: the "
                                                "console UART has no RX pin to type into.\n"));
  auto swio = board();
  swio.buses.pop_back();
  const auto s = readme_of(swio);
  EXPECT_TRUE(contains(s, "With a WCH-LinkE on SWIO (PD1), `minichlink -T` shows what the "
                          "self-test prints"));
  EXPECT_TRUE(contains(s, "Reset the board to run the checks again: the self-test reads no keys "
                          "over SWIO.\n"));
  EXPECT_TRUE(contains(s, "`board_selftest.bin`"));
  const auto files = *write_ch32_selftest(board(), {}, "Board", "board", BRIEF);
  std::vector<std::string> paths;
  for (const auto& f : files) paths.push_back(f.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"CMakeLists.txt", "cmake/riscv-none-elf.cmake",
                                             "src/funconfig.h", "src/board_pins.h",
                                             "src/can_config.h", "src/mcp2515.c", "src/mcp2515.h",
                                             "src/main.c", "src/selftest.h", "src/selftest.c",
                                             "README.md"}));
  EXPECT_EQ(files[9].contents, stored_text("selftest.c"));
  EXPECT_EQ(files[8].contents, stored_text("selftest.h"));
}

// ---- The numbers agree -------------------------------------------------------------

struct Numbered {
  std::vector<std::string> header;  // main.c's "n. title" entries, unwrapped
  std::vector<std::string> table;   // the README's titles, by number
  std::vector<std::string> rows;    // the titles run_checks() prints, in order
};

std::string c_unescaped(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) ++i;
    out += s[i];
  }
  return out;
}

Numbered numbers_of(const std::string& main_c, const std::string& readme) {
  Numbered n;
  // Header entries: " *   n. text" then " *     more".
  std::istringstream lines(main_c);
  std::string entry;
  int expected = 1;
  for (std::string l; std::getline(lines, l) && l != " *";) {
    const std::string number = std::to_string(expected) + ". ";
    if (l.starts_with(" *   " + number)) {
      if (!entry.empty()) n.header.push_back(entry);
      entry = l.substr(5 + number.size());
      ++expected;
    } else if (!entry.empty() && l.starts_with(" *     ")) {
      entry += " " + l.substr(7);
    } else if (!entry.empty()) {
      n.header.push_back(entry);
      entry.clear();
    }
  }
  if (!entry.empty()) n.header.push_back(entry);
  static const std::regex row(R"(^\| (\d+) \| (.*) \| .* \|$)");
  std::istringstream md(readme);
  for (std::string l; std::getline(md, l);) {
    std::smatch m;
    if (std::regex_match(l, m, row)) {
      EXPECT_EQ(std::stoul(m[1].str()), n.table.size() + 1);
      n.table.push_back(m[2].str());
    }
  }
  // The row calls of run_checks(): the first ST_TEXT of each, an else branch's
  // NOT CHECKED standing for the row its if prints.
  const auto begin = main_c.find("static void run_checks(void) {");
  const auto end = main_c.find("\n}\n", begin);
  std::istringstream body(main_c.substr(begin, end - begin));
  static const std::regex call(
      R"(^ *(?:bool \w+ = )?(check_crystal|check_mcp2515|st_\w+)\((?:ST_TEXT\(("(?:[^"\\]|\\.)*")\))?)");
  bool in_else = false;
  for (std::string l; std::getline(body, l);) {
    if (l == "    } else {") in_else = true;
    if (l == "    }") in_else = false;
    std::smatch m;
    if (in_else || !std::regex_search(l, m, call)) continue;
    const std::string fn = m[1].str();
    if (fn == "st_begin" || fn == "st_port_print") continue;
    if (fn == "check_crystal" || fn == "check_mcp2515") {
      const auto at = main_c.find("static void " + fn + "(void) {\n    st_check(ST_TEXT(");
      EXPECT_NE(at, std::string::npos) << fn;
      const auto open = main_c.find('"', at);
      const auto close = main_c.find("));\n", open);
      n.rows.push_back(c_unescaped(main_c.substr(open + 1, close - open - 2)));
    } else if (m[2].matched) {
      const std::string quoted = m[2].str();
      n.rows.push_back(c_unescaped(quoted.substr(1, quoted.size() - 2)));
    }
  }
  return n;
}

void expect_numbers_agree(const std::vector<GeneratedFile>& files,
                          std::span<const SelfTestCheck> plan, const std::string& label) {
  std::string main_c, readme;
  for (const auto& f : files) {
    if (f.path == "src/main.c") main_c = f.contents;
    if (f.path == "README.md") readme = f.contents;
  }
  const auto n = numbers_of(main_c, readme);
  ASSERT_EQ(n.header.size(), plan.size()) << label;
  ASSERT_EQ(n.table.size(), plan.size()) << label;
  ASSERT_EQ(n.rows.size(), plan.size()) << label << "\n" << main_c;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    // Comment lines drop a title's trailing blank.
    std::string title = to_ascii(plan[i].describe());
    while (title.ends_with(' ')) title.pop_back();
    EXPECT_TRUE(n.header[i].starts_with(title)) << label << " " << i << ": " << n.header[i];
    EXPECT_EQ(n.rows[i], to_ascii(plan[i].describe())) << label << " " << i;
    EXPECT_EQ(n.table[i], md_escape_pipes(plan[i].describe())) << label << " " << i;
  }
}

TEST(Ch32SelfTestNumbers, AgreeInMainReadmeAndRows) {
  // The fixture boards' own plans.
  for (const auto& [folder, name] : {std::pair{"cores", "ch32v003-core"},
                                     std::pair{"designs", "ch32v003-can"},
                                     std::pair{"designs", "ch32v003-remap"}}) {
    const auto circuit = fixture::circuit_of(folder, name);
    const CircuitView view(circuit, fixture::builtin());
    const auto map = collect_pin_maps(view).maps.front();
    const auto plan = build_self_test_plan(map, view);
    const auto files = write_ch32_selftest(map, plan, "Probe", "probe", BRIEF);
    ASSERT_TRUE(files);
    expect_numbers_agree(*files, plan, name);
  }
  // Every kind of check on the hand-made board.
  auto m = board();
  m.crystal = kv_firmware::Crystal{"x", "Y1", 8'000'000, true};
  const auto checks = every_check();
  const auto files = write_ch32_selftest(m, checks, "Probe", "probe", BRIEF);
  ASSERT_TRUE(files);
  expect_numbers_agree(*files, checks, "every check");
  // The broken copy: a row dropped from run_checks() must show.
  auto broken = *files;
  for (auto& f : broken) {
    if (f.path != "src/main.c") continue;
    const auto at = f.contents.find("    st_led(");
    f.contents.erase(at, f.contents.find('\n', at) + 1 - at);
  }
  std::string main_c, readme;
  for (const auto& f : broken) {
    if (f.path == "src/main.c") main_c = f.contents;
    if (f.path == "README.md") readme = f.contents;
  }
  EXPECT_EQ(numbers_of(main_c, readme).rows.size(), checks.size() - 1);
}

}  // namespace
}  // namespace kv_firmware
