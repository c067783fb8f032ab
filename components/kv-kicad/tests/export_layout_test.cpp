// The board-file writer: golden files of three boards, repeatability and
// seeding of uuids, the round trip through our own board reader and import,
// a keyword check of every written file, and tables of the edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>

#include "board_keywords.hpp"
#include "export_boards.hpp"
#include "kv-kicad/board/board.hpp"
#include "kv-kicad/import/board.hpp"
#include "kv-kicad/sexpr/read.hpp"
#include "kv-kicad/uuid.hpp"

namespace kv_kicad {
namespace {

using kv_board::testing::MM;
using kv_geom::Coord;
using kv_geom::Path;
using testing::export_board;
using testing::export_fills;
using testing::export_pad_nets;
using testing::export_project;

struct Written {
  std::string text;
  std::vector<KicadNote> notes;
};

Written write_board(std::uint32_t layers, std::uint64_t seed = 7, bool fills = true) {
  static const auto FILLS = export_fills();
  const auto board = export_board(layers);
  const auto project = export_project();
  BoardFileInput input(board, project);
  input.sheet_refs["r1"] = {"/a1b2", "Root", "board.kicad_sch"};
  input.pad_nets = export_pad_nets();
  input.net_names = {{"VCC", "+3V3"}};
  input.uuid_seed = seed;
  input.title = "Export test";
  input.date = "2026-12-20";
  if (fills) input.fills = &FILLS;
  Written out;
  auto text = write_kicad_pcb(input, out.notes);
  EXPECT_TRUE(text.has_value());
  if (text) out.text = std::move(*text);
  return out;
}

std::vector<std::string> export_layout_uuids_of(const std::string& text) {
  static const std::regex UUID("\\(uuid \"([0-9a-f-]{36})\"\\)");
  std::vector<std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), UUID), end; it != end; ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

TEST(BoardFileTest, GoldenFilesOfOneTwoAndFourLayers) {
  for (std::uint32_t layers : {1u, 2u, 4u}) {
    const Written w = write_board(layers);
    testing::expect_golden("board_" + std::to_string(layers) + ".kicad_pcb", w.text);
    ASSERT_EQ(w.notes.size(), 2u);
    EXPECT_EQ(w.notes[0].text,
              "C1 isn't placed yet; they sit beside the board, where Korvane stages them");
    EXPECT_EQ(w.notes[0].level, NOTE_WARNING);
  }
}

TEST(BoardFileTest, WritingTwiceGivesTheSameBytesAndASeedChangesEveryUuid) {
  const Written a = write_board(4, 7), b = write_board(4, 7), c = write_board(4, 8);
  EXPECT_EQ(a.text, b.text);
  const auto ua = export_layout_uuids_of(a.text), uc = export_layout_uuids_of(c.text);
  ASSERT_GT(ua.size(), 30u);
  ASSERT_EQ(ua.size(), uc.size());
  const std::set<std::string> unique_a(ua.begin(), ua.end());
  EXPECT_EQ(unique_a.size(), ua.size()) << "every item has its own uuid";
  for (std::size_t i = 0; i < ua.size(); ++i) EXPECT_NE(ua[i], uc[i]) << i;
}

// ---- the round trip ------------------------------------------------------------

double num(const kv_model::Expr& e) { return std::get<double>(e.value); }

constexpr double NM = 1e-6 + 1e-12;  // 1 nm in millimetres, with room for the division

void expect_near_point(const kv_model::XyPair& p, kv_geom::Point q, const std::string& what) {
  EXPECT_NEAR(num(p.x), double(q.x) / 1e6, NM) << what;
  EXPECT_NEAR(num(p.y), double(q.y) / 1e6, NM) << what;
}

std::vector<kv_model::XyPair> polygon_points(const kv_model::Area& area) {
  std::vector<kv_model::XyPair> out;
  if (const auto* poly = std::get_if<kv_model::PolygonOutline>(&area)) {
    for (const auto& p : poly->points) {
      if (const auto* xy = std::get_if<kv_model::XyPair>(&p)) out.push_back(*xy);
    }
  }
  return out;
}

// The corner points of a straight-sided ring, in the given order from any start.
void expect_same_ring(const std::vector<kv_model::XyPair>& got,
                      const std::vector<kv_geom::Point>& corners, const std::string& what) {
  ASSERT_EQ(got.size(), corners.size()) << what;
  std::set<std::pair<long long, long long>> a, b;
  for (const auto& p : got) a.insert({std::llround(num(p.x) * 1e6), std::llround(num(p.y) * 1e6)});
  for (const auto& p : corners) b.insert({p.x, p.y});
  EXPECT_EQ(a, b) << what;
}

TEST(BoardFileTest, RoundTripThroughOurReaderAndImport) {
  for (std::uint32_t layers : {1u, 2u, 4u}) {
    SCOPED_TRACE(layers);
    const auto board = export_board(layers);
    const Written w = write_board(layers);
    auto read = read_kicad_board(w.text);
    ASSERT_TRUE(read.has_value()) << read.error().to_text();
    NetNameMap nets;
    std::vector<KicadNote> notes;
    auto imported = import_kicad_board(*read, nets, notes);
    ASSERT_TRUE(imported.has_value()) << imported.error();
    ASSERT_TRUE(imported->has_value());
    const ImportedBoard& got = **imported;

    // Board section: layers, thickness, mask, finish, outline and cut-out.
    EXPECT_EQ(got.board.layers, layers == 1 ? 2u : layers);
    EXPECT_NEAR(num(got.board.thickness), 1.6, NM);
    EXPECT_EQ(got.board.finish, board.finish);
    const auto mask = layers == 4 ? kv_model::MaskColor::black : kv_model::MaskColor::green;
    EXPECT_EQ(got.board.mask, mask);
    const auto* outline = std::get_if<kv_model::PolygonOutline>(&got.board.outline);
    ASSERT_NE(outline, nullptr);
    std::vector<kv_geom::Point> corners;
    std::optional<kv_model::Arc> corner_arc;
    for (const auto& p : outline->points) {
      if (const auto* xy = std::get_if<kv_model::XyPair>(&p)) {
        corners.push_back({std::llround(num(xy->x) * 1e6), std::llround(num(xy->y) * 1e6)});
      } else {
        corner_arc = std::get<kv_model::Arc>(p);
      }
    }
    ASSERT_TRUE(corner_arc.has_value());
    expect_near_point(corner_arc->center, {15 * MM, 10 * MM}, "outline arc centre");
    EXPECT_NEAR(num(corner_arc->radius), 5, NM);
    for (kv_geom::Point p : {kv_geom::Point{-20 * MM, -15 * MM}, {20 * MM, -15 * MM},
                             {-20 * MM, 15 * MM}}) {
      EXPECT_NE(std::find(corners.begin(), corners.end(), p), corners.end())
          << p.x << "," << p.y;
    }
    ASSERT_EQ(got.board.cutouts.size(), 1u);
    // Two half circles come back as a polygon of two arcs about the centre.
    const auto* cut = std::get_if<kv_model::PolygonOutline>(&got.board.cutouts[0].area);
    ASSERT_NE(cut, nullptr);
    std::size_t arcs = 0;
    for (const auto& p : cut->points) {
      if (const auto* a = std::get_if<kv_model::Arc>(&p)) {
        ++arcs;
        expect_near_point(a->center, {-10 * MM, 0}, "cut-out centre");
        EXPECT_NEAR(num(a->radius), 2, NM);
      }
    }
    EXPECT_EQ(arcs, 2u);

    // Tracks: every point within 1 nm, the arc through its middle.
    ASSERT_EQ(got.tracks.size(), 3u);
    std::vector<kv_geom::Point> ends;
    for (const auto& t : got.tracks) {
      for (const auto& p : t.path) {
        if (const auto* xy = std::get_if<kv_model::XyPair>(&p)) {
          ends.push_back({std::llround(num(xy->x) * 1e6), std::llround(num(xy->y) * 1e6)});
        } else {
          const auto& arc = std::get<kv_model::TrackArc>(p);
          const auto mid = board.tracks[0].pieces[1].piece;
          expect_near_point(arc.through, std::get<kv_geom::CircularArc>(mid).mid(), "arc mid");
          expect_near_point(arc.end, {7 * MM, 2 * MM}, "arc end");
        }
      }
    }
    for (kv_geom::Point p : {kv_geom::Point{0, 0}, {5 * MM, 0}, {-5 * MM, -10 * MM},
                             {5 * MM, -10 * MM}}) {
      EXPECT_NE(std::find(ends.begin(), ends.end(), p), ends.end()) << p.x << "," << p.y;
    }
    bool locked = false;
    for (const auto& t : got.tracks) locked = locked || t.locked;
    EXPECT_TRUE(locked);

    // Vias.
    ASSERT_EQ(got.vias.size(), layers > 1 ? 1u : 0u);
    if (layers > 1) {
      expect_near_point(got.vias[0].at, {10 * MM, -10 * MM}, "via");
      EXPECT_NEAR(num(got.vias[0].diameter), 0.6, NM);
      EXPECT_NEAR(num(got.vias[0].drill), 0.3, NM);
      EXPECT_TRUE(got.vias[0].locked);
    }

    // Zones and the board's own keep-out.
    ASSERT_EQ(got.zones.size(), 2u);
    ASSERT_TRUE(got.zones[0].outline.has_value());
    const auto zone_points = polygon_points(*got.zones[0].outline);
    ASSERT_EQ(zone_points.size(), 4u);
    expect_same_ring(zone_points,
                     {{-18 * MM, -13 * MM}, {0, -13 * MM}, {0, 13 * MM}, {-18 * MM, 13 * MM}},
                     "zone outline");
    EXPECT_EQ(got.zones[0].priority, 2u);
    EXPECT_EQ(got.zones[0].connect, kv_model::ZoneConnect::solid);
    EXPECT_EQ(got.zones[1].islands, kv_model::Islands::keep);
    EXPECT_EQ(got.zones[1].connect, kv_model::ZoneConnect::none);
    ASSERT_EQ(got.keepouts.size(), 1u);
    expect_same_ring(polygon_points(got.keepouts[0].outline),
                     {{12 * MM, 9 * MM}, {14 * MM, 9 * MM}, {14 * MM, 11 * MM}, {12 * MM, 11 * MM}},
                     "keep-out");

    // Pads at their board positions: the part's own transform of the library
    // pad (KiCad's y down taken to the board's y up).
    const auto project = export_project();
    ASSERT_EQ(read->footprints.size(), 3u);
    for (const KicadFootprint& fp : read->footprints) {
      const auto& part = *std::find_if(board.parts.begin(), board.parts.end(), [&](const auto& p) {
        return fp.name == project.parts.at(p.id).footprint->lib_id &&
               std::find_if(fp.properties.begin(), fp.properties.end(), [&](const auto& q) {
                 return q.name == "Reference" && q.value == project.parts.at(p.id).reference;
               }) != fp.properties.end();
      });
      const KicadFootprint& library = project.footprints[project.parts.at(part.id).footprint->index];
      ASSERT_EQ(fp.pads.size(), library.pads.size());
      for (std::size_t j = 0; j < fp.pads.size(); ++j) {
        const KicadPoint page =
            footprint_to_board({fp.pads[j].position.x, fp.pads[j].position.y}, fp.position);
        const kv_geom::Point local{std::llround(library.pads[j].position.x * 1e6),
                                   std::llround(-library.pads[j].position.y * 1e6)};
        const kv_geom::Point expected = part.transform.apply(local);
        EXPECT_NEAR(page.x - got.origin.x, double(expected.x) / 1e6, 2 * NM)
            << part.designator << " pad " << j;
        EXPECT_NEAR(got.origin.y - page.y, double(expected.y) / 1e6, 2 * NM)
            << part.designator << " pad " << j;
      }
    }
  }
}

// ---- the keyword check -----------------------------------------------------------

TEST(BoardFileTest, EveryWrittenFilePassesTheKeywordCheck) {
  for (std::uint32_t layers : {1u, 2u, 4u}) {
    for (bool fills : {false, true}) {
      const auto fault = testing::keyword_fault(write_board(layers, 3, fills).text);
      EXPECT_FALSE(fault.has_value()) << layers << " layers: " << fault.value_or("");
    }
  }
  // The check itself catches an unquoted net and an unknown word.
  EXPECT_TRUE(testing::keyword_fault("(kicad_pcb (segment (net GND)))").has_value());
  EXPECT_TRUE(testing::keyword_fault("(kicad_pcb (via (tented yes)))").has_value());
  EXPECT_FALSE(testing::keyword_fault("(kicad_pcb (segment (net \"GND\")))").has_value());
}

// ---- tables ----------------------------------------------------------------------

TEST(BoardFileTest, PaperAndPageOffset) {
  struct Row {
    kv_geom::Rect bounds;
    std::string_view paper;
    PageOffset offset;
  };
  const Row rows[] = {
      {{-25 * MM, -15 * MM, 25 * MM, 15 * MM}, "A4", {149, 105}},
      {{0, 0, 257 * MM, 170 * MM}, "A4", {20, 190}},
      {{0, 0, 257 * MM + 1, 170 * MM}, "A3", {81, 234}},
      {{-1000 * MM, -1000 * MM, 1000 * MM, 1000 * MM}, "A0", {595, 421}},
      {{0, 0, 0, 0}, "A4", {149, 105}},
  };
  for (const Row& row : rows) {
    const PaperChoice paper = choose_paper(row.bounds);
    EXPECT_EQ(paper.name, row.paper);
    EXPECT_EQ(centring_offset(row.bounds, paper), row.offset) << row.paper;
  }
  // The corner of the 50 x 30 mm board lands at (124, 120) on the page.
  EXPECT_EQ(page_point({-25 * MM, -15 * MM}, {149, 105}), (KicadPoint{124, 120}));
  // Never -0; halves away from zero at the sixth decimal.
  EXPECT_FALSE(std::signbit(page_point({0, 0}, {0, 0}).y));
  EXPECT_EQ(round_mm6(-0.0000005), -0.000001);
  EXPECT_EQ(kicad_mm(1'600'000), 1.6);
  EXPECT_EQ(kicad_mm(35'000), 0.035);
}

TEST(BoardFileTest, OneLayerBoardWritesBothCopperLayersAndTheProperty) {
  const std::string one = write_board(1).text, two = write_board(2).text;
  EXPECT_NE(one.find("(layers\n\t\t(0 \"F.Cu\" signal)\n\t\t(2 \"B.Cu\" signal)\n\t\t(9 "),
            std::string::npos);
  const auto setup_end = one.find("(property \"KORVANE_COPPER_LAYERS\" \"1\")");
  ASSERT_NE(setup_end, std::string::npos);
  EXPECT_LT(one.find("(pcbplotparams"), setup_end);
  EXPECT_EQ(one.find("(footprint"), one.find("\n", setup_end) + 2) << "right after the set-up";
  EXPECT_EQ(two.find("KORVANE_COPPER_LAYERS"), std::string::npos);
  // The stack-up of the one-layer board: B.Cu right above the bottom mask, the
  // builder's 1.565 mm dielectric shortened by the copper.
  EXPECT_NE(one.find("(layer \"dielectric 1\"\n\t\t\t\t(type \"core\")\n\t\t\t\t(thickness 1.53)"),
            std::string::npos)
      << one.substr(one.find("(stackup"), 1200);
  EXPECT_LT(one.find("(layer \"B.Cu\""), one.find("(layer \"B.Mask\""));
  EXPECT_TRUE(one.ends_with("\t(embedded_fonts no)\n)\n"));
}

TEST(BoardFileTest, DielectricRowsAlternateFromTheMiddle) {
  const std::string four = write_board(4).text;
  const auto stack = four.substr(four.find("(stackup"), four.find("(copper_finish") -
                                                            four.find("(stackup"));
  std::vector<std::string> types;
  static const std::regex ROW("\\(layer \"dielectric (\\d)\"\\s*\\(type \"(\\w+)\"\\)");
  for (std::sregex_iterator it(stack.begin(), stack.end(), ROW), end; it != end; ++it) {
    types.push_back((*it)[2]);
  }
  EXPECT_EQ(types, (std::vector<std::string>{"prepreg", "core", "prepreg"}));
  // The matte black mask is written "Black".
  EXPECT_NE(stack.find("(type \"Top Solder Mask\")\n\t\t\t\t(color \"Black\")"), std::string::npos);
}

TEST(BoardFileTest, FootprintAnglesAndTexts) {
  const std::string text = write_board(2).text;
  auto read = read_kicad_board(text);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->footprints.size(), 3u);
  // Byte order of designators: C1, R1, U1.
  std::vector<std::string> order;
  for (const auto& fp : read->footprints) order.push_back(footprint_reference(fp).value_or(""));
  EXPECT_EQ(order, (std::vector<std::string>{"C1", "R1", "U1"}));
  const KicadFootprint& r1 = read->footprints[1];
  const KicadFootprint& u1 = read->footprints[2];
  // Top side at 90; the library pad at 270 turns to 0 (written without angle).
  EXPECT_EQ(r1.position->angle, 90.0);
  EXPECT_EQ(r1.pads[0].position.angle, 90.0);
  EXPECT_EQ(r1.pads[1].position.angle, std::nullopt);
  // Bottom side at 30 writes 150; pads mirrored, the chamfer corner swapped.
  EXPECT_EQ(u1.layer, "B.Cu");
  EXPECT_EQ(u1.position->angle, 150.0);
  EXPECT_EQ(u1.pads[0].position.y, 0.635);
  EXPECT_EQ(u1.pads[0].chamfer, (std::vector<std::string>{"bottom_left"}));
  EXPECT_EQ(u1.pads[0].layers, (std::vector<std::string>{"B.Cu", "B.Mask", "B.Paste"}));
  // Properties always carry their angle; fields hidden on the fab layer.
  for (const auto& p : r1.properties) {
    ASSERT_TRUE(p.at.has_value()) << p.name;
    EXPECT_TRUE(p.at->angle.has_value()) << p.name;
  }
  ASSERT_EQ(r1.properties.size(), 4u);
  EXPECT_EQ(r1.properties[2].name, "MPN");
  EXPECT_TRUE(r1.properties[2].hidden);
  EXPECT_EQ(r1.properties[2].layer, "F.Fab");
  // R1's reference is placed from its tall designator legend, 1 mm right of
  // the part: in the frame of a 90 degree footprint that is (0, 1), at 90 for its tall box.
  const KicadProperty& ref = r1.properties[0];
  EXPECT_FALSE(ref.hidden);
  EXPECT_EQ(ref.at, (Sexpr::At{0, 1, 90.0}));
  EXPECT_EQ(ref.effects->size, (std::pair{0.8, 0.8}));
  EXPECT_EQ(ref.effects->thickness, 0.12);
  EXPECT_EQ(r1.path, "/a1b2");
  // U1 has no designator legend and is placed: its silkscreen reference text
  // is hidden, on the back, mirrored once.
  const auto* reference = std::get_if<KicadText>(&u1.items[0]);
  ASSERT_NE(reference, nullptr);
  EXPECT_TRUE(reference->hide);
  EXPECT_EQ(reference->layer, "B.SilkS");
  EXPECT_EQ(reference->effects.justify, (std::vector<std::string>{"mirror"}));
  // Pins and nets: no-connect pads of one net get N and N_1.
  EXPECT_EQ(u1.pads[0].pinfunction, "IN");
  EXPECT_EQ(u1.pads[0].pintype, "input");
  EXPECT_EQ(u1.pads[2].pintype, "passive+no_connect");
  EXPECT_EQ(u1.pads[2].net->name, "unconnected-(U1-NC)");
  EXPECT_EQ(u1.pads[3].net->name, "unconnected-(U1-NC)_1");
  EXPECT_EQ(u1.pads[4].net, std::nullopt);
  ASSERT_TRUE(r1.attr.has_value());
  EXPECT_TRUE(r1.attr->smd);
  ASSERT_TRUE(u1.attr.has_value()) << "an attribute list is made when the library has none";
}

TEST(BoardFileTest, FootprintAngleRules) {
  struct Row {
    double rotation;
    bool bottom;
    double pad;
    std::optional<double> at, pad_angle;
  };
  const Row rows[] = {
      {90, true, 0, 90.0, 90.0},   {0, true, 0, 180.0, 180.0},   {360, false, 0, {}, {}},
      {-360, false, 0, {}, {}},    {180, false, 270, 180.0, 90.0}, {180, false, 180, 180.0, {}},
      {-90, false, 0, 270.0, 270.0},
  };
  for (const Row& row : rows) {
    auto board = export_board(2);
    board.parts = {testing::board_part({"r1", "R1", {0, 0}, row.rotation, row.bottom})};
    board.legends.clear();
    board.design_graphics.clear();
    auto project = export_project();
    project.footprints[0].pads[0].position.angle = row.pad;
    BoardFileInput input(board, project);
    std::vector<KicadNote> notes;
    auto read = read_kicad_board(*write_kicad_pcb(input, notes));
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->footprints.size(), 1u);
    const auto& fp = read->footprints[0];
    EXPECT_EQ(fp.position->angle, row.at) << row.rotation << (row.bottom ? " bottom" : "");
    // Bottom pads are mirrored first (angle negated), then turned.
    EXPECT_EQ(fp.pads[0].position.angle, row.pad_angle) << row.rotation;
    EXPECT_TRUE(notes.empty());
  }
}

TEST(BoardFileTest, NoConnectNamesSkipNamesOtherPadsUse) {
  const std::map<PadNetKey, std::string> none;
  std::set<std::string> given;
  EXPECT_EQ(unique_no_connect_net("N", given, none), "N");
  EXPECT_EQ(unique_no_connect_net("N", given, none), "N_1");
  EXPECT_EQ(unique_no_connect_net("N", given, none), "N_2");
  const std::map<PadNetKey, std::string> taken{{{"J1", "1"}, "N_1"}};
  given.clear();
  std::vector<std::string> got;
  for (int i = 0; i < 3; ++i) got.push_back(unique_no_connect_net("N", given, taken));
  EXPECT_EQ(got, (std::vector<std::string>{"N", "N_2", "N_3"}));
}

TEST(BoardFileTest, EdgesDropShortPiecesAndCloseTheGaps) {
  // A 999 nm step is dropped and its neighbours joined; a 1,000 nm one stays.
  for (Coord step : {Coord{999}, Coord{1000}}) {
    auto board = export_board(2);
    Path p{{-20 * MM, -15 * MM}, {}};
    p.line_to({20 * MM, -15 * MM})
        .line_to({20 * MM, -15 * MM + step})
        .line_to({20 * MM, 15 * MM})
        .line_to({-20 * MM, 15 * MM})
        .close();
    board.outline = testing::shape_of({p});
    board.cutouts.clear();
    const auto project = ProjectLibrary{};
    BoardFileInput input(board, project);
    std::vector<KicadNote> notes;
    auto read = read_kicad_board(*write_kicad_pcb(input, notes));
    ASSERT_TRUE(read.has_value());
    std::vector<KicadLine> lines;
    for (const auto& d : read->drawings) {
      if (const auto* g = std::get_if<KicadGraphic>(&d)) {
        const auto* l = std::get_if<KicadLine>(&g->shape);
        if (l && g->layer == "Edge.Cuts") lines.push_back(*l);
      }
    }
    ASSERT_EQ(lines.size(), step == 999 ? 4u : 5u) << step;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].end, lines[(i + 1) % lines.size()].start) << step << " piece " << i;
    }
  }
}

