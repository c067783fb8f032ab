#include "kv-catalog/search_doc.hpp"

#include <cmath>
#include <unordered_map>
#include <vector>

#include "kv-catalog/category.hpp"
#include "kv-catalog/words.hpp"
#include "kv-library/part_check.hpp"
#include "kv-library/search/terms.hpp"
#include "kv-model/text.hpp"
#include "kv-model/values.hpp"

namespace kv_catalog {

namespace {

using kv_model::Quantity;

std::optional<Quantity> default_quantity(PassiveClass cls) {
  switch (cls) {
    case PassiveClass::resistor:
    case PassiveClass::resistor_array:
    case PassiveClass::ferrite_bead:
      return Quantity::Resistance;
    case PassiveClass::capacitor:
      return Quantity::Capacitance;
    case PassiveClass::inductor:
      return Quantity::Inductance;
    case PassiveClass::crystal:
      return Quantity::Frequency;
    case PassiveClass::led:
    case PassiveClass::other:
      break;
  }
  return std::nullopt;
}

// The parameter a measure of the quantity is compared with, for the class.
const std::optional<double>* parameter_for(const Params& p, Quantity q, PassiveClass cls) {
  switch (q) {
    case Quantity::Resistance:
      if (cls == PassiveClass::resistor || cls == PassiveClass::resistor_array) {
        return &p.resistance;
      }
      if (cls == PassiveClass::ferrite_bead) return &p.impedance;
      return nullptr;
    case Quantity::Capacitance:
      if (cls == PassiveClass::capacitor || cls == PassiveClass::crystal) return &p.capacitance;
      return nullptr;
    case Quantity::Inductance:
      return cls == PassiveClass::inductor ? &p.inductance : nullptr;
    case Quantity::Frequency:
      return cls == PassiveClass::crystal ? &p.frequency : nullptr;
    case Quantity::Voltage:
      return &p.voltage;
    case Quantity::Current:
      return &p.current;
    case Quantity::Power:
      return &p.power;
  }
  return nullptr;
}

bool all_ascii_digits(std::string_view w) {
  for (char c : w) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

enum class WordMatch { leftover, agrees, contradicts };

}  // namespace

// What a word reads as, worked out once per search text.
struct SearchText::Word {
  std::string_view text;
  bool digits = false;
  std::optional<double> percent;  // a tolerance such as "±5%"
  std::optional<kv_model::ParsedValue> plain;
  // The reading with a class's default quantity, made on first need.
  mutable std::optional<std::optional<kv_model::ParsedValue>> with_quantity[8];

  const kv_model::ParsedValue* reading(Quantity q) const {
    auto& slot = with_quantity[static_cast<std::size_t>(q) % 8];
    if (!slot) {
      auto v = kv_model::parse_value(text, q);
      slot = v ? std::optional(std::move(*v)) : std::nullopt;
    }
    return *slot ? &**slot : nullptr;
  }

