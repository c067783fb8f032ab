// Loading the library from its files, and the lookups over what loaded.
#include "kv-library/library.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "library_fixture.hpp"

namespace kv_library {

// The fixture folder through the built-in table's generator.
std::span<const LibraryEntry> fixture_table_entries();

namespace {

using testing::fixture_folder;
using testing::Folder;

std::vector<std::string> keys(const auto& map) {
  std::vector<std::string> out;
  for (const auto& [k, _] : map) out.push_back(k);
  return out;
}

const std::vector<LoadProblem> FIXTURE_PROBLEMS = {
    {"parts/array.json", "A part file holds one JSON object."},
    {"parts/bad-family.json",
     "at `colour`: unknown field `colour`, expected one of `id`, `name`, "
     "`description`, `category`, `keywords`, `manufacturer`, `mpns`, "
     "`reference`, `value`, `pins`, `pinsFromFootprint`, `interfaces`, "
     "`bootloaders`, `power`, `absoluteMaximum`, `checks`, `crystal`, "
     "`packages`, `defaultPackage`, `thermal`, `temperature`, `ratings`, "
     "`tvs`, `symbol`, `sourcing`, `lifecycle`, `datasheet`, "
     "`provenance`, `verification`"},
    {"parts/bad-family.json",
     "at `colour`: unknown field `colour`, expected one of `id`, `name`, "
     "`description`, `category`, `keywords`, `manufacturer`, `mpns`, "
     "`reference`, `value`, `pins`, `pinsFromFootprint`, `interfaces`, "
     "`bootloaders`, `power`, `absoluteMaximum`, `checks`, `crystal`, "
     "`packages`, `defaultPackage`, `thermal`, `temperature`, `ratings`, "
     "`tvs`, `symbol`, `sourcing`, `lifecycle`, `datasheet`, "
     "`provenance`, `verification`"},
    {"parts/broken.json", "EOF while parsing a value at line 1 column 17"},
    {"parts/unknown-key.json",
     "at `colour`: unknown field `colour`, expected one of `id`, `name`, "
     "`description`, `category`, `keywords`, `manufacturer`, `mpns`, "
     "`reference`, `value`, `pins`, `pinsFromFootprint`, `interfaces`, "
     "`bootloaders`, `power`, `absoluteMaximum`, `checks`, `crystal`, "
     "`packages`, `defaultPackage`, `thermal`, `temperature`, `ratings`, "
     "`tvs`, `symbol`, `sourcing`, `lifecycle`, `datasheet`, "
     "`provenance`, `verification`"},
    {"parts/z-duplicate.json", "part `smaj5.0a` is defined twice."},
    // Blocks: a → b → c → d is one level too deep for a, which goes alone;
    // bad fails its check in the first pass, uses-bad only once bad is gone.
    {"blocks/smaj5.0a.json", "`smaj5.0a` is already a part or block id."},
    {"blocks/a.json", "`d` nests blocks more than two deep (or in a loop)."},
    {"blocks/bad.json",
     "`bad`: `u1` uses part `no-such-part`, which the library doesn't have: it has `a`, "
     "`attiny85-20su`, `b`, `bad`, `c`, `d`, `loop-x`, `loop-y`, `pin-header-1x02-2.54`, "
     "`pin-header-1x03-2.54`, `pin-header-1x04-2.54`, `smaj5.0a`, `tmp117aidrv`, "
     "`tps7a0233dbv`, `tvs-pair`, `uses-bad`."},
    {"blocks/loop-x.json", "`loop-y` nests blocks more than two deep (or in a loop)."},
    {"blocks/loop-y.json", "`loop-x` nests blocks more than two deep (or in a loop)."},
    {"blocks/uses-bad.json",
     "`uses-bad`: `inner` uses block `bad`, which the library doesn't have: did you mean `b` (or "
     "`d`)?"},
};

const std::vector<std::string> FIXTURE_PARTS = {
    "attiny85-20su", "pin-header-1x02-2.54", "pin-header-1x03-2.54", "pin-header-1x04-2.54",
    "smaj5.0a",      "tmp117aidrv",          "tps7a0233dbv"};

TEST(Library, LoadsTheFixtureFolderAsBuiltInThenAsUserFiles) {
  const Folder folder = fixture_folder();
  Library lib;
  load_library_entries(lib, folder.entries(), ItemOrigin::curated);
  EXPECT_EQ(lib.problems, FIXTURE_PROBLEMS);
  EXPECT_EQ(keys(lib.interfaces), (std::vector<std::string>{"i2c", "spi"}));
  EXPECT_EQ(keys(lib.parts), FIXTURE_PARTS);
  EXPECT_EQ(keys(lib.blocks), (std::vector<std::string>{"b", "c", "d", "tvs-pair"}));
  const LibraryPart* header = lib.part("pin-header-1x03-2.54");
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->family, "pin-header-1x{n:02}-2.54");
  EXPECT_EQ(header->origin, ItemOrigin::curated);
  ASSERT_EQ(header->packages.size(), 1u);
  EXPECT_EQ(header->packages[0].pins.size(), 3u);
  EXPECT_EQ(lib.part("tmp117aidrv")->family, std::nullopt);

