// A circuit-heavy design with no layout, the same on every run: `units` sensor
// nodes of ten built-in blocks and fifty built-in parts each. A node is a USB-C
// input, an LDO, an RP2040 core with its SWD header, a CAN controller on SPI,
// a microSD card on the second SPI, two I2C sensors with their pull-ups and a
// status LED; its parts are decoupling and bulk capacitors, indicator LEDs
// with their resistors, pull-downs, test points, a CAN terminal block and a
// CAN suppressor. Every node shares one ground and one CAN bus, so both grow
// with the design. Twenty nodes (the default) make 200 blocks and 1,000 parts,
// the document's limits for both, in about 120 KB of compact JSON; the circuit
// and rule-check benchmarks also halve and quarter it to see how the time
// grows. Values, GPIOs and test-point nets are drawn from a seeded generator.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kv-json/parse.hpp"
#include "kv-model/design.hpp"

namespace circuit_heavy_design {

inline std::string quoted_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += '"' + items[i] + '"';
  }
  return out + "]";
}

// The design text of `units` nodes (1 to 20).
inline std::string design_text(std::size_t units = 20) {
  std::mt19937_64 rng(20260);
  auto pick = [&](const std::vector<std::string>& from) {
    return from[static_cast<std::size_t>(rng() % from.size())];
  };
  static const std::vector<std::string> led_colours = {"green", "red", "yellow", "blue"};
  static const std::vector<std::string> led_resistors = {"330", "470", "1k", "2.2k"};
  static const std::vector<std::string> pull_downs = {"10k", "47k", "100k"};
  static const std::vector<std::string> decoupling = {"100nF 10V X7R", "100nF 16V X7R",
                                                      "1uF 10V X5R"};
  std::vector<std::string> blocks;
  std::vector<std::string> parts;
  std::vector<std::string> nets;
  std::vector<std::string> pinmux;
  std::vector<std::string> ground;  // every node's ground pins, joined to unit 0's "GND"
  std::vector<std::string> canh;
  std::vector<std::string> canl;
  for (std::size_t u = 0; u < units; ++u) {
    const std::string p = "n" + std::to_string(u) + "_";
    auto block = [&](const std::string& id, const std::string& name,
                     const std::string& params = "") {
      std::string t = R"({"id":")" + p + id + R"(","block":")" + name + '"';
      if (!params.empty()) t += R"(,"params":)" + params;
      blocks.push_back(t + "}");
    };
    block("usb", "usb-c-power");
    block("ldo", "ldo-me6211");
    block("mcu", "rp2040-core");
    // The cable carries the bus's terminators; suppression sits at each connector.
    block("can", "can-mcp2515", R"({"termination":false,"esd":false})");
    block("swd", "swd-header");
    block("led", "status-led");
    block("pu", "i2c-pullups");
    block("env", "bme280-sensor");
    block("rh", "sht40-sensor");
    block("sd", "microsd-spi");
    auto part = [&](const std::string& id, const std::string& name, const std::string& value,
                    const std::string& package) {
      std::string t = R"({"id":")" + p + id + R"(","part":")" + name + '"';
      if (!value.empty()) t += R"(,"value":")" + value + '"';
      if (!package.empty()) t += R"(,"package":")" + package + '"';
      parts.push_back(t + "}");
    };
    std::vector<std::string> rail = {p + "ldo.VOUT", p + "mcu.3V3", p + "can.VCC", p + "pu.VCC",
                                     p + "env.VDD",  p + "rh.VDD",  p + "sd.VCC"};
    std::vector<std::string> vbus = {p + "usb.VBUS", p + "ldo.VIN"};
    std::vector<std::string> gnd = {p + "usb.GND", p + "ldo.GND", p + "mcu.GND",
                                    p + "can.GND", p + "swd.GND", p + "led.GND",
                                    p + "env.GND", p + "rh.GND",  p + "sd.GND"};
    // Twelve decoupling capacitors on the 3.3 V rail, four bulk capacitors.
    for (int i = 0; i < 12; ++i) {
      const std::string id = "c" + std::to_string(i);
      part(id, "capacitor", pick(decoupling), "0402");
      rail.push_back(p + id + "#1");
      gnd.push_back(p + id + "#2");
    }
    for (int i = 0; i < 4; ++i) {
      const std::string id = "cb" + std::to_string(i);
      part(id, "capacitor", "10uF 25V X5R", "0805");
      (i < 2 ? vbus : rail).push_back(p + id + "#1");
      gnd.push_back(p + id + "#2");
    }
    // Eight indicator LEDs on GPIO14..21 (in a drawn order), each through its
    // resistor, and eight pull-downs on GPIO0, 1, 7..9 and 26..28.
    std::vector<int> gpios = {14, 15, 16, 17, 18, 19, 20, 21};
    std::shuffle(gpios.begin(), gpios.end(), rng);
    std::vector<std::pair<std::string, std::vector<std::string>>> signals;
    for (std::size_t i = 0; i < 8; ++i) {
      const std::string r = "rl" + std::to_string(i);
      const std::string d = "d" + std::to_string(i);
      part(r, "resistor", pick(led_resistors), "0402");
      part(d, "led", pick(led_colours), "0603");
      const std::string name = p + "IND" + std::to_string(i);
      signals.push_back({name, {p + "mcu.GPIO" + std::to_string(gpios[i]), p + r + "#1"}});
      nets.push_back(R"({"name":")" + name + R"(A","pins":[")" + p + r + R"(#2",")" + p + d +
                     R"(.A"]})");
      gnd.push_back(p + d + ".K");
    }
    const int inputs[] = {0, 1, 7, 8, 9, 26, 27, 28};
    for (std::size_t i = 0; i < 8; ++i) {
      const std::string r = "rp" + std::to_string(i);
      part(r, "resistor", pick(pull_downs), "0402");
      signals.push_back({p + "IN" + std::to_string(i),
                         {p + "mcu.GPIO" + std::to_string(inputs[i]), p + r + "#1"}});
      gnd.push_back(p + r + "#2");
    }
    // Eight test points, each on a drawn signal net, the rail or ground.
    for (int i = 0; i < 8; ++i) {
      const std::string pin = p + "tp" + std::to_string(i) + "#1";
      part("tp" + std::to_string(i), "test-point", "", "");
      const std::size_t where = static_cast<std::size_t>(rng() % (signals.size() + 2));
      if (where == signals.size()) {
        rail.push_back(pin);
      } else if (where == signals.size() + 1) {
        gnd.push_back(pin);
      } else {
        signals[where].second.push_back(pin);
      }
    }
    for (const auto& [name, pins] : signals) {
      nets.push_back(R"({"name":")" + name + R"(","pins":)" + quoted_list(pins) + "}");
    }
    // The CAN terminal block and its suppressor.
    part("j_can", "terminal-block-3p-5.0", "", "");
    part("esd", "pesd2can", "", "");
    gnd.push_back(p + "j_can#3");
    gnd.push_back(p + "esd.A");
    canh.insert(canh.end(), {p + "can.CANH", p + "j_can#1", p + "esd.K1"});
    canl.insert(canl.end(), {p + "can.CANL", p + "j_can#2", p + "esd.K2"});

    nets.push_back(R"({"name":")" + p + R"(VBUS","pins":)" + quoted_list(vbus) + "}");
    nets.push_back(R"({"name":")" + p + R"(3V3","pins":)" + quoted_list(rail) + "}");
    nets.push_back(R"({"name":")" + p + R"(CAN_INT","pins":[")" + p + R"(can.INT",")" + p +
                   R"(mcu.GPIO6"]})");
    nets.push_back(R"({"name":")" + p + R"(LED","pins":[")" + p + R"(led.IN",")" + p +
                   R"(mcu.GPIO25"]})");
    nets.push_back(R"({"connect":[")" + p + R"(usb.usb",")" + p + R"(mcu.usb"]})");
    nets.push_back(R"({"connect":[")" + p + R"(mcu.swd",")" + p + R"(swd.swd"]})");
    nets.push_back(R"({"connect":[")" + p + R"(mcu.spi0",")" + p + R"(can.SPI"]})");
    nets.push_back(R"({"connect":[")" + p + R"(mcu.spi1",")" + p + R"(sd.SPI"]})");
    nets.push_back(R"({"connect":[")" + p + R"(mcu.i2c0",")" + p + R"(pu.I2C",")" + p +
                   R"(env.I2C",")" + p + R"(rh.I2C"]})");
    pinmux.push_back('"' + p + R"(mcu.spi0":{"SCK":"GPIO2","COPI":"GPIO3","CIPO":"GPIO4",)" +
                     R"("CS":"GPIO5"})");
    pinmux.push_back('"' + p + R"(mcu.spi1":{"SCK":"GPIO10","COPI":"GPIO11","CIPO":"GPIO12",)" +
                     R"("CS":"GPIO13"})");
    if (u == 0) {
      nets.push_back(R"({"name":"GND","pins":)" + quoted_list(gnd) + "}");
    } else {
      gnd.insert(gnd.begin(), "n0_usb.GND");
      nets.push_back(R"({"connect":)" + quoted_list(gnd) + "}");
    }
  }
  nets.push_back(R"({"name":"CANH","pins":)" + quoted_list(canh) + "}");
  nets.push_back(R"({"name":"CANL","pins":)" + quoted_list(canl) + "}");
  auto join = [](const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out += ',';
      out += items[i];
    }
    return out;
  };
  return R"({"version":1,"title":"Sensor nodes","blocks":[)" + join(blocks) + R"(],"parts":[)" +
         join(parts) + R"(],"nets":[)" + join(nets) + R"(],"pinmux":{)" + join(pinmux) + "}}";
}

// The design of `units` nodes as the reading stages give it; a design they
// refuse stops the benchmark.
inline kv_model::Design design(std::size_t units = 20) {
  auto value = kv_json::parse_json_value(design_text(units));
  if (!value) {
    std::fprintf(stderr, "the circuit-heavy design is not JSON\n");
    std::abort();
  }
  auto d = kv_model::parse_design(*value);
  if (!d) {
    for (const auto& e : d.error().errors) {
      std::fprintf(stderr, "%s: %s\n", e.path.c_str(), e.message.c_str());
    }
    std::abort();
  }
  return std::move(*d);
}

}  // namespace circuit_heavy_design
