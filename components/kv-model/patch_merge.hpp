// The two merge rules every section of a change shares: a list of items with keys
// (removals, then the anchor, then the entries, each replacing its item in place or
// going in before the anchor) and a map (removals, then additions in key order).
//
// A merge indexes the list's keys once instead of scanning it per entry, so a change
// that replaces every track of a document at its limits stays linear; what it does
// is exactly what the entry-by-entry scans give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kv-model/error.hpp"
#include "kv-model/names.hpp"

namespace kv_model {

// Appends one error, its message ended as a sentence.
void add_error(ModelErrors& errors, std::string path, std::string_view message);

// `path[label]`, or `path[i]` when the entry has no usable label.
std::string entry_path(std::string_view path, std::optional<std::string_view> label,
                       std::size_t index);

// Refuses each key of an insertBefore map that names no list taking an anchor.
void check_insert_before_keys(ModelErrors& errors, std::string_view path,
                              const std::map<std::string, std::string>& insert_before,
                              std::span<const std::string_view> allowed);

// The anchor a section's insertBefore map gives a list, if any.
const std::string* anchor_of(const std::map<std::string, std::string>& insert_before,
                             std::string_view list);

// The messages of the shared rules.
std::string no_item_to_remove(std::string_view kind, std::string_view key, std::string_view hint);
std::string no_item_to_insert_before(std::string_view kind, std::string_view key);
std::string removed_and_edited(std::string_view key);
std::string edited_twice(std::string_view key);

// The paths of one keyed list: its entries, its removals and its anchor.
struct ListPaths {
  std::string entries;
  std::string removals;
  std::string anchor;
};

// Labels for the entries' keys, as item paths may name them.
template <class T, class KeyOf>
std::vector<std::optional<std::string_view>> entry_labels(const std::vector<T>& entries,
                                                          KeyOf key_of) {
  std::vector<std::optional<std::string_view>> keys;
  keys.reserve(entries.size());
  for (const auto& entry : entries) keys.push_back(key_of(entry));
  return item_labels(keys);
}

// The hints of one list's removals. A missing key is compared with the list's keys
// once however often it is given: the keys within reach are kept nearest first (list
// order among equals), and each time the key is given the first of them still in the
// list is named. Removals only take items away, so that is what a fresh walk over the
// list as it stands would find. Once many different keys have missed, the list's keys
// are indexed by what is left of each after taking away up to two characters: two
// texts within two edits of each other always leave a common text that way, so only
// the keys sharing one with the query are put to the hint rule. A change naming many
// unknown ids, or one very long one, thus costs about one walk of the list.
class RemovalHints {
 public:
  // Views into the list's items, which must not change while hints are asked for.
  explicit RemovalHints(std::vector<std::optional<std::string_view>> keys);

  // The nearest key among the items not `gone`, for a query that names no item.
  std::optional<std::string_view> hint(std::string_view query, const std::vector<bool>& gone);

 private:
  struct Near {
    std::vector<std::size_t> items;  // nearest first
    std::size_t next = 0;            // items before it are gone
  };
  Near near_keys(std::string_view query);
  bool use_index();

  std::vector<std::optional<std::string_view>> keys_;
  std::vector<std::string> lowered_;
  std::vector<std::size_t> lengths_;  // characters of each lowered key
  std::unordered_map<std::string_view, Near> near_;
  std::size_t walks_ = 0;
  enum class Index : std::uint8_t { NotYet, Built, TooLarge } index_state_ = Index::NotYet;
  std::vector<std::pair<std::uint64_t, std::size_t>> index_;  // shortening's hash, item
  std::size_t longest_ = 0;                                   // characters of the longest key
};

// One merge of one list. `key_of(item)` gives an item's key, or none for an item
// that has no key (a net connection). Items change only in `finish`, so the index
// of keys (views into the items) stays valid while entries are decided.
template <class T, class KeyOf>
class KeyedList {
 public:
  KeyedList(ModelErrors& errors, std::vector<T>& list, std::string_view kind, KeyOf key_of)
      : errors_(errors), list_(list), kind_(kind), key_of_(key_of) {}

