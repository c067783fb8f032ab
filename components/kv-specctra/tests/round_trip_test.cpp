#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "import_fixture.hpp"
#include "kv-specctra/design.hpp"
#include "kv-specctra/import.hpp"
#include "kv-specctra/names.hpp"
#include "kv-specctra/routes.hpp"
#include "kv-specctra/sexpr.hpp"

namespace kv_specctra {
namespace {

// Names from outside the program (net, footprint, class and keep-out names) are cleaned
// and quoted as the writer writes them; each must read back as one atom equal to the
// cleaned name, never as the router's own elements.
TEST(SpecctraNameRoundTrip, HostileNamesStayOneToken) {
  const std::string names[] = {
      "GND", "+5V", "a b", "\xC2\xB5" "A", "", "x\") (wire (path F.Cu 1 0 0 9 9)) (net \"y",
      "tab\there", "line\nfeed", "(", ")", "\"", "\"\"", "a\"b\"c", "nul\x01", "\xC2\x85",
      "\xE2\x80\xA8sep", "Via[0-1]_600:300_um", "@1",
  };
  for (const std::string& raw : names) {
    const std::string cleaned = clean_name(raw);
    EXPECT_EQ(cleaned.find('"'), std::string::npos);
    for (const std::string& token : {quote_token(cleaned), quote_pin(cleaned)}) {
      const std::string file =
          "(pcb (parser (string_quote \") (space_in_quoted_tokens on)) (net " + token + "))";
      auto tree = parse_specctra_sexpr(file);
      ASSERT_TRUE(tree) << tree.error() << "\n" << file;
      const auto net = tree->root().find("net");
      ASSERT_TRUE(net);
      ASSERT_EQ(net->size(), 2u) << file;
      EXPECT_EQ(net->item(1).text(), cleaned) << file;
    }
  }
  // Without the clean-up the quote in the name would end the token early.
  auto broken = parse_specctra_sexpr("(pcb (net " + quote_token(names[5]) + "))");
  ASSERT_TRUE(broken);
  EXPECT_TRUE(broken->root().find("wire"));
  auto sound = parse_specctra_sexpr("(pcb (net " + quote_token(clean_name(names[5])) + "))");
  ASSERT_TRUE(sound);
  EXPECT_FALSE(sound->root().find("wire"));
}

TEST(SpecctraSessionFixture, FreeroutingFormReads) {
  std::ifstream in(std::string(KV_TEST_DATA_DIR) + "/freerouting.ses", std::ios::binary);
  ASSERT_TRUE(in);
  std::stringstream text;
  text << in.rdbuf();
  auto routes = read_specctra_session(text.str());
  ASSERT_TRUE(routes) << routes.error();
  ASSERT_EQ(routes->wires.size(), 3u);
  EXPECT_EQ(routes->wires[0].net, "GND");
  EXPECT_EQ(routes->wires[0].width, 200'000);
  EXPECT_TRUE(routes->wires[0].fixed);
  EXPECT_EQ(routes->wires[0].points,
            (std::vector<kv_geom::Point>{{10'000'000, 20'000'000}, {15'000'000, 20'000'000}}));
  EXPECT_EQ(routes->wires[1].layer, "B.Cu");
  EXPECT_EQ(routes->wires[1].points.size(), 2u);
  EXPECT_EQ(routes->wires[2].net, "+5V");
  EXPECT_EQ(routes->wires[2].points.size(), 3u);
  ASSERT_EQ(routes->vias.size(), 1u);
  EXPECT_EQ(routes->vias[0].padstack, "Via[0-1]_600:300_um");
  EXPECT_EQ(routes->vias[0].x, 15'000'000);
  EXPECT_FALSE(routes->vias[0].fixed);
  EXPECT_EQ(routes->padstacks.at("Via[0-1]_600:300_um"), 600'000);
  EXPECT_TRUE(routes->notes.empty());
}

// Eight nets with awkward names between two columns of parts, each routed: one by hand,
// one locked, the rest by the router (one with an arc, one through two vias). Written
// with the router's own copper, read back as a routed design and imported, the hand-made
// copper is kept, the router's comes back on its nets and layers, and the board stays
// connected with no new finding.
TEST(SpecctraRoundTrip, RoutedDesignComesBackOnItsNets) {
  using kv_model::ResolvedXy;
  using testing::layout_track;
  const std::vector<std::string> names = {"+5V",
                                          "a b",
                                          "\xC2\xB5"
                                          "A",
                                          "x\"y",
                                          "x'y",
                                          "",
                                          "unnamed",
                                          "GND"};
  testing::BoardBuilder builder;
  builder.thickness(1.6);
  const double rows[] = {12, 4, -4, -12};
  std::vector<kv_model::ResolvedTrack> tracks;
  for (std::size_t r = 0; r < 4; ++r) {
    const std::string left = "l" + std::to_string(r), right = "q" + std::to_string(r);
    const double y = rows[r];
    builder.part(testing::two_pad_part(left)).part(testing::two_pad_part(right));
    builder.place(left, -10, y).place(right, 10, y);
    const std::string& upper = names[2 * r];
    const std::string& lower = names[2 * r + 1];
    builder.net(upper, {{left, "1"}, {right, "1"}}).net(lower, {{left, "2"}, {right, "2"}});
    tracks.push_back(layout_track("u" + std::to_string(r), upper,
                                  {{-11, y}, {-11, y + 2}, {9, y + 2}, {9, y}}, true));
    tracks.push_back(layout_track("d" + std::to_string(r), lower,
                                  {{-9, y}, {-9, y - 2}, {11, y - 2}, {11, y}}, true));
  }
  kv_board::BoardInput input = builder.input();
  tracks[0].auto_routed = false;  // +5V by hand
  tracks[1].locked = true;        // a b locked
  // The micro-amp net bows up over an arc.
  tracks[2].path = {ResolvedXy{-11, 4}, ResolvedXy{-11, 6},
                    kv_model::ResolvedTrackArc{{-1, 7}, {9, 6}}, ResolvedXy{9, 4}};
  // x"y runs on the back between two vias.
  tracks[3] = layout_track("d1a", names[3], {{-9, 4}, {-9, 2}}, true);
  tracks.push_back(
      layout_track("d1b", names[3], {{-9, 2}, {11, 2}}, true, false, kv_model::CopperLayer::Back));
  tracks.push_back(layout_track("d1c", names[3], {{11, 2}, {11, 4}}, true));
  input.tracks = tracks;
  input.vias = {testing::layout_via("v1", names[3], -9, 2, true),
                testing::layout_via("v2", names[3], 11, 2, true)};

  auto board = kv_board::build_board(input, kv_board::EmptyDrawings{});
  ASSERT_TRUE(board) << board.error();
  ASSERT_EQ(board->nets.size(), names.size());
  auto original = rebuild_for_session(input, kv_board::EmptyDrawings{});
  ASSERT_TRUE(original);
  ASSERT_EQ(original->connectivity.unrouted_count(), 0u);
  auto original_drc = kv_board::run_drc(original->board, nullptr, original->connectivity, {});
  ASSERT_TRUE(original_drc);
  SessionStats original_counts;
  count_findings(*original_drc, {}, original_counts);

  DsnOptions options;
  options.include_auto_routes = true;
  auto design = write_specctra_design(*board, options);
  ASSERT_TRUE(design);
  EXPECT_EQ(design->wires, tracks.size());
  auto done = import_specctra_session(design->text, input, kv_board::EmptyDrawings{});
  ASSERT_TRUE(done) << specctra_error_text(done.error());
  EXPECT_TRUE(done->notes.empty()) << done->notes.front();
  EXPECT_EQ(done->stats.kept, 2u);
  EXPECT_EQ(done->stats.unrouted, 0u);
  EXPECT_EQ(done->stats.nets, 6u);
  EXPECT_EQ(done->stats.routed, 6u);
  EXPECT_EQ(done->stats.new_errors, 0u);
  EXPECT_EQ(original_counts.drc_errors, 0u);
  EXPECT_EQ(done->stats.drc_errors, 0u);
  EXPECT_EQ(done->stats.drc_warnings, original_counts.drc_warnings);

  // The router's tracks come back in board order after the two kept ones.
  ASSERT_EQ(done->tracks.size(), tracks.size() - 2);
  auto near = [](const ResolvedXy& a, const ResolvedXy& b, double within) {
    return std::hypot(a.x - b.x, a.y - b.y) <= within;
  };
  for (std::size_t i = 0; i < done->tracks.size(); ++i) {
    const kv_model::ResolvedTrack& got = done->tracks[i];
    const kv_model::ResolvedTrack& sent = tracks[i + 2];
    EXPECT_EQ(got.net, sent.net) << i;
    EXPECT_EQ(got.layer, sent.layer) << i;
    EXPECT_DOUBLE_EQ(got.width, sent.width);
    EXPECT_TRUE(got.auto_routed);
    if (i == 0) {
      // Chords of the arc: every point within a micrometre of its circle.
      for (const auto& step : got.path) {
        const auto& p = std::get<ResolvedXy>(step);
        if (p.y <= 6) continue;
        EXPECT_NEAR(std::hypot(p.x + 1, p.y + 43.5), 50.5, 0.0011) << p.x << " " << p.y;
      }
      EXPECT_GT(got.path.size(), 6u);
      continue;
    }
    ASSERT_EQ(got.path.size(), sent.path.size()) << i;
    for (std::size_t k = 0; k < got.path.size(); ++k) {
      EXPECT_TRUE(
          near(std::get<ResolvedXy>(got.path[k]), std::get<ResolvedXy>(sent.path[k]), 0.0001))
          << i << " " << k;
    }
  }
  ASSERT_EQ(done->vias.size(), 2u);
  EXPECT_EQ(done->vias[0].net, names[3]);
  EXPECT_EQ(done->vias[1].at, (ResolvedXy{11, 2}));
  EXPECT_DOUBLE_EQ(done->vias[1].diameter, 0.6);
}

}  // namespace
}  // namespace kv_specctra
