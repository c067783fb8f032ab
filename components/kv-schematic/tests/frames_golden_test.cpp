// Every placed and wired frame of every fixture design, and of the generated
// 216-part design as it is and with every signal net asked for as a wire,
// written out in full (parts, labels, wires, junctions, notes, rectangles)
// together with the wires between frames. Each design's text is reduced to
// its length and a 64-bit digest, compared with
// tests/data/golden/frames.digest.txt (KV_UPDATE_GOLDEN=1 rewrites it;
// KV_DUMP_FRAMES=<folder> also writes every design's full text there, to
// find what moved).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../../bench/circuit_heavy_design.hpp"
#include "kv-schematic/bridges.hpp"
#include "kv-schematic/framing.hpp"
#include "kv-schematic/layout.hpp"
#include "kv-schematic/place.hpp"
#include "kv-schematic/placing.hpp"
#include "kv-schematic/sheets.hpp"
#include "model_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kv_schematic;
using namespace kv_schematic::testing;

void put_box(std::ostream& os, const GridBox& b) {
  os << fmt_num(b.min.x) << "," << fmt_num(b.min.y) << " " << fmt_num(b.max.x) << ","
     << fmt_num(b.max.y);
}

void put_note(std::ostream& os, const SchematicNote& n) {
  os << "note " << n.text;
  for (const std::string& i : n.items) os << " | " << i;
  os << "\n";
}

std::string frames_text(const SchematicModel& m, std::size_t paper) {
  std::vector<FramedGroup> frames;
  for (std::size_t g = 0; g < m.groups.size(); ++g)
    frames.push_back(frame_group(m, g, place_clusters(m, g, false)));
  const SheetPacking p = pack_sheets(m, frames, paper);
  std::vector<PlacedFrame> placed;
  for (std::size_t g = 0; g < frames.size(); ++g)
    placed.push_back(place_frame(m, g, frames[g], p.slots[g].at, p.slots[g].sheet, p.boxes[g]));
  const WireRoutes r = route_schematic_wires(m, placed, p);
  std::ostringstream os;
  for (const PlacedFrame& f : placed) {
    os << "frame " << m.groups[f.group].id << " sheet " << f.sheet << " origin " << f.origin.x
       << "," << f.origin.y << (f.positioned ? " positioned" : "") << " rect ";
    put_box(os, f.rect);
    os << "\n";
    for (const auto& [part, at] : f.placements)
      os << "part " << m.parts[part].designator << " " << at.x << "," << at.y << " turns "
         << int(at.turns) << (at.mirrored ? " mirrored" : "") << " text " << int(at.text_side)
         << (at.positioned ? " positioned" : "") << "\n";
    for (const PlacedLabel& l : f.labels) {
      os << "label " << m.nets[l.net].name << " form " << int(l.form) << " dir " << int(l.direction)
         << " id " << l.id << " at " << l.at.x << "," << l.at.y;
      if (l.pin) os << " pin " << m.parts[l.pin->part].designator << "." << l.pin->pin;
      if (l.group) os << " group " << *l.group;
      os << "\n";
    }
    for (const FrameWire& w : f.wires) {
      os << "wire " << m.nets[w.net].name;
      for (const GridXY& q : w.points) os << " " << q.x << "," << q.y;
      os << "\n";
    }
    for (const FrameJunction& j : f.junctions)
      os << "junction " << m.nets[j.net].name << " " << j.x << "," << j.y << "\n";
    for (const PinRef& r : f.no_connect_pins)
      os << "no connect " << m.parts[r.part].designator << "." << r.pin << "\n";
    for (const LabelGroup& g : f.brackets) {
      os << "bracket " << g.interface << " " << fmt_num(g.length);
      for (std::size_t i : g.labels) os << " " << i;
      os << "\n";
    }
    for (const SchematicNote& n : f.notes) put_note(os, n);
  }
  for (const RoutedWire& w : r.wires) {
    os << "sheet wire " << m.nets[w.net].name << " sheet " << w.sheet;
    for (const GridXY& q : w.points) os << " " << q.x << "," << q.y;
    os << "\n";
  }
  for (const RoutedJunction& j : r.junctions)
    os << "sheet junction " << m.nets[j.net].name << " sheet " << j.sheet << " " << j.point.x << ","
       << j.point.y << "\n";
  for (const SchematicNote& n : r.notes) put_note(os, n);
  return os.str();
}

std::uint64_t fnv1a(const std::string& s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

struct Case {
  std::string name;
  std::string text;
};

std::vector<Case> all_cases() {
  std::vector<Case> out;
  for (const fs::path& path : fixture_json_files({"samples", "cores", "boards", "designs"})) {
    const Built b = build_text(read_text(path));
    out.push_back({path.parent_path().filename().string() + "-" + path.stem().string(),
                   frames_text(b.model, paper_index(b.design.schematic.sheet))});
  }
  const kv_model::Design design = circuit_heavy_design::design(2);
  const kv_circuit::Circuit circuit = kv_circuit::build_circuit(design, builtin());
  for (bool wires : {false, true}) {
    kv_model::Schematic section = design.schematic;
    if (wires)
      for (const kv_circuit::Net& n : circuit.nets)
        if (n.kind == kv_circuit::NetKind::signal) section.draw[n.name] = kv_model::Draw::wire;
    const SchematicModel m = build_schematic_model(circuit, builtin(), section, false);
    out.push_back({wires ? "generated-216-wires" : "generated-216", frames_text(m, AUTO_PAPER)});
  }
  return out;
}

TEST(GoldenFrames, EveryDesignPlacedAndWired) {
  const bool update = std::getenv("KV_UPDATE_GOLDEN") != nullptr;
  const char* dump = std::getenv("KV_DUMP_FRAMES");
  std::ostringstream digest;
  for (const Case& c : all_cases()) {
    digest << c.name << " " << c.text.size() << " " << std::hex << fnv1a(c.text) << std::dec
           << "\n";
    if (dump) std::ofstream(fs::path(dump) / (c.name + ".frames.txt"), std::ios::binary) << c.text;
  }
  const fs::path file = fs::path(KV_TEST_DATA_DIR) / "golden" / "frames.digest.txt";
  if (update) {
    std::ofstream(file, std::ios::binary) << digest.str();
  } else {
    EXPECT_EQ(digest.str(), read_text(file));
  }
}

}  // namespace