TEST(BoardFileTest, EdgeAndDrawingCountersAndCircles) {
  const std::string text = write_board(2).text;
  // Outline: 4 lines and an arc; the cut-out's two half circles continue the count.
  for (int n = 1; n <= 7; ++n) {
    EXPECT_NE(text.find(stable_uuid(7, "edge/" + std::to_string(n))), std::string::npos) << n;
  }
  EXPECT_EQ(text.find(stable_uuid(7, "edge/8")), std::string::npos);
  // A full circle path is a circle.
  auto board = export_board(2);
  Path circle{{5 * MM, 0}, {}};
  circle.arc_to({0, 0}, {5 * MM, 0}, true);
  board.outline.paths = {circle};
  board.cutouts.clear();
  const ProjectLibrary project;
  BoardFileInput input(board, project);
  std::vector<KicadNote> notes;
  const std::string one = *write_kicad_pcb(input, notes);
  EXPECT_NE(one.find("(gr_circle"), std::string::npos);
  EXPECT_NE(one.find("(fill no)"), std::string::npos);
}

TEST(BoardFileTest, DesignDrawings) {
  const Written w = write_board(2);
  const std::string& text = w.text;
  // Offset (137, 105): see the centring of the staged part above.
  const std::string expected[] = {
      // -90 written 270; right-aligned on the back gets mirror too; thickness 0.15 at size 1.
      "(gr_text \"REV A\"\n\t\t(at 122 93 270)\n\t\t(layer \"B.SilkS\")\n\t\t(uuid \"" +
          stable_uuid(7, "drawing/1") +
          "\")\n\t\t(effects\n\t\t\t(font\n\t\t\t\t(size 1 1)\n\t\t\t\t(thickness "
          "0.15)\n\t\t\t)\n\t\t\t(justify right mirror)",
      "(gr_line\n\t\t(start 122 119)\n\t\t(end 132 119)",
      // -270 is a quarter turn: start and end in min/max order, the radius kept.
      "(gr_rect\n\t\t(start 146 91)\n\t\t(end 148 95)\n\t\t(radius 0.5)",
      "(gr_circle\n\t\t(center 137 105)\n\t\t(end 138 105)",
      "(gr_poly\n\t\t(pts\n\t\t\t(xy 153 119)\n\t\t\t(arc\n\t\t\t\t(start 154 119)\n\t\t\t\t(mid "
      "154.707107 118.707107)\n\t\t\t\t(end 155 118)\n\t\t\t)\n\t\t\t(xy 155 117)",
  };
  for (const auto& piece : expected) {
    EXPECT_NE(text.find(piece), std::string::npos) << piece;
  }
  // The turned rectangle is a polygon of four points and gives the note once.
  EXPECT_NE(text.find("(gr_poly\n\t\t(pts\n\t\t\t(xy 123.950962 116.183013)"), std::string::npos);
  ASSERT_EQ(w.notes.size(), 2u);
  EXPECT_EQ(w.notes[1].text,
            "graphic `tilted` is a turned rectangle with round corners; KiCad gets it with square "
            "ones");
  EXPECT_EQ(w.notes[1].level, NOTE_INFO);
  // Six graphics, the last one drawing/6, after the seven edge pieces.
  EXPECT_NE(text.find(stable_uuid(7, "drawing/6")), std::string::npos);
  EXPECT_EQ(text.find(stable_uuid(7, "drawing/7")), std::string::npos);
  EXPECT_LT(text.find(stable_uuid(7, "edge/7")), text.find(stable_uuid(7, "drawing/1")));
}

