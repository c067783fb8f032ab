#include "kv-kicad/index/library.hpp"

#include <algorithm>
#include <set>

#include <tbb/parallel_for.h>

#include "kv-kicad/index/search.hpp"
#include "kv-library/names.hpp"
#include "kv-library/part_check.hpp"
#include "kv-library/search/scorer.hpp"
#include "kv-library/search/terms.hpp"
#include "kv-library/search/text.hpp"

namespace kv_kicad {

namespace kl = kv_library;

namespace {
std::string_view drop_prefix(std::string_view name) {
  if (name.starts_with("kicad:")) name.remove_prefix(6);
  return name;
}
std::string_view after_colon(std::string_view s) {
  const auto at = s.find(':');
  return at == std::string_view::npos ? s : s.substr(at + 1);
}
bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto l = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return l(x) == l(y);
         });
}

std::u32string code_points(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t v = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (int k = 1; k < n && i + k < s.size(); ++k) v = (v << 6) | (s[i + k] & 0x3F);
    out.push_back(v);
    i += n;
  }
  return out;
}
}  // namespace

std::string_view category_name(std::uint8_t code) {
  return category_word(code);
}

FootprintFilterPattern footprint_filter_pattern(std::string_view filter) {
  return {code_points(kl::lower_text(filter)), filter.find(':') != std::string_view::npos};
}

std::u32string footprint_filter_subject(std::string_view text) {
  return code_points(kl::lower_text(text));
}

bool footprint_filter_matches(const FootprintFilterPattern& filter, std::u32string_view name,
                              std::u32string_view key) {
  const std::u32string_view p = filter.pattern;
  const std::u32string_view s = filter.keyed ? key : name;
  std::size_t i = 0, j = 0, star = std::u32string::npos, mark = 0;
  while (j < s.size()) {
    if (i < p.size() && (p[i] == U'?' || (p[i] != U'*' && p[i] == s[j]))) {
      ++i, ++j;
    } else if (i < p.size() && p[i] == U'*') {
      star = i++;
      mark = j;
    } else if (star != std::u32string::npos) {
      i = star + 1;
      j = ++mark;
    } else {
      return false;
    }
  }
  while (i < p.size() && p[i] == U'*') ++i;
  return i == p.size();
}

bool footprint_filter_matches(std::string_view filter, std::string_view library,
                              std::string_view name) {
  const FootprintFilterPattern pattern = footprint_filter_pattern(filter);
  const std::u32string subject = pattern.keyed
                                     ? footprint_filter_subject(std::string(library) + ":" +
                                                                std::string(name))
                                     : footprint_filter_subject(name);
  return footprint_filter_matches(pattern, subject, subject);
}

bool footprint_matches(std::string_view name, std::string_view package) {
  const std::string n = kl::lower_text(name), f = kl::lower_text(package);
  if (n == f) return true;
  if (n.starts_with(f + "_")) return true;
  if (kl::search_key(name) == kl::search_key(package)) return true;
  return ascii_iequal(after_colon(package), name);
}

// ---- Lookups ----

KicadResult<std::uint64_t> KicadIndex::symbol_position(std::string_view name) const {
  const std::string_view bare = drop_prefix(name);
  const auto it = symbol_ids.find(std::string(bare));
  if (it == symbol_ids.end()) {
    return std::unexpected(
        KicadError{"There's no KiCad symbol `" + std::string(bare) + "`: " + suggest(bare, false),
                   std::nullopt});
  }
  return it->second;
}

bool KicadIndex::has_symbol(std::string_view name) const {
  return symbol_ids.contains(std::string(drop_prefix(name)));
}

bool KicadIndex::has_footprint(std::string_view name) const {
  return footprint_ids.contains(std::string(drop_prefix(name)));
}

KicadResult<KicadPartInput> KicadIndex::symbol(std::string_view name) const {
  auto at = symbol_position(name);
  if (!at) return std::unexpected(std::move(at.error()));
  const IndexSymbolEntry& e = symbols[*at];
  auto bytes = record(e.chunk, e.record);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  IndexReader r(*bytes);
  auto rec = decode_index_symbol(r);
  if (!rec) return std::unexpected(std::move(rec.error()));
  KicadPartInput in;
  in.symbol = std::move(rec->drawing);
  in.pins = std::move(rec->pins);
  in.kicad_names = std::move(rec->kicad_names);
  in.layout = std::move(rec->layout);
  in.notes = std::move(rec->notes);
  in.library = e.library;
  in.name = e.name;
  in.keywords = e.keywords;
  in.reference = e.reference;
  in.footprint_filters = e.footprint_filters;
  in.description = e.description;
  in.datasheet = e.datasheet;
  in.footprint = e.footprint;
  in.units = e.unit_count;
  return in;
}

