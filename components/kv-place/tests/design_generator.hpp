// A seeded generator of realistic designs of about N parts, from built-in blocks and
// parts: a USB-C inlet and a 3.3 V regulator, then modules drawn at random until the
// count is reached: I2C sensors and EEPROMs with their decoupling on a Qwiic port,
// shift registers driving status LEDs with their resistors, buttons with pull-ups,
// 32 kHz crystals with load capacitors, CAN connectors guarded by a TVS part, test
// points, and mounting holes. Nets are mostly local to a module; the rails are shared.
// The board is a rectangle of 4:3 sized so the parts' courtyards cover about 40 % of it.
//
//   const kv_board::DesignBundle b = generated_bundle(7, 120);
//   auto model = build_place_model(*b.board, *b.circuit, {}, {}, {}, std::nullopt, ...);
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "kv-board/design_bundle.hpp"
#include "kv-json/parse.hpp"
#include "kv-model/design.hpp"
#include "kv-place/tests/place_fixture.hpp"

namespace kv_place::testing {

inline std::string generated_design_text(std::uint64_t seed, std::size_t parts, double width,
                                         double height) {
  std::mt19937_64 rng(seed);
  std::string blocks = R"({"id": "usb", "block": "usb-c-power", "params": {"data": false}},
    {"id": "ldo", "block": "ldo-3v3"},
    {"id": "holes", "block": "mounting-holes", "params": {"count": "4", "plating": "plated"}})";
  std::string own_parts;
  std::string nets;
  std::string gnd = R"("usb.GND", "ldo.GND", "holes.GND")";
  std::string rail = R"("ldo.VOUT")";
  std::size_t count = 5 + 3 + 4;  // the inlet, the regulator and the holes
  const auto add_block = [&](const std::string& id, const std::string& block,
                             const std::string& params = "") {
    blocks += ",\n    {\"id\": \"" + id + "\", \"block\": \"" + block + "\"" +
              (params.empty() ? "" : ", \"params\": " + params) + "}";
  };
  const auto add_net = [&](const std::string& name, const std::string& pins) {
    nets += ",\n    {\"name\": \"" + name + "\", \"pins\": [" + pins + "]}";
  };
  const auto q = [](const std::string& s) { return "\"" + s + "\""; };
  for (int i = 0; count < parts && i < 10000; ++i) {
    const std::string n = std::to_string(i);
    switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
      case 0: {  // an I2C sensor and an EEPROM on a Qwiic port
        add_block("sens" + n, "sht40-sensor");
        add_block("ee" + n, "i2c-eeprom");
        add_block("port" + n, "qwiic-port");
        nets += ",\n    {\"connect\": [\"sens" + n + ".I2C\", \"ee" + n + ".I2C\", \"port" + n +
                ".I2C\"]}";
        rail += ", " + q("sens" + n + ".VDD") + ", " + q("ee" + n + ".VCC") + ", " +
                q("port" + n + ".VCC");
        gnd += ", " + q("sens" + n + ".GND") + ", " + q("ee" + n + ".GND") + ", " +
               q("port" + n + ".GND");
        count += 2 + 2 + 1;  // the sensor block fits no pull-ups of its own by default
        break;
      }
      case 1: {  // a shift register lighting four LEDs
        add_block("sr" + n, "shift-register-74hc595");
        rail += ", " + q("sr" + n + ".VCC");
        gnd += ", " + q("sr" + n + ".GND");
        for (int k = 0; k < 4; ++k) {
          const std::string led = "led" + n + "_" + std::to_string(k);
          add_block(led, "status-led");
          add_net("Q" + n + "_" + std::to_string(k),
                  q("sr" + n + ".Q" + std::to_string(k)) + ", " + q(led + ".IN"));
          gnd += ", " + q(led + ".GND");
        }
        add_net("SR" + n + "_DATA", q("sr" + n + ".DATA"));
        count += 2 + 4 * 2;
        break;
      }
      case 2: {  // a button with its pull-up, shown on an LED
        add_block("btn" + n, "button");
        add_block("bled" + n, "status-led");
        add_net("BTN" + n, q("btn" + n + ".OUT") + ", " + q("bled" + n + ".IN"));
        rail += ", " + q("btn" + n + ".VCC");
        gnd += ", " + q("btn" + n + ".GND") + ", " + q("bled" + n + ".GND");
        count += 2 + 2;
        break;
      }
      case 3: {  // a watch crystal with its load capacitors
        add_block("xtal" + n, "rtc-crystal");
        add_net("X" + n + "_1", q("xtal" + n + ".X1"));
        add_net("X" + n + "_2", q("xtal" + n + ".X2"));
        gnd += ", " + q("xtal" + n + ".GND");
        count += 3;
        break;
      }
      case 4: {  // a CAN connector guarded by a TVS part
        add_block("can" + n, "can-connector");
        own_parts += std::string(own_parts.empty() ? "" : ",\n    ") + "{\"id\": \"tvs" + n +
                     "\", \"part\": \"pesd2can\"}";
        add_net("CANH" + n, q("can" + n + ".CANH") + ", " + q("tvs" + n + ".K1"));
        add_net("CANL" + n, q("can" + n + ".CANL") + ", " + q("tvs" + n + ".K2"));
        gnd += ", " + q("can" + n + ".GND") + ", " + q("tvs" + n + ".A");
        count += 2;
        break;
      }
      default: {  // test points on a local net
        add_block("tp" + n, "test-points", R"({"count": "2"})");
        add_net("TP" + n, q("tp" + n + ".TP1") + ", " + q("tp" + n + ".TP2"));
        count += 2;
        break;
      }
    }
  }
  std::string text =
      "{\n  \"version\": 1,\n  \"title\": \"Generated board " + std::to_string(seed) +
      "\",\n  \"board\": {\"outline\": {\"kind\": \"rect\", \"size\": [" + cat(width) + ", " +
      cat(height) + "]}, \"layers\": 2, \"process\": \"lumen/2-layer\"},\n  \"blocks\": [\n    " +
      blocks + "\n  ],\n";
  if (!own_parts.empty()) text += "  \"parts\": [\n    " + own_parts + "\n  ],\n";
  text +=
      "  \"nets\": [\n    {\"name\": \"VBUS\", \"pins\": [\"usb.VBUS\", \"ldo.VIN\"]},\n"
      "    {\"name\": \"+3V3\", \"pins\": [" +
      rail +
      "]},\n"
      "    {\"name\": \"GND\", \"pins\": [" +
      gnd + "]}" + nets + "\n  ]\n}\n";
  return text;
}

