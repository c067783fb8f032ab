// The part family of the design-rule check and the isolation finding: golden findings
// (ids, severities, messages, advice and places) on small hand-made boards, and the
// courtyard tests against Boost.Geometry and an all-pairs scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "geometry_oracle.hpp"
#include "kv-board/copper.hpp"
#include "kv-board/drc_parts.hpp"
#include "kv-board/pad.hpp"
#include "kv-fabs/process.hpp"

namespace kv_board {
namespace {

constexpr Coord DRC_PARTS_MM = 1'000'000;

PolygonSet box_set(Coord x0, Coord y0, Coord x1, Coord y1) {
  return PolygonSet::from_contour(kv_geom::Contour{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}});
}

std::vector<Point> box_ring(Point c, Coord hw, Coord hh) {
  return {{c.x - hw, c.y - hh}, {c.x + hw, c.y - hh}, {c.x + hw, c.y + hh}, {c.x - hw, c.y + hh}};
}

BoardPadShape drc_parts_rect_shape(Coord w, Coord h) {
  return {BoardPadShape::Rect{w, h}};
}

// A 40 mm x 30 mm board with parts and pads placed in nanometres.
struct PartsBoard {
  BuiltBoard b;

  explicit PartsBoard(std::vector<std::string> nets = {"GND", "VCC"},
                      std::vector<CopperCode> layers = {F_CU, B_CU}) {
    b.copper_layers = std::move(layers);
    b.area = box_set(0, 0, 40 * DRC_PARTS_MM, 30 * DRC_PARTS_MM);
    b.outline.polygons = b.area;
    b.classes.emplace_back();
    std::sort(nets.begin(), nets.end());
    for (auto& n : nets) b.nets.push_back({n, 0});
  }
  std::size_t net(const std::string& name) const { return *b.net_index(name); }

  // A placed smd part whose courtyard is the box of half sizes (hw, hh) around `at`.
  std::size_t part(std::string id, std::string designator, Point at, Coord hw, Coord hh,
                   bool bottom = false) {
    BoardPart p;
    p.id = std::move(id);
    p.designator = std::move(designator);
    p.position = at;
    p.placed = true;
    p.bottom = bottom;
    p.mount = kv_library::Mount::smd;
    p.transform = kv_geom::Transform{0, false, at};
    p.courtyard = box_ring(at, hw, hh);
    p.bounds = Rect{at.x - hw, at.y - hh, at.x + hw, at.y + hh};
    p.pads = {b.pads.size(), b.pads.size()};
    b.parts.push_back(std::move(p));
    return b.parts.size() - 1;
  }

  // A pad of the last part, at a board position.
  std::size_t pad(std::string number, BoardPadShape shape, Point at,
                  std::optional<std::string> net = std::nullopt,
                  PadFunction::Kind function = PadFunction::Kind::SmdPad,
                  std::vector<CopperCode> layers = {F_CU}) {
    BoardPad p;
    p.number = std::move(number);
    p.shape = std::move(shape);
    p.position = at;
    p.layers = std::move(layers);
    p.paste = {0};
    p.function.kind = function;
    if (net) p.net = this->net(*net);
    p.part = b.parts.size() - 1;
    p.index = b.pads.size() - b.parts.back().pads.begin;
    p.stroke = *pad_stroke(p.shape, 0, at, "Pad");
    b.pads.push_back(std::move(p));
    b.parts.back().pads.end = b.pads.size();
    return b.pads.size() - 1;
  }

  void via(std::string id, Point at, const std::string& net) {
    BoardVia v;
    v.id = std::move(id);
    v.net = this->net(net);
    v.position = at;
    v.diameter = 600'000;
    v.drill = 300'000;
    b.vias.push_back(v);
    BoardHole h;
    h.centre = h.start = h.end = at;
    h.diameter = 300'000;
    h.plated = true;
    h.owner = {HoleOwner::Kind::Via, b.vias.size() - 1};
    h.net = v.net;
    b.holes.push_back(h);
  }

  void keepout(std::string id, PolygonSet area, std::vector<CopperCode> layers,
               std::optional<std::size_t> part = std::nullopt) {
    BoardKeepout k;
    k.id = std::move(id);
    k.shape.polygons = std::move(area);
    k.layers = std::move(layers);
    k.no_parts = true;
    if (part) k.source = {KeepoutSource::Kind::Part, *part};
    b.keepouts.push_back(std::move(k));
  }
};

std::string drc_parts_dump(const DrcFinding& f) {
  static const char* const SEVERITY[] = {"error", "warning", "info"};
  std::string s = f.id + " | " + SEVERITY[static_cast<int>(f.severity)] + " | " + f.message;
  if (f.source) s += " | advice " + *f.source;
  for (const DrcPlace& p : f.places) {
    s += " | " + p.key + " " + p.item + " " + p.net.value_or("-") + " " + p.layer.value_or("-");
    if (p.at)
      s += " (" + kv_board::format_length(p.at->first) + ", " + format_length(p.at->second) + ")";
  }
  return s;
}

std::vector<std::string> run_parts(const BuiltBoard& board) {
  DrcContext context;
  context.board = &board;
  FindingList out;
  auto r = drc_parts(context, out);
  EXPECT_TRUE(r.has_value());
  std::vector<std::string> lines;
  for (const DrcFinding& f : out) lines.push_back(drc_parts_dump(f));
  return lines;
}

void expect_lines(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  EXPECT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < std::max(got.size(), want.size()); ++i)
    EXPECT_EQ(i < got.size() ? got[i] : "", i < want.size() ? want[i] : "") << "line " << i;
}

const kv_fabs::Profile& generic() {
  return *kv_fabs::find_profile("generic");
}
kv_fabs::ProcessRef generic_process(std::uint32_t layers) {
  for (const kv_fabs::Process& p : generic().processes)
    if (p.layers == layers) return {&generic(), &p};
  return {};
}

