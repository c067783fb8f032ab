// Hand-made boards for the board tests: a board input built field by field, the
// fixture designs resolved, hand-written circuit bundles and the test profiles.
//
//   auto input = BoardBuilder().layers(4).thickness(1.6).cutout(circle_cutout("h", 2, 2, 1))
//                    .pin("r1", "1", "VCC").input();
//   auto board = BoardBuilder().net_class(net_class("power", {"V*"})).build();   // expected
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kv-board/build.hpp"
#include "kv-board/input.hpp"
#include "kv-fabs/process.hpp"
#include "kv-json/parse.hpp"
#include "kv-model/design.hpp"
#include "kv-model/resolve.hpp"

namespace kv_board::testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

inline std::filesystem::path components_dir() {
  // tests/data sits three levels below the components folder.
  return std::filesystem::path(KV_TEST_DATA_DIR).parent_path().parent_path().parent_path();
}

// A design of kv-model's fixtures ("usb_led_board"), validated and resolved.
inline kv_model::ResolvedDesign fixture_design(const std::string& name) {
  const auto text =
      read_file(components_dir() / "kv-model" / "tests" / "data" / "designs" / (name + ".json"));
  auto value = kv_json::parse_json_value(text);
  EXPECT_TRUE(value.has_value()) << name;
  auto design = kv_model::parse_design(value ? *value : kv_json::Value{});
  EXPECT_TRUE(design.has_value()) << name;
  if (!design) return {};
  EXPECT_TRUE(design->validate().has_value()) << name;
  auto resolved = design->resolve();
  EXPECT_TRUE(resolved.has_value()) << name;
  return resolved ? std::move(*resolved) : kv_model::ResolvedDesign{};
}

// kv-fabs's test profiles ("house-a" holds "jlcpcb/2-layer"; "generic" the fallback).
inline std::vector<kv_fabs::Profile> test_profiles(const std::vector<std::string>& names) {
  std::vector<std::string> texts;
  for (const auto& name : names)
    texts.push_back(
        read_file(components_dir() / "kv-fabs" / "tests" / "data" / "profiles" / (name + ".json")));
  std::vector<kv_fabs::ProfileFile> files;
  for (std::size_t i = 0; i < names.size(); ++i) files.push_back({names[i], texts[i]});
  auto loaded = kv_fabs::load_profiles(files);
  EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : loaded.error());
  return loaded ? std::move(*loaded) : std::vector<kv_fabs::Profile>{};
}

inline kv_model::ResolvedOutline rect_outline(double w, double h) {
  return kv_model::ResolvedRectOutline{{w, h}, std::nullopt, std::nullopt};
}

inline kv_model::ResolvedCutout circle_cutout(std::string id, double x, double y, double d) {
  return {std::move(id), kv_model::ResolvedCircleArea{{x, y}, d}};
}

inline kv_model::ResolvedCutout rect_cutout(std::string id, double x, double y, double w,
                                            double h) {
  return {std::move(id), kv_model::ResolvedRectArea{{x, y}, {w, h}, std::nullopt, 0}};
}

inline kv_model::ResolvedNetClass net_class(std::string id, std::vector<std::string> nets = {}) {
  kv_model::ResolvedNetClass c;
  c.id = std::move(id);
  c.nets = std::move(nets);
  return c;
}

inline BundlePart bundle_part(std::string path, std::optional<BlockPosition> in_block = {}) {
  BundlePart part;
  part.path = std::move(path);
  part.footprint.name = "R_0402";
  part.in_block = in_block;
  return part;
}

// The hand-written circuits of the fixture designs.
inline CircuitBundle usb_bundle() {
  CircuitBundle b;
  for (const char* id : {"mcu", "j_usb", "r_led", "led_ok", "h1"})
    b.parts.push_back(bundle_part(id));
  b.parts.push_back(bundle_part("ldo/u1", BlockPosition{1, 0, 0, kv_model::Side::top, false}));
  b.parts.push_back(
      bundle_part("ldo/c_out", BlockPosition{0, 2, 90, kv_model::Side::bottom, false}));
  b.nets = {{"VBUS", {{"j_usb", "VBUS"}, {"ldo/u1", "VIN"}}},
            {"GND", {{"j_usb", "GND"}, {"mcu", "GND"}, {"ldo/u1", "GND"}, {"led_ok", "K"}}},
            {"LED", {{"mcu", "GPIO25"}, {"r_led", "1"}}},
            {"N$1", {{"r_led", "2"}, {"led_ok", "A"}}}};
  return b;
}

