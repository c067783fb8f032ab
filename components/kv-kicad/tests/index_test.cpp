#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "index_fixture.hpp"
#include "kv-kicad/index/library.hpp"
#include "kv-kicad/index/mod.hpp"
#include "kv-kicad/index/search.hpp"
#include "kv-library/search/ranking.hpp"
#include "kv-library/search/scorer.hpp"

namespace kv_kicad {
namespace {

namespace kl = kv_library;
using testing::fixture_content;

std::string index_test_damaged(std::string_view reason) {
  return "the KiCad library index is damaged (" + std::string(reason) +
         "); rebuild it with `npm run kicad-index`";
}

void put_u32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
std::uint32_t get_u32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(s[at + i]);
  return v;
}

// A file with this catalogue (plain bytes) and records area.
std::string container(const std::string& catalog, const std::string& records = "",
                      std::int64_t plain_delta = 0) {
  const std::string header = write_index_info(testing::fixture_info());
  const std::string packed = deflate_index_block(catalog);
  std::string out = "KVKICAD\x02";
  out += std::string(4, '\0');
  put_u32(out, 8, static_cast<std::uint32_t>(header.size()));
  out += header;
  out += std::string(8, '\0');
  put_u32(out, 12 + header.size(), static_cast<std::uint32_t>(packed.size()));
  put_u32(out, 16 + header.size(), static_cast<std::uint32_t>(catalog.size() + plain_delta));
  return out + packed + records;
}

std::string fixture_file() {
  return encode_kicad_index(fixture_content());
}

TEST(KicadIndexFile, OpensTheFixture) {
  auto index = open_kicad_index(fixture_file());
  ASSERT_TRUE(index) << index.error().message;
  EXPECT_EQ(index->info, testing::fixture_info());
  EXPECT_EQ(index->symbols.size(), 2u);
  EXPECT_EQ(index->footprints.size(), 3u);
  EXPECT_EQ(index->chunks.size(), 5u);
  EXPECT_EQ(index->symbol_ids.at("Device:Q"), 1u);
  EXPECT_EQ(index->footprint_ids.at("Pkg:R_Big"), 2u);
}

// One edit per row from a sound file; each container reason is reached.
TEST(KicadIndexFile, DamageTable) {
  const std::string good = fixture_file();
  const std::size_t h = get_u32(good, 8);
  const std::size_t c = get_u32(good, 12 + h);
  const IndexContent content = fixture_content();
  std::vector<IndexChunk> table;
  const std::string catalog = [&] {
    auto i = open_kicad_index(good);
    table = i->chunks;
    return encode_index_catalog(content, table);
  }();
  const std::string records = good.substr(20 + h + c);
  auto with_content = [&](auto edit) {
    IndexContent copy = fixture_content();
    edit(copy);
    return encode_kicad_index(copy);
  };
  auto with_table = [&](auto edit) {
    std::vector<IndexChunk> t = table;
    edit(t);
    return container(encode_index_catalog(content, t), records);
  };
  struct Case {
    const char* name;
    std::string file;
    std::string message;
  };
  const std::string not_index = "this isn't a Korvane KiCad library index";
  std::string bad_magic = good;
  bad_magic[0] = 'X';
  std::string format3 = good;
  format3[7] = 3;
  std::string header_past = good;
  put_u32(header_past, 8, static_cast<std::uint32_t>(good.size()));
  std::string bad_json = good;
  bad_json[12] = '[';
  std::string catalog_past = good;
  put_u32(catalog_past, 12 + h, static_cast<std::uint32_t>(good.size()));
  std::string not_deflate = good;
  for (std::size_t i = 0; i < c; ++i) not_deflate[20 + h + i] = '\xFF';
  const Case cases[] = {
      {"seven bytes", good.substr(0, 7), not_index},
      {"bad magic", bad_magic, not_index},
      {"format 3", format3,
       "the KiCad library index is format 3, this version of Korvane reads format 2; rebuild it "
       "with `npm run kicad-index`"},
      {"nothing after the format", good.substr(0, 8), index_test_damaged("it ends inside its header")},
      {"header past the end", header_past, index_test_damaged("its header is cut short")},
      {"header not JSON", bad_json, ""},
      {"ends after the header", good.substr(0, 12 + h + 2), index_test_damaged("it ends inside its header")},
      {"catalogue past the end", catalog_past, index_test_damaged("its catalog is cut short")},
      {"catalogue one byte short of P", container(catalog, records, 1),
       index_test_damaged("a block decompresses to the wrong size")},
      {"catalogue one byte past P", container(catalog, records, -1),
       index_test_damaged("a block decompresses to the wrong size")},
      {"catalogue not deflate", not_deflate, index_test_damaged("a compressed block doesn't decompress")},
      {"trailing catalogue byte", container(catalog + '\0', records),
       index_test_damaged("the catalog has data after its end")},
      {"parent out of range", with_content([](IndexContent& x) { x.symbols[0].parent = 2; }),
       index_test_damaged("a parent symbol is out of range")},
      {"library out of range", with_content([](IndexContent& x) { x.footprints[0].library = 2; }),
       index_test_damaged("a library number is out of range")},
      {"category 17",
       with_content([](IndexContent& x) { x.symbols[1].entry.category = kl::Category(17); }),
       index_test_damaged("an unknown category")},
      {"last chunk one byte past the end", good.substr(0, good.size() - 1),
       index_test_damaged("its records are cut short")},
      {"size over 32 bits", with_table([](auto&) {}), ""},
  };
  for (const Case& cs : cases) {
    auto index = open_kicad_index(cs.file);
    if (std::string_view(cs.name) == "size over 32 bits") {
      EXPECT_TRUE(index) << index.error().message;  // the unedited table opens
      continue;
    }
    ASSERT_FALSE(index) << cs.name;
    EXPECT_FALSE(index.error().line);
    if (cs.message.empty()) {
      EXPECT_TRUE(
          index.error().message.starts_with("the KiCad library index is damaged (its header: "))
          << index.error().message;
      EXPECT_NE(index.error().message.find(" at line 1 column "), std::string::npos);
    } else {
      EXPECT_EQ(index.error().message, cs.message) << cs.name;
    }
  }
  // A parent later in the list is fine; a last chunk ending exactly at the end too.
  auto later = open_kicad_index(with_content([](IndexContent& x) { x.symbols[0].parent = 1; }));
  ASSERT_TRUE(later);
  EXPECT_EQ(later->symbols[0].parent, "Q");
  // A chunk in the middle pointing past the file (and a wrapping offset) is
  // found when read, not read out of bounds.
  for (std::uint64_t offset : {std::uint64_t{1} << 40, ~std::uint64_t{0} - 2}) {
    auto far = open_kicad_index(with_table([&](auto& t) { t[1].offset = offset; }));
    ASSERT_TRUE(far) << far.error().message;
    EXPECT_TRUE(far->symbol("Device:R"));
    auto r = far->symbol("Device:Q");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, index_test_damaged("a chunk lies outside the file"));
  }
  // A chunk stating a huge plain size is refused without reserving it.
  auto huge = open_kicad_index(with_table([](auto& t) { t[0].plain_size = 0xFFFFFFFFu; }));
  ASSERT_TRUE(huge);
  auto r = huge->symbol("Device:R");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, index_test_damaged("a block decompresses to the wrong size"));
}

