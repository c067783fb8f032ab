// The whole rule check runs its families side by side; what it gives must be
// what the families give run one after another on one list, in their order,
// on one thread or many: the findings (ids, order, messages, places, fixes)
// and the pins and logic-level nets the families reported.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "circuit_heavy_design.hpp"
#include "erc_fixture.hpp"
#include "kv-circuit/designators.hpp"
#include "kv-circuit/erc/memo.hpp"
#include "kv-circuit/erc/mod.hpp"
#include "kv-circuit/expand.hpp"
#include "kv-circuit/netlist.hpp"
#include "kv-circuit/pinmux.hpp"
#include "kv-circuit/power.hpp"
#include "kv-circuit/sourcing.hpp"
#include "kv-json/sink.hpp"

namespace {

using namespace kv_circuit;

// The build's steps up to the rule check, as build_circuit takes them.
struct Prepared {
  kv_model::Design design;
  Expansion ex;
  Netlist netlist;
  PowerAnalysis power;
  std::vector<MuxAssignment> assignments;
  std::vector<ComponentSourcing> sourcing;
  std::set<std::string> ids;
  Findings findings;

  Prepared(kv_model::Design d, const kv_library::Library& lib) : design(std::move(d)), ex(lib) {
    for (const kv_model::Block& block : design.blocks) {
      if (ex.top.contains(block.id)) continue;
      const kv_library::LibraryBlock* lb = lib.block(block.block);
      if (!lb) continue;
      auto params = resolve_block_params(lb->block, block.params, block.id, findings);
      OverrideScope scope{block.overrides, findings, {}};
      const std::size_t inst = expand_block(ex, block.id, lb->block, std::move(params),
                                            std::nullopt, "", block.name, scope);
      ex.top[block.id] = {Expanded::Kind::instance, inst};
    }
    for (const kv_model::Part& part : design.parts) {
      if (ex.top.contains(part.id)) continue;
      PartSpec spec;
      spec.path = part.id;
      spec.part = part.part;
      spec.value = part.value;
      spec.package = part.package;
      spec.name = part.name;
      spec.dnp = part.dnp;
      ex.top[part.id] = {Expanded::Kind::component,
                         expand_part(ex, std::move(spec), &part, findings)};
    }
    assign_designators(ex, design);
    NetlistBuilder builder(ex);
    for (std::size_t i = 0; i < ex.instances.size(); ++i) {
      builder.add_block_nets(i, findings);
      builder.add_block_ncs(i, findings);
    }
    for (const kv_model::DesignNet& net : design.nets) builder.add_design_net(net, findings);
    assignments = check_pinmux(builder, design, nullptr, findings);
    netlist = Netlist::finish(std::move(builder), design, findings);
    power = analyze_power(ex, netlist);
    sourcing = choose_all_sourcing(ex);
    for (const kv_model::Part& p : design.parts) ids.insert(p.id);
    for (const kv_model::Block& b : design.blocks) ids.insert(b.id);
  }

  ErcContext context() const {
    return ErcContext{ex, netlist, power, assignments, design.parts, sourcing, ids,
                      bom_choices_of(sourcing)};
  }
};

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

}  // namespace
