#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "kv-library/library.hpp"
#include "kv-library/search/documents.hpp"
#include "kv-library/search/library_search.hpp"
#include "library_fixture.hpp"

namespace kv_library {
namespace {

// The fixture library folder and the search's own parts and blocks.
Library search_library() {
  namespace fs = std::filesystem;
  static const testing::Folder folder = [] {
    testing::Folder f = testing::fixture_folder();
    const fs::path root = fs::path(KV_TEST_DATA_DIR) / "search";
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (e.is_regular_file()) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files) {
      f.paths.push_back(fs::relative(p, root).generic_string());
      f.texts.push_back(testing::read_file(p));
    }
    return f;
  }();
  Library lib;
  load_library_entries(lib, folder.entries(), ItemOrigin::curated);
  return lib;
}

std::string show(const std::vector<LibraryHit>& hits) {
  std::string out;
  for (const LibraryHit& h : hits) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", h.score);
    out += h.id + " " + buf + (h.lcsc ? " " + *h.lcsc : "") + "; ";
  }
  return out;
}

LibraryQuery query_of(std::string text) {
  LibraryQuery q;
  q.text = std::move(text);
  return q;
}

TEST(SearchLibrary, LoadsTheSearchFixtures) {
  const Library lib = search_library();
  for (const char* id : {"resistor-0603", "resistor-0402", "ams1117-3.3", "mp1584en", "mt3608",
                         "usb-c-receptacle", "stm32f103c8t6", "lm35"}) {
    EXPECT_NE(lib.part(id), nullptr) << id;
  }
  EXPECT_NE(lib.block("buck-5v"), nullptr);
}

// Typical queries and the rows they give, best first: id, score, chosen LCSC number.
TEST(SearchLibrary, Golden) {
  const Library lib = search_library();
  const std::pair<const char*, const char*> cases[] = {
      {"ldo 3.3v sot-23", "tps7a0233dbv 82.94 C2862740; ams1117-3.3 73.72; mt3608 9.42; "},
      {"10k 0603", "resistor-0603 60.00 C900102; "},
      {"i2c temperature sensor", "tmp117aidrv 106.51; lm35 31.04; "},
      {"usb type c", "usb-c-receptacle 49.66; "},
      {"STM32F103C8T6", "stm32f103c8t6 1077.60; "},
      {"Device:R", ""},
      {"buck 12V to 5V", "mp1584en 68.29; buck-5v 58.20; mt3608 11.59; "},
      {"buck circuit", "buck-5v 67.90; "},
      {"C900101", "resistor-0603 1069.84 C900101; "},
      {"4k7 resistor 0603", "resistor-0603 116.00 C900103; resistor-0402 25.87; buck-5v 11.17; "},
      {"uart", "stm32f103c8t6 15.52; "},
  };
  for (const auto& [q, want] : cases) EXPECT_EQ(show(lib.search(query_of(q))), want) << q;
}

TEST(SearchLibrary, IndexOrderAndFilters) {
  const Library lib = search_library();
  const std::vector<SearchEntry> index = build_search_index(lib);
  std::vector<std::string_view> ids;
  for (const SearchEntry& e : index) ids.push_back(e.id);
  EXPECT_EQ(ids, item_ids(lib));  // parts, then blocks, each in id order
  ASSERT_EQ(index.back().kind, HitKind::block);

  const auto rows = [&](LibraryQuery q) {
    std::string out;
    for (const LibraryHit& h : search_library_index(lib, index, q, NeutralRanking{})) {
      out += h.id + " ";
    }
    return out;
  };
  LibraryQuery q = query_of("buck");
  EXPECT_EQ(rows(q), "mp1584en buck-5v ");
  q.kind = "block";
  EXPECT_EQ(rows(q), "buck-5v ");
  q.kind = "part";
  EXPECT_EQ(rows(q), "mp1584en ");
  q.kind = "symbol";
  EXPECT_EQ(rows(q), "");
  q.kind.reset();
  q.package = "soic-8-ep";  // a block never passes a package filter
  EXPECT_EQ(rows(q), "mp1584en ");
  q.package = "SOIC127P600X175-9N";  // the built footprint's name
  EXPECT_EQ(rows(q), "mp1584en ");
  q.package = "SOT-23";
  EXPECT_EQ(rows(q), "");
  q.package.reset();
  q.category = Category::sensor;
  EXPECT_EQ(rows(q), "");
  q.category.reset();
  q.verified_only = true;
  EXPECT_EQ(rows(q), "");
  // an item id names one entry only
  EXPECT_EQ(rows(query_of("user:nothing")), "");
  // an empty query admits every entry with score 0
  const std::vector<LibraryHit> all = search_library_index(lib, index, {}, NeutralRanking{});
  EXPECT_EQ(all.size(), index.size());
  for (const LibraryHit& h : all) EXPECT_EQ(h.score, 0.0) << h.id;
}

