#include "kv-library/search/ranking.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "kv-library/names.hpp"
#include "kv-model/text.hpp"

namespace kv_library {

namespace {

constexpr double CLASS_WEIGHT[] = {1.0, 0.99, 0.97, 0.97};
constexpr double BONUS = 1000.0;

double lifecycle_weight(std::optional<LifecycleStatus> status) noexcept {
  if (status == LifecycleStatus::nrnd) return 0.9;
  if (status == LifecycleStatus::eol) return 0.8;
  return 1.0;
}

// verified, kicad, user, catalog, unverified.
int verification_rank(Verification v) noexcept {
  switch (v) {
    case Verification::verified:
      return 0;
    case Verification::kicad:
      return 1;
    case Verification::user:
      return 2;
    case Verification::catalog:
      return 3;
    case Verification::unverified:
      return 4;
  }
  return 4;
}

// The IEEE 754 total order as a signed integer key.
std::int64_t total_order_key(double x) noexcept {
  const auto bits = std::bit_cast<std::int64_t>(x);
  return bits < 0 ? bits ^ INT64_MAX : bits;
}

}  // namespace

std::vector<LibraryHit> SearchSource::search_default(const LibraryQuery& query) const {
  return search(query, NeutralRanking{});
}

std::uint8_t class_index(std::optional<JlcClass> jlc) noexcept {
  return jlc ? static_cast<std::uint8_t>(*jlc) : 3;
}

RankKey rank_key(std::string_view id, double score, std::optional<JlcClass> jlc,
                 const std::optional<std::string>& lcsc, std::optional<LifecycleStatus> lifecycle,
                 Verification verification, bool kicad_query, const RankingContext& context) {
  RankKey k;
  k.id = id;
  k.verification = verification;
  k.jlc_class = class_index(jlc);
  std::uint8_t availability = 3;
  if (lcsc) {
    const Rating r = context.rate(*lcsc);
    if (r.availability != 3) {
      availability = r.availability;
      if (r.jlc_class < 3) k.jlc_class = r.jlc_class;
    }
  }
  const double factor = CLASS_WEIGHT[std::min<std::uint8_t>(k.jlc_class, 3)] *
                        lifecycle_weight(lifecycle) * (availability == 0 ? 0.85 : 1.0);
  const double base = score >= BONUS ? BONUS : 0.0;
  k.score = base + (score - base) * factor;
  if (kicad_query) {
    k.group = id.starts_with("kicad:") ? 0 : 1;
  } else {
    k.group = verification == Verification::verified && !id.starts_with("kicad:") &&
                      !id.starts_with("lcsc:")
                  ? 0
                  : 1;
  }
  return k;
}

bool ranks_before(const RankKey& a, const RankKey& b) {
  if (a.group != b.group) return a.group < b.group;
  const std::int64_t sa = total_order_key(a.score);
  const std::int64_t sb = total_order_key(b.score);
  if (sa != sb) return sa > sb;
  const int va = verification_rank(a.verification);
  const int vb = verification_rank(b.verification);
  if (va != vb) return va < vb;
  if (a.jlc_class != b.jlc_class) return a.jlc_class < b.jlc_class;
  return compare_names(a.id, b.id) < 0;
}

void rank_hits(std::vector<LibraryHit>& hits, const LibraryQuery& query,
               const RankingContext& context) {
  const bool kicad_query = kicad_reference(query.text).has_value();
  // The keys point into the hits, which stay in place while the order of
  // their positions is found; then the hits move once.
  std::vector<RankKey> keys;
  keys.reserve(hits.size());
  for (LibraryHit& hit : hits) {
    keys.push_back(rank_key(hit.id, hit.score, hit.jlc, hit.lcsc, hit.lifecycle, hit.verification,
                            kicad_query, context));
    hit.score = keys.back().score;
  }
  std::vector<std::uint32_t> order(hits.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return ranks_before(keys[a], keys[b]);
  });
  std::vector<LibraryHit> sorted;
  sorted.reserve(hits.size());
  for (const std::uint32_t i : order) sorted.push_back(std::move(hits[i]));
  hits = std::move(sorted);
}

std::vector<LibraryHit> search_ranked(std::span<const SearchSource* const> sources,
                                      const LibraryQuery& query, const RankingContext& context) {
  std::vector<LibraryHit> hits;
  for (const SearchSource* source : sources) {
    std::vector<LibraryHit> more = source->search(query, context);
    hits.insert(hits.end(), std::make_move_iterator(more.begin()),
                std::make_move_iterator(more.end()));
  }
  rank_hits(hits, query, context);
  const std::size_t limit = query.limit.value_or(20);
  if (hits.size() > limit) hits.resize(limit);
  return hits;
}

std::vector<LibraryHit> search_sources(std::span<const SearchSource* const> sources,
                                       const LibraryQuery& query) {
  return search_ranked(sources, query, NeutralRanking{});
}

std::optional<std::string> kicad_reference(std::string_view text) {
  std::string_view t = kv_model::trim_white_space(text);
  if (t.starts_with("kicad:")) t.remove_prefix(6);
  const std::size_t colon = t.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view lib = t.substr(0, colon);
  const std::string_view symbol = t.substr(colon + 1);
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (lib.empty() || !letter(lib.front())) return std::nullopt;
  for (const char c : lib) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '-' && c != '.' && c != '+') {
      return std::nullopt;
    }
  }
  std::string lower(lib);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "kicad" || lower == "lcsc" || lower == "user") return std::nullopt;
  if (symbol.empty()) return std::nullopt;
  for (std::size_t at = 0; at < symbol.size();) {
    const kv_model::Utf8Char ch = kv_model::decode_utf8(symbol, at);
    if (ch.code == U':' || kv_model::is_white_space(ch.code)) return std::nullopt;
    at += ch.size;
  }
  return "kicad:" + std::string(lib) + ":" + std::string(symbol);
}

}  // namespace kv_library