TEST(BoardFileTest, ZonesKeepOutsAndGroups) {
  const std::string text = write_board(4).text;
  auto read = read_kicad_board(text);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->zones.size(), 3u);
  const KicadZone& gnd = read->zones[0];
  EXPECT_EQ(gnd.layers, (std::vector<std::string>{"F.Cu"}));
  EXPECT_FALSE(gnd.layers_list);
  EXPECT_EQ(gnd.connect_pads, "yes");
  EXPECT_EQ(gnd.priority, 2u);
  EXPECT_EQ(gnd.polygons.size(), 2u) << "the outer ring, then the hole";
  EXPECT_EQ(gnd.filled_polygons.size(), 1u) << "the fill with a hole fractured to one ring";
  EXPECT_EQ(gnd.uuid, stable_uuid(7, "zone/gnd"));
  const KicadZone& vcc = read->zones[1];
  EXPECT_EQ(vcc.layers, (std::vector<std::string>{"In1.Cu", "B.Cu"}));
  EXPECT_EQ(vcc.net_name, "+3V3");
  EXPECT_EQ(vcc.connect_pads, "no");
  EXPECT_EQ(vcc.island_removal_mode, 1);
  EXPECT_EQ(vcc.name, "Power");
  const KicadZone& keepout = read->zones[2];
  EXPECT_TRUE(keepout.layers_list) << "a one-layer keep-out still writes (layers ...)";
  ASSERT_TRUE(keepout.keepout.has_value());
  EXPECT_TRUE(keepout.keepout->tracks);
  EXPECT_FALSE(keepout.keepout->vias);
  EXPECT_EQ(keepout.uuid, stable_uuid(7, "keepout/no-tracks"));
  EXPECT_NE(text.find("\t\t(filled_areas_thickness no)\n\t)\n\t(zone"), std::string::npos);
  // Without fills no filled polygons and no (fill yes).
  const std::string bare = write_board(4, 7, false).text;
  EXPECT_EQ(bare.find("filled_polygon"), std::string::npos);
  EXPECT_EQ(bare.find("(fill yes\n\t\t\t(thermal_gap"), std::string::npos);
  EXPECT_NE(text.find("(fill yes\n\t\t\t(thermal_gap"), std::string::npos);

  // U1's group: its two labels and its footprint, in byte order.
  std::vector<std::string> members{stable_uuid(7, "legend/u1/1"), stable_uuid(7, "legend/u1/2"),
                                   stable_uuid(7, "fp/u1")};
  std::sort(members.begin(), members.end());
  std::string expected = "(group \"U1 pin legends\"\n\t\t(uuid \"" +
                         stable_uuid(7, "legends/u1") + "\")\n\t\t(members";
  const auto at = text.find(expected);
  ASSERT_NE(at, std::string::npos);
  const std::string tail = text.substr(at);
  std::size_t last = 0;
  for (const auto& m : members) {
    const auto pos = tail.find(m);
    ASSERT_NE(pos, std::string::npos);
    EXPECT_GT(pos, last);
    last = pos;
  }
  EXPECT_LT(text.find("(zone"), at) << "groups come after the zones";
  // The bottom label with rotation 90 is written at 270, mirrored.
  EXPECT_NE(text.find("(gr_text \"IN\"\n\t\t(at 128 114 270)"), std::string::npos)
      << text.substr(text.find("(gr_text"), 200);
}

