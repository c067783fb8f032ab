// The placer's orderings and list filters.
#include "kv-place/order.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kv-place/tests/tiny_model.hpp"

namespace kv_place {
namespace {

using testing::chip;
using testing::TinyModel;

TEST(Orders, UnitNamesPutMountingHolesFirstInByteOrder) {
  TinyModel t(40, 30);
  const auto add = [&](const char* name, PartClass c) {
    PlacePart p = chip(2, 2);
    p.name = name;
    p.part_class = c;
    t.part(p);
  };
  add("A1", PartClass::Resistor);
  add("MH2", PartClass::MountingHole);
  add("MH10", PartClass::MountingHole);
  add("A0", PartClass::Capacitor);
  const std::vector<PlaceUnit> units = t.lone_units();
  std::vector<std::size_t> order = {0, 1, 2, 3};
  unit_name_order(t.model, units, order);
  EXPECT_EQ(order, (std::vector<std::size_t>{2, 1, 3, 0}));
}

TEST(Orders, ClaimsBisectionChannelsDepthAndRows) {
  std::vector<EdgeClaim> claims = {{0, {}, 0.5}, {1, {}, 0.9}, {2, {}, 0.5}, {3, {}, -0.0}, {4, {}, 0.0}};
  edge_claim_order(claims);
  std::vector<std::size_t> got;
  for (const EdgeClaim& c : claims) got.push_back(c.unit);
  EXPECT_EQ(got, (std::vector<std::size_t>{1, 0, 2, 4, 3}));  // +0 above -0

  std::vector<BisectionItem> items = {{1, 5, 2, 1}, {1, 2, 1, 1}, {1, 2, 0, 1}};
  bisection_order(items, {0, 0, 1, 10});  // taller than wide: by y, then id
  EXPECT_EQ(items[0].id, 0u);
  EXPECT_EQ(items[2].id, 2u);

  std::vector<PinWindow> windows = {{3, 1, 4}, {-1, 2, 0}, {1, 1, 2}};
  channel_order(windows);
  EXPECT_EQ(windows[0], (PinWindow{1, 1, 2}));
  EXPECT_EQ(windows[2].side, 2);

  const std::vector<std::size_t> depth = {0, 2, 1, 6, 2};
  std::vector<std::size_t> parts = {0, 1, 2, 3, 4};
  cluster_depth_order(depth, parts);
  EXPECT_EQ(parts, (std::vector<std::size_t>{3, 1, 4, 2, 0}));

  const std::vector<double> along = {2.0, -1.0, 2.0, NAN};
  std::vector<std::size_t> row = {3, 2, 1, 0};
  row_axis_order(along, row);
  EXPECT_EQ(row, (std::vector<std::size_t>{1, 0, 2, 3}));
}

TEST(Filters, OnePartPerUnitAndSharedSignalNets) {
  std::vector<std::optional<std::size_t>> unit_of(8);
  unit_of[3] = 1;
  unit_of[7] = 1;
  EXPECT_EQ(one_part_per_unit(std::vector<std::size_t>{3, 5, 7}, unit_of), (std::vector<std::size_t>{3, 5}));
  EXPECT_EQ(one_part_per_unit(std::vector<std::size_t>{5, 6}, unit_of), (std::vector<std::size_t>{5, 6}));

  TinyModel t(40, 30);
  const std::size_t a = t.part(chip(3, 1, 3));
  const std::size_t c = t.part(chip(3, 1, 2));
  const std::size_t sig = t.net({{a, 0}, {a, 1}, {c, 0}});
  t.net({{a, 2}, {c, 1}}, 0.35, NetKind::Power);
  EXPECT_EQ(shared_signal_nets(t.model, a, c), (std::vector<std::size_t>{sig, sig}));
  EXPECT_EQ(shared_signal_net_count(t.model, a, c), 1u);
}

}  // namespace
}  // namespace kv_place
