// The keys of a JSON object in their order, for tests that check a record's fields
// and the order they are written in.
#pragma once

#include <string>
#include <vector>

#include "kv-json/value.hpp"

namespace korvane::testing {

inline std::vector<std::string> keys_of(const kv_json::Object& object) {
  std::vector<std::string> out;
  for (const auto& m : object) out.push_back(m.key);
  return out;
}

// A value's keys in order; none when it is not an object.
inline std::vector<std::string> keys_of(const kv_json::Value& value) {
  if (!value.is_object()) return {};
  return keys_of(value.object());
}

}  // namespace korvane::testing