TEST(BoardFileTest, ReferenceTextPlacement) {
  TextEffects effects;
  effects.justify = {"left", "mirror", "top"};
  std::optional<Sexpr::At> at = Sexpr::At{3, 4, 0.0};
  bool hidden = true;
  // A legend 1 mm right of a part turned by 90: (0, 1) in the footprint, upright.
  const ReferencePlacement legend{{MM, 0}, 90, {100, 100}, false, false, 1'000'000, 150'000};
  place_reference_text(legend, true, {100, 100}, at, effects, hidden);
  EXPECT_FALSE(hidden);
  EXPECT_EQ(at, (Sexpr::At{0, 1, 0.0}));
  EXPECT_EQ(effects.justify, (std::vector<std::string>{"mirror"}));
  EXPECT_EQ(effects.thickness, 0.15);
  // Without a legend: hidden when placed, unchanged when staged.
  bool staged = false;
  place_reference_text(std::nullopt, false, {}, at, effects, staged);
  EXPECT_FALSE(staged);
  place_reference_text(std::nullopt, true, {}, at, effects, staged);
  EXPECT_TRUE(staged);

  std::vector<std::string> words{"right"};
  add_mirror_justify(words);
  add_mirror_justify(words);
  EXPECT_EQ(words, (std::vector<std::string>{"right", "mirror"}));
}

TEST(BoardFileTest, OutlineRings) {
  using kv_geom::Point;
  // A 0.5 um point near a corner is dropped; closing points within 1 um too.
  Path near_corner{{0, 0}, {}};
  near_corner.line_to({10 * MM, 0}).line_to({10 * MM, 500}).line_to({10 * MM, 10 * MM})
      .line_to({0, 10 * MM}).line_to({0, 400}).close();
  auto rings = zone_outline_polygons({near_corner}, {0, 0});
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_EQ(rings[0][0].size(), 4u);
  // A triangle with a side under 1 um gives no ring.
  Path sliver{{0, 0}, {}};
  sliver.line_to({10 * MM, 0}).line_to({10 * MM, 900}).close();
  EXPECT_TRUE(zone_outline_polygons({sliver}, {0, 0}).empty());
  // Two outers and a hole: the hole goes to the smaller one that holds it.
  Path big = testing::rect_path(0, 0, 20 * MM, 20 * MM);
  Path small = testing::rect_path(30 * MM, 0, 40 * MM, 10 * MM);
  Path hole{{32 * MM, 2 * MM}, {}};
  hole.line_to({32 * MM, 4 * MM}).line_to({34 * MM, 4 * MM}).line_to({34 * MM, 2 * MM}).close();
  rings = zone_outline_polygons({big, small, hole}, {0, 0});
  ASSERT_EQ(rings.size(), 2u);
  EXPECT_EQ(rings[0].size(), 1u);
  EXPECT_EQ(rings[1].size(), 2u);
}

TEST(BoardFileTest, ZoneWithoutOutlineGivesANote) {
  auto board = export_board(2);
  Path tiny{{0, 0}, {}};
  tiny.line_to({1, 0}).line_to({1, 1}).close();
  board.zones[1].shape.paths = {tiny};
  const ProjectLibrary project;
  BoardFileInput input(board, project);
  std::vector<KicadNote> notes;
  const std::string text = *write_kicad_pcb(input, notes);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[1].text, "zone `vcc` has no outline KiCad can take");
  EXPECT_EQ(notes[1].level, NOTE_WARNING);
  EXPECT_EQ(text.find(stable_uuid(0, "zone/vcc")), std::string::npos);
  EXPECT_EQ(text.find("\t(footprint \""), std::string::npos) << "an empty part table writes none";
}

}  // namespace
}  // namespace kv_kicad

