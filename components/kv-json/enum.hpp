// Enumerations: a fixed set of words, read from a word or from an object of
// one key naming it with null as its value ({"smd": null}), written as the word.
//
//   enum class PadType : std::uint8_t { Smd, Tht, Npth, Connector };
//   inline constexpr std::string_view PAD_TYPE_WORDS[] = {"smd", "tht", "npth", "connector"};
//   inline constexpr kv_json::EnumInfo PAD_TYPE{PAD_TYPE_WORDS};
//   constexpr const kv_json::EnumInfo& json_enum(kv_json::Tag<PadType>) { return PAD_TYPE; }
//
// Aliases are read but never written: list every accepted word with its
// variant, in the order the "unknown variant" message should list them, and
// keep one written word per variant:
//   inline constexpr kv_json::EnumName DENSITY_READ[] = {{"A", 0}, {"most", 0}, {"B", 1},
//                                                        {"nominal", 1}, {"C", 2}, {"least", 2}};
//   inline constexpr std::string_view DENSITY_WORDS[] = {"most", "nominal", "least"};
//   inline constexpr kv_json::EnumInfo DENSITY{DENSITY_WORDS, DENSITY_READ};
//
// Words are matched exactly (bytes, case-sensitive). The routes differ only in
// what they refuse: from a value, null is "invalid type: null, expected string
// or map"; from text, "expected value".
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "kv-json/record.hpp"

namespace kv_json {

struct EnumName {
  std::string_view name;
  std::uint32_t variant = 0;
};

struct EnumInfo {
  // The written word of each variant, in variant order.
  std::span<const std::string_view> written;
  // Every accepted word; empty: the written words are the only ones.
  std::span<const EnumName> names = {};

  std::size_t variant_count() const noexcept { return written.size(); }
  // The variant a word names, or variant_count().
  std::uint32_t find(std::string_view word) const noexcept;
  // The list that "unknown variant" messages print.
  std::vector<std::string_view> name_list() const;
};

template <class E>
concept JsonEnum = std::is_enum_v<E> && requires {
  { json_enum(Tag<E>{}) } -> std::same_as<const EnumInfo&>;
};

// Reads an enumeration value (word or one-key object) and returns its variant.
ReadResult<std::uint32_t> read_enum(const EnumInfo& info, Source& src, const Link& link);
// Reads a variant named by a word only (the tag of a tagged form); a buffered
// value may also name the variant by its position.
ReadResult<std::uint32_t> read_variant_identifier(const EnumInfo& info, Source& src,
                                                  const Link& link);
// Writes the variant's word.
void write_enum(const EnumInfo& info, std::uint32_t variant, Sink& sink);

}  // namespace kv_json