KicadResult<KicadLibraryFootprint> KicadIndex::footprint(std::string_view name) const {
  const std::string_view bare = drop_prefix(name);
  const auto it = footprint_ids.find(std::string(bare));
  if (it == footprint_ids.end()) {
    return std::unexpected(
        KicadError{"There's no KiCad footprint `" + std::string(bare) + "`: " + suggest(bare, true),
                   std::nullopt});
  }
  const IndexFootprintEntry& e = footprints[it->second];
  auto bytes = record(e.chunk, e.record);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  IndexReader r(*bytes);
  auto fp = decode_index_footprint(r, e.name, {e.library + ":" + e.name}, e.description);
  if (!fp) return std::unexpected(std::move(fp.error()));
  auto notes = r.next_texts();
  if (!notes) return std::unexpected(std::move(notes.error()));
  return KicadLibraryFootprint{std::move(*fp), e.library, e.tags, std::move(*notes)};
}

KicadResult<KicadPartBuild> KicadIndex::part(std::string_view name) const {
  auto sym = symbol(name);
  if (!sym) return std::unexpected(std::move(sym.error()));
  const std::string id = "kicad:" + sym->library + ":" + sym->name;
  std::vector<KicadLibraryFootprint> candidates;
  bool footprint_missing = false;
  if (sym->footprint) {
    if (auto fp = footprint(*sym->footprint)) {
      candidates.push_back(std::move(*fp));
    } else {
      footprint_missing = true;
    }
  }
  const KicadSource source = KicadSource::libraries(info.kicad_version);
  const std::optional<std::string> own = sym->footprint;
  auto built = build_kicad_library_part(id, *sym, candidates, source);
  if (!built && !candidates.empty()) {
    auto again = build_kicad_library_part(id, std::move(*sym), {}, source);
    if (!again) return std::unexpected(KicadError{again.error(), std::nullopt});
    again->notes.push_back(built.error());
    return std::move(*again);
  }
  if (!built) return std::unexpected(KicadError{built.error(), std::nullopt});
  if (footprint_missing)
    built->notes.push_back("its footprint " + *own + " isn't in KiCad's footprint library");
  return std::move(*built);
}

KicadResult<KicadPartBuild> KicadIndex::part_with_footprint(std::string_view symbol_name,
                                                            std::string_view footprint_name) const {
  auto sym = symbol(symbol_name);
  if (!sym) return std::unexpected(std::move(sym.error()));
  auto fp = footprint(footprint_name);
  if (!fp) return std::unexpected(std::move(fp.error()));
  const std::string key = sym->library + ":" + sym->name;
  const std::string fp_key = fp->full_name();
  std::vector<KicadLibraryFootprint> candidates{std::move(*fp)};
  auto built = build_kicad_library_part("kicad:" + key, std::move(*sym), candidates,
                                        KicadSource::libraries(info.kicad_version));
  if (!built) {
    return std::unexpected(
        KicadError{key + " doesn't fit " + fp_key + ": " + built.error(), std::nullopt});
  }
  return std::move(*built);
}

KicadResult<std::vector<std::string>> KicadIndex::footprints_for_symbol(
    std::string_view name) const {
  auto sym = symbol(name);
  if (!sym) return std::unexpected(std::move(sym.error()));
  std::vector<std::string> out;
  if (sym->footprint && footprint_ids.contains(*sym->footprint)) out.push_back(*sym->footprint);
  // The pad count is a cheap lower bound tried before any filter; the pads'
  // numbers decide once the footprint is read.
  std::vector<std::string> keys;
  const std::size_t pin_count = sym->pins.size();
  for (const IndexFootprintEntry& e : footprints) {
    if (e.pin_count < pin_count) continue;
    if (std::any_of(
            sym->footprint_filters.begin(), sym->footprint_filters.end(),
            [&](const std::string& f) { return footprint_filter_matches(f, e.library, e.name); }))
      keys.push_back(e.library + ":" + e.name);
  }
  std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
    return kl::compare_names(a, b) < 0;
  });
  for (const std::string& key : keys) {
    if (std::find(out.begin(), out.end(), key) != out.end()) continue;
    auto fp = footprint(key);
    if (!fp) continue;
    const auto pads = fp->pad_numbers();
    if (std::all_of(sym->pins.begin(), sym->pins.end(),
                    [&](const kl::Pin& p) { return pads.contains(p.number); }))
      out.push_back(key);
  }
  return out;
}

