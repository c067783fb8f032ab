// Real circuits for the placement model: kv-circuit's sample designs and core boards,
// each given a rectangular outline on the test profile "lumen/2-layer" (an assembly
// spacing table and a service with an edge clearance), built through the design bundle;
// a text form of a model for golden files; and one design constraint of every kind,
// with every problem sentence, picked from the circuit.
//
//   const PlaceFixture& f = place_fixture("samples", "can-node");
//   auto model = build_place_model(*f.bundle.board, *f.bundle.circuit, f.constraints, {},
//                                  {}, std::nullopt, PlaceMode::Fresh);
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kv-board/design_bundle.hpp"
#include "kv-fabs/process.hpp"
#include "kv-fabs/read.hpp"
#include "kv-json/parse.hpp"
#include "kv-library/library.hpp"
#include "kv-model/design.hpp"
#include "kv-model/shapes.hpp"
#include "kv-place/model.hpp"

namespace kv_place::testing {

// The arguments written one after another, as a stream writes them.
template <class... A>
std::string cat(const A&... a) {
  std::ostringstream out;
  (out << ... << a);
  return out.str();
}

inline std::filesystem::path components_dir() {
  return std::filesystem::path(KV_TEST_DATA_DIR).parent_path().parent_path().parent_path();
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

inline std::shared_ptr<const kv_library::Library> builtin_library() {
  static const auto library =
      std::make_shared<const kv_library::Library>(kv_library::builtin_library());
  return library;
}

// The built-in profiles and the test profile "lumen" (kv-fabs's tests/data/profiles/full.json).
inline std::span<const kv_fabs::Profile> test_profiles() {
  static const std::vector<kv_fabs::Profile> profiles = [] {
    std::vector<kv_fabs::Profile> out(kv_fabs::loaded_profiles().begin(),
                                      kv_fabs::loaded_profiles().end());
    auto full = kv_fabs::parse_profile(
        read_text(components_dir() / "kv-fabs" / "tests" / "data" / "profiles" / "full.json"));
    if (full) out.push_back(std::move(*full));
    return out;
  }();
  return profiles;
}

struct PlaceFixture {
  std::string name;
  kv_board::DesignBundle bundle;
  std::vector<kv_model::PlacementConstraint> constraints;
};

// The design text with a board section put in front of its other keys.
inline std::string with_board(const std::string& text, double width, double height) {
  const std::string board = cat(R"({"board": {"outline": {"kind": "rect", "size": [)", width, ", ",
                                height, R"(]}, "layers": 2, "process": "lumen/2-layer"},)");
  const auto brace = text.find('{');
  return board + text.substr(brace + 1);
}

inline kv_model::PartPath part_path(std::string_view text) {
  auto p = kv_model::parse_part_path(text);
  EXPECT_TRUE(p.has_value()) << text;
  return p ? *p : kv_model::PartPath{};
}

// One constraint of every kind, named from the circuit: an edge naming the first block
// (and a missing part), a near whose far end is missing, an away between two parts, a
// side asking for the bottom for the first through-hole part (or any part), a group, a
// region over the board's left half, an orient, and an edge naming an already-held part.
inline std::vector<kv_model::PlacementConstraint> every_kind(const kv_circuit::Circuit& c,
                                                             const kv_board::BuiltBoard& board,
                                                             double width, double height) {
  using namespace kv_model;
  std::vector<PlacementConstraint> out;
  const auto num = [](double v) { return Expr{v}; };
  const std::string first = c.components.front().path;
  const std::string last = c.components.back().path;
  std::string block = c.blocks.empty() ? first : c.blocks.front().path;
  std::string through = first;
  for (const kv_board::BoardPart& p : board.parts) {
    bool plated = false;
    for (std::size_t k = p.pads.begin; k < p.pads.end; ++k)
      plated = plated || (board.pads[k].hole && board.pads[k].hole->plated);
    if (plated) {
      through = p.id;
      break;
    }
  }
  out.push_back(
      {"edge",
       EdgeConstraint{BoardEdge::bottom, {part_path(block), part_path("no_such_part")}, num(2)}});
  out.push_back({"near", NearConstraint{part_path(first), part_path("gone/r9"), num(3)}});
  out.push_back({"away", AwayConstraint{part_path(first), part_path(last), num(6)}});
  out.push_back({"side", SideConstraint{kv_model::Side::bottom, {part_path(through)}}});
  out.push_back({"group", GroupConstraint{{part_path(first), part_path(last)}}});
  RectArea left{
      {num(width / 4), num(height / 2)}, {num(width / 2), num(height)}, std::nullopt, num(0)};
  out.push_back({"region", RegionConstraint{left, {part_path(last)}}});
  out.push_back(
      {"orient", OrientConstraint{{num(90), num(450), num(-270), num(180)}, {part_path(last)}}});
  out.push_back({"edge2", EdgeConstraint{BoardEdge::any, {part_path(block)}, std::nullopt}});
  return out;
}

// A fixture built once per process: tests/data/<folder>/<name>.json of kv-circuit.
inline const PlaceFixture& place_fixture(const std::string& folder, const std::string& name,
                                         double width = 80, double height = 60) {
  static std::map<std::string, std::unique_ptr<PlaceFixture>> built;
  auto& slot = built[folder + "/" + name];
  if (slot) return *slot;
  slot = std::make_unique<PlaceFixture>();
  slot->name = name;
  const std::string text = with_board(
      read_text(components_dir() / "kv-circuit" / "tests" / "data" / folder / (name + ".json")),
      width, height);
  auto value = kv_json::parse_json_value(text);
  EXPECT_TRUE(value.has_value()) << name;
  auto design = kv_model::parse_design(value ? *value : kv_json::Value{});
  EXPECT_TRUE(design.has_value()) << name << ": "
                                  << (design ? "" : kv_model::to_string(design.error()));
  if (!design) return *slot;
  slot->bundle = kv_board::build_design_bundle(std::move(*design), builtin_library(),
                                               test_profiles(), kv_board::EmptyDrawings{});
  EXPECT_TRUE(slot->bundle.circuit) << name << ": " << slot->bundle.circuit_failure.value_or("");
  EXPECT_TRUE(slot->bundle.board) << name << ": " << slot->bundle.board_failure.value_or("");
  if (slot->bundle.circuit && slot->bundle.board && !slot->bundle.circuit->components.empty())
    slot->constraints = every_kind(*slot->bundle.circuit, *slot->bundle.board, width, height);
  return *slot;
}

// ---- the text form of a model ----

inline std::string num_text(double v) {
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.4f", v);
  std::string s = buffer;
  if (s == "-0.0000") s = "0.0000";
  return s;
}
inline std::string box_text(const Box& b) {
  return "(" + num_text(b.x0) + " " + num_text(b.y0) + " " + num_text(b.x1) + " " + num_text(b.y1) +
         ")";
}
template <class T, class F>
std::string list_text(const std::vector<T>& v, F f) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? " " : "") + f(v[i]);
  return s + "]";
}
inline std::string index_list(const std::vector<std::size_t>& v) {
  return list_text(v, [](std::size_t i) { return std::to_string(i); });
}

