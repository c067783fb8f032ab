// The library snapshot: canonical text and hashes (checked against coreutils'
// sha256sum), the stored document read back, every rule of the check, the
// library's view of a snapshot, and pinning, pruning and updating.
#include "kv-library/snapshot.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "kv-json/parse.hpp"
#include "library_fixture.hpp"

namespace kv_library {
namespace {

const Library& snapshot_library() {
  static const Library lib = testing::fixture_library();
  return lib;
}

std::string coreutils_sha256(std::string_view bytes) {
  // A name of this process's own: test runs of several builds may share the directory.
  static int calls = 0;
  const auto path =
      std::filesystem::temp_directory_path() /
      ("kv_snapshot_digest_" + std::to_string(::getpid()) + "_" + std::to_string(++calls) + ".txt");
  {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string command = "sha256sum '" + path.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  char line[256] = {};
  std::string out = fgets(line, sizeof line, pipe) != nullptr ? line : "";
  pclose(pipe);
  std::filesystem::remove(path);
  return out.substr(0, 64);
}

kv_json::Value snapshot_parse(std::string_view text) {
  return *kv_json::parse_json_value(text);
}

TEST(CanonicalJson, SortsKeysByBytesAndNormalisesNothing) {
  const std::pair<std::string_view, std::string_view> rows[] = {
      {R"({"b": 1, "a": 2})", R"({"a":2,"b":1})"},
      {R"({"a": 1, "Z": 2})", R"({"Z":2,"a":1})"},
      {R"({"pads": 1, "pad": 2, "part": 3, "packages": 4})",
       R"({"packages":4,"pad":2,"pads":1,"part":3})"},
      {R"({"x": [ {"d": 1.0, "c": 1}, null, true ]})", R"({"x":[{"c":1,"d":1.0},null,true]})"},
      {R"("line\nfeed \u0001 é /")", R"("line\nfeed \u0001 é /")"},
      {R"({"k": {"z": {"y": -0.0, "x": 1e300}}})", R"({"k":{"z":{"x":1e+300,"y":-0.0}}})"},
  };
  for (const auto& [in, out] : rows) {
    EXPECT_EQ(canonical_json_text(snapshot_parse(in)), out) << in;
  }
}

TEST(SnapshotHash, MatchesCoreutilsOnTheCanonicalText) {
  const LibraryInterface& i2c = *snapshot_library().interface("i2c");
  const std::string text = canonical_json_text(i2c.interface.to_value());
  EXPECT_EQ(interface_hash(i2c.interface), coreutils_sha256(text));
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  auto item = PartItem::from_library(*snapshot_library().part("smaj5.0a"), {"SMA"});
  ASSERT_TRUE(item) << item.error();
  const std::string content = canonical_json_text(item->content_value());
  EXPECT_TRUE(content.starts_with(R"({"family":null,"packages":{"SMA":{"footprint":)")) << content;
  EXPECT_EQ(item->hash, coreutils_sha256(content));
  // The origin is outside the hash; the family is inside it.
  PartItem user = *item;
  user.origin = ItemOrigin::user;
  EXPECT_EQ(part_item_hash(user), item->hash);
  user.family = "smaj{n}";
  EXPECT_NE(part_item_hash(user), item->hash);
  const std::string stored = canonical_json_text(item->to_value());
  EXPECT_TRUE(stored.starts_with(R"({"hash":")")) << stored.substr(0, 40);
  EXPECT_NE(stored.find(R"(","origin":"curated","packages":{)"), std::string::npos);
}

Snapshot fixture_snapshot() {
  auto snap = Snapshot::for_design(
      snapshot_library(), Needs{}.part("tmp117aidrv").part("attiny85-20su", "soic-8").block("b"));
  EXPECT_TRUE(snap) << snap.error();
  return *snap;
}

TEST(Snapshot, WritesCanonicallyAndReadsBackEqual) {
  EXPECT_EQ(Snapshot{}.to_json(), R"({"format":1})");
  EXPECT_EQ(*read_snapshot(R"({"format":1})"), Snapshot{});
  const Snapshot snap = fixture_snapshot();
  EXPECT_EQ(snap.parts.size(), 3u);  // the two placed and the part block d names
  EXPECT_EQ(snap.blocks.size(), 3u);
  EXPECT_EQ(snap.interfaces.size(), 2u);
  const std::string doc = snap.to_json();
  EXPECT_TRUE(doc.starts_with(R"({"blocks":{"b":{"block":{)")) << doc.substr(0, 40);
  auto back = read_snapshot(doc);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, snap);
  EXPECT_EQ(back->to_json(), doc);
  EXPECT_EQ(*read_snapshot(doc + " \n\t\r"), snap);
}

// One row per reading rule and per check, each in the order the rules run.
TEST(Snapshot, ReadingRefusesWithItsSentences) {
  const std::string doc = fixture_snapshot().to_json();
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string out = doc;
    const std::size_t at = out.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) out.replace(at, from.size(), to);
    return out;
  };
  const std::pair<std::string, std::string> rows[] = {
      {"{}",
       "The library snapshot can't be read at `.`: missing field `format` at line 1 column 1"},
      {R"({"format":1,"extra":2})",
       "The library snapshot can't be read at `extra`: unknown field `extra`, expected one of "
       "`format`, `parts`, `blocks`, `interfaces` at line 1 column 19"},
      // An early unknown key beats a later syntax error: the text is streamed.
      {R"({"bogus": 1, "format": )",
       "The library snapshot can't be read at `bogus`: unknown field `bogus`, expected one of "
       "`format`, `parts`, `blocks`, `interfaces` at line 1 column 8"},
      {R"({"format":1,"format":1})",
       "The library snapshot can't be read at `.`: duplicate field `format` at line 1 column 20"},
      {R"({"format":-1})",
       "The library snapshot can't be read at `format`: invalid value: integer `-1`, expected u32 "
       "at line 1 column 12"},
      {R"({"format":1,"interfaces":null})",
       "The library snapshot can't be read at `interfaces`: invalid type: null, expected a map at "
       "line 1 column 29"},
      {R"({"format":1} x)",
       "The library snapshot can't be read: trailing characters at line 1 column 14"},
      {R"({"format":2})",
       "The library snapshot is format 2; this version of Korvane reads 1 to 1."},
      {R"({"format":0})",
       "The library snapshot is format 0; this version of Korvane reads 1 to 1."},
      {replaced(R"("origin":"curated","packages":{"WSON-6")",
                R"("origin":"builtin","packages":{"WSON-6")"),
       "The library snapshot can't be read at `parts.tmp117aidrv.origin`: unknown variant "
       "`builtin`, expected `curated` or `user` at line 1 column 14907"},
      {replaced(R"("id":"tmp117aidrv")", R"("id":"tmp117")"),
       "The library snapshot's part `tmp117aidrv`: it holds `tmp117`."},
      {replaced(R"("name":"TMP117")", R"("name":"TMP117A")"),
       "The library snapshot's part `tmp117aidrv`: it doesn't match its hash."},
  };
  for (const auto& [text, message] : rows) {
    auto read = read_snapshot(text);
    ASSERT_FALSE(read) << text.substr(0, 80);
    EXPECT_EQ(read.error(), message) << text.substr(0, 80);
  }
}

// The array forms of the records read as their members in order.
TEST(Snapshot, ArrayForms) {
  EXPECT_EQ(*read_snapshot("[1]"), Snapshot{});
  EXPECT_EQ(*read_snapshot("[1, {}, {}, {}]"), Snapshot{});
  EXPECT_EQ(read_snapshot("[]").error(),
            "The library snapshot can't be read at `.`: invalid length 0, expected struct Snapshot "
            "with 4 elements at line 1 column 1");
  const Snapshot snap = fixture_snapshot();
  const InterfaceItem& i2c = snap.interfaces.at("i2c");
  const std::string as_array = "[1, {}, {}, {\"i2c\": [\"" + i2c.hash + "\", \"curated\", " +
                               canonical_json_text(i2c.interface.to_value()) + "]}]";
  auto read = read_snapshot(as_array);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->interfaces.at("i2c"), i2c);
  const PartItem& part = snap.parts.at("smaj5.0a");
  const std::string short_item = "[1, {\"smaj5.0a\": [\"" + part.hash + "\", \"curated\", null, " +
                                 canonical_json_text(part.part.to_value()) + "]}]";
  EXPECT_EQ(read_snapshot(short_item).error(),
            "The library snapshot can't be read at `[1].smaj5.0a`: invalid length 4, expected "
            "struct PartItem with 5 elements at line 1 column " +
                std::to_string(short_item.size() - 3));
}

TEST(Snapshot, SizeLimitComesBeforeParsing) {
  std::string doc = R"({"format":1})";
  doc.resize(SNAPSHOT_MAX_BYTES, ' ');
  EXPECT_TRUE(read_snapshot(doc));
  doc.push_back('x');
  EXPECT_EQ(read_snapshot(doc).error(),
            "The library snapshot is 64 MB; the most a design may carry is 64 MB.");
  doc.assign(100u * 1'048'576u, '{');
  EXPECT_EQ(read_snapshot(doc).error(),
            "The library snapshot is 100 MB; the most a design may carry is 64 MB.");
}

TEST(Snapshot, CheckRulesInTheirOrder) {
  const Snapshot base = fixture_snapshot();
  using Edit = void (*)(Snapshot&);
  const std::pair<Edit, std::string> rows[] = {
      {[](Snapshot& s) { s.format = 3; },
       "The library snapshot is format 3; this version of Korvane reads 1 to 1."},
      {[](Snapshot& s) {
         for (int i = 0; i < 2001; ++i) s.parts["p" + std::to_string(i)] = s.parts.begin()->second;
       },
       "The library snapshot pins more than 2000 parts, 1000 blocks or 500 interfaces."},
      // The id comes before the hash.
      {[](Snapshot& s) {
         s.parts.at("tmp117aidrv").part.id = "other";
         s.parts.at("tmp117aidrv").hash = "0";
       },
       "The library snapshot's part `tmp117aidrv`: it holds `other`."},
      {[](Snapshot& s) {
         auto item = s.parts.extract("tmp117aidrv");
         item.key() = "Bad Id";
         item.mapped().part.id = "Bad Id";
         s.parts.insert(std::move(item));
       },
       ""},
      {[](Snapshot& s) { s.parts.at("tmp117aidrv").hash = std::string(64, '0'); },
       "The library snapshot's part `tmp117aidrv`: it doesn't match its hash."},
      {[](Snapshot& s) {
         s.parts.at("tmp117aidrv").packages.clear();
         s.parts.at("tmp117aidrv").hash = part_item_hash(s.parts.at("tmp117aidrv"));
       },
       "The library snapshot's part `tmp117aidrv`: it needs 1 to 64 packages."},
      {[](Snapshot& s) {
         PartItem& item = s.parts.at("tmp117aidrv");
         item.part.packages.push_back(item.part.packages[0]);
         item.hash = part_item_hash(item);
       },
       "The library snapshot's part `tmp117aidrv`: package `WSON-6` is defined twice."},
      {[](Snapshot& s) {
         PartItem& item = s.parts.at("tmp117aidrv");
         item.packages.at("WSON-6").name = "wson-6";
         item.hash = part_item_hash(item);
       },
       "The library snapshot's part `tmp117aidrv`: package `WSON-6` isn't one of the part's."},
      {[](Snapshot& s) {
         PartItem& item = s.parts.at("tmp117aidrv");
         Pad pad = item.packages.at("WSON-6").footprint.pads[0];
         item.packages.at("WSON-6").footprint.pads.assign(10001, pad);
         item.hash = part_item_hash(item);
       },
       "The library snapshot's part `tmp117aidrv`: package `WSON-6`'s footprint has more than "
       "10000 pads or 100000 drawings."},
      {[](Snapshot& s) {
         PartItem& item = s.parts.at("tmp117aidrv");
         item.packages.at("WSON-6").pins[1].number = item.packages.at("WSON-6").pins[0].number;
         item.hash = part_item_hash(item);
       },
       "The library snapshot's part `tmp117aidrv`: package `WSON-6` has an empty or repeated pin "
       "number `1`."},
      {[](Snapshot& s) {
         PartItem& item = s.parts.at("tmp117aidrv");
         item.packages.at("WSON-6").pins[1].number = " \u00a0";
         item.hash = part_item_hash(item);
       },
       "The library snapshot's part `tmp117aidrv`: package `WSON-6` has an empty or repeated pin "
       "number ` \u00a0`."},
      {[](Snapshot& s) { s.blocks.at("c").block.id = "x"; },
       "The library snapshot's block `c` holds `x`."},
      {[](Snapshot& s) { s.blocks.at("c").hash = "abc"; },
       "The library snapshot's block `c` doesn't match its hash."},
      {[](Snapshot& s) { s.interfaces.at("i2c").interface.id = "x"; },
       "The library snapshot's interface `i2c` holds `x`."},
      {[](Snapshot& s) { s.interfaces.at("i2c").hash = ""; },
       "The library snapshot's interface `i2c` doesn't match its hash."},
  };
  for (const auto& [edit, message] : rows) {
    Snapshot s = base;
    edit(s);
    const auto problem = s.check(true);
    if (message.empty()) {
      ASSERT_TRUE(problem);
      EXPECT_TRUE(problem->starts_with("The library snapshot's part `Bad Id`: ")) << *problem;
      continue;
    }
    ASSERT_TRUE(problem) << message;
    EXPECT_EQ(*problem, message);
  }
  // Pin numbers differing only in white space are different numbers.
  Snapshot spaced = base;
  PartItem& item = spaced.parts.at("tmp117aidrv");
  item.packages.at("WSON-6").pins[1].number = " " + item.packages.at("WSON-6").pins[0].number;
  item.hash = part_item_hash(item);
  EXPECT_EQ(spaced.check(true), std::nullopt);
  // Without hashes the hash rows pass.
  Snapshot unhashed = base;
  unhashed.parts.at("tmp117aidrv").hash = "0";
  unhashed.blocks.at("c").hash = "0";
  EXPECT_EQ(unhashed.check(false), std::nullopt);
  EXPECT_TRUE(base.check(true) == std::nullopt);
}

TEST(Snapshot, PackageNamesForARequest) {
  Part part;
  part.name = "Op amp";
  Package soic;
  soic.name = "SOIC-8";
  soic.aliases = {"so8"};
  Package dip;
  dip.name = "DIP-8";
  part.packages = {soic, dip};
  using Names = std::set<std::string>;
  EXPECT_EQ(*snapshot_package_names(part, std::nullopt), (Names{"DIP-8", "SOIC-8"}));
  EXPECT_EQ(*snapshot_package_names(part, Names{"", "SOIC-8"}), (Names{"DIP-8", "SOIC-8"}));
  EXPECT_EQ(*snapshot_package_names(part, Names{"SO8"}), (Names{"SOIC-8"}));
  EXPECT_FALSE(snapshot_package_names(part, Names{"QFN"}));
  part.default_package = "DIP-8";
  EXPECT_EQ(*snapshot_package_names(part, Names{}), (Names{"DIP-8"}));
  EXPECT_EQ(*snapshot_package_names(part, Names{"", "SOIC-8"}), (Names{"DIP-8", "SOIC-8"}));
}

TEST(Snapshot, PartItemsToAndFromTheLibrary) {
  const LibraryPart& entry = *snapshot_library().part("tmp117aidrv");
  EXPECT_EQ(PartItem::from_library(entry, {"wson-6"}).error(),
            "The library's `tmp117aidrv` has no package `wson-6`.");
  auto item = *PartItem::from_library(entry, {"WSON-6"});
  item.part.default_package = "QFN";
  LibraryPart back = item.to_library_part();
  EXPECT_EQ(back.part.default_package, std::nullopt);
  ASSERT_EQ(back.part.packages.size(), 1u);
  EXPECT_EQ(back.part.packages[0].footprint.generator(), GeneratorName::explicit_);
  EXPECT_EQ(std::get<Footprint>(back.part.packages[0].footprint.params),
            entry.packages[0].footprint);
  EXPECT_EQ(back.packages, entry.packages);
  EXPECT_TRUE(back.resolved(std::nullopt));
}

TEST(Snapshot, LibraryViewLaysItemsOver) {
  const Library& lib = snapshot_library();
  auto empty = lib.with_snapshot(Snapshot{});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->problems, lib.problems);
  EXPECT_EQ(empty->parts, lib.parts);  // shared, not copied

