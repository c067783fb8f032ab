// The built-in library: the table of files the program carries, and what it
// loads to. Every file present must be one the table lists, load with no
// problem and give exactly the ids its name promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "builtin_manifest.hpp"
#include "kv-library/library.hpp"
#include "kv-library/part_check.hpp"

namespace kv_library {
namespace {

using namespace builtin_manifest;

const Library& builtin_library_library() {
  static const Library lib = builtin_library();
  return lib;
}

TEST(BuiltinManifest, TableCountsAndOrder) {
  EXPECT_EQ(std::size(INTERFACE_FILES), 14u);
  EXPECT_EQ(std::size(PART_FILES), 210u);
  EXPECT_EQ(std::size(BLOCK_FILES), 87u);
  // Each group of the table is sorted by path bytes: "bss138-hjc" before
  // "bss138", "mounting-hole-m2.5" before "mounting-hole-m2".
  const std::vector<std::string> all = manifest();
  auto group_sorted = [&](std::size_t from, std::size_t to) {
    return std::is_sorted(all.begin() + std::ptrdiff_t(from), all.begin() + std::ptrdiff_t(to));
  };
  EXPECT_TRUE(group_sorted(0, 14));
  EXPECT_TRUE(group_sorted(14, 224));
  EXPECT_TRUE(group_sorted(224, 311));
}

TEST(BuiltinManifest, EveryFilePresentIsListedInTableOrder) {
  const std::vector<std::string> all = manifest();
  std::vector<std::string> present;
  for (const LibraryEntry& e : builtin_entries()) present.emplace_back(e.path);
  for (const std::string& p : present) {
    EXPECT_NE(std::find(all.begin(), all.end(), p), all.end()) << p << " is not in the table";
  }
  // The files present keep the table's relative order.
  std::vector<std::string> expected;
  for (const std::string& p : all) {
    if (std::find(present.begin(), present.end(), p) != present.end()) expected.push_back(p);
  }
  EXPECT_EQ(present, expected);
}

TEST(BuiltinLibrary, LoadsWithNoProblem) {
  for (const LoadProblem& p : builtin_library_library().problems) ADD_FAILURE() << p.path << ": " << p.message;
}

// The loader builds a footprint shared by several parts once; every part must
// still hold exactly what checking it alone builds, and a second ask of the
// memo (a hit) the same as the first.
TEST(BuiltinLibrary, PartsSharingAFootprintHoldWhatTheyBuildAlone) {
  const Library lib = builtin_library();
  FootprintMemo memo;
  std::size_t packages = 0;
  for (const auto& [id, stored] : lib.parts) {
    auto alone = check_part(stored->part, LibraryLookups(lib));
    ASSERT_TRUE(alone.has_value()) << id;
    EXPECT_EQ(*alone, stored->packages) << id;
    for (const Package& p : stored->part.packages) {
      const BuildResult first = memo.build(p.footprint);
      EXPECT_EQ(first, p.footprint.build()) << id;
      EXPECT_EQ(memo.build(p.footprint), first) << id;
      ++packages;
    }
  }
  EXPECT_GT(packages, lib.parts.size());
  // A failing generator gives its own sentence from the memo too, each time.
  const FootprintGenerator bad{ChipParams{}};
  ASSERT_FALSE(bad.build().has_value());
  EXPECT_EQ(memo.build(bad), bad.build());
  EXPECT_EQ(memo.build(bad), bad.build());
}

TEST(BuiltinLibrary, IdsEqualFileNamesAndFamiliesGiveTheirMembers) {
  const Library& lib = builtin_library_library();
  std::size_t expected_parts = 0, expected_blocks = 0, expected_interfaces = 0;
  for (const LibraryEntry& e : builtin_entries()) {
    const std::string_view path = e.path;
    const std::size_t slash = path.find('/');
    const std::string_view folder = path.substr(0, slash);
    const std::string id(path.substr(slash + 1, path.size() - slash - 1 - 5));
    if (folder == "interfaces") {
      ++expected_interfaces;
      EXPECT_TRUE(lib.interfaces.contains(id)) << path;
    } else if (folder == "blocks") {
      ++expected_blocks;
      EXPECT_TRUE(lib.blocks.contains(id)) << path;
    } else if (const FamilyRow* f = family_row(id)) {
      for (int n = f->from; n <= f->to; ++n) {
        ++expected_parts;
        const LibraryPart* p = lib.part(member_id(f->pattern, n));
        ASSERT_NE(p, nullptr) << member_id(f->pattern, n);
        EXPECT_EQ(p->family, std::optional<std::string>(std::string(f->pattern)));
      }
    } else {
      ++expected_parts;
      const LibraryPart* p = lib.part(id);
      ASSERT_NE(p, nullptr) << path;
      EXPECT_EQ(p->family, std::nullopt) << path;
    }
  }
  EXPECT_EQ(lib.interfaces.size(), expected_interfaces);
  EXPECT_EQ(lib.parts.size(), expected_parts);
  EXPECT_EQ(lib.blocks.size(), expected_blocks);
  for (const auto& [id, p] : lib.parts) EXPECT_EQ(p->origin, ItemOrigin::curated) << id;
}

}  // namespace
}  // namespace kv_library
