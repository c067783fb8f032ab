// The index the build writes from Debian's KiCad libraries (skipped when the
// build has none).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <compare>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <tuple>

#include <unistd.h>

#include "kv-kicad/index/library.hpp"
#include "kv-kicad/index/mod.hpp"
#include "kv-kicad/index/search.hpp"
#include "kv-library/search/scorer.hpp"
#include "kv-library/search/terms.hpp"
#include "kv-library/part_check.hpp"

namespace kv_kicad {
namespace {

#ifdef KV_KICAD_INDEX_FILE
class NoInterfaces final : public kv_library::InterfaceLookup {
 public:
  const kv_library::InterfaceType* interface(std::string_view) const override { return nullptr; }
};

const KicadIndex& real_index() {
  static const KicadIndex index = [] {
    auto i = load_kicad_index(KV_KICAD_INDEX_FILE);
    if (!i) {
      ADD_FAILURE() << i.error().to_text();
      return KicadIndex{};
    }
    i->prepare_search();
    return std::move(*i);
  }();
  return index;
}

std::uint64_t top_level_symbols() {
  std::uint64_t n = 0;
  const std::regex head(R"(^  \(symbol ")");
  for (const auto& e : std::filesystem::directory_iterator("/usr/share/kicad/symbols")) {
    if (e.path().extension() != ".kicad_sym") continue;
    std::ifstream in(e.path());
    for (std::string line; std::getline(in, line);) n += std::regex_search(line, head);
  }
  return n;
}

std::uint64_t footprint_files() {
  std::uint64_t n = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator("/usr/share/kicad/footprints"))
    n += e.path().extension() == ".kicad_mod";
  return n;
}

std::uint64_t left_out(std::string_view what) {
  std::ifstream in(std::string(KV_KICAD_INDEX_FILE) + ".txt");
  std::uint64_t n = 0;
  for (std::string line; std::getline(in, line);) n += line.find(what) != std::string::npos;
  return n;
}

TEST(KicadIndexReal, HoldsEveryConvertedSymbolAndFootprint) {
  const KicadIndex& index = real_index();
  EXPECT_EQ(index.info.symbols, index.symbols.size());
  EXPECT_EQ(index.info.footprints, index.footprints.size());
  EXPECT_EQ(index.info.kicad_version, "6.0.10");
  EXPECT_EQ(index.info.license, "CC-BY-SA-4.0");
  // Every symbol is in, or listed as left out with its reason; alike footprints.
  EXPECT_EQ(index.symbols.size() + left_out("symbol `"), top_level_symbols());
  EXPECT_EQ(index.footprints.size() + left_out("footprint `"), footprint_files());
  // Libraries, and entries within each, in byte order; chunks of one library.
  auto ordered = [](const auto& entries) {
    for (std::size_t i = 1; i < entries.size(); ++i) {
      const auto& a = entries[i - 1];
      const auto& b = entries[i];
      if (std::tie(a.library, a.name) >= std::tie(b.library, b.name)) return false;
      if (a.chunk == b.chunk && a.library != b.library) return false;
    }
    return true;
  };
  EXPECT_TRUE(ordered(index.symbols));
  EXPECT_TRUE(ordered(index.footprints));
  EXPECT_GT(index.symbols.size(), 15000u);
  EXPECT_GT(index.footprints.size(), 12000u);
}

std::string file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(KicadIndexReal, TwoBuildsGiveTheSameBytes) {
  const auto out = std::filesystem::temp_directory_path() /
                   ("kicad-index-again-" + std::to_string(::getpid()) + ".bin");
  const std::string cmd = std::string(KV_KICAD_INDEX_TOOL) + " " + KV_KICAD_INDEX_ARGS + " -o " +
                          out.string() + " > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::string again = file_bytes(out);
  std::filesystem::remove(out);
  std::filesystem::remove(out.string() + ".txt");
  EXPECT_FALSE(again.empty());
  EXPECT_TRUE(again == file_bytes(KV_KICAD_INDEX_FILE));
}

TEST(KicadIndexReal, PartsFromSymbols) {
  const KicadIndex& index = real_index();
  auto r = index.part("Device:R");
  ASSERT_TRUE(r) << r.error().to_text();
  EXPECT_TRUE(r->part.packages.empty());
  EXPECT_NE(std::find(r->notes.begin(), r->notes.end(), "KiCad's symbol names no footprint"),
            r->notes.end());
  auto sym = index.symbol("kicad:Device:R");
  ASSERT_TRUE(sym);
  EXPECT_EQ(sym->footprint_filters, std::vector<std::string>{"R_*"});

  auto ldo = index.part("Regulator_Linear:AMS1117-3.3");
  ASSERT_TRUE(ldo) << ldo.error().to_text();
  ASSERT_EQ(ldo->part.packages.size(), 1u);
  auto checked = kv_library::check_part(ldo->part, NoInterfaces{});
  EXPECT_TRUE(checked.has_value()) << (checked ? "" : checked.error());
  const auto& e = index.symbols[*index.symbol_position("Regulator_Linear:AMS1117-3.3")];
  EXPECT_EQ(e.parent, "AP1117-15");
  EXPECT_EQ(e.footprint, "Package_TO_SOT_SMD:SOT-223-3_TabPin2");
}

TEST(KicadIndexReal, FootprintsForSymbol) {
  auto fps = real_index().footprints_for_symbol("Device:R");
  ASSERT_TRUE(fps);
  EXPECT_NE(std::find(fps->begin(), fps->end(), "Resistor_SMD:R_0603_1608Metric"), fps->end());
}

TEST(KicadIndexReal, SuggestsForAWrongName) {
  // The plain presence test agrees with the lookups, with or without "kicad:".
  EXPECT_TRUE(real_index().has_symbol("Device:R"));
  EXPECT_TRUE(real_index().has_symbol("kicad:Device:R"));
  EXPECT_FALSE(real_index().has_symbol("Device:Rx"));
  EXPECT_FALSE(real_index().has_symbol("Resistor_SMD:R_0603_1608Metric"));
  EXPECT_TRUE(real_index().has_footprint("kicad:Resistor_SMD:R_0603_1608Metric"));
  EXPECT_FALSE(real_index().has_footprint("Resistor_SMD:R_0603"));
  EXPECT_FALSE(real_index().has_footprint("Device:R"));
  auto r = real_index().symbol("Device:Rx");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("There's no KiCad symbol `Device:Rx`: did you mean `"))
      << r.error().message;
  auto f = real_index().footprint("Resistor_SMD:R_0603");
  ASSERT_FALSE(f);
  EXPECT_TRUE(f.error().message.find("did you mean `Resistor_SMD:") != std::string::npos)
      << f.error().message;
}

