// Generated boards for the placer's benchmarks, shaped like real boards within the
// design's limit of 200 blocks: a USB-C inlet, a 3.3 V regulator and mounting holes, then
// modules drawn at random: shift registers driving four LEDs through their resistors
// (loose parts), I2C sensors and EEPROMs on a Qwiic port, watch crystals with their load
// capacitors, CAN connectors guarded by a TVS part. The board is a 4:3 rectangle that
// the courtyards cover to about 40 %.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "kv-place/tests/design_generator.hpp"

namespace kv_place::bench {

inline std::string design_text(std::uint64_t seed, std::size_t parts, double width, double height) {
  std::mt19937_64 rng(seed);
  std::string blocks = R"({"id": "usb", "block": "usb-c-power", "params": {"data": false}},
    {"id": "ldo", "block": "ldo-3v3"},
    {"id": "holes", "block": "mounting-holes", "params": {"count": "4", "plating": "plated"}})";
  std::string own;
  std::string nets;
  std::string gnd = R"("usb.GND", "ldo.GND", "holes.GND")";
  std::string rail = R"("ldo.VOUT")";
  std::size_t count = 5 + 3 + 4;
  const auto q = [](const std::string& t) { return "\"" + t + "\""; };
  const auto block = [&](const std::string& id, const std::string& b) {
    blocks += ",\n    {\"id\": \"" + id + "\", \"block\": \"" + b + "\"}";
  };
  const auto part = [&](const std::string& id, const std::string& p, const std::string& value) {
    own += std::string(own.empty() ? "" : ",\n    ") + "{\"id\": " + q(id) + ", \"part\": " + q(p) +
           (value.empty() ? "" : ", \"value\": " + q(value)) + "}";
  };
  const auto net = [&](const std::string& name, const std::string& pins) {
    nets += ",\n    {\"name\": " + q(name) + ", \"pins\": [" + pins + "]}";
  };
  for (int i = 0; count < parts && i < 10000; ++i) {
    const std::string n = std::to_string(i);
    const int pick = std::uniform_int_distribution<int>(0, 9)(rng);
    if (pick < 6) {
      block("sr" + n, "shift-register-74hc595");
      rail += ", " + q("sr" + n + ".VCC");
      gnd += ", " + q("sr" + n + ".GND");
      for (int k = 0; k < 4; ++k) {
        const std::string s = n + "_" + std::to_string(k);
        part("r" + s, "resistor", "330R");
        part("d" + s, "led", "green");
        net("Q" + s, q("sr" + n + ".Q" + std::to_string(k)) + ", " + q("r" + s + ".1"));
        net("LED" + s, q("r" + s + ".2") + ", " + q("d" + s + ".A"));
        gnd += ", " + q("d" + s + ".K");
      }
      net("SR" + n + "_DATA", q("sr" + n + ".DATA"));
      count += 2 + 8;
    } else if (pick < 7) {
      block("sens" + n, "sht40-sensor");
      block("ee" + n, "i2c-eeprom");
      block("port" + n, "qwiic-port");
      nets += ",\n    {\"connect\": [\"sens" + n + ".I2C\", \"ee" + n + ".I2C\", \"port" + n + ".I2C\"]}";
      rail += ", " + q("sens" + n + ".VDD") + ", " + q("ee" + n + ".VCC") + ", " + q("port" + n + ".VCC");
      gnd += ", " + q("sens" + n + ".GND") + ", " + q("ee" + n + ".GND") + ", " + q("port" + n + ".GND");
      count += 5;
    } else if (pick < 9) {
      block("xtal" + n, "rtc-crystal");
      net("X" + n + "_1", q("xtal" + n + ".X1"));
      net("X" + n + "_2", q("xtal" + n + ".X2"));
      gnd += ", " + q("xtal" + n + ".GND");
      count += 3;
    } else {
      block("can" + n, "can-connector");
      part("tvs" + n, "pesd2can", "");
      net("CANH" + n, q("can" + n + ".CANH") + ", " + q("tvs" + n + ".K1"));
      net("CANL" + n, q("can" + n + ".CANL") + ", " + q("tvs" + n + ".K2"));
      gnd += ", " + q("can" + n + ".GND") + ", " + q("tvs" + n + ".A");
      count += 2;
    }
  }
  std::string text = "{\n  \"version\": 1,\n  \"title\": \"Generated clusters\",\n  \"board\": {\"outline\": "
                     "{\"kind\": \"rect\", \"size\": [" + kv_place::testing::cat(width) + ", " + kv_place::testing::cat(height) +
                     "]}, \"layers\": 2, \"process\": \"lumen/2-layer\"},\n  \"blocks\": [\n    " + blocks +
                     "\n  ],\n  \"parts\": [\n    " + own + "\n  ],\n";
  text += "  \"nets\": [\n    {\"name\": \"VBUS\", \"pins\": [\"usb.VBUS\", \"ldo.VIN\"]},\n"
          "    {\"name\": \"+3V3\", \"pins\": [" + rail + "]},\n    {\"name\": \"GND\", \"pins\": [" + gnd +
          "]}" + nets + "\n  ]\n}\n";
  return text;
}

inline kv_board::DesignBundle generated(std::uint64_t seed, std::size_t parts) {
  kv_board::DesignBundle first = kv_place::testing::bundle_of(design_text(seed, parts, 100, 75));
  if (!first.board) return first;
  double area = 0;
  for (const kv_board::BoardPart& p : first.board->parts)
    if (auto b = kv_geom::points_bounds(p.courtyard))
      area += static_cast<double>(b->max_x - b->min_x) * static_cast<double>(b->max_y - b->min_y) / 1e12;
  const double board = std::max(area / 0.4, 100.0);
  const double height = std::ceil(std::sqrt(board * 3 / 4));
  return kv_place::testing::bundle_of(design_text(seed, parts, std::ceil(height * 4 / 3), height));
}

}  // namespace kv_place::bench
