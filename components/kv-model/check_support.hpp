// Small helpers the whole-design check's sources share: quoting a value, and the
// ids and path keys of an id list.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-model/error.hpp"
#include "kv-model/text.hpp"

namespace kv_model::check_detail {

inline std::string backquoted(std::string_view text) {
  std::string out = "`";
  out += text;
  out += '`';
  return out;
}

// Plain numbers in sentences: shortest plain decimals, and the words for the
// values that are no number at all.
inline std::string number_text(double number) {
  if (std::isnan(number)) return "NaN";
  if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
  return plain_decimal(number);
}

// The path keys of an id list's items, from their ids (or names).
template <class Items, class Id>
std::vector<std::optional<std::string_view>> list_keys(const Items& items, Id id) {
  std::vector<std::optional<std::string_view>> ids;
  ids.reserve(items.size());
  for (const auto& item : items) ids.emplace_back(id(item));
  return item_labels(ids);
}

template <class Items, class Id>
std::vector<std::string_view> list_ids(const Items& items, Id id) {
  std::vector<std::string_view> ids;
  ids.reserve(items.size());
  for (const auto& item : items) ids.emplace_back(id(item));
  return ids;
}

}  // namespace kv_model::check_detail