  // The same files again as the user's: nothing replaces a built-in item.
  const SharedPart before = lib.shared_part("tmp117aidrv");
  load_library_entries(lib, folder.entries(), ItemOrigin::user);
  EXPECT_EQ(lib.shared_part("tmp117aidrv"), before);
  EXPECT_EQ(keys(lib.parts), FIXTURE_PARTS);
  EXPECT_EQ(keys(lib.blocks), (std::vector<std::string>{"b", "c", "d", "tvs-pair"}));
  EXPECT_EQ(lib.block("b")->origin, ItemOrigin::curated);
  // Two interfaces defined twice; the five part-file faults again with eight
  // part members defined twice; five block ids already used, and the five
  // blocks that failed before failing the same way.
  ASSERT_EQ(lib.problems.size(), FIXTURE_PROBLEMS.size() + 2 + 13 + 10);
  EXPECT_TRUE(
      std::equal(FIXTURE_PROBLEMS.end() - 5, FIXTURE_PROBLEMS.end(), lib.problems.end() - 5));
  EXPECT_TRUE(std::equal(FIXTURE_PROBLEMS.begin(), FIXTURE_PROBLEMS.end(), lib.problems.begin()));
  std::vector<std::string> second;
  for (std::size_t i = FIXTURE_PROBLEMS.size(); i < lib.problems.size(); ++i) {
    second.push_back(lib.problems[i].path + " | " + lib.problems[i].message);
  }
  EXPECT_EQ(second[0], "interfaces/i2c.json | interface `i2c` is defined twice.");
  EXPECT_EQ(second[1], "interfaces/spi.json | interface `spi` is defined twice.");
  EXPECT_EQ(second[2], "parts/array.json | A part file holds one JSON object.");
  EXPECT_NE(std::find(second.begin(), second.end(),
                      "parts/tmp117aidrv.json | part `tmp117aidrv` is defined twice."),
            second.end());
  EXPECT_NE(std::find(second.begin(), second.end(),
                      "parts/z-duplicate.json | part `smaj5.0a` is defined twice."),
            second.end());
  EXPECT_EQ(second[second.size() - 6],
            "blocks/tvs-pair.json | `tvs-pair` is already a part or block id.");
}

// The generated table lists interfaces, parts, then blocks, each by path, and
// loads as the folder does; the built-in table holds whatever the data folder
// holds.
TEST(Library, GeneratedTableLoadsLikeTheFolder) {
  std::vector<std::string> paths;
  for (const LibraryEntry& e : fixture_table_entries()) paths.emplace_back(e.path);
  ASSERT_EQ(paths.size(), 2u + 10u + 10u);
  EXPECT_EQ(paths[0], "interfaces/i2c.json");
  EXPECT_EQ(paths[2], "parts/array.json");
  EXPECT_EQ(paths[12], "blocks/a.json");
  EXPECT_TRUE(std::is_sorted(paths.begin() + 2, paths.begin() + 12));
  EXPECT_TRUE(std::is_sorted(paths.begin() + 12, paths.end()));
  Library lib;
  load_library_entries(lib, fixture_table_entries(), ItemOrigin::curated);
  EXPECT_EQ(lib.problems, FIXTURE_PROBLEMS);
  EXPECT_EQ(keys(lib.parts), FIXTURE_PARTS);
  EXPECT_EQ(fixture_table_entries()[1].text,
            testing::read_file(std::filesystem::path(KV_TEST_DATA_DIR) / "library" / "interfaces" /
                               "spi.json"));

  const Library builtin = builtin_library();
  EXPECT_EQ(builtin.parts.size() + builtin.blocks.size() + builtin.interfaces.size() == 0,
            builtin_entries().empty());
  for (const LoadProblem& p : builtin.problems) ADD_FAILURE() << p.path << ": " << p.message;
}

// Parts are compared with parts only: a later part may take a block's id,
// while a block never takes a part's.
TEST(Library, APartMayTakeAStoredBlocksId) {
  Library lib = testing::fixture_library();
  std::string text = testing::read_file(std::filesystem::path(KV_TEST_DATA_DIR) / "library" /
                                        "parts" / "smaj5.0a.json");
  text.replace(text.find("\"smaj5.0a\""), 10, "\"d\"");
  const std::vector<LibraryEntry> entries = {{"parts/d.json", text}};
  const std::size_t before = lib.problems.size();
  load_library_entries(lib, entries, ItemOrigin::user);
  EXPECT_EQ(lib.problems.size(), before);
  ASSERT_NE(lib.part("d"), nullptr);
  EXPECT_EQ(lib.part("d")->origin, ItemOrigin::user);
  EXPECT_NE(lib.block("d"), nullptr);
  EXPECT_EQ(item_ids(lib).back(), "tvs-pair");
}

TEST(Library, PathsOutsideTheThreeFoldersAreIgnored) {
  const std::string text = R"({"id": "x"})";
  const std::vector<LibraryEntry> entries = {
      {"Parts/x.json", text}, {"readme.json", text}, {"partsx/y.json", text}};
  Library lib;
  load_library_entries(lib, entries, ItemOrigin::user);
  EXPECT_TRUE(lib.problems.empty());
  EXPECT_TRUE(lib.parts.empty());
  EXPECT_EQ(
      entries_under(std::vector<LibraryEntry>{{"parts/", ""}, {"Parts/", ""}}, "parts/").size(),
      1u);
}

TEST(Library, LookupsAndHints) {
  const Folder folder = fixture_folder();
  Library lib;
  load_library_entries(lib, folder.entries(), ItemOrigin::curated);
  EXPECT_EQ(lib.part("TMP117AIDRV"), nullptr);
  EXPECT_EQ(lib.find_part("tmp117aidr").error(),
            "There's no part `tmp117aidr` in the library: did you mean `tmp117aidrv`?");
  EXPECT_EQ(Library().find_part("x").error(), "There's no part `x` in the library: it has none.");
  EXPECT_EQ(*lib.find_part("smaj5.0a"), lib.part("smaj5.0a"));
  EXPECT_EQ(lib.interface("i2c")->interface.id, "i2c");
  EXPECT_EQ(LibraryLookups(lib).interface("spi"), &lib.interface("spi")->interface);
  EXPECT_EQ(LibraryLookups(lib).interface("uart"), nullptr);

  const LibraryPart& tmp = *lib.part("tmp117aidrv");
  auto resolved = tmp.resolved(std::nullopt);
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ((*resolved)->name, tmp.part.packages[0].name);
  auto by_number = tmp.package_pin(std::nullopt, "#1");
  ASSERT_TRUE(by_number) << by_number.error();
  EXPECT_EQ((*by_number)->number, "1");
  EXPECT_FALSE(tmp.package_pins("no-such-package"));
  EXPECT_EQ(part_ids(lib).size(), FIXTURE_PARTS.size());
}

// A part whose sourcing names itself, a missing id and a part that both lists
// name: one entry, the first basic offer, marked as an alternate.
TEST(Library, ListedAlternatives) {
  auto make = [](std::string id, std::vector<std::optional<JlcClass>> classes) {
    LibraryPart p;
    p.part.id = id;
    for (std::size_t i = 0; i < classes.size(); ++i) {
      Lcsc offer;
      offer.number = "C" + std::to_string(i);
      offer.jlc = classes[i];
      p.part.sourcing.lcsc.push_back(offer);
    }
    return std::make_shared<const LibraryPart>(std::move(p));
  };
  Library lib;
  auto a = make("a", {});
  const_cast<LibraryPart&>(*a).part.sourcing.alternates = {"a", "missing", "b"};
  const_cast<LibraryPart&>(*a).part.sourcing.equivalents = {"b", "c"};
  lib.parts["a"] = a;
  lib.parts["b"] = make("b", {JlcClass::extended, JlcClass::extended, JlcClass::preferred,
                              JlcClass::basic, JlcClass::basic});
  lib.parts["c"] = make("c", {JlcClass::extended, std::nullopt});
  auto alternatives = lib.listed_alternatives("a");
  ASSERT_EQ(alternatives.size(), 1u);
  EXPECT_EQ(alternatives[0].part->part.id, "b");
  EXPECT_EQ(alternatives[0].lcsc->number, "C3");
  EXPECT_TRUE(alternatives[0].alternate);
  EXPECT_TRUE(lib.listed_alternatives("zz").empty());
}

// Sixteen callers at once on an empty cell build its value once; a copy is
// empty and a reset empties it.
TEST(OnceCell, BuildsOnceUnderConcurrentCallers) {
  OnceCell<int> cell;
  std::atomic<int> builds = 0;
  std::vector<std::thread> threads;
  std::vector<std::shared_ptr<const int>> seen(16);
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&, i] {
      seen[i] = cell.get_or_build([&] {
        ++builds;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return std::make_shared<const int>(7);
      });
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(builds, 1);
  for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_EQ(OnceCell<int>(cell).get(), nullptr);
  EXPECT_EQ(cell.get(), seen[0]);
  cell.reset();
  EXPECT_EQ(cell.get(), nullptr);
}

// Every load empties the library's index, even one with no entries; a copy of
// the library starts without one.
TEST(Library, LoadsEmptyTheSearchIndex) {
  Library lib;
  // Never read: the search's documents are the search's; only the cell's state counts.
  static int stand_in = 0;
  auto index = std::shared_ptr<const SearchIndex>(std::make_shared<int>(0),
                                                  reinterpret_cast<const SearchIndex*>(&stand_in));
  lib.search_index.get_or_build([&] { return index; });
  EXPECT_TRUE(lib.search_index.get() == index);
  EXPECT_TRUE(lib.clone().search_index.get() == nullptr);
  load_library_entries(lib, {}, ItemOrigin::user);
  EXPECT_TRUE(lib.search_index.get() == nullptr);
  EXPECT_TRUE(lib.problems.empty());
}

}  // namespace
}  // namespace kv_library