  Snapshot snap = fixture_snapshot();
  // A part under a block's id and a block under a part's id displace them.
  PartItem as_block = snap.parts.at("smaj5.0a");
  as_block.part.id = "tvs-pair";
  snap.parts.emplace("tvs-pair", as_block);
  BlockItem as_part = snap.blocks.at("d");
  as_part.block.id = "tps7a0233dbv";
  snap.blocks.emplace("tps7a0233dbv", as_part);
  PartItem gone = snap.parts.at("smaj5.0a");
  gone.part.id = "gone";
  snap.parts.emplace("gone", gone);
  auto view = lib.with_snapshot(snap);
  ASSERT_TRUE(view) << view.error();
  EXPECT_NE(view->part("tvs-pair"), nullptr);
  EXPECT_EQ(view->block("tvs-pair"), nullptr);
  EXPECT_NE(view->block("tps7a0233dbv"), nullptr);
  EXPECT_EQ(view->part("tps7a0233dbv"), nullptr);
  EXPECT_NE(view->part("gone"), nullptr);
  EXPECT_EQ(view->shared_part("pin-header-1x02-2.54"), lib.shared_part("pin-header-1x02-2.54"));
  EXPECT_NE(view->shared_part("tmp117aidrv"), lib.shared_part("tmp117aidrv"));
  EXPECT_NE(lib.block("tvs-pair"), nullptr);

