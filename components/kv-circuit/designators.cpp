#include "kv-circuit/designators.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <set>
#include <string_view>
#include <vector>

#include "kv-circuit/flatten.hpp"
#include "kv-circuit/name_keys.hpp"

namespace kv_circuit {

std::string designator_prefix(const Expansion& ex, std::size_t component) {
  const ExpandedPart& c = ex.components.at(component);
  return c.library_part ? c.library_part->part.reference : std::string("U");
}

namespace {
std::string_view prefix_of(const ExpandedPart& c) {
  return c.library_part ? std::string_view(c.library_part->part.reference) : std::string_view("U");
}
}  // namespace

bool valid_fixed_designator(std::string_view text) {
  std::size_t letters = 0;
  while (letters < text.size() && text[letters] >= 'A' && text[letters] <= 'Z') ++letters;
  if (letters < 1 || letters > 4) return false;
  const std::string_view digits = text.substr(letters);
  if (digits.empty() || digits.size() > 5 || digits.front() == '0') return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Flattened: its many small string, map and vector calls cost more as calls than as work.
KV_FLATTEN std::map<std::string, std::string> assign_designators(
    Expansion& ex, const kv_model::Design& design) {
  std::set<std::string, std::less<>> given;
  std::map<std::string, std::set<std::uint32_t>, std::less<>> taken;
  const std::size_t n = ex.components.size();
  for (std::size_t i = 0; i < n; ++i) {
    ExpandedPart& c = ex.components[i];
    c.designator.clear();
    if (design.designators.empty()) continue;
    auto path = kv_model::parse_part_path(c.path);
    if (!path) continue;
    auto it = design.designators.find(*path);
    if (it == design.designators.end()) continue;
    const std::string& fixed = it->second;
    if (given.contains(fixed) || !valid_fixed_designator(fixed)) continue;
    const std::string prefix = designator_prefix(ex, i);
    std::size_t letters = 0;
    while (letters < fixed.size() && fixed[letters] >= 'A' && fixed[letters] <= 'Z') ++letters;
    if (std::string_view(fixed).substr(0, letters) != prefix) continue;
    std::uint32_t number = 0;
    for (char d : std::string_view(fixed).substr(letters)) {
      number = number * 10 + static_cast<std::uint32_t>(d - '0');
    }
    given.insert(fixed);
    taken[prefix].insert(number);
    c.designator = fixed;
  }
  std::map<std::string, std::uint32_t, std::less<>> cursor;
  // The cursor of the prefix asked last: parts of one kind come in runs.
  std::string_view last_prefix;
  std::uint32_t* last_next = nullptr;
  const std::set<std::uint32_t>* last_fixed = nullptr;
  for (std::size_t i = 0; i < n; ++i) {
    ExpandedPart& c = ex.components[i];
    if (!c.designator.empty()) continue;
    const std::string_view prefix = prefix_of(c);
    if (!last_next || prefix != last_prefix) {
      auto at = cursor.lower_bound(prefix);
      if (at == cursor.end() || at->first != prefix) at = cursor.emplace_hint(at, prefix, 0);
      const auto fixed = taken.find(prefix);
      last_prefix = at->first;
      last_next = &at->second;
      last_fixed = fixed == taken.end() ? nullptr : &fixed->second;
    }
    // Pass 2 only takes numbers at its cursor, so the lowest free one never
    // moves down: each prefix keeps a cursor that steps over the fixed ones.
    std::uint32_t& next = *last_next;
    if (next == 0) next = 1;
    if (last_fixed) {
      while (last_fixed->contains(next)) ++next;
    }
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, next).ptr;
    // The prefix and the number written whole into the sized text.
    const std::size_t count = static_cast<std::size_t>(end - digits);
    c.designator.resize_and_overwrite(prefix.size() + count, [&](char* at, std::size_t size) {
      std::memcpy(at, prefix.data(), prefix.size());
      std::memcpy(at + prefix.size(), digits, count);
      return size;
    });
    ++next;
  }
  // The paths sorted once, then filled in order; of two parts on one path
  // the later one's designator stands.
  // Each path's first eight bytes are read once into its entry, so most
  // comparisons read neither path.
  struct Entry {
    std::uint64_t head;
    std::string_view path;
    std::size_t part;
  };
  std::vector<Entry> order(n);
  for (std::size_t i = 0; i < n; ++i) {
    order[i] = {text_head(ex.components[i].path), ex.components[i].path, i};
  }
  std::stable_sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) {
    return a.head != b.head ? a.head < b.head : a.path < b.path;
  });
  std::map<std::string, std::string> out;
  for (std::size_t k = 0; k < n; ++k) {
    if (k + 1 < n && order[k].path == order[k + 1].path) continue;
    const ExpandedPart& c = ex.components[order[k].part];
    out.emplace_hint(out.end(), c.path, c.designator);
  }
  return out;
}

}  // namespace kv_circuit
