// The rule check's index: the lists of fitted parts of a kind, which the
// families read in place of a walk over every component.
#include "kv-circuit/erc/index.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "circuit_fixture.hpp"
#include "erc_query_fixture.hpp"
#include "kv-circuit/erc/pins.hpp"
#include "kv-circuit/erc/tvs.hpp"

namespace {

using namespace kv_circuit;
using kv_library::Category;

// Every part of the built-in library, fitted and then not, and one the
// library lacks: each list holds just what a walk over all the components,
// asking each part as the families asked it, picks out, in component order.
TEST(ErcIndex, KindListsHoldWhatAWalkOverThePartsPicks) {
  const kv_library::Library& lib = kv_circuit::testing::builtin();
  std::vector<std::string> parts;
  for (const bool dnp : {false, true}) {
    for (const auto& [id, part] : lib.parts) {
      const std::string& reference = part->part.reference;
      const std::string value = reference == "C" ? "100nF" : reference == "R" ? "10k" : "";
      parts.push_back(
          kv_circuit::testing::design_part("p" + std::to_string(parts.size()), id, value, dnp));
    }
  }
  parts.push_back(kv_circuit::testing::design_part("x1", "no-such-part"));
  // A second capacitor of the first capacitor's library part, left on the
  // package of two pins when the first moves to three below: what the index
  // knows of a library part depends on its package too.
  for (const auto& [id, part] : lib.parts) {
    if (part->part.reference == "C") {
      parts.push_back(kv_circuit::testing::design_part("c2", id, "100nF"));
      break;
    }
  }
  kv_circuit::testing::QueryCtx q(kv_circuit::testing::design_text(parts, {}), lib);
  // A capacitor on a package of three pins is not one of the two-pin
  // capacitors.
  kv_library::Resolved three_pins;
  for (ExpandedPart& c : q.b.ex.components) {
    if (c.parsed && c.parsed->quantity == kv_model::Quantity::Capacitance && c.package) {
      three_pins = *c.package;
      three_pins.pins.push_back(three_pins.pins.back());
      c.package = &three_pins;
      break;
    }
  }
  const ErcIndex& index = q.ctx.index();

  auto category = [](const ExpandedPart& p) { return p.library_part->part.category; };
  auto has_power_in = [](const ExpandedPart& p) {
    for (const kv_library::Pin& pin : p.pins()) {
      if (pin.type == kv_library::ElectricalType::power_in) return true;
    }
    return false;
  };
  struct Row {
    const char* kind;
    const std::vector<std::size_t>& listed;
    std::function<bool(const ExpandedPart&)> picks;  // asked of fitted parts only
  };
  const Row rows[] = {
      {"crystals", index.crystals,
       [&](const ExpandedPart& p) { return category(p) == Category::crystal; }},
      {"leds", index.leds, [&](const ExpandedPart& p) { return category(p) == Category::led; }},
      {"connectors", index.connectors,
       [&](const ExpandedPart& p) { return category(p) == Category::connector; }},
      {"active", index.active,
       [&](const ExpandedPart& p) { return is_active_category(category(p)); }},
      {"capacitors", index.capacitors,
       [](const ExpandedPart& p) {
         return p.parsed && p.parsed->quantity == kv_model::Quantity::Capacitance &&
                p.pins().size() == 2;
       }},
      {"coils", index.coils,
       [](const ExpandedPart& p) {
         return p.library_part->part.reference == "K" || p.library_part->part.reference == "BZ";
       }},
      {"powered", index.powered,
       [&](const ExpandedPart& p) { return is_active_category(category(p)) && has_power_in(p); }},
      {"suppressors", index.suppressors,
       [](const ExpandedPart& p) { return !plainly_no_tvs(p.library_part->part); }},
      {"programmable", index.programmable,
       [&](const ExpandedPart& p) {
         bool taken = category(p) == Category::mcu;
         if (category(p) == Category::module) {
           for (const kv_library::PartInterface& i : p.library_part->part.interfaces) {
             if (i.type == "swd" || (i.type == "usb2" && i.role == "device")) taken = true;
           }
         }
         return taken;
       }},
      {"stacked", index.stacked,
       [](const ExpandedPart& p) {
         return p.package != nullptr && symbol_draws_pins_together(p.package->symbol);
       }},
      {"supplied", index.supplied,
       [](const ExpandedPart& p) {
         for (const kv_library::PowerSpec& entry : p.library_part->part.power) {
           if (entry.kind == kv_library::PowerKind::input) return true;
         }
         return false;
       }},
      {"limited", index.limited,
       [](const ExpandedPart& p) {
         return !p.library_part->part.absolute_maximum.empty() ||
                !plainly_no_tvs(p.library_part->part);
       }},
      {"rated", index.rated,
       [](const ExpandedPart& p) {
         if (p.pins().size() != 2) return false;
         return (p.parsed && p.parsed->quantity == kv_model::Quantity::Capacitance) ||
                p.part == "fuse" || p.library_part->part.reference == "F";
       }},
      {"declaring", index.declaring,
       [](const ExpandedPart& p) { return !p.library_part->part.interfaces.empty(); }},
  };
  const std::vector<ExpandedPart>& components = q.b.ex.components;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    std::vector<std::size_t> walked;
    for (std::size_t c = 0; c < components.size(); ++c) {
      if (components[c].fitted() && row.picks(components[c])) walked.push_back(c);
    }
    EXPECT_EQ(row.listed, walked);
    EXPECT_FALSE(walked.empty());  // the library has parts of every kind
  }
  // Per component: the types among a fitted part's pins, the TVS mark of
  // every part with a library part, fitted or not, and the two-pin mark,
  // which says what two_pin_link_end says of the part's first pin.
  std::size_t declared = 0;
  for (std::size_t c = 0; c < components.size(); ++c) {
    SCOPED_TRACE(c);
    const ExpandedPart& p = components[c];
    std::uint32_t types = 0;
    if (p.fitted()) {
      for (const kv_library::Pin& pin : p.pins()) types |= ErcIndex::type_bit(pin.type);
      declared += p.library_part->part.interfaces.size();
    }
    EXPECT_EQ(index.pin_types[c], types);
    EXPECT_EQ(index.no_tvs[c], p.library_part == nullptr || plainly_no_tvs(p.library_part->part));
    std::optional<std::size_t> other;
    EXPECT_EQ(index.two_pin[c] != 0, two_pin_link_end(q.b.ex, q.b.netlist, c, 0, other));
  }
  EXPECT_EQ(index.declared, declared);
}

