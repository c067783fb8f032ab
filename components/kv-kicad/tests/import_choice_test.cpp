#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kv-kicad/convert/footprint.hpp"
#include "kv-kicad/footprint/footprint.hpp"
#include "kv-kicad/import/parts.hpp"
#include "kv-kicad/index/mod.hpp"
#include "kv-kicad/sexpr/read.hpp"
#include "kv-kicad/symbol/symbol.hpp"
#include "kv-library/library.hpp"

namespace kv_kicad {
namespace {

namespace fs = std::filesystem;

std::string import_choice_file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<ConvertedFootprint> board_footprint(const std::string& library, const std::string& name) {
  const std::string text =
      import_choice_file_text(fs::path("/usr/share/kicad/footprints") / (library + ".pretty") / (name + ".kicad_mod"));
  auto node = parse_sexpr(text);
  if (!node) return std::nullopt;
  auto fp = read_kicad_footprint_node(*node);
  if (!fp) return std::nullopt;
  auto converted = convert_kicad_footprint(*fp, library);
  if (!converted) return std::nullopt;
  return std::move(*converted);
}

std::optional<KicadSymbol> debian_symbol(const std::string& library, const std::string& name) {
  auto lib = read_kicad_symbol_lib(
      import_choice_file_text(fs::path("/usr/share/kicad/symbols") / (library + ".kicad_sym")), {});
  if (!lib) return std::nullopt;
  for (auto& s : lib->symbols) {
    if (s.name == name) return s;
  }
  return std::nullopt;
}

const kv_library::Library& library() {
  static const kv_library::Library lib = kv_library::builtin_library();
  return lib;
}

class BuildKicadPart : public ::testing::Test {
 protected:
  void SetUp() override {
    resistor_ = board_footprint("Resistor_SMD", "R_0603_1608Metric");
    if (!resistor_) GTEST_SKIP() << "no Debian footprints";
  }
  PartSource source(const kv_library::Footprint& fp, std::string_view footprint_id,
                    std::optional<std::string_view> lib_id, std::optional<std::string_view> value,
                    std::string_view reference = "R1") {
    PartSource s;
    s.reference = reference;
    s.footprint = &fp;
    s.footprint_id = footprint_id;
    s.lib_id = lib_id;
    s.value = value;
    s.origin = "demo.kicad_pcb";
    return s;
  }
  std::optional<ConvertedFootprint> resistor_;
  std::vector<KicadNote> notes_;
};

TEST_F(BuildKicadPart, GenericPassivesByNameOrLibrary) {
  auto context = PartImportContext::make(library(), nullptr, "/tmp");
  const auto& fp = resistor_->footprint;
  const auto r = build_kicad_part(
      context, source(fp, "Resistor_SMD:R_0603_1608Metric", "Device:R_Small", " 4k7 "), notes_);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->part, "resistor");
  EXPECT_EQ(r->value, "4k7");
  EXPECT_EQ(r->package, "0603");  // by the size code
  EXPECT_EQ(r->made_from, PartOrigin::curated);
  EXPECT_TRUE(context.made.empty());
  // By the footprint's library when there is no symbol, compared with case.
  const auto by_library =
      build_kicad_part(context, source(fp, "Resistor_SMD:R_0603_1608Metric", std::nullopt, "10k"), notes_);
  ASSERT_TRUE(by_library);
  EXPECT_EQ(by_library->part, "resistor");
  const auto lower_case =
      build_kicad_part(context, source(fp, "resistor_smd:R_0603_1608Metric", std::nullopt, "10k"), notes_);
  ASSERT_TRUE(lower_case);
  EXPECT_NE(lower_case->part, "resistor");
  EXPECT_EQ(lower_case->made_from, PartOrigin::project);
  // A rejected value and a name outside the table skip the generic part.
  for (const auto& [lib_id, value] : {std::pair{"Device:R_Small", "banana"}, {"Device:R_Pack04", "4k7"}}) {
    const auto other =
        build_kicad_part(context, source(fp, "Resistor_SMD:R_0603_1608Metric", lib_id, value), notes_);
    ASSERT_TRUE(other) << other.error();
    EXPECT_NE(other->part, "resistor") << lib_id;
  }
  // Made from the pads: the same footprint twice is stored once.
  EXPECT_EQ(context.made.size(), 1u);
  EXPECT_EQ(lower_case->value, "10k");
  EXPECT_EQ(lower_case->pins, (std::set<std::string, std::less<>>{"1", "2"}));
}

TEST_F(BuildKicadPart, CuratedPartBySearchKey) {
  auto soic = board_footprint("Package_SO", "SOIC-8_3.9x4.9mm_P1.27mm");
  if (!soic) GTEST_SKIP() << "no Debian footprints";
  auto context = PartImportContext::make(library(), nullptr, "/tmp");
  const KicadFields fields = {{"LCSC", "C7593"}};
  auto s = source(soic->footprint, "Package_SO:SOIC-8_3.9x4.9mm_P1.27mm", std::nullopt, "NE555DR", "U1");
  s.fields = &fields;
  // A component of the schematic only: the pad places decide (on the board
  // the library's SOIC-8 doesn't pass the pad-by-pad and courtyard tests
  // against KiCad's).
  s.on_board = false;
  const auto r = build_kicad_part(context, s, notes_);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->part, "ne555dr");
  EXPECT_EQ(r->made_from, PartOrigin::curated);
  EXPECT_EQ(r->value, std::nullopt);  // the value is the part's own number
  EXPECT_EQ(r->lcsc, "C7593");
}

