// The node of a KiCad text that a test writes out; a text that does not read
// fails the test.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "kv-kicad/sexpr/read.hpp"

namespace kv_kicad {

inline Sexpr node(std::string_view text) {
  auto tree = parse_sexpr(text);
  EXPECT_TRUE(tree) << text;
  return tree ? *tree : Sexpr{};
}

}  // namespace kv_kicad
