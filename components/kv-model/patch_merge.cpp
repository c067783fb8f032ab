#include "kv-model/patch_merge.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "kv-model/names.hpp"

#include "kv-model/text.hpp"

namespace kv_model {

void add_error(ModelErrors& errors, std::string path, std::string_view message) {
  errors.errors.push_back(ModelError::make(std::move(path), message));
}

std::string index_path(std::string_view path, std::size_t index) {
  std::string out(path);
  out += '[';
  out += std::to_string(index);
  out += ']';
  return out;
}

std::string entry_path(std::string_view path, std::optional<std::string_view> label,
                       std::size_t index) {
  if (!label) return index_path(path, index);
  std::string out(path);
  out += '[';
  out += *label;
  out += ']';
  return out;
}

void check_insert_before_keys(ModelErrors& errors, std::string_view path,
                              const std::map<std::string, std::string>& insert_before,
                              std::span<const std::string_view> allowed) {
  for (const auto& [list, id] : insert_before) {
    bool known = false;
    for (const std::string_view name : allowed) known = known || name == list;
    if (known) continue;
    add_error(errors, error_path_push(path, list),
              "new items can go before an item of " + quoted_list(allowed, "or"));
  }
}

const std::string* anchor_of(const std::map<std::string, std::string>& insert_before,
                             std::string_view list) {
  auto hit = insert_before.find(std::string(list));
  return hit == insert_before.end() ? nullptr : &hit->second;
}

std::string no_item_to_remove(std::string_view kind, std::string_view key, std::string_view hint) {
  std::string out = "there's no ";
  out += kind;
  out += " `";
  out += key;
  out += "` to remove";
  out += hint;
  return out;
}

std::string no_item_to_insert_before(std::string_view kind, std::string_view key) {
  std::string out = "there's no ";
  out += kind;
  out += " `";
  out += key;
  out += "` to insert before";
  return out;
}

RemovalHints::RemovalHints(std::vector<std::optional<std::string_view>> keys)
    : keys_(std::move(keys)) {
  lowered_.resize(keys_.size());
  lengths_.resize(keys_.size());
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (!keys_[i]) continue;
    lowered_[i] = lower_case(*keys_[i]);
    lengths_[i] = char_count(lowered_[i]);
  }
}

RemovalHints::Near RemovalHints::near_keys(std::string_view query) const {
  // No query accepts a key more than two edits away, and two texts whose lengths
  // differ by more than two are further apart than that: only keys passing both
  // tests are put to the hint rule itself.
  constexpr std::size_t REACH = 2;
  const std::string lowered = lower_case(query);
  const std::size_t length = char_count(lowered);
  std::vector<std::pair<std::size_t, std::size_t>> found;  // distance, item
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (!keys_[i]) continue;
    const std::size_t gap = lengths_[i] > length ? lengths_[i] - length : length - lengths_[i];
    if (gap > REACH) continue;
    const std::size_t distance = edit_distance(lowered, lowered_[i]);
    if (distance > REACH) continue;
    ClosestName alone(query);
    alone.consider(*keys_[i]);
    if (alone.best()) found.emplace_back(distance, i);
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Near near;
  near.items.reserve(found.size());
  for (const auto& [distance, item] : found) near.items.push_back(item);
  return near;
}

std::optional<std::string_view> RemovalHints::hint(std::string_view query,
                                                   const std::vector<bool>& gone) {
  auto [slot, added] = near_.try_emplace(query);
  if (added) slot->second = near_keys(query);
  Near& near = slot->second;
  while (near.next < near.items.size() && gone[near.items[near.next]]) ++near.next;
  if (near.next == near.items.size()) return std::nullopt;
  return keys_[near.items[near.next]];
}

std::string removed_and_edited(std::string_view key) {
  return "`" + std::string(key) + "` is removed and edited in one change";
}

std::string edited_twice(std::string_view key) {
  return "`" + std::string(key) + "` is edited twice in one change";
}

}  // namespace kv_model
