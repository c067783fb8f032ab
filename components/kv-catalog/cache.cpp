#include "kv-catalog/cache.hpp"

#include <algorithm>
#include <system_error>

#include "kv-catalog/list_rules.hpp"
#include "kv-json/record_io.hpp"

namespace kv_catalog {

namespace fs = std::filesystem;

namespace {

using kv_json::dflt;
using kv_json::FieldInfo;
using kv_json::req;

constexpr FieldInfo MISSING_FIELDS[] = {
    req<&Missing::lcsc>("lcsc"),
    req<&Missing::checked_at, UtcTimeCodec>("checkedAt"),
    req<&Missing::source>("source"),
};
constexpr kv_json::RecordInfo MISSING{
    .expecting = "struct Missing", .fields = MISSING_FIELDS, .unknown = kv_json::UnknownKeys::Skip};

constexpr FieldInfo SEARCHED_FIELDS[] = {
    req<&Searched::key>("key"),
    req<&Searched::checked_at, UtcTimeCodec>("checkedAt"),
    req<&Searched::lcsc>("lcsc"),
};
constexpr kv_json::RecordInfo SEARCHED{.expecting = "struct Searched",
                                       .fields = SEARCHED_FIELDS,
                                       .unknown = kv_json::UnknownKeys::Skip};

constexpr FieldInfo STORED_FIELDS[] = {
    req<&Stored::version>("version"),
    dflt<&Stored::parts>("parts"),
    dflt<&Stored::missing>("missing"),
    dflt<&Stored::searches>("searches"),
};
constexpr kv_json::RecordInfo STORED{
    .expecting = "struct Stored", .fields = STORED_FIELDS, .unknown = kv_json::UnknownKeys::Skip};

// Removes the oldest entries (by time, then key) above the limit.
template <class V, class TimeOf>
void prune_map(TextMap<V>& map, std::size_t limit, TimeOf time_of) {
  if (map.size() <= limit) return;
  std::vector<std::pair<TimeMs, std::string>> order;
  order.reserve(map.size());
  for (const auto& [key, value] : map) order.emplace_back(time_of(value), key);
  const std::size_t drop = map.size() - limit;
  std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(drop - 1),
                   order.end(), by_time_then_key);
  for (std::size_t i = 0; i < drop; ++i) map.erase(order[i].second);
}

template <class V>
std::vector<const V*> sorted_values(const TextMap<V>& map) {
  std::vector<const std::pair<const std::string, V>*> items;
  items.reserve(map.size());
  for (const auto& item : map) items.push_back(&item);
  std::sort(items.begin(), items.end(),
            [](const auto* a, const auto* b) { return by_text(a->first, b->first); });
  std::vector<const V*> out;
  out.reserve(items.size());
  for (const auto* item : items) out.push_back(&item->second);
  return out;
}

template <class V>
void write_list(kv_json::Sink& sink, std::string_view key, const TextMap<V>& map) {
  sink.key(key);
  const auto values = sorted_values(map);
  sink.begin_array(values.size());
  for (const V* v : values) kv_json::write_json(*v, sink);
  sink.end_array();
}

}  // namespace

const kv_json::RecordInfo& json_record(kv_json::Tag<Missing>) {
  return MISSING;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<Searched>) {
  return SEARCHED;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<Stored>) {
  return STORED;
}

std::expected<PartCache, std::string> PartCache::from_text(std::string_view text) {
  auto stored = kv_json::from_text<Stored>(text);
  if (!stored) return std::unexpected(stored.error().text());
  PartCache cache;
  if (stored->version != 1) return cache;
  for (CatalogPart& p : stored->parts) {
    p.derive_params();
    std::string key = p.lcsc;
    cache.parts_.insert_or_assign(std::move(key), std::move(p));
  }
  for (Missing& m : stored->missing) {
    std::string key = m.lcsc;
    cache.missing_.insert_or_assign(std::move(key), std::move(m));
  }
  for (Searched& s : stored->searches) {
    std::string key = s.key;
    cache.searches_.insert_or_assign(std::move(key), std::move(s));
  }
  return cache;
}

std::pair<PartCache, std::optional<std::string>> PartCache::load(std::optional<fs::path> path) {
  PartCache empty;
  empty.path_ = path;
  if (!path) return {std::move(empty), std::nullopt};
  auto bytes = read_file_capped(*path, CATALOG_JSON_LIMIT);
  if (!bytes && bytes.error().not_found) return {std::move(empty), std::nullopt};
  if (!bytes && !bytes.error().too_large) {
    return {std::move(empty),
            "The catalog cache couldn't be read (" + bytes.error().text + "); starting afresh."};
  }
  // A file over the cap is set aside like a damaged one.
  std::expected<PartCache, std::string> cache =
      bytes ? from_text(*bytes) : std::unexpected(bytes.error().text);
  if (!cache) {
    std::error_code ignored;
    fs::rename(*path, temporary_path(*path, "unreadable.json"), ignored);
    return {std::move(empty),
            "The catalog cache was unreadable (" + cache.error() + "); starting afresh."};
  }
  cache->path_ = std::move(path);
  return {std::move(*cache), std::nullopt};
}