TEST(KicadIndexFile, AFileThatCantBeRead) {
  auto index = load_kicad_index("/nonexistent/kicad-index.bin");
  ASSERT_FALSE(index);
  EXPECT_EQ(index.error().message,
            "couldn't read the KiCad library index /nonexistent/kicad-index.bin: No such file or "
            "directory");
}

TEST(KicadIndexFile, RecordsAndTheirCache) {
  IndexContent c = fixture_content();
  // 40 chunks of one record each, beside the fixture's own five.
  for (int i = 0; i < 40; ++i) c.chunks.push_back({"record " + std::to_string(i), ""});
  auto index = open_kicad_index(encode_kicad_index(c));
  ASSERT_TRUE(index);
  EXPECT_EQ(*index->record(5, 0), "record 0");
  EXPECT_EQ(*index->record(5, 1), "");  // an empty record is fine
  EXPECT_EQ(index->chunks_inflated(), 1u);
  for (std::uint32_t k = 6; k < 6 + 32; ++k) ASSERT_TRUE(index->record(k, 0));
  EXPECT_EQ(index->chunks_inflated(), 33u);
  ASSERT_TRUE(index->record(5, 0));  // pushed out by 32 others: inflated again
  EXPECT_EQ(index->chunks_inflated(), 34u);
  ASSERT_TRUE(index->record(5, 0));
  EXPECT_EQ(index->chunks_inflated(), 34u);
  auto missing = index->record(45, 0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, index_test_damaged("a record points at a missing chunk"));
  auto past = index->record(5, 2);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().message, index_test_damaged("a record points past its chunk"));
  // Records outlive their chunk's eviction.
  auto kept = index->record(6, 0);
  for (std::uint32_t k = 7; k < 45; ++k) ASSERT_TRUE(index->record(k, 0));
  EXPECT_EQ(*kept, "record 1");
  // No chunks at all: every record is missing.
  IndexContent empty;
  empty.info = testing::fixture_info();
  auto none = open_kicad_index(encode_kicad_index(empty));
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->record(0, 0));
}

