// Whole group layouts of chosen real designs, both mirror flags, as written
// outlines compared with tests/data/golden/<name>.layout.txt
// (KV_UPDATE_GOLDEN=1 rewrites them): a microcontroller core with decoupling,
// its crystal and USB connector, one with a crystal bank and its load
// capacitors, a USB-C sink, an I2C header, LED rows, a
// relay driver and a charger with its regulator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kv-schematic/layout.hpp"
#include "kv-schematic/place.hpp"
#include "board_fixture.hpp"
#include "model_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kv_schematic;
using namespace kv_schematic::testing;

std::string layout_outline(const SchematicModel& m, const GroupLayout& l) {
  std::ostringstream os;
  for (const auto& [p, at] : l.positions)
    os << "part " << m.parts[p].designator << " at " << at.x << "," << at.y << " turns "
       << int(at.turns) << (at.mirrored ? " mirrored" : "") << " text " << int(at.text_side)
       << " hub " << (l.hub_of.contains(p) ? m.parts[l.hub_of.at(p)].designator : "-") << "\n";
  for (const PlacedLabel& a : l.attachments) {
    os << "label " << m.nets[a.net].name << " form " << int(a.form) << " dir " << int(a.direction)
       << " id " << a.id << " at " << a.at.x << "," << a.at.y;
    if (a.pin) os << " pin " << m.parts[a.pin->part].designator << "." << a.pin->pin;
    if (a.group) os << " group " << *a.group;
    os << "\n";
  }
  for (const LabelGroup& g : l.label_groups) {
    os << "label group " << g.interface << " length " << fmt_num(g.length) << " members";
    for (std::size_t i : g.labels) os << " " << i;
    os << "\n";
  }
  for (const auto& [pin, id] : l.label_pins)
    os << "label pin " << m.parts[pin.part].designator << "." << pin.pin << " " << id << "\n";
  for (const PinRef& r : l.no_connect_pins)
    os << "no connect " << m.parts[r.part].designator << "." << r.pin << "\n";
  os << "boxes " << l.boxes.size();
  if (const auto u = boxes_union({&l.boxes}))
    os << " union " << fmt_num(u->min.x) << "," << fmt_num(u->min.y) << " " << fmt_num(u->max.x)
       << "," << fmt_num(u->max.y);
  os << "\nlabel counter " << l.label_counter << "\n";
  return os.str();
}

TEST(GoldenLayouts, ChosenDesigns) {
  const bool update = std::getenv("KV_UPDATE_GOLDEN") != nullptr;
  const fs::path root = KV_CIRCUIT_DATA_DIR;
  const fs::path golden = fs::path(KV_TEST_DATA_DIR) / "golden";
  for (const char* name : {"cores/rp2040-core", "cores/stm32f103-core", "boards/usb-c-sink",
                           "boards/i2c-breakout",
                           "boards/led-panel", "boards/relay-parts",
                           "samples/usb-c-li-ion-charger"}) {
    SCOPED_TRACE(name);
    const Built b = build_text(read_text(root / (std::string(name) + ".json")));
    std::string text;
    for (std::size_t g = 0; g < b.model.groups.size(); ++g)
      for (bool mirror : {false, true})
        text += "group " + b.model.groups[g].id + (mirror ? " mirrored" : "") + "\n" +
                layout_outline(b.model, place_clusters(b.model, g, mirror));
    std::string file_name = name;
    file_name[file_name.find('/')] = '-';
    const fs::path file = golden / (file_name + ".layout.txt");
    if (update) {
      std::ofstream(file, std::ios::binary) << text;
    } else {
      EXPECT_EQ(text, read_text(file));
    }
  }
}

// A hub with a crystal and its load capacitors across two oscillator pins,
// without and with a series resistor, in
// tests/data/golden/crystal-bank.layout.txt.
TEST(GoldenLayouts, CrystalBank) {
  const bool update = std::getenv("KV_UPDATE_GOLDEN") != nullptr;
  std::string text;
  for (bool series : {false, true}) {
    CrystalBoard cb(series);
    const SchematicModel& m = cb.b.finish();
    for (bool mirror : {false, true})
      text += std::string("crystal") + (series ? " with series resistor" : "") +
              (mirror ? " mirrored" : "") + "\n" + layout_outline(m, place_clusters(m, 0, mirror));
  }
  const fs::path file = fs::path(KV_TEST_DATA_DIR) / "golden" / "crystal-bank.layout.txt";
  if (update) {
    std::ofstream(file, std::ios::binary) << text;
  } else {
    EXPECT_EQ(text, read_text(file));
  }
}

}  // namespace
