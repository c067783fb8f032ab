#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kv-kicad/import/parts.hpp"
#include "kv-library/part_check.hpp"

namespace kv_kicad {
namespace {

using kv_library::Category;
using kv_library::ItemOrigin;
using kv_library::LibraryPart;

std::shared_ptr<const LibraryPart> library_part(std::string id, std::string name, Category category,
                                                std::vector<std::string> mpns = {},
                                                ItemOrigin origin = ItemOrigin::curated,
                                                std::vector<std::string> footprint_aliases = {}) {
  auto entry = std::make_shared<LibraryPart>();
  entry->part.id = std::move(id);
  entry->part.name = std::move(name);
  entry->part.category = category;
  entry->part.mpns = std::move(mpns);
  entry->origin = origin;
  kv_library::Resolved package;
  package.name = "pkg-" + entry->part.id;
  package.footprint.name = "Conn_01x04";
  package.footprint.aliases = std::move(footprint_aliases);
  entry->packages.push_back(std::move(package));
  return entry;
}

TEST(PartImportContext, LookupTables) {
  kv_library::Library empty;
  const auto none = PartImportContext::make(empty, nullptr, "/p");
  EXPECT_TRUE(none.parts_by_key.empty());
  EXPECT_TRUE(none.parts_by_footprint.empty());
  EXPECT_EQ(none.folder, "/p");

  kv_library::Library library;
  library.parts["ne555"] = library_part("ne555", "NE555", Category::other, {"NE555"});
  library.parts["ab"] = library_part("ab", "ab", Category::other, {"x"});
  library.parts["hdr-b"] = library_part("hdr-b", "Header B", Category::connector, {}, ItemOrigin::curated,
                                        {"Lib:CONN_01X04"});
  library.parts["hdr-a"] = library_part("hdr-a", "Header A", Category::connector);
  library.parts["mine"] = library_part("mine", "My header", Category::connector, {}, ItemOrigin::user);
  auto valued = std::make_shared<LibraryPart>(*library_part("res", "Resistor", Category::connector));
  valued->part.value = kv_library::ValueSpec{};
  library.parts["res"] = valued;
  const auto context = PartImportContext::make(library, nullptr, "/p");

  const std::string key = kv_library::search_key("NE555");
  ASSERT_TRUE(context.parts_by_key.contains(key));
  ASSERT_EQ(context.parts_by_key.at(key).size(), 1u);  // name, id and part number alike: once
  EXPECT_EQ(context.parts_by_key.at(key)[0]->part.id, "ne555");
  EXPECT_FALSE(context.parts_by_key.contains(kv_library::search_key("ab")));  // under 3 bytes
  EXPECT_FALSE(context.parts_by_key.contains(kv_library::search_key("My header")));
  EXPECT_FALSE(context.parts_by_key.contains(kv_library::search_key("Resistor")));  // has a value

  const auto& listed = context.parts_by_footprint.at("conn_01x04");
  std::vector<std::string> got;
  for (const auto& [part, package] : listed) got.push_back(part->part.id + "/" + package);
  // In id order; the alias before the name; the user's part and no other key.
  EXPECT_EQ(got, (std::vector<std::string>{"hdr-a/pkg-hdr-a", "hdr-b/pkg-hdr-b", "hdr-b/pkg-hdr-b",
                                           "res/pkg-res"}));
  EXPECT_EQ(context.parts_by_footprint.size(), 1u);
}

}  // namespace
}  // namespace kv_kicad
