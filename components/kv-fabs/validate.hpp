// Validating a read board-house profile: what reading cannot see (a rule of
// zero, stack-up layers that don't add up, a fee with tiers where an amount is
// due, a citation of a source that isn't listed). The first problem met ends
// the whole check, so the order of the checks decides what a faulty profile
// reports. Everything that uses a loaded profile relies on what passes here
// (every process gives the 23 base rules, every cited source and stack-up
// exists) and does not check it again.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kv-fabs/profile.hpp"
#include "kv-fabs/read.hpp"
#include "kv-json/value.hpp"

namespace kv_fabs {

// Checks the profile together with the value tree it was read from (the
// citation walk goes over the tree in document order); the first problem, or
// nothing.
std::expected<void, ProfileError> validate_profile(const Profile& profile,
                                                   const kv_json::Value& document);

// A number inside a sentence: the shortest plain decimal that reads back to
// the same value ("1.6", "2", "-0"), and "NaN", "inf", "-inf".
std::string number_text(double number);

// Whether a text is a lowercase id: "a" to "z", "0" to "9" and "-", not empty,
// neither beginning nor ending with "-".
bool is_lowercase_id(std::string_view text);

// A file-name template holds "{board}" exactly once and, apart from it, no
// "/", "\", "{" or "}"; the problem at `path` otherwise.
std::optional<ProfileError> check_file_template(std::string_view path, std::string_view file);

}  // namespace kv_fabs
