// A part file that describes a run of parts differing by one number: its
// `family` {from, to} and "{n}"/"{n:02}" placeholders give one member document
// per number; a plain part file passes through as a list of one.
//   auto members = kv_library::expand_family(std::move(parsed));
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-json/value.hpp"

namespace kv_library {

struct FamilyRange {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
};

struct FamilyMember {
  kv_json::Value document;             // the member's part document
  std::optional<std::string> pattern;  // the family's id as written; none for a plain part
};

std::expected<std::vector<FamilyMember>, std::string> expand_family(kv_json::Value value);

// One member from the family's compact text.
std::expected<FamilyMember, std::string> family_member(std::string_view text, std::uint64_t n,
                                                       FamilyRange range, std::string_view pattern);

// Keeps the LCSC entries that belong to member n, without their member keys.
std::optional<std::string> select_member_sourcing(kv_json::Value& document, std::uint64_t n,
                                                  FamilyRange range);

}  // namespace kv_library