inline const char* class_name(PartClass c) {
  static const char* const names[] = {"MultiPin",   "Connector",    "Resistor",     "Capacitor",
                                      "Inductor",   "Crystal",      "Led",          "Diode",
                                      "Protection", "Switch",       "MountingHole", "Fiducial",
                                      "TestPoint",  "SolderJumper", "Minor"};
  return names[static_cast<int>(c)];
}

inline std::string rule_text(const ConstraintRule& rule) {
  return std::visit(
      [](const auto& r) -> std::string {
        using R = std::decay_t<decltype(r)>;
        const auto pins = [](const std::vector<PinRef>& v) {
          return list_text(v, [](PinRef p) { return cat(p.first, ".", p.second); });
        };
        if constexpr (std::is_same_v<R, NearPinRule>)
          return cat("near-pin ", r.part, " ", r.target, " ", index_list(r.pins), " ",
                     num_text(r.max));
        else if constexpr (std::is_same_v<R, NearRule>)
          return cat("near ", index_list(r.near), " ", index_list(r.to), " ", num_text(r.max));
        else if constexpr (std::is_same_v<R, AwayRule>)
          return cat("away ", index_list(r.away), " ", index_list(r.from), " ", num_text(r.min));
        else if constexpr (std::is_same_v<R, GroupRule>)
          return cat("group ", index_list(r.parts), " ", r.max ? num_text(*r.max) : "none");
        else if constexpr (std::is_same_v<R, StayRule>)
          return cat("stay ", r.part, " ", num_text(r.x), " ", num_text(r.y));
        else if constexpr (std::is_same_v<R, IsolationRule>)
          return cat("isolation ", r.part_a, index_list(r.pads_a), " ", r.part_b,
                     index_list(r.pads_b), " ", num_text(r.min));
        else if constexpr (std::is_same_v<R, FieldNetRule>)
          return cat("field-net ", index_list(r.net_parts), " ", r.part, index_list(r.pads),
                     " net ", r.net, " ", num_text(r.min));
        else if constexpr (std::is_same_v<R, FacingRule>)
          return cat("facing ", r.part, ".", r.pin, " ", pins(r.targets));
        else
          return cat("crossing ", r.legs[0].part, ".", r.legs[0].pin, pins(r.legs[0].targets), " ",
                     r.legs[1].part, ".", r.legs[1].pin, pins(r.legs[1].targets), " ",
                     r.part ? std::to_string(*r.part) : "-");
      },
      rule);
}