  // Each removal takes the first item with its key; a key that finds none is
  // reported with the nearest key among the items left at that moment.
  void remove(const std::vector<std::string>& removals, std::string_view path) {
    if (removals.empty()) return;
    constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    // For each key its first live item; `next` chains the items of one key in order.
    std::unordered_map<std::string_view, std::size_t> first;
    first.reserve(list_.size());
    std::vector<std::size_t> next(list_.size(), NONE);
    for (std::size_t i = list_.size(); i-- > 0;) {
      if (const auto key = key_of_(list_[i])) {
        auto [slot, added] = first.try_emplace(*key, i);
        if (!added) {
          next[i] = slot->second;
          slot->second = i;
        }
      }
    }
    std::vector<bool> gone(list_.size(), false);
    std::optional<RemovalHints> hints;
    for (std::size_t r = 0; r < removals.size(); ++r) {
      auto hit = first.find(removals[r]);
      if (hit != first.end() && hit->second != NONE) {
        gone[hit->second] = true;
        hit->second = next[hit->second];
        continue;
      }
      if (!hints) hints.emplace(keys());
      add_error(
          errors_, index_path(path, r),
          no_item_to_remove(kind_, removals[r], did_you_mean(hints->hint(removals[r], gone))));
    }
    first.clear();
    hints.reset();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < list_.size(); ++i) {
      if (gone[i]) continue;
      if (kept != i) list_[kept] = std::move(list_[i]);
      ++kept;
    }
    list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(kept), list_.end());
  }

  // The items' keys, as views.
  std::vector<std::optional<std::string_view>> keys() const {
    std::vector<std::optional<std::string_view>> out;
    out.reserve(list_.size());
    for (const auto& item : list_) out.push_back(key_of_(item));
    return out;
  }

  // New items go before the first item with the anchor's key; a miss is reported
  // and new items are appended.
  void find_anchor(const std::string* anchor, std::string_view path) {
    if (!anchor) return;
    for (std::size_t i = 0; i < list_.size(); ++i) {
      if (key_of_(list_[i]) == std::optional<std::string_view>(*anchor)) {
        anchor_ = i;
        return;
      }
    }
    add_error(errors_, std::string(path), no_item_to_insert_before(kind_, *anchor));
  }

  // The position of the first item with the key, in the list as the removals left it.
  std::optional<std::size_t> position_of(std::string_view key) {
    if (!indexed_) {
      indexed_ = true;
      index_.reserve(list_.size());
      for (std::size_t i = 0; i < list_.size(); ++i) {
        if (const auto k = key_of_(list_[i])) index_.try_emplace(*k, i);
      }
    }
    auto hit = index_.find(key);
    if (hit == index_.end()) return std::nullopt;
    return hit->second;
  }

  // The entry replaces the first item with its key, in place, or goes in as new.
  // The entry is moved from in `finish`; it must live until then.
  void put(T& entry, std::string_view key) {
    if (const auto at = position_of(key)) {
      replaced_.emplace_back(*at, &entry);
    } else {
      add(entry);
    }
  }

  // The entry goes in as new: before the anchor, after the new items already there,
  // or at the end.
  void add(T& entry) { added_.push_back(&entry); }

  void finish() {
    index_.clear();
    for (auto& [at, entry] : replaced_) list_[at] = std::move(*entry);
    if (added_.empty()) return;
    std::vector<T> fresh;
    fresh.reserve(added_.size());
    for (T* entry : added_) fresh.push_back(std::move(*entry));
    const auto at = anchor_ ? list_.begin() + static_cast<std::ptrdiff_t>(*anchor_) : list_.end();
    list_.insert(at, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
  }

 private:
  ModelErrors& errors_;
  std::vector<T>& list_;
  std::string_view kind_;
  KeyOf key_of_;
  std::optional<std::size_t> anchor_;
  bool indexed_ = false;
  std::unordered_map<std::string_view, std::size_t> index_;
  std::vector<std::pair<std::size_t, T*>> replaced_;
  std::vector<T*> added_;
};

// The entries of a keyed list after its removals and anchor: an entry whose key is
// also removed, or was edited by an earlier entry, is refused; the others replace or
// add. An entry without a key goes to `unkeyed`.
template <class T, class KeyOf, class Unkeyed>
void merge_keyed_entries(KeyedList<T, KeyOf>& merge, ModelErrors& errors, std::vector<T>& entries,
                         const std::vector<std::string>& removals, std::string_view path,
                         KeyOf key_of, Unkeyed unkeyed) {
  if (entries.empty()) return;
  const std::unordered_set<std::string_view> removed(removals.begin(), removals.end());
  const auto labels = entry_labels(entries, key_of);
  std::unordered_set<std::string_view> edited;
  edited.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::optional<std::string_view> key = key_of(entries[i]);
    if (!key) {
      unkeyed(entries[i]);
      continue;
    }
    if (removed.contains(*key)) {
      add_error(errors, entry_path(path, labels[i], i), removed_and_edited(*key));
      continue;
    }
    if (!edited.insert(*key).second) {
      add_error(errors, index_path(path, i), edited_twice(*key));
      continue;
    }
    merge.put(entries[i], *key);
  }
}

template <class T, class KeyOf>
void merge_keyed_entries(KeyedList<T, KeyOf>& merge, ModelErrors& errors, std::vector<T>& entries,
                         const std::vector<std::string>& removals, std::string_view path,
                         KeyOf key_of) {
  merge_keyed_entries(merge, errors, entries, removals, path, key_of, [](T&) {});
}

// The whole rule for a list with ids: removals, anchor, entries.
template <class T, class KeyOf>
void patch_keyed_list(ModelErrors& errors, std::vector<T>& list, std::vector<T>& entries,
                      const std::vector<std::string>& removals, const std::string* anchor,
                      const ListPaths& paths, std::string_view kind, KeyOf key_of) {
  KeyedList<T, KeyOf> merge(errors, list, kind, key_of);
  merge.remove(removals, paths.removals);
  merge.find_anchor(anchor, paths.anchor);
  merge_keyed_entries(merge, errors, entries, removals, paths.entries, key_of);
  merge.finish();
}

// The key of an item with an `id`.
inline constexpr auto BY_ID = [](const auto& item) {
  return std::optional<std::string_view>(item.id);
};

// The rule for a map: removals in order, then additions in key order, each
// replacing the whole value under its key. `text(key)` writes a key for people.
template <class K, class V, class Compare, class Text>
void patch_keyed_map(ModelErrors& errors, std::map<K, V, Compare>& map,
                     std::map<K, V, Compare>& additions, const std::vector<K>& removals,
                     std::string_view additions_path, std::string_view removals_path,
                     std::string_view kind, Text text) {
  for (std::size_t i = 0; i < removals.size(); ++i) {
    if (map.erase(removals[i]) == 0) {
      add_error(errors, index_path(removals_path, i),
                "there's no " + std::string(kind) + " for `" + std::string(text(removals[i])) +
                    "` to remove");
    }
  }
  if (additions.empty()) return;
  const std::set<K, Compare> removed(removals.begin(), removals.end());
  for (auto& [key, value] : additions) {
    if (removed.contains(key)) {
      const std::string shown(text(key));
      add_error(errors, error_path_push(additions_path, shown), removed_and_edited(shown));
      continue;
    }
    map.insert_or_assign(key, std::move(value));
  }
}

}  // namespace kv_model
