// The reference of the KiCad readers' benchmarks: a plain byte scanner that
// only counts lists and atoms, skipping strings with their escapes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

inline std::uint64_t scan_sexpr_text(std::string_view t) {
  std::uint64_t count = 0;
  std::size_t i = 0;
  const std::size_t n = t.size();
  while (i < n) {
    const char c = t[i];
    if (c == '(' || c == ')') {
      count += c == '(';
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
    } else if (c == '"') {
      ++i;
      while (i < n && t[i] != '"') i += t[i] == '\\' ? 2 : 1;
      ++i;
      ++count;
    } else {
      while (i < n && t[i] != ' ' && t[i] != '\t' && t[i] != '\n' && t[i] != '\r' && t[i] != '(' &&
             t[i] != ')')
        ++i;
      ++count;
    }
  }
  return count;
}
