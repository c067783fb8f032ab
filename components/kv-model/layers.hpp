// Board layer names. Read in any ASCII letter case and under their aliases
// ("top", "F.SilkS", ...); always written by their full KiCad names.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kv_model {

inline constexpr std::string_view COPPER_LAYER_EXPECTED =
    "a copper layer: F.Cu, In1.Cu, In2.Cu or B.Cu";
inline constexpr std::string_view BOARD_LAYER_EXPECTED =
    "a layer name such as F.Cu or F.Silkscreen";

// One of the copper layers, from the top of the board down.
class CopperLayer {
 public:
  enum Value : std::uint8_t { Front, Inner1, Inner2, Back };

  constexpr CopperLayer(Value value) : value_(value) {}
  constexpr Value value() const { return value_; }

  static std::expected<CopperLayer, std::string> parse(std::string_view text);
  std::string_view fmt() const;

  friend constexpr auto operator<=>(CopperLayer, CopperLayer) = default;

 private:
  Value value_;
};

// Any layer a graphic may be drawn on: the copper layers, five layers on each
// side, and the board edge. The enumerators are in declaration order.
class BoardLayer {
 public:
  enum Value : std::uint8_t {
    FrontCopper,
    Inner1Copper,
    Inner2Copper,
    BackCopper,
    FrontSilkscreen,
    BackSilkscreen,
    FrontMask,
    BackMask,
    FrontPaste,
    BackPaste,
    FrontFab,
    BackFab,
    FrontCourtyard,
    BackCourtyard,
    EdgeCuts,
  };

  constexpr BoardLayer(Value value) : value_(value) {}
  constexpr BoardLayer(CopperLayer copper)
      : value_(
            static_cast<Value>(static_cast<int>(FrontCopper) + static_cast<int>(copper.value()))) {}
  constexpr Value value() const { return value_; }

  // The copper layer this is, if it is one.
  constexpr std::optional<CopperLayer> copper() const {
    if (value_ > BackCopper) return std::nullopt;
    return CopperLayer(static_cast<CopperLayer::Value>(value_));
  }

  static std::expected<BoardLayer, std::string> parse(std::string_view text);
  std::string_view fmt() const;

  friend constexpr auto operator<=>(BoardLayer, BoardLayer) = default;

 private:
  Value value_;
};

}  // namespace kv_model
