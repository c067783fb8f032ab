// Built-in connector families and the trimmer beside KiCad's footprint
// library (Debian kicad-footprints 6, read as data only, nothing of it kept):
// every member's package has the same numbered pads as its KiCad counterpart
// and the same pitch between pads 1 and 2. Skipped where the library is not
// installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kv-library/library.hpp"

namespace kv_library {
namespace {

const std::filesystem::path KICAD = "/usr/share/kicad/footprints";

struct KicadPads {
  std::set<std::string> numbers;
  std::map<std::string, Point> first_centre;  // by pad number, the first pad met
};

// Footprint name -> file, over every KiCad library folder.
const std::map<std::string, std::filesystem::path>& kicad_index() {
  static const std::map<std::string, std::filesystem::path> index = [] {
    std::map<std::string, std::filesystem::path> out;
    for (const auto& lib : std::filesystem::directory_iterator(KICAD)) {
      if (!lib.is_directory()) continue;
      for (const auto& f : std::filesystem::directory_iterator(lib.path())) {
        if (f.path().extension() == ".kicad_mod") out.emplace(f.path().stem().string(), f.path());
      }
    }
    return out;
  }();
  return index;
}

// Numbered copper pads with their centres; KiCad's Y points down, which
// changes no distance.
KicadPads read_kicad(const std::filesystem::path& file) {
  std::ifstream in(file);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  KicadPads out;
  for (std::size_t at = text.find("(pad \""); at != std::string::npos;
       at = text.find("(pad \"", at + 1)) {
    const std::size_t q = at + 6;
    const std::string number = text.substr(q, text.find('"', q) - q);
    const std::size_t end = text.find("(pad ", at + 1);
    const std::string pad = text.substr(at, end == std::string::npos ? end : end - at);
    if (number.empty() || pad.find("Cu") == std::string::npos) continue;
    out.numbers.insert(number);
    const std::size_t a = pad.find("(at ");
    double x = 0, y = 0;
    if (a != std::string::npos && std::sscanf(pad.c_str() + a, "(at %lf %lf", &x, &y) == 2) {
      out.first_centre.emplace(number, Point{x, y});
    }
  }
  return out;
}

double distance(Point a, Point b) {
  return std::hypot(a[0] - b[0], a[1] - b[1]);
}

std::string two_digits(int n) {
  return (n < 10 ? "0" : "") + std::to_string(n);
}

// The KiCad footprint a built package is compared with: its own name or an
// alias, or, for the screw terminals (named by pitch alone here), the Phoenix
// series of that pitch.
std::optional<std::filesystem::path> counterpart(const LibraryPart& p, const Resolved& r) {
  const auto& index = kicad_index();
  std::vector<std::string> names{r.footprint.name};
  names.insert(names.end(), r.footprint.aliases.begin(), r.footprint.aliases.end());
  if (p.family && p.family->starts_with("terminal-block-")) {
    const int n = int(r.pins.size());
    const std::string nn = two_digits(n), k = std::to_string(n);
    if (p.family->ends_with("-3.5"))
      names.push_back("TerminalBlock_Phoenix_PT-1,5-" + k + "-3.5-H_1x" + nn +
                      "_P3.50mm_Horizontal");
    if (p.family->ends_with("-5.0"))
      names.push_back("TerminalBlock_Phoenix_MKDS-1,5-" + k + "_1x" + nn + "_P5.00mm_Horizontal");
    if (p.family->ends_with("-5.08"))
      names.push_back("TerminalBlock_Phoenix_MKDS-1,5-" + k + "-5.08_1x" + nn +
                      "_P5.08mm_Horizontal");
  }
  for (const std::string& n : names) {
    if (auto it = index.find(n); it != index.end()) return it->second;
  }
  return std::nullopt;
}

TEST(BuiltinKicadCrossCheck, MembersMatchKicadPadsAndPitch) {
  if (!std::filesystem::is_directory(KICAD)) GTEST_SKIP() << "kicad-footprints not installed";
  const Library lib = builtin_library();
  std::size_t compared = 0;
  for (const auto& [id, part] : lib.parts) {
    if (!part->family && id != "trimmer") continue;
    for (const Resolved& r : part->packages) {
      SCOPED_TRACE(id + " " + r.name + " (" + r.footprint.name + ")");
      const auto file = counterpart(*part, r);
      if (!file) {
        ADD_FAILURE() << "no KiCad counterpart";
        continue;
      }
      const KicadPads kicad = read_kicad(*file);
      const std::vector<std::string> ours = r.footprint.pad_numbers();
      EXPECT_EQ(std::set<std::string>(ours.begin(), ours.end()), kicad.numbers) << file->filename();
      auto first = [&](std::string_view number) -> std::optional<Point> {
        for (const Pad& pad : r.footprint.pads) {
          if (pad.number == number) return pad.at;
        }
        return std::nullopt;
      };
      const auto a = first("1"), b = first("2");
      if (a && b && kicad.first_centre.contains("1") && kicad.first_centre.contains("2")) {
        EXPECT_NEAR(distance(*a, *b),
                    distance(kicad.first_centre.at("1"), kicad.first_centre.at("2")), 0.01)
            << file->filename();
      }
      ++compared;
    }
  }
  EXPECT_GT(compared, 239u);
}

// A member's part numbers are the ones KiCad names its footprints after
// (JST's B5B-PH-K-S in JST_PH_B5B-PH-K_1x05_P2.00mm_Vertical, less the
// trailing "-S").
TEST(BuiltinKicadCrossCheck, PartNumbersAppearInKicadNames) {
  if (!std::filesystem::is_directory(KICAD)) GTEST_SKIP() << "kicad-footprints not installed";
  const Library lib = builtin_library();
  for (const auto& [id, part] : lib.parts) {
    if (!part->family || part->part.mpns.empty()) continue;
    std::vector<std::string> names;
    for (const Resolved& r : part->packages) {
      if (auto file = counterpart(*part, r)) names.push_back(file->stem().string());
    }
    for (std::string mpn : part->part.mpns) {
      if (mpn.ends_with("-S")) mpn.resize(mpn.size() - 2);
      const bool found = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
        return n.find("_" + mpn + "_") != std::string::npos;
      });
      EXPECT_TRUE(found) << id << " " << mpn;
    }
  }
}

