// Grouping of parts into frames: the pair weights and caps, the decoupling
// attach, kinds, titles, twins and ranks, on small hand-made models.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv-schematic/model.hpp"
#include "model_fixture.hpp"

namespace {

using namespace kv_schematic;
using kv_circuit::NetKind;

// A hand-made model: parts with classes and pins on named nets.
struct GroupingBoard {
  std::vector<ModelPart> parts;
  std::vector<ModelNet> nets;
  kv_circuit::Circuit circuit;

  std::size_t net(const std::string& name, NetKind kind = NetKind::signal) {
    for (std::size_t i = 0; i < nets.size(); ++i) {
      if (nets[i].name == name) return i;
    }
    ModelNet n;
    n.name = name;
    n.label = name;
    n.kind = kind;
    nets.push_back(n);
    return nets.size() - 1;
  }
  // pins: (pin name, net name, net kind); an empty net name leaves it open.
  std::size_t part(std::string path, std::uint8_t cls,
                   std::vector<std::tuple<std::string, std::string, NetKind>> pins,
                   std::optional<std::string> name = std::nullopt) {
    ModelPart p;
    p.path = path;
    p.designator = "D" + std::to_string(parts.size() + 1);
    p.symbol.kind = cls;
    p.name = std::move(name);
    p.index = parts.size();
    for (auto& [pin, n, kind] : pins) {
      InstancePin ip;
      ip.number = std::to_string(p.symbol.pins.size() + 1);
      ip.name = pin;
      p.symbol.pins.push_back(ip);
      p.pin_nets.push_back(n.empty() ? std::nullopt : std::optional<std::size_t>(net(n, kind)));
      p.pin_nc.push_back(false);
      p.stacked_on.push_back(std::nullopt);
    }
    parts.push_back(std::move(p));
    return parts.size() - 1;
  }
  std::vector<PartGroup> groups() {
    for (auto& n : nets) n.members.clear();
    for (std::size_t p = 0; p < parts.size(); ++p) {
      for (std::size_t k = 0; k < parts[p].pin_nets.size(); ++k) {
        if (parts[p].pin_nets[k]) nets[*parts[p].pin_nets[k]].members.push_back({p, k});
      }
    }
    return group_into_frames(circuit, kv_schematic::testing::builtin(), parts, nets,
                             part_index_by_name(parts), {});
  }
};

const auto S = NetKind::signal;
const auto P = NetKind::power;
const auto G = NetKind::ground;

const PartGroup* group_of(const std::vector<PartGroup>& groups, std::size_t part) {
  for (const auto& g : groups) {
    if (std::find(g.parts.begin(), g.parts.end(), part) != g.parts.end()) return &g;
  }
  return nullptr;
}

TEST(Grouping, ANetOfMoreThanTwelveLoosePartsPairsOnlyItsFirst) {
  for (std::size_t n : {2u, 12u, 13u, 20u}) {
    GroupingBoard b;
    for (std::size_t i = 0; i < n; ++i) b.part("r" + std::to_string(i), 4, {{"1", "BUS", S}});
    std::vector<std::size_t> loose_of(n);
    for (std::size_t i = 0; i < n; ++i) loose_of[i] = i;
    b.groups();  // fills the members
    const auto pairs = weighted_pairs(b.parts, b.nets, loose_of);
    EXPECT_EQ(pairs.size(), n <= 12 ? n * (n - 1) / 2 : n - 1) << n;
  }
}

TEST(Grouping, PairOrderPutsPairsWithANonCentralPartFirst) {
  std::vector<GroupPair> pairs = {
      {0, 1, 3, true}, {0, 2, 1, false}, {1, 2, 2, false}, {0, 3, 2, false}, {2, 3, 5, true}};
  order_group_pairs(pairs);
  const std::vector<GroupPair> want = {
      {0, 3, 2, false}, {1, 2, 2, false}, {0, 2, 1, false}, {2, 3, 5, true}, {0, 1, 3, true}};
  EXPECT_EQ(pairs, want);
}

TEST(Grouping, ClustersStopAtFortyParts) {
  for (std::size_t n : {40u, 41u}) {
    GroupingBoard b;
    // A chain of ICs, each sharing one signal net with the next.
    for (std::size_t i = 0; i < n; ++i) {
      std::vector<std::tuple<std::string, std::string, NetKind>> pins;
      if (i > 0) pins.emplace_back("A", "N" + std::to_string(i - 1), S);
      if (i + 1 < n) pins.emplace_back("B", "N" + std::to_string(i), S);
      b.part("u" + std::to_string(i), 0, pins);
    }
    const auto groups = b.groups();
    ASSERT_EQ(groups.size(), n == 40 ? 1u : 2u);
    EXPECT_EQ(groups[0].parts.size(), 40u);
    if (n == 41) {
      EXPECT_EQ(groups[1].parts, std::vector<std::size_t>{40});
    }
  }
}

TEST(Grouping, DecouplingAttachChoosesByScoreThenCloseness) {
  struct Case {
    std::vector<std::string> order;  // "u1", "u2", "c" or "x" (a filler)
    std::string cap_path;
    std::optional<std::string> cap_name;
    std::string host;  // "" when the capacitor stays on its own
  };
  const std::vector<Case> cases = {
      {{"u1", "c", "u2"}, "c", std::nullopt, "u1"},            // one before beats one after
      {{"u1", "x", "c", "u2"}, "c", std::nullopt, "u1"},       // two before ties one after
      {{"u1", "x", "x", "c", "u2"}, "c", std::nullopt, "u2"},  // three before loses
      {{"u1", "c", "u2"}, "c_vcc", std::nullopt, "u2"},        // pin name VCC in the id
      {{"u1", "c", "u2"}, "c", "Bypass for VCC", "u2"},        // ... or in the name
      {{"u1", "c", "u2"}, "c", "main ldo", "u2"},              // u2's id word "ldo"
  };
  for (const Case& c : cases) {
    GroupingBoard b;
    std::size_t cap = 0;
    for (const std::string& what : c.order) {
      if (what == "u1") b.part("u1", 0, {{"VDD", "+3V3", P}, {"GND", "GND", G}});
      if (what == "u2") b.part("main_ldo", 2, {{"VCC", "+3V3", P}, {"V", "GND", G}});
      if (what == "x") b.part("x" + std::to_string(b.parts.size()), 4, {{"1", "", S}});
      if (what == "c") cap = b.part(c.cap_path, 5, {{"1", "+3V3", P}, {"2", "GND", G}}, c.cap_name);
    }
    const auto groups = b.groups();
    const PartGroup* g = group_of(groups, cap);
    ASSERT_NE(g, nullptr);
    const std::string want = c.host == "u2" ? "frame:group:main_ldo" : "frame:group:" + c.host;
    if (c.host.empty()) {
      EXPECT_EQ(g->id, "frame:group:power") << c.cap_path;
    } else {
      EXPECT_EQ(g->id, want) << c.cap_path << " " << c.cap_name.value_or("");
    }
  }
}

TEST(Grouping, ACapacitorWithASignalPinClustersThroughTheNet) {
  GroupingBoard b;
  b.part("u1", 0, {{"VDD", "+3V3", P}});
  const std::size_t cap = b.part("c_vdd", 5, {{"1", "+3V3", P}, {"2", "FILT", S}});
  b.part("r1", 4, {{"1", "FILT", S}});
  const auto groups = b.groups();
  EXPECT_EQ(group_of(groups, cap)->id, "frame:group:other");
}

TEST(Grouping, TitlesTakeTheSharedLeadingWords) {
  struct Case {
    std::vector<std::optional<std::string>> names;
    std::optional<std::string> title;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{"USB bridge A", "usb Bridge B"}, std::nullopt, "USB bridge"},
      {{"MCU  board\xc2\xa0rev\t2"}, std::nullopt, "MCU board rev 2"},
      {{"Alpha one", "Beta one"}, "Chip", "Alpha one"},  // no shared word: the anchor's name
      {{std::nullopt, std::nullopt}, "Chip", "Chip"},
      {{std::nullopt}, std::nullopt, "Part"},
      {{"Sensor hub", std::nullopt, "sensor"}, std::nullopt, "Sensor"},
  };
  for (const Case& c : cases) {
    GroupingBoard b;
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      b.part("u" + std::to_string(i), 0, {{"IO", "N", S}}, c.names[i]);
      b.parts.back().title = c.title;
    }
    const auto groups = b.groups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].title, c.want);
  }
}