TEST(KicadIndexReal, RankedQueries) {
  struct Case {
    const char* text;
    std::uint8_t kind;
    const char* first;
  };
  const Case cases[] = {
      {"10k resistor 0603", 3, "Resistor_SMD:R_0603_1608Metric"},
      {"sot-23 npn", 0, "kicad:Transistor_BJT:BC817"},
      {"usb c receptacle", 3, "kicad:Connector:USB_C_Receptacle"},
  };
  for (const Case& c : cases) {
    KicadSearchQuery q;
    q.text = c.text;
    q.kind = c.kind;
    const auto hits = real_index().search(q);
    std::string got;
    for (std::size_t i = 0; i < hits.size() && i < 5; ++i) got += hits[i].id + " ";
    EXPECT_FALSE(hits.empty()) << c.text;
    if (!hits.empty()) {
      EXPECT_EQ(hits[0].id, c.first) << c.text << ": " << got;
    }
  }
}
// The search against the plain reading of it: a document is a candidate when
// each query word (values aside) equals, or for two characters or more starts,
// one of its terms; every candidate the scorer accepts is a hit, with the
// score its freshly made document gets, ranked by score and then id.
std::vector<std::pair<std::string, double>> scanned_hits(
    const KicadIndex& index, const std::vector<kv_library::SearchDocument>& docs,
    const std::vector<std::vector<std::string>>& terms, std::string_view text) {
  namespace kl = kv_library;
  const kl::SearchQuery query = kl::parse_query(text);
  std::vector<std::vector<std::string>> groups;
  for (const kl::QueryTerm& t : query.terms) {
    if (t.role == kl::TermRole::Consumed || !t.measures.empty()) continue;
    groups.push_back({t.text, t.key, t.stem});
  }
  auto holds = [](const std::vector<std::string>& doc, const std::string& alt) {
    const bool one =
        std::count_if(alt.begin(), alt.end(), [](char c) { return (c & 0xC0) != 0x80; }) == 1;
    return !alt.empty() && std::any_of(doc.begin(), doc.end(), [&](const std::string& term) {
      return one ? term == alt : term.starts_with(alt);
    });
  };
  std::vector<std::pair<std::string, double>> hits;
  for (std::size_t n = 0; n < docs.size(); ++n) {
    const bool candidate = std::all_of(groups.begin(), groups.end(), [&](const auto& g) {
      return std::any_of(g.begin(), g.end(), [&](const auto& a) { return holds(terms[n], a); });
    });
    if (!candidate) continue;
    const kl::DocumentScore s = kl::score_document(docs[n], query);
    if (s.strength == 2) continue;
    const bool symbol = n < index.symbols.size();
    const auto& e = symbol ? std::tie(index.symbols[n].library, index.symbols[n].name)
                           : std::tie(index.footprints[n - index.symbols.size()].library,
                                      index.footprints[n - index.symbols.size()].name);
    hits.emplace_back((symbol ? "kicad:" : "") + std::get<0>(e) + ":" + std::get<1>(e), s.score);
  }
  std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) {
    if (const auto c = std::strong_order(b.second, a.second); c != 0) return c < 0;
    return a.first < b.first;
  });
  return hits;
}