inline std::string source_text(const ConstraintSource& s) {
  static const char* const kinds[] = {"design", "labelled", "circuit", "kept", "barrier"};
  std::string out = kinds[static_cast<int>(s.kind)];
  if (s.kind == ConstraintSource::Kind::Design || s.kind == ConstraintSource::Kind::Barrier)
    out += " " + std::to_string(s.index);
  return out;
}

// Classes, spacing classes, facing sides, edge offsets, flags, reaches and variants of
// every part; nets with kinds and weights; constraints with sources; design constraint
// records; isolation groups and barriers; the model's numbers.
inline std::string model_text(const PlaceModel& m) {
  std::string s;
  s += cat("board ", box_text(m.board_box), " area ", num_text(m.board_area), " edge-clearance ",
           num_text(m.edge_clearance), " cell ", num_text(m.edge_inset), " pitch ",
           num_text(m.routing_pitch), " layers ", m.copper_layers, " pin1 ",
           num_text(m.pin1_mark_clearance), "\n");
  s += "spacing";
  for (const auto& row : m.spacing) s += " " + list_text(row, num_text);
  s += "\n";
  for (std::size_t i = 0; i < m.parts.size(); ++i) {
    const PlacePart& p = m.parts[i];
    s += cat(
        "part ", i, " ", p.name, " board ", p.board_index, " class ", class_name(p.part_class),
        " spacing ", p.spacing_class, " facing ", int(p.facing), " reach ",
        num_text(p.base.edge_reach), p.through_hole ? " through-hole" : "",
        p.to_place ? " to-place" : "", p.keep ? " keep" : "",
        p.crystal_or_sensor ? " crystal-or-sensor" : "",
        std::string(p.edge_mounted ? " edge-mounted" : "") + (p.pin_header ? " pin-header" : ""),
        "\n");
    s += cat("  courtyard ", box_text(p.base.courtyard), " outline ", box_text(p.base.outline),
             " pads ", box_text(p.base.pad_box), " clearance ", num_text(p.clearance),
             " fine-pitch ", num_text(p.fine_pitch), " reaches ",
             list_text(std::vector<double>(p.base.reaches.begin(), p.base.reaches.end()), num_text),
             "\n");
    s += cat("  pad-sides ",
             list_text(p.base.pad_sides, [](Side v) { return std::to_string(int(v)); }), " extra ",
             list_text(p.base.extra_boxes, box_text), " legend ",
             list_text(p.base.legend_boxes, box_text), "\n");
    if (p.edge_rule)
      s += cat("  edge-rule ", int(p.edge_rule->edge), " any ", p.edge_rule->any, " max ",
               p.edge_rule->max ? num_text(*p.edge_rule->max) : "none", " source ",
               p.edge_rule->source ? std::to_string(*p.edge_rule->source) : "auto", "\n");
    if (p.region) s += cat("  region ", *p.region, "\n");
    if (p.companion) s += cat("  companion ", *p.companion, "\n");
    for (const PartVariant& v : p.variants)
      s += cat("  variant ", num_text(v.rotation), " ", int(v.side), " edge ", int(v.edge_code),
               " ", num_text(v.edge_reach), " courtyard ", box_text(v.courtyard), "\n");
  }
  for (std::size_t n = 0; n < m.nets.size(); ++n) {
    const PlaceNet& net = m.nets[n];
    s += cat("net ", n, " ", net.name, " kind ", int(net.kind), " weight ", num_text(net.weight),
             " pins ", net.pins.size(), "\n");
  }
  for (const Constraint& c : m.constraints)
    s += "constraint " + rule_text(c.rule) + " source " + source_text(c.source) + "\n";
  for (const DesignConstraint& d : m.design_constraints)
    s += cat("design ", d.kind, " edge ", int(d.edge), " parts ", index_list(d.parts), " problem ",
             d.problem.value_or("-"), "\n");
  for (const IsolationGroup& g : m.isolation_groups) {
    s += cat("isolation a ", index_list(g.side_a), " b ", index_list(g.side_b), " guarded ",
             index_list(g.guarded_nets), " gap ", num_text(g.gap));
    for (const BarrierPart& b : g.barrier_parts)
      s += cat(" barrier ", index_list(b.pads_a), b.part, index_list(b.pads_b));
    s += "\n";
  }
  s += cat("barriers ", m.barriers.size(), " regions ", m.region_rasters.size(), " side-rasters ",
           m.side_rasters[0].has_value(), " ", m.side_rasters[1].has_value(), "\n");
  return s;
}

// Compares with tests/data/golden/<name>.txt; KV_UPDATE_GOLDEN=1 writes the file instead.
inline void expect_golden(const std::string& name, const std::string& text) {
  const auto path = std::filesystem::path(KV_TEST_DATA_DIR) / "golden" / (name + ".txt");
  if (std::getenv("KV_UPDATE_GOLDEN")) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(path)) << path << " (run with KV_UPDATE_GOLDEN=1)";
  EXPECT_EQ(text, read_text(path)) << name;
}

}  // namespace kv_place::testing
