// The per-package table of absolute-maximum entries against the walk it
// stands in for (every entry whose pin names answer for the pin, in entry
// order): random pin tables and entries whose names collide often, and every
// part and package of the built-in library.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "circuit_fixture.hpp"
#include "kv-circuit/expand.hpp"
#include "kv-circuit/power.hpp"

namespace {

using namespace kv_circuit;

std::vector<std::uint32_t> walked_limits(const ExpandedPart& c, std::size_t pin) {
  std::vector<std::uint32_t> out;
  const auto& limits = c.library_part->part.absolute_maximum;
  for (std::size_t i = 0; i < limits.size(); ++i) {
    for (const std::string& name : limits[i].pins) {
      if (c.pin_is_named(pin, name)) {
        out.push_back(static_cast<std::uint32_t>(i));
        break;
      }
    }
  }
  return out;
}

void expect_same_as_walk(const ExpandedPart& c) {
  const PinLimits table = pin_limits(c);
  ASSERT_EQ(table.of_pin.size(), c.pins().size());
  for (std::size_t p = 0; p < c.pins().size(); ++p) {
    const auto got = table.limits(p);
    ASSERT_EQ(std::vector<std::uint32_t>(got.begin(), got.end()), walked_limits(c, p))
        << c.part << " pin " << p;
  }
  EXPECT_TRUE(table.limits(c.pins().size()).empty());
}

TEST(PinLimits, RandomTablesMatchTheWalk) {
  std::mt19937 rng(69);
  const std::vector<std::string> numbers = {"1", "2", "3", "A1", "EP"};
  const std::vector<std::string> names = {"GND", "VCC", "IO", "A", "", "#1"};
  const std::vector<std::string> asked = {"GND", "VCC", "IO", "A",  "",
                                          "#1",  "#2",  "#A1", "#EP", "B"};
  auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  for (int round = 0; round < 3000; ++round) {
    kv_library::Resolved pkg;
    const std::size_t n = rng() % 8;
    for (std::size_t i = 0; i < n; ++i) {
      kv_library::Pin p =
          kv_library::Pin::make(pick(numbers), pick(names), kv_library::ElectricalType::passive);
      if (rng() % 2) p.aliases.push_back(pick(names));
      pkg.pins.push_back(std::move(p));
    }
    kv_library::LibraryPart lp;
    const std::size_t entries = rng() % 5;
    for (std::size_t i = 0; i < entries; ++i) {
      kv_library::Limit l;
      const std::size_t count = rng() % 4;
      for (std::size_t k = 0; k < count; ++k) l.pins.push_back(pick(asked));
      lp.part.absolute_maximum.push_back(std::move(l));
    }
    ExpandedPart walked;
    walked.path = "u";
    walked.part = "p";
    walked.library_part = &lp;
    walked.package = &pkg;
    ExpandedPart indexed = walked;
    indexed.pin_index = std::make_shared<const PackagePinIndex>(pkg.pins);
    expect_same_as_walk(walked);
    expect_same_as_walk(indexed);
    if (HasFatalFailure()) return;
  }
}

TEST(PinLimits, BuiltinPartsMatchTheWalk) {
  std::size_t named = 0;
  for (const auto& [id, shared] : kv_circuit::testing::builtin().parts) {
    const kv_library::LibraryPart& lp = *shared;
    for (const kv_library::Resolved& pkg : lp.packages) {
      ExpandedPart c;
      c.path = "u";
      c.part = id;
      c.library_part = &lp;
      c.package = &pkg;
      c.pin_index = std::make_shared<const PackagePinIndex>(pkg.pins);
      expect_same_as_walk(c);
      if (HasFatalFailure()) return;
      for (const auto& pins : pin_limits(c).of_pin) named += pins.size();
    }
  }
  // The library's parts do state limits for their pins.
  EXPECT_GT(named, 100u);
}

}  // namespace
