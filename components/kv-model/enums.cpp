#include "kv-model/enums.hpp"

#include <array>

namespace kv_model {
namespace {

using namespace std::string_view_literals;

constexpr std::array BRIEF_STATUS_WORDS{"met"sv, "assumed"sv, "open"sv, "unmet"sv};
constexpr std::array BOARD_EDGE_WORDS{"left"sv, "right"sv, "top"sv, "bottom"sv, "any"sv};
constexpr std::array MASK_COLOR_WORDS{"green"sv,       "red"sv,   "yellow"sv, "blue"sv,
                                      "white"sv,       "black"sv, "purple"sv, "matte-black"sv,
                                      "matte-green"sv, "clear"sv};
constexpr std::array SILK_COLOR_WORDS{"white"sv, "black"sv, "yellow"sv};
constexpr std::array FINISH_WORDS{"hasl"sv,          "hasl-lead-free"sv, "enig"sv,
                                  "osp"sv,           "hard-gold"sv,      "immersion-silver"sv,
                                  "immersion-tin"sv, "enepig"sv};
constexpr std::array KEEPOUT_ITEM_WORDS{"tracks"sv, "vias"sv, "zones"sv, "parts"sv};
constexpr std::array ZONE_CONNECT_WORDS{"thermal"sv, "solid"sv, "none"sv};
constexpr std::array ISLANDS_WORDS{"remove"sv, "keep"sv};
constexpr std::array SIDE_WORDS{"top"sv, "bottom"sv};
constexpr std::array ASSEMBLY_SIDE_WORDS{"top"sv, "bottom"sv, "both"sv};
constexpr std::array ALIGN_WORDS{"left"sv, "center"sv, "right"sv};
constexpr std::array SHEET_WORDS{"A4"sv, "A3"sv, "A2"sv, "letter"sv, "tabloid"sv};
constexpr std::array DRAW_WORDS{"wire"sv, "label"sv};

}  // namespace

template <>
std::span<const std::string_view> enum_words<BriefStatus>() {
  return BRIEF_STATUS_WORDS;
}
template <>
std::span<const std::string_view> enum_words<BoardEdge>() {
  return BOARD_EDGE_WORDS;
}
template <>
std::span<const std::string_view> enum_words<MaskColor>() {
  return MASK_COLOR_WORDS;
}
template <>
std::span<const std::string_view> enum_words<SilkColor>() {
  return SILK_COLOR_WORDS;
}
template <>
std::span<const std::string_view> enum_words<Finish>() {
  return FINISH_WORDS;
}
template <>
std::span<const std::string_view> enum_words<KeepoutItem>() {
  return KEEPOUT_ITEM_WORDS;
}
template <>
std::span<const std::string_view> enum_words<ZoneConnect>() {
  return ZONE_CONNECT_WORDS;
}
template <>
std::span<const std::string_view> enum_words<Islands>() {
  return ISLANDS_WORDS;
}
template <>
std::span<const std::string_view> enum_words<Side>() {
  return SIDE_WORDS;
}
template <>
std::span<const std::string_view> enum_words<AssemblySide>() {
  return ASSEMBLY_SIDE_WORDS;
}
template <>
std::span<const std::string_view> enum_words<Align>() {
  return ALIGN_WORDS;
}
template <>
std::span<const std::string_view> enum_words<Sheet>() {
  return SHEET_WORDS;
}
template <>
std::span<const std::string_view> enum_words<Draw>() {
  return DRAW_WORDS;
}

}  // namespace kv_model