namespace kv_kicad {
namespace {

using kv_board::testing::MM;

KicadBoard write_and_read(const kv_board::BuiltBoard& board, const ProjectLibrary& project) {
  BoardFileInput input(board, project);
  std::vector<KicadNote> notes;
  auto read = read_kicad_board(*write_kicad_pcb(input, notes));
  EXPECT_TRUE(read.has_value());
  return read ? *read : KicadBoard{};
}

TEST(BoardFileTableTest, StackupRows) {
  using Kind = kv_board::StackKind::Kind;
  auto board = testing::export_board(2);
  // Two dielectrics: core, then prepreg; a clear mask has no colour.
  board.stackup = {{"", {Kind::Mask, 0, 0, 0}, 15'000},       {"", {Kind::Copper, 0, 0, 1}, 35'000},
                   {"", {Kind::Dielectric, 0, 0, 0}, 700'000}, {"", {Kind::Dielectric, 0, 0, 0}, 800'000},
                   {"", {Kind::Copper, 0, 3, 1}, 35'000},      {"", {Kind::Mask, 1, 0, 0}, 15'000}};
  board.mask_colour = kv_model::MaskColor::clear;
  board.outline = {};
  board.cutouts.clear();
  board.parts.clear();
  board.legends.clear();
  board.designators.clear();
  const ProjectLibrary project;
  const KicadBoard read = write_and_read(board, project);
  const auto& layers = read.setup.stackup->layers;
  std::vector<std::string> dielectric_types;
  for (const auto& layer : layers) {
    if (layer.name.starts_with("dielectric")) dielectric_types.push_back(*layer.type);
    if (layer.name == "F.Mask" || layer.name == "B.Mask") {
      EXPECT_FALSE(layer.color.has_value());
    }
    if (layer.name == "F.SilkS") {
      EXPECT_EQ(layer.color, "White");
    }
  }
  EXPECT_EQ(dielectric_types, (std::vector<std::string>{"core", "prepreg"}));
  // Without an outline the origins are the page offset (an empty board centred on A4).
  EXPECT_EQ(read.setup.aux_axis_origin, (KicadPoint{149, 105}));
  EXPECT_EQ(read.setup.grid_origin, (KicadPoint{149, 105}));

  // One copper layer with a dielectric thinner than the copper: written 0.
  auto one = testing::export_board(1);
  for (auto& row : one.stackup) {
    if (row.kind.kind == Kind::Dielectric) row.thickness = 20'000;
  }
  const KicadBoard thin = write_and_read(one, project);
  for (const auto& layer : thin.setup.stackup->layers) {
    if (layer.name.starts_with("dielectric")) {
      EXPECT_EQ(layer.thickness, 0.0);
    }
  }
}

TEST(BoardFileTableTest, ZoneConnectionWords) {
  struct Row {
    kv_model::ZoneConnect connect;
    std::optional<std::string> word;
    std::uint32_t priority;
  };
  const Row rows[] = {{kv_model::ZoneConnect::thermal, std::nullopt, 0},
                      {kv_model::ZoneConnect::solid, "yes", 3},
                      {kv_model::ZoneConnect::none, "no", 0}};
  for (const Row& row : rows) {
    auto board = testing::export_board(2);
    board.zones.resize(1);
    board.zones[0].connect = row.connect;
    board.zones[0].priority = row.priority;
    const ProjectLibrary project;
    const KicadBoard read = write_and_read(board, project);
    ASSERT_EQ(read.zones.size(), 2u);  // the zone and the keep-out
    EXPECT_EQ(read.zones[0].connect_pads, row.word);
    EXPECT_EQ(read.zones[0].priority,
              row.priority ? std::optional<std::uint32_t>(row.priority) : std::nullopt);
  }
}

TEST(BoardFileTableTest, GroupsFollowBoardOrderAndWrittenFootprints) {
  auto board = testing::export_board(2);
  // A label of R1 (part 0) after U1's: groups still come in part order.
  kv_board::BoardLegend extra = board.legends[0];
  extra.part = 0;
  extra.pin = "9";
  extra.bottom = false;
  board.legends.push_back(extra);
  // A hidden label and one without a drawn text are left out.
  kv_board::BoardLegend hidden = extra;
  hidden.pin = "h";
  hidden.hidden = true;
  board.legends.push_back(hidden);
  auto project = testing::export_project();
  project.parts.erase("r1");  // R1's footprint isn't written
  BoardFileInput input(board, project);
  std::vector<KicadNote> notes;
  const std::string text = *write_kicad_pcb(input, notes);
  const auto r1 = text.find("(group \"R1 pin legends\"");
  const auto u1 = text.find("(group \"U1 pin legends\"");
  ASSERT_NE(r1, std::string::npos);
  ASSERT_NE(u1, std::string::npos);
  EXPECT_LT(r1, u1);
  const std::string r1_group = text.substr(r1, u1 - r1);
  EXPECT_NE(r1_group.find(stable_uuid(0, "legend/r1/9")), std::string::npos);
  EXPECT_EQ(r1_group.find(stable_uuid(0, "fp/r1")), std::string::npos);
  EXPECT_EQ(text.find(stable_uuid(0, "legend/r1/h")), std::string::npos);
  // A board without labels writes no groups.
  board.legends.clear();
  BoardFileInput bare(board, project);
  EXPECT_EQ(write_kicad_pcb(bare, notes)->find("(group"), std::string::npos);
}

}  // namespace
}  // namespace kv_kicad
