// The generated pin files through the tools that will read them: a C and a
// C++ compiler, CPython with stand-ins for MicroPython's modules, and a table
// check of the Markdown. Each check also runs on a broken copy, which it must
// refuse. A tool that isn't installed skips its test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "fixture.hpp"
#include "kv-firmware/pinfiles.hpp"
#include "kv-firmware/project.hpp"

namespace kv_firmware {
namespace {

namespace fs = std::filesystem;

const fs::path STUBS = fs::path(KV_TEST_DATA_DIR) / "stubs";

bool pinfiles_compile_have(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

int pinfiles_compile_run(const std::string& command, const std::string& out = "/dev/null") {
  return std::system((command + " >'" + out + "' 2>&1").c_str());
}

fs::path pinfiles_compile_scratch(const std::string& name) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("kv-firmware-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string pinfiles_compile_quoted(const fs::path& p) {
  return "'" + p.string() + "'";
}

struct PinfilesCompileFixture {
  const char* folder;
  const char* name;
};
constexpr PinfilesCompileFixture HOST_BOARDS[] = {
    {"designs", "rp2040-sensors"},    {"cores", "rp2350-core"},
    {"samples", "esp32-wifi-sensor"}, {"cores", "esp32c3-core"},
    {"cores", "ble-beacon-nrf52832"}, {"cores", "ch32v003-core"},
    {"designs", "stm32g4-can"},       {"cores", "stm32f103-core"},
};

std::vector<PinMap> maps_of(const PinfilesCompileFixture& f) {
  const auto circuit = fixture::circuit_of(f.folder, f.name);
  return collect_pin_maps(CircuitView(circuit, fixture::builtin())).maps;
}

// A C file that names every macro of the header, so each value must parse.
std::string probe_of(const std::string& header, bool stm32) {
  std::string probe = stm32 ? "#include \"stm32_hal_stub.h\"\n" : "";
  probe += "#include \"board_pins.h\"\nvoid probe(void);\nvoid probe(void) {\n";
  static const std::regex define("^#define ([A-Za-z_][A-Za-z0-9_]*) ");
  std::smatch m;
  std::istringstream lines(header);
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, m, define)) probe += "  (void)(" + m[1].str() + ");\n";
  }
  return probe + "}\n";
}

int compile_c(const fs::path& dir, const std::string& header, bool stm32,
              const std::string& compiler = "gcc -fsyntax-only") {
  write(dir / "board_pins.h", header);
  write(dir / "probe.c", probe_of(header, stm32));
  return pinfiles_compile_run(compiler + " -std=c11 -Wall -Wextra -Werror -pedantic -I" + pinfiles_compile_quoted(STUBS) + " -I" +
             pinfiles_compile_quoted(dir) + " " + pinfiles_compile_quoted(dir / "probe.c"));
}