TEST(KicadIndexFile, SixteenThreadsReadWhatOneReads) {
  IndexContent c;
  c.info = testing::fixture_info();
  for (int i = 0; i < 40; ++i) {
    std::vector<std::string> recs;
    for (int k = 0; k < 8; ++k)
      recs.push_back(std::string(100 + i * 8 + k, static_cast<char>('a' + k)));
    c.chunks.push_back(std::move(recs));
  }
  const std::string file = encode_kicad_index(c);
  auto one = open_kicad_index(file);
  auto many = open_kicad_index(file);
  ASSERT_TRUE(one && many);
  std::vector<std::string> expected;
  for (std::uint32_t k = 0; k < 40 * 8; ++k) expected.push_back(*one->record(k % 40, k / 40));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      for (int pass = 0; pass < 4; ++pass) {
        for (std::uint32_t k = 0; k < 40 * 8; ++k) {
          const std::uint32_t j = (k * 7 + static_cast<std::uint32_t>(t) * 13) % (40 * 8);
          auto r = many->record(j % 40, j / 40);
          if (!r || *r != expected[j]) ++wrong;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(KicadIndexManifest, Reading) {
  const std::string all =
      R"("format":2,"kicadVersion":"6","sources":[],"license":"","licenseException":"",)"
      R"("licenseText":"","attribution":"","changes":"","symbols":0,"footprints":0,"converter":"c")";
  struct Case {
    std::string text;
    std::string error;  // before " at line"; empty: reads
  };
  const std::string keys =
      "`format`, `kicadVersion`, `sources`, `license`, `licenseException`, `licenseText`, "
      "`attribution`, `changes`, `symbols`, `footprints`, `converter`";
  const Case cases[] = {
      {"{" + all + "}", ""},
      {R"({"converter":"c","footprints":0,"symbols":0,"changes":"","attribution":"","licenseText":"",)"
       R"("licenseException":"","license":"","sources":["a"],"kicadVersion":"6","format":0})",
       ""},
      {R"(["format"])", "invalid type: string \"format\", expected u8"},
      {R"([2,"6",[],"","","","","",0,0,"c"])", ""},
      {R"({"format":2})", "missing field `kicadVersion`"},
      {R"({"format":2,"kicadVersion":"6","license":"","licenseException":"","licenseText":"",)"
       R"("attribution":"","changes":"","symbols":0,"footprints":0})",
       "missing field `sources`"},
      {"{\"comment\":1," + all + "}", "unknown field `comment`, expected one of " + keys},
      {"{\"Format\":1}", "unknown field `Format`, expected one of " + keys},
      {"{" + all + ",\"format\":2}", "duplicate field `format`"},
      {R"({"format":256})", "invalid value: integer `256`, expected u8"},
      {R"({"format":-1})", "invalid value: integer `-1`, expected u8"},
      {R"({"format":2.0})", "invalid type: floating point `2.0`, expected u8"},
      {R"({"symbols":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"license":null})", "invalid type: null, expected a string"},
      {R"({"sources":[1]})", "invalid type: integer `1`, expected a string"},
      {"\"x\"", "invalid type: string \"x\", expected struct IndexInfo"},
      {"{" + all + "} x", "trailing characters"},
  };
  for (const Case& c : cases) {
    auto info = parse_index_info(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(info) << c.text << ": " << info.error();
    } else {
      ASSERT_FALSE(info) << c.text;
      EXPECT_TRUE(info.error().starts_with(c.error + " at line 1 column ")) << info.error();
    }
  }
  EXPECT_EQ(*IndexInfo::field_from_str("converter"), 10u);
  EXPECT_EQ(IndexInfo::field_from_str("x").error(), "unknown field `x`, expected one of " + keys);
}

TEST(KicadIndexNames, MapsKeepTheLaterOfEqualKeys) {
  auto sym = [](std::string lib, std::string name) {
    IndexSymbolEntry e;
    e.library = std::move(lib);
    e.name = std::move(name);
    return e;
  };
  const auto m = symbol_positions_by_name({sym("Lib", "A"), sym("Lib", "B"), sym("a:b", "c"),
                                           sym("a", "b:c"), sym("Lib", "x y"), sym("lib", "X")});
  EXPECT_EQ(m.at("Lib:A"), 0u);
  EXPECT_EQ(m.at("Lib:B"), 1u);
  EXPECT_EQ(m.at("a:b:c"), 3u);
  EXPECT_EQ(m.at("Lib:x y"), 4u);
  EXPECT_FALSE(m.contains("Lib:X"));
  EXPECT_EQ(m.size(), 5u);
  std::vector<IndexFootprintEntry> fps(8);
  for (auto& f : fps) f.library = "L", f.name = "other";
  fps[3].name = fps[7].name = "X";
  EXPECT_EQ(footprint_positions_by_name(fps).at("L:X"), 7u);
  EXPECT_TRUE(symbol_positions_by_name({}).empty());
}

TEST(KicadIndexFilters, FootprintFilters) {
  struct Case {
    const char* filter;
    const char* library;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"R_*", "Resistor_SMD", "R_0603_1608Metric", true},
      {"R_*", "Other", "R_0603_1608Metric", true},
      {"Resistor_SMD:R_*", "Resistor_SMD", "R_0603_1608Metric", true},
      {"Resistor_SMD:R_*", "Resistor_THT", "R_0603_1608Metric", false},
      {"r_*", "L", "R_0603", true},
      {"SOT?23*", "L", "SOT-23-5", true},
      {"SOT?23", "L", "SOT-23-5", false},
      {"*QFN*P0.5mm*", "L", "QFN-32-1EP_5x5mm_P0.5mm", true},
      {"*a*b", "L", "xaybab", true},  // backtracks past the first b
      {"*a*b", "L", "xayba", false},
      {"C_**", "L", "C_", true},
      {"Ω?", "L", "ωx", true},  // full Unicode lower-casing, one character per ?
      {"", "L", "", true},
      {"", "L", "x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(footprint_filter_matches(c.filter, c.library, c.name), c.match)
        << c.filter << " " << c.name;
  }
  EXPECT_TRUE(footprint_matches("SOIC-8_3.9x4.9mm_P1.27mm", "SOIC-8"));
  EXPECT_FALSE(footprint_matches("SOIC-8W_5.3x5.3mm_P1.27mm", "SOIC-8"));
  EXPECT_TRUE(footprint_matches("SOIC-8_3.9x4.9mm_P1.27mm", "Package_SO:SOIC-8_3.9x4.9mm_P1.27mm"));
  EXPECT_TRUE(footprint_matches("SOIC-8", "soic8"));
}

TEST(KicadTermIndex, Matching) {
  std::vector<std::string> t;
  add_terms("SOT-23-5", t);
  EXPECT_EQ(t, (std::vector<std::string>{"sot", "23", "5", "sot235"}));
  t.clear();
  add_terms("0.1uF .5. ...", t);
  EXPECT_EQ(t, (std::vector<std::string>{"0.1uf", "5", "01uf5"}));
  EXPECT_EQ(text_words("Kicad:Device:R_Small ÉCRAN"),
            (std::vector<std::string>{"kicad", "device", "r", "small", "écran"}));
  const TermIndex index =
      build_term_index({{"r", "x"}, {"rx", "r0603", "same", "same", "same"}, {"r0805"}, {}, {"b"}});
  EXPECT_EQ(index.documents, 5u);
  std::vector<std::string_view> listed;
  std::vector<std::vector<std::uint32_t>> postings;
  for (std::size_t i = 0; i < index.size(); ++i) {
    listed.push_back(index.term(i));
    const auto d = index.term_documents(i);
    postings.emplace_back(d.begin(), d.end());
  }
  // Each term once, in byte order, with its documents once each, ascending.
  EXPECT_EQ(listed, (std::vector<std::string_view>{"b", "r", "r0603", "r0805", "rx", "same", "x"}));
  EXPECT_EQ(postings, (std::vector<std::vector<std::uint32_t>>{{4}, {0}, {1}, {2}, {1}, {1}, {0}}));
  // Terms alike in their first eight bytes, and bytes past ASCII, in byte order.
  const TermIndex alike = build_term_index(
      {{"abcdefghij", "\xc3\xa9", "z"}, {"abcdefgh", "abcdefghij", "abcdefgha", "z"}});
  std::vector<std::string_view> alike_terms;
  for (std::size_t i = 0; i < alike.size(); ++i) alike_terms.push_back(alike.term(i));
  EXPECT_EQ(alike_terms, (std::vector<std::string_view>{"abcdefgh", "abcdefgha", "abcdefghij", "z",
                                                        "\xc3\xa9"}));
  EXPECT_EQ(alike.term_documents(2).size(), 2u);
  EXPECT_EQ(*alike.matching({{"abcdefghi"}}), std::vector<std::uint64_t>{0b11});
  EXPECT_EQ(*alike.matching({{"\xc3\xa9"}}), std::vector<std::uint64_t>{0b01});
  auto bits = [&](std::vector<std::vector<std::string>> q) { return index.matching(q); };
  EXPECT_FALSE(bits({}));
  EXPECT_EQ(*bits({{"r"}}), std::vector<std::uint64_t>{0b1});     // r alone, not rx
  EXPECT_EQ(*bits({{"r0"}}), std::vector<std::uint64_t>{0b110});  // prefix
  EXPECT_EQ(*bits({{"zz"}}), std::vector<std::uint64_t>{0});
  EXPECT_EQ(*bits({{""}}), std::vector<std::uint64_t>{0});
  EXPECT_EQ(*bits({{"r0"}, {"same"}}), std::vector<std::uint64_t>{0b10});  // AND
  EXPECT_EQ(*bits({{"x", "b"}}), std::vector<std::uint64_t>{0b10001});     // OR of alternatives
  EXPECT_EQ(*bits({{"zz"}, {"r"}}), std::vector<std::uint64_t>{0});
  EXPECT_EQ(build_term_index({}).matching({{"a"}})->size(), 0u);
  // Past 64 documents the second word holds them.
  std::vector<std::vector<std::string>> docs(70);
  docs[69] = {"late"};
  EXPECT_EQ(*build_term_index(docs).matching({{"late"}}),
            (std::vector<std::uint64_t>{0, std::uint64_t{1} << 5}));
}

TEST(KicadIndexLookups, NamesAndParts) {
  auto index = open_kicad_index(fixture_file());
  ASSERT_TRUE(index);
  EXPECT_TRUE(index->symbol("kicad:Device:R"));
  EXPECT_TRUE(index->symbol("Device:R"));
  EXPECT_FALSE(index->symbol("device:r"));
  auto twice = index->symbol("kicad:kicad:Device:R");
  ASSERT_FALSE(twice);
  EXPECT_TRUE(twice.error().message.starts_with("There's no KiCad symbol `kicad:Device:R`: "));
  auto none = index->symbol("Device:Zzzz");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message,
            "There's no KiCad symbol `Device:Zzzz`: search the KiCad library for it.");
  auto fp = index->footprint("kicad:Pkg:SOT-23");
  ASSERT_TRUE(fp) << fp.error().message;
  EXPECT_EQ(fp->footprint.aliases, std::vector<std::string>{"Pkg:SOT-23"});
  EXPECT_EQ(fp->footprint.description, "SOT-23 transistor package");
  EXPECT_EQ(fp->notes, std::vector<std::string>{"a note"});
  EXPECT_EQ(fp->pad_numbers().size(), 3u);

  // R: no footprint of its own; 2 pins; R_0603 fits, R_Big (40 pads) fits
  // too, since the pad count is only a lower bound.
  auto r = index->footprints_for_symbol("Device:R");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (std::vector<std::string>{"Pkg:R_0603", "Pkg:R_Big"}));
  // Q: its own first, then the filters' in name order; R_0603 has too few pads.
  auto q = index->footprints_for_symbol("Device:Q");
  ASSERT_TRUE(q);
  EXPECT_EQ(*q, (std::vector<std::string>{"Pkg:SOT-23", "Pkg:R_Big"}));

  auto part = index->part("Device:Q");
  ASSERT_TRUE(part) << part.error().message;
  EXPECT_EQ(part->part.packages.size(), 1u) << ::testing::PrintToString(part->notes);
  // A footprint the part can't take: built again without it, the reason noted.
  IndexContent c = fixture_content();
  kl::Footprint bare;
  for (int i = 1; i <= 3; ++i) bare.pads.push_back(testing::numbered_pad(std::to_string(i), i));
  c.chunks[3][0] = testing::footprint_record(bare);
  auto retried = open_kicad_index(encode_kicad_index(c))->part("Device:Q");
  ASSERT_TRUE(retried) << retried.error().message;
  EXPECT_TRUE(retried->part.packages.empty());
  EXPECT_EQ(retried->notes.back(),
            "Package `SOT-23`: Footprint `SOT-23` needs a courtyard polygon.");
  auto fit = index->part_with_footprint("Device:Q", "Pkg:R_0603");
  ASSERT_FALSE(fit);
  EXPECT_TRUE(fit.error().message.starts_with("Device:Q doesn't fit Pkg:R_0603: "))
      << fit.error().message;
}

TEST(KicadIndexLookups, AMissingOwnFootprintIsANote) {
  IndexContent c = fixture_content();
  c.symbols[1].entry.footprint = "Pkg:Gone";
  auto index = open_kicad_index(encode_kicad_index(c));
  ASSERT_TRUE(index);
  auto part = index->part("Device:Q");
  ASSERT_TRUE(part) << part.error().message;
  EXPECT_EQ(part->notes.back(), "its footprint Pkg:Gone isn't in KiCad's footprint library");
  auto fps = index->footprints_for_symbol("Device:Q");
  ASSERT_TRUE(fps);
  EXPECT_EQ(*fps, (std::vector<std::string>{"Pkg:R_Big", "Pkg:SOT-23"}));
  // A damaged record is the lookup's error, and stays so.
  c.chunks[0][0] = std::string("\x05", 1);
  auto bad = open_kicad_index(encode_kicad_index(c));
  ASSERT_TRUE(bad);
  for (int i = 0; i < 2; ++i) {
    auto s = bad->symbol("Device:R");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message, index_test_damaged("a count is larger than the data"));
  }
}