TEST(Grouping, TwinTitlesTakeTheAnchorsDesignator) {
  GroupingBoard b;
  b.part("u1", 0, {{"IO", "A", S}}, "Sensor");
  b.part("u2", 0, {{"IO", "B", S}}, "Sensor");
  b.part("u3", 0, {{"IO", "C", S}}, "Radio");
  const auto groups = b.groups();
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].subtitle, "D1");
  EXPECT_EQ(groups[1].subtitle, "D2");
  EXPECT_EQ(groups[2].subtitle, std::nullopt);
}

TEST(Grouping, KindFrames) {
  struct Case {
    std::vector<std::pair<std::uint8_t, std::string>> parts;  // class, net of pin 1 ("" open)
    bool rail;
    std::vector<std::string> ids;
    std::vector<std::string> titles;
    std::vector<std::int32_t> orders;
  };
  const std::vector<Case> cases = {
      {{{8, "LED_A"}, {4, "LED_A"}}, false, {"frame:group:leds"}, {"Status LED"}, {5}},
      {{{8, "A"}, {8, "B"}}, false, {"frame:group:leds"}, {"Status LEDs"}, {5}},
      {{{1, "A"}}, false, {"frame:group:j0"}, {"Connector"}, {4}},
      {{{1, "A"}}, true, {"frame:group:j0"}, {"Connector"}, {0}},
      {{{1, "A"}, {1, "B"}}, false, {"frame:group:connectors"}, {"Connectors"}, {4}},
      {{{15, ""}, {15, ""}}, false, {"frame:group:mechanical"}, {"Mechanical"}, {6}},
      {{{15, "GND"}, {15, "GND"}}, false, {"frame:group:power"}, {"Power"}, {1}},
      {{{4, "A"}, {7, "B"}}, false, {"frame:group:other"}, {"Other parts"}, {5}},
      {{{1, "A"}, {8, "B"}, {5, "GND"}},
       false,
       {"frame:group:j0", "frame:group:leds", "frame:group:power"},
       {"Connector", "Status LED", "Power"},
       {4, 5, 1}},
  };
  for (const Case& c : cases) {
    GroupingBoard b;
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      const auto& [cls, n] = c.parts[i];
      const std::string prefix = cls == 1 ? "j" : cls == 8 ? "d" : "p";
      b.part(prefix + std::to_string(i), cls, {{"1", n, n == "GND" ? G : S}});
    }
    if (c.rail) {
      kv_circuit::Rail r;
      r.supply.kind = kv_circuit::RailSupply::Kind::connector;
      r.supply.pin = "j0.VBUS";
      b.circuit.rails.push_back(r);
    }
    const auto groups = b.groups();
    std::vector<std::string> ids, titles;
    std::vector<std::int32_t> orders;
    for (const auto& g : groups) {
      ids.push_back(g.id);
      titles.push_back(g.title);
      orders.push_back(g.order);
      EXPECT_EQ(g.first, g.parts.front());
      EXPECT_TRUE(std::is_sorted(g.parts.begin(), g.parts.end()));
    }
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(titles, c.titles);
    EXPECT_EQ(orders, c.orders);
  }
}

