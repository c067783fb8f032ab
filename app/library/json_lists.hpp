#pragma once

// The small JSON pieces every library view is made of: a list of texts, a list of
// records in the library's own JSON form, and one record or word in that form; each as
// a value or written straight into a sink.

#include <string>
#include <vector>

#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"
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

template <class T>
void write_records(kv_json::Sink& sink, const std::vector<T>& list) {
  sink.begin_array(list.size());
  for (const T& item : list) kv_json::write_json(item, sink);
  sink.end_array();
}

inline void write_strings(kv_json::Sink& sink, const std::vector<std::string>& list) {
  sink.begin_array(list.size());
  for (const std::string& s : list) sink.string(s);
  sink.end_array();
}

}  // namespace korvane