std::string PartCache::text() const {
  std::string out;
  out.reserve(128);
  kv_json::CompactWriter sink(out);
  sink.begin_object(4);
  sink.key("version");
  sink.u64(1);
  write_list(sink, "parts", parts_);
  write_list(sink, "missing", missing_);
  write_list(sink, "searches", searches_);
  sink.end_object();
  return out;
}

void PartCache::prune() {
  prune_map(parts_, CACHE_PART_LIMIT, [](const CatalogPart& p) { return p.checked_at; });
  prune_map(missing_, CACHE_MISSING_LIMIT, [](const Missing& m) { return m.checked_at; });
  prune_map(searches_, CACHE_SEARCH_LIMIT, [](const Searched& s) { return s.checked_at; });
}

std::optional<std::string> PartCache::save() {
  if (!dirty_) return std::nullopt;
  prune();
  // Cleared before the write: a failed write waits for the next change.
  dirty_ = false;
  if (!path_) return std::nullopt;
  const std::string bytes = text();
  if (path_->has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path_->parent_path(), ec);
    if (ec) return "couldn't create " + path_->parent_path().string() + ": " + ec.message();
  }
  if (auto error = replace_file(*path_, bytes)) {
    return "couldn't save " + path_->string() + ": " + *error;
  }
  return std::nullopt;
}

void PartCache::changed() {
  dirty_ = true;
  ++generation_;
}

void PartCache::store_part(CatalogPart part, bool knows_preferred) {
  const auto held = parts_.find(part.lcsc);
  if (held != parts_.end()) {
    CatalogPart& old = held->second;
    if (!part.stock && old.stock) {
      part.stock = old.stock;
      part.stock_checked_at = old.stock_checked_at.value_or(old.checked_at);
    }
    if (!part.jlc) {
      part.jlc = old.jlc;
    } else if (*part.jlc == JlcClass::extended && !knows_preferred &&
               old.jlc == JlcClass::preferred) {
      part.jlc = JlcClass::preferred;
    }
    if (part.mpn.empty()) part.mpn = std::move(old.mpn);
    if (part.description.empty()) part.description = std::move(old.description);
    if (part.prices.empty()) part.prices = std::move(old.prices);
    if (part.attributes.empty()) part.attributes = std::move(old.attributes);
    if (!part.manufacturer) part.manufacturer = std::move(old.manufacturer);
    if (!part.package) part.package = std::move(old.package);
    if (!part.datasheet) part.datasheet = std::move(old.datasheet);
    if (!part.joints) part.joints = old.joints;
    if (!part.min_order) part.min_order = old.min_order;
    if (!part.attrition) part.attrition = old.attrition;
    // The category and its subcategory describe one another.
    if (!part.category) {
      part.category = std::move(old.category);
      if (!part.subcategory) part.subcategory = std::move(old.subcategory);
    }
    part.derive_params();
    missing_.erase(part.lcsc);
    old = std::move(part);
  } else {
    missing_.erase(part.lcsc);
    std::string key = part.lcsc;
    parts_.emplace(std::move(key), std::move(part));
  }
  changed();
}

void PartCache::record_missing(std::string lcsc, TimeMs checked_at, std::string source) {
  std::string key = lcsc;
  missing_.insert_or_assign(std::move(key),
                            Missing{std::move(lcsc), checked_at, std::move(source)});
  changed();
}

void PartCache::record_search(std::string key, std::vector<std::string> lcsc, TimeMs checked_at) {
  std::string k = key;
  searches_.insert_or_assign(std::move(k), Searched{std::move(key), checked_at, std::move(lcsc)});
  changed();
}

void PartCache::clear() {
  parts_.clear();
  missing_.clear();
  searches_.clear();
  changed();
}

const CatalogPart* PartCache::part(std::string_view lcsc) const {
  if (parts_.empty()) return nullptr;  // spares hashing the number
  const auto it = parts_.find(lcsc);
  return it == parts_.end() ? nullptr : &it->second;
}

const Missing* PartCache::missing(std::string_view lcsc) const {
  if (missing_.empty()) return nullptr;
  const auto it = missing_.find(lcsc);
  return it == missing_.end() ? nullptr : &it->second;
}

const Searched* PartCache::search(std::string_view key) const {
  const auto it = searches_.find(key);
  return it == searches_.end() ? nullptr : &it->second;
}

}  // namespace kv_catalog