TEST(DrcPartsTest, ProcessRules) {
  PartsBoard four({"GND"}, {F_CU, IN1_CU, IN2_CU, B_CU});
  four.b.process.process = generic_process(2);
  four.b.process.unknown_process = "acme/4-layer";
  four.b.process.options = kv_fabs::default_options(generic_process(2));
  auto lines = run_parts(four.b);
  expect_lines(
      lines,
      {
          "drc.process.unknown | warning | Korvane doesn't know the fab process `acme/4-layer`, so "
          "it checks the board against generic/2-layer. Use one of jlcpcb/1-layer, "
          "jlcpcb/2-layer, jlcpcb/4-layer, jlcpcb/4-layer-impedance, pcbway/2-layer, "
          "pcbway/4-layer, oshpark/2-layer, oshpark/2-layer-after-dark, oshpark/2-layer-2oz, "
          "oshpark/4-layer. | b: board - -",
          "drc.process.layers | error | Generic 2-layer, conservative makes 2-layer boards, but "
          "this board has 4 copper layers: choose `generic/4-layer`. | b: board - -",
      });

  // A profile without a process of the board's layer count.
  kv_fabs::Profile acme = generic();
  acme.name = "Acme";
  acme.processes.resize(1);
  PartsBoard other({"GND"}, {F_CU, IN1_CU, IN2_CU, B_CU});
  other.b.process.process = {&acme, &acme.processes[0]};
  other.b.process.options = four.b.process.options;
  other.b.process.options.finish = "unobtainium";
  acme.processes[0].board.push_back(acme.processes[0].board.front());
  other.b.outline.polygons = box_set(0, 0, 2000 * DRC_PARTS_MM, 3000 * DRC_PARTS_MM);
  lines = run_parts(other.b);
  expect_lines(lines,
               {
                   "drc.process.layers | error | Acme 1-layer, conservative makes 1-layer boards, "
                   "but this board has 4 copper layers, and Acme makes none with 4. | b: board - -",
                   "drc.process.finish | error | Acme 1-layer, conservative doesn't offer "
                   "unobtainium finish: choose HASL, lead-free HASL, ENIG or OSP. | b: board - -",
                   "drc.board-size | error | Acme 1-layer, conservative makes boards up to 400 x "
                   "400 mm; this one is 2000 x 3000 mm. | b: board - -",
                   "drc.board-size.1 | error | Acme 1-layer, conservative makes boards up to 400 x "
                   "400 mm; this one is 2000 x 3000 mm. | b: board - -",
               });
  // Without outline polygons there is no size to check.
  other.b.outline.polygons = {};
  EXPECT_EQ(run_parts(other.b).size(), 2u);
  // A known process of the right layer count with its own options: nothing.
  PartsBoard fine;
  fine.b.process.process = generic_process(2);
  fine.b.process.options = kv_fabs::default_options(fine.b.process.process);
  EXPECT_EQ(run_parts(fine.b), std::vector<std::string>{});
}

TEST(DrcPartsTest, Placement) {
  PartsBoard pb;
  auto& b = pb.b;
  // Unplaced, with a courtyard over C1: "unplaced" only.
  pb.part("u1", "U1", {10 * DRC_PARTS_MM, 10 * DRC_PARTS_MM}, DRC_PARTS_MM, DRC_PARTS_MM);
  b.parts.back().placed = false;
  b.parts.back().bounds = Rect{50 * DRC_PARTS_MM, 0, 52 * DRC_PARTS_MM, 3 * DRC_PARTS_MM};
  pb.part("r1", "R1", {60 * DRC_PARTS_MM, 10 * DRC_PARTS_MM}, DRC_PARTS_MM, DRC_PARTS_MM);     // wholly off
  pb.part("j1", "J1", {39'500'000, 15 * DRC_PARTS_MM}, DRC_PARTS_MM, DRC_PARTS_MM);  // past the edge
  pb.part("c2", "C2", {11 * DRC_PARTS_MM, 10 * DRC_PARTS_MM}, DRC_PARTS_MM, DRC_PARTS_MM);     // overlaps C1 (later id first)
  pb.part("c1", "", {10 * DRC_PARTS_MM, 10 * DRC_PARTS_MM}, DRC_PARTS_MM, DRC_PARTS_MM);
  pb.part("c3", "C3", {10 * DRC_PARTS_MM, 10 * DRC_PARTS_MM}, DRC_PARTS_MM, DRC_PARTS_MM, true);  // the other side
  pb.part("r2", "R2", {20 * DRC_PARTS_MM, 5 * DRC_PARTS_MM}, DRC_PARTS_MM, DRC_PARTS_MM);
  pb.part("r3", "R3", {22 * DRC_PARTS_MM, 5 * DRC_PARTS_MM}, DRC_PARTS_MM, DRC_PARTS_MM);  // touches R2 along an edge
  pb.part("r4", "R4", {30 * DRC_PARTS_MM, 20 * DRC_PARTS_MM}, DRC_PARTS_MM, DRC_PARTS_MM);
  pb.part("r5", "R5", {30 * DRC_PARTS_MM, 20 * DRC_PARTS_MM}, DRC_PARTS_MM, DRC_PARTS_MM, true);
  const std::size_t r6 = pb.part("r6", "R6", {5 * DRC_PARTS_MM, 25 * DRC_PARTS_MM}, DRC_PARTS_MM, DRC_PARTS_MM);
  pb.keepout("kf", box_set(29 * DRC_PARTS_MM, 19 * DRC_PARTS_MM, 31 * DRC_PARTS_MM, 21 * DRC_PARTS_MM), {F_CU});
  pb.keepout("kb", box_set(29'500'000, 19 * DRC_PARTS_MM, 40 * DRC_PARTS_MM, 21 * DRC_PARTS_MM), {B_CU});
  pb.keepout("kin", box_set(0, 0, 40 * DRC_PARTS_MM, 30 * DRC_PARTS_MM), {IN1_CU});
  pb.keepout("kown", box_set(4 * DRC_PARTS_MM, 24 * DRC_PARTS_MM, 6 * DRC_PARTS_MM, 26 * DRC_PARTS_MM), {F_CU, B_CU}, r6);
  expect_lines(
      run_parts(b),
      {
          "drc.unplaced.u1 | error | U1 (`u1`) isn't placed yet: it waits beside the board. Drag "
          "it onto the board, or ask the AI to place the parts. | c:u1 u1 - - (51, 1.5)",
          "drc.outside-board.r1 | error | R1 (`r1`) is placed off the board, at (60, 10): move it "
          "onto the board. | c:r1 r1 - - (60, 10)",
          "drc.outside-board.j1 | info | J1 (`j1`)'s courtyard (the room the part claims) reaches "
          "past the board's edge near (39.5, 15): fine for a connector that faces out; otherwise "
          "move it in. | c:j1 j1 - - (39.5, 15)",
          "drc.courtyard-overlap.c1.c2 | error | The courtyards of C2 (`c2`) and `c1` (the room "
          "each part claims) overlap at (10.5, 10): the parts would collide when they're "
          "assembled. Move them apart. | c:c2 c2 - - (10.5, 10) | c:c1 c1 - - (10.5, 10)",
          "drc.keepout.kf.r4 | error | R4 (`r4`) is inside keepout `kf` at (30, 20), which keeps "
          "parts out. Move it out of the keepout. | c:r4 r4 - - (30, 20) | k:kf kf - F.Cu (30, 20)",
          "drc.keepout.kb.r5 | error | R5 (`r5`) is inside keepout `kb` at (30.25, 20), which "
          "keeps parts out. Move it out of the keepout. | c:r5 r5 - - (30.25, 20) | k:kb kb - B.Cu "
          "(30.25, 20)",
      });
}

