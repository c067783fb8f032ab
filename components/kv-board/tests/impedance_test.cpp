#include "kv-board/impedance.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <tbb/task_arena.h>
#include "kv-json/sink.hpp"
#include "kv-model/text.hpp"

namespace kv_board {
namespace {

using kv_fabs::LayerKind;
using kv_fabs::StackLayer;

template <class T>
std::string err(const std::expected<T, std::string>& r) {
  return r ? std::string("(no message)") : r.error();
}

StackLayer copper(const char* name, double t = 0.035) {
  StackLayer l;
  l.kind = LayerKind::Copper;
  l.layer = name;
  l.thickness = t;
  return l;
}
StackLayer dielectric(LayerKind kind, double t, std::optional<double> er = 4.4) {
  StackLayer l;
  l.kind = kind;
  l.thickness = t;
  l.er = er;
  return l;
}

kv_fabs::Stackup four_layer() {
  kv_fabs::Stackup s;
  s.id = "jlc7628";
  s.name = "JLC7628";
  auto pp = dielectric(LayerKind::Prepreg, 0.2104);
  pp.outer_trace = 0.18034;
  pp.inner_trace = 0.20574;
  s.layers = {copper("F.Cu"),
              pp,
              copper("In1.Cu", 0.0152),
              dielectric(LayerKind::Core, 1.065),
              copper("In2.Cu", 0.0152),
              pp,
              copper("B.Cu")};
  s.mask = kv_fabs::MaskCoat{0.0152, 0.03, 3.8, std::nullopt, std::nullopt};
  return s;
}

TEST(ImpedanceStackup, FourLayerViewsFollowTheCores) {
  const auto m = stackup_impedance_model(four_layer());
  ASSERT_EQ(m.layers.size(), 4u);
  EXPECT_TRUE(m.notes.empty());
  const auto& f = m.layers[0];
  EXPECT_EQ(f.planes, std::vector<CopperCode>{IN1_CU});
  ASSERT_EQ(f.below.size(), 1u);
  EXPECT_EQ(f.below[0].thickness, 0.18034);
  EXPECT_TRUE(f.above.empty());
  const auto& in1 = m.layers[1];
  EXPECT_EQ(in1.planes, (std::vector<CopperCode>{IN2_CU, F_CU}));
  EXPECT_EQ(in1.below[0].thickness, 1.065);
  EXPECT_EQ(in1.above[0].thickness, 0.20574);
  const auto& in2 = m.layers[2];
  EXPECT_EQ(in2.planes, (std::vector<CopperCode>{IN1_CU, B_CU}));
  EXPECT_EQ(in2.below[0].thickness, 1.065);
  EXPECT_EQ(in2.above[0].thickness, 0.20574);
  EXPECT_EQ(m.layers[3].planes, std::vector<CopperCode>{IN2_CU});
}

TEST(ImpedanceStackup, NotesInOrderAndWords) {
  kv_fabs::Stackup s;
  s.name = "Test 2L";
  s.verified = false;
  s.layers = {copper("F.Cu"), dielectric(LayerKind::Core, 1.5, std::nullopt), copper("B.Cu")};
  s.mask = kv_fabs::MaskCoat{0.0152, std::nullopt, 4.5, std::nullopt, std::nullopt};
  auto m = stackup_impedance_model(s);
  EXPECT_EQ(m.notes, (std::vector<std::string>{
                         "Test 2L: derived by Korvane, not published by the fab",
                         "εr 4.5 (typical FR-4) where Test 2L gives none",
                         "solder mask over laminate as thick as over copper (0.0152 mm): Test 2L "
                         "gives no figure"}));
  EXPECT_EQ(m.mask, (MaskCoatModel{true, 0.0152, 0.0152, 4.5}));
  EXPECT_EQ(m.layers[0].below[0].er, 4.5);

  s.note = "Derived by Korvane from the finished thickness";
  s.mask.reset();
  s.layers[1].er = 4.6;
  m = stackup_impedance_model(s);
  EXPECT_EQ(m.notes, (std::vector<std::string>{
                         "Test 2L: Derived by Korvane from the finished thickness",
                         "a typical solder mask (JLCPCB's: 0.6 mil over copper, 1.2 mil over "
                         "laminate, εr 3.8): Test 2L gives none"}));
  EXPECT_EQ(m.mask, (MaskCoatModel{true, 0.01524, 0.03048, 3.8}));

  s.mask = kv_fabs::MaskCoat{0.02, 0.03, std::nullopt, std::nullopt, std::nullopt};
  s.verified = true;
  EXPECT_EQ(stackup_impedance_model(s).notes,
            std::vector<std::string>{"solder mask εr 3.8 (JLCPCB's figure): Test 2L gives none"});
}

TEST(ImpedanceStackup, UnnamedCopperDropsOutAndOneLayerGivesNone) {
  kv_fabs::Stackup s;
  StackLayer stray = copper("L2");
  s.layers = {copper("F.Cu"), dielectric(LayerKind::Prepreg, 0.1), stray,
              dielectric(LayerKind::Core, 0.2), copper("B.Cu")};
  const auto m = stackup_impedance_model(s);
  ASSERT_EQ(m.layers.size(), 2u);
  // The stray entry becomes a slab of the run between F.Cu and B.Cu.
  EXPECT_EQ(m.layers[0].below.size(), 3u);
  s.layers[0].layer = "top";  // read as F.Cu
  EXPECT_EQ(stackup_impedance_model(s).layers[0].layer, F_CU);
  s.layers = {copper("F.Cu"), dielectric(LayerKind::Core, 1.5)};
  EXPECT_TRUE(stackup_impedance_model(s).layers.empty());
}

TEST(ImpedanceStackup, DerivedFromTheBoardAndTrimmedToItsLayers) {
  BuiltBoard board;
  board.copper_layers = {F_CU, B_CU};
  board.thickness = 1'600'000;
  const auto entry = [](StackKind::Kind kind, CopperCode layer, Coord t) {
    StackEntry e;
    e.kind.kind = kind;
    e.kind.layer = layer;
    e.thickness = t;
    return e;
  };
  board.stackup = {
      entry(StackKind::Kind::Mask, 0, 10'000), entry(StackKind::Kind::Copper, F_CU, 35'000),
      entry(StackKind::Kind::Dielectric, 0, 1'530'000),
      entry(StackKind::Kind::Copper, B_CU, 35'000), entry(StackKind::Kind::Mask, 0, 10'000)};
  const auto m = impedance_stackup(board);
  EXPECT_EQ(m.id, "nominal");
  EXPECT_EQ(m.name, "2-layer, 1.6 mm (nominal)");
  ASSERT_EQ(m.layers.size(), 2u);
  EXPECT_EQ(m.layers[0].planes, std::vector<CopperCode>{B_CU});
  EXPECT_EQ(m.layers[1].planes, std::vector<CopperCode>{F_CU});
  EXPECT_EQ(m.layers[0].below, (std::vector<DielectricSlab>{{std::nullopt, 1.53, 4.5}}));
  EXPECT_EQ(m.layers[0].copper, 0.035);
  EXPECT_EQ(m.notes.back(),
            "a typical solder mask (JLCPCB's: 0.6 mil over copper, 1.2 mil over laminate, εr 3.8)");
  EXPECT_FALSE(m.verified);
}

TEST(TraceLine, ValidationMessagesInOrder) {
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  const struct {
    TraceLine line;
    const char* message;
  } cases[] = {
      {{F_CU, 0, {}, {}}, "A track can't be 0 mm wide."},
      {{F_CU, NaN, -1.0, {}}, "A track can't be NaN mm wide."},
      {{F_CU, 0.2, std::numeric_limits<double>::infinity(), {}},
       "A pair's tracks can't be inf mm apart."},
      {{F_CU, 0.2, -0.1, 0.0}, "A pair's tracks can't be -0.1 mm apart."},
      {{F_CU, 0.2, {}, 0.0}, "Ground copper can't be 0 mm from the track."},
      {{F_CU, 50.5, {}, {}}, "Keep widths and gaps under 50 mm."},
      {{F_CU, 0.2, 0.1, 51.0}, "Keep widths and gaps under 50 mm."},
      {{F_CU, 0.01524, {}, {}}, nullptr},
      {{F_CU, 50, 50.0, 50.0}, nullptr},
  };
  for (const auto& c : cases) {
    const auto r = check_trace_line(c.line);
    if (!c.message) {
      EXPECT_TRUE(r.has_value());
    } else {
      ASSERT_FALSE(r.has_value()) << c.message;
      EXPECT_EQ(r.error(), c.message);
    }
  }
}

ImpedanceStackup two_layer() {
  kv_fabs::Stackup s;
  s.name = "2L";
  s.layers = {copper("F.Cu"), dielectric(LayerKind::Core, 0.2), copper("B.Cu")};
  s.mask = kv_fabs::MaskCoat{0.0152, 0.03, 3.8, std::nullopt, std::nullopt};
  return stackup_impedance_model(s);
}

TEST(TraceImpedance, MissingPlaneNamesAndPairRelations) {
  const auto st = two_layer();
  EXPECT_EQ(err(trace_impedance(st, {IN1_CU, 0.2, {}, {}})),
            "In1.Cu has no plane next to it on this board, so its tracks have no defined "
            "impedance.");
  EXPECT_EQ(err(line_impedance(st, {B_CU, 0.2, {}, {}})).size() > 0, true);
  EXPECT_EQ(err(line_impedance(ImpedanceStackup{}, {B_CU, 0.2, {}, {}})),
            "B.Cu has no plane next to it.");
  const auto pair = trace_impedance(st, {F_CU, 0.2, 0.15, 0.3});
  ASSERT_TRUE(pair.has_value());
  EXPECT_EQ(pair->structure, "coplanar edge-coupled microstrip");
  EXPECT_EQ(pair->z, 2 * *pair->z_odd);
  EXPECT_EQ(*pair->z_common, *pair->z_even / 2);
  EXPECT_EQ(*line_impedance(st, {F_CU, 0.2, 0.15, 0.3}), pair->z);
  EXPECT_NEAR(pair->delay, std::sqrt(pair->eeff) / 0.299792458, 1e-12);

  const auto four = stackup_impedance_model(four_layer());
  const auto strip = trace_impedance(four, {IN1_CU, 0.15, {}, {}});
  ASSERT_TRUE(strip.has_value());
  EXPECT_EQ(strip->structure, "stripline");
  std::string text;
  kv_json::CompactWriter w(text);
  write_trace_impedance(w, *strip);
  EXPECT_EQ(text.find("{\"line\":{\"layer\":\"In1.Cu\",\"width\":0.15},\"structure\":\"stripline\","
                      "\"z\":"),
            0u);
  EXPECT_EQ(text.find("zOdd"), std::string::npos);
}

TEST(WidthSearch, ReachesTheTargetAndNamesFailures) {
  const auto st = two_layer();
  const auto w = solve_track_width(st, {F_CU, 0, {}, {}}, 50);
  ASSERT_TRUE(w.has_value());
  EXPECT_NEAR(w->z, 50, 50 * 0.0002 + 1e-9);
  const auto g = solve_pair_gap(st, {F_CU, 0.2, {}, {}}, 100);
  ASSERT_TRUE(g.has_value());
  EXPECT_NEAR(g->z, 100, 100 * 0.0002 + 1e-9);

  EXPECT_EQ(err(solve_track_width(st, {F_CU, 0, {}, {}}, 1)), "No track width makes 1 Ω on F.Cu.");
  EXPECT_EQ(err(solve_track_width(st, {F_CU, 0, 0.1524, {}}, 1)),
            "No track width makes 1 Ω on F.Cu with tracks 0.152 mm apart: try another gap.");
  EXPECT_EQ(err(solve_pair_gap(st, {F_CU, 0.2, {}, {}}, 500)),
            "No gap makes 500 Ω with 0.2 mm tracks on F.Cu: change the width.");
  EXPECT_EQ(err(solve_track_width(st, {IN2_CU, 0, {}, {}}, 50)), "In2.Cu has no plane next to it.");
  EXPECT_EQ(err(solve_track_width(st, {F_CU, 0, -0.1, {}}, 90)),
            "A pair's tracks can't be -0.1 mm apart.");
}

TEST(SizeForTarget, NarrowPairsWidenAndLoneTracksGetANote) {
  const auto st = two_layer();
  const auto lone = size_for_target(st, {F_CU, 0, {}, {}}, 90, 2.0);
  ASSERT_TRUE(lone.has_value());
  const double w = lone->impedance.line.width;
  EXPECT_EQ(w, std::round(w * 1000) / 1000);
  EXPECT_EQ(*lone->note, kv_model::plain_decimal(w) +
                             " mm is under the process's recommended 2 mm track: ask the fab, or "
                             "choose a thicker dielectric.");
  const auto free = solve_track_width(st, {F_CU, 0, 0.127, {}}, 100);
  ASSERT_TRUE(free.has_value());
  const double wider = std::round(free->line.width * 1000) / 1000 + 0.02;
  const auto pair = size_for_target(st, {F_CU, 0, 0.127, {}}, 100, wider);
  ASSERT_TRUE(pair.has_value());
  EXPECT_EQ(pair->impedance.line.width, wider);
  EXPECT_NEAR(pair->impedance.z, 100, 0.2);
  ASSERT_TRUE(pair->note.has_value());
  EXPECT_EQ(pair->note->find("At 0.127 mm apart the tracks would be "), 0u);
  const std::string w_text = kv_model::plain_decimal(wider);
  EXPECT_NE(pair->note->find(", under the process's recommended " + w_text + " mm, so they're " +
                             w_text + " mm and " +
                             kv_model::plain_decimal(*pair->impedance.line.gap) + " mm apart."),
            std::string::npos);
}

TEST(Presets, TableTextsAndGapRounding) {
  const auto& p = impedance_presets();
  ASSERT_EQ(p.size(), 3u);
  EXPECT_STREQ(p[0].about,
               "USB 2.0 data pairs (D+ and D\u2212): 90 \u03a9 differential, \u00b115%");
  const auto st = two_layer();
  const struct {
    double clearance;
    double gap;
  } cases[] = {{0.1, 0.127}, {0.2, 0.2}, {0.1501, 0.151}, {0.1500000001, 0.15}};
  for (const auto& c : cases) {
    const auto o = preset_sizing(st, p[1], st.layers[0], false, 0.1, c.clearance, nullptr);
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(*o->impedance.line.gap, c.gap) << c.clearance;
  }
  const auto cop = preset_sizing(st, p[2], st.layers[0], true, 0.1, 0.2, nullptr);
  ASSERT_TRUE(cop.has_value());
  EXPECT_EQ(*cop->impedance.line.ground, 0.3);
  EXPECT_EQ(*cop->note,
            "Pour ground on F.Cu 0.3 mm beside the tracks (the class's clearance) for this.");
  const auto poured = [](CopperCode) { return std::optional<double>(0.25); };
  const auto plain = preset_sizing(st, p[2], st.layers[0], false, 0.1, 0.2, poured);
  EXPECT_FALSE(plain->recommended);
  EXPECT_EQ(*plain->note,
            "F.Cu's pour runs beside the tracks, which lowers this: use the coplanar sizes.");
}

TEST(Presets, OneAndManyThreadsGiveTheSameTable) {
  const auto st = two_layer();
  const auto table = [&](int threads) {
    clear_field_cache();
    std::string text;
    kv_json::CompactWriter w(text);
    tbb::task_arena(threads).execute([&] {
      const auto reports = preset_sizings(st, 0.1, 0.15, nullptr);
      EXPECT_EQ(reports.size(), 3u);
      for (const auto& r : reports) {
        EXPECT_EQ(r.options.size(), 4u) << r.id;
        write_preset_report(w, r);
      }
    });
    return text;
  };
  EXPECT_EQ(table(1), table(16));
  EXPECT_TRUE(preset_sizings(ImpedanceStackup{}, 0.1, 0.15, nullptr)[0].options.empty());
}

}  // namespace
}  // namespace kv_board

