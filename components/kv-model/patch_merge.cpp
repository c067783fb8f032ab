#include "kv-model/patch_merge.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kv-model/names.hpp"

#include "kv-model/text.hpp"

namespace kv_model {

void add_error(ModelErrors& errors, std::string path, std::string_view message) {
  errors.errors.push_back(ModelError::make(std::move(path), message));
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

namespace {

// No query accepts a key more than two edits away.
constexpr std::size_t REACH = 2;
// Distinct missing keys walked before the keys are indexed: one typo costs one walk.
constexpr std::size_t WALKS_BEFORE_INDEX = 16;
// Index entries at most (about 48 MB), and characters of the longest key indexed
// (a key of n characters leaves about n * n / 2 texts, each hashed in n steps);
// lists beyond either keep walking.
constexpr std::size_t INDEX_LIMIT = 3'000'000;
constexpr std::size_t LONGEST_INDEXED = 64;

// How many texts `each_shortening` visits for a text of n characters.
std::size_t shortenings(std::size_t n) {
  return n == 0 ? 1 : 1 + n + n * (n - 1) / 2;
}

// Calls visit with the hash of the text and of every text left by taking away one or
// two of its characters.
template <class Visit>
void each_shortening(const std::u32string& text, Visit visit) {
  constexpr std::size_t NONE = static_cast<std::size_t>(-1);
  const auto hash = [&](std::size_t skip_a, std::size_t skip_b) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (std::size_t k = 0; k < text.size(); ++k) {
      if (k == skip_a || k == skip_b) continue;
      h = (h ^ static_cast<std::uint64_t>(text[k])) * 0x100000001b3ULL;
    }
    return h;
  };
  visit(hash(NONE, NONE));
  for (std::size_t a = 0; a < text.size(); ++a) {
    visit(hash(a, NONE));
    for (std::size_t b = a + 1; b < text.size(); ++b) visit(hash(a, b));
  }
}

}  // namespace

bool RemovalHints::use_index() {
  if (index_state_ != Index::NotYet) return index_state_ == Index::Built;
  if (++walks_ <= WALKS_BEFORE_INDEX) return false;
  std::size_t entries = 0;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (!keys_[i]) continue;
    entries += shortenings(lengths_[i]);
    if (lengths_[i] > LONGEST_INDEXED || entries > INDEX_LIMIT) {
      index_state_ = Index::TooLarge;
      return false;
    }
  }
  index_.reserve(entries);
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (!keys_[i]) continue;
    longest_ = std::max(longest_, lengths_[i]);
    each_shortening(code_points(lowered_[i]), [&](std::uint64_t h) { index_.emplace_back(h, i); });
  }
  std::sort(index_.begin(), index_.end());
  index_state_ = Index::Built;
  return true;
}

RemovalHints::Near RemovalHints::near_keys(std::string_view query) {
  const std::string lowered = lower_case(query);
  const std::size_t length = char_count(lowered);
  std::vector<std::pair<std::size_t, std::size_t>> found;  // distance, item
  std::array<std::optional<bool>, REACH + 1> taken_at;
  // Two texts whose lengths differ by more than two are further apart than that:
  // only keys passing both tests are put to the hint rule itself.
  const auto judge = [&](std::size_t i) {
    const std::size_t gap = lengths_[i] > length ? lengths_[i] - length : length - lengths_[i];
    if (gap > REACH) return;
    const std::size_t distance = edit_distance(lowered, lowered_[i]);
    if (distance > REACH) return;
    // Whether the rule takes a key depends on its distance alone: asked once per
    // distance.
    std::optional<bool>& takes = taken_at[distance];
    if (!takes) {
      ClosestName alone(query);
      alone.consider(*keys_[i]);
      takes = alone.best().has_value();
    }
    if (*takes) found.emplace_back(distance, i);
  };
  if (use_index()) {
    std::vector<std::size_t> candidates;
    if (length <= longest_ + REACH) {
      each_shortening(code_points(lowered), [&](std::uint64_t h) {
        auto at = std::lower_bound(index_.begin(), index_.end(),
                                   std::pair<std::uint64_t, std::size_t>(h, 0));
        for (; at != index_.end() && at->first == h; ++at) candidates.push_back(at->second);
      });
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (const std::size_t i : candidates) judge(i);
  } else {
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (keys_[i]) judge(i);
    }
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
