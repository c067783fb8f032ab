// Routing and placing through the build, on the README's example with the real router
// and placer.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "example_design.hpp"
#include "kv-json/parse.hpp"
#include "layout/place_job.hpp"
#include "layout/route_job.hpp"
#include "library/kicad.hpp"
#include "library/library.hpp"
#include "store/project_store.hpp"
#include "temp_dir.hpp"

namespace korvane::layout {
namespace {

kv_json::Value route_job_example_value() {
  auto value = kv_json::parse_json_value(korvane::testing::example_text());
  EXPECT_TRUE(value.has_value());
  return value ? std::move(*value) : kv_json::Value();
}

kv_model::Design route_job_design_of(const kv_json::Value& value) {
  auto design = design_from_value(value);
  EXPECT_TRUE(design.has_value()) << (design ? "" : design.error());
  return design ? std::move(*design) : kv_model::Design{};
}

kv_model::Design without_board() {
  kv_json::Value value = route_job_example_value();
  value.object().shift_remove("board");
  value.object().shift_remove("layout");
  return route_job_design_of(value);
}

SharedLibrary route_job_library() {
  static const SharedLibrary state = [] {
    korvane::testing::TempDir dir;
    return load_library_state(dir.path() / "library", std::make_shared<KicadLibraries>());
  }();
  return state;
}

struct RouteJobFixture {
  Runtime runtime;
  std::shared_ptr<BuildContext> context = BuildContext::detached();
  BuildLibrary libraries{route_job_library(), nullptr};

  std::expected<RouteOutcome, std::string> route(kv_model::Design design, jobs::RouteRequest request,
                                                 CancellationToken cancel = {}, CancellationToken stop = {},
                                                 RouteProgress progress = {}) {
    return runtime.block_on(route_design(runtime, std::move(design), libraries, context, std::move(request),
                                         std::move(cancel), std::move(stop), std::move(progress)));
  }
  std::expected<PlaceOutcome, std::string> place(kv_model::Design design, jobs::Request request,
                                                 CancellationToken cancel = {}, PlaceProgress progress = {}) {
    return runtime.block_on(place_design(runtime, std::move(design), libraries, context, "jlcpcb",
                                         std::move(request), std::move(cancel), std::move(progress)));
  }
};

std::size_t track_count(const kv_model::Design& design) {
  return design.layout.tracks.size();
}

TEST(RouteDesign, RoutesTheExampleAndReportsWhatWasOpenBefore) {
  RouteJobFixture f;
  const kv_model::Design design = route_job_design_of(route_job_example_value());
  jobs::RouteRequest request;
  request.time_limit = 5;
  std::vector<std::string> stages;
  auto routed = f.route(design, request, {}, {}, [&](const jobs::RouteStatus& s) {
    stages.push_back(std::to_string(s.stage));
  });
  ASSERT_TRUE(routed.has_value()) << routed.error();
  EXPECT_GT(track_count(routed->build.design), track_count(design));
  EXPECT_GT(routed->result.stats.routed, 0u);
  EXPECT_FALSE(routed->open_before.empty());
  EXPECT_FALSE(stages.empty());
  ASSERT_TRUE(routed->build.board);
  // Routing the routed board again with its routes kept finds nothing more to do.
  jobs::RouteRequest again = request;
  again.keep_existing = true;
  auto second = f.route(routed->build.design, again);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_TRUE(same_routing(second->build.design, routed->build.design));
}

TEST(RouteDesign, ACancelThrowsTheRoutesAwayAndAStopKeepsThem) {
  RouteJobFixture f;
  const kv_model::Design design = route_job_design_of(route_job_example_value());
  {
    CancellationToken cancel;
    auto routed = f.route(design, {}, cancel, {}, [&](const jobs::RouteStatus&) { cancel.cancel(); });
    ASSERT_FALSE(routed.has_value());
    EXPECT_EQ(routed.error(), ROUTING_CANCELLED);
  }
  {
    CancellationToken stop;
    auto routed = f.route(design, {}, {}, stop, [&](const jobs::RouteStatus& s) {
      if (s.stage >= 1) stop.cancel();
    });
    ASSERT_TRUE(routed.has_value()) << routed.error();
    EXPECT_TRUE(routed->result.stats.cancelled);
  }
}

TEST(RouteDesign, ADesignWithoutABoardIsNotRouted) {
  RouteJobFixture f;
  auto routed = f.route(without_board(), {});
  ASSERT_FALSE(routed.has_value());
  EXPECT_EQ(routed.error(), NO_BOARD_TO_ROUTE);
}

TEST(DesignatorsAfterRoute, NothingWithoutABoard) {
  RouteJobFixture f;
  auto built = f.runtime.block_on(
      build_design_async(f.runtime, without_board(), f.libraries, f.context, CancellationToken(), false));
  ASSERT_TRUE(built.has_value()) << built.error();
  auto placed = designators_after_route(*built);
  ASSERT_TRUE(placed.has_value()) << placed.error();
  EXPECT_FALSE(placed->has_value());
}

// ---- placement ----

TEST(PlaceDesign, OptionsTakeTheirDefaultsAndBounds) {
  struct Case {
    std::optional<std::size_t> starts;
    std::optional<double> effort;
    std::uint64_t used_starts;
    double used_effort;
  };
  const Case cases[] = {{0, 5.0, 1, 2.0}, {20, 0.1, 8, 0.2}, {std::nullopt, std::nullopt, 4, 1.0}, {3, 1.5, 3, 1.5}};
  for (const Case& c : cases) {
    jobs::Request request;
    request.starts = c.starts;
    request.effort = c.effort;
    const kv_place::PlaceOptions options = place_options_for(request);
    EXPECT_EQ(options.starts, c.used_starts);
    EXPECT_EQ(options.effort, c.used_effort);
    EXPECT_EQ(options.seed, 1u);
  }
  kv_model::Design boarded = route_job_design_of(route_job_example_value());
  kv_model::Design bare = without_board();
  jobs::Request request;
  EXPECT_FALSE(fits_board(request, boarded));
  EXPECT_TRUE(fits_board(request, bare));
  request.fit_board = jobs::FitBoard(false);
  EXPECT_FALSE(fits_board(request, bare));
  request.fit_board = jobs::FitBoard(jobs::FitSide{80.0, std::nullopt, std::nullopt});
  EXPECT_TRUE(fits_board(request, boarded));
  EXPECT_EQ(fit_request_for(request).width, 80.0);
  EXPECT_EQ(fit_request_for(request).room, 0.25);
}

TEST(PlaceDesign, ANoBoardDesignIsRefusedUnlessTheBoardIsFitted) {
  RouteJobFixture f;
  jobs::Request request;
  request.fit_board = jobs::FitBoard(false);
  auto refused = f.place(without_board(), request);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), NO_BOARD_TO_PLACE);

