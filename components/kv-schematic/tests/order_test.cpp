// The orderings of the model and the placement.
#include <gtest/gtest.h>

#include <vector>

#include "kv-schematic/model.hpp"
#include "kv-schematic/order.hpp"

namespace {

using namespace kv_schematic;
using kv_circuit::NetKind;

TEST(Orders, PairsWithATwoMajorPartsPairGoLast) {
  // A regulator and a connector after a resistor pair, whatever the weights.
  std::vector<GroupPair> pairs = {{0, 1, 9, true}, {2, 3, 1, false}, {1, 4, 1, false}};
  order_group_pairs(pairs);
  EXPECT_EQ(pairs, (std::vector<GroupPair>{{1, 4, 1, false}, {2, 3, 1, false}, {0, 1, 9, true}}));
}

struct Parts {
  std::vector<ModelPart> parts;
  std::vector<ModelNet> nets;
  std::size_t add(std::size_t index, std::vector<std::optional<std::size_t>> pin_nets) {
    ModelPart p;
    p.index = index;
    p.pin_nets = pin_nets;
    p.symbol.pins.resize(pin_nets.size());
    parts.push_back(p);
    const std::size_t at = parts.size() - 1;
    for (std::size_t k = 0; k < pin_nets.size(); ++k) {
      if (pin_nets[k]) nets[*pin_nets[k]].members.push_back({at, k});
    }
    return at;
  }
};

TEST(Orders, ByInputAndLoosePartsAndLinks) {
  Parts m;
  m.nets.resize(3);
  m.nets[0].kind = NetKind::signal;  // leaves the cluster through part 4
  m.nets[1].kind = NetKind::power;
  m.nets[2].kind = NetKind::signal;  // stays inside
  m.add(5, {2, std::nullopt});       // 0: inside, no power, 2 pins
  m.add(1, {0});                     // 1: leaves
  m.add(3, {1, 2, std::nullopt});    // 2: power, 3 pins
  m.add(2, {1});                     // 3: power, 1 pin
  m.add(9, {0});                     // 4: the other cluster's part
  m.add(0, {});                      // 5: no pins at all
  std::vector<std::size_t> list = {0, 1, 2, 3, 5};
  order_by_input(list, m.parts);
  EXPECT_EQ(list, (std::vector<std::size_t>{5, 1, 3, 2, 0}));
  const std::vector<std::size_t> cluster_of = {0, 0, 0, 0, 1, 0};
  order_loose_parts(list, m.parts, m.nets, cluster_of, 0);
  EXPECT_EQ(list, (std::vector<std::size_t>{1, 2, 3, 0, 5}));

  std::vector<std::size_t> linked = {3, 2, 0, 2, 1};
  order_by_links(linked, 2, m.parts, [](std::size_t p) { return p == 0 ? 2u : p == 1 ? 2u : 0u; });
  EXPECT_EQ(linked, (std::vector<std::size_t>{2, 1, 0, 3}));
  EXPECT_THROW(order_by_input(list = {7}, m.parts), GeneratorFault);
}

// With a side before without; linked before not; then input order, the
// count carried along untouched.
TEST(Orders, Candidates) {
  std::vector<ModelPart> parts(5);
  for (std::size_t i = 0; i < parts.size(); ++i) parts[i].index = 10 - i;  // input order reversed
  std::vector<PlacementCandidate> list{
      {0, std::nullopt, true, 7},         // no side: after every side, linked first
      {1, PinSide::left, false, 8},       // a side, not linked
      {2, PinSide::bottom, true, 9},      // linked
      {3, std::nullopt, false, 6},
      {4, PinSide::right, true, 5},       // linked, earlier in input than 2
  };
  order_candidates(list, parts);
  std::vector<std::size_t> got, counts;
  for (const auto& c : list) {
    got.push_back(c.part);
    counts.push_back(c.count);
  }
  EXPECT_EQ(got, (std::vector<std::size_t>{4, 2, 1, 0, 3}));
  EXPECT_EQ(counts, (std::vector<std::size_t>{5, 9, 8, 7, 6}));
  // (none, linked) against (left, not linked): the second first.
  std::vector<PlacementCandidate> two{{0, std::nullopt, true, 0}, {1, PinSide::left, false, 0}};
  order_candidates(two, parts);
  EXPECT_EQ(two.front().part, 1u);
  std::vector<PlacementCandidate> bad{{9, std::nullopt, false, 0}};
  EXPECT_THROW(order_candidates(bad, parts), GeneratorFault);
}

TEST(Orders, PinsAlongASide) {
  SymbolInstance s;
  for (auto [x, y] : std::vector<std::pair<int, int>>{{-5, 2}, {-5, -2}, {-6, -2}, {-5, 2}}) {
    InstancePin p;
    p.x = x;
    p.y = y;
    p.side = PinSide::left;
    s.pins.push_back(p);
  }
  std::vector<std::size_t> pins = {0, 1, 2, 3};
  order_pins_along_side(pins, s, {}, PinSide::left);  // (Y, -X)
  EXPECT_EQ(pins, (std::vector<std::size_t>{1, 2, 0, 3}));
  pins = {0, 1, 2, 3};
  order_pins_along_side(pins, s, {}, PinSide::top);  // (X, -Y)
  EXPECT_EQ(pins, (std::vector<std::size_t>{2, 0, 3, 1}));
  // One quarter turn and a mirror take (x, y) to (-y, -x).
  pins = {0, 1, 2, 3};
  order_pins_along_side(pins, s, {true, 1}, PinSide::right);  // (Y, X) = (-x, -y)
  EXPECT_EQ(pins, (std::vector<std::size_t>{0, 3, 1, 2}));
  std::vector<std::size_t> four = {0, 1, 2, 3}, none = {0, 1, 2, 3};
  order_pins_along_side(four, s, {false, 4}, PinSide::bottom);
  order_pins_along_side(none, s, {}, PinSide::bottom);
  EXPECT_EQ(four, none);
}

TEST(Orders, JunctionCells) {
  std::vector<GridXY> cells = {{3, 1}, {-1, 5}, {3, 0}, {3, 1}, {-1, 5}};
  order_junction_cells(cells);
  EXPECT_EQ(cells, (std::vector<GridXY>{{-1, 5}, {3, 0}, {3, 1}}));
}

}  // namespace

