#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "kv-library/search/ranking.hpp"

namespace kv_library {
namespace {

LibraryHit hit(std::string id, double score, Verification v = Verification::unverified,
               std::optional<JlcClass> jlc = std::nullopt) {
  LibraryHit h;
  h.id = std::move(id);
  h.score = score;
  h.verification = v;
  h.jlc = jlc;
  return h;
}

class Catalogue final : public RankingContext {
 public:
  std::map<std::string, Rating, std::less<>> known;
  Rating rate(std::string_view lcsc) const override {
    const auto it = known.find(lcsc);
    return it == known.end() ? Rating{} : it->second;
  }
};

class Fixed final : public SearchSource {
 public:
  explicit Fixed(std::vector<LibraryHit> hits) : hits_(std::move(hits)) {}
  std::string_view name() const override { return "fixed"; }
  std::vector<LibraryHit> search(const LibraryQuery&, const RankingContext&) const override {
    return hits_;
  }

 private:
  std::vector<LibraryHit> hits_;
};

std::vector<std::string> ids(const std::vector<LibraryHit>& hits) {
  std::vector<std::string> out;
  for (const LibraryHit& h : hits) out.push_back(h.id);
  return out;
}

TEST(SearchRanking, Weights) {
  Catalogue cat;
  cat.known["C1"] = {0, 0};  // out of stock, basic
  cat.known["C2"] = {2, 0};  // stock unknown, basic
  cat.known["C3"] = {1, 3};  // known, no class: the hit's own
  struct Case {
    LibraryHit hit;
    double want;
  };
  LibraryHit extended = hit("a", 1200, Verification::unverified, JlcClass::extended);
  LibraryHit preferred = hit("b", 900, Verification::unverified, JlcClass::preferred);
  LibraryHit out = hit("c", 100, Verification::unverified, JlcClass::basic);
  out.lcsc = "C1";
  LibraryHit unknown = out;
  unknown.lcsc = "C2";
  LibraryHit nrnd = hit("d", 100, Verification::unverified, JlcClass::extended);
  nrnd.lifecycle = LifecycleStatus::nrnd;
  LibraryHit eol = hit("e", 100, Verification::unverified, JlcClass::basic);
  eol.lifecycle = LifecycleStatus::eol;
  LibraryHit own = hit("f", 100, Verification::unverified, JlcClass::preferred);
  own.lcsc = "C3";
  const Case cases[] = {{extended, 1194}, {preferred, 891},         {out, 85},
                        {unknown, 100},   {nrnd, 100 * 0.9 * 0.97}, {eol, 80},
                        {own, 99},        {hit("g", 50), 50 * 0.97}};
  for (const Case& c : cases) {
    std::vector<LibraryHit> hits{c.hit};
    rank_hits(hits, {}, cat);
    EXPECT_DOUBLE_EQ(hits[0].score, c.want) << c.hit.id;
  }
}

TEST(SearchRanking, Order) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Fixed first({hit("lcsc:C9", 900, Verification::verified), hit("R10", 10),
                     hit("kicad:Device:R", 5, Verification::kicad)});
  const Fixed empty({});
  const Fixed second({hit("R2", 10), hit("lib-v", 1, Verification::verified), hit("neg", -1.0),
                      hit("pos", 0.0), hit("nan", nan), hit("cat", 10, Verification::catalog),
                      hit("user", 10, Verification::user)});
  const SearchSource* sources[] = {&first, &empty, &second};
  LibraryQuery q;
  q.text = "resistor 10k";
  // verified library hits first; then by score, verification, class, natural id order
  EXPECT_EQ(ids(search_sources(sources, q)),
            (std::vector<std::string>{"lib-v", "nan", "lcsc:C9", "user", "cat", "R2", "R10",
                                      "kicad:Device:R", "pos", "neg"}));
  q.text = "Device:R";
  EXPECT_EQ(ids(search_sources(sources, q)).front(), "kicad:Device:R");
  q.limit = 3;
  EXPECT_EQ(search_sources(sources, q).size(), 3u);
  q.limit = 0;
  EXPECT_TRUE(search_sources(sources, q).empty());
  std::vector<LibraryHit> many;
  for (int i = 0; i < 21; ++i) many.push_back(hit("p" + std::to_string(i), i));
  const Fixed lots(many);
  const SearchSource* one[] = {&lots};
  EXPECT_EQ(search_sources(one, LibraryQuery{}).size(), 20u);
}

TEST(SearchRanking, KicadReference) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Device:R", "kicad:Device:R"},
      {"  kicad:Device:R \n", "kicad:Device:R"},
      {"user:abc", std::nullopt},
      {"lcsc:C25804", std::nullopt},
      {"Device:R 0603", std::nullopt},
      {"Device:", std::nullopt},
      {":R", std::nullopt},
      {"1lib:R", std::nullopt},
      {"Device:R:1", std::nullopt},
      {"KiCad:Device:R", std::nullopt},
      {"My_Lib-2.0+:LED\xCE\xA9", "kicad:My_Lib-2.0+:LED\xCE\xA9"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(kicad_reference(text), want) << text;
}

}  // namespace
}  // namespace kv_library