TEST(KicadIndexSearch, QueriesAndFilters) {
  auto index = open_kicad_index(fixture_file());
  ASSERT_TRUE(index);
  auto ids = [&](KicadSearchQuery q) {
    std::vector<std::string> out;
    for (const auto& h : index->search(q)) out.push_back(h.id);
    return out;
  };
  KicadSearchQuery all;
  EXPECT_EQ(ids(all).size(), 5u);
  KicadSearchQuery five = all;
  five.limit = 0;
  EXPECT_TRUE(ids(five).empty());
  KicadSearchQuery curated = all;
  curated.curated_only = true;
  EXPECT_TRUE(ids(curated).empty());
  KicadSearchQuery block = all;
  block.kind = 1;
  EXPECT_TRUE(ids(block).empty());
  KicadSearchQuery fps = all;
  fps.index_content = 1;
  for (const auto& id : ids(fps)) EXPECT_FALSE(id.starts_with("kicad:")) << id;
  KicadSearchQuery pins = all;
  pins.pins = 3;
  EXPECT_EQ(ids(pins), (std::vector<std::string>{"Pkg:SOT-23", "kicad:Device:Q"}));
  KicadSearchQuery lib = all;
  lib.library = "pkg";
  EXPECT_EQ(ids(lib).size(), 3u);
  KicadSearchQuery pkg = all;
  pkg.package = "sot23";
  EXPECT_EQ(ids(pkg), (std::vector<std::string>{"Pkg:SOT-23", "kicad:Device:Q"}));
  KicadSearchQuery cat = all;
  cat.category = static_cast<std::uint8_t>(kl::Category::led);
  EXPECT_TRUE(ids(cat).empty());
  KicadSearchQuery words = all;
  words.text = "transistor";
  const auto hits = index->search(words);
  ASSERT_FALSE(hits.empty());
  for (const auto& h : hits) EXPECT_TRUE(h.id == "kicad:Device:Q" || h.id == "Pkg:SOT-23") << h.id;
  // Equal scores fall back to the ids' bytes; scores never rise down the list.
  for (std::size_t i = 1; i < hits.size(); ++i) {
    EXPECT_TRUE(hits[i - 1].score > hits[i].score ||
                (hits[i - 1].score == hits[i].score && hits[i - 1].id < hits[i].id));
  }
  const auto& q =
      *std::find_if(hits.begin(), hits.end(), [](auto& h) { return h.id == "kicad:Device:Q"; });
  EXPECT_EQ(q.source, "kicad");
  EXPECT_EQ(q.packages, std::vector<std::string>{"SOT-23"});
  EXPECT_EQ(q.verification, kl::Verification::kicad);
  EXPECT_EQ(q.kind, kl::HitKind::part);
  // Without a description the title names the symbol.
  IndexContent c = fixture_content();
  c.symbols[0].entry.description.reset();
  auto plain = open_kicad_index(encode_kicad_index(c));
  KicadSearchQuery r = all;
  r.text = "R";
  r.kind = 0;
  const auto rh = plain->search(r);
  ASSERT_FALSE(rh.empty());
  EXPECT_EQ(rh[0].description, "KiCad symbol Device:R");
  EXPECT_EQ(plain->suggest("Other:R", false), "did you mean `kicad:Device:R`?");
}

