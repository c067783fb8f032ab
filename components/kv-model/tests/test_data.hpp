// Reading the tests' JSON fixtures under tests/data.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "kv-json/parse.hpp"
#include "kv-json/value.hpp"

namespace kv_model::testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The parsed text; a text that does not parse fails the test and gives null.
inline kv_json::Value parse_text(std::string_view text) {
  auto value = kv_json::parse_json_value(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : kv_json::Value{};
}

// A fixture by its path below tests/data.
inline kv_json::Value load(const std::string& relative) {
  return parse_text(read_file(std::filesystem::path(KV_TEST_DATA_DIR) / relative));
}

}  // namespace kv_model::testing
