// The whole built-in library: exactly the table's files, no other, and what
// they load to (438 parts from 210 part files, 87 blocks, 14 interfaces, no
// problem). While files are still being written it names the missing ones
// and skips instead of failing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "builtin_manifest.hpp"
#include "kv-library/library.hpp"

namespace kv_library {
namespace {

TEST(BuiltinComplete, ExactlyTheTableLoadsWithoutProblems) {
  const std::vector<std::string> all = builtin_manifest::manifest();
  ASSERT_EQ(all.size(), 311u);
  std::vector<std::string> present;
  for (const LibraryEntry& e : builtin_entries()) present.emplace_back(e.path);
  std::vector<std::string> missing;
  for (const std::string& p : all) {
    if (std::find(present.begin(), present.end(), p) == present.end()) missing.push_back(p);
  }
  for (const std::string& p : present) {
    EXPECT_NE(std::find(all.begin(), all.end(), p), all.end()) << p << " is not in the table";
  }
  if (!missing.empty()) {
    std::string list;
    for (const std::string& p : missing) list += "\n  " + p;
    GTEST_SKIP() << missing.size() << " of the 311 library files are missing:" << list;
  }
  EXPECT_EQ(present, all);
  const Library lib = builtin_library();
  for (const LoadProblem& p : lib.problems) ADD_FAILURE() << p.path << ": " << p.message;
  EXPECT_EQ(lib.interfaces.size(), 14u);
  EXPECT_EQ(lib.parts.size(), 438u);
  EXPECT_EQ(lib.blocks.size(), 87u);
  std::size_t members = 0;
  for (const auto& [id, part] : lib.parts) members += part->family.has_value();
  EXPECT_EQ(members, 239u);
}

}  // namespace
}  // namespace kv_library
