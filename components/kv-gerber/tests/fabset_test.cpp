// A fab set's files: their kind from the first characters and name, their layer from the
// name, and the layers the copper check, the preview and the verification take from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv-gerber/excellon_writer.hpp"
#include "kv-gerber/fabset.hpp"
#include "kv-gerber/gerber_reader.hpp"
#include "kv-gerber/gerber_writer.hpp"

namespace kv_gerber {
namespace {

constexpr Coord FABSET_MM = 1'000'000;
const kv_geom::ArcTolerance FABSET_TOL{.max_error = 200, .outside = false};

TEST(FabSet, SniffFabFile) {
  struct Case {
    std::string name;
    std::string content;
    FabFileKind kind;
  };
  const std::string far_fs =
      "G04 comment*\n%ADD10C,0.1*%\n" + std::string(5000, 'x') + "\n%FSLAX46Y46*%\n";
  const std::string far_no_percent =
      "G04 comment*\n" + std::string(5000, 'x') + "\n%FSLAX46Y46*%\n";
  // 4,096 characters of two bytes each: "%FS" right after them is beyond the head.
  std::string wide;
  for (int i = 0; i < 4096; ++i) wide += "\xc3\xa9";
  const Case cases[] = {
      {"a.gbr", "%FSLAX46Y46*%\n", FabFileKind::Gerber},
      {"a.gbr", "G04 x*\n%MOMM*%\n", FabFileKind::Gerber},
      {"a.gbr", far_fs, FabFileKind::Gerber},              // G04 first and a "%" in the head
      {"a.gbr", "G04 only*\nD10*\n", FabFileKind::Other},  // no "%" at all
      {"a.gbr", wide + "%FSLAX46Y46*%", FabFileKind::Other},
      {"a.gbr", wide.substr(2) + "%FSLAX46Y46*%", FabFileKind::Other},
      {"a.gbr", wide.substr(8) + "%FS", FabFileKind::Gerber},
      {"a.drl", "\n  \n%\nM48\nT1C0.8\n", FabFileKind::Excellon},
      {"a.drl", "  M48  \n", FabFileKind::Excellon},
      {"a.drl", "; drill\n; more\nM48\n", FabFileKind::Excellon},
      {"a.drl", "G90\nT1C0.8\nX1Y1\n", FabFileKind::Other},
      {"a.drl", "G90\nM48\n", FabFileKind::Other},
      {"netlist.ipc", "317GND  X1\n999\n", FabFileKind::Ipc356},
      {"netlist.txt", "317GND  X1\n999\n", FabFileKind::Other},
      {"NET.D356", "999\n", FabFileKind::Ipc356},
      {"n.356", "x\n999\n", FabFileKind::Ipc356},
      {"n.ipc356", "999\n", FabFileKind::Ipc356},
      {"n.ipc", " 999\n", FabFileKind::Other},  // lines are taken as they are
      {"n.txt", "P  JOB   board\n327VCC X1\n", FabFileKind::Ipc356},
      {"n.txt", "P JOBboard\n367VCC X1\n", FabFileKind::Ipc356},
      {"n.txt", "P  CODE 00\nC IPC-D-356A\n", FabFileKind::Ipc356},
      {"n.txt", "P  CODE 00\n", FabFileKind::Other},
      {"n.txt", " P  CODE 00\n327\n", FabFileKind::Other},
      {"n.txt", "", FabFileKind::Other},
      {"x.gbr", far_no_percent, FabFileKind::Other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.content.substr(0, 40));
    EXPECT_EQ(sniff_fab_file(c.name, c.content), c.kind);
  }
}

TEST(FabSet, RecogniseNames) {
  using K = NameRoleKind;
  struct Case {
    std::string name;
    NameRole role;
  };
  const Case cases[] = {
      {"board-NPTH.drl", {K::NonPlatedDrill, 0, 0}},
      {"board.GBL", {K::BottomCopper, 0, 0}},
      {"board.gtl", {K::TopCopper, 0, 0}},
      {"board.gts", {K::SolderMask, 0, 0}},
      {"board.gbs", {K::SolderMask, 1, 0}},
      {"board.gto", {K::Silkscreen, 0, 0}},
      {"board.gbo", {K::Silkscreen, 1, 0}},
      {"board.gtp", {K::Paste, 0, 0}},
      {"board.gbp", {K::Paste, 1, 0}},
      {"board.gko", {K::BoardOutline, 0, 0}},
      {"board.gm1", {K::BoardOutline, 0, 0}},
      {"board.gml", {K::BoardOutline, 0, 0}},
      {"board.GM", {K::BoardOutline, 0, 0}},
      {"board.drl", {K::Drill, 0, 0}},
      {"board.xln", {K::Drill, 0, 0}},
      {"board.txt", {K::Drill, 0, 0}},
      {"board.drd", {K::Drill, 0, 0}},
      {"board.exc", {K::Drill, 0, 0}},
      {"F_Cu.gtl.gbl", {K::BottomCopper, 0, 0}},  // the extension decides first
      {"board-B_Cu.gbr", {K::BottomCopper, 0, 0}},
      {"board-F.Cu.gbr", {K::TopCopper, 0, 0}},
      {"board-In2_Cu.gbr", {K::InnerCopper, 0, 2}},
      {"main-In1_Cu.gbr", {K::Unrecognised, 0, 0}},
      {"main-In1_Cu-F_Mask.gbr", {K::Unrecognised, 0, 0}},  // no further word is tried
      {"layer.g2", {K::InnerCopper, 0, 2}},
      {"layer.g1l", {K::InnerCopper, 0, 1}},
      {"layer.g2l", {K::InnerCopper, 0, 1}},
      {"layer.g3l", {K::InnerCopper, 0, 2}},
      {"layer.g0l", {K::InnerCopper, 0, 1}},
      {"layer.g4294967295", {K::InnerCopper, 0, 4294967295u}},
      {"layer.g4294967296", {K::Unrecognised, 0, 0}},
      {"layer.gx", {K::Unrecognised, 0, 0}},
      {"layer.gx-f_silk", {K::Silkscreen, 0, 0}},
      {"f_silk.gx", {K::Silkscreen, 0, 0}},
      {"layer.g", {K::Unrecognised, 0, 0}},
      {"board-F_Mask.gbr", {K::SolderMask, 0, 0}},
      {"board-B.Mask.gbr", {K::SolderMask, 1, 0}},
      {"board-B_Silk.gbr", {K::Silkscreen, 1, 0}},
      {"board-F.Paste.gbr", {K::Paste, 0, 0}},
      {"board-B_Paste.gbr", {K::Paste, 1, 0}},
      {"board-Edge_Cuts.gbr", {K::BoardOutline, 0, 0}},
      {"board-Edge.Cuts.gm1x", {K::BoardOutline, 0, 0}},
      {"README", {K::Unrecognised, 0, 0}},
      {"", {K::Unrecognised, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recognise_fab_set(c.name), c.role);
  }
}

TEST(FabSet, RolesFromNames) {
  using K = NameRoleKind;
  struct Case {
    NameRole name;
    std::uint32_t layers;
    FileRole role;
  };
  const Case cases[] = {
      {{K::TopCopper, 0, 0}, 4, {RoleKind::Copper, 0, 1, 0}},
      {{K::BottomCopper, 0, 0}, 2, {RoleKind::Copper, 0, 2, 0}},
      {{K::BottomCopper, 0, 0}, 1, {RoleKind::Copper, 0, 2, 0}},
      {{K::BottomCopper, 0, 0}, 0, {RoleKind::Copper, 0, 2, 0}},
      {{K::BottomCopper, 0, 0}, 6, {RoleKind::Copper, 0, 6, 0}},
      {{K::InnerCopper, 0, 2}, 4, {RoleKind::Copper, 0, 3, 0}},
      {{K::SolderMask, 1, 0}, 4, {RoleKind::SolderMask, 1, 0, 0}},
      {{K::Silkscreen, 0, 0}, 4, {RoleKind::Silkscreen, 0, 0, 0}},
      {{K::Paste, 1, 0}, 4, {RoleKind::Paste, 1, 0, 0}},
      {{K::BoardOutline, 0, 0}, 4, {RoleKind::BoardOutline, 0, 0, 0}},
      {{K::Drill, 0, 0}, 4, {RoleKind::Other, 0, 0, 0}},
      {{K::NonPlatedDrill, 0, 0}, 4, {RoleKind::Other, 0, 0, 0}},
      {{K::Unrecognised, 0, 0}, 4, {RoleKind::Other, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(file_role_from_name(c.name, c.layers), c.role);
}

// ---------------------------------------------------------------------------------------
// A hand-made two-layer board written by the package's writers and read back

GerberHeader header(FileFunction function, bool negative = false) {
  GerberHeader h;
  h.title = "Board";
  h.software_version = "0.1.0";
  h.file_function = std::move(function);
  h.negative = negative;
  return h;
}

struct Pad {
  std::string designator, pin, net;
  Point at;
  bool through;
};

const std::vector<Pad> PADS = {
    {"R1", "1", "GND", {5 * FABSET_MM, 10 * FABSET_MM}, false},
    {"R1", "2", "VCC", {8 * FABSET_MM, 10 * FABSET_MM}, false},
    {"J1", "1", "GND", {20 * FABSET_MM, 10 * FABSET_MM}, true},
    {"J1", "2", "VCC", {22'540'000, 10 * FABSET_MM}, true},
};
const Point VIA{12 * FABSET_MM, 5 * FABSET_MM};

ObjectAttributes pin_attributes(const Pad& p) {
  ObjectAttributes a;
  a.net = p.net;
  a.pin = PinAttribute{p.designator, p.pin, {}};
  return a;
}

ObjectAttributes net_attribute(std::string net) {
  ObjectAttributes a;
  a.net = std::move(net);
  return a;
}

std::string copper_file(std::uint32_t layer, bool with_bottom_track) {
  const bool top = layer == 1;
  auto w = GerberWriter::new_(
      header(FileFunction::copper(layer, top ? CopperSide::Top : CopperSide::Bot)), false, true);
  EXPECT_TRUE(w);
  for (const Pad& p : PADS) {
    if (!top && !p.through) continue;
    const auto shape =
        p.through ? GerberPadShape::circle(1'700'000) : GerberPadShape::rectangle(FABSET_MM, 1'200'000);
    const auto function = p.through ? AperFunction::of(AperKind::ComponentPad)
                                    : AperFunction::smd_pad(PadDefinition::CuDef);
    auto r = w->add_pad(shape, p.at, 0.0, function, pin_attributes(p));
    EXPECT_TRUE(r) << r.error().text();
  }
  EXPECT_TRUE(w->add_pad(GerberPadShape::circle(600'000), VIA, 0.0,
                         AperFunction::of(AperKind::ViaPad), net_attribute("GND")));
  const AperFunction track = AperFunction::of(AperKind::Conductor);
  if (top) {
    EXPECT_TRUE(w->add_segment(PADS[0].at, VIA, 250'000, track, net_attribute("GND")));
    EXPECT_TRUE(
        w->add_segment(PADS[1].at, {8 * FABSET_MM, 15 * FABSET_MM}, 250'000, track, net_attribute("VCC")));
    EXPECT_TRUE(w->add_segment({8 * FABSET_MM, 15 * FABSET_MM}, {22'540'000, 15 * FABSET_MM}, 250'000, track,
                               net_attribute("VCC")));
    EXPECT_TRUE(
        w->add_segment({22'540'000, 15 * FABSET_MM}, PADS[3].at, 250'000, track, net_attribute("VCC")));
  } else if (with_bottom_track) {
    EXPECT_TRUE(w->add_segment(VIA, {20 * FABSET_MM, 5 * FABSET_MM}, 250'000, track, net_attribute("GND")));
    EXPECT_TRUE(
        w->add_segment({20 * FABSET_MM, 5 * FABSET_MM}, PADS[2].at, 250'000, track, net_attribute("GND")));
  }
  return write_gerber(std::move(*w));
}

std::string outline_file(Coord width = 30 * FABSET_MM) {
  auto w = GerberWriter::new_(header(FileFunction::profile(false)), false, true);
  EXPECT_TRUE(w);
  const Point c[] = {{0, 0}, {width, 0}, {width, 20 * FABSET_MM}, {0, 20 * FABSET_MM}, {0, 0}};
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(w->add_segment(c[i], c[i + 1], 100'000, AperFunction::of(AperKind::Profile), {}));
  return write_gerber(std::move(*w));
}

std::string mask_file(bool negative) {
  auto w =
      GerberWriter::new_(header(FileFunction::soldermask(BoardSide::Top), negative), false, true);
  EXPECT_TRUE(w);
  for (const Pad& p : PADS)
    EXPECT_TRUE(w->add_pad(GerberPadShape::circle(2 * FABSET_MM), p.at, 0.0,
                           AperFunction::with_text(AperKind::Other, "Opening"), {}));
  return write_gerber(std::move(*w));
}

std::string drill_file() {
  auto w = ExcellonWriter::new_(header(FileFunction::plated_drill(1, 2, DrillSpan::Through)), false,
                                false);
  EXPECT_TRUE(w);
  EXPECT_TRUE(w->add_hole(VIA.x, VIA.y, 300'000, AperFunction::via_drill()));
  for (const Pad& p : PADS) {
    if (p.through) {
      EXPECT_TRUE(w->add_hole(p.at.x, p.at.y, FABSET_MM, AperFunction::component_drill(false)));
    }
  }
  return write_excellon(std::move(*w));
}

std::string netlist_file() {
  TestNetlist n;
  n.job = "board";
  for (const Pad& p : PADS) {
    TestPoint t;
    t.net = p.net;
    t.designator = p.designator;
    t.pin = p.pin;
    if (!p.through) t.access = 1;
    if (p.through) t.hole = TestHole{FABSET_MM, true};
    t.x = p.at.x;
    t.y = p.at.y;
    t.size_x = t.size_y = FABSET_MM;
    n.points.push_back(t);
  }
  TestPoint via;
  via.net = "GND";
  via.mid_point = true;
  via.hole = TestHole{300'000, true};
  via.x = VIA.x;
  via.y = VIA.y;
  n.points.push_back(via);
  auto text = write_ipc356(n, "0.1.0");
  EXPECT_TRUE(text);
  return *text;
}

ReadBackFile gerber_member(const std::string& name, const std::string& text, FileRole role) {
  auto image = read_gerber(text);
  EXPECT_TRUE(image) << image.error().text();
  return {name, std::move(*image), role};
}

FabSet written_set(bool with_bottom_track, bool with_netlist) {
  FabSet set;
  set.push_back(gerber_member("board-F_Cu.gbr", copper_file(1, true), {RoleKind::Copper, 0, 1, 0}));
  set.push_back(gerber_member("board-B_Cu.gbr", copper_file(2, with_bottom_track),
                              {RoleKind::Copper, 0, 2, 0}));
  set.push_back(
      gerber_member("board-F_Mask.gbr", mask_file(true), {RoleKind::SolderMask, 0, 0, 0}));
  set.push_back(
      gerber_member("board-Edge_Cuts.gbr", outline_file(), {RoleKind::BoardOutline, 0, 0, 0}));
  auto drill = read_excellon(drill_file());
  EXPECT_TRUE(drill) << drill.error().text();
  set.push_back({"board-PTH.drl", std::move(*drill), {RoleKind::Drill, 1, 1, 2}});
  if (with_netlist) {
    const std::string text = netlist_file();
    EXPECT_EQ(sniff_fab_file("board.ipc", text), FabFileKind::Ipc356);
    auto netlist = read_ipc356(text);
    EXPECT_TRUE(netlist) << netlist.error().text();
    set.push_back({"board.ipc", std::move(*netlist), {RoleKind::Netlist, 0, 0, 0}});
  }
  return set;
}

TEST(FabSet, WrittenBoardReadsBackClean) {
  for (const bool with_netlist : {true, false}) {
    SCOPED_TRACE(with_netlist ? "netlist" : "pad attributes");
    const FabSet set = written_set(true, with_netlist);
    auto points = fab_set_net_points(set, FABSET_TOL);
    ASSERT_TRUE(points) << points.error().text();
    // Pads of both outer layers without the netlist (J1's on both, the via's on both).
    EXPECT_EQ(points->size(), with_netlist ? 5u : 2u + 2 + 1 + 2 + 1);
    auto report = check_fab_set_copper(set, FABSET_TOL);
    ASSERT_TRUE(report) << report.error().text();
    EXPECT_EQ(*report, CopperReport{});
  }
  // The same board without its bottom track splits GND, and the report says where.
  auto broken = check_fab_set_copper(written_set(false, true), FABSET_TOL);
  ASSERT_TRUE(broken);
  ASSERT_EQ(broken->split_nets.size(), 1u);
  EXPECT_EQ(broken->split_nets[0].net, "GND");
  EXPECT_EQ(broken->split_nets[0].groups,
            (std::vector<std::vector<std::string>>{{"", "R1-1"}, {"J1-1"}}));
  EXPECT_TRUE(broken->shorts.empty());
}

TEST(FabSet, KnownAreasStandInForTheImages) {
  const FabSet set = written_set(true, true);
  const FabSet broken = written_set(false, true);
  ASSERT_EQ(set.size(), broken.size());
  // Areas by file index: the intact set's, and the set without its bottom track.
  std::vector<std::optional<GerberResult<PolygonSet>>> own(set.size()), cut(set.size());
  for (std::size_t i = 0; i < set.size(); ++i) {
    if (set[i].role.kind != RoleKind::Copper) continue;
    own[i].emplace(image_geometry(std::get<GerberImage>(set[i].content), FABSET_TOL));
    cut[i].emplace(image_geometry(std::get<GerberImage>(broken[i].content), FABSET_TOL));
  }
  const auto pointers = [](const auto& areas) {
    std::vector<const GerberResult<PolygonSet>*> out;
    for (const auto& a : areas) out.push_back(a ? &*a : nullptr);
    return out;
  };
  const auto own_known = pointers(own);
  auto report = check_fab_set_copper(set, FABSET_TOL, own_known);
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_EQ(*report, CopperReport{});
  // The known areas are taken as given, not worked out again: the broken board's
  // areas over the intact files give the broken board's report.
  const auto cut_known = pointers(cut);
  report = check_fab_set_copper(set, FABSET_TOL, cut_known);
  ASSERT_TRUE(report);
  EXPECT_EQ(*report, *check_fab_set_copper(broken, FABSET_TOL));
  ASSERT_EQ(report->split_nets.size(), 1u);
  // A span shorter than the set leaves the rest to the images.
  report = check_fab_set_copper(set, FABSET_TOL, std::span(cut_known).first(1));
  ASSERT_TRUE(report);
  EXPECT_EQ(*report, CopperReport{});
  // A known failure is the check's failure.
  const GerberResult<PolygonSet> failed = std::unexpected(GerberError::invalid("no area"));
  std::vector<const GerberResult<PolygonSet>*> failing = own_known;
  for (std::size_t i = 0; i < set.size(); ++i)
    if (failing[i]) {
      failing[i] = &failed;
      break;
    }
  report = check_fab_set_copper(set, FABSET_TOL, failing);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().text(), GerberError::invalid("no area").text());
}

TEST(FabSet, PadPointLabels) {
  const FabSet set = written_set(true, false);
  auto points = fab_set_net_points(set, FABSET_TOL);
  ASSERT_TRUE(points);
  ASSERT_GE(points->size(), 5u);
  EXPECT_EQ((*points)[0],
            (NetPoint{"GND", "R1-1", std::pair("R1", "1"), NetPointAccess::on(1), PADS[0].at}));
  EXPECT_EQ((*points)[4].label, "ViaPad at (12 mm, 5 mm)");
  EXPECT_FALSE((*points)[4].pin);
  EXPECT_EQ(points->back().access, NetPointAccess::on(2));
}

TEST(FabSet, LayersAndPrecedence) {
  FabSet set = written_set(true, true);
  // A second outline, narrower, after the first: the first wins everywhere.
  set.push_back(
      gerber_member("second.gko", outline_file(10 * FABSET_MM), {RoleKind::BoardOutline, 0, 0, 0}));
  auto outline = fab_set_outline(set, FABSET_TOL);
  ASSERT_TRUE(outline && *outline);
  EXPECT_EQ((*outline)->bounds(), (Rect{0, 0, 30 * FABSET_MM, 20 * FABSET_MM}));
  auto layers = fab_set_preview_layers(set, FABSET_TOL);
  ASSERT_TRUE(layers) << layers.error().text();
  EXPECT_EQ(layers->outline.bounds(), (Rect{0, 0, 30 * FABSET_MM, 20 * FABSET_MM}));
  ASSERT_TRUE(layers->top_mask);
  EXPECT_FALSE(layers->bottom_mask);
  EXPECT_TRUE(layers->top_silk.empty());
  EXPECT_EQ(layers->top_mask->size(), 4u);  // a negative mask's image is its openings
  EXPECT_EQ(layers->holes.size(), 3u);
  EXPECT_FALSE(layers->bottom_copper.empty());

  // A positive mask: the openings are the outline less the image.
  FabSet positive = written_set(true, true);
  positive[2] =
      gerber_member("board-F_Mask.gbr", mask_file(false), {RoleKind::SolderMask, 0, 0, 0});
  auto pos = fab_set_preview_layers(positive, FABSET_TOL);
  ASSERT_TRUE(pos);
  ASSERT_TRUE(pos->top_mask);
  ASSERT_EQ(pos->top_mask->size(), 1u);
  EXPECT_EQ(pos->top_mask->polygons[0].holes.size(), 4u);
  // ... and without an outline they are empty.
  positive.erase(positive.begin() + 3);
  pos = fab_set_preview_layers(positive, FABSET_TOL);
  ASSERT_TRUE(pos && pos->top_mask);
  EXPECT_TRUE(pos->top_mask->empty());
  EXPECT_FALSE(fab_set_outline(positive, FABSET_TOL).value());

  // Two copper files of layer 1 both stay in the copper check's list, in set order.
  FabSet twice = written_set(true, true);
  twice.insert(twice.begin(),
               gerber_member("extra.gtl", copper_file(2, false), {RoleKind::Copper, 0, 1, 0}));
  auto copper = fab_set_copper_layers(twice, FABSET_TOL);
  ASSERT_TRUE(copper);
  ASSERT_EQ(copper->size(), 3u);
  EXPECT_EQ((*copper)[0].first, 1u);
  EXPECT_EQ((*copper)[1].first, 1u);
  EXPECT_EQ((*copper)[2].first, 2u);
  EXPECT_EQ((*copper)[0].second, *image_geometry(*read_gerber(copper_file(2, false)), FABSET_TOL));
}

TEST(FabSet, NetPointAccessBeyondTheCopper) {
  // A netlist point with access 4 on a two-layer board is looked for on layer 2.
  FabSet set = written_set(true, true);
  Ipc356File& netlist = std::get<Ipc356File>(set.back().content);
  for (TestPoint& t : netlist.points)
    if (t.designator == "J1") t.access = 4;
  auto report = check_fab_set_copper(set, FABSET_TOL);
  ASSERT_TRUE(report);
  EXPECT_EQ(*report, CopperReport{});
  // Moved off layer 2's copper, J1-1 is off copper.
  for (TestPoint& t : netlist.points)
    if (t.designator == "J1" && t.pin == "1") t.y += 3 * FABSET_MM;
  report = check_fab_set_copper(set, FABSET_TOL);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->off_copper, (std::vector<std::string>{"J1-1"}));
  // Without copper files every Layer access becomes layer 0 and nothing is on copper.
  FabSet bare;
  bare.push_back(set.back());
  report = check_fab_set_copper(bare, FABSET_TOL);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->off_copper.size(), 5u);
  auto points = fab_set_net_points(bare, FABSET_TOL);
  ASSERT_TRUE(points);
  // The writer puts a net's mid-points first: the via leads.
  const std::vector<TestPoint>& tp = netlist.points;
  EXPECT_EQ((*points)[0],
            (NetPoint{"GND", "", std::nullopt, NetPointAccess::all_layers(), {tp[0].x, tp[0].y}}));
  EXPECT_EQ(
      (*points)[1],
      (NetPoint{"GND", "J1-1", std::pair("J1", "1"), NetPointAccess::on(4), {tp[1].x, tp[1].y}}));
}

}  // namespace
}  // namespace kv_gerber