TEST(KicadIndexSearch, DocumentsNumberSymbolsFirst) {
  auto index = open_kicad_index(fixture_file());
  ASSERT_TRUE(index);
  const TermIndex& terms = index->search_data().terms;
  EXPECT_EQ(terms.documents, 5u);
  // Q names Pkg:SOT-23 (document 1); the footprint SOT-23 is document 2 + 1.
  EXPECT_EQ(*terms.matching({{"sot23"}}), std::vector<std::uint64_t>{0b1010});
  EXPECT_EQ(*terms.matching({{"kicad:device:r"}}), std::vector<std::uint64_t>{0b1});
  EXPECT_EQ(*terms.matching({{"2pin"}}), std::vector<std::uint64_t>{0b00101});
  EXPECT_EQ(*terms.matching({{"passive"}}), std::vector<std::uint64_t>{0b11111});
}

TEST(KicadIndexSearch, AsALibrarySource) {
  auto index = open_kicad_index(fixture_file());
  ASSERT_TRUE(index);
  KicadIndexSource source(*index);
  const kl::SearchSource* sources[] = {&source};
  kl::LibraryQuery q;
  q.text = "transistor";
  const auto hits = kl::search_sources(sources, q);
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits[0].id, "kicad:Device:Q");
  q.kind = "footprint";
  const auto fps = kl::search_sources(sources, q);
  ASSERT_EQ(fps.size(), 1u);
  EXPECT_EQ(fps[0].kind, kl::HitKind::footprint);
  q.kind = "interface";
  EXPECT_TRUE(kl::search_sources(sources, q).empty());
}

