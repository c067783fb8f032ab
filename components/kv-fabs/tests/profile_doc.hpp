// Test helpers shared by the profile tables: fixture files, compact text, and
// edits of a document at a path of keys and positions.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-json/value.hpp"

namespace kv_fabs::testing {

inline std::string read_file(const std::string& relative) {
  std::ifstream in(std::filesystem::path(KV_TEST_DATA_DIR) / relative, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

inline kv_json::Value load(const std::string& relative) {
  auto value = kv_json::parse_json_value(read_file(relative));
  EXPECT_TRUE(value.has_value()) << relative;
  return value ? std::move(*value) : kv_json::Value{};
}

inline std::string compact(const kv_json::Value& v) {
  std::string out;
  kv_json::CompactWriter w(out);
  w.value(v);
  return out;
}

// The value at a path of keys and positions, or nullptr where it leads nowhere.
inline kv_json::Value* step(kv_json::Value* at, const kv_json::Value& key) {
  if (at == nullptr) return nullptr;
  if (key.is_string()) return at->is_object() ? at->object().find(key.string()) : nullptr;
  if (key.is_u64() && at->is_array() && key.as_u64() < at->array().size()) {
    return &at->array()[key.as_u64()];
  }
  return nullptr;
}

inline kv_json::Value* walk(kv_json::Value& doc, const kv_json::Array& path, std::size_t depth) {
  kv_json::Value* at = &doc;
  for (std::size_t i = 0; i < depth; ++i) at = step(at, path[i]);
  return at;
}

// Replaces or adds the member at the path (its parent must exist).
inline void put(kv_json::Value& doc, const kv_json::Array& path, kv_json::Value value) {
  ASSERT_FALSE(path.empty());
  kv_json::Value* parent = walk(doc, path, path.size() - 1);
  ASSERT_NE(parent, nullptr);
  const kv_json::Value& last = path.back();
  if (last.is_string()) {
    ASSERT_TRUE(parent->is_object());
    parent->object().insert(last.string(), std::move(value));
  } else {
    kv_json::Value* slot = step(parent, last);
    ASSERT_NE(slot, nullptr);
    *slot = std::move(value);
  }
}

inline void drop(kv_json::Value& doc, const kv_json::Array& path) {
  kv_json::Value* parent = walk(doc, path, path.size() - 1);
  ASSERT_TRUE(parent != nullptr && parent->is_object());
  ASSERT_TRUE(parent->object().shift_remove(path.back().string()).has_value());
}

// Inserts an element before the position that ends the path (the size appends).
inline void insert_at(kv_json::Value& doc, const kv_json::Array& path, kv_json::Value value) {
  kv_json::Value* parent = walk(doc, path, path.size() - 1);
  ASSERT_TRUE(parent != nullptr && parent->is_array() && path.back().is_u64());
  kv_json::Array& a = parent->array();
  ASSERT_LE(path.back().as_u64(), a.size());
  a.insert(a.begin() + static_cast<std::ptrdiff_t>(path.back().as_u64()), std::move(value));
}

}  // namespace kv_fabs::testing