// ---- Search ----

namespace {
std::vector<std::vector<std::string>> query_words(const kl::SearchQuery& q) {
  std::vector<std::vector<std::string>> out;
  for (const kl::QueryTerm& t : q.terms) {
    // A value ("10k", "3.3v") is matched by the scorer against what a
    // document states, not by its words: it narrows nothing here.
    if (t.role == kl::TermRole::Consumed || !t.measures.empty()) continue;
    std::vector<std::string> alts;
    for (const std::string* s : {&t.text, &t.key, &t.stem}) {
      if (!s->empty() && std::find(alts.begin(), alts.end(), *s) == alts.end()) alts.push_back(*s);
    }
    out.push_back(std::move(alts));
  }
  return out;
}

std::optional<double> score(const kl::SearchDocument& doc, const kl::SearchQuery& q) {
  const kl::DocumentScore s = kl::score_document(doc, q);
  if (s.strength == 2) return std::nullopt;
  return s.score;
}

kl::LibraryHit make_hit(std::string id, std::string name, std::string title, std::string source,
                        std::vector<std::string> footprints, double value, kl::HitKind kind,
                        kl::Category category) {
  kl::LibraryHit h;
  h.id = std::move(id);
  h.name = std::move(name);
  h.description = std::move(title);
  h.source = std::move(source);
  h.packages = std::move(footprints);
  h.score = value;
  h.kind = kind;
  h.verification = kl::Verification::kicad;
  h.category = category;
  return h;
}

}  // namespace

kl::SearchDocument symbol_document(const IndexSymbolEntry& e) {
  kl::SearchDocument doc;
  doc.add_id("kicad:" + e.library + ":" + e.name);
  doc.add_text(e.name, 80);
  doc.add_text(category_name(static_cast<std::uint8_t>(e.category)), 20);
  doc.add_text(e.library, 15);
  doc.add_text(std::to_string(e.pin_count) + "-pin", 10);
  doc.add_part_number(e.name);
  if (e.description) doc.add_description(*e.description);
  for (const std::string& k : e.keywords) doc.add_text(k, 40);
  if (e.footprint) doc.add_package(after_colon(*e.footprint));
  return doc;
}

kl::SearchDocument footprint_document(const IndexFootprintEntry& e) {
  kl::SearchDocument doc;
  doc.add_id(e.library + ":" + e.name);
  doc.add_text(e.name, 80);
  doc.add_text(category_name(static_cast<std::uint8_t>(e.category)), 20);
  doc.add_text(e.library, 15);
  doc.add_text(std::to_string(e.pin_count) + "-pin", 10);
  doc.add_package(e.name);
  doc.add_description(e.description);
  for (const std::string& t : e.tags) doc.add_text(t, 40);
  return doc;
}

namespace {
// The document is fetched only for an entry the filters keep.
std::optional<kl::LibraryHit> symbol_hit(const KicadIndex& index, const IndexSearchData& data,
                                         std::size_t n,
                                         const KicadSearchQuery& q, const kl::SearchQuery& terms) {
  const IndexSymbolEntry& e = index.symbols[n];
  if (q.category != 17 && q.category != static_cast<std::uint8_t>(e.category)) return std::nullopt;
  if (q.pins && *q.pins != e.pin_count) return std::nullopt;
  if (q.library && !ascii_iequal(*q.library, e.library)) return std::nullopt;
  if (q.package && (!e.footprint || !footprint_matches(after_colon(*e.footprint), *q.package)))
    return std::nullopt;
  const std::string key = e.library + ":" + e.name;
  const auto s = score(data.document(index, n), terms);
  if (!s) return std::nullopt;
  std::vector<std::string> fps;
  if (e.footprint) fps.emplace_back(after_colon(*e.footprint));
  return make_hit("kicad:" + key, e.name, e.description ? *e.description : "KiCad symbol " + key,
                  "kicad", std::move(fps), *s, kl::HitKind::part, e.category);
}

std::optional<kl::LibraryHit> footprint_hit(const KicadIndex& index, const IndexSearchData& data,
                                            std::size_t n,
                                            const KicadSearchQuery& q,
                                            const kl::SearchQuery& terms) {
  const IndexFootprintEntry& e = index.footprints[n - index.symbols.size()];
  if (q.category != 17 && q.category != static_cast<std::uint8_t>(e.category)) return std::nullopt;
  if (q.pins && *q.pins != e.pin_count) return std::nullopt;
  if (q.library && !ascii_iequal(*q.library, e.library)) return std::nullopt;
  if (q.package && !footprint_matches(e.name, *q.package)) return std::nullopt;
  const std::string key = e.library + ":" + e.name;
  const auto s = score(data.document(index, n), terms);
  if (!s) return std::nullopt;
  return make_hit(key, e.name, e.description, "kicad footprints", {e.name}, *s,
                  kl::HitKind::footprint, e.category);
}
}  // namespace