TEST(DrcPartsTest, Assembly) {
  kv_fabs::Service service;
  service.name = "Acme PCBA";
  service.edge_clearance = 3.0;
  service.fiducials_required = true;
  PartsBoard pb;
  pb.b.process.assembly_service = &service;
  // Pads 0.4 mm from the left edge.
  int k = 0;
  for (const char* d : {"R7", "J3", "USB1", "JP1", "j3"}) {
    const Coord y = (3 + 4 * k++) * DRC_PARTS_MM;
    pb.part(std::string(d) == "j3" ? "lower-j3" : d, d, {1'400'000, y}, DRC_PARTS_MM, DRC_PARTS_MM);
    pb.pad("1", drc_parts_rect_shape(2 * DRC_PARTS_MM, DRC_PARTS_MM), {1'400'000, y});
  }
  // Pads clear, the body reaches to 1 mm from the right edge.
  pb.part("u2", "U2", {34 * DRC_PARTS_MM, 25 * DRC_PARTS_MM}, DRC_PARTS_MM, DRC_PARTS_MM);
  pb.pad("1", drc_parts_rect_shape(DRC_PARTS_MM, DRC_PARTS_MM), {34 * DRC_PARTS_MM, 25 * DRC_PARTS_MM});
  pb.b.parts.back().body = kv_library::Body{};
  pb.b.parts.back().body->size = {10.0, 2.0, 1.0};
  // A pad past the edge: the distance shows as 0 mm.
  pb.part("r8", "R8", {20 * DRC_PARTS_MM, 0}, DRC_PARTS_MM, DRC_PARTS_MM);
  pb.pad("1", drc_parts_rect_shape(DRC_PARTS_MM, DRC_PARTS_MM), {20 * DRC_PARTS_MM, 0});
  // One placed fiducial, one waiting.
  pb.part("fid1", "FID1", {20 * DRC_PARTS_MM, 15 * DRC_PARTS_MM}, DRC_PARTS_MM, DRC_PARTS_MM);
  pb.b.parts.back().fiducial = true;
  pb.part("fid2", "FID2", {20 * DRC_PARTS_MM, 20 * DRC_PARTS_MM}, DRC_PARTS_MM, DRC_PARTS_MM);
  pb.b.parts.back().fiducial = true;
  pb.b.parts.back().placed = false;
  expect_lines(
      run_parts(pb.b),
      {
          "drc.outside-board.r8 | info | R8 (`r8`)'s courtyard (the room the part claims) reaches "
          "past the board's edge near (20, 0): fine for a connector that faces out; otherwise move "
          "it in. | c:r8 r8 - - (20, 0)",
          "drc.unplaced.fid2 | error | FID2 (`fid2`) isn't placed yet: it waits beside the board. "
          "Drag it onto the board, or ask the AI to place the parts. | c:fid2 fid2 - - (20, 20)",
          "drc.assembly-edge.R7 | warning | R7 (`R7`) is 0.4 mm from the board's edge; Acme PCBA "
          "keeps parts 3 mm in from the edge so depaneling doesn't hit them. Move it in, or add "
          "rails. | c:R7 R7 - - (0.4, 2.5)",
          "drc.assembly-edge.J3 | info | J3 (`J3`) is 0.4 mm from the board's edge, as a connector "
          "that mates from it should be. Acme PCBA keeps other parts 3 mm in from the edge for "
          "depaneling; if J3 (`J3`) overhangs the edge, say so when you order. | c:J3 J3 - - (0.4, "
          "6.5)",
          "drc.assembly-edge.USB1 | info | USB1 (`USB1`) is 0.4 mm from the board's edge, as a "
          "connector that mates from it should be. Acme PCBA keeps other parts 3 mm in from the "
          "edge for depaneling; if USB1 (`USB1`) overhangs the edge, say so when you order. | "
          "c:USB1 USB1 - - (0.4, 10.5)",
          "drc.assembly-edge.JP1 | warning | JP1 (`JP1`) is 0.4 mm from the board's edge; Acme "
          "PCBA keeps parts 3 mm in from the edge so depaneling doesn't hit them. Move it in, or "
          "add rails. | c:JP1 JP1 - - (0.4, 14.5)",
          "drc.assembly-edge.lower-j3 | warning | j3 (`lower-j3`) is 0.4 mm from the board's edge; "
          "Acme PCBA keeps parts 3 mm in from the edge so depaneling doesn't hit them. Move it in, "
          "or add rails. | c:lower-j3 lower-j3 - - (0.4, 18.5)",
          "drc.assembly-edge.u2 | warning | U2 (`u2`) is 1 mm from the board's edge; Acme PCBA "
          "keeps parts 3 mm in from the edge so depaneling doesn't hit them. Move it in, or add "
          "rails. | c:u2 u2 - - (29, 24)",
          "drc.assembly-edge.r8 | warning | R8 (`r8`) is 0 mm from the board's edge; Acme PCBA "
          "keeps parts 3 mm in from the edge so depaneling doesn't hit them. Move it in, or add "
          "rails. | c:r8 r8 - - (19.5, -0.5)",
          "drc.fiducials | warning | Acme PCBA needs fiducials (copper dots its cameras line the "
          "board up by), and the board has 1: add two or three 1 mm fiducials near opposite "
          "corners. | b: board - -",
      });
}