// Parts drawn to one maker's layout beside KiCad's footprint of the same
// maker part: the same contact pads. Shell and board-lock pads are left out
// on both sides, since the two libraries number them differently (here "SH"
// or "MP"; KiCad "S1", "SH", "0" or the next free number).
TEST(BuiltinKicadCrossCheck, MakerLayoutsMatchKicadContacts) {
  if (!std::filesystem::is_directory(KICAD)) GTEST_SKIP() << "kicad-footprints not installed";
  struct Row {
    std::string_view part, kicad;
    std::set<std::string> kicad_shell;
  };
  const Row rows[] = {
      {"type-c-31-m-12", "USB_C_Receptacle_HRO_TYPE-C-31-M-12", {"S1"}},
      {"hr911105a", "RJ45_Hanrun_HR911105A", {"SH"}},
      {"ec11e18244au", "RotaryEncoder_Alps_EC11E-Switch_Vertical_H20mm", {"MP"}},
      {"dm3at-sf-pejm5", "microSD_HC_Hirose_DM3AT-SF-PEJM5", {"11"}},
      {"ds1095-wnr0", "USB_A_CONNFLY_DS1095-WNR0", {"5"}},
      {"tc2030-swd", "Tag-Connect_TC2030-IDC-NL_2x03_P1.27mm_Vertical", {}},
      {"ds1037-09mnakt74-0cc",
       "DSUB-9_Male_Horizontal_P2.77x2.84mm_EdgePinOffset7.70mm_Housed_MountingHolesOffset9.12mm",
       {"0"}},
      {"srd-05vdc-sl-c", "Relay_SPDT_SANYOU_SRD_Series_Form_C", {}},
      {"esp32-s3-wroom-1", "ESP32-S3-WROOM-1", {}},
      // The Ra-01H sits on the Ra-01's pads.
      {"ra-01h", "Ai-Thinker-Ra-01-LoRa", {}},
      {"e73-2g4m04s1b", "E73-2G4M04S", {}},
  };
  const Library lib = builtin_library();
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.part));
    const LibraryPart* part = lib.part(row.part);
    ASSERT_NE(part, nullptr);
    const auto file = kicad_index().find(std::string(row.kicad));
    ASSERT_NE(file, kicad_index().end()) << row.kicad;
    std::set<std::string> theirs = read_kicad(file->second).numbers;
    for (const std::string& shell : row.kicad_shell) theirs.erase(shell);
    std::set<std::string> ours;
    for (const std::string& n : part->packages.front().footprint.pad_numbers()) {
      if (n != "SH" && n != "MP") ours.insert(n);
    }
    EXPECT_EQ(ours, theirs);
  }
}