inline kv_board::DesignBundle bundle_of(const std::string& text) {
  auto value = kv_json::parse_json_value(text);
  EXPECT_TRUE(value.has_value());
  auto design = kv_model::parse_design(value ? *value : kv_json::Value{});
  EXPECT_TRUE(design.has_value()) << (design ? "" : kv_model::to_string(design.error()));
  if (!design) return {};
  return kv_board::build_design_bundle(std::move(*design), builtin_library(), test_profiles(),
                                       kv_board::EmptyDrawings{});
}

// The design built twice: once to measure its parts' courtyards, then on a board of
// 4:3 that they fill to about 40 %.
inline kv_board::DesignBundle generated_bundle(std::uint64_t seed, std::size_t parts) {
  kv_board::DesignBundle first = bundle_of(generated_design_text(seed, parts, 100, 75));
  if (!first.board) return first;
  double area = 0;
  for (const kv_board::BoardPart& p : first.board->parts)
    if (auto b = kv_geom::points_bounds(p.courtyard))
      area += static_cast<double>(b->max_x - b->min_x) * static_cast<double>(b->max_y - b->min_y) /
              1e12;
  const double board = std::max(area / 0.4, 100.0);
  const double height = std::ceil(std::sqrt(board * 3 / 4));
  const double width = std::ceil(height * 4 / 3);
  return bundle_of(generated_design_text(seed, parts, width, height));
}

}  // namespace kv_place::testing