inline CircuitBundle can_bundle() {
  CircuitBundle b;
  for (const char* id : {"mcu", "r_led", "led_ok", "r_can", "j_can", "h1"})
    b.parts.push_back(bundle_part(id));
  b.parts.push_back(bundle_part("can/xcvr", BlockPosition{2, 2, 0, kv_model::Side::top, false}));
  b.nets = {{"GND", {{"mcu", "GND"}, {"j_can", "3"}}},
            {"CANH", {{"can/xcvr", "CANH"}, {"j_can", "1"}}},
            {"CANL", {{"can/xcvr", "CANL"}, {"j_can", "2"}}},
            {"LED_OK", {{"mcu", "GPIO7"}, {"r_led", "1"}}},
            {"TXD", {{"mcu", "GPIO4"}, {"can/xcvr", "TXD"}}},
            {"SHIELD", {{"j_can", "4"}}}};
  return b;
}

inline CircuitBundle four_layer_bundle() {
  CircuitBundle b;
  for (const char* id : {"can", "j_can", "r_term"}) b.parts.push_back(bundle_part(id));
  b.nets = {{"CANH", {{"can", "CANH"}, {"j_can", "1"}}},
            {"CANL", {{"can", "CANL"}, {"j_can", "2"}}},
            {"GND", {{"can", "VSS"}, {"j_can", "3"}}}};
  return b;
}

// A board section and layout set field by field, made into a board input against the
// built-in profiles (or given ones) and built with no drawings.
class BoardBuilder {
 public:
  BoardBuilder() { board_.outline = rect_outline(50, 40); }

  BoardBuilder& outline(kv_model::ResolvedOutline o) { return set(board_.outline, std::move(o)); }
  BoardBuilder& layers(std::uint32_t n) { return set(board_.layers, n); }
  BoardBuilder& thickness(double mm) { return set(board_.thickness, mm); }
  BoardBuilder& copper(double outer, double inner) {
    board_.copper = {outer, inner};
    return *this;
  }
  BoardBuilder& process(std::string key) { return set(board_.process, std::optional(key)); }
  BoardBuilder& cutout(kv_model::ResolvedCutout c) {
    board_.cutouts.push_back(std::move(c));
    return *this;
  }
  BoardBuilder& net_class(kv_model::ResolvedNetClass c) {
    board_.net_classes.push_back(std::move(c));
    return *this;
  }
  BoardBuilder& rules(kv_model::ResolvedRules r) { return set(board_.rules, std::move(r)); }
  BoardBuilder& part(BundlePart p) {
    bundle_.parts.push_back(std::move(p));
    return *this;
  }
  BoardBuilder& place(const std::string& path, double x, double y, double rotate = 0,
                      kv_model::Side side = kv_model::Side::top, bool locked = false) {
    layout_.place[*kv_model::parse_part_path(path)] = {{x, y}, rotate, side, locked};
    return *this;
  }
  BoardBuilder& net(std::string name, std::vector<NetMember> members) {
    bundle_.nets.push_back({std::move(name), std::move(members)});
    return *this;
  }
  BoardBuilder& pin(std::string part, std::string pin, std::string net_name) {
    return net(std::move(net_name), {{std::move(part), std::move(pin)}});
  }
  BoardBuilder& track(std::string id, std::string net_name) {
    kv_model::ResolvedTrack t;
    t.id = std::move(id);
    t.net = std::move(net_name);
    t.width = 0.2;
    t.path = {kv_model::ResolvedXy{0, 0}, kv_model::ResolvedXy{1, 0}};
    layout_.tracks.push_back(std::move(t));
    return *this;
  }
  BoardBuilder& via(std::string id, std::string net_name) {
    kv_model::ResolvedVia v;
    v.id = std::move(id);
    v.net = std::move(net_name);
    v.drill = 0.3;
    v.diameter = 0.6;
    layout_.vias.push_back(std::move(v));
    return *this;
  }
  BoardBuilder& zone(std::string id, std::string net_name) {
    kv_model::ResolvedZone z;
    z.id = std::move(id);
    z.net = std::move(net_name);
    layout_.zones.push_back(std::move(z));
    return *this;
  }
  // The design as prepare_board sees it.
  kv_model::ResolvedDesign design() const {
    kv_model::ResolvedDesign d;
    d.board = board_;
    d.layout = layout_;
    return d;
  }
  BoardInput input() const {
    auto in = prepare_board(design(), bundle_);
    EXPECT_TRUE(in.has_value());
    return in ? std::move(*in) : BoardInput{};
  }
  std::expected<BuiltBoard, std::string> build() const {
    return build_board(input(), EmptyDrawings{});
  }

 private:
  template <class T, class V>
  BoardBuilder& set(T& field, V&& value) {
    field = std::forward<V>(value);
    return *this;
  }
  kv_model::ResolvedBoard board_;
  kv_model::ResolvedLayout layout_;
  CircuitBundle bundle_;
};

}  // namespace kv_board::testing
