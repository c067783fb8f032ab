// The whole rule check on one context: what a run gives (the findings and
// the pins and logic-level nets the families reported), and the memo its
// tables are kept in.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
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

// A value whose keeping fails leaves the memo empty, so a later ask makes it.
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

// A column's memo is made on its entry's first ask and stays where it is
// while later asks make others; a peek makes none, and rows sized again
// start empty.
TEST(MemoColumn, MemosStayInPlaceAndPeeksMakeNone) {
  struct Row {
    Memo<std::vector<int>> list;
  };
  MemoRows<Row> rows;
  const MemoColumn<Row, std::vector<int>, &Row::list> table(rows);
  rows.resize(3000);
  EXPECT_EQ(table.peek(7), nullptr);
  const std::vector<int>& first = table[7].get([] { return std::vector<int>{1, 2, 3}; });
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i % 3 == 0) table.at(i).put({static_cast<int>(i)});
  }
  EXPECT_EQ(&table[7].get([] { return std::vector<int>{}; }), &first);
  EXPECT_EQ(first, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(table.peek(8), nullptr);
  ASSERT_NE(table.peek(2997), nullptr);
  EXPECT_EQ(*table.peek(2997), (std::vector<int>{2997}));
  EXPECT_THROW((void)table.at(3000), std::out_of_range);
  rows.resize(10);
  EXPECT_EQ(table.peek(7), nullptr);
}

// Columns over one table of rows: an entry's row holds a memo of each, so a
// value put in one column leaves the entry's other memos empty, and each
// column's memo stays in place while the rows of other entries are made.
TEST(MemoColumn, EachColumnKeepsItsOwnMemoOfAnEntry) {
  struct Row {
    Memo<int> count;
    Memo<std::string> name;
  };
  MemoRows<Row> rows;
  const MemoColumn<Row, int, &Row::count> counts(rows);
  const MemoColumn<Row, std::string, &Row::name> names(rows);
  rows.resize(500);
  EXPECT_EQ(names.size(), 500u);
  EXPECT_EQ(counts[4].put(41), 41);
  EXPECT_EQ(names.peek(4), nullptr);
  EXPECT_NE(rows.peek(4), nullptr);
  EXPECT_EQ(rows.peek(5), nullptr);
  const std::string& first = names.at(9).put("r9");
  for (std::size_t i = 10; i < names.size(); ++i) names[i].put("r" + std::to_string(i));
  EXPECT_EQ(&names.at(9).get([] { return std::string(); }), &first);
  EXPECT_EQ(first, "r9");
  EXPECT_EQ(counts.peek(9), nullptr);
  ASSERT_NE(names.peek(499), nullptr);
  EXPECT_EQ(*names.peek(499), "r499");
  ASSERT_NE(counts.peek(4), nullptr);
  EXPECT_EQ(*counts.peek(4), 41);
  EXPECT_THROW((void)counts.at(500), std::out_of_range);
  EXPECT_THROW((void)names.peek(500), std::out_of_range);
  rows.resize(20);
  EXPECT_EQ(counts.peek(4), nullptr);
}

}  // namespace
