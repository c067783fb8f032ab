// Reading a board-house profile document: text to value tree, tree to
// `Profile`, the first failure as a `ProfileError` whose path names list
// elements by their "id" where they have one (processes[jlcpcb/2-layer].rules).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "kv-fabs/profile.hpp"
#include "kv-json/path.hpp"
#include "kv-json/value.hpp"

namespace kv_fabs {

// What is wrong with a profile document, and where.
struct ProfileError {
  std::string path;  // empty: the document as a whole
  std::string message;

  static ProfileError make(std::string_view path, std::string_view message);
  bool operator==(const ProfileError&) const = default;
};

// "`path`: message", or the message alone for the empty path.
std::string to_string(const ProfileError& error);

// The path of a member: "parent.key", or the key alone under the empty path.
std::string join_path(std::string_view parent, std::string_view key);

// The path text of a failed read, followed through the document it was read
// from: an element that is an object with a string "id" shows that id between
// the brackets; once the walk leaves the document, indexes show as numbers.
std::string profile_path_text(const kv_json::ErrorPath& path, const kv_json::Value& document);

// Text to tree: a syntax error is "This isn't valid JSON: <the parser's
// words>." with the empty path.
std::expected<kv_json::Value, ProfileError> parse_profile_json(std::string_view text);

// Tree to `Profile`: the reader's first failure with its path.
std::expected<Profile, ProfileError> read_profile(const kv_json::Value& document);

// A whole profile document read: every stage in order, the first failure
// ends it.
std::expected<Profile, ProfileError> parse_profile(std::string_view text);

}  // namespace kv_fabs