namespace {

using namespace kv_schematic;

TEST(Orders, GroupsForBridgingAndSheets) {
  std::vector<PartGroup> groups(4);
  groups[0].order = 3;
  groups[0].first = 7;
  groups[1].order = 3;
  groups[1].first = 2;
  groups[2].order = 1;
  groups[2].first = 9;
  groups[3].order = 5;
  groups[3].first = 0;
  std::vector<std::size_t> list = {0, 1, 2, 3};
  order_groups_for_bridging(list, groups);
  EXPECT_EQ(list, (std::vector<std::size_t>{3, 0, 1, 2}));
  const std::vector<bool> positioned = {false, false, false, true};
  order_groups_for_sheets(list, groups, false, positioned);
  EXPECT_EQ(list, (std::vector<std::size_t>{2, 1, 0, 3}));
  order_groups_for_sheets(list, groups, true, positioned);
  EXPECT_EQ(list, (std::vector<std::size_t>{3, 2, 1, 0}));
}

TEST(Orders, TreePinsRingsAndDiamonds) {
  std::vector<std::size_t> pins = {0, 1, 2, 3};
  order_tree_pins(pins, {{3, 0}, {0, 3}, {1, 1}, {0, 0}}, {0, 0});
  EXPECT_EQ(pins, (std::vector<std::size_t>{3, 2, 0, 1}));
  EXPECT_EQ(
      ring_offsets(1),
      (std::vector<GridXY>{{0, -1}, {-1, 0}, {1, 0}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}}));
  EXPECT_EQ(ring_offsets(3).size(), 24u);
  EXPECT_EQ(
      diamond_ring({0, 0}, 2),
      (std::vector<GridXY>{{0, -2}, {-1, -1}, {1, -1}, {-2, 0}, {2, 0}, {-1, 1}, {1, 1}, {0, 2}}));
}

TEST(Orders, ExitsConnectionsJunctionsAndNets) {
  std::vector<Terminal> exits = {{0, 0, PinSide::right},
                                 {0, 0, PinSide::left},
                                 {0, 0, PinSide::bottom},
                                 {1, 0, PinSide::right},
                                 {1, 0, PinSide::top}};
  order_exits(exits);
  EXPECT_EQ(exits, (std::vector<Terminal>{{0, 0, PinSide::right},
                                          {0, 0, PinSide::left},
                                          {1, 0, PinSide::right},
                                          {0, 0, PinSide::bottom},
                                          {1, 0, PinSide::top}}));
  std::vector<ModelNet> nets(4);
  nets[0].name = "GND";
  nets[1].name = "EN";
  nets[2].name = "N9";
  nets[3].name = "N10";
  std::vector<PinGroupSpan> groups = {{0, 0, 4}, {1, 1, 4}, {2, 0, 2}, {3, 0, 2}, {1, 0, 4}};
  order_connections(groups, nets);
  EXPECT_EQ(groups,
            (std::vector<PinGroupSpan>{{3, 0, 2}, {2, 0, 2}, {1, 0, 4}, {1, 1, 4}, {0, 0, 4}}));
  std::vector<FrameJunction> junctions = {{0, 1, 1}, {1, 1, 1}, {0, 1, 1}, {0, 0, 5}};
  order_junctions(junctions, nets);
  EXPECT_EQ(junctions, (std::vector<FrameJunction>{{1, 1, 1}, {0, 0, 5}, {0, 1, 1}}));
  struct Emitted {
    std::string name;
    int id;
  };
  std::vector<Emitted> emitted = {{"a", 0}, {"B", 1}, {"a", 2}, {"A1", 3}, {"A", 4}};
  order_emitted_nets(emitted);
  std::vector<int> ids;
  for (const auto& e : emitted) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<int>{4, 3, 1, 0, 2}));
}

}  // namespace