TEST(SearchLibrary, RowScoresAndSourcing) {
  const Library lib = search_library();
  const std::vector<SearchEntry> index = build_search_index(lib);
  const auto entry = [&](std::string_view id) {
    return std::find_if(index.begin(), index.end(),
                        [&](const SearchEntry& e) { return e.id == id; });
  };
  // a block weighs 1.25 when blocks are asked for, else 0.6, on top of its verification
  for (const auto& [text, factor] :
       {std::pair{"buck supply circuit", 1.25}, {"buck supply", 0.6}}) {
    const DocumentScore s = score_document(entry("buck-5v")->document, parse_query(text));
    const auto hits = search_library_index(lib, index, query_of(text), NeutralRanking{});
    const auto row = std::find_if(hits.begin(), hits.end(),
                                  [](const LibraryHit& h) { return h.id == "buck-5v"; });
    ASSERT_NE(row, hits.end()) << text;
    EXPECT_DOUBLE_EQ(row->score, 0.8 * factor * s.coverage * s.coverage * s.score) << text;
  }
  // two contradicted terms weigh the score by 0.7 x 0.7
  {
    const char* text = "buck regulator 3A ldo linear";
    const DocumentScore s = score_document(entry("mp1584en")->document, parse_query(text));
    EXPECT_EQ(s.misses, 2u);
    EXPECT_DOUBLE_EQ(s.coverage, 0.6);
    const auto hits = search_library_index(lib, index, query_of(text), NeutralRanking{});
    const auto row = std::find_if(hits.begin(), hits.end(),
                                  [](const LibraryHit& h) { return h.id == "mp1584en"; });
    ASSERT_NE(row, hits.end());
    EXPECT_DOUBLE_EQ(row->score, 0.8 * 0.49 * 0.36 * s.score);
  }
  // half the weight matched: a row only when a part-number-like term hit
  EXPECT_TRUE(search_library_index(lib, index, query_of("usb zebra"), NeutralRanking{}).empty());
  const auto strong = search_library_index(lib, index, query_of("STM32F103C8T6 zebra quux wombat"),
                                           NeutralRanking{});
  ASSERT_EQ(strong.size(), 1u);
  EXPECT_EQ(strong[0].id, "stm32f103c8t6");
  // the catalogue's word picks the entry: out of stock loses to in stock
  class Catalogue final : public RankingContext {
   public:
    Rating rate(std::string_view lcsc) const override {
      if (lcsc == "C900102") return {0, 0};
      if (lcsc == "C900101") return {1, 0};
      return {};
    }
  };
  const auto hits = search_library_index(lib, index, query_of("10k 0603"), Catalogue{});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].lcsc, "C900101");
  // a value word of the entry counts before availability
  const auto five = search_library_index(lib, index, query_of("10k 0603 5%"), NeutralRanking{});
  ASSERT_FALSE(five.empty());
  EXPECT_EQ(five[0].id, "resistor-0603");
  EXPECT_EQ(five[0].lcsc, "C900101");
}

TEST(SearchLibrary, RowSteps) {
  const Library lib = search_library();
  const std::vector<SearchEntry> index = build_search_index(lib);
  const auto named = [](const SearchEntry& e) -> std::optional<LibraryHit> {
    if (e.id == "lm35") return std::nullopt;  // a refused entry drops
    LibraryHit h;
    h.id = e.id;
    return h;
  };
  EXPECT_EQ(restricted_rows(index, std::nullopt, named).size(), index.size() - 1);
  EXPECT_EQ(restricted_rows(index, std::string("mt3608"), named).size(), 1u);
  EXPECT_TRUE(restricted_rows(index, std::string("MT3608"), named).empty());
  EXPECT_TRUE(restricted_rows(index, std::string("lm35"), named).empty());

  const Part& r = lib.part("resistor-0603")->part;
  EXPECT_EQ(package_names(r.packages), (std::vector<std::string>{"0603"}));
  const std::pair<std::string_view, std::string_view> pairs[] = {
      {"10k", "10k"}, {"0603", "0603"}, {"1%", "1"}, {"1608", "1608"}};
  EXPECT_EQ(texts_of_other_packages(pairs, 0, r), (std::vector<std::string_view>{"1"}));
  EXPECT_EQ(texts_of_other_packages(pairs, 2, r), (std::vector<std::string_view>{"10k"}));
}

