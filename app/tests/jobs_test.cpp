// The job registry: runs replacing runs, cancels with and without keep on a real store's
// change slot, and the progress throttle with a clock the test moves.
#include "jobs/jobs.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "desktop/desktop.hpp"
#include "desktop/projects.hpp"
#include "store_fixture.hpp"

using namespace korvane;
using namespace korvane::jobs;
using namespace std::chrono_literals;

namespace {

TEST(JobProgress, PlacementIsThinnedToOneEventPer100Ms) {
  ChangeTicket ticket;
  ticket.project_id = "p";
  ticket.change_id = "c";
  MonoTime now{};
  std::vector<std::string> sent;
  auto callback = place_progress_callback(
      ticket, [&](std::string_view payload) { sent.emplace_back(payload); }, [&] { return now; });
  struct Step {
    std::chrono::nanoseconds at;
    std::uint8_t phase;
    double done;
    bool emitted;
  };
  const Step steps[] = {
      {0ns, 1, 0.25, true},   {50ms, 1, 0.5, false}, {99'999'999ns, 1, 0.5, false},
      {100ms, 1, 0.75, true}, {120ms, 2, 0.1, true}, {130ms, 5, 1.0, true},
      {131ms, 5, NAN, true},
  };
  for (const Step& s : steps) {
    now = MonoTime{} + s.at;
    const std::size_t before = sent.size();
    callback(PlaceStatus{s.done, s.phase});
    EXPECT_EQ(sent.size() - before, s.emitted ? 1u : 0u) << s.at.count();
  }
  EXPECT_EQ(sent.front(), R"({"projectId":"p","job":"c","phase":"global","done":0.25})");
  EXPECT_EQ(sent.back(), R"({"projectId":"p","job":"c","phase":"done","done":null})");
}

TEST(JobProgress, RoutingEmitsOnEveryNewIteration) {
  ChangeTicket ticket;
  ticket.project_id = "p";
  ticket.change_id = "c";
  MonoTime now{};
  std::vector<std::string> sent;
  auto callback = route_progress_callback(
      ticket, [&](std::string_view payload) { sent.emplace_back(payload); }, [&] { return now; });
  callback(RouteStatus{UINT64_MAX, 1, 9, 0});
  callback(RouteStatus{UINT64_MAX, 2, 9, 0});  // same point within 100 ms
  callback(RouteStatus{1, 3, 9, 1});
  callback(RouteStatus{2, 4, 9, 1});
  now += 120ms;
  callback(RouteStatus{2, 5, 9, 1});
  now += 1ms;
  callback(RouteStatus{2, 6, 9, 5});  // the last stage has no exception
  callback(RouteStatus{2, 7, 9, 5});
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0],
            R"({"projectId":"p","job":"c","stage":"preparing","iteration":0,"done":1,"total":9})");
  EXPECT_EQ(sent[4],
            R"({"projectId":"p","job":"c","stage":"finishing","iteration":2,"done":6,"total":9})");
}

struct JobsFixture : korvane::testing::StoreFixture {
  korvane::testing::TempDir data;
  std::shared_ptr<Desktop> desktop;
  Jobs jobs;
  JobsFixture() {
    auto c = clock;
    desktop = std::make_shared<Desktop>(
        nullptr, data.path(), Settings::defaults(), UniqueFd(),
        std::make_unique<ProjectStore>(
            dir.path(), StoreClock{[c] { return c->wall; }, [c] { return c->mono; }},
            read_json_text_snapshot));
  }
  ChangeTicket claim(const std::string& id) {
    StoreLock store(*desktop);
    return store->begin_change(id, store->read_project(id)->epoch).value().ticket;
  }
  void release(const ChangeTicket& t) {
    StoreLock store(*desktop);
    store->release_change(t.change_id);
  }
};

TEST_F(JobsFixture, CancelReachesTheJobTokenOrTheChange) {
  std::string id;
  {
    StoreLock store(*desktop);
    id = store->create_project("Jobs").value().id;
  }
  struct Case {
    JobKind kind;
    bool keep;
    bool job_cancelled, change_cancelled;
  };
  const Case cases[] = {
      {JobKind::AutoRoute, true, true, false},
      {JobKind::AutoRoute, false, false, true},
      {JobKind::AutoPlace, true, false, true},
      {JobKind::RefillZones, true, false, true},
  };
  for (const Case& c : cases) {
    ChangeTicket ticket = claim(id);
    {
      JobGuard guard = jobs.begin(ticket, c.kind);
      EXPECT_EQ(jobs.running_label(id), job_label(c.kind));
      jobs.cancel(id, c.keep, *desktop);
      EXPECT_EQ(guard.token().is_cancelled(), c.job_cancelled);
      EXPECT_EQ(ticket.token.is_cancelled(), c.change_cancelled);
      StoreLock store(*desktop);
      EXPECT_TRUE(store->active_change());  // the slot stays until the run releases it
    }
    EXPECT_FALSE(jobs.running_label(id));
    release(ticket);
    EXPECT_EQ(cancelled_outcome<int>(std::unexpected(std::string("engine failed")), ticket).error(),
              c.change_cancelled ? CANCELLED_UNCHANGED : "engine failed");
  }
  jobs.cancel(id, false, *desktop);  // no job: nothing happens
}

TEST_F(JobsFixture, ASecondRunReplacesTheFirstWhichLeavesItInPlace) {
  ChangeTicket first;
  first.project_id = "p";
  first.change_id = "one";
  ChangeTicket second = first;
  second.change_id = "two";
  std::optional<JobGuard> a(jobs.begin(first, JobKind::AutoPlace));
  JobGuard b = jobs.begin(second, JobKind::AutoRoute);
  jobs.cancel("p", true, *desktop);
  EXPECT_FALSE(a->token().is_cancelled());
  EXPECT_TRUE(b.token().is_cancelled());
  a.reset();
  EXPECT_EQ(jobs.running_label("p"), "Auto-route");
}

}  // namespace
