// Whether a problem's path names a value of the document it was found in,
// walked by member keys (which may hold dots: "F.Cu", "1.6"), list elements by
// their string "id" or their index, or names a member its record lacks.
#pragma once

#include <string>
#include <string_view>

#include "kv-json/value.hpp"

namespace kv_fabs::testing {

inline std::string element_label(const kv_json::Value& element, std::size_t index) {
  const kv_json::Value* id = element.find("id");
  return id != nullptr && id->is_string() ? id->string() : std::to_string(index);
}

// True when `rest` starts with `head` followed by its end, "." or "[".
inline bool leads(std::string_view rest, std::string_view head) {
  return rest.starts_with(head) &&
         (rest.size() == head.size() || rest[head.size()] == '.' || rest[head.size()] == '[');
}

inline bool path_names_value(const kv_json::Value& at, std::string_view rest) {
  if (rest.empty()) return true;
  if (rest.front() == '[') {
    if (!at.is_array()) return false;
    const kv_json::Array& a = at.array();
    for (std::size_t i = 0; i < a.size(); ++i) {
      const std::string label = "[" + element_label(a[i], i) + "]";
      if (!leads(rest, label)) continue;
      std::string_view next = rest.substr(label.size());
      if (next.starts_with('.')) next.remove_prefix(1);
      if (path_names_value(a[i], next)) return true;
    }
    return false;
  }
  if (!at.is_object()) return false;
  bool any = false;
  for (const kv_json::Member& m : at.object()) {
    if (!leads(rest, m.key)) continue;
    any = true;
    std::string_view next = rest.substr(m.key.size());
    if (next.starts_with('.')) next.remove_prefix(1);
    if (path_names_value(m.value, next)) return true;
  }
  // A member the record lacks: the last step of the path.
  return !any && rest.find_first_of(".[") == std::string_view::npos;
}

}  // namespace kv_fabs::testing