TEST_F(BuildKicadPart, PowerSymbolGivesAPartFromPads) {
  auto gnd = debian_symbol("power", "GND");
  if (!gnd) GTEST_SKIP() << "no Debian symbols";
  auto context = PartImportContext::make(library(), nullptr, "/tmp");
  auto s = source(resistor_->footprint, "Resistor_SMD:R_0603_1608Metric", "power:GND", std::nullopt, "X1");
  s.symbol = &*gnd;
  const auto r = build_kicad_part(context, s, notes_);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->made_from, PartOrigin::project);
  // Besides the model's note (KiCad's model folder isn't set here).
  const auto note = std::find_if(notes_.begin(), notes_.end(), [](const KicadNote& n) {
    return n.text.starts_with("X1: its symbol power:GND couldn't be used (");
  });
  ASSERT_NE(note, notes_.end());
  EXPECT_TRUE(note->text.ends_with("); its pins come from the footprint's pads")) << note->text;
  EXPECT_EQ(note->level, NOTE_WARNING);
}

TEST_F(BuildKicadPart, LedColourThroughTheChoice) {
  auto led = board_footprint("LED_SMD", "LED_0603_1608Metric");
  if (!led) GTEST_SKIP() << "no Debian footprints";
  auto context = PartImportContext::make(library(), nullptr, "/tmp");
  // The longest colour word first, and a colour found inside a longer word.
  const struct {
    const char* value;
    const char* colour;
  } cases[] = {{"Warm_White", "warm-white"}, {"infrared", "red"}, {" Green ", "green"}};
  for (const auto& c : cases) {
    auto s = source(led->footprint, "LED_SMD:LED_0603_1608Metric", "Device:LED", c.value, "D1");
    // The pad places decide (KiCad's pads are larger than the library's).
    s.on_board = false;
    const auto r = build_kicad_part(context, s, notes_);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->part, "led") << c.value;
    EXPECT_EQ(r->value, c.colour) << c.value;
    EXPECT_EQ(r->made_from, PartOrigin::curated);
  }
  // A value naming no colour leaves the generic part for a made one.
  auto s = source(led->footprint, "LED_SMD:LED_0603_1608Metric", "Device:LED", "LED", "D2");
  s.on_board = false;
  const auto plain = build_kicad_part(context, s, notes_);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_NE(plain->part, "led");
}

TEST_F(BuildKicadPart, ConnectorByFootprintName) {
  // A curated connector's own footprint on the board, under a value no
  // search key finds.
  const kv_library::LibraryPart* curated = library().part("cortex-debug-10");
  ASSERT_NE(curated, nullptr);
  ASSERT_FALSE(curated->packages.empty());
  const kv_library::Footprint& fp = curated->packages[0].footprint;
  const std::string footprint_id = "Connector_Custom:" + fp.name;
  auto context = PartImportContext::make(library(), nullptr, "/tmp");
  const auto choose = [&](std::optional<std::string_view> lib_id) {
    return build_kicad_part(context, source(fp, footprint_id, lib_id, "Debug header", "J1"), notes_);
  };
  // A connector library's symbol, or no symbol, takes the curated part by
  // its footprint name.
  for (const auto lib_id : {std::optional<std::string_view>("Connector_Generic:Conn_02x05"),
                            std::optional<std::string_view>()}) {
    const auto r = choose(lib_id);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->part, "cortex-debug-10") << lib_id.value_or("none");
    EXPECT_EQ(r->made_from, PartOrigin::curated);
  }
  // A symbol of another library (and a library name with other case) skips
  // the footprint step.
  for (const std::string_view lib_id : {"Device:Conn_02x05", "connector_generic:Conn_02x05"}) {
    const auto r = choose(lib_id);
    ASSERT_TRUE(r) << r.error();
    EXPECT_NE(r->part, "cortex-debug-10") << lib_id;
  }
}

