// The placer's result judged by the board's own design-rule check: the outcome's layout
// change is read back as a change record, applied to the design, the design is built
// again, and the part rules of that board find no part left unplaced, no overlapping
// courtyards (true courtyard polygons, stricter than the placer's boxes), no part in a
// keep-out, and no part off the board; a courtyard reaching past the edge is allowed
// only for an edge-mounted part.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "kv-board/drc.hpp"
#include "kv-board/drc_parts.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/patch.hpp"
#include "kv-place/lib.hpp"
#include "kv-place/tests/place_fixture.hpp"

namespace kv_place {
namespace {

std::optional<std::size_t> drc_check_one() { return 1; }

TEST(DrcCheck, TheDesignRuleCheckAcceptsThePlacementOfEveryFixture) {
  const std::vector<std::pair<std::string, std::string>> designs = {
      {"samples", "rp2040-dev-board"}, {"samples", "usb-c-night-light"}, {"samples", "can-node"},
      {"samples", "esp32-wifi-sensor"}, {"cores", "stm32f103-core"},     {"cores", "rp2040-core"},
  };
  for (const auto& [folder, name] : designs) {
    SCOPED_TRACE(name);
    const auto& f = testing::place_fixture(folder, name);
    auto model = build_place_model(*f.bundle.board, *f.bundle.circuit, f.bundle.design.layout.constraints, {}, {},
                                   std::nullopt, PlaceMode::Fresh);
    ASSERT_TRUE(model);
    std::set<std::string> edge_mounted;
    for (const PlacePart& p : model->parts)
      if (p.edge_mounted) edge_mounted.insert(p.name);
    const PlaceStop stop;
    PlaceRun run;
    run.board = f.bundle.board.get();
    run.circuit = f.bundle.circuit.get();
    run.layout = &f.bundle.design.layout;
    run.options.starts = 2;
    run.options.effort = 0.2;
    run.stop = &stop;
    auto out = place_multistart(run, std::move(*model), drc_check_one);
    ASSERT_TRUE(out) << out.error().message;
    std::set<std::string> placed;
    for (const PlacementRow& r : out->rows) placed.insert(r.name);
    ASSERT_FALSE(placed.empty());

    auto changes = kv_model::parse_changes(out->changes);
    ASSERT_TRUE(changes);
    auto design = kv_model::apply_changes(f.bundle.design, std::move(*changes));
    ASSERT_TRUE(design);
    const kv_board::DesignBundle again = kv_board::build_design_bundle(
        std::move(*design), testing::builtin_library(), testing::test_profiles(), kv_board::EmptyDrawings{});
    ASSERT_TRUE(again.board) << again.board_failure.value_or("");
    kv_board::DrcContext context;
    context.board = again.board.get();
    kv_board::FindingList findings;
    ASSERT_TRUE(kv_board::drc_parts(context, findings));
    std::size_t judged = 0;
    for (const kv_board::BoardPart& p : again.board->parts) judged += placed.contains(p.id);
    EXPECT_EQ(judged, placed.size());
    for (const kv_board::DrcFinding& finding : findings) {
      const std::string rule(finding.rule);
      if (rule == "courtyard-overlap" || rule == "keepout") {
        ADD_FAILURE() << finding.message;
      } else if (rule == "unplaced" || rule == "outside-board") {
        const bool ours = std::ranges::any_of(placed, [&](const std::string& n) {
          return finding.message.find("`" + n + "`") != std::string::npos;
        });
        if (!ours) continue;
        const bool edge_info =
            rule == "outside-board" && finding.severity == kv_board::Severity::info &&
            std::ranges::any_of(edge_mounted, [&](const std::string& n) {
              return finding.message.find("`" + n + "`") != std::string::npos;
            });
        if (!edge_info) ADD_FAILURE() << finding.message;
      }
    }
  }
}

}  // namespace
}  // namespace kv_place