  request.fit_board.reset();
  request.starts = 1;
  request.effort = 0.2;
  auto fitted = f.place(without_board(), request);
  ASSERT_TRUE(fitted.has_value()) << fitted.error();
  ASSERT_TRUE(fitted->fitted.has_value());
  EXPECT_GT(fitted->fitted->width, 0);
  ASSERT_TRUE(fitted->build.design.board.has_value());
  EXPECT_FALSE(fitted->moved.empty());
  EXPECT_TRUE(fitted->placement.unplaced.empty());
}

TEST(PlaceDesign, PlacesTheExampleAndACancelAnswersCancelled) {
  RouteJobFixture f;
  jobs::Request request;
  request.starts = 1;
  request.effort = 0.2;
  std::atomic<int> events = 0;
  auto placed = f.place(route_job_design_of(route_job_example_value()), request, {}, [&](const jobs::PlaceStatus&) { ++events; });
  ASSERT_TRUE(placed.has_value()) << placed.error();
  EXPECT_FALSE(placed->fitted.has_value());
  EXPECT_GT(events.load(), 0);
  EXPECT_FALSE(placed->placement.summary.empty());

  CancellationToken cancel;
  auto cancelled = f.place(route_job_design_of(route_job_example_value()), request, cancel,
                           [&](const jobs::PlaceStatus&) { cancel.cancel(); });
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_TRUE(cancelled.error() == PLACEMENT_CANCELLED || cancelled.error() == BUILD_CANCELLED)
      << cancelled.error();
}

TEST(PlaceDesign, ARerouteAfterPlacementRoutesOnlyTheNetsTheMoveBroke) {
  RouteJobFixture f;
  jobs::RouteRequest route;
  route.time_limit = 5;
  auto routed = f.route(route_job_design_of(route_job_example_value()), route);
  ASSERT_TRUE(routed.has_value()) << routed.error();
  jobs::Request request;
  request.starts = 1;
  request.effort = 0.2;
  auto placed = f.place(routed->build.design, request);
  ASSERT_TRUE(placed.has_value()) << placed.error();
  ASSERT_FALSE(placed->moved.empty());

  // Nothing moved: nothing is routed again.
  PlaceOutcome still = *placed;
  still.moved.clear();
  ASSERT_TRUE(f.runtime.block_on(reroute_after_place(f.runtime, still, f.libraries, f.context, {})).has_value());
  EXPECT_FALSE(still.follow_up.has_value());

  auto done = f.runtime.block_on(reroute_after_place(f.runtime, *placed, f.libraries, f.context, {}));
  ASSERT_TRUE(done.has_value()) << done.error();
  ASSERT_TRUE(placed->follow_up.has_value());
  EXPECT_TRUE(placed->follow_up->starts_with("Routed again the ") ||
              placed->follow_up->starts_with("Took up the tracks of the "))
      << *placed->follow_up;
  EXPECT_NE(placed->follow_up->find(" the move broke"), std::string::npos) << *placed->follow_up;
}

}  // namespace
}  // namespace korvane::layout
