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

struct Weighed {
  LibraryHit hit;
  std::uint8_t group = 1;
  std::uint8_t jlc_class = 3;
};

}  // namespace

std::vector<LibraryHit> SearchSource::search_default(const LibraryQuery& query) const {
  return search(query, NeutralRanking{});
}

std::uint8_t class_index(std::optional<JlcClass> jlc) noexcept {
  return jlc ? static_cast<std::uint8_t>(*jlc) : 3;
}

void rank_hits(std::vector<LibraryHit>& hits, const LibraryQuery& query,
               const RankingContext& context) {
  const bool kicad_query = kicad_reference(query.text).has_value();
  std::vector<Weighed> weighed;
  weighed.reserve(hits.size());
  for (LibraryHit& hit : hits) {
    Weighed w;
    w.jlc_class = class_index(hit.jlc);
    std::uint8_t availability = 3;
    if (hit.lcsc) {
      const Rating r = context.rate(*hit.lcsc);
      if (r.availability != 3) {
        availability = r.availability;
        if (r.jlc_class < 3) w.jlc_class = r.jlc_class;
      }
    }
    const double factor = CLASS_WEIGHT[std::min<std::uint8_t>(w.jlc_class, 3)] *
                          lifecycle_weight(hit.lifecycle) * (availability == 0 ? 0.85 : 1.0);
    const double base = hit.score >= BONUS ? BONUS : 0.0;
    hit.score = base + (hit.score - base) * factor;
    const std::string_view id = hit.id;
    if (kicad_query) {
      w.group = id.starts_with("kicad:") ? 0 : 1;
    } else {
      w.group = hit.verification == Verification::verified && !id.starts_with("kicad:") &&
                        !id.starts_with("lcsc:")
                    ? 0
                    : 1;
    }
    w.hit = std::move(hit);
    weighed.push_back(std::move(w));
  }
  std::stable_sort(weighed.begin(), weighed.end(), [](const Weighed& a, const Weighed& b) {
    if (a.group != b.group) return a.group < b.group;
    const std::int64_t sa = total_order_key(a.hit.score);
    const std::int64_t sb = total_order_key(b.hit.score);
    if (sa != sb) return sa > sb;
    const int va = verification_rank(a.hit.verification);
    const int vb = verification_rank(b.hit.verification);
    if (va != vb) return va < vb;
    if (a.jlc_class != b.jlc_class) return a.jlc_class < b.jlc_class;
    return compare_names(a.hit.id, b.hit.id) < 0;
  });
  for (std::size_t i = 0; i < hits.size(); ++i) hits[i] = std::move(weighed[i].hit);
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
