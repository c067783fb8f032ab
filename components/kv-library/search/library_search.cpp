#include "kv-library/search/library_search.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include <tbb/parallel_for.h>

#include "kv-library/library.hpp"
#include "kv-library/quantity.hpp"
#include "kv-library/search/documents.hpp"

namespace kv_library {

namespace {

double verification_factor(Verification v) noexcept {
  switch (v) {
    case Verification::verified:
    case Verification::kicad:
      return 1.0;
    case Verification::catalog:
    case Verification::user:
      return 0.9;
    case Verification::unverified:
      return 0.8;
  }
  return 0.8;
}

std::string source_text(ItemOrigin origin) {
  return origin == ItemOrigin::user ? "library (user)" : "library (curated)";
}

// The row score, or nothing when the document gives no row.
std::optional<double> row_score(const DocumentScore& s, double factor) {
  if (s.strength == 2) return std::nullopt;
  if (!s.complete && s.coverage < 0.599999999 && s.strength == 0) return std::nullopt;
  const double base = s.complete ? 1000.0 : 0.0;
  return base + factor * std::pow(0.7, static_cast<double>(s.misses)) * s.coverage * s.coverage *
                    (s.score - base);
}

bool kind_admits(const LibraryQuery& q, std::string_view kind) {
  return !q.kind || *q.kind == kind;
}

bool package_admits(const LibraryPart& lp, const std::string& wanted) {
  const std::string key = search_key(wanted);
  const auto same = [&](std::string_view name) { return search_key(name) == key; };
  for (const Package& p : lp.part.packages) {
    if (same(p.name) || std::any_of(p.aliases.begin(), p.aliases.end(), same)) return true;
  }
  for (const Resolved& r : lp.packages) {
    if (same(r.footprint.name) ||
        std::any_of(r.footprint.aliases.begin(), r.footprint.aliases.end(), same)) {
      return true;
    }
  }
  return false;
}

// (penalty, class) of an entry by what the catalogue says, else its own class.
std::pair<int, int> availability_key(const Lcsc& entry, const RankingContext& context) {
  const Rating r = context.rate(entry.number);
  const int penalty = r.availability == 0 ? 1 : 0;
  const int cls = r.availability == 3 || r.jlc_class >= 3 ? class_index(entry.jlc) : r.jlc_class;
  return {penalty, cls};
}

const Lcsc* choose_sourcing(const Part& part, const SearchQuery& sq, const LibraryQuery& query,
                            const RankingContext& context) {
  const std::vector<Lcsc>& entries = part.sourcing.lcsc;
  // A term that names an LCSC number picks that entry.
  for (const Lcsc& entry : entries) {
    const std::string key = search_key(entry.number);
    for (const QueryTerm& t : sq.terms) {
      if (t.key == key) return &entry;
    }
  }
  if (!part.value) {
    const Lcsc* best = nullptr;
    std::pair<int, int> best_key;
    for (const Lcsc& entry : entries) {
      const auto k = availability_key(entry, context);
      if (best == nullptr || k < best_key) {
        best = &entry;
        best_key = k;
      }
    }
    return best;
  }

  // The value asked for, and which term gave it.
  std::optional<std::string> value;
  std::size_t value_term = sq.terms.size();
  if (part.value->unit) {
    const Dimension d = unit_dimension(*part.value->unit);
    for (std::size_t i = 0; i < sq.terms.size() && !value; ++i) {
      for (const Measure& m : sq.terms[i].measures) {
        if (m.dimension == d) {
          value = UnitValue{m.value, *part.value->unit}.format(3);
          value_term = i;
          break;
        }
      }
    }
  } else {
    for (std::size_t i = 0; i < sq.terms.size() && !value; ++i) {
      for (const std::string& choice : part.value->choices) {
        if (search_key(choice) == sq.terms[i].key) {
          value = choice;
          value_term = i;
          break;
        }
      }
    }
  }
  if (!value) return nullptr;

  const auto answered = [&](const QueryTerm& t) {
    return std::any_of(part.packages.begin(), part.packages.end(),
                       [&](const Package& p) { return p.answers_to(t.text); });
  };
  // The keys of the terms that neither gave the value nor name a package.
  std::vector<std::pair<std::string_view, std::string_view>> pairs;
  pairs.reserve(sq.terms.size());
  for (const QueryTerm& t : sq.terms) pairs.emplace_back(t.text, t.key);
  const std::vector<std::string_view> other_keys = texts_of_other_packages(pairs, value_term, part);
  std::optional<std::string> package = query.package;
  if (!package) {
    for (const QueryTerm& t : sq.terms) {
      if (answered(t)) {
        package = t.text;
        break;
      }
    }
  }
  std::vector<const Lcsc*> offers = part.lcsc_offers(*value, package);
  // Back to the part's own order: ties go to the earlier entry.
  std::sort(offers.begin(), offers.end());

  const Lcsc* best = nullptr;
  std::tuple<std::size_t, int, int> best_key;
  for (const Lcsc* entry : offers) {
    const std::vector<std::string> value_keys =
        entry->value ? search_words(*entry->value) : std::vector<std::string>{};
    std::size_t missing = 0;
    for (const std::string_view key : other_keys) {
      if (std::find(value_keys.begin(), value_keys.end(), key) == value_keys.end()) ++missing;
    }
    const auto [penalty, cls] = availability_key(*entry, context);
    const std::tuple<std::size_t, int, int> k{missing, penalty, cls};
    if (best == nullptr || k < best_key) {
      best = entry;
      best_key = k;
    }
  }
  return best;
}

// A row found but not yet built: what the order needs, and the item to build
// it from.
struct PendingRow {
  const LibraryPart* part = nullptr;  // else a block
  const LibraryBlock* block = nullptr;
  const Lcsc* sourcing = nullptr;
  double score = 0.0;
};

// The pending row of a part the entry's filters admitted, given its document's
// score.
std::optional<PendingRow> part_pending(const LibraryPart& lp, const DocumentScore& s,
                                       const SearchQuery& sq, const LibraryQuery& query,
                                       const RankingContext& context) {
  const Part& part = lp.part;
  if (query.package && !package_admits(lp, *query.package)) return std::nullopt;
  const std::optional<double> score = row_score(s, verification_factor(part.verification));
  if (!score) return std::nullopt;
  PendingRow row;
  row.part = &lp;
  row.sourcing = choose_sourcing(part, sq, query, context);
  row.score = *score;
  return row;
}

std::optional<PendingRow> block_pending(const LibraryBlock& lb, const DocumentScore& s,
                                        const SearchQuery& sq) {
  const Block& block = lb.block;
  const double factor = verification_factor(block.verification) * (sq.wants_blocks ? 1.25 : 0.6);
  const std::optional<double> score = row_score(s, factor);
  if (!score) return std::nullopt;
  PendingRow row;
  row.block = &lb;
  row.score = *score;
  return row;
}

LibraryHit built_row(const PendingRow& row) {
  LibraryHit hit;
  if (row.part != nullptr) {
    const Part& part = row.part->part;
    hit.id = part.id;
    hit.name = part.name;
    hit.description = part.description;
    hit.source = source_text(row.part->origin);
    hit.packages = package_names(part.packages);
    hit.manufacturer = part.manufacturer;
    if (!part.mpns.empty()) hit.mpn = part.mpns.front();
    if (row.sourcing != nullptr) {
      hit.lcsc = row.sourcing->number;
      hit.jlc = row.sourcing->jlc;
    }
    hit.score = row.score;
    hit.kind = HitKind::part;
    if (part.lifecycle && part.lifecycle->status != LifecycleStatus::active) {
      hit.lifecycle = part.lifecycle->status;
    }
    hit.verification = part.verification;
    hit.category = part.category;
    return hit;
  }
  const Block& block = row.block->block;
  hit.id = block.id;
  hit.name = block.name;
  hit.description = block.description;
  hit.source = source_text(row.block->origin);
  hit.score = row.score;
  hit.kind = HitKind::block;
  hit.verification = block.verification;
  hit.category = block.category;
  return hit;
}

// The pending rows of the entries, in entry order (the rows of
// search_library_index before they are built).
std::vector<PendingRow> pending_rows(const Library& library, std::span<const SearchEntry> entries,
                                     const LibraryQuery& query, const RankingContext& context,
                                     bool own_index) {
  const SearchQuery sq = parse_query(query.text);
  const std::optional<std::string> only = query_item_id(query.text);
  // Each entry is scored on its own (a document's lazily built lookups are
  // made once under their own guards), so stretches of the index are scored
  // side by side and their rows joined in index order.
  constexpr std::size_t STRETCH = 512;
  const std::size_t stretches = (entries.size() + STRETCH - 1) / STRETCH;
  std::vector<std::vector<PendingRow>> found(stretches);
  const auto scan = [&](std::size_t k) {
    std::vector<PendingRow>& rows = found[k];
    const std::size_t end = std::min(entries.size(), (k + 1) * STRETCH);
    for (std::size_t i = k * STRETCH; i < end; ++i) {
      const SearchEntry& entry = entries[i];
      // Scoring waits on memory more than it computes: read ahead.
      if (i + 8 < end) entries[i + 8].document.prefetch_fields();
      if (i + 4 < end) entries[i + 4].document.prefetch_lists();
      if (only && entry.id != *only) continue;
      // The cheap filters first, on the entry's copies of the item's fields;
      // the item itself is read only for a document that matched.
      const bool is_part = entry.kind == HitKind::part;
      if (!kind_admits(query, is_part ? "part" : "block")) continue;
      if (!is_part && query.package) continue;  // a package filter admits no block
      if (query.category && *query.category != entry.category) continue;
      if (query.verified_only && entry.verification != Verification::verified) continue;
      const DocumentScore s = score_document(entry.document, sq);
      if (s.strength == 2) continue;
      std::optional<PendingRow> row;
      if (is_part) {
        // The library's own index holds its parts (a load empties it); other
        // entries are looked up by id, without a copy of it.
        if (own_index && entry.part) {
          row = part_pending(*entry.part, s, sq, query, context);
        } else if (const auto it = library.parts.find(entry.id);
                   it != library.parts.end() && it->second) {
          row = part_pending(*it->second, s, sq, query, context);
        }
      } else if (const LibraryBlock* lb = library.block(entry.id)) {
        row = block_pending(*lb, s, sq);
      }
      if (row) rows.push_back(*row);
    }
  };
  if (stretches == 1) {
    scan(0);
    return std::move(found[0]);
  }
  tbb::parallel_for(std::size_t{0}, stretches, scan);
  std::vector<PendingRow> rows;
  for (std::vector<PendingRow>& part : found) {
    rows.insert(rows.end(), std::make_move_iterator(part.begin()),
                std::make_move_iterator(part.end()));
  }
  return rows;
}

}  // namespace

std::vector<SearchEntry> build_search_index(const Library& library) {
  std::vector<SearchEntry> entries;
  entries.reserve(library.parts.size() + library.blocks.size());
  for (const auto& [id, lp] : library.parts) {
    entries.push_back({id, part_document(lp->part, lp->packages), HitKind::part, lp->part.category,
                       lp->part.verification, lp});
  }
  for (const auto& [id, lb] : library.blocks) {
    entries.push_back({id, block_document(lb.block, library), HitKind::block, lb.block.category,
                       lb.block.verification, nullptr});
  }
  return entries;
}

std::vector<LibraryHit> search_library_index(const Library& library,
                                             std::span<const SearchEntry> entries,
                                             const LibraryQuery& query,
                                             const RankingContext& context) {
  const std::vector<PendingRow> pending = pending_rows(library, entries, query, context, false);
  std::vector<LibraryHit> rows;
  rows.reserve(pending.size());
  for (const PendingRow& row : pending) rows.push_back(built_row(row));
  return rows;
}

std::vector<LibraryHit> restricted_rows(
    std::span<const SearchEntry> entries, const std::optional<std::string>& restriction,
    const std::function<std::optional<LibraryHit>(const SearchEntry&)>& row) {
  std::vector<LibraryHit> rows;
  rows.reserve(4);
  for (const SearchEntry& entry : entries) {
    if (restriction && entry.id != *restriction) continue;
    if (std::optional<LibraryHit> r = row(entry)) rows.push_back(std::move(*r));
  }
  return rows;
}

std::vector<std::string> package_names(std::span<const Package> packages) {
  std::vector<std::string> out;
  out.reserve(packages.size());
  for (const Package& p : packages) out.push_back(p.name);
  return out;
}

std::vector<std::string_view> texts_of_other_packages(
    std::span<const std::pair<std::string_view, std::string_view>> pairs, std::size_t skip,
    const Part& part) {
  std::vector<std::string_view> out;
  out.reserve(4);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i == skip) continue;
    const std::string_view name = pairs[i].first;
    if (std::none_of(part.packages.begin(), part.packages.end(),
                     [&](const Package& p) { return p.answers_to(name); })) {
      out.push_back(pairs[i].second);
    }
  }
  return out;
}