std::vector<kl::LibraryHit> KicadIndex::search_hits(const KicadSearchQuery& q) const {
  if (q.curated_only || q.kind == 1) return {};
  const bool want_symbols = q.kind == 0 || (q.kind == 3 && q.index_content != 1);
  const bool want_footprints = q.kind == 2 || (q.kind == 3 && q.index_content != 0);
  const kl::SearchQuery terms = kl::parse_query(q.text);
  const IndexSearchData& data = search_data();
  const auto candidates = data.terms.matching(query_words(terms));
  const std::size_t s_count = symbols.size(), total = s_count + footprints.size();
  std::vector<std::uint32_t> positions;
  if (!candidates) {
    positions.resize(total);
    for (std::size_t n = 0; n < total; ++n) positions[n] = static_cast<std::uint32_t>(n);
  } else {
    for (std::size_t w = 0; w < candidates->size(); ++w) {
      for (std::uint64_t bits = (*candidates)[w]; bits != 0; bits &= bits - 1) {
        const std::size_t n = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
        if (n < total) positions.push_back(static_cast<std::uint32_t>(n));
      }
    }
  }
  // Each candidate is scored on its own into its own slot; the hits keep the
  // candidates' order whatever the number of threads.
  std::vector<std::optional<kl::LibraryHit>> slots(positions.size());
  tbb::parallel_for(std::size_t{0}, positions.size(), [&](std::size_t i) {
    const std::size_t n = positions[i];
    if (n < s_count) {
      if (want_symbols) slots[i] = symbol_hit(*this, data, n, q, terms);
    } else if (want_footprints) {
      slots[i] = footprint_hit(*this, data, n, q, terms);
    }
  });
  std::vector<kl::LibraryHit> hits;
  for (auto& h : slots) {
    if (h) hits.push_back(std::move(*h));
  }
  return hits;
}

std::vector<kl::LibraryHit> KicadIndex::search(const KicadSearchQuery& q) const {
  std::vector<kl::LibraryHit> hits = search_hits(q);
  std::stable_sort(hits.begin(), hits.end(), [](const kl::LibraryHit& a, const kl::LibraryHit& b) {
    if (const auto c = std::strong_order(b.score, a.score); c != 0) return c < 0;
    return a.id < b.id;
  });
  const std::size_t limit = q.limit.value_or(20);
  if (hits.size() > limit) hits.resize(limit);
  return hits;
}

std::string KicadIndex::suggest(std::string_view name, bool is_footprint) const {
  KicadSearchQuery q;
  q.text = std::string(after_colon(name));
  q.limit = 3;
  q.index_content = is_footprint ? 1 : 0;
  const auto hits = search(q);
  if (hits.empty()) return "search the KiCad library for it.";
  std::string out = "did you mean ";
  for (std::size_t i = 0; i < hits.size(); ++i) {
    if (i > 0) out += ", ";
    out += "`" + hits[i].id + "`";
  }
  return out + "?";
}

KicadSearchQuery kicad_query(const kl::LibraryQuery& query) {
  KicadSearchQuery q;
  q.limit = query.limit;
  q.text = query.text;
  q.package = query.package;
  q.curated_only = query.verified_only;
  if (query.kind) {
    q.kind = *query.kind == "part"        ? 0
             : *query.kind == "block"     ? 1
             : *query.kind == "footprint" ? 2
                                          : 1;
  }
  if (query.category) q.category = static_cast<std::uint8_t>(*query.category);
  return q;
}

std::vector<kl::LibraryHit> KicadIndexSource::search(const kl::LibraryQuery& query,
                                                     const kl::RankingContext&) const {
  return index_.search_hits(kicad_query(query));
}

}  // namespace kv_kicad