TEST(DrcPartsTest, Decoupling) {
  PartsBoard pb({"GND", "VCC", "V3"});
  auto& b = pb.b;
  const std::size_t u = pb.part("u1", "U1", {10 * DRC_PARTS_MM, 10 * DRC_PARTS_MM}, 2 * DRC_PARTS_MM, 2 * DRC_PARTS_MM);
  const std::size_t vdd = pb.pad("5", drc_parts_rect_shape(DRC_PARTS_MM, DRC_PARTS_MM), {10 * DRC_PARTS_MM, 10 * DRC_PARTS_MM}, "VCC");
  const std::size_t vdd2 = pb.pad("5", drc_parts_rect_shape(DRC_PARTS_MM, DRC_PARTS_MM), {10 * DRC_PARTS_MM, 11 * DRC_PARTS_MM}, "VCC");
  const std::size_t bare = pb.pad("", drc_parts_rect_shape(DRC_PARTS_MM, DRC_PARTS_MM), {12 * DRC_PARTS_MM, 10 * DRC_PARTS_MM});
  const std::size_t c1 = pb.part("c1", "C1", {15 * DRC_PARTS_MM, 10 * DRC_PARTS_MM}, DRC_PARTS_MM, DRC_PARTS_MM);
  pb.pad("1", drc_parts_rect_shape(DRC_PARTS_MM, DRC_PARTS_MM), {14'900'000, 10 * DRC_PARTS_MM}, "VCC");  // 3.9 mm from pin 5
  pb.pad("2", drc_parts_rect_shape(DRC_PARTS_MM, DRC_PARTS_MM), {13'900'000, 10 * DRC_PARTS_MM}, "GND");  // nearer, other net
  const std::size_t c2 = pb.part("c2", "C2", {20 * DRC_PARTS_MM, 10 * DRC_PARTS_MM}, DRC_PARTS_MM, DRC_PARTS_MM);
  pb.pad("1", drc_parts_rect_shape(DRC_PARTS_MM, DRC_PARTS_MM), {20 * DRC_PARTS_MM, 10 * DRC_PARTS_MM}, "GND");
  pb.pad("2", drc_parts_rect_shape(DRC_PARTS_MM, DRC_PARTS_MM), {21 * DRC_PARTS_MM, 10 * DRC_PARTS_MM}, "GND");
  const std::size_t c3 = pb.part("c3", "C3", {30 * DRC_PARTS_MM, 10 * DRC_PARTS_MM}, DRC_PARTS_MM, DRC_PARTS_MM);
  b.parts.back().placed = false;
  (void)u;
  b.decoupling.push_back({{vdd}, c1, 2 * DRC_PARTS_MM});
  b.decoupling.push_back({{vdd2, vdd}, c2, 2 * DRC_PARTS_MM});
  b.decoupling.push_back({{vdd}, c3, 2 * DRC_PARTS_MM});
  b.decoupling.push_back({{bare}, c1, 500'000});
  expect_lines(
      run_parts(b),
      {
          "drc.unplaced.c3 | error | C3 (`c3`) isn't placed yet: it waits beside the board. Drag "
          "it onto the board, or ask the AI to place the parts. | c:c3 c3 - - (30, 10)",
          "drc.decoupling.u1@2 | warning | A hole of U1 has no decoupling capacitor within 0.5 mm: "
          "the nearest that serves it, C1 (`c1`), sits 0.9 mm away. Move one to the pin so the "
          "loop through the capacitor stays short. | p:u1@2 u1@2 - - (12, 10) | p:c1#2 c1#2 GND - "
          "(13.9, 10)",
          "drc.decoupling.u1#5 | warning | Pad 5 of U1 (`VCC`) has no decoupling capacitor within "
          "2 mm: the nearest that serves it (of 2 that can), C1 (`c1`), sits 3.9 mm away. Move one "
          "to the pin so the loop through the capacitor stays short. | p:u1#5@0 u1#5@0 VCC - (10, "
          "10) | p:c1#1 c1#1 VCC - (14.9, 10)",
      });
}

// A QFN: eight 0.8 x 0.3 mm perimeter pads and a 3 x 3 mm centre pad on GND.
std::size_t drc_parts_qfn(PartsBoard& pb, std::string id, Point c, Coord centre = 3 * DRC_PARTS_MM) {
  const std::size_t part = pb.part(id, "U" + id.substr(1), c, 3 * DRC_PARTS_MM, 3 * DRC_PARTS_MM);
  for (int i = 0; i < 8; ++i) {
    const Coord dx = (i % 4 - 1) * DRC_PARTS_MM / 2 - DRC_PARTS_MM / 4;
    pb.pad(std::to_string(i + 1), drc_parts_rect_shape(300'000, 800'000),
           {c.x + dx, c.y + (i < 4 ? -2'500'000 : 2'500'000)}, "VCC");
  }
  pb.pad("9", drc_parts_rect_shape(centre, centre), c, "GND");
  return part;
}

TEST(DrcPartsTest, ExposedPadsAndPaste) {
  PartsBoard pb({"GND", "VCC", "SIG"});
  drc_parts_qfn(pb, "u1", {10 * DRC_PARTS_MM, 10 * DRC_PARTS_MM});
  pb.b.parts.back().value = "TPS1";
  pb.via("t1", {10 * DRC_PARTS_MM, 10 * DRC_PARTS_MM}, "GND");        // a thermal via: no paste finding
  pb.via("x1", {10'500'000, 10'500'000}, "SIG");  // another net under the paste
  pb.via("x2", {9'500'000, 9'500'000}, "SIG");
  drc_parts_qfn(pb, "u2", {25 * DRC_PARTS_MM, 10 * DRC_PARTS_MM});  // no via: the warning
  // A split exposed pad: four pads numbered 9.
  const std::size_t u3 = pb.part("u3", "U3", {10 * DRC_PARTS_MM, 22 * DRC_PARTS_MM}, 3 * DRC_PARTS_MM, 3 * DRC_PARTS_MM);
  for (int i = 0; i < 8; ++i)
    pb.pad(std::to_string(i + 1), drc_parts_rect_shape(300'000, 800'000),
           {10 * DRC_PARTS_MM + (i % 4 - 1) * DRC_PARTS_MM / 2, 22 * DRC_PARTS_MM + (i < 4 ? -2'500'000 : 2'500'000)}, "VCC");
  for (int i = 0; i < 4; ++i)
    pb.pad("9", drc_parts_rect_shape(1'400'000, 1'400'000),
           {10 * DRC_PARTS_MM + (i % 2 ? 750'000 : -750'000), 22 * DRC_PARTS_MM + (i < 2 ? 750'000 : -750'000)}, "GND",
           PadFunction::Kind::HeatsinkPad);
  (void)u3;
  // A paste window without copper.
  pb.part("w1", "W1", {30 * DRC_PARTS_MM, 25 * DRC_PARTS_MM}, DRC_PARTS_MM, DRC_PARTS_MM);
  pb.pad("", drc_parts_rect_shape(DRC_PARTS_MM, DRC_PARTS_MM), {30 * DRC_PARTS_MM, 25 * DRC_PARTS_MM}, std::nullopt, PadFunction::Kind::None, {});
  pb.via("x3", {30 * DRC_PARTS_MM, 25 * DRC_PARTS_MM}, "SIG");
  expect_lines(
      run_parts(pb.b),
      {
          "drc.paste-hole.u1#9 | warning | The paste of pad 9 of U1 lies over 2 drilled holes (via "
          "`x1` among them): solder wicks down open holes and starves the joint. The fab files cut "
          "the paste back 0.15 mm around them, which leaves the pad less solder; better still, "
          "move them off the pad, or have them plugged. | p:u1#9 u1#9 GND - (10, 10) | v:x1 x1 SIG "
          "- (10.5, 10.5)",
          "drc.paste-hole.w1@0 | warning | A paste window of W1 (`w1`) lies over via `x3`: solder "
          "wicks down open holes and starves the joint. The fab files cut the paste back 0.15 mm "
          "around them, which leaves the pad less solder; better still, move them off the pad, or "
          "have them plugged. | p:w1@0 w1@0 - - (30, 25) | v:x3 x3 SIG - (30, 25)",
          "drc.exposed-pad-vias.u1#9 | info | The exposed pad of U1 (TPS1) (`GND`) has a single "
          "via: for heat (and, where it's the part's only ground, for the return current) a grid "
          "of vias about 1 mm apart does much better. | p:u1#9 u1#9 GND - (10, 10)",
          "drc.exposed-pad-vias.u2#9 | warning | The exposed pad of U2 (`GND`) has no thermal "
          "vias: nothing carries its heat (or its current) to the board's other layers, so the "
          "part may run hot. Put vias in it (0.3 mm drills about 1 mm apart), or autoroute, which "
          "adds them. | p:u2#9 u2#9 GND - (25, 10)",
          "drc.exposed-pad-vias.u3#9 | warning | The exposed pad of U3 (`GND`) has no thermal "
          "vias: nothing carries its heat (or its current) to the board's other layers, so the "
          "part may run hot. Put vias in it (0.3 mm drills about 1 mm apart), or autoroute, which "
          "adds them. | p:u3#9@8 u3#9@8 GND - (9.25, 22.75) | p:u3#9@9 u3#9@9 GND - (10.75, 22.75) "
          "| p:u3#9@10 u3#9@10 GND - (9.25, 21.25) | p:u3#9@11 u3#9@11 GND - (10.75, 21.25)",
      });
  EXPECT_TRUE(is_exposed_pad(pb.b, 8));
}

TEST(DrcPartsTest, Isolation) {
  PartsBoard pb({"FIELD", "LOGIC", "OTHER"});
  auto& b = pb.b;
  const std::size_t iso = pb.part("u1", "U1", {10 * DRC_PARTS_MM, 10 * DRC_PARTS_MM}, 3 * DRC_PARTS_MM, 3 * DRC_PARTS_MM);
  pb.pad("1", drc_parts_rect_shape(DRC_PARTS_MM, DRC_PARTS_MM), {9 * DRC_PARTS_MM, 10 * DRC_PARTS_MM}, "FIELD");
  pb.pad("2", drc_parts_rect_shape(DRC_PARTS_MM, DRC_PARTS_MM), {10'100'000, 10 * DRC_PARTS_MM}, "LOGIC");
  pb.part("r1", "R1", {20 * DRC_PARTS_MM, 10 * DRC_PARTS_MM}, DRC_PARTS_MM, DRC_PARTS_MM);
  pb.pad("1", drc_parts_rect_shape(DRC_PARTS_MM, DRC_PARTS_MM), {20 * DRC_PARTS_MM, 10 * DRC_PARTS_MM}, "LOGIC");
  pb.pad("2", drc_parts_rect_shape(DRC_PARTS_MM, DRC_PARTS_MM), {22 * DRC_PARTS_MM, 10 * DRC_PARTS_MM}, "FIELD");
  pb.part("r2", "R2", {30 * DRC_PARTS_MM, 10 * DRC_PARTS_MM}, DRC_PARTS_MM, DRC_PARTS_MM);
  pb.pad("1", drc_parts_rect_shape(DRC_PARTS_MM, DRC_PARTS_MM), {30 * DRC_PARTS_MM, 10 * DRC_PARTS_MM}, "FIELD");
  pb.pad("2", drc_parts_rect_shape(DRC_PARTS_MM, DRC_PARTS_MM), {31 * DRC_PARTS_MM, 10 * DRC_PARTS_MM}, "LOGIC");
  pb.pad("3", drc_parts_rect_shape(DRC_PARTS_MM, DRC_PARTS_MM), {32 * DRC_PARTS_MM, 10 * DRC_PARTS_MM}, "OTHER");
  IsolationBarrier small, big;
  small.field = big.field = {pb.net("FIELD")};
  small.logic = big.logic = {pb.net("LOGIC")};
  small.gap = 4 * DRC_PARTS_MM;
  big.gap = 8 * DRC_PARTS_MM;
  big.parts = {iso};
  b.barriers = {small, big};
  index_copper(b);
  DrcContext context;
  context.board = &b;
  std::vector<DrcItem> items = copper_items(context, F_CU);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < items.size(); ++i)
    for (std::size_t j = 0; j < items.size(); ++j)
      if (i != j)
        if (auto f = isolation_finding(context, items, i, j, F_CU))
          lines.push_back(std::to_string(i) + std::to_string(j) + " " + drc_parts_dump(f->first) + " gap " +
                          format_mm(Coord(f->second)));
  expect_lines(
      lines,
      {
          "23 drc.isolation.F.Cu.r1#1.r1#2 | error | Pad 1 of R1 (LOGIC) and pad 2 of R1 (FIELD) "
          "are 1 mm apart on F.Cu at (21, 9.5), across the isolation barrier at U1 (`u1`) (`FIELD` "
          "on its field side, `LOGIC` on its logic side), which keeps 8 mm between them. Move them "
          "apart: the field side's copper keeps the barrier's gap from everything on the logic "
          "side. | p:r1#1 r1#1 LOGIC F.Cu (21, 9.5) | p:r1#2 r1#2 FIELD F.Cu (21, 9.5) gap 1 mm",
          "32 drc.isolation.F.Cu.r1#1.r1#2 | error | Pad 1 of R1 (LOGIC) and pad 2 of R1 (FIELD) "
          "are 1 mm apart on F.Cu at (21, 9.5), across the isolation barrier at U1 (`u1`) (`FIELD` "
          "on its field side, `LOGIC` on its logic side), which keeps 8 mm between them. Move them "
          "apart: the field side's copper keeps the barrier's gap from everything on the logic "
          "side. | p:r1#1 r1#1 LOGIC F.Cu (21, 9.5) | p:r1#2 r1#2 FIELD F.Cu (21, 9.5) gap 1 mm",
          "45 drc.isolation.F.Cu.r2#1.r2#2 | error | Pad 1 of R2 (FIELD) and pad 2 of R2 (LOGIC) "
          "touch on F.Cu at (30.5, 9.5), across the isolation barrier at U1 (`u1`) (`FIELD` on its "
          "field side, `LOGIC` on its logic side), which keeps 8 mm between them. Move them apart: "
          "the field side's copper keeps the barrier's gap from everything on the logic side. | "
          "p:r2#1 r2#1 FIELD F.Cu (30.5, 9.5) | p:r2#2 r2#2 LOGIC F.Cu (30.5, 9.5) gap 0 mm",
          "54 drc.isolation.F.Cu.r2#1.r2#2 | error | Pad 1 of R2 (FIELD) and pad 2 of R2 (LOGIC) "
          "touch on F.Cu at (30.5, 9.5), across the isolation barrier at U1 (`u1`) (`FIELD` on its "
          "field side, `LOGIC` on its logic side), which keeps 8 mm between them. Move them apart: "
          "the field side's copper keeps the barrier's gap from everything on the logic side. | "
          "p:r2#1 r2#1 FIELD F.Cu (30.5, 9.5) | p:r2#2 r2#2 LOGIC F.Cu (30.5, 9.5) gap 0 mm",
      });
}

std::vector<std::string> rules_of(const BuiltBoard& board) {
  std::vector<std::string> out;
  for (const std::string& line : run_parts(board)) out.push_back(line.substr(0, line.find(" |")));
  return out;
}

TEST(DrcPartsTest, AssemblyNeedsAServiceAndMountedParts) {
  kv_fabs::Service service;
  service.name = "Acme PCBA";
  service.fiducials_required = true;
  PartsBoard pb;
  pb.part("r1", "R1", {1'400'000, 5 * DRC_PARTS_MM}, DRC_PARTS_MM, DRC_PARTS_MM);
  pb.pad("1", drc_parts_rect_shape(2 * DRC_PARTS_MM, DRC_PARTS_MM), {1'400'000, 5 * DRC_PARTS_MM});
  EXPECT_EQ(rules_of(pb.b), std::vector<std::string>{});  // no service at all
  pb.b.process.assembly_service = &service;
  // Without an edge clearance only the fiducials are checked.
  EXPECT_EQ(rules_of(pb.b), std::vector<std::string>{"drc.fiducials"});
  service.edge_clearance = 3.0;
  EXPECT_EQ(rules_of(pb.b), (std::vector<std::string>{"drc.assembly-edge.r1", "drc.fiducials"}));
  for (auto mark : {0, 1, 2}) {
    BuiltBoard b = pb.b;
    if (mark == 0) b.parts[0].do_not_place = true;
    if (mark == 1) b.parts[0].exclude_from_position = true;
    if (mark == 2) b.parts[0].mount = kv_library::Mount::unspecified;
    EXPECT_EQ(rules_of(b), std::vector<std::string>{}) << mark;
  }
  // Two placed fiducials satisfy the service.
  for (int i = 0; i < 2; ++i) {
    pb.part("f" + std::to_string(i), "FID" + std::to_string(i), {(20 + i) * DRC_PARTS_MM, 15 * DRC_PARTS_MM}, 100, 100);
    pb.b.parts.back().fiducial = true;
  }
  EXPECT_EQ(rules_of(pb.b), std::vector<std::string>{"drc.assembly-edge.r1"});
  // A body whose size cannot be converted ends the family, keeping what came before.
  pb.part("u9", "U9", {20 * DRC_PARTS_MM, 20 * DRC_PARTS_MM}, DRC_PARTS_MM, DRC_PARTS_MM);
  pb.b.parts.back().body = kv_library::Body{};
  pb.b.parts.back().body->size = {1e300, 1.0, 1.0};
  DrcContext context;
  context.board = &pb.b;
  FindingList out;
  auto r = drc_parts(context, out);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(std::get<std::string>(r.error()).starts_with("U9 (`u9`)'s body: "))
      << std::get<std::string>(r.error());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].id, "drc.assembly-edge.r1");
}

