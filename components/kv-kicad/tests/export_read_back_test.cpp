// The read-back check's steps over hand-made read-backs, the project name and
// seed, and the file writes of the export.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <fstream>
#include <sstream>

#include "export_sheet_fixture.hpp"
#include "kv-kicad/uuid.hpp"

namespace {

namespace fs = std::filesystem;
namespace ks = kv_schematic;
using namespace kv_kicad;
using namespace kv_kicad::testing;

kv_circuit::Net net(std::string name, std::vector<std::pair<std::string, std::string>> pins) {
  kv_circuit::Net n;
  n.name = std::move(name);
  for (auto& [designator, number] : pins) {
    kv_circuit::NetMember m;
    m.designator = designator;
    m.number = number;
    n.members.push_back(std::move(m));
  }
  return n;
}

ReadBackNet read_net(std::string name, KicadPinSet pins, bool after_pin = false) {
  ReadBackNet n;
  n.name = std::move(name);
  n.pins = std::move(pins);
  n.named_after_pin = after_pin;
  n.unconnected = n.name.starts_with("unconnected-(");
  return n;
}

// R1..R4 with pins 1 and 2 on sheet 2, R4's pin 1 left out of the drawing.
ks::GeneratedSchematic drawn_parts() {
  ks::GeneratedSchematic g;
  for (int i = 1; i <= 4; ++i) {
    ks::SchematicSymbol s;
    s.designator = "R" + std::to_string(i);
    s.sheet = 2;
    for (const char* number : {"1", "2"}) {
      if (i == 4 && std::string(number) == "1") continue;
      ks::SchematicPin p;
      p.id = "r" + std::to_string(i) + "#" + number;
      p.number = number;
      p.at = {double(i), number[0] == '1' ? 0.0 : 5.0};
      p.direction = ks::SheetDirection::up;
      s.pins.push_back(p);
    }
    g.symbols.push_back(s);
  }
  return g;
}

std::vector<std::string> note_texts(const std::vector<KicadNote>& notes) {
  std::vector<std::string> out;
  for (const KicadNote& n : notes) out.push_back(n.text);
  return out;
}

TEST(LabelRepairTest, ASplitOfThreeAndOneGetsALabelPerPart) {
  const std::vector<kv_circuit::Net> nets = {
      net("N", {{"R1", "1"}, {"R2", "1"}, {"R3", "1"}, {"R4", "2"}})};
  const std::vector<ReadBackNet> rb = {read_net("x", {{"R4", "2"}}),
                                       read_net("N", {{"R1", "1"}, {"R2", "1"}, {"R3", "1"}})};
  const LabelRepair r = repair_split_nets(nets, rb, drawn_parts());
  EXPECT_EQ(r.left_off, (std::vector<std::string>{"R4.2 (N)"}));
  ASSERT_EQ(r.labels.size(), 2u);
  // One label per group in read-back order, at its first member's pin.
  EXPECT_EQ(r.labels[0].id, "label:pin:r4#2");
  EXPECT_EQ(r.labels[1].id, "label:pin:r1#1");
  EXPECT_EQ(r.labels[1].net, "N");
  EXPECT_EQ(r.labels[1].kind, ks::LabelKind::local);
  EXPECT_EQ(r.labels[1].sheet, 2u);
  EXPECT_EQ(r.labels[1].at, (ks::MmPoint{1, 0}));
}

TEST(LabelRepairTest, EqualHalvesKeepTheLowerReadBackIndexAndMissingPinsGetNoLabel) {
  const std::vector<kv_circuit::Net> nets = {
      net("N", {{"R3", "2"}, {"R4", "1"}, {"R1", "1"}, {"R2", "1"}}),
      net("whole", {{"R1", "2"}, {"R2", "2"}})};
  const std::vector<ReadBackNet> rb = {read_net("a", {{"R1", "1"}, {"R2", "1"}}),
                                       read_net("b", {{"R3", "2"}, {"R4", "1"}}),
                                       read_net("whole", {{"R1", "2"}, {"R2", "2"}})};
  const LabelRepair r = repair_split_nets(nets, rb, drawn_parts());
  EXPECT_EQ(r.left_off, (std::vector<std::string>{"R3.2 (N)", "R4.1 (N)"}));
  ASSERT_EQ(r.labels.size(), 2u);
  EXPECT_EQ(r.labels[0].id, "label:pin:r1#1");
  EXPECT_EQ(r.labels[1].id,
            "label:pin:r3#2");  // the group's first member, not R4.1 which isn't drawn

  // A part missing from the drawing gets no label.
  const std::vector<kv_circuit::Net> lone = {net("M", {{"R9", "1"}, {"R1", "1"}})};
  const std::vector<ReadBackNet> apart = {read_net("a", {{"R9", "1"}}),
                                          read_net("b", {{"R1", "1"}})};
  EXPECT_EQ(repair_split_nets(lone, apart, drawn_parts()).labels.size(), 1u);
}

TEST(ReadBackCompareTest, JoinedNetsKeepTheirOwnEscapedNames) {
  const std::vector<kv_circuit::Net> nets = {net("A", {{"R1", "1"}}), net("B", {{"R2", "1"}}),
                                             net("USB/D+", {{"U1", "1"}, {"J1", "2"}}),
                                             net("empty", {})};
  const std::vector<ReadBackNet> rb = {read_net("A", {{"R1", "1"}, {"R2", "1"}}),
                                       read_net("USB/D+", {{"U1", "1"}, {"J1", "2"}, {"R3", "1"}}),
                                       read_net("/x", {{"R3", "2"}})};
  std::vector<KicadNote> notes;
  const std::vector<kv_circuit::Net> with_r3 = [&] {
    auto v = nets;
    v.push_back(net("R3net", {{"R3", "1"}}));
    return v;
  }();
  const KicadNetNames names = compare_read_back(with_r3, rb, notes);
  EXPECT_EQ(note_texts(notes),
            (std::vector<std::string>{
                "KiCad's schematic joins nets Korvane keeps apart: A and B; USB/D+ and R3net"}));
  EXPECT_EQ(names.names.at("A"), "A");
  EXPECT_EQ(names.names.at("USB/D+"), "USB{slash}D+");
  EXPECT_FALSE(names.names.contains("empty"));
  EXPECT_EQ(names.pin_nets.at({"R2", "1"}), "B");
  EXPECT_EQ(names.pin_nets.at({"J1", "2"}), "USB{slash}D+");
}

TEST(ReadBackCompareTest, WholeNetsTakeTheReadBackNameAndMissingPinsAreReported) {
  const std::vector<kv_circuit::Net> nets = {net("VCC", {{"R1", "1"}, {"R2", "1"}}),
                                             net("mid", {{"R1", "2"}, {"R2", "2"}}),
                                             net("gone", {{"R9", "1"}, {"R3", "1"}})};
  const std::vector<ReadBackNet> rb = {
      read_net("VCC", {{"R1", "1"}, {"R2", "1"}}),
      read_net("Net-(R1-Pad2)", {{"R1", "2"}, {"R2", "2"}}, true),
      read_net("Net-(R3-Pad1)", {{"R3", "1"}}, true),
      read_net("Net-(R5-Pad1)", {{"R5", "1"}, {"R6", "1"}}, true),
      read_net("Net-(R7-Pad1)", {{"R7", "1"}, {"R8", "1"}}, true),
      read_net("unconnected-(U1-NC-Pad3)", {{"U1", "3"}, {"U1", "4"}}, true)};
  std::vector<KicadNote> notes;
  const KicadNetNames names = compare_read_back(nets, rb, notes);
  EXPECT_EQ(names.names.at("VCC"), "VCC");
  EXPECT_EQ(names.names.at("mid"), "Net-(R1-Pad2)");
  EXPECT_EQ(names.names.at("gone"), "gone");
  EXPECT_FALSE(names.pin_nets.contains({"R1", "2"}));
  EXPECT_EQ(names.pin_nets.at({"R3", "1"}), "gone");
  EXPECT_EQ(
      note_texts(notes),
      (std::vector<std::string>{
          "KiCad's schematic doesn't connect every pin of gone",
          "3 nets Korvane names after a pin are named by KiCad after one (`Net-(R1-Pad2)`)"}));
  std::vector<KicadNote> one;
  compare_read_back({}, std::vector<ReadBackNet>{rb[1]}, one);
  EXPECT_EQ(note_texts(one),
            (std::vector<std::string>{
                "1 net Korvane names after a pin is named by KiCad after one (`Net-(R1-Pad2)`)"}));
}

std::vector<ReadBackNet> export_read_back_write_and_read(const fs::path& folder, const KicadSheetSet& set) {
  std::vector<std::string> files;
  for (const SheetDocument& d : set.documents) {
    EXPECT_TRUE(write_project_file(folder, d.file, d.document.to_text(), files).has_value());
  }
  std::uint64_t budget = 0;
  std::vector<KicadNote> notes;
  auto netlist = read_kicad_netlist(folder / set.root_file, folder, budget, notes);
  EXPECT_TRUE(netlist.has_value()) << (netlist ? "" : netlist.error());
  std::vector<ReadBackNet> out;
  if (!netlist) return out;
  for (const KicadSchematicNet& n : netlist->nets)
    out.push_back(read_net(n.name.value_or(""), n.pins, n.default_name));
  return out;
}

// A net the drawing leaves in two pieces (its wire gone): the labels the
// repair adds make KiCad read it whole.
TEST(LabelRepairTest, TheAddedLabelsJoinWhatTheDrawingSplit) {
  ks::GeneratedSchematic g = small_sheet();
  g.wires.clear();
  g.junctions.clear();
  KicadExportContext context = small_context();
  context.nets.clear();
  const std::vector<kv_circuit::Net> nets = {net("OUT", {{"R1", "2"}, {"R2", "1"}}),
                                             net("VCC", {{"R1", "1"}}), net("GND", {{"R2", "2"}})};
  const fs::path folder = fresh_folder("repair");
  std::vector<KicadNote> notes;
  const std::vector<ReadBackNet> first =
      export_read_back_write_and_read(folder, write_kicad_sheet(g, small_symbols(), context, notes));
  std::vector<KicadNote> split;
  compare_read_back(nets, first, split);
  EXPECT_EQ(note_texts(split),
            (std::vector<std::string>{"KiCad's schematic doesn't connect every pin of OUT"}));

  const LabelRepair repair = repair_split_nets(nets, first, g);
  EXPECT_EQ(repair.labels.size(), 2u);
  EXPECT_EQ(repair.left_off.size(), 1u);
  for (const ks::SchematicLabel& label : repair.labels) g.labels.push_back(label);
  const std::vector<ReadBackNet> second =
      export_read_back_write_and_read(folder, write_kicad_sheet(g, small_symbols(), context, notes));
  std::vector<KicadNote> whole;
  const KicadNetNames names = compare_read_back(nets, second, whole);
  EXPECT_EQ(note_texts(whole), (std::vector<std::string>{}));
  EXPECT_EQ(names.names.at("OUT"), "OUT");
  fs::remove_all(folder);
}

TEST(ProjectNameTest, TitlesBecomeFileSafeNames) {
  const std::pair<const char*, const char*> rows[] = {
      {"  Motor driver (rev B)  ", "Motor-driver-rev-B"},
      {"!!!   ", "korvane"},
      {"", "korvane"},
      {"a--b", "a-b"},
      {"..x..", "x"},
      {"Caf\xc3\xa9 ol\xc3\xa9", "Caf-ol"},
      {"v1.2_final", "v1.2_final"},
      {"0123456789012345678901234567890123456789012345678901234567890123456789",
       "012345678901234567890123456789012345678901234567"},
  };
  for (const auto& [title, name] : rows) EXPECT_EQ(kicad_project_name(title), name) << title;
}

TEST(ProjectNameTest, TheSeedIsFnvOfNameAndTitle) {
  const std::uint64_t seed = kicad_project_seed("demo", "Demo");
  EXPECT_EQ(seed, 0x4ecd3bfcd70e300bULL);
  EXPECT_EQ(stable_uuid(seed, "sheet/root"), "a2f87f97-b65e-4d84-93ac-b66b2842cc9d");
  EXPECT_NE(kicad_project_seed("demo", "Demo2"), seed);
}

TEST(ProjectFileTest, WritesThroughATemporaryFileAndKeepsTheOldFileOnFailure) {
  const fs::path folder = fresh_folder("writes");
  std::vector<std::string> files;
  ASSERT_TRUE(write_project_file(folder, "a/b.kicad_sch", "first", files).has_value());
  ASSERT_TRUE(write_project_file(folder, "a/b.kicad_sch", "second", files).has_value());
  EXPECT_EQ(files, (std::vector<std::string>{"a/b.kicad_sch", "a/b.kicad_sch"}));
  std::ifstream in(folder / "a" / "b.kicad_sch");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "second");
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(folder / "a"))
    entries += e.path().filename() != "" ? 1 : 0;
  EXPECT_EQ(entries, 1u) << "no temporary file stays behind";

  // A target that can't be replaced: an error, and nothing else changes.
  fs::create_directories(folder / "dir.kicad_pcb" / "inside");
  auto failed = write_project_file(folder, "dir.kicad_pcb", "board", files);
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().starts_with("couldn't write dir.kicad_pcb: ")) << failed.error();
  EXPECT_EQ(files.size(), 2u);
  EXPECT_FALSE(fs::exists(folder / "dir.kicad_pcb.korvane-part"));
  EXPECT_TRUE(fs::is_directory(folder / "dir.kicad_pcb" / "inside"));

  // A folder where none can be made.
  std::ofstream(folder / "plain") << "x";
  auto no_folder = write_project_file(folder, "plain/x.kicad_sym", "", files);
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_TRUE(no_folder.error().starts_with("couldn't make the folder ")) << no_folder.error();
  fs::remove_all(folder);
}