  WordMatch match(const SearchEntry& entry) const {
    if (digits) return WordMatch::leftover;
    const Params& p = entry.part.params;
    if (percent) {
      if (!p.tolerance) return WordMatch::leftover;
      return same_value(*percent, *p.tolerance) ? WordMatch::agrees : WordMatch::contradicts;
    }
    const kv_model::ParsedValue* v = plain ? &*plain : nullptr;
    if (v == nullptr) {
      const auto q = default_quantity(entry.cls);
      if (!q) return WordMatch::leftover;
      v = reading(*q);
      if (v == nullptr) return WordMatch::leftover;
    }
    if (v->tolerance || !v->ratings.empty() || v->dielectric) return WordMatch::leftover;
    const std::optional<double>* param = parameter_for(p, v->quantity, entry.cls);
    if (param == nullptr || !param->has_value()) return WordMatch::leftover;
    return same_value(v->value, **param) ? WordMatch::agrees : WordMatch::contradicts;
  }
};

// The library's query of each set of leftover words met so far.
struct SearchText::Queries {
  std::unordered_map<std::uint64_t, kv_library::SearchQuery> by_mask;
};

SearchText::SearchText(std::string_view text) : queries_(std::make_unique<Queries>()) {
  for (std::string_view w : split_white_space(text, ",")) {
    Word word;
    word.text = w;
    word.digits = all_ascii_digits(w);
    if (!word.digits) {
      std::string_view percent = w;
      if (percent.size() > std::string_view("±").size() && percent.starts_with("±")) {
        percent.remove_prefix(std::string_view("±").size());
      }
      if (percent.ends_with('%'))
        word.percent = read_signed_decimal(percent.substr(0, percent.size() - 1));
      if (!word.percent) {
        if (auto v = kv_model::parse_value(w, std::nullopt)) word.plain = std::move(*v);
      }
    }
    words_.push_back(std::move(word));
  }
}

SearchText::~SearchText() = default;

std::optional<double> SearchText::match(const SearchEntry& entry) const {
  double sum = 0;
  std::uint64_t leftover = 0;  // a bit per word handed to the text scorer
  std::string joined;
  for (std::size_t i = 0; i < words_.size(); ++i) {
    switch (words_[i].match(entry)) {
      case WordMatch::agrees:
        sum += 40;
        break;
      case WordMatch::contradicts:
        return std::nullopt;
      case WordMatch::leftover:
        leftover |= i < 64 ? std::uint64_t{1} << i : 0;
        if (i >= 64) leftover |= std::uint64_t{1} << 63;
        break;
    }
  }
  if (leftover != 0) {
    auto it = queries_->by_mask.find(leftover);
    if (it == queries_->by_mask.end() || words_.size() > 63) {
      for (std::size_t i = 0; i < words_.size(); ++i) {
        const bool left = words_[i].match(entry) == WordMatch::leftover;
        if (!left) continue;
        if (!joined.empty()) joined += ' ';
        joined.append(words_[i].text);
      }
      it = queries_->by_mask.insert_or_assign(leftover, kv_library::parse_query(joined)).first;
    }
    const kv_library::DocumentScore s = kv_library::score_document(entry.document, it->second);
    if (!kv_library::is_complete_match(s)) return std::nullopt;
    sum += s.score;
  }
  return sum * 0.9;
}

kv_library::SearchDocument search_document(const CatalogPart& part, PassiveClass cls) {
  kv_library::SearchDocument doc;
  doc.add_part_number(part.lcsc);
  doc.add_description(part.description);
  if (!part.mpn.empty()) doc.add_part_number(part.mpn);
  if (part.manufacturer) doc.add_text(*part.manufacturer, 15);
  if (part.category) doc.add_text(*part.category, 20);
  if (part.subcategory) doc.add_text(*part.subcategory, 20);
  if (part.package) doc.add_package(*part.package);
  if (part.params.dielectric) doc.add_text(*part.params.dielectric, 20);
  if (part.params.color) doc.add_text(*part.params.color, 30);
  // Added even when empty, as every document carries its class word.
  doc.add_text(passive_class_word(cls), 20);
  return doc;
}

SearchEntry make_search_entry(CatalogPart part, std::span<const ProviderInfo> own) {
  SearchEntry e;
  e.cls = part.passive_class();
  e.category = part.library_category();
  if (part.package) e.package_key = kv_library::search_key(*part.package);
  e.document = search_document(part, e.cls);
  e.provider = std::string(provider_name(part.source, own));
  e.part = std::move(part);
  return e;
}

std::optional<double> match_search_text(const SearchEntry& entry, std::string_view text) {
  return SearchText(text).match(entry);
}

std::optional<kv_library::LibraryHit> search_hit(const SearchEntry& entry, std::string_view text) {
  return search_hit(entry, SearchText(text));
}

std::optional<kv_library::LibraryHit> search_hit(const SearchEntry& entry, const SearchText& text) {
  const auto score = text.match(entry);
  if (!score) return std::nullopt;
  const CatalogPart& p = entry.part;
  kv_library::LibraryHit hit;
  hit.id = "lcsc:" + p.lcsc;
  hit.name = p.mpn.empty() ? p.lcsc : p.mpn;
  hit.description = p.description;
  hit.source = "catalog (" + entry.provider + ")";
  if (p.package) hit.packages.push_back(*p.package);
  hit.manufacturer = p.manufacturer;
  if (!p.mpn.empty()) hit.mpn = p.mpn;
  hit.lcsc = p.lcsc;
  hit.score = *score;
  hit.kind = kv_library::HitKind::part;
  hit.jlc = p.jlc;
  hit.verification = kv_library::Verification::catalog;
  hit.category = entry.category;
  return hit;
}

}  // namespace kv_catalog