#ifdef KV_KICAD_INDEX_FILE
TEST_F(BuildKicadPart, KicadsOwnParts) {
  auto index = load_kicad_index(KV_KICAD_INDEX_FILE);
  ASSERT_TRUE(index);
  auto ne555 = debian_symbol("Timer", "NE555P");
  auto dip = board_footprint("Package_DIP", "DIP-8_W7.62mm");
  auto soic = board_footprint("Package_SO", "SOIC-8_3.9x4.9mm_P1.27mm");
  if (!ne555 || !dip || !soic) GTEST_SKIP() << "no Debian libraries";
  auto context = PartImportContext::make(library(), &*index, "/tmp");
  const auto choose = [&](const kv_library::Footprint& fp, std::string_view footprint_id,
                          std::optional<std::string_view> value, std::string_view reference) {
    auto s = source(fp, footprint_id, "Timer:NE555P", value, reference);
    s.symbol = &*ne555;
    return build_kicad_part(context, s, notes_);
  };
  const auto own = choose(dip->footprint, "Package_DIP:DIP-8_W7.62mm", "NE555P", "U1");
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(own->part, "kicad:Timer:NE555P");
  EXPECT_EQ(own->made_from, PartOrigin::kicad_libraries);
  EXPECT_EQ(own->value, std::nullopt);  // the value is the symbol's name
  const auto valued = choose(dip->footprint, "Package_DIP:DIP-8_W7.62mm", "NE555", "U2");
  ASSERT_TRUE(valued);
  EXPECT_EQ(valued->value, "NE555");
  // Another designator prefix: a new part, its reference IC.
  const auto ic = choose(dip->footprint, "Package_DIP:DIP-8_W7.62mm", std::nullopt, "IC3");
  ASSERT_TRUE(ic) << ic.error();
  EXPECT_TRUE(ic->part.ends_with("-ic")) << ic->part;
  EXPECT_EQ(ic->made_from, PartOrigin::kicad_libraries);
  ASSERT_TRUE(context.made.contains(ic->part));
  EXPECT_NE(context.made.at(ic->part).json.find("\"reference\": \"IC\""), std::string::npos);
  // Another footprint than the symbol's default: a new part named by hash.
  const auto other = choose(soic->footprint, "Package_SO:SOIC-8_3.9x4.9mm_P1.27mm", std::nullopt, "U4");
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(other->made_from, PartOrigin::kicad_libraries);
  EXPECT_NE(other->part, "kicad:Timer:NE555P");
  EXPECT_EQ(other->part.size(), std::string("ne555p-").size() + 8) << other->part;
}

TEST_F(BuildKicadPart, KicadsSymbolOnAFootprintItsPinsDontFit) {
  // NE555P and R_0603 both equal the index's, but eight pins don't go on two
  // pads: KiCad's pair is refused with a note, and so is the project's own.
  auto index = load_kicad_index(KV_KICAD_INDEX_FILE);
  ASSERT_TRUE(index);
  auto ne555 = debian_symbol("Timer", "NE555P");
  if (!ne555) GTEST_SKIP() << "no Debian symbols";
  auto context = PartImportContext::make(library(), &*index, "/tmp");
  auto s = source(resistor_->footprint, "Resistor_SMD:R_0603_1608Metric", "Timer:NE555P", std::nullopt,
                  "U1");
  s.symbol = &*ne555;
  const auto r = build_kicad_part(context, s, notes_);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->made_from, PartOrigin::project);  // from the pads
  EXPECT_EQ(r->pins, (std::set<std::string, std::less<>>{"1", "2"}));
  const auto note = [&](std::string_view head) {
    return std::find_if(notes_.begin(), notes_.end(),
                        [&](const KicadNote& n) { return n.text.starts_with(head); });
  };
  const auto kicads = note("U1: KiCad's Timer:NE555P doesn't fit Resistor_SMD:R_0603_1608Metric: ");
  std::string texts;
  for (const KicadNote& n : notes_) texts += n.text + "\n";
  ASSERT_NE(kicads, notes_.end()) << texts;
  EXPECT_EQ(kicads->text,
            "U1: KiCad's Timer:NE555P doesn't fit Resistor_SMD:R_0603_1608Metric: footprint "
            "Resistor_SMD:R_0603_1608Metric has no pad for pins 3, 4, 5, 6, 7, 8");
  EXPECT_EQ(kicads->level, NOTE_WARNING);
  const auto own = note("U1: its symbol Timer:NE555P doesn't fit its footprint (");
  ASSERT_NE(own, notes_.end());
  EXPECT_GT(own, kicads);
}
#endif

}  // namespace
}  // namespace kv_kicad
