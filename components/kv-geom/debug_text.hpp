// Diagnostic text forms: how values print in logs, assertion messages and test output,
// never stored, shown to users or parsed back. One form everywhere:
//   Point { x: 1000000, y: -250000 }       a record with named fields
//   Mask(Top)                              a record with one unnamed value
//   ThroughHole                            a member without data
// Inside, integers print in decimal, doubles in their shortest round-trip digits with a
// whole value ending in ".0" (1.0, 0.25, 1e+16), texts in double quotes with `"`, `\` and
// control characters escaped, lists in "[" "]" and an optional value as None or Some(value).
//
//   std::string s = kv_geom::debug_text(rect);   // BBox { min: Point { ... }, max: ... }
//
// Other components give their own types a `write_debug(std::string&, const T&)` in their
// namespace, found by argument-dependent lookup, and build records with `DebugRecord`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kv-geom/point.hpp"
#include "kv-geom/polygon.hpp"
#include "kv-geom/transform.hpp"

namespace kv_geom {

void write_debug(std::string& out, bool value);
void write_debug(std::string& out, double value);
void write_debug(std::string& out, std::string_view text);
inline void write_debug(std::string& out, const std::string& text) {
  write_debug(out, std::string_view(text));
}
template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) void write_debug(std::string& out,
                                                                             T value) {
  out += std::to_string(value);
}

template <class T>
void write_debug(std::string& out, const std::optional<T>& value);
template <class T>
void write_debug(std::string& out, const std::vector<T>& values);
template <class T, std::size_t N>
void write_debug(std::string& out, const std::array<T, N>& values);

void write_debug(std::string& out, const Point& p);
void write_debug(std::string& out, const Rect& r);
void write_debug(std::string& out, const Contour& c);
void write_debug(std::string& out, const Transform& t);

template <class T>
void write_debug(std::string& out, const std::optional<T>& value) {
  if (!value) {
    out += "None";
    return;
  }
  out += "Some(";
  write_debug(out, *value);
  out += ')';
}

template <class List>
void write_debug_list(std::string& out, const List& values) {
  out += '[';
  bool first = true;
  for (const auto& v : values) {
    if (!first) out += ", ";
    first = false;
    write_debug(out, v);
  }
  out += ']';
}

template <class T>
void write_debug(std::string& out, const std::vector<T>& values) {
  write_debug_list(out, values);
}
template <class T, std::size_t N>
void write_debug(std::string& out, const std::array<T, N>& values) {
  write_debug_list(out, values);
}

// Writes "Name { a: .., b: .. }": the name at construction, one call per field in order,
// the closing brace at `close` (or at the end of its life).
class DebugRecord {
 public:
  DebugRecord(std::string& out, std::string_view name) : out_(out) {
    out_ += name;
    out_ += " {";
  }
  ~DebugRecord() { close(); }
  DebugRecord(const DebugRecord&) = delete;
  DebugRecord& operator=(const DebugRecord&) = delete;

  template <class T>
  DebugRecord& field(std::string_view name, const T& value) {
    out_ += fields_ == 0 ? " " : ", ";
    ++fields_;
    out_ += name;
    out_ += ": ";
    write_debug(out_, value);
    return *this;
  }
  void close() {
    if (closed_) return;
    closed_ = true;
    out_ += fields_ == 0 ? "}" : " }";
  }

 private:
  std::string& out_;
  std::size_t fields_ = 0;
  bool closed_ = false;
};

// The text form of any value with a `write_debug`.
template <class T>
std::string debug_text(const T& value) {
  std::string out;
  write_debug(out, value);
  return out;
}

}  // namespace kv_geom
