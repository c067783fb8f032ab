#pragma once

// Helpers the assistant's tool tests share: reading JSON text, the members of an answer
// in order, one loaded built-in library and one runtime for the whole test program.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "json_keys.hpp"
#include "kv-json/parse.hpp"
#include "library/kicad.hpp"
#include "library/library.hpp"
#include "platform/runtime.hpp"
#include "temp_dir.hpp"

namespace korvane::testing {

// The text read as JSON; a text that does not read fails the test and gives null.
inline kv_json::Value json(std::string_view text) {
  auto value = kv_json::parse_json_value(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : kv_json::Value();
}

// The built-in library, loaded once from an empty data folder.
inline SharedLibrary library() {
  static const SharedLibrary state = [] {
    TempDir dir;
    return load_library_state(dir.path() / "library", std::make_shared<KicadLibraries>());
  }();
  return state;
}

inline Runtime& runtime() {
  static Runtime shared(RuntimeOptions{4, {}});
  return shared;
}

}  // namespace korvane::testing
