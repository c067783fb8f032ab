// The whole rule check runs its families side by side; what it gives must be
// what the families give run one after another on one list, in their order,
// on one thread or many: the findings (ids, order, messages, places, fixes)
// and the pins and logic-level nets the families reported.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "circuit_heavy_design.hpp"
#include "erc_fixture.hpp"
#include "erc_prepared.hpp"
#include "kv-circuit/erc/memo.hpp"
#include "kv-circuit/erc/mod.hpp"
#include "kv-json/sink.hpp"

namespace {

using namespace kv_circuit;

using erc_prepared::Prepared;

struct Outcome {
  std::vector<std::string> findings;  // each finding's JSON form
  std::set<std::size_t> reported_pins;
  std::set<std::size_t> logic_level_nets;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome outcome_of(const Findings& findings, const ErcContext& context) {
  Outcome out;
  for (const Finding& f : findings.list()) {
    out.findings.push_back(kv_json::to_compact(finding_to_value(f)));
  }
  out.reported_pins = *context.reported_pins.read();
  out.logic_level_nets = *context.logic_level_nets.read();
  return out;
}

// The families one after another on one list, as the check was first written.
Outcome in_order(const Prepared& p) {
  const ErcContext context = p.context();
  Findings findings = p.findings;
  for (auto family : {check_parts, check_buses, check_decoupling, check_voltages, check_surge,
                      check_protection, check_ratings, check_lint, check_programming, check_pins,
                      check_sourcing}) {
    family(context, findings);
  }
  finalize_fixes(findings, context);
  return outcome_of(findings, context);
}

Outcome side_by_side(const Prepared& p, std::size_t threads) {
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  const ErcContext context = p.context();
  Findings findings = p.findings;
  run_erc(context, findings);
  return outcome_of(findings, context);
}

void expect_alike(const Prepared& p) {
  const Outcome want = in_order(p);
  ASSERT_FALSE(want.findings.empty());
  for (std::size_t threads : {1u, 16u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    const Outcome got = side_by_side(p, threads);
    ASSERT_EQ(got.findings.size(), want.findings.size());
    for (std::size_t i = 0; i < want.findings.size(); ++i) {
      ASSERT_EQ(got.findings[i], want.findings[i]) << "finding " << i;
    }
    EXPECT_EQ(got.reported_pins, want.reported_pins);
    EXPECT_EQ(got.logic_level_nets, want.logic_level_nets);
  }
}

TEST(RunErc, SideBySideGivesTheFamiliesInOrder) {
  for (const auto& path : kv_circuit::testing::erc_designs()) {
    SCOPED_TRACE(path.filename().string());
    const Prepared p(kv_circuit::testing::design_from_text(kv_circuit::testing::read_text(path)),
                     kv_circuit::testing::erc_library());
    const Outcome want = in_order(p);
    for (std::size_t threads : {1u, 16u}) {
      EXPECT_EQ(side_by_side(p, threads), want) << threads << " threads";
    }
  }
}

TEST(RunErc, SideBySideGivesTheFamiliesInOrderOnTheCircuitHeavyDesign) {
  expect_alike(Prepared(circuit_heavy_design::design(3), kv_circuit::testing::builtin()));
}

// Run twice on one context and list: the second run finds only repeats, and
// the registers hold what the second run reported, not what both did.
TEST(RunErc, ASecondRunAddsNothing) {
  const Prepared p(circuit_heavy_design::design(1), kv_circuit::testing::builtin());
  const ErcContext context = p.context();
  Findings findings = p.findings;
  run_erc(context, findings);
  const Outcome once = outcome_of(findings, context);
  run_erc(context, findings);
  EXPECT_EQ(outcome_of(findings, context), once);
}

TEST(Memo, ThreadsAskingAtOnceShareTheFirstValuePut) {
  for (int round = 0; round < 50; ++round) {
    const Memo<std::vector<int>> memo;
    std::atomic<int> made = 0;
    std::vector<const std::vector<int>*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
      threads.emplace_back([&, t] {
        seen[t] = &memo.get([&] {
          made.fetch_add(1);
          return std::vector<int>{static_cast<int>(t)};
        });
      });
    }
    for (std::thread& t : threads) t.join();
    ASSERT_GE(made.load(), 1);
    for (const auto* s : seen) ASSERT_EQ(s, seen.front());
    EXPECT_EQ(memo.peek(), seen.front());
  }
}

// A value whose keeping fails leaves the memo empty, so a later ask (or one
// waiting beside it) is not left waiting for it.
TEST(Memo, AValueThatFailsToBeKeptLeavesItEmpty) {
  struct Fragile {
    bool fail = false;
    Fragile() = default;
    explicit Fragile(bool f) : fail(f) {}
    Fragile(Fragile&& o) : fail(o.fail) {
      if (fail) throw std::runtime_error("no room");
    }
  };
  const Memo<Fragile> memo;
  EXPECT_THROW(memo.put(Fragile(true)), std::runtime_error);
  EXPECT_EQ(memo.peek(), nullptr);
  EXPECT_FALSE(memo.put(Fragile(false)).fail);
  EXPECT_NE(memo.peek(), nullptr);
}

}  // namespace