std::vector<LibraryHit> LibrarySource::search(const LibraryQuery& query,
                                              const RankingContext& context) const {
  const std::shared_ptr<const SearchIndex> index = library_.search_index.get_or_build(
      [this] { return std::make_shared<const SearchIndex>(build_search_index(library_)); });
  std::vector<LibraryHit> rows;
  for (const PendingRow& row : pending_rows(library_, *index, query, context, true)) {
    rows.push_back(built_row(row));
  }
  return rows;
}

std::vector<LibraryHit> Library::search(const LibraryQuery& query) const {
  return search_with(query, NeutralRanking{});
}

std::vector<LibraryHit> Library::search_with(const LibraryQuery& query,
                                             const RankingContext& fit) const {
  // The library alone: the rows are ordered as search_ranked orders them, but
  // only those within the limit are built.
  const std::shared_ptr<const SearchIndex> index = search_index.get_or_build(
      [this] { return std::make_shared<const SearchIndex>(build_search_index(*this)); });
  const std::vector<PendingRow> pending = pending_rows(*this, *index, query, fit, true);
  const bool kicad_query = kicad_reference(query.text).has_value();
  std::vector<RankKey> keys;
  keys.reserve(pending.size());
  for (const PendingRow& row : pending) {
    if (row.part != nullptr) {
      const Part& part = row.part->part;
      std::optional<std::string> lcsc;
      std::optional<JlcClass> jlc;
      if (row.sourcing != nullptr) {
        lcsc = row.sourcing->number;
        jlc = row.sourcing->jlc;
      }
      std::optional<LifecycleStatus> lifecycle;
      if (part.lifecycle && part.lifecycle->status != LifecycleStatus::active) {
        lifecycle = part.lifecycle->status;
      }
      keys.push_back(
          rank_key(part.id, row.score, jlc, lcsc, lifecycle, part.verification, kicad_query, fit));
    } else {
      const Block& block = row.block->block;
      keys.push_back(rank_key(block.id, row.score, std::nullopt, std::nullopt, std::nullopt,
                              block.verification, kicad_query, fit));
    }
  }
  // Position breaks ties, as the stable order of search_ranked does.
  std::vector<std::uint32_t> order(pending.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  const auto before = [&](std::uint32_t a, std::uint32_t b) {
    if (ranks_before(keys[a], keys[b])) return true;
    if (ranks_before(keys[b], keys[a])) return false;
    return a < b;
  };
  const std::size_t limit = std::min<std::size_t>(query.limit.value_or(20), order.size());
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(limit), order.end(),
                    before);
  std::vector<LibraryHit> hits;
  hits.reserve(limit);
  for (std::size_t i = 0; i < limit; ++i) {
    hits.push_back(built_row(pending[order[i]]));
    hits.back().score = keys[order[i]].score;
  }
  return hits;
}

}  // namespace kv_library
