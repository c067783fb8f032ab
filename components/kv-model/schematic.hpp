// The schematic, assembly and checks sections: what people decided beyond the
// circuit and the board. All numbers here are plain numbers, never expressions.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kv-model/enums.hpp"
#include "kv-model/ids.hpp"

namespace kv_model {

struct SymbolStyle {
  std::optional<std::uint32_t> rotate;  // degrees; absent lets the program turn it
  bool mirror = false;
  bool operator==(const SymbolStyle&) const = default;
};

struct Schematic {
  std::optional<Sheet> sheet;
  std::map<PartPath, std::array<double, 2>> at;  // mm from the top-left, +Y down
  std::map<PartPath, SymbolStyle> symbols;
  std::map<std::string, Draw> draw;  // net name -> how it is drawn
  bool operator==(const Schematic&) const = default;
  bool is_default() const { return *this == Schematic{}; }
};

struct Assembly {
  AssemblySide side = AssemblySide::top;
  std::vector<PartPath> exclude;
  std::map<PartPath, double> rotations;               // degrees
  std::map<PartPath, std::array<double, 2>> offsets;  // mm
  bool operator==(const Assembly&) const = default;
  bool is_default() const { return *this == Assembly{}; }
};

struct Waiver {
  std::string id;  // the finding's id as the report gives it
  std::string note;
  bool operator==(const Waiver&) const = default;
};

struct Checks {
  std::vector<Waiver> waived;
  bool operator==(const Checks&) const = default;
};

}  // namespace kv_model