TEST(DrcPartsTest, ExposedPadTests) {
  PartsBoard pb;
  drc_parts_qfn(pb, "u1", {10 * DRC_PARTS_MM, 10 * DRC_PARTS_MM});
  EXPECT_TRUE(is_exposed_pad(pb.b, 8));
  EXPECT_FALSE(is_exposed_pad(pb.b, 0));
  // Off-centre by more than a quarter of the part's width.
  BuiltBoard off = pb.b;
  off.pads[8].position.x += 1'600'000;
  EXPECT_FALSE(is_exposed_pad(off, 8));
  // Three other pads with copper are too few.
  BuiltBoard few = pb.b;
  for (int i = 3; i < 8; ++i) few.pads[i].layers.clear();
  EXPECT_FALSE(is_exposed_pad(few, 8));
  // Less than four times the middle pad area.
  BuiltBoard small = pb.b;
  small.pads[8].stroke = *pad_stroke(drc_parts_rect_shape(900'000, 900'000), 0, {10 * DRC_PARTS_MM, 10 * DRC_PARTS_MM}, "Pad");
  EXPECT_FALSE(is_exposed_pad(small, 8));
  // A heatsink pad is exposed by having no hole, whatever its size.
  BuiltBoard sink = small;
  sink.pads[0].function.kind = PadFunction::Kind::HeatsinkPad;
  EXPECT_TRUE(is_exposed_pad(sink, 0));
  sink.pads[0].hole = BoardHole{};
  EXPECT_FALSE(is_exposed_pad(sink, 0));
}