TEST(Grouping, RailPinMustBeThePathAndADot) {
  GroupingBoard b;
  b.part("j0", 1, {{"1", "A", S}});
  kv_circuit::Rail r;
  r.supply.kind = kv_circuit::RailSupply::Kind::connector;
  r.supply.pin = "j01.VBUS";
  b.circuit.rails.push_back(r);
  EXPECT_EQ(b.groups()[0].order, 4);
}

TEST(Grouping, JoinKeepsTheSmallerRootAndRespectsTheCap) {
  JoinSets s(5);
  join_capped(s, 3, 1, 2);
  EXPECT_EQ(s.find(3), 1u);
  join_capped(s, 4, 3, 2);  // would make three
  EXPECT_EQ(s.find(4), 4u);
  join_capped(s, 4, 3, 3);
  EXPECT_EQ(s.find(4), 1u);
  EXPECT_EQ(s.size[1], 3u);
  EXPECT_THROW(s.find(5), GeneratorFault);
}

TEST(Grouping, AnchorPrefersTheBoxThenPinsThenIndex) {
  GroupingBoard b;
  b.part("c", 5, {{"1", "A", S}, {"2", "B", S}, {"3", "C", S}});
  b.part("j", 1, {{"1", "A", S}});
  b.part("reg", 2, {{"1", "A", S}});
  b.part("u1", 0, {{"1", "A", S}});
  b.part("u2", 0, {{"1", "A", S}, {"2", "B", S}});
  b.part("u3", 0, {{"1", "A", S}, {"2", "B", S}});
  EXPECT_EQ(choose_anchor(b.parts, {0, 1, 2, 3, 4, 5}), 4u);
  EXPECT_EQ(choose_anchor(b.parts, {0, 1, 2}), 2u);
  EXPECT_EQ(choose_anchor(b.parts, {0, 1}), 1u);
  EXPECT_EQ(choose_anchor(b.parts, {}), std::nullopt);
}

TEST(Grouping, NoBlocksAndNoLoosePartsGiveNoFrames) {
  GroupingBoard b;
  EXPECT_TRUE(b.groups().empty());
}

}  // namespace