  snap.format = 2;
  EXPECT_EQ(lib.with_snapshot(snap).error(),
            "The library snapshot is format 2; this version of Korvane reads 1 to 1.");
}

TEST(Snapshot, PinPruneAndUpdate) {
  const Library& lib = snapshot_library();
  EXPECT_EQ(Snapshot::for_design(lib, Needs{})->to_json(), R"({"format":1})");
  EXPECT_EQ(Snapshot::for_design(lib, Needs{}.part("tmp117aidr")).error(),
            "There's no part `tmp117aidr` in the library: did you mean `tmp117aidrv`?");
  EXPECT_EQ(Snapshot::for_design(lib, Needs{}.part("tmp117aidrv", "QFN")).error(),
            lib.part("tmp117aidrv")->part.package("QFN").error());

  Snapshot snap = fixture_snapshot();
  EXPECT_EQ(snap.parts.at("smaj5.0a").packages.size(), 1u);  // every package, by the block
  EXPECT_TRUE(snap.interfaces.contains("i2c"));
  EXPECT_TRUE(snap.interfaces.contains("spi"));
  Snapshot again = snap;
  EXPECT_EQ(again.pin(lib, Needs{}.part("tmp117aidrv").block("b")), std::nullopt);
  EXPECT_EQ(again, snap);

  // Without block b, its blocks, its parts and their interfaces go.
  Snapshot pruned = snap;
  pruned.prune(Needs{}.part("tmp117aidrv"));
  EXPECT_TRUE(pruned.blocks.empty());
  EXPECT_EQ(pruned.parts.size(), 1u);
  EXPECT_EQ(pruned.interfaces.size(), 1u);
  EXPECT_EQ(pruned.check(true), std::nullopt);

  // Update takes the library's version; unknown ids are refused.
  Snapshot stale = snap;
  stale.parts.at("tmp117aidrv").part.description = "old";
  stale.parts.at("tmp117aidrv").hash = part_item_hash(stale.parts.at("tmp117aidrv"));
  stale.blocks.at("c").block.description = "old";
  EXPECT_EQ(stale.update(lib, {"tmp117aidrv", "c"}), std::nullopt);
  EXPECT_EQ(stale, snap);
  EXPECT_EQ(stale.update(lib, {"nothing"}), "The design's snapshot has no `nothing` to update.");
  Snapshot orphan = snap;
  InterfaceItem uart = orphan.interfaces.at("spi");
  uart.interface.id = "uart";
  orphan.interfaces.emplace("uart", uart);
  EXPECT_EQ(orphan.update(lib, {"uart"}), "There's no interface `uart` in the library.");
}

}  // namespace
}  // namespace kv_library
