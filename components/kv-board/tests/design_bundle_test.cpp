#include "kv-board/design_bundle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "board_builder.hpp"
#include "kv-json/parse.hpp"
#include "kv-library/library.hpp"
#include "kv-model/design.hpp"

namespace kv_board {
namespace {

using testing::components_dir;
using testing::read_file;

std::shared_ptr<const kv_library::Library> builtin() {
  static const auto library =
      std::make_shared<const kv_library::Library>(kv_library::builtin_library());
  return library;
}

kv_model::Design design_from(const std::string& text) {
  auto value = kv_json::parse_json_value(text);
  EXPECT_TRUE(value.has_value());
  auto design = kv_model::parse_design(value ? *value : kv_json::Value{});
  EXPECT_TRUE(design.has_value()) << (design ? "" : kv_model::to_string(design.error()));
  return design ? std::move(*design) : kv_model::Design{};
}

// The application's example board: built-in parts only, placed, with a zone and a track.
kv_model::Design led_board() {
  return design_from(
      read_file(components_dir().parent_path() / "app" / "examples" / "led-board.json"));
}

const BundlePart* find_part(const CircuitBundle& bundle, std::string_view path) {
  for (const BundlePart& part : bundle.parts) {
    if (part.path == path) return &part;
  }
  return nullptr;
}

TEST(DesignBundle, BuiltInPartsReachABuiltBoard) {
  const DesignBundle b = build_design_bundle(led_board(), builtin());
  ASSERT_TRUE(b.circuit) << b.circuit_failure.value_or("");
  ASSERT_TRUE(b.board) << b.board_failure.value_or("");
  ASSERT_TRUE(b.input);
  EXPECT_EQ(b.library, builtin());
  EXPECT_FALSE(b.profiles.empty());
  EXPECT_NE(b.input->process.process.profile, nullptr);

  // Every component with a footprint is on the board, in the circuit's order.
  std::vector<std::string> circuit_paths;
  for (const auto& c : b.circuit->components) circuit_paths.push_back(c.path);
  std::vector<std::string> board_paths;
  for (const auto& p : b.input->parts) board_paths.push_back(p.path);
  EXPECT_EQ(board_paths, circuit_paths);
  EXPECT_EQ(b.board->parts.size(), b.circuit->components.size());

  // Pads take their nets by pin number.
  const CircuitBundle bundle = circuit_bundle(*b.circuit, *b.library);
  for (const auto& net : b.circuit->nets) {
    for (const auto& member : net.members) {
      const auto it = b.input->pin_nets.find({member.part, member.number});
      ASSERT_NE(it, b.input->pin_nets.end()) << member.part << " " << member.number;
    }
  }
  EXPECT_EQ(bundle.nets.size(), b.circuit->nets.size());

  // The regulator block's capacitors are paired with the regulator they serve; the
  // USB block's resistors sit near its connector but are no decoupling.
  const BundlePart* c_in = find_part(bundle, "ldo/c_in");
  ASSERT_NE(c_in, nullptr);
  EXPECT_EQ(c_in->designator, std::optional<std::string>("C1"));
  ASSERT_EQ(bundle.decoupling.size(), 2u);
  EXPECT_EQ(bundle.decoupling[0].capacitor, "ldo/c_in");
  EXPECT_EQ(bundle.decoupling[0].part, "ldo/u1");
  EXPECT_EQ(bundle.decoupling[0].distance, 3.0);
  EXPECT_FALSE(bundle.decoupling[0].pins.empty());
  EXPECT_EQ(b.input->decoupling, bundle.decoupling);

  // Isolation comes from the circuit, one entry per domain.
  EXPECT_EQ(b.input->process.isolation, isolation_requirements(*b.circuit));
  EXPECT_EQ(b.input->process.isolation.size(), b.circuit->isolation.size());
}

TEST(DesignBundle, LegendsFollowTheSwitch) {
  const DesignBundle on = build_design_bundle(led_board(), builtin());
  DesignBundleOptions off_options;
  off_options.board.legends = false;
  const DesignBundle off = build_design_bundle(led_board(), builtin(), off_options);
  ASSERT_TRUE(on.input && off.input);
  for (const auto& part : on.input->parts) {
    std::vector<LegendPin> expected;
    for (const auto& legend : on.circuit->legends) {
      if (legend.part != part.path) continue;
      for (const auto& pin : legend.pins) expected.push_back({pin.pin, pin.text, pin.fixed});
    }
    EXPECT_EQ(part.part.legend, expected) << part.path;
  }
  for (const auto& part : off.input->parts) EXPECT_TRUE(part.part.legend.empty()) << part.path;
}

TEST(DesignBundle, StopsAreRecordedNotThrown) {
  // No board section: a circuit, no board, no failure.
  kv_model::Design boardless = led_board();
  boardless.board.reset();
  const DesignBundle no_board = build_design_bundle(boardless, builtin());
  EXPECT_TRUE(no_board.circuit);
  EXPECT_FALSE(no_board.board);
  EXPECT_FALSE(no_board.board_failure.has_value());

  // A part the library lacks stays off the board; the others are built.
  kv_model::Design unknown = led_board();
  unknown.parts[0].part = "no-such-part";
  const DesignBundle missing = build_design_bundle(unknown, builtin());
  ASSERT_TRUE(missing.circuit);
  ASSERT_TRUE(missing.input) << missing.board_failure.value_or("");
  for (const auto& part : missing.input->parts) EXPECT_NE(part.path, "mcu");

  // A board whose build stops is the board failure, in the board engine's words.
  kv_model::Design broken = led_board();
  broken.board->outline = kv_model::SvgOutline{"logo", {{30.0}, {20.0}}};
  const DesignBundle failed = build_design_bundle(broken, builtin());
  EXPECT_TRUE(failed.circuit);
  EXPECT_FALSE(failed.board);
  EXPECT_EQ(failed.board_failure.value_or(""),
            "The board outline uses the drawing `logo`, but there's no imported drawing `logo` "
            "in this project.");
}

// Pairs of a capacitor and the part it serves, as a block's layout names them.
TEST(DesignBundle, DecouplingPairsByReferenceAndCategory) {
  struct Case {
    const char* capacitor_part;
    const char* served_part;
    std::optional<kv_library::Category> served_category;
    bool kept;
  };
  using kv_library::Category;
  const Case cases[] = {
      {"capacitor", "rp2040", Category::mcu, true},
      {"capacitor-electrolytic", "ams1117-3.3", Category::power, true},
      {"resistor", "rp2040", Category::mcu, false},  // reference "R"
      {"capacitor", "type-c-6p", Category::connector, false},
      {"capacitor", "resistor", Category::passive, false},
      {"capacitor", "crystal", Category::crystal, false},
      {"capacitor", "rp2040", std::nullopt, true},  // a category the circuit doesn't know
  };
  for (const Case& c : cases) {
    kv_circuit::Circuit circuit;
    kv_circuit::Component cap;
    cap.path = "b/c1";
    cap.part = c.capacitor_part;
    cap.block = "b";
    kv_circuit::Component served;
    served.path = "b/u1";
    served.part = c.served_part;
    served.category = c.served_category;
    served.block = "b";
    circuit.components = {cap, served};
    kv_circuit::BlockInstance block;
    block.path = "b";
    block.layout.near.push_back({"b/c1", "b/u1", {"1"}, 2.5});
    block.layout.place.push_back({"b/c1", {1.5, -2}, 90});
    circuit.blocks = {block};
    circuit.legends = {{"b/c1", {{"1", "+", true}}}};
    const CircuitBundle bundle = circuit_bundle(circuit, *builtin());
    ASSERT_EQ(bundle.parts.size(), 2u) << c.capacitor_part << " " << c.served_part;
    EXPECT_EQ(bundle.decoupling.size(), c.kept ? 1u : 0u)
        << c.capacitor_part << " " << c.served_part;
    const BlockPosition expected{1.5, -2, 90, kv_model::Side::top, false};
    EXPECT_EQ(bundle.parts[0].in_block, std::optional(expected));
    EXPECT_FALSE(bundle.parts[1].in_block.has_value());
    EXPECT_EQ(bundle.parts[0].legend, (std::vector<LegendPin>{{"1", "+", true}}));
    EXPECT_TRUE(bundle.parts[1].legend.empty());
  }
}

TEST(DesignBundle, DesignatorsTakenOnlyWhenTheyConvertAndValidate) {
  kv_model::Design design = led_board();
  kv_circuit::Circuit circuit;
  circuit.designators_changed = true;
  circuit.designators = {{"r1", "R7"}, {"ldo/u1", "U2"}};
  EXPECT_TRUE(take_designators(design, circuit));
  EXPECT_FALSE(circuit.designators_changed);
  EXPECT_EQ(design.designators.size(), 2u);

  kv_model::Design kept = led_board();
  const auto before = kept.designators;
  kv_circuit::Circuit bad;
  bad.designators_changed = true;
  bad.designators = {{"", "U1"}};  // no part path
  EXPECT_FALSE(take_designators(kept, bad));
  EXPECT_TRUE(bad.designators_changed);
  EXPECT_EQ(kept.designators, before);
}

}  // namespace
}  // namespace kv_board
