#include "kv-place/cluster.hpp"

#include <gtest/gtest.h>

#include "kv-place/tests/tiny_model.hpp"

namespace kv_place {
namespace {

using testing::chip;
using testing::TinyModel;
using testing::with_orientations;

AssemblyMember unit_member(std::size_t part, Pt at = {}, double rotate = 0, bool flipped = false) {
  AssemblyMember m;
  m.part = part;
  m.at = at;
  m.rotate = rotate;
  m.flipped = flipped;
  return m;
}

TEST(AttachAssembly, TurnsAndFlipsTheMembers) {
  Assembly out;
  const Assembly src = {unit_member(3, {1, 0})};
  attach_assembly(out, src, {0, 0}, 90, true);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].at, (Pt{0, 1}));
  EXPECT_EQ(out[0].rotate, 90);
  EXPECT_TRUE(out[0].flipped);
  // A flipped member turns the other way and comes back to the top.
  out.clear();
  const Assembly flipped = {unit_member(3, {1, 0}, 30, true)};
  attach_assembly(out, flipped, {5, 5}, 90, true);
  EXPECT_EQ(out[0].rotate, 300);
  EXPECT_FALSE(out[0].flipped);
}

TEST(PlacementUnit, OneChoicePerRotationOfALonePart) {
  TinyModel t(40, 30);
  PlacePart p = chip(4, 2);
  with_orientations(p, {{0, 0}, {90, 0}, {180, 0}, {270, 0}});
  const std::size_t a = t.part(p);
  const PlaceUnit u = make_placement_unit(t.model, {unit_member(a)});
  ASSERT_EQ(u.choices.size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) {
    ASSERT_EQ(u.choices[k].entries.size(), 1u);
    EXPECT_EQ(u.choices[k].entries[0], (ChoiceEntry{k, 0, 0}));
    EXPECT_EQ(u.choices[k].box, variant_extent(t.model.parts[a].variants[k]));
  }
  EXPECT_EQ(u.choices[1].box, (Box{-1, -2, 1, 2}));
  EXPECT_DOUBLE_EQ(u.area, 8);
  EXPECT_EQ(u.anchor, 1u);
  EXPECT_FALSE(u.edge_rule);
}

TEST(PlacementUnit, AMemberWithoutTheTurnDropsTheChoiceAndTheFallbackStays) {
  TinyModel t(40, 30);
  PlacePart root = chip(4, 2);
  with_orientations(root, {{0, 0}, {90, 0}});
  PlacePart cap = chip(1, 0.5);
  // The satellite has a variant at 90 only (an orientation it is not allowed at 0).
  with_orientations(cap, {{90, 0}});
  const std::size_t a = t.part(root), b = t.part(cap);
  // Member b sits at 90 relative to the root: root at 0 -> b at 90 (allowed), root at
  // 90 -> b at 180 (no variant).
  const PlaceUnit u = make_placement_unit(t.model, {unit_member(a), unit_member(b, {3, 0}, 90)});
  ASSERT_EQ(u.choices.size(), 1u);
  EXPECT_EQ(u.choices[0].entries[1], (ChoiceEntry{0, 3, 0}));

  // With b's variant at 90 kept but its allowed list changed to 270 only, no option is
  // allowed: the first that found every variant is the fallback.
  t.model.parts[b].orientations = {{270, 0}};
  const PlaceUnit f = make_placement_unit(t.model, {unit_member(a), unit_member(b, {3, 0}, 90)});
  ASSERT_EQ(f.choices.size(), 1u);
  EXPECT_EQ(f.choices[0].entries[0].variant, 0u);
}

TEST(PlacementUnit, NetsAnchorAndCornerFlag) {
  TinyModel t(40, 30);
  PlacePart hole = chip(3, 3, 1);
  hole.part_class = PartClass::MountingHole;
  const std::size_t h = t.part(hole);
  const std::size_t a = t.part(chip(2, 1));
  const std::size_t b = t.part(chip(2, 1));
  PlacePart edge = chip(2, 1);
  edge.edge_rule = EdgeRule{std::nullopt, std::nullopt, false, SIDE_TOP};
  const std::size_t e = t.part(edge);
  t.net({{a, 0}, {b, 0}});
  t.net({{a, 1}, {e, 1}});
  EXPECT_TRUE(make_placement_unit(t.model, {unit_member(h)}).corner);
  EXPECT_FALSE(make_placement_unit(t.model, {unit_member(h), unit_member(a, {5, 0})}).corner);
  t.model.parts[h].region = 0;
  EXPECT_FALSE(make_placement_unit(t.model, {unit_member(h)}).corner);

  const PlaceUnit ab = make_placement_unit(t.model, {unit_member(a), unit_member(b, {3, 0})});
  EXPECT_EQ(ab.nets, (std::vector<std::size_t>{1}));  // net 0 stays inside the unit
  EXPECT_EQ(ab.anchor, 2u);
  const PlaceUnit abe = make_placement_unit(t.model, {unit_member(a), unit_member(e, {0, 3}), unit_member(b, {3, 0})});
  EXPECT_TRUE(abe.nets.empty());
  EXPECT_EQ(abe.anchor, 1u);
  ASSERT_TRUE(abe.edge_rule);
  EXPECT_EQ(abe.edge_rule->edge, SIDE_TOP);
}

}  // namespace
}  // namespace kv_place