// A part's assignments to one interface, in assignment order, whatever order
// the build listed the parts and interfaces in, with one key's assignments
// apart, and whatever order they are asked in.
TEST(ErcIndex, AssignmentsToAnInterfaceKeepTheirOrder) {
  const std::vector<std::pair<std::size_t, std::size_t>> keys = {
      {2, 1}, {2, 1}, {0, 0}, {2, 0}, {2, 1}, {1, 3}, {0, 0}, {0, 1}, {9, 0}, {1, 3}, {0, 0}};
  kv_circuit::testing::QueryCtx q(kv_circuit::testing::design_text(
      {kv_circuit::testing::design_part("r1", "no-such-part")}, {}));
  for (std::size_t k = 0; k < keys.size(); ++k) {
    q.assignments.push_back({"", "", "", keys[k].first, keys[k].second, k});
  }
  const ErcIndex& index = q.ctx.index();
  std::vector<std::pair<std::size_t, std::size_t>> asks;
  for (std::size_t c = 0; c < 11; ++c) {
    for (std::size_t i = 0; i < 5; ++i) asks.emplace_back(c, i);
  }
  // In key order, backwards, and each key twice running.
  std::vector<std::pair<std::size_t, std::size_t>> order = asks;
  order.insert(order.end(), asks.rbegin(), asks.rend());
  for (const auto& ask : asks) order.insert(order.end(), {ask, ask});
  for (const auto& [c, i] : order) {
    std::vector<std::size_t> expected;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (keys[k] == std::pair{c, i}) expected.push_back(k);
    }
    const std::span<const std::size_t> got = index.assignments_to(c, i);
    EXPECT_EQ(std::vector<std::size_t>(got.begin(), got.end()), expected) << c << "." << i;
  }
}

// Two of a symbol's pins lie together when they meet at the micrometre.
TEST(ErcIndex, SymbolPinsLieTogetherAtTheMicrometre) {
  struct Case {
    std::vector<kv_library::Point> at;
    bool together;
  };
  const Case cases[] = {
      {{}, false},
      {{{1.0, 2.0}}, false},
      {{{1.0, 2.0}, {1.0, 4.54}}, false},
      {{{1.0, 2.0}, {3.0, 4.0}, {1.0, 2.0}}, true},
      {{{10.0, 5.0}, {10.0004, 5.0}}, true},
      {{{10.0, 5.0}, {10.001, 5.0}}, false},
      {{{0.0, 0.0}, {-0.0004, 0.0004}}, true},
  };
  for (const Case& c : cases) {
    kv_library::Symbol symbol;
    for (const kv_library::Point& at : c.at) {
      kv_library::SymbolPin& pin = symbol.pins.emplace_back();
      pin.at = at;
    }
    EXPECT_EQ(symbol_draws_pins_together(symbol), c.together) << c.at.size() << " pins";
  }
}

}  // namespace