TEST(KicadIndexSearch, SixteenFirstSearchesBuildOnce) {
  auto index = open_kicad_index(fixture_file());
  ASSERT_TRUE(index);
  std::atomic<int> hits{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&] {
      KicadSearchQuery q;
      q.text = "resistor";
      hits += static_cast<int>(index->search(q).size());
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(index->search_builds(), 1u);
  EXPECT_EQ(hits.load() % 16, 0);
  EXPECT_GT(hits.load(), 0);
}

TEST(KicadIndexSearch, KeepsTheDocumentsItScores) {
  auto index = open_kicad_index(fixture_file());
  ASSERT_TRUE(index);
  const IndexSearchData& data = index->search_data();
  EXPECT_EQ(data.kept_documents(), 0u);
  // Entries the filters refuse are never made into documents.
  KicadSearchQuery none;
  none.text = "passive";
  none.category = static_cast<std::uint8_t>(kl::Category::mcu);
  EXPECT_TRUE(index->search(none).empty());
  EXPECT_EQ(data.kept_documents(), 0u);
  KicadSearchQuery all;
  all.text = "passive";
  const auto first = index->search(all);
  EXPECT_EQ(data.kept_documents(), 5u);
  EXPECT_EQ(index->search(all), first);
  EXPECT_EQ(data.kept_documents(), 5u);
  // A kept document scores as a freshly made one; sixteen threads asking for
  // one document at once all get the one kept.
  const auto q = kl::parse_query("r 0603 resistor");
  EXPECT_EQ(kl::score_document(data.document(*index, 0), q),
            kl::score_document(symbol_document(index->symbols[0]), q));
  auto fresh = open_kicad_index(fixture_file());
  std::vector<const kl::SearchDocument*> got(16);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < got.size(); ++t)
    threads.emplace_back([&, t] { got[t] = &fresh->search_data().document(*fresh, 3); });
  for (auto& th : threads) th.join();
  EXPECT_EQ(std::count(got.begin(), got.end(), got[0]), 16);
  EXPECT_EQ(fresh->search_data().kept_documents(), 1u);
}

}  // namespace
}  // namespace kv_kicad