// A write that fails half-way (here: the file size limit) leaves the file of
// the earlier export as it was, where writing in place would have cut it.
TEST(ProjectFileTest, AWriteFailingHalfWayLeavesTheEarlierExportWhole) {
  const fs::path folder = fresh_folder("kept");
  std::vector<std::string> files;
  const std::string board(20000, 'b');
  ASSERT_TRUE(write_project_file(folder, "p.kicad_pcb", board, files).has_value());
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto failed = write_project_file(folder, "p.kicad_pcb", std::string(30000, 'n'), files);
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().starts_with("couldn't write p.kicad_pcb: ")) << failed.error();
  std::ifstream in(folder / "p.kicad_pcb", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), board);
  EXPECT_FALSE(fs::exists(folder / "p.kicad_pcb.korvane-part"));
  fs::remove_all(folder);
}

}  // namespace

namespace {

// The drawing stacks a part's pins of one name at one point; KiCad joins pins
// that share a point, so the copies the circuit leaves unconnected must stay
// on their own: 1 and 10 unconnected, 2 and 24 on VDD with 23 unconnected.
TEST(StackedPinTest, UnconnectedCopiesStayApartAndTakeNoFlag) {
  ks::GeneratedSchematic g = small_sheet();
  ks::SchematicSymbol u2;
  u2.id = "top/u2";
  u2.designator = "U2";
  u2.sheet = 1;
  u2.at = {72, 42};
  using D = ks::SheetDirection;
  const ks::MmPoint a{70, 40}, a_end{71.27, 40}, b{70, 45}, b_end{71.27, 45};
  u2.pins = {pin("u2#1", "1", a, a_end, D::right, std::nullopt),
             pin("u2#10", "10", a, a_end, D::right, std::nullopt),
             pin("u2#2", "2", b, b_end, D::right, "VDD"),
             pin("u2#23", "23", b, b_end, D::right, std::nullopt),
             pin("u2#24", "24", b, b_end, D::right, "VDD")};
  for (std::size_t i = 0; i < u2.pins.size(); ++i) u2.pins[i].name = i < 2 ? "IOVDD" : "DVDD";
  g.symbols.push_back(u2);
  ProjectSymbols symbols = small_symbols();
  ProjectSymbol record;
  record.designator = "U2";
  record.name = "MCU";
  record.reference_prefix = "U";
  record.stacked = {"10", "23", "24"};
  symbols.emplace("top/u2", record);

  std::vector<KicadNote> notes;
  const KicadSheetSet set = write_kicad_sheet(g, symbols, small_context(), notes);
  ASSERT_EQ(set.documents.size(), 1u);
  // Sheet origin (10, 20): one flag at U2's first point, for pin 1 alone.
  std::size_t at_a = 0, at_b = 0;
  for (const Sexpr& c : set.documents[0].document.args()) {
    if (c.head() != "no_connect") continue;
    const std::string at = c.child("at")->to_text();
    at_a += at == "(at 60 20)\n";
    at_b += at == "(at 60 25)\n";
  }
  EXPECT_EQ(at_a, 1u);
  EXPECT_EQ(at_b, 0u);
  std::map<std::string, std::string> types;
  for (const KicadSymbol& lib : set.symbols) {
    if (!lib.name.starts_with("MCU")) continue;
    for (const KicadUnit& unit : lib.units) {
      for (const KicadPin& p : unit.pins)
        types[p.number] = std::string(kicad_pin_type_name(std::uint8_t(p.electrical_type)));
    }
  }
  EXPECT_EQ(types, (std::map<std::string, std::string>{{"1", "passive"},
                                                       {"10", "no_connect"},
                                                       {"2", "passive"},
                                                       {"23", "no_connect"},
                                                       {"24", "passive"}}));

  const fs::path folder = fresh_folder("stacked");
  std::set<KicadPinSet> u2_nets;
  for (const ReadBackNet& n : export_read_back_write_and_read(folder, set)) {
    if (n.pins.begin()->first == "U2") u2_nets.insert(n.pins);
  }
  EXPECT_EQ(u2_nets,
            (std::set<KicadPinSet>{
                {{"U2", "1"}}, {{"U2", "10"}}, {{"U2", "23"}}, {{"U2", "2"}, {"U2", "24"}}}));
  fs::remove_all(folder);
}

}  // namespace