namespace kv_board {
namespace {

BuiltBoard class_board() {
  BuiltBoard b;
  b.classes.resize(4);
  b.classes[0].name = "Default";
  b.classes[1].name = "HS";
  b.classes[1].pair = PairRules{200'000, 150'000};
  b.classes[2].name = "usb";  // a lone-track class: no inferred target
  b.classes[3].name = "USB_D";
  b.classes[3].pair = PairRules{200'000, 150'000};
  b.nets = {{"GND", 0}, {"usb_dp", 1}, {"usb_dn", 1}, {"X", 2}};
  b.recommended.clearance = 150'000;
  return b;
}

TEST(ClassTargets, UsbInferenceAndOwnTargets) {
  BuiltBoard b = class_board();
  const std::string note = "USB 2.0's 90 Ω, as its nets' names say; the class sets none";
  EXPECT_FALSE(class_impedance_target(b, 0).has_value());
  ASSERT_TRUE(class_impedance_target(b, 1).has_value());
  EXPECT_EQ(class_impedance_target(b, 1)->target, 90);
  EXPECT_EQ(class_impedance_target(b, 1)->note, note);
  EXPECT_FALSE(class_impedance_target(b, 2).has_value());
  EXPECT_EQ(class_impedance_target(b, 3)->note, note);
  b.classes[3].pair_impedance = 85;
  EXPECT_EQ(class_impedance_target(b, 3)->target, 85);
  EXPECT_FALSE(class_impedance_target(b, 3)->note.has_value());
  b.classes[0].impedance = 50;
  EXPECT_EQ(class_impedance_target(b, 0)->target, 50);
}

TEST(ClassTargets, LayersAndPourClearance) {
  BuiltBoard b = class_board();
  BoardTrack t;
  t.net = 1;
  t.layer = B_CU;
  b.tracks.push_back(t);
  t.layer = F_CU;
  b.tracks.push_back(t);
  b.tracks.push_back(t);
  EXPECT_EQ(class_track_layers(b, 1), (std::vector<CopperCode>{F_CU, B_CU}));
  EXPECT_TRUE(class_track_layers(b, 0).empty());
  BoardZone own;
  own.layers = {F_CU};
  own.net = 2;  // the class's own net
  own.clearance = 500'000;
  b.zones = {own};
  EXPECT_FALSE(pour_clearance(b, F_CU, 1).has_value());
  BoardZone ground = own;
  ground.net = 0;
  ground.clearance = 100'000;
  b.zones.push_back(ground);
  b.classes[1].clearance = 120'000;
  EXPECT_EQ(pour_clearance(b, F_CU, 1), 0.15);  // raised to the board's recommendation
  EXPECT_FALSE(pour_clearance(b, B_CU, 1).has_value());
}

}  // namespace
}  // namespace kv_board