TEST(KicadIndexReal, SearchAgreesWithAScanOfEveryEntry) {
  const KicadIndex& index = real_index();
  const std::size_t total = index.symbols.size() + index.footprints.size();
  std::vector<kv_library::SearchDocument> docs;
  std::vector<std::vector<std::string>> terms;
  for (const auto& s : index.symbols) docs.push_back(symbol_document(s));
  for (const auto& f : index.footprints) docs.push_back(footprint_document(f));
  for (std::size_t n = 0; n < total; ++n) terms.push_back(document_terms(index, n));
  std::vector<std::string> queries = {"10k resistor 0603",  "sot-23 npn",      "usb c receptacle",
                                      "ldo 3.3v regulator", "pin header 2.54", "tqfp 32 mcu",
                                      "R",                  "crystal smd",     "opamp dual"};
  // Fifty queries of one to three words, each drawn from one entry's texts.
  std::mt19937 random(109);
  while (queries.size() < 59) {
    const std::size_t n = random() % total;
    const std::string text =
        n < index.symbols.size()
            ? index.symbols[n].name + " " + index.symbols[n].description.value_or("")
            : index.footprints[n - index.symbols.size()].name + " " +
                  index.footprints[n - index.symbols.size()].description;
    const auto split = text_words(text);
    if (split.empty()) continue;
    std::string q;
    for (std::size_t w = 0, words = 1 + random() % 3; w < words; ++w)
      q += (q.empty() ? "" : " ") + split[random() % split.size()];
    queries.push_back(q);
  }
  std::size_t with_hits = 0;
  for (const std::string& text : queries) {
    KicadSearchQuery q;
    q.text = text;
    q.limit = 1u << 30;
    std::vector<std::pair<std::string, double>> got;
    for (const auto& h : index.search(q)) got.emplace_back(h.id, h.score);
    const auto want = scanned_hits(index, docs, terms, text);
    with_hits += !want.empty();
    ASSERT_EQ(got.size(), want.size()) << text;
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].first, want[i].first) << text << " #" << i;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got[i].second),
                std::bit_cast<std::uint64_t>(want[i].second))
          << text << " " << got[i].first;
    }
  }
  EXPECT_GT(with_hits, 50u);
}
#endif

}  // namespace
}  // namespace kv_kicad
