// The sessions registry with stand-in sessions whose steps can be held until released:
// ids, one session per project, move generations, kinds, finishing twice, and a cancel
// that answers while a step holds the session.
#include "routing/sessions.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace korvane::routing {
namespace {

using namespace std::chrono_literals;

// A gate a step waits at until the test opens it.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool entered = false;
  bool open = false;
  void pass() {
    std::unique_lock lock(mutex);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
  }
  void wait_entered() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return entered; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
};

struct StandInRoute {
  int steps = 0;
};
struct StandInDrag {
  int steps = 0;
};
using Registry = SessionRegistry<StandInRoute, StandInDrag>;
using Entry = Registry::Entry;

std::expected<int, std::string> step(StandInRoute& r) {
  return ++r.steps;
}

Entry::Held route_sessions_route() {
  return std::make_unique<StandInRoute>();
}
Entry::Held drag() {
  return std::make_unique<StandInDrag>();
}

// The command's order: announce, then the step under the lock.
std::expected<int, std::string> move(Entry& entry, std::uint64_t generation) {
  if (entry.announce(generation)) return std::unexpected(std::string(SUPERSEDED));
  return entry.route_move(generation, step);
}

TEST(RouteSessions, IdsCountAcrossProjectsAndAStartEndsTheProjectsOlderSession) {
  Registry registry;
  EXPECT_EQ(registry.insert("a", 0, route_sessions_route()), 1u);
  EXPECT_EQ(registry.insert("b", 0, drag()), 2u);
  EXPECT_EQ(registry.insert("a", 0, route_sessions_route()), 3u);
  EXPECT_EQ(registry.get(1).error(), SESSION_ENDED);
  EXPECT_TRUE(registry.get(2).has_value());
  EXPECT_TRUE(registry.get(3).has_value());
  ASSERT_TRUE(registry.remove(3).has_value());
  // A removed id is never handed out again.
  EXPECT_EQ(registry.insert("a", 0, route_sessions_route()), 4u);
  EXPECT_EQ(registry.size(), 2u);
}

TEST(RouteSessions, MovesGetThroughOnlyWithANewerGeneration) {
  Registry registry;
  auto entry = *registry.get(registry.insert("a", 0, route_sessions_route()));
  EXPECT_EQ(move(*entry, 0).error(), SUPERSEDED);  // latest starts at 0
  EXPECT_EQ(move(*entry, 1).value(), 1);
  EXPECT_EQ(move(*entry, 1).error(), SUPERSEDED);  // equal
  EXPECT_EQ(move(*entry, 3).value(), 2);
  EXPECT_EQ(move(*entry, 2).error(), SUPERSEDED);  // older
}

TEST(RouteSessions, SevenAnswersAtOnceWhenEightIsNumberedAndAMoveOvertakenWhileRunningIsDropped) {
  Registry registry;
  auto entry = *registry.get(registry.insert("a", 0, route_sessions_route()));
  Gate gate;
  // A step holds the session.
  auto held = std::async(std::launch::async, [&] {
    return entry->route_step([&](StandInRoute& r) -> std::expected<int, std::string> {
      gate.pass();
      return ++r.steps;
    });
  });
  gate.wait_entered();
  auto seven = std::async(std::launch::async, [&] { return move(*entry, 7); });
  // Seven waits for the lock; eight is announced meanwhile and seven gives way.
  while (entry->latest_generation() < 7) std::this_thread::sleep_for(1ms);
  auto eight = std::async(std::launch::async, [&] { return move(*entry, 8); });
  while (entry->latest_generation() < 8) std::this_thread::sleep_for(1ms);
  gate.release();
  EXPECT_EQ(held.get().value(), 1);
  EXPECT_EQ(seven.get().error(), SUPERSEDED);
  EXPECT_EQ(eight.get().value(), 2);

  // A move overtaken while its own step runs loses its proposal.
  auto overtaken = entry->route_move(9, [&](StandInRoute& r) -> std::expected<int, std::string> {
    entry->announce(10);
    return ++r.steps;
  });
  EXPECT_EQ(overtaken.error(), SUPERSEDED);
}

TEST(RouteSessions, WrongKindsRefuseAndADragMoveRaisesTheRoutesGeneration) {
  Registry registry;
  auto routed = *registry.get(registry.insert("a", 0, route_sessions_route()));
  auto dragged = *registry.get(registry.insert("b", 0, drag()));
  auto drag_step = [](StandInDrag& d) -> std::expected<int, std::string> { return ++d.steps; };
  EXPECT_FALSE(routed->announce(5));
  EXPECT_EQ(routed->drag_move(5, drag_step).error(), NOT_A_DRAG);
  EXPECT_EQ(routed->latest_generation(), 5u);
  EXPECT_EQ(dragged->route_step(step).error(), NOT_A_ROUTE);
  EXPECT_EQ(dragged->drag_step(drag_step).value(), 1);
}

TEST(RouteSessions, AFinishedSessionIsEndedForEveryLaterCall) {
  Registry registry;
  const std::uint64_t id = registry.insert("a", 3, route_sessions_route());
  auto entry = registry.remove(id);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ((*entry)->epoch(), 3u);
  EXPECT_TRUE((*entry)->take().has_value());
  EXPECT_EQ((*entry)->take().error(), SESSION_ENDED);
  EXPECT_EQ((*entry)->route_step(step).error(), SESSION_ENDED);
  EXPECT_EQ(registry.remove(id).error(), SESSION_ENDED);
}

TEST(RouteSessions, CancelAnswersAtOnceWhileAStepHoldsTheSession) {
  Registry registry;
  const std::uint64_t id = registry.insert("a", 0, route_sessions_route());
  auto entry = *registry.get(id);
  Gate gate;
  auto held = std::async(std::launch::async, [&] {
    return entry->route_step([&](StandInRoute& r) -> std::expected<int, std::string> {
      gate.pass();
      return ++r.steps;
    });
  });
  gate.wait_entered();
  // The cancel's answer comes from the map alone; taking the state waits for the step
  // and runs elsewhere.
  auto removed = std::async(std::launch::async, [&] { return registry.remove(id); });
  ASSERT_EQ(removed.wait_for(2s), std::future_status::ready);
  auto cancelled = removed.get();
  ASSERT_TRUE(cancelled.has_value());
  auto taking = std::async(std::launch::async, [&] { return (*cancelled)->take(); });
  EXPECT_EQ(taking.wait_for(50ms), std::future_status::timeout);
  gate.release();
  EXPECT_EQ(held.get().value(), 1);
  EXPECT_TRUE(taking.get().has_value());
  EXPECT_EQ(registry.get(id).error(), SESSION_ENDED);
}

TEST(RouteSessions, AFailedStepLeavesTheSessionAnsweringItsSentence) {
  Registry registry;
  const std::uint64_t id = registry.insert("a", 0, route_sessions_route());
  auto entry = *registry.get(id);
  const std::string sentence = "The router stopped unexpectedly (task 3 panicked).";
  entry->poison(sentence);
  EXPECT_EQ(entry->route_step(step).error(), sentence);
  EXPECT_EQ(move(*entry, 1).error(), sentence);
  EXPECT_EQ(entry->take().error(), sentence);
  // Taken out, it is an ended session like any other.
  EXPECT_EQ(entry->take().error(), SESSION_ENDED);
}

}  // namespace
}  // namespace korvane::routing
