// Built-in packages beside KiCad's footprint library (Debian kicad-footprints
// 6, read as data only, nothing of it kept): every connector family member
// has the same numbered pads as its KiCad counterpart and the same pitch
// between pads 1 and 2, and every package KiCad also draws matches it as
// read, not as a mirror image. Skipped where the library is not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-library/library.hpp"

namespace kv_library {
namespace {

const std::filesystem::path KICAD = "/usr/share/kicad/footprints";

struct KicadPads {
  std::set<std::string> numbers;
  std::map<std::string, Point> first_centre;           // by pad number, the first pad met
  std::vector<std::pair<std::string, Point>> centres;  // every numbered copper pad, as written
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

// Numbered copper pads with their centres as KiCad writes them, Y pointing
// down: a distance is the same either way, an orientation is not.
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
      out.centres.emplace_back(number, Point{x, y});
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

// ---- orientation: as read, or only as a mirror image ----

using Centres = std::vector<std::pair<std::string, Point>>;

// The numbered copper pads of one of our footprints, +Y up seen from the top.
Centres our_centres(const Footprint& fp) {
  Centres out;
  for (const Pad& p : fp.pads) {
    const bool copper = std::any_of(p.layers.begin(), p.layers.end(), [](Layer l) {
      return l == Layer::f_cu || l == Layer::b_cu || l == Layer::all_cu;
    });
    if (!p.number.empty() && copper) out.emplace_back(p.number, p.at);
  }
  return out;
}

// How far two pad sets lie apart once ours is moved onto theirs: the pads
// that carry a number once on each side set the shift (the mean of their
// offsets, so the two origins need not agree); then each pad is measured to
// the nearest pad of its number on the other side. The largest of those
// distances, both ways; none when no number is single on both sides. Numbers
// one side lacks are the pad-number comparison's business, not this one's.
std::optional<double> fit(const Centres& ours, const Centres& theirs) {
  std::map<std::string, int> in_ours, in_theirs;
  for (const auto& [n, at] : ours) ++in_ours[n];
  for (const auto& [n, at] : theirs) ++in_theirs[n];
  Point shift{0, 0};
  int shared = 0;
  for (const auto& [n, at] : ours) {
    if (in_ours[n] != 1 || in_theirs[n] != 1) continue;
    const auto it =
        std::find_if(theirs.begin(), theirs.end(), [&](const auto& pad) { return pad.first == n; });
    shift = {shift[0] + it->second[0] - at[0], shift[1] + it->second[1] - at[1]};
    ++shared;
  }
  if (shared == 0) return std::nullopt;
  shift = {shift[0] / shared, shift[1] / shared};
  double worst = 0;
  auto measure = [&](const Centres& from, const Centres& to, Point move) {
    for (const auto& [n, at] : from) {
      double nearest = -1;
      for (const auto& [m, other] : to) {
        if (m != n) continue;
        const double d = distance({at[0] + move[0], at[1] + move[1]}, other);
        if (nearest < 0 || d < nearest) nearest = d;
      }
      if (nearest >= 0) worst = std::max(worst, nearest);
    }
  };
  measure(ours, theirs, shift);
  measure(theirs, ours, {-shift[0], -shift[1]});
  return worst;
}

// A footprint turned in steps of 90 degrees is the same land pattern placed
// turned; a mirror image is not, whichever way it is turned.
Centres turned(const Centres& pads, int quarter_turns) {
  Centres out;
  for (const auto& [n, at] : pads) {
    Point p = at;
    for (int q = 0; q < quarter_turns; ++q) p = {-p[1], p[0]};
    out.emplace_back(n, p);
  }
  return out;
}

std::optional<double> best_turned_fit(const Centres& ours, const Centres& theirs) {
  std::optional<double> best;
  for (int q = 0; q < 4; ++q) {
    const auto f = fit(turned(ours, q), theirs);
    if (f && (!best || *f < *best)) best = f;
  }
  return best;
}

struct Orientation {
  double as_read = 0;   // KiCad's Y turned to point up, as ours does
  double mirrored = 0;  // KiCad's Y taken as written: a mirror image of its part
};

std::optional<Orientation> orientation(const Centres& ours, const KicadPads& kicad) {
  Centres up;
  for (const auto& [n, at] : kicad.centres) up.emplace_back(n, Point{at[0], -at[1]});
  const auto a = best_turned_fit(ours, up), b = best_turned_fit(ours, kicad.centres);
  if (!a || !b) return std::nullopt;
  return Orientation{*a, *b};
}

// Pad centres this close count as the same land pattern: the IPC land
// calculations here and KiCad's round toe and heel differently by up to 0.2 mm.
constexpr double SAME_PADS = 0.25;

std::string mm(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f mm", v);
  return text;
}

// Empty when the footprint matches KiCad's as read; otherwise what is wrong.
std::string orientation_fault(const Orientation& o) {
  if (o.as_read <= SAME_PADS) return {};
  const std::string figures = " (as read " + mm(o.as_read) + ", mirrored " + mm(o.mirrored) + ")";
  if (o.mirrored <= SAME_PADS) return "only the mirror image matches" + figures;
  return "matches in neither orientation" + figures;
}

// Built-in land patterns drawn after a maker's drawing under a name of their
// own, with the KiCad footprint of the same part.
const std::map<std::string, std::string, std::less<>> SAME_PART_AS = {
    {"dc-005-5a-2.0", "BarrelJack_Horizontal"},
    {"srd-05vdc-sl-c", "Relay_SPDT_SANYOU_SRD_Series_Form_C"},
    {"srd-24vdc-sl-c", "Relay_SPDT_SANYOU_SRD_Series_Form_C"},
    // The Ra-01H sits on the Ra-01's pads.
    {"ra-01h", "Ai-Thinker-Ra-01-LoRa"},
    // Drawn after KiCad's ST layout of the LGA-16, not its generic one of the same name.
    {"lis3dh", "LGA-16_3x3mm_P0.5mm_LayoutBorder3x5y"},
};

std::optional<std::filesystem::path> any_counterpart(const LibraryPart& p, const Resolved& r) {
  if (const auto it = SAME_PART_AS.find(p.part.id); it != SAME_PART_AS.end()) {
    if (const auto f = kicad_index().find(it->second); f != kicad_index().end()) return f->second;
  }
  return counterpart(p, r);
}

// Every built-in package KiCad also draws: its pads where KiCad's are, seen
// from the top, not where they would be in a mirror image (a bottom-view
// drawing copied as it stands). The packages that differ from KiCad in both
// orientations are listed with the reason; a mirror-only match is never
// accepted.
TEST(BuiltinKicadCrossCheck, PackagesMatchKicadAsReadNotMirrored) {
  if (!std::filesystem::is_directory(KICAD)) GTEST_SKIP() << "kicad-footprints not installed";
  // Reviewed differences of size, not of orientation: each mirror fit is no better.
  const std::set<std::string> differing = {
      // The HC49-SD preset's 5.5 mm pads at 9.5 mm reach 1 mm further out
      // than KiCad's 4.5 mm pads at 8.5 mm; the inner gap is the same.
      "crystal HC49-SD",
      "x49sm8msd2sc HC49-SD",
      // KiCad numbers the thermal vias inside the ground pad 41 as well;
      // here the vias are left to the board.
      "esp32-s3-wroom-1 ESP32-S3-WROOM-1",
  };
  const Library lib = builtin_library();
  std::size_t compared = 0, told_apart = 0;
  std::set<std::string> seen_differing;
  for (const auto& [id, part] : lib.parts) {
    for (const Resolved& r : part->packages) {
      const auto file = any_counterpart(*part, r);
      if (!file) continue;
      const auto o = orientation(our_centres(r.footprint), read_kicad(*file));
      if (!o) continue;
      ++compared;
      // Only where the two fits differ can a mirror image show at all.
      if (std::abs(o->as_read - o->mirrored) > SAME_PADS) ++told_apart;
      const std::string key = id + " " + r.name;
      const std::string fault = orientation_fault(*o);
      if (fault.empty()) continue;
      if (differing.contains(key) && o->mirrored >= o->as_read) {
        seen_differing.insert(key);
        continue;
      }
      ADD_FAILURE() << key << " against " << file->stem().string() << ": " << fault;
    }
  }
  for (const std::string& key : differing)
    EXPECT_TRUE(seen_differing.contains(key)) << key << " now matches: drop its row";
  EXPECT_GT(compared, 550u);
  EXPECT_GT(told_apart, 250u);
}

// The check on the land patterns once drawn from a bottom view: each as it
// stands matches KiCad, and a mirrored copy of it is refused.
TEST(BuiltinKicadCrossCheck, MirroredCopiesAreRefused) {
  if (!std::filesystem::is_directory(KICAD)) GTEST_SKIP() << "kicad-footprints not installed";
  const Library lib = builtin_library();
  for (const std::string_view id : {"dc-005-5a-2.0", "srd-05vdc-sl-c", "srd-24vdc-sl-c"}) {
    SCOPED_TRACE(std::string(id));
    const LibraryPart* part = lib.part(id);
    ASSERT_NE(part, nullptr);
    const Resolved& r = part->packages.front();
    const auto file = any_counterpart(*part, r);
    ASSERT_TRUE(file);
    const KicadPads kicad = read_kicad(*file);
    const Centres ours = our_centres(r.footprint);
    Centres mirror;
    for (const auto& [n, at] : ours) mirror.emplace_back(n, Point{at[0], -at[1]});
    const auto as_is = orientation(ours, kicad);
    const auto mirrored = orientation(mirror, kicad);
    ASSERT_TRUE(as_is && mirrored);
    EXPECT_EQ(orientation_fault(*as_is), "");
    EXPECT_TRUE(orientation_fault(*mirrored).starts_with("only the mirror image matches"))
        << orientation_fault(*mirrored);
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
