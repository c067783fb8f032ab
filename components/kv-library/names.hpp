// The rules every name of the system follows: the natural order names are
// listed in, the hint that follows a message about a name that is not there,
// the validators of name forms, and the text steps of search keys.
//
//   std::stable_sort(ids.begin(), ids.end(), kv_library::NameLess{});  // R2 before R10
//   "There's no block `x` in the library: " + kv_library::names_hint("x", ids)
//   if (auto e = kv_library::check_pin_name("Pin name", name)) return *e;
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv_library {

// Natural order over bytes: runs of ASCII digits compare as numbers written in
// text (leading zeros never decide), other bytes as (ASCII-folded byte, byte),
// so C1 < c1 and Ab < aa. Names differing only in leading zeros compare equal:
// this is a preorder, sort stably. Allocates nothing.
std::weak_ordering compare_names(std::string_view a, std::string_view b) noexcept;

struct NameLess {
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    return compare_names(a, b) < 0;
  }
};

// A name split before its trailing ASCII digits: U12 -> (U, 12). The number is
// absent without trailing digits or when they exceed 32 bits.
struct NumberedName {
  std::string_view prefix;
  std::optional<std::uint32_t> number;
};
NumberedName split_trailing_number(std::string_view name) noexcept;

// Whether the name is the prefix (ASCII case ignored, equal byte length)
// followed by a decimal number that fits 32 bits: R7, r12, R007 for R.
bool matches_numbered_prefix(std::string_view prefix, std::string_view name) noexcept;

// Levenshtein distance in characters after full Unicode lower-casing of both.
std::size_t edit_distance(std::string_view a, std::string_view b);

// The clause after "...: " for a name not among the candidates: "did you mean
// `VIN`?", "it has R1–R4.", "it has `A`, `B`.", "it has 17 others; look them up
// with get_part." or "it has none.".
std::string names_hint(std::string_view name, std::span<const std::string_view> candidates);

// The steps of the hint.
struct CloseName {
  std::size_t distance = 0;
  std::string_view name;
  friend bool operator==(const CloseName&, const CloseName&) = default;
};
// Candidates within max(2, bytes / 4) edits and nearer than the longer byte
// length, in candidate order.
std::vector<CloseName> close_names(std::string_view typed,
                                   std::span<const std::string_view> candidates);
// The second and third of the sorted close names, each in backquotes.
std::vector<std::string> quote_alternatives(std::span<const CloseName> close);
// The numbers of the candidates that are the typed prefix and a number, in
// candidate order.
std::vector<std::uint32_t> numbered_candidates(std::string_view prefix,
                                               std::span<const std::string_view> candidates);
// Each number after the prefix as the user typed it: LED3.
std::vector<std::string> numbered_names(std::string_view prefix,
                                        std::span<const std::uint32_t> numbers);
// 0, 1, ..., n: the first row of the distance table.
std::vector<std::size_t> distance_row(std::size_t n);

// Validators: nothing for a valid name, else the sentence to show. The noun
// heads the sentence ("Pin number", "Parameter", "Block").
std::optional<std::string> check_pin_name(std::string_view noun, std::string_view name);
std::optional<std::string> check_port_name(std::string_view name);
std::optional<std::string> check_name_id(std::string_view noun, std::string_view name);
std::optional<std::string> check_id(std::string_view noun, std::string_view id);
// "user:" ids, "kicad:<Lib>:<Name>" ids, else a plain id.
std::optional<std::string> check_part_id(std::string_view id);

// Look-alike characters folded (superscripts, micro and mu, multiplication
// signs, dashes, the Ohm sign) and every White_Space character made a space.
std::string normalize_search_text(std::string_view text);
// Only the letters and numbers, each lower-cased.
std::string keep_lower_alphanumerics(std::string_view text);
// "3*3" -> "3x3", "0,65" -> "0.65" between ASCII digits only.
std::string normalize_number_separators(std::string_view text);
// "SOT-23_5" -> "SOT235".
std::string strip_dashes_and_underscores(std::string_view text);

}  // namespace kv_library
