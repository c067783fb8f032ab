#pragma once

// The small JSON pieces every library view is made of: a list of texts, a list of
// records in the library's own JSON form, and one record or word in that form.

#include <string>
#include <vector>

#include "kv-json/record_io.hpp"
#include "kv-json/value.hpp"

namespace korvane {

template <class T>
kv_json::Value json_word(const T& v) {
  return kv_json::to_json_value(v);
}

template <class T>
kv_json::Value json_records(const std::vector<T>& list) {
  kv_json::Array a;
  a.reserve(list.size());
  for (const T& item : list) a.push_back(kv_json::to_json_value(item));
  return a;
}

inline kv_json::Value json_strings(const std::vector<std::string>& list) {
  kv_json::Array a;
  a.reserve(list.size());
  for (const std::string& s : list) a.emplace_back(s);
  return a;
}

}  // namespace korvane
