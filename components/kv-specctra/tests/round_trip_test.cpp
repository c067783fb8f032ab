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

// The awkward-names board written with the router's own copper, read back as a routed
// design and imported: the hand-made copper is kept, the router's comes back on its nets
// and layers, and the board stays connected with no new finding.
TEST(SpecctraRoundTrip, RoutedDesignComesBackOnItsNets) {
  using kv_model::ResolvedXy;
  const testing::AwkwardNamesBoard awkward = testing::awkward_names_board();
  const std::vector<std::string>& names = awkward.names;
  const std::vector<kv_model::ResolvedTrack>& tracks = awkward.input.tracks;
  const kv_board::BoardInput& input = awkward.input;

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
