// Interface definitions: the fixture definitions pass their check, each row
// breaks one rule and names the sentence that answers first, and the role
// pairings of the drive-conflict rules.
#include <gtest/gtest.h>

#include <functional>

#include "block_fixture.hpp"
#include "kv-library/interface.hpp"

namespace kv_library {
namespace {

const testing::FixtureLibrary& interface_check_library() {
  static const testing::FixtureLibrary lib(KV_TEST_DATA_DIR);
  return lib;
}

const InterfaceType& fixture(std::string_view id) {
  const InterfaceType* t = interface_check_library().interface(id);
  EXPECT_NE(t, nullptr) << id;
  static const InterfaceType none;
  return t != nullptr ? *t : none;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

std::string interface_check_pairs_text(const std::expected<Pairs, std::string>& r) {
  if (!r) return r.error();
  std::string out;
  for (const auto& [a, b] : *r) out += "(" + a + ", " + b + ")";
  return out;
}

TEST(InterfaceCheck, FixturesPass) {
  ASSERT_EQ(interface_check_library().interfaces().size(), 8u);
  for (const auto& [id, type] : interface_check_library().interfaces()) {
    EXPECT_EQ(type.check(), std::nullopt) << id;
  }
}

TEST(InterfaceCheck, Connect) {
  struct InterfaceCheckRow {
    std::string_view type, a, b, expected;
  };
  const InterfaceCheckRow rows[] = {
      {"i2c", "controller", "target", "(SDA, SDA)(SCL, SCL)"},
      {"i2c", "target", "controller", "(SDA, SDA)(SCL, SCL)"},
      {"i2c", "target", "target", "(SDA, SDA)(SCL, SCL)"},
      {"uart", "port", "port", "(TX, RX)(RX, TX)(RTS, CTS)(CTS, RTS)"},
      {"i2s", "controller", "target", "(BCLK, BCLK)(WS, WS)(DOUT, DIN)(DIN, DOUT)(MCLK, MCLK)"},
      {"power", "source", "sink", "(V, V)"},
      {"power", "source", "source",
       "A Power source can't connect to a Power source; Power connects source\u2013sink, "
       "sink\u2013sink."},
      {"spi", "peripheral", "peripheral",
       "A SPI peripheral can't connect to a SPI peripheral; SPI connects "
       "controller\u2013peripheral."},
      {"swd", "probe", "target", "(SWDIO, SWDIO)(SWCLK, SWCLK)(RESET, RESET)(VTREF, VTREF)"},
      {"gpio", "openDrain", "openDrain", "(IO, IO)"},
      {"i2c", "host", "target", "`host` is not a role of I2C: it has `controller`, `target`."},
      {"i2c", "controller", "hots", "`hots` is not a role of I2C: it has `controller`, `target`."},
  };
  for (const InterfaceCheckRow& r : rows) {
    EXPECT_EQ(interface_check_pairs_text(fixture(r.type).connect(r.a, r.b)), r.expected)
        << r.type << " " << r.a << " " << r.b;
  }
  // A role without a direction for a signal leaves it out; roles that share
  // no directed signal meet with no pairs.
  InterfaceType spi = fixture("spi");
  spi.roles[0].directions.erase("CS");
  EXPECT_EQ(interface_check_pairs_text(spi.connect("controller", "peripheral")),
            "(SCK, SCK)(COPI, COPI)(CIPO, CIPO)");
  spi.roles[0].directions.clear();
  EXPECT_EQ(interface_check_pairs_text(spi.connect("controller", "peripheral")), "");
}

struct InterfaceCheckRow {
  std::string_view type;
  std::function<void(InterfaceType&)> change;
  std::string_view expected;  // "pass" or the sentence
};

TEST(InterfaceCheck, Sentences) {
  const auto link = [](InterfaceType& t, std::string a, std::string b) {
    t.links.push_back({std::move(a), std::move(b)});
  };
  const InterfaceCheckRow rows[] = {
      {"i2c", [](InterfaceType& t) { t.id = "I2C"; },
       "Interface `I2C` is not a valid id: use 1 to 64 lowercase letters, digits, `-`, `_` or "
       "`.`, starting with a letter or digit."},
      {"i2c", [](InterfaceType& t) { t.description = "\t"; },
       "Interface `i2c` needs a name and a description."},
      {"i2c", [](InterfaceType& t) { t.links.clear(); },
       "Interface `i2c` needs signals, roles and links."},
      {"i2c", [](InterfaceType& t) { t.signals[0].name = "S DA"; },
       "Interface `i2c` signal `S DA` is not valid: use 1 to 32 letters, digits or `_ + - ~ / . "
       "!` (no spaces or `#`)."},
      {"i2c", [](InterfaceType& t) { t.signals[1].aliases = {"SDA"}; },
       "Interface `i2c` names signal `SDA` twice."},
      {"i2c", [](InterfaceType& t) { t.signals[1].aliases = {"SCL"}; },
       "Interface `i2c` names signal `SCL` twice."},
      {"spi", [](InterfaceType& t) { t.signals[3].aliases.push_back("MOSI"); },
       "Interface `spi` names signal `MOSI` twice."},
      {"uart", [](InterfaceType& t) { t.signals[0].pairs_with = "RXD"; },
       "Interface `uart`: `TX` pairs with unknown signal `RXD`."},
      {"uart", [](InterfaceType& t) { t.signals[1].pairs_with.reset(); },
       "Interface `uart`: `TX` pairs with `RX`, so `RX` must pair with `TX`."},
      {"uart",
       [](InterfaceType& t) {
         t.signals[1].aliases = {"RXD"};
         t.signals[0].pairs_with = "RXD";
       },
       "Interface `uart`: `TX` pairs with unknown signal `RXD`."},
      {"uart", [](InterfaceType& t) { t.signals[2].pairs_with = "RTS"; },
       "Interface `uart`: `CTS` pairs with `RTS`, so `RTS` must pair with `CTS`."},
      {"i2c",
       [](InterfaceType& t) {
         t.signals[0].pairs_with = "SDA";
         t.signals[1].pairs_with = "SCL";
       },
       "pass"},
      {"i2c", [](InterfaceType& t) { t.roles[1].name = "-target"; },
       "Interface `i2c` role `-target` is not a valid id: use 1 to 48 letters, digits, `-` or "
       "`_`, starting with a letter or digit."},
      {"i2c", [](InterfaceType& t) { t.roles[1].name = "controller"; },
       "Interface `i2c` defines role `controller` twice."},
      {"i2c", [](InterfaceType& t) { t.roles[0].directions["SCK"] = Direction::out; },
       "Interface `i2c` role `controller` gives a direction for unknown signal `SCK`."},
      {"spi", [](InterfaceType& t) { t.roles[1].directions["MOSI"] = Direction::in; },
       "Interface `spi` role `peripheral` gives a direction for unknown signal `MOSI`."},
      {"i2c", [](InterfaceType& t) { t.roles[1].directions.erase("SDA"); },
       "Interface `i2c` role `target` needs a direction for required signal `SDA`."},
      {"i2c", [&](InterfaceType& t) { link(t, "controller", "host"); },
       "Interface `i2c` links unknown role `host`."},
      {"power", [&](InterfaceType& t) { link(t, "source", "source"); },
       "Interface `power` link source\u2013source: Power V (source) can't meet V (source): two "
       "power outputs would drive the same rail."},
      {"gpio", [&](InterfaceType& t) { link(t, "output", "output"); },
       "Interface `gpio` link output\u2013output: GPIO IO (output) can't meet IO (output): two "
       "outputs would drive the same signal."},
      {"gpio",
       [&](InterfaceType& t) {
         t.roles.push_back({"rail", "d", {{"IO", Direction::power_out}}});
         link(t, "rail", "openDrain");
       },
       "Interface `gpio` link rail\u2013openDrain: GPIO IO (rail) can't meet IO (openDrain): an "
       "open-drain signal would short a power rail."},
      {"gpio",
       [&](InterfaceType& t) {
         t.roles.push_back({"rail", "d", {{"IO", Direction::power_out}}});
         link(t, "output", "rail");
       },
       "Interface `gpio` link output\u2013rail: GPIO IO (output) can't meet IO (rail): an output "
       "would drive a power rail."},
      {"gpio",
       [&](InterfaceType& t) {
         t.roles.push_back({"rail", "d", {{"IO", Direction::power_in}}});
         link(t, "rail", "output");
         link(t, "rail", "rail");
       },
       "pass"},
      {"i2c",
       [](InterfaceType& t) {
         t.requires_.push_back(requirement::Termination{{"SDA", "SCL"}, "120R", "n", std::nullopt});
       },
       "pass"},
      {"i2c",
       [](InterfaceType& t) {
         t.requires_.push_back(requirement::Termination{{"SDA", "SCL"}, "120F", "n", std::nullopt});
       },
       "Interface `i2c` termination: `120F` is not a resistance (write it like `10k`, `4k7` or "
       "`27R`)."},
      {"i2c",
       [](InterfaceType& t) {
         t.requires_.push_back(requirement::DifferentialPair{{"SDA", "SCL"}, 0.0, "n"});
       },
       "Interface `i2c` needs a positive pair impedance."},
      {"i2c",
       [](InterfaceType& t) {
         t.requires_.push_back(requirement::DifferentialPair{{"SDA", "SCL"}, -1.0 / 0.0, "n"});
       },
       "Interface `i2c` needs a positive pair impedance."},
      {"i2c",
       [](InterfaceType& t) {
         t.requires_.push_back(requirement::DifferentialPair{{"SDA", "SCL"}, 0.1, "n"});
       },
       "pass"},
      {"spi",
       [](InterfaceType& t) {
         t.requires_.push_back(requirement::PullUp{{"MOSI", "SS"}, "n"});
       },
       "pass"},
      {"spi",
       [](InterfaceType& t) {
         t.requires_.push_back(requirement::PullUp{{"MOSI", "mosi"}, "n"});
       },
       "Interface `spi` requirement names unknown signal `mosi`."},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    InterfaceType t = fixture(rows[i].type);
    rows[i].change(t);
    const auto got = t.check();
    if (rows[i].expected == "pass") {
      EXPECT_EQ(got, std::nullopt) << "row " << i;
    } else {
      EXPECT_EQ(got, std::string(rows[i].expected)) << "row " << i;
    }
  }
}

TEST(InterfaceCheck, LinkLabels) {
  const std::vector<std::array<std::string, 2>> links = {{"controller", "target"},
                                                         {"host", "device"}};
  EXPECT_EQ(link_labels(links),
            (std::vector<std::string>{"controller\u2013target", "host\u2013device"}));
}

}  // namespace
}  // namespace kv_library