TEST(PinFilesCompile, BoardPinsHeaderWithHostGcc) {
  if (!pinfiles_compile_have("gcc")) GTEST_SKIP() << "gcc isn't installed";
  const auto dir = pinfiles_compile_scratch("c");
  int checked = 0;
  for (const auto& f : HOST_BOARDS) {
    for (const auto& map : maps_of(f)) {
      const auto header = write_board_pins_h(map, "Probe */ board ?\?= \\");
      ASSERT_TRUE(header);
      const bool stm32 = map.family == McuFamily::Stm32g4 || map.family == McuFamily::Stm32f1;
      EXPECT_EQ(compile_c(dir, *header, stm32), 0) << f.name << "\n" << *header;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 8);
  // The broken copy: a board name that closes the comment early.
  const auto map = maps_of(HOST_BOARDS[0]).front();
  std::string broken = *write_board_pins_h(map, "Probe");
  broken.replace(broken.find("Probe"), 5, "Probe */ x");
  EXPECT_NE(compile_c(dir, broken, false), 0);
}

TEST(PinFilesCompile, BoardPinsHeaderWithAvrGcc) {
  if (!pinfiles_compile_have("avr-gcc")) GTEST_SKIP() << "avr-gcc isn't installed (gcc-avr, avr-libc)";
  const auto dir = pinfiles_compile_scratch("avr");
  const std::pair<PinfilesCompileFixture, const char*> boards[] = {{{"cores", "atmega32u4-core"}, "atmega32u4"},
                                                    {{"cores", "attiny85-core"}, "attiny85"}};
  for (const auto& [f, mcu] : boards) {
    const auto header = write_board_pins_h(maps_of(f).front(), "Probe");
    ASSERT_TRUE(header);
    write(dir / "board_pins.h", *header);
    write(dir / "probe.c",
          "#include <avr/io.h>\n#include \"board_pins.h\"\nvoid probe(void);\n"
          "void probe(void) { LED_DDR |= 1 << LED_BIT; }\n");
    EXPECT_EQ(pinfiles_compile_run(std::string("avr-gcc -mmcu=") + mcu + " -Wall -Werror -c -o /dev/null -I" +
                  pinfiles_compile_quoted(dir) + " " + pinfiles_compile_quoted(dir / "probe.c")),
              0)
        << f.name;
  }
  // The broken copy: a port the ATtiny85 doesn't have.
  std::string broken = *write_board_pins_h(maps_of(boards[1].first).front(), "Probe");
  broken.replace(broken.find("_DDR DDR") + 8, 1, "D");
  write(dir / "board_pins.h", broken);
  EXPECT_NE(pinfiles_compile_run("avr-gcc -mmcu=attiny85 -Wall -Werror -c -o /dev/null -I" + pinfiles_compile_quoted(dir) + " " +
                pinfiles_compile_quoted(dir / "probe.c")),
            0);
}

// The headers of the cores a host compiler can't stand for, each with its own
// cross compiler, every macro used.
TEST(PinFilesCompile, BoardPinsHeaderWithCrossGcc) {
  struct Target {
    PinfilesCompileFixture board;
    const char* compiler;
    const char* flags;
  };
  const Target targets[] = {
      // picolibc's headers for the 32-bit core.
      {{"cores", "ch32v003-core"},
       "riscv64-unknown-elf-gcc",
       "--specs=picolibc.specs -march=rv32ec -mabi=ilp32e"},
      {{"designs", "stm32g4-can"}, "arm-none-eabi-gcc", "-mthumb -mcpu=cortex-m4"},
      {{"cores", "stm32f103-core"}, "arm-none-eabi-gcc", "-mthumb -mcpu=cortex-m3"},
  };
  const auto dir = pinfiles_compile_scratch("cross");
  int ran = 0;
  for (const auto& t : targets) {
    if (!pinfiles_compile_have(t.compiler)) continue;
    ++ran;
    const auto map = maps_of(t.board).front();
    const auto header = write_board_pins_h(map, "Probe */ board ?\?= \\");
    ASSERT_TRUE(header);
    const bool stm32 = map.family == McuFamily::Stm32g4 || map.family == McuFamily::Stm32f1;
    const std::string compiler = std::string(t.compiler) + " " + t.flags + " -c -o /dev/null";
    EXPECT_EQ(compile_c(dir, *header, stm32, compiler), 0) << t.board.name << "\n" << *header;
    if (map.family == McuFamily::Ch32v003) {
      // The broken copy: a pin number with a stray suffix.
      std::string broken = *header;
      broken.replace(broken.find("_PIN 32u"), 8, "_PIN 32uu");
      EXPECT_NE(compile_c(dir, broken, false, compiler), 0);
    }
  }
  if (ran == 0) {
    GTEST_SKIP() << "no cross compiler is installed (gcc-riscv64-unknown-elf with "
                    "picolibc-riscv64-unknown-elf, gcc-arm-none-eabi with libnewlib-arm-none-eabi)";
  }
}

TEST(PinFilesCompile, ArduinoHeaderWithHostGxx) {
  if (!pinfiles_compile_have("g++")) GTEST_SKIP() << "g++ isn't installed";
  const auto dir = pinfiles_compile_scratch("arduino");
  const auto compile = [&](const std::string& header) {
    write(dir / "board_pins.h", header);
    write(dir / "probe.cpp", "#include \"board_pins.h\"\nint main() { return 0; }\n");
    return pinfiles_compile_run("g++ -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I" + pinfiles_compile_quoted(STUBS) + " -I" +
               pinfiles_compile_quoted(dir) + " " + pinfiles_compile_quoted(dir / "probe.cpp"));
  };
  for (const auto& f : HOST_BOARDS) {
    for (const auto& map : maps_of(f)) {
      const auto header = write_arduino_pin_header(map, "Probe \\");
      if (!header) {
        EXPECT_EQ(map.family, McuFamily::Ch32v003);
        continue;
      }
      EXPECT_EQ(compile(*header), 0) << f.name << "\n" << *header;
    }
  }
  std::string broken = *write_arduino_pin_header(maps_of(HOST_BOARDS[0]).front(), "Probe");
  broken.replace(broken.find("_PIN = "), 7, "_PIN = = ");
  EXPECT_NE(compile(broken), 0);
}

// The ATmega32U4's Arduino header with the AVR's own C++ compiler, where int is
// 16 bits: every constant must still fit its type.
TEST(PinFilesCompile, ArduinoHeaderWithAvrGxx) {
  if (!pinfiles_compile_have("avr-g++")) GTEST_SKIP() << "avr-g++ isn't installed (gcc-avr, avr-libc)";
  const auto dir = pinfiles_compile_scratch("arduino-avr");
  const auto compile = [&](const std::string& header) {
    write(dir / "board_pins.h", header);
    write(dir / "probe.cpp",
          "#include \"board_pins.h\"\nint main() { return LED_PIN == 13 ? 0 : 1; }\n");
    return pinfiles_compile_run("avr-g++ -mmcu=atmega32u4 -std=gnu++11 -Wall -Wextra -Werror -c -o /dev/null -I" +
               pinfiles_compile_quoted(STUBS) + " -I" + pinfiles_compile_quoted(dir) + " " + pinfiles_compile_quoted(dir / "probe.cpp"));
  };
  const auto header =
      write_arduino_pin_header(maps_of({"cores", "atmega32u4-core"}).front(), "Probe \\");
  ASSERT_TRUE(header);
  EXPECT_EQ(compile(*header), 0) << *header;
  // The broken copy: a constant too large for the 16-bit int it is written as.
  std::string broken = *header;
  broken.replace(broken.find("constexpr uint32_t BOARD_CRYSTAL_HZ = 16000000UL"), 48,
                 "constexpr int BOARD_CRYSTAL_HZ = 16000000");
  EXPECT_NE(compile(broken), 0);
}

// The Arduino header against Debian's Arduino AVR core itself: the Uno's standard variant for an
// ATmega328P board, the Leonardo's for the ATmega32U4; every constant and macro is used.
TEST(PinFilesCompile, ArduinoHeaderWithDebiansAvrCore) {
  const fs::path core = "/usr/share/arduino/hardware/arduino/avr";
  if (!fs::exists(core / "cores/arduino/Arduino.h")) {
    GTEST_SKIP() << "Debian's arduino-core-avr isn't installed";
  }
  if (!pinfiles_compile_have("avr-g++")) GTEST_SKIP() << "avr-g++ isn't installed (gcc-avr, avr-libc)";
  struct Target {
    PinfilesCompileFixture board;
    const char* mcu;
    const char* variant;
  };
  const Target targets[] = {{{"designs", "atmega328p-board"}, "atmega328p", "standard"},
                            {{"cores", "atmega32u4-core"}, "atmega32u4", "leonardo"}};
  const auto dir = pinfiles_compile_scratch("arduino-avr-core");
  const auto compile = [&](const Target& t, const std::string& header) {
    static const std::regex name(R"(^(?:#define|constexpr \w+) ([A-Za-z_][A-Za-z0-9_]*) )");
    std::string probe = "#include \"board_pins.h\"\nvoid probe();\nvoid probe() {\n";
    std::istringstream lines(header);
    std::smatch m;
    for (std::string line; std::getline(lines, line);) {
      if (std::regex_search(line, m, name)) probe += "  (void)(" + m[1].str() + ");\n";
    }
    write(dir / "board_pins.h", header);
    write(dir / "probe.cpp", probe + "}\n");
    return pinfiles_compile_run("avr-g++ -mmcu=" + std::string(t.mcu) +
                   " -Os -DF_CPU=16000000L -DARDUINO=10807 -DARDUINO_ARCH_AVR -std=gnu++11 -Wall "
                   "-Wextra -Werror -c -o /dev/null -I" +
                   pinfiles_compile_quoted(core / "cores/arduino") + " -I" + pinfiles_compile_quoted(core / "variants" / t.variant) +
                   " -I" + pinfiles_compile_quoted(dir) + " " + pinfiles_compile_quoted(dir / "probe.cpp"),
               (dir / "log.txt").string());
  };
  for (const auto& t : targets) {
    const auto header = write_arduino_pin_header(maps_of(t.board).front(), "Probe */ ?\?/");
    ASSERT_TRUE(header) << t.board.name;
    EXPECT_EQ(compile(t, *header), 0) << t.board.name << "\n" << fixture::read_text(dir / "log.txt");
  }
  // The broken copy: a pin constant the core's pin type can't hold.
  std::string broken = *write_arduino_pin_header(maps_of(targets[0].board).front(), "Probe");
  broken.replace(broken.find("LED_PIN = 13"), 12, "LED_PIN = 1300");
  EXPECT_NE(compile(targets[0], broken), 0);
}

TEST(PinFilesCompile, MicroPythonModuleRunsUnderCPython) {
  if (!pinfiles_compile_have("python3")) GTEST_SKIP() << "python3 isn't installed";
  const auto dir = pinfiles_compile_scratch("py");
  const auto check = [&](const std::string& module) {
    write(dir / "board_pins.py", module);
    if (pinfiles_compile_run("python3 -m py_compile " + pinfiles_compile_quoted(dir / "board_pins.py")) != 0) return -1;
    return pinfiles_compile_run("python3 " + pinfiles_compile_quoted(STUBS / "check_python.py") + " " + pinfiles_compile_quoted(dir / "board_pins.py"),
               (dir / "calls.txt").string());
  };
  const std::string nasty = "Quote \"\"\" end \\ \\\" and \\";
  const PinfilesCompileFixture boards[] = {{"designs", "rp2040-sensors"}, {"samples", "esp32-wifi-sensor"}};
  for (const auto& f : boards) {
    const auto module = write_pin_module(maps_of(f).front(), nasty);
    ASSERT_TRUE(module);
    EXPECT_EQ(check(*module), 0) << *module;
  }
  // Every factory was called with its bus number and keywords.
  const auto rp = write_pin_module(maps_of(boards[0]).front(), "Probe");
  ASSERT_EQ(check(*rp), 0);
  std::ifstream rp_calls(dir / "calls.txt");
  std::string rp_text((std::istreambuf_iterator<char>(rp_calls)), {});
  EXPECT_EQ(rp_text,
            "I2C 0 freq=100000 scl=Pin sda=Pin\n"
            "SPI 0 baudrate=10000000 miso=Pin mosi=Pin sck=Pin\n"
            "NeoPixel Pin \n");
  // The broken copy: the board name's quotes left unescaped.
  std::string broken = *write_pin_module(maps_of(boards[0]).front(), "Quote");
  broken.replace(broken.find("Quote"), 5, "\"\"\" + x + \"\"\"");
  EXPECT_NE(check(broken), 0);
}

TEST(PinFilesCompile, MarkdownTablesKeepTheirCellCount) {
  if (!pinfiles_compile_have("python3")) GTEST_SKIP() << "python3 isn't installed";
  const auto dir = pinfiles_compile_scratch("md");
  std::string args;
  int n = 0;
  for (const auto& f : HOST_BOARDS) {
    const auto design = fixture::design_of(f.folder, f.name);
    const auto circuit = kv_circuit::build_circuit(design, fixture::builtin());
    const auto project =
        generate_firmware_project(circuit, fixture::builtin(), {"Pipe | board", design.brief});
    for (const auto& file : project.files) {
      if (!file.path.ends_with(".md")) continue;
      const auto path = dir / (std::to_string(n++) + ".md");
      write(path, file.contents);
      args += " " + pinfiles_compile_quoted(path);
    }
  }
  EXPECT_EQ(pinfiles_compile_run("python3 " + pinfiles_compile_quoted(STUBS / "check_tables.py") + args), 0);
  write(dir / "broken.md", "| a | b |\n|---|---|\n| x | y | z |\n");
  EXPECT_NE(pinfiles_compile_run("python3 " + pinfiles_compile_quoted(STUBS / "check_tables.py") + " " + pinfiles_compile_quoted(dir / "broken.md")),
            0);
}

}  // namespace
}  // namespace kv_firmware
