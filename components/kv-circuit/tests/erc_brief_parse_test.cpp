#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kv-circuit/erc/brief_parse.hpp"
#include "kv-library/library.hpp"
#include "kv-model/text.hpp"

namespace kv_circuit {
namespace {

std::string num(double v) {
  return kv_model::plain_decimal(v);
}

const char* bus_word(BusKind b) {
  static const char* names[] = {"CAN", "CANFD", "RS485", "UART", "SPI", "I2C", "USB", "none"};
  return names[static_cast<int>(b)];
}

// One line per claim, so a table row reads as the claims it expects.
std::string show(const Claim& claim) {
  struct V {
    std::string operator()(const claims::BitRate& c) const {
      return "rate " + num(c.rate) + " " + bus_word(c.bus);
    }
    std::string operator()(const claims::InputVoltage& c) const {
      return "input " + num(c.min) + ".." + num(c.max) + (c.usb ? " usb" : "");
    }
    std::string operator()(const claims::PowerSource& c) const {
      static const char* n[] = {"usb-c", "micro-usb", "usb", "battery"};
      return std::string("source ") + n[static_cast<int>(c.source)];
    }
    std::string operator()(const claims::LoadCurrent& c) const {
      static const char* n[] = {"strip", "motor", "rail"};
      std::string s = std::string("load ") + n[c.load.type];
      if (c.load.type == LoadKind::rail) s += " " + num(c.load.volts) + "V";
      return s + " " + num(c.amps) + "A";
    }
    std::string operator()(const claims::OperatingTemperature& c) const {
      return "temp " + num(c.min) + ".." + num(c.max);
    }
    std::string operator()(const claims::PartMention& c) const {
      return "part " + c.name + (c.off_board ? " off" : "");
    }
    std::string operator()(const claims::BusEsd& c) const {
      return std::string("esd ") + bus_word(c.bus);
    }
    std::string operator()(const claims::BusTermination& c) const {
      return std::string("term ") + bus_word(c.bus) + (c.switchable ? " switchable" : "");
    }
    std::string operator()(const claims::LedColour& c) const {
      return "led " + std::string(c.colour);
    }
    std::string operator()(const claims::Connector& c) const {
      std::string s = "conn " + c.kind.label();
      if (c.pins) s += " pins " + std::to_string(*c.pins);
      if (c.pitch_mm) s += " pitch " + num(*c.pitch_mm);
      if (c.bus != BusKind::none) s += std::string(" ") + bus_word(c.bus);
      return s;
    }
    std::string operator()(const claims::PinRole& c) const {
      static const char* n[] = {"led", "button", "standby", "enable", "reset", "interrupt"};
      return "role " + c.pin + " " + n[static_cast<int>(c.role)];
    }
    std::string operator()(const claims::BusPins& c) const {
      std::string s = std::string("pins ") + bus_word(c.bus) + ":";
      for (const BusPin& p : c.pins) s += " " + p.pin + (p.signal ? "=" + *p.signal : "");
      return s;
    }
    std::string operator()(const claims::I2cAddress& c) const {
      return "addr " + c.part + " " + std::to_string(c.address);
    }
    std::string operator()(const claims::PartOnBus& c) const {
      return "on " + c.part + " " + c.bus_words + " " + bus_word(c.bus);
    }
  };
  return std::visit(V{}, claim);
}

kv_library::Library test_library() {
  kv_library::Library lib;
  auto add = [&](std::string id, std::string name, std::vector<std::string> mpns) {
    auto p = std::make_shared<kv_library::LibraryPart>();
    p->part.id = id;
    p->part.name = std::move(name);
    p->part.mpns = std::move(mpns);
    lib.parts[id] = std::move(p);
  };
  add("bme280", "BME280 sensor", {"BME280"});
  add("ssd1306", "SSD1306 OLED", {});
  add("ws2812b", "WS2812B LED", {});
  add("stm32f103c8", "STM32F103C8", {"STM32F103C8T6"});
  add("w5500", "W5500", {});
  add("esp32-s3-wroom-1", "ESP32-S3-WROOM-1", {"ESP32-S3-WROOM-1-N8R8"});
  add("my-part", "My BME280", {});
  return lib;
}

std::vector<std::string> parsed(std::string_view text) {
  static const kv_library::Library lib = test_library();
  static const BriefPartIndex index(lib);
  std::vector<std::string> out;
  for (const Claim& c : parse_brief(index, text)) out.push_back(show(c));
  return out;
}

struct ErcBriefParseRow {
  const char* text;
  std::vector<std::string> claims;
};

TEST(BriefParse, ItemsReadIntoClaims) {
  const std::vector<ErcBriefParseRow> rows = {
      {"", {}},
      {"   \t\n", {}},
      {".,;!", {}},
      {"nothing checkable here", {}},
      // Rates and the item's bus.
      {"CAN at 500 kbit/s with a switchable terminator",
       {"rate 500000 CAN", "term CAN switchable"}},
      {"500 kbit/s", {}},
      {"we can run at 500 kbit/s", {}},
      {"CAN FD at 2 Mbit/s", {"rate 2000000 CANFD"}},
      {"CAN, not CAN FD, at 1 Mbps", {"rate 1000000 CAN"}},
      {"CAN rather than can-fd at 1 Mbps", {"rate 1000000 CAN"}},
      {"RS-422 at 115200 baud", {"rate 115200 RS485"}},
      {"uart and spi at 1 mbps", {"rate 1000000 UART"}},
      {"SPI at 10 MHz", {"rate 10000000 SPI"}},
      {"an 8 MHz crystal for the SPI part", {}},
      {"I2C at 400 kHz", {"rate 400000 I2C"}},
      {"I\u00b2C at 400 kHz", {"rate 400000 I2C"}},
      {"100 kbit/s to 1 Mbit/s over UART", {"rate 1000000 UART"}},
      // Supply.
      {"Runs from 9-24 V through a barrel jack", {"input 9..24", "conn barrel jack"}},
      {"powered by 5 V over USB-C", {"input 5..5 usb", "source usb-c"}},
      {"supply: 3.3 V logic", {}},
      {"12 V input not from USB", {"input 12..12"}},
      {"runs from nan V", {}},
      {"runs from inf to 5 V", {"input 5..5"}},
      {"between 3 and 5 V supply", {"input 3..5"}},
      {"5V. supply", {"input 5..5"}},
      {"1.2.3 V supply", {}},
      {"powered from usb-c or a battery", {"source usb-c"}},
      {"power from a LiPo battery", {"source battery"}},
      {"not powered from usb; runs on a coin cell", {"source battery"}},
      {"USB-C for data only, powered by a battery", {"source battery"}},
      {"micro usb power", {"source micro-usb"}},
      // Loads.
      {"WS2812 strip, 3 A", {"load strip 3A", "part WS2812 off"}},
      {"12 V at 2 A", {"load rail 12V 2A"}},
      {"2 A at 12 V", {"load rail 12V 2A"}},
      {"12 V. Motor 2 A", {"load motor 2A"}},
      {"5 V. 2 A", {}},
      {"enabled output 2 A", {"load strip 2A"}},
      // Temperature.
      {"\u221240\u202685 \u00b0C", {"temp -40..85"}},
      {"-40..85C ambient", {"temp -40..85"}},
      {"industrial temperature range", {"temp -40..85"}},
      {"automotive grade", {"temp -40..125"}},
      {"extended", {}},
      {"up to 60 \u00b0C", {}},
      // Protection and termination.
      {"ESD on the CAN lines", {"esd CAN"}},
      {"RS485 terminated with a jumper", {"term RS485 switchable"}},
      {"USB with TVS, terminated", {"esd USB"}},
      // LED colours.
      {"Red and green LEDs", {"led red", "led green"}},
      {"no red LED", {}},
      {"LEDs: red", {}},
      {"red LED, red LED", {"led red"}},
      // Connectors.
      {"a 4-pin JST PH connector for the CAN bus", {"conn JST PH connector pins 4 CAN"}},
      {"JST PH 4-pin connector", {}},
      {"jst-xa connector", {}},
      {"jst-gh port", {"conn JST GH connector"}},
      {"2-position screw terminal, 5.08 mm", {"conn screw terminal pins 2"}},
      {"2.54 mm header", {"conn pin header pitch 2.54"}},
      {"0.1in header", {"conn pin header pitch 2.54"}},
      {"2.54 mm 10-pin header", {"conn pin header pins 10"}},
      {"no screw terminals", {}},
      {"DC jack", {"conn barrel jack"}},
      {"barrel", {}},
      {"header pins", {"conn pin header"}},
      {"RJ45 jack and RJ45 jack", {"conn RJ45 jack"}},
      {"4-pin RJ45 and 8-pin RJ45", {"conn RJ45 jack pins 4", "conn RJ45 jack pins 8"}},
      {"99999999999999999999-pin header", {"conn pin header"}},
      {"Qwiic connector and STEMMA QT port", {"conn Qwiic connector"}},
      {"D-sub for RS-485", {"conn D-sub RS485"}},
      // Parts, addresses, buses.
      {"a BME280 at 0x76 on the ESP32's I2C0",
       {"part BME280", "addr BME280 118", "on BME280 I2C0 I2C"}},
      {"SSD1306 at 0x3C or 0x3D", {"part SSD1306", "addr SSD1306 60", "addr SSD1306 61"}},
      {"SSD1306 at 0x3C/0x3D", {"part SSD1306", "addr SSD1306 60", "addr SSD1306 61"}},
      {"address 0x48", {}},
      {"BME280 at 0x1234", {"part BME280"}},
      {"BME280 at 0x80", {"part BME280"}},
      {"BME280 here. Sensor at 0x76", {"part BME280"}},
      {"BME280 (addr: 0x76)", {"part BME280", "addr BME280 118"}},
      {"W5500 via SPI2", {"part W5500", "on W5500 SPI2 SPI"}},
      {"BME280 on I2C", {"part BME280"}},
      {"BME280 on can1", {"part BME280"}},
      {"XYZ9999 at 0x40", {}},
      {"STM32F103 on a board with a WS2812 strip", {"part STM32F103", "part WS2812 off"}},
      {"esp32-s3 module", {"part esp32-s3"}},
      // Pin roles and bus pins.
      {"Status LED on GPIO25", {"role GPIO25 led"}},
      {"reset button on io0", {"role IO0 button"}},
      {"LED, then a button on PA3", {"role PA3 button"}},
      {"LED on gpio100", {}},
      {"LED on p0.1", {}},
      {"LED on P0.13", {"role P0.13 led"}},
      {"I2C on IO8 (SDA) and IO9 (SCL)", {"pins I2C: IO8=SDA IO9=SCL"}},
      {"SPI uses GPIO10/GPIO11/GPIO12", {"pins SPI: GPIO10 GPIO11 GPIO12"}},
      {"CAN transceiver. TX on GPIO1", {"pins CAN: GPIO1=TX"}},
      {"SDA on GPIO4, SCL = IO5", {"pins I2C: GPIO4=SDA IO5=SCL"}},
      {"UART: the transceiver's RX on GPIO3", {"pins UART: GPIO3"}},
      {"LED on GPIO2, UART on GPIO2", {"role GPIO2 led"}},
      {"I2C on GPIO4 and GPIO4", {"pins I2C: GPIO4"}},
  };
  for (const ErcBriefParseRow& row : rows) {
    EXPECT_EQ(parsed(row.text), row.claims) << row.text;
  }
}

TEST(BriefParse, TokensAndQuantities) {
  const BriefText t = read_brief_text("9-24V, 3.3V/5V RS485 usb2 -40..85C");
  EXPECT_EQ(t.tokens, (std::vector<std::string>{"9", "to", "24", "V,", "3.3", "V/5V", "RS485",
                                                "usb2", "-40", "to", "85", "C"}));
  EXPECT_EQ(t.words[3], "v");
  ASSERT_EQ(t.quantities.size(), 1u);  // "C" is no unit without a temperature word
  EXPECT_EQ(t.quantities[0], (BriefQuantity{9, 24, 0, 4, UnitKind::volts}));
  const BriefText r = read_brief_text("5 V to 2 A, 12 to 24, 5-");
  ASSERT_EQ(r.quantities.size(), 1u);
  EXPECT_EQ(r.quantities[0].unit, UnitKind::amperes);
  EXPECT_EQ(r.tokens.back(), "to");
  EXPECT_EQ(read_brief_text("...").orig, " to .");
}

TEST(BriefParse, WordReaders) {
  EXPECT_TRUE(contains_word("run on 5v", "5v"));
  EXPECT_FALSE(contains_word("run on 15v", "5v"));
  EXPECT_FALSE(contains_word("usb2", "usb"));
  EXPECT_FALSE(contains_word("\u00e9usb", "usb"));
  EXPECT_TRUE(contains_word("usb\u00b2 usb", "usb"));

  for (const char* w : {"gpio0", "io12", "pa15", "p0.13", "gp28", "pk3"})
    EXPECT_TRUE(is_pin_name_word(w)) << w;
  for (const char* w : {"gpio", "gpio123", "pl1", "p0.1", "p12", "io", ""})
    EXPECT_FALSE(is_pin_name_word(w)) << w;

  EXPECT_EQ(classify_bus_word("can", "can"), BusKind::none);
  EXPECT_EQ(classify_bus_word("CAN", "can"), BusKind::can);
  EXPECT_EQ(classify_bus_word("RS485", "rs485"), BusKind::rs485);
  EXPECT_EQ(classify_bus_word("rs4851", "rs4851"), BusKind::none);
  EXPECT_EQ(classify_bus_word("FDCAN1", "fdcan1"), BusKind::can);
  EXPECT_EQ(classify_bus_word("usb1", "usb1"), BusKind::none);

  const auto unit = [](const char* w, bool c = false) { return read_unit_word(w, c); };
  EXPECT_EQ(unit("Mbit/s.").unit, UnitKind::bit_rate);
  EXPECT_EQ(unit("Mbit/s.").factor, 1e6);
  EXPECT_EQ(unit("mA,").factor, 0.001);
  EXPECT_EQ(unit("C").unit, UnitKind::none);
  EXPECT_EQ(unit("C", true).unit, UnitKind::temperature);
  EXPECT_EQ(unit("kbaud").factor, 1000);
  EXPECT_EQ(unit("\u00b5A").unit, UnitKind::none);
  EXPECT_EQ(unit("...").unit, UnitKind::none);

  const std::vector<std::string> raw = {"CAN", "bus,", "500", "kbit/s;", "USB-C"};
  EXPECT_EQ(clause_bounds(raw, 2), (std::pair<std::size_t, std::size_t>{2, 4}));
  EXPECT_EQ(clause_bounds(raw, 5), (std::pair<std::size_t, std::size_t>{4, 5}));
  const std::vector<std::string> q = {"usb?", "ok!"};
  EXPECT_EQ(clause_bounds(q, 1), (std::pair<std::size_t, std::size_t>{0, 2}));

  auto negated = [](const char* text, std::size_t index) {
    const BriefText t = read_brief_text(text);
    return mention_is_negated_or_data_only(t.words, t.tokens, index);
  };
  EXPECT_TRUE(negated("no USB", 1));
  EXPECT_TRUE(negated("USB is not needed", 0));
  EXPECT_TRUE(negated("USB isn't used", 0));
  EXPECT_FALSE(negated("USB doesn\u2019t count", 0));
  EXPECT_TRUE(negated("USB data-only", 0));
  EXPECT_TRUE(negated("USB-C for data only", 0));
  EXPECT_FALSE(negated("USB data", 0));
  EXPECT_FALSE(negated("no, USB", 1));

  auto usb = [](const char* text, std::size_t index) {
    return classify_usb_word(read_brief_text(text).words, index);
  };
  EXPECT_EQ(usb("type c", 0), PowerSourceKind::usb_c);
  EXPECT_EQ(usb("micro usb", 0), PowerSourceKind::micro_usb);
  EXPECT_EQ(usb("micro usb", 1), std::nullopt);
  EXPECT_EQ(usb("usb2.0", 0), PowerSourceKind::usb);
  EXPECT_EQ(usb("micro-b", 0), PowerSourceKind::micro_usb);

  auto battery = [](const char* text, std::size_t index) {
    return is_battery_word(read_brief_text(text).words, index);
  };
  for (const char* w : {"batteries", "li-ion", "lipo", "li-po", "lithium", "cr2032", "18650"})
    EXPECT_TRUE(battery(w, 0)) << w;
  EXPECT_TRUE(battery("coin cell", 0));
  EXPECT_FALSE(battery("coin", 0));
  EXPECT_FALSE(battery("bat", 0));
  EXPECT_FALSE(battery("cells", 0));

  EXPECT_TRUE(mentioned_off_board("ws2812 led strip", "ws2812"));
  const std::string far_before = "strip" + std::string(37, ' ') + "ws2812";  // starts 42 before
  EXPECT_FALSE(mentioned_off_board(far_before, "ws2812"));
  const std::string near_before = "strip" + std::string(36, ' ') + "ws2812";  // starts 41 before
  EXPECT_TRUE(mentioned_off_board(near_before, "ws2812"));
  const std::string after = "ws2812" + std::string(21, ' ') + "cable";  // one past the end
  EXPECT_FALSE(mentioned_off_board(after, "ws2812"));
  const std::string inside = "ws2812" + std::string(20, ' ') + "cable";
  EXPECT_TRUE(mentioned_off_board(inside, "ws2812"));

  auto sig = [](std::vector<std::string> words, std::size_t i) { return signal_word(words, i); };
  for (const char* w : {"sda", "SDA", "(SDA)", "SDA,"}) {
    const auto s = sig({w}, 0);
    ASSERT_TRUE(s) << w;
    EXPECT_EQ(s->name, "SDA");
    EXPECT_EQ(s->bus, BusKind::i2c);
  }
  EXPECT_FALSE(sig({"SDA1"}, 0));
  EXPECT_EQ(sig({"TXD"}, 0)->bus, BusKind::none);
  EXPECT_EQ(sig({"D+"}, 0)->name, "D+");
  EXPECT_TRUE(sig({"the", "mcu's", "sda"}, 2)->after_possessive);
  EXPECT_TRUE(sig({"mcu\u2019s", "sda"}, 1)->after_possessive);

  EXPECT_EQ(read_brief_number("nan"), std::nullopt);
  EXPECT_EQ(read_brief_number("inf"), std::nullopt);
  EXPECT_EQ(read_brief_number("1e999"), std::nullopt);
  EXPECT_EQ(read_brief_number("-4.5e1"), -45.0);
  EXPECT_EQ(read_brief_number("1.2.3"), std::nullopt);
}

TEST(BriefParse, ConnectorKindWords) {
  const ConnectorKind jst{ConnectorKind::jst, "ph"};
  EXPECT_EQ(jst.label(), "JST PH connector");
  EXPECT_EQ(jst.name(), "JST PH");
  const std::vector<std::string> db9 = {"DB9", "Male"};
  EXPECT_TRUE((ConnectorKind{ConnectorKind::dsub, {}}.matches_keywords(db9)));
  const std::vector<std::string> header = {"2.54mm header"};
  EXPECT_TRUE((ConnectorKind{ConnectorKind::pin_header, {}}.matches_keywords(header)));
  const std::vector<std::string> jst_ph = {"jst", "ph"};
  EXPECT_TRUE(jst.matches_keywords(jst_ph));
  EXPECT_FALSE((ConnectorKind{ConnectorKind::jst, "xh"}.matches_keywords(jst_ph)));
  const std::vector<std::string> joined = {"JST PH"};
  EXPECT_TRUE(jst.matches_keywords(joined));
  EXPECT_FALSE(jst.matches_keywords({}));
}

}  // namespace
}  // namespace kv_circuit
