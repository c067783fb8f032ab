// A value held whole, as written, until its meaning is known: the members of
// an internally tagged record before its tag, parameters given before their
// generator, the candidates of an untagged form, a lenient field.
//
// Unlike `Value`, an object keeps every member as written, a repeated key
// included, so the record read from it later still refuses the repetition.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kv-json/path.hpp"
#include "kv-json/source.hpp"
#include "kv-json/value.hpp"

namespace kv_json {

struct Buffered {
  Kind kind = Kind::Null;
  bool flag = false;
  std::uint64_t u64 = 0;
  std::int64_t i64 = 0;
  double f64 = 0.0;
  std::string text;               // String
  std::vector<Buffered> items;    // Array elements, Object member values
  std::vector<std::string> keys;  // Object member keys, one per item, duplicates kept
};

// Reads the next value of `src` whole. Elements and members are read under
// their own links, so a syntax failure inside names its place.
ReadResult<Buffered> buffer_value(Source& src, const Link& link);

// The buffered value as a tree (a repeated key: first place, last value).
Value to_value(const Buffered& b);

}  // namespace kv_json