// A KiCad symbol's pins, number -> name, following `extends` to the symbol
// it copies. Empty when the library or the symbol is missing.
std::map<std::string, std::string> kicad_symbol_pins(const std::string& library,
                                                     const std::string& symbol) {
  std::ifstream in("/usr/share/kicad/symbols/" + library + ".kicad_sym");
  const std::string text(std::istreambuf_iterator<char>(in), {});
  const std::size_t at = text.find("(symbol \"" + symbol + "\"");
  if (at == std::string::npos) return {};
  const std::size_t next = text.find("\n  (symbol \"", at + 1);
  const std::string block = text.substr(at, next == std::string::npos ? next : next - at);
  if (const std::size_t e = block.find("(extends \""); e != std::string::npos) {
    const std::size_t q = e + 10;
    return kicad_symbol_pins(library, block.substr(q, block.find('"', q) - q));
  }
  std::map<std::string, std::string> out;
  for (std::size_t p = block.find("(pin "); p != std::string::npos;
       p = block.find("(pin ", p + 1)) {
    const std::size_t n = block.find("(name \"", p);
    const std::size_t u = block.find("(number \"", p);
    if (n == std::string::npos || u == std::string::npos) break;
    const std::string name = block.substr(n + 7, block.find('"', n + 7) - n - 7);
    const std::string number = block.substr(u + 9, block.find('"', u + 9) - u - 9);
    out.emplace(number, name);
  }
  return out;
}

// KiCad's name of a pin answers to ours when it equals the name or an alias,
// or when one of its "/"-separated parts does ("PB2/BOOT1", "~{RESET}/PB5").
bool kicad_name_matches(const Pin& pin, std::string kicad) {
  for (const std::string_view mark : {"~{", "}"}) {
    for (std::size_t at = kicad.find(mark); at != std::string::npos; at = kicad.find(mark))
      kicad.erase(at, mark.size());
  }
  std::vector<std::string> parts{kicad};
  for (std::size_t from = 0;;) {
    const std::size_t slash = kicad.find('/', from);
    parts.push_back(kicad.substr(from, slash == std::string::npos ? slash : slash - from));
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  return std::any_of(parts.begin(), parts.end(),
                     [&](const std::string& p) { return pin.answers_to(p); });
}

// Microcontroller pin tables beside KiCad's symbols of the same chips: the
// same pin numbers, each named alike. The one known difference is kept as a
// row of its own so that a new one stands out.
TEST(BuiltinKicadCrossCheck, McuPinTablesMatchKicadSymbols) {
  if (!std::filesystem::is_directory("/usr/share/kicad/symbols"))
    GTEST_SKIP() << "kicad-symbols not installed";
  struct Row {
    std::string_view part, library, symbol;
    std::set<std::string> known_differences;  // pin numbers
  };
  const Row rows[] = {
      // KiCad names pin 44 VREG_IN; the checks here read VREG_VIN.
      {"rp2040", "MCU_RaspberryPi", "RP2040", {"44"}},
      {"stm32f103c8t6", "MCU_ST_STM32F1", "STM32F103C8Tx", {}},
      {"atmega328p-au", "MCU_Microchip_ATmega", "ATmega328P-A", {}},
      {"atmega32u4-au", "MCU_Microchip_ATmega", "ATmega32U4-A", {}},
      {"attiny85-20su", "MCU_Microchip_ATtiny", "ATtiny85-20S", {}},
      // KiCad numbers the module's pads from 0, as this library does.
      {"e73-2g4m04s1b", "RF_Module", "E73-2G4M04S-52832", {}},
  };
  const Library lib = builtin_library();
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.part));
    const LibraryPart* part = lib.part(row.part);
    ASSERT_NE(part, nullptr);
    const auto theirs = kicad_symbol_pins(std::string(row.library), std::string(row.symbol));
    ASSERT_FALSE(theirs.empty()) << row.symbol;
    std::set<std::string> ours, differing;
    for (const Pin& pin : part->part.pins) {
      ours.insert(pin.number);
      const auto it = theirs.find(pin.number);
      if (it != theirs.end() && !kicad_name_matches(pin, it->second)) differing.insert(pin.number);
    }
    std::set<std::string> numbers;
    for (const auto& [number, name] : theirs) numbers.insert(number);
    EXPECT_EQ(ours, numbers);
    EXPECT_EQ(differing, row.known_differences);
  }
}

}  // namespace
}  // namespace kv_library
