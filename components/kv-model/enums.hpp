// The fixed word sets of the design document. Each enumeration is numbered in the
// order of its words; that order is also the order in which messages list them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kv_model {

enum class BriefStatus : std::uint8_t { met, assumed, open, unmet };
enum class BoardEdge : std::uint8_t { left, right, top, bottom, any };
enum class MaskColor : std::uint8_t {
  green,
  red,
  yellow,
  blue,
  white,
  black,
  purple,
  matte_black,
  matte_green,
  clear
};
enum class SilkColor : std::uint8_t { white, black, yellow };
enum class Finish : std::uint8_t {
  hasl,
  hasl_lead_free,
  enig,
  osp,
  hard_gold,
  immersion_silver,
  immersion_tin,
  enepig
};
enum class KeepoutItem : std::uint8_t { tracks, vias, zones, parts };
enum class ZoneConnect : std::uint8_t { thermal, solid, none };
enum class Islands : std::uint8_t { remove, keep };
enum class Side : std::uint8_t { top, bottom };
enum class AssemblySide : std::uint8_t { top, bottom, both };
enum class Align : std::uint8_t { left, center, right };
enum class Sheet : std::uint8_t { a4, a3, a2, letter, tabloid };
enum class Draw : std::uint8_t { wire, label };

// The words of enumeration E, in its order; `enum_words<E>()[i]` spells value i.
template <class E>
std::span<const std::string_view> enum_words();

template <>
std::span<const std::string_view> enum_words<BriefStatus>();
template <>
std::span<const std::string_view> enum_words<BoardEdge>();
template <>
std::span<const std::string_view> enum_words<MaskColor>();
template <>
std::span<const std::string_view> enum_words<SilkColor>();
template <>
std::span<const std::string_view> enum_words<Finish>();
template <>
std::span<const std::string_view> enum_words<KeepoutItem>();
template <>
std::span<const std::string_view> enum_words<ZoneConnect>();
template <>
std::span<const std::string_view> enum_words<Islands>();
template <>
std::span<const std::string_view> enum_words<Side>();
template <>
std::span<const std::string_view> enum_words<AssemblySide>();
template <>
std::span<const std::string_view> enum_words<Align>();
template <>
std::span<const std::string_view> enum_words<Sheet>();
template <>
std::span<const std::string_view> enum_words<Draw>();

template <class E>
std::string_view spelling(E value) {
  return enum_words<E>()[static_cast<std::size_t>(value)];
}

// Exact, case-sensitive match of a word; no aliases.
template <class E>
std::optional<E> enum_from_word(std::string_view word) {
  auto words = enum_words<E>();
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == word) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace kv_model