TEST(SearchLibrary, CachedIndexScoresAsFreshDocuments) {
  const Library lib = search_library();
  const std::vector<SearchEntry> index = build_search_index(lib);
  for (const char* text : {"ldo 3.3v sot-23", "10k 0603", "i2c temperature sensor",
                           "buck 12V to 5V", "3A", "2.4GHz", "usb type c"}) {
    const SearchQuery q = parse_query(text);
    for (const SearchEntry& e : index) {
      // scored twice: the second time through the parsed ranges of the first
      const DocumentScore first = score_document(e.document, q);
      const DocumentScore again = score_document(e.document, q);
      SearchDocument fresh;
      if (e.kind == HitKind::part) {
        const LibraryPart* p = lib.part(e.id);
        fresh = part_document(p->part, p->packages);
      } else {
        fresh = block_document(lib.block(e.id)->block, lib);
      }
      EXPECT_EQ(score_document(fresh, q), first) << text << " " << e.id;
      EXPECT_EQ(again, first) << text << " " << e.id;
    }
  }
}

// The word score as a plain scan of the document's lists, for comparison with
// the scorer's sorted lookups.
double plain_word_score(const SearchDocument& doc, std::string_view stem, std::string_view key,
                        bool prefix) {
  double best = 0.0;
  for (const WeightedText& e : doc.words) {
    const std::string_view w = e.text;
    if (w == stem) {
      best = std::max(best, e.weight);
    } else if (prefix && stem.size() >= 2 && w.starts_with(stem)) {
      best = std::max(best, 0.5 * e.weight);
    } else if (prefix && w.size() >= 4 && stem.size() > w.size() && stem.size() <= w.size() + 3 &&
               stem.starts_with(w)) {
      best = std::max(best, e.weight / 3);
    }
  }
  for (const WeightedText& e : doc.keys) {
    if (key.empty()) break;
    if (e.text == key) {
      best = std::max(best, e.weight);
    } else if (prefix && key.size() > 2 && std::string_view(e.text).starts_with(key)) {
      best = std::max(best, 0.5 * e.weight);
    }
  }
  for (const std::string& k : doc.keywords) {
    if (k == stem) {
      best = std::max(best, 10.0);
    } else if (prefix && stem.size() > 2 && std::string_view(k).starts_with(stem)) {
      best = std::max(best, 5.0);
    } else if (prefix && k.size() >= 4 && stem.size() > k.size() && stem.size() <= k.size() + 3 &&
               stem.starts_with(k)) {
      best = std::max(best, 3.0);
    }
  }
  return best;
}

TEST(SearchLibrary, SortedLookupsScoreAsPlainScans) {
  const Library lib = search_library();
  const std::vector<SearchEntry> index = build_search_index(lib);
  // Every word and key of the library, cut short and run on.
  std::vector<std::string> probes = {"", "x", "ab"};
  for (const SearchEntry& e : index) {
    for (const auto* list : {&e.document.words, &e.document.keys}) {
      for (const WeightedText& w : *list) {
        probes.push_back(w.text);
        if (w.text.size() > 2) probes.push_back(w.text.substr(0, w.text.size() - 2));
        probes.push_back(w.text + "s");
        probes.push_back(w.text + "zzz");
        probes.push_back(w.text + "zzzz");
      }
    }
  }
  std::sort(probes.begin(), probes.end());
  probes.erase(std::unique(probes.begin(), probes.end()), probes.end());
  std::size_t compared = 0;
  for (const SearchEntry& e : index) {
    for (std::size_t i = 0; i < probes.size(); i += 7) {
      for (const bool prefix : {true, false}) {
        const std::string& p = probes[i];
        ASSERT_EQ(word_score(e.document, p, p, prefix), plain_word_score(e.document, p, p, prefix))
            << e.id << " " << p;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 1000u);
}

TEST(SearchLibrary, ThreadsBuildTheIndexOnce) {
  const Library lib = search_library();
  const LibraryQuery q = query_of("buck 12V to 5V");
  const Library single = search_library();
  const std::vector<LibraryHit> want = single.search(q);
  EXPECT_EQ(lib.search_index.get(), nullptr);
  std::vector<std::vector<LibraryHit>> got(16);
  std::vector<const SearchIndex*> seen(16);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < 16; ++i) {
    threads.emplace_back([&, i] {
      got[i] = lib.search(q);
      seen[i] = lib.search_index.get().get();
    });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(got[i], want);
    EXPECT_EQ(seen[i], seen[0]);
  }
  // the next load empties it
  Library reloaded = lib.clone();
  EXPECT_EQ(reloaded.search_index.get(), nullptr);
}

}  // namespace
}  // namespace kv_library
