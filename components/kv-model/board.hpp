// The board section: outline, cut-outs, stack-up, colours, net classes and the
// overrides of the board house's design rules.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kv-model/enums.hpp"
#include "kv-model/expr.hpp"
#include "kv-model/shapes.hpp"

namespace kv_model {

// Copper weights in ounces; plain numbers, never expressions.
struct Copper {
  double outer = 1;
  double inner = 0.5;
  bool operator==(const Copper&) const = default;
};

// Each rule present overrides the process's value of the same name; an absent rule
// leaves the process's value.
struct Rules {
  std::optional<Expr> clearance;
  std::optional<Expr> track_width;
  std::optional<Expr> via_drill;
  std::optional<Expr> via_diameter;
  std::optional<Expr> annular_ring;
  std::optional<Expr> drill;
  std::optional<Expr> hole_to_hole;
  std::optional<Expr> hole_clearance;
  std::optional<Expr> edge_clearance;
  std::optional<Expr> silk_width;
  std::optional<Expr> silk_text_height;
  std::optional<Expr> silk_clearance;
  std::optional<Expr> mask_web;
  std::optional<Expr> mask_expansion;
  bool operator==(const Rules&) const = default;
  // True when no rule is present: the board keeps the process's rules.
  bool is_empty() const { return *this == Rules{}; }
};

struct ViaSize {
  Expr drill;
  Expr diameter;
  bool operator==(const ViaSize&) const = default;
};

struct PairSize {
  Expr width;
  Expr gap;
  std::optional<Expr> impedance;
  bool operator==(const PairSize&) const = default;
};

struct NetClass {
  std::string id;
  std::optional<Expr> width;
  std::optional<Expr> clearance;
  std::optional<ViaSize> via;
  std::optional<PairSize> pair;
  std::optional<Expr> impedance;
  std::vector<std::string> nets;  // net names or patterns with "*" and "?"
  bool operator==(const NetClass&) const = default;
};

struct Board {
  Outline outline;
  std::vector<Cutout> cutouts;
  std::uint32_t layers = 2;
  Expr thickness = expr_number(1.6);
  Copper copper;
  std::optional<std::string> process;  // "profile/process"
  MaskColor mask = MaskColor::green;
  SilkColor silk = SilkColor::white;
  Finish finish = Finish::hasl_lead_free;
  bool castellated = false;
  std::vector<NetClass> net_classes;
  Rules rules;
  bool operator==(const Board&) const = default;
};

}  // namespace kv_model
