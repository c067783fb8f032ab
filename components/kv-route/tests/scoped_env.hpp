// A variable of the process environment set (or, with nullptr, removed) for a scope and
// restored afterwards, for tests of the router's switches.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace kv_route_tests {

struct ScopedEnv {
  std::string name;
  std::optional<std::string> old;
  ScopedEnv(const char* n, const char* value) : name(n) {
    if (const char* v = std::getenv(n)) old = v;
    if (value) {
      setenv(n, value, 1);
    } else {
      unsetenv(n);
    }
  }
  ~ScopedEnv() {
    if (old) {
      setenv(name.c_str(), old->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
};

}  // namespace kv_route_tests
