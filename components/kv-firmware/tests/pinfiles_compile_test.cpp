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

bool have(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

int run(const std::string& command, const std::string& out = "/dev/null") {
  return std::system((command + " >'" + out + "' 2>&1").c_str());
}

fs::path scratch(const std::string& name) {
  const fs::path dir = fs::path(testing::TempDir()) / ("kv-firmware-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string quoted(const fs::path& p) {
  return "'" + p.string() + "'";
}

struct Fixture {
  const char* folder;
  const char* name;
};
constexpr Fixture HOST_BOARDS[] = {
    {"designs", "rp2040-sensors"},    {"cores", "rp2350-core"},
    {"samples", "esp32-wifi-sensor"}, {"cores", "esp32c3-core"},
    {"cores", "ble-beacon-nrf52832"}, {"cores", "ch32v003-core"},
    {"designs", "stm32g4-can"},       {"cores", "stm32f103-core"},
};

std::vector<PinMap> maps_of(const Fixture& f) {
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

int compile_c(const fs::path& dir, const std::string& header, bool stm32) {
  write(dir / "board_pins.h", header);
  write(dir / "probe.c", probe_of(header, stm32));
  return run("gcc -std=c11 -Wall -Wextra -Werror -pedantic -fsyntax-only -I" + quoted(STUBS) +
             " -I" + quoted(dir) + " " + quoted(dir / "probe.c"));
}

TEST(PinFilesCompile, BoardPinsHeaderWithHostGcc) {
  if (!have("gcc")) GTEST_SKIP() << "gcc isn't installed";
  const auto dir = scratch("c");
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
  if (!have("avr-gcc")) GTEST_SKIP() << "avr-gcc isn't installed (gcc-avr, avr-libc)";
  const auto dir = scratch("avr");
  const std::pair<Fixture, const char*> boards[] = {{{"cores", "atmega32u4-core"}, "atmega32u4"},
                                                    {{"cores", "attiny85-core"}, "attiny85"}};
  for (const auto& [f, mcu] : boards) {
    const auto header = write_board_pins_h(maps_of(f).front(), "Probe");
    ASSERT_TRUE(header);
    write(dir / "board_pins.h", *header);
    write(dir / "probe.c",
          "#include <avr/io.h>\n#include \"board_pins.h\"\nvoid probe(void);\n"
          "void probe(void) { LED_DDR |= 1 << LED_BIT; }\n");
    EXPECT_EQ(run(std::string("avr-gcc -mmcu=") + mcu + " -Wall -Werror -c -o /dev/null -I" +
                  quoted(dir) + " " + quoted(dir / "probe.c")),
              0)
        << f.name;
  }
}

TEST(PinFilesCompile, ArduinoHeaderWithHostGxx) {
  if (!have("g++")) GTEST_SKIP() << "g++ isn't installed";
  const auto dir = scratch("arduino");
  const auto compile = [&](const std::string& header) {
    write(dir / "board_pins.h", header);
    write(dir / "probe.cpp", "#include \"board_pins.h\"\nint main() { return 0; }\n");
    return run("g++ -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I" + quoted(STUBS) + " -I" +
               quoted(dir) + " " + quoted(dir / "probe.cpp"));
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

TEST(PinFilesCompile, MicroPythonModuleRunsUnderCPython) {
  if (!have("python3")) GTEST_SKIP() << "python3 isn't installed";
  const auto dir = scratch("py");
  const auto check = [&](const std::string& module) {
    write(dir / "board_pins.py", module);
    if (run("python3 -m py_compile " + quoted(dir / "board_pins.py")) != 0) return -1;
    return run("python3 " + quoted(STUBS / "check_python.py") + " " + quoted(dir / "board_pins.py"),
               (dir / "calls.txt").string());
  };
  const std::string nasty = "Quote \"\"\" end \\ \\\" and \\";
  const Fixture boards[] = {{"designs", "rp2040-sensors"}, {"samples", "esp32-wifi-sensor"}};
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
  if (!have("python3")) GTEST_SKIP() << "python3 isn't installed";
  const auto dir = scratch("md");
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
      args += " " + quoted(path);
    }
  }
  EXPECT_EQ(run("python3 " + quoted(STUBS / "check_tables.py") + args), 0);
  write(dir / "broken.md", "| a | b |\n|---|---|\n| x | y | z |\n");
  EXPECT_NE(run("python3 " + quoted(STUBS / "check_tables.py") + " " + quoted(dir / "broken.md")),
            0);
}

}  // namespace
}  // namespace kv_firmware
