// The per-package pin index against the table walks it stands in for: random
// pin tables whose numbers, names and aliases collide often, asked every text
// they hold and a few they don't.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "circuit_fixture.hpp"
#include "kv-circuit/expand.hpp"

namespace {

using namespace kv_circuit;

// Short names that collide often, then texts of each length the lookup
// reads in its own way, some of one length differing in one byte at the
// start, middle or end; half the tables draw from the short ones alone.
constexpr std::size_t short_names = 7;
const std::vector<std::string> names = {"GND",
                                        "VCC",
                                        "IO",
                                        "A",
                                        "NC",
                                        "",
                                        "#1",
                                        "GPIO14",
                                        "GPIO15",
                                        "HPIO14",
                                        "QSPI_SD0",
                                        "QSPI_SD1",
                                        "QSPI_SS_N",
                                        "USB_VBUS_DETECT_A",
                                        "USB_VBUS_DETECT_B",
                                        "USB_VBUX_DETECT_A",
                                        "AAAAAAAAxAAAAAAAAAAAAAAAAAA",
                                        "AAAAAAAAyAAAAAAAAAAAAAAAAAA"};

std::vector<kv_library::Pin> random_pins(std::mt19937& rng, std::size_t name_count) {
  static const std::vector<std::string> numbers = {"1", "2", "3", "4", "A1", "B2", "EP"};
  auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  auto pick_name = [&] { return names[rng() % name_count]; };
  std::vector<kv_library::Pin> pins;
  const std::size_t n = rng() % 9;
  for (std::size_t i = 0; i < n; ++i) {
    kv_library::Pin p =
        kv_library::Pin::make(pick(numbers), pick_name(), kv_library::ElectricalType::passive);
    const std::size_t aliases = rng() % 3;
    for (std::size_t k = 0; k < aliases; ++k) p.aliases.push_back(pick_name());
    pins.push_back(std::move(p));
  }
  return pins;
}

TEST(PackagePinIndex, AnswersAsTheTableWalks) {
  std::mt19937 rng(2026);
  std::vector<std::string> asked = {"#2",
                                    "#A1",
                                    "#EP",
                                    "#",
                                    "#9",
                                    "B",
                                    "##1",
                                    "1",
                                    "GPIO1",
                                    "QSPI_SS_M",
                                    "AAAAAAAAzAAAAAAAAAAAAAAAAAA"};
  asked.insert(asked.end(), names.begin(), names.end());
  for (int round = 0; round < 3000; ++round) {
    kv_library::Resolved pkg;
    pkg.pins = random_pins(rng, round % 2 == 0 ? short_names : names.size());
    ExpandedPart walked;
    walked.path = "u";
    walked.package = &pkg;
    ExpandedPart indexed = walked;
    indexed.pin_index = std::make_shared<const PackagePinIndex>(pkg.pins);
    ASSERT_NE(indexed.index(), nullptr);
    ASSERT_EQ(walked.index(), nullptr);
    for (const std::string& text : asked) {
      const std::vector<std::size_t> plain = pins_named(pkg.pins, text);
      ASSERT_EQ(indexed.pins_named(text), plain) << text;
      ASSERT_EQ(walked.pins_named(text), plain) << text;
      const std::optional<std::size_t> first =
          plain.empty() ? std::nullopt : std::optional<std::size_t>(plain.front());
      ASSERT_EQ(indexed.first_pin_named(text), first) << text;
      ASSERT_EQ(walked.first_pin_named(text), first) << text;
    }
    for (std::size_t p = 0; p < pkg.pins.size(); ++p) {
      const auto same = std::count_if(pkg.pins.begin(), pkg.pins.end(),
                                      [&](const auto& q) { return q.name == pkg.pins[p].name; });
      const std::string ref = same == 1 ? "u." + pkg.pins[p].name : "u#" + pkg.pins[p].number;
      ASSERT_EQ(indexed.pin_ref(p), ref);
      ASSERT_EQ(walked.pin_ref(p), ref);
      ASSERT_EQ(indexed.pin_label(p), walked.pin_label(p));
    }
  }
}

// An index made for another table is never asked: the part walks its own.
TEST(PackagePinIndex, StaleIndexIsIgnored) {
  kv_library::Resolved a, b;
  a.pins = {kv_library::Pin::make("1", "X", kv_library::ElectricalType::passive)};
  b.pins = {kv_library::Pin::make("1", "Y", kv_library::ElectricalType::passive)};
  ExpandedPart part;
  part.path = "u";
  part.package = &b;
  part.pin_index = std::make_shared<const PackagePinIndex>(a.pins);
  EXPECT_EQ(part.index(), nullptr);
  EXPECT_EQ(part.pins_named("Y"), (std::vector<std::size_t>{0}));
  EXPECT_TRUE(part.pins_named("X").empty());
}

// Parts of one package share one index.
TEST(PackagePinIndex, ExpansionSharesOnePerPackage) {
  Expansion ex(kv_circuit::testing::fixture_library());
  Findings findings;
  PartSpec spec;
  spec.part = "resistor";
  spec.value = "1k";
  spec.path = "r1";
  const std::size_t r1 = expand_part(ex, spec, nullptr, findings);
  spec.path = "r2";
  const std::size_t r2 = expand_part(ex, spec, nullptr, findings);
  ASSERT_NE(ex.components[r1].index(), nullptr);
  EXPECT_EQ(ex.components[r1].index(), ex.components[r2].index());
  EXPECT_EQ(ex.pin_indexes.size(), 1u);
}

}  // namespace