TEST(DrcPartsTest, ExposedPadViaCounts) {
  struct Case {
    Coord size;
    int vias;
    std::vector<CopperCode> layers;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {3 * DRC_PARTS_MM, 1, {F_CU, B_CU}, {"drc.exposed-pad-vias.u1#9"}},
      {1'500'000, 1, {F_CU, B_CU}, {}},
      {3 * DRC_PARTS_MM, 2, {F_CU, B_CU}, {}},
      {3 * DRC_PARTS_MM, 0, {F_CU, B_CU, IN1_CU, IN2_CU}, {"drc.exposed-pad-vias.u1#9"}},
      {3 * DRC_PARTS_MM, 0, {F_CU}, {}},
  };
  for (const Case& c : cases) {
    PartsBoard pb({"GND", "VCC"}, c.layers);
    drc_parts_qfn(pb, "u1", {10 * DRC_PARTS_MM, 10 * DRC_PARTS_MM}, c.size);
    for (int v = 0; v < c.vias; ++v)
      pb.via("v" + std::to_string(v), {10 * DRC_PARTS_MM + v * 500'000, 10 * DRC_PARTS_MM}, "GND");
    EXPECT_EQ(rules_of(pb.b), c.want) << c.size << " " << c.vias;
  }
}

TEST(DrcPartsTest, DecouplingAtTheAllowedDistance) {
  PartsBoard pb;
  pb.part("u1", "U1", {10 * DRC_PARTS_MM, 10 * DRC_PARTS_MM}, DRC_PARTS_MM, DRC_PARTS_MM);
  const std::size_t pin = pb.pad("1", drc_parts_rect_shape(DRC_PARTS_MM, DRC_PARTS_MM), {10 * DRC_PARTS_MM, 10 * DRC_PARTS_MM}, "VCC");
  const std::size_t cap = pb.part("c1", "C1", {14 * DRC_PARTS_MM, 10 * DRC_PARTS_MM}, DRC_PARTS_MM, DRC_PARTS_MM);
  pb.pad("1", drc_parts_rect_shape(DRC_PARTS_MM, DRC_PARTS_MM), {14 * DRC_PARTS_MM, 10 * DRC_PARTS_MM}, "VCC");  // 3 mm edge to edge
  pb.b.decoupling.push_back({{pin}, cap, 3 * DRC_PARTS_MM});
  EXPECT_EQ(rules_of(pb.b), std::vector<std::string>{});
  pb.b.decoupling[0].distance = 3 * DRC_PARTS_MM - 1;
  EXPECT_EQ(rules_of(pb.b), std::vector<std::string>{"drc.decoupling.u1#1"});
}

// Random courtyards: the outside-board forms and the overlap pairs against Boost.Geometry
// areas and a scan over all pairs.
TEST(DrcPartsTest, CourtyardsAgainstBoostAndAllPairs) {
  std::mt19937 rng(46);
  auto pick = [&](Coord lo, Coord hi) { return std::uniform_int_distribution<Coord>(lo, hi)(rng); };
  std::size_t seen_pairs = 0, seen_outside = 0;
  for (int round = 0; round < 20; ++round) {
    PartsBoard pb;
    for (int i = 0; i < 40; ++i) {
      const Point at{pick(-5 * DRC_PARTS_MM, 45 * DRC_PARTS_MM), pick(-5 * DRC_PARTS_MM, 35 * DRC_PARTS_MM)};
      pb.part("p" + std::to_string(i), "", at, pick(DRC_PARTS_MM / 2, 3 * DRC_PARTS_MM), pick(DRC_PARTS_MM / 2, 3 * DRC_PARTS_MM),
              pick(0, 3) == 0);
      // Some courtyards are triangles.
      if (pick(0, 2) == 0) pb.b.parts.back().courtyard.pop_back();
    }
    const BuiltBoard& b = pb.b;
    std::vector<std::string> want;
    std::vector<PolygonSet> sets;
    for (const BoardPart& p : b.parts)
      sets.push_back(PolygonSet::from_contour(kv_geom::Contour{p.courtyard}));
    for (std::size_t i = 0; i < b.parts.size(); ++i) {
      const double inside = testing::oracle_area_common(sets[i], b.area);
      const double all = testing::oracle_area(sets[i]);
      if (inside == 0)
        want.push_back("drc.outside-board." + b.parts[i].id + " error");
      else if (inside < all - 0.5)
        want.push_back("drc.outside-board." + b.parts[i].id + " info");
    }
    std::vector<std::string> pairs;
    for (std::size_t i = 0; i < b.parts.size(); ++i)
      for (std::size_t j = i + 1; j < b.parts.size(); ++j)
        if (b.parts[i].bottom == b.parts[j].bottom &&
            testing::oracle_area_common(sets[i], sets[j]) > 0) {
          const auto& x = b.parts[i].id;
          const auto& y = b.parts[j].id;
          pairs.push_back("drc.courtyard-overlap." + std::min(x, y) + "." + std::max(x, y));
        }
    DrcContext context;
    context.board = &b;
    FindingList out;
    ASSERT_TRUE(drc_parts(context, out).has_value());
    std::vector<std::string> got, got_pairs;
    for (const DrcFinding& f : out) {
      if (f.rule == "outside-board")
        got.push_back(f.id + (f.severity == Severity::error ? " error" : " info"));
      if (f.rule == "courtyard-overlap") got_pairs.push_back(f.id);
    }
    EXPECT_EQ(got, want) << round;
    std::sort(pairs.begin(), pairs.end());
    std::sort(got_pairs.begin(), got_pairs.end());
    EXPECT_EQ(got_pairs, pairs) << round;
    seen_pairs += pairs.size();
    seen_outside += want.size();
  }
  EXPECT_GT(seen_pairs, 20u);
  EXPECT_GT(seen_outside, 20u);
}

// The stage runs the part family and the copper family reports isolation.
TEST(DrcPartsTest, RunDrcCarriesBothFamilies) {
  PartsBoard pb({"FIELD", "LOGIC"});
  pb.part("r1", "R1", {20 * DRC_PARTS_MM, 10 * DRC_PARTS_MM}, DRC_PARTS_MM, DRC_PARTS_MM);
  pb.pad("1", drc_parts_rect_shape(DRC_PARTS_MM, DRC_PARTS_MM), {20 * DRC_PARTS_MM, 10 * DRC_PARTS_MM}, "LOGIC");
  pb.pad("2", drc_parts_rect_shape(DRC_PARTS_MM, DRC_PARTS_MM), {22 * DRC_PARTS_MM, 10 * DRC_PARTS_MM}, "FIELD");
  pb.part("r2", "R2", {60 * DRC_PARTS_MM, 10 * DRC_PARTS_MM}, DRC_PARTS_MM, DRC_PARTS_MM);
  IsolationBarrier barrier;
  barrier.field = {pb.net("FIELD")};
  barrier.logic = {pb.net("LOGIC")};
  barrier.gap = 3 * DRC_PARTS_MM;
  pb.b.barriers = {barrier};
  index_copper(pb.b);
  const std::vector<ZoneFill> fills;
  auto report = run_drc(pb.b, &fills, Connectivity{}, {});
  ASSERT_TRUE(report.has_value());
  std::vector<std::string> ids;
  for (const DrcFinding& f : report->findings)
    if (f.rule == "isolation" || f.rule == "outside-board") ids.push_back(f.id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids,
            (std::vector<std::string>{"drc.isolation.F.Cu.r1#1.r1#2", "drc.outside-board.r2"}));
}
}  // namespace
}  // namespace kv_board
