#include "kv-circuit/designators.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "kv-circuit/flatten.hpp"
#include "kv-circuit/name_keys.hpp"
#include "kv-circuit/netlist.hpp"
#include "kv-json/short_text.hpp"

namespace kv_circuit {

std::string designator_prefix(const Expansion& ex, std::size_t component) {
  const ExpandedPart& c = ex.components.at(component);
  return c.library_part ? c.library_part->part.reference : std::string("U");
}

namespace {
std::string_view prefix_of(const ExpandedPart& c) {
  return c.library_part ? std::string_view(c.library_part->part.reference) : std::string_view("U");
}

// The text's first sixteen bytes as two numbers, most significant first and
// zero-padded: where they differ, the texts order (as bytes) as they do;
// equal ones leave the texts to be compared whole.
std::pair<std::uint64_t, std::uint64_t> text_heads(std::string_view text) noexcept {
  return {text_word(text, 0), text_word(text, 8)};
}

// Every part, read off the design's id table and each block's, depth first:
// a block's parts follow its own entry. That is the paths' byte order
// whenever no id holds a byte below the '/' that joins them, and no two
// parts share a path. The walk gives up on an expansion whose tables are not
// filled, or list more entries than parts; the order and the parts' being
// met once each are for its caller to see.
bool parts_in_path_order(const Expansion& ex, std::vector<std::size_t>& order) {
  const std::size_t n = ex.components.size();
  order.clear();
  order.reserve(n);
  // The nesting the expansion allows, and one more level for the design.
  constexpr std::size_t deepest = 4;
  auto walk = [&](auto& self, const IdTable& table, std::size_t depth) -> bool {
    for (const auto& [id, what] : table) {
      if (what.kind == Expanded::Kind::instance) {
        if (depth == deepest || what.index >= ex.instances.size()) return false;
        if (!self(self, ex.instances[what.index].parts, depth + 1)) return false;
        continue;
      }
      if (what.index >= n || order.size() == n) return false;
      order.push_back(what.index);
    }
    return true;
  };
  return walk(walk, ex.top, 0) && order.size() == n;
}

// The parts sorted by path, ties by position. Each path's first sixteen
// bytes are read once into its entry as two numbers, so most comparisons
// read neither path; the part's position settles ties as a stable sort would.
std::vector<std::size_t> parts_sorted_by_path(const Expansion& ex) {
  struct Entry {
    std::uint64_t head;
    std::uint64_t next;
    std::string_view path;
    std::size_t part;
  };
  const std::size_t n = ex.components.size();
  std::vector<Entry> entries(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view path = ex.components[i].path;
    const auto [head, next] = text_heads(path);
    entries[i] = {head, next, path, i};
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.head != b.head) return a.head < b.head;
    if (a.next != b.next) return a.next < b.next;
    const int by_text = a.path.compare(b.path);
    return by_text != 0 ? by_text < 0 : a.part < b.part;
  });
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = entries[i].part;
  return order;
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

namespace {
// Prefixes are a few capitals: compared and copied byte by byte here, where a
// call out to the library's compare or copy would cost more than the work.
[[gnu::always_inline]] inline bool same_prefix(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// A prefix's cursor, in a short list searched whole: a design uses few
// prefixes.
struct Cursor {
  std::string_view prefix;
  std::uint32_t next = 0;
  const std::set<std::uint32_t>* fixed = nullptr;
  // The digits of `shown` (0: none), stepped along with `next`: a prefix's
  // numbers mostly follow each other, and a step mostly changes one digit.
  std::uint32_t shown = 0;
  std::uint8_t count = 0;
  char digits[12] = {};
};

// A part's prefix, as its cursor's place in the list, and its number.
struct Numbered {
  std::uint32_t cursor = 0;
  std::uint32_t number = 0;
};

// One to seven capitals packed first to last into the high bytes, as the
// parts' order keys a designator's letters; 0 for any other prefix.
std::uint64_t packed_letters(std::string_view prefix) noexcept {
  if (prefix.empty() || prefix.size() > 7) return 0;
  std::uint64_t out = 0;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (prefix[i] < 'A' || prefix[i] > 'Z') return 0;
    out |= std::uint64_t{static_cast<unsigned char>(prefix[i])} << (56 - 8 * i);
  }
  return out;
}

// The parts' order by designator where every prefix is capitals only: then
// a designator orders as its prefix's letters, then its number, and no two
// parts share both (a number is given once per prefix), so neither the
// paths nor the parts' positions ever settle a tie, and each part is a rank
// of its own. A prefix's numbers come out ascending in component order but
// for the fixed ones, so only a prefix that has some is sorted; without any
// fixed ones a prefix's numbers run 1 to its count, and a part's number
// gives its place among its prefix's outright.
bool order_by_designators(std::span<const Cursor> cursors, std::span<const Numbered> numbered,
                          bool any_fixed, PartOrder& out) {
  const std::size_t n = numbered.size();
  std::vector<std::pair<std::uint64_t, std::uint32_t>> by_letters(cursors.size());
  for (std::size_t k = 0; k < cursors.size(); ++k) {
    const std::uint64_t letters = packed_letters(cursors[k].prefix);
    if (letters == 0) return false;
    by_letters[k] = {letters, static_cast<std::uint32_t>(k)};
  }
  std::sort(by_letters.begin(), by_letters.end());
  if (!any_fixed) {
    std::vector<std::size_t> first(cursors.size());
    std::size_t sum = 0;
    for (const auto& [letters, k] : by_letters) {
      first[k] = sum;
      sum += cursors[k].next - 1;
    }
    if (sum != n) return false;
    out.part_rank.resize(n);
    out.parts_by_rank.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t rank = first[numbered[i].cursor] + numbered[i].number - 1;
      out.part_rank[i] = rank;
      out.parts_by_rank[rank] = i;
    }
    out.ranks = n;
    return true;
  }
  // Where each prefix's parts begin in the order, counted in letter order.
  std::vector<std::size_t> at(cursors.size(), 0);
  for (const Numbered& p : numbered) ++at[p.cursor];
  std::size_t sum = 0;
  for (const auto& [letters, k] : by_letters) sum += std::exchange(at[k], sum);
  std::vector<std::size_t> by_rank(n);
  for (std::size_t i = 0; i < n; ++i) by_rank[at[numbered[i].cursor]++] = i;
  auto number = [&](std::size_t part) { return numbered[part].number; };
  for (std::size_t from = 0, k = 0; k < by_letters.size(); ++k) {
    const std::size_t to = at[by_letters[k].second];
    const auto first = by_rank.begin() + static_cast<std::ptrdiff_t>(from);
    const auto last = by_rank.begin() + static_cast<std::ptrdiff_t>(to);
    auto ascending = [&] {
      for (auto it = first; it + 1 < last; ++it) {
        if (number(it[0]) >= number(it[1])) return false;
      }
      return true;
    };
    if (!ascending()) {
      std::sort(first, last, [&](std::size_t a, std::size_t b) { return number(a) < number(b); });
      if (!ascending()) return false;
    }
    from = to;
  }
  out.part_rank.resize(n);
  for (std::size_t r = 0; r < n; ++r) out.part_rank[by_rank[r]] = r;
  out.parts_by_rank = std::move(by_rank);
  out.ranks = n;
  return true;
}
}  // namespace

namespace {
// A part's path made into the map's key in place by the short copy: nearly
// every path fits a string's own buffer, where the string's copy calls out.
struct PathKey {
  const std::string& path;
  operator std::string() const {
    std::string key;
    kv_json::fill_text(key, path);
    return key;
  }
};
}  // namespace

// Flattened: its many small string, map and vector calls cost more as calls than as work.
KV_FLATTEN std::map<std::string, std::string> assign_designators(Expansion& ex,
                                                                 const kv_model::Design& design,
                                                                 PartOrder* part_order) {
  std::set<std::string, std::less<>> given;
  std::map<std::string, std::set<std::uint32_t>, std::less<>> taken;
  const std::size_t n = ex.components.size();
  // Each part's prefix and number, kept only for the parts' order.
  std::vector<Numbered> numbered(part_order ? n : 0);
  // Without fixed designators every part's is written whole below, so none
  // is cleared first.
  const bool any_given = !design.designators.empty();
  for (std::size_t i = 0; any_given && i < n; ++i) {
    ExpandedPart& c = ex.components[i];
    c.designator.clear();
    auto path = kv_model::parse_part_path(c.path);
    if (!path) continue;
    auto it = design.designators.find(*path);
    if (it == design.designators.end()) continue;
    const std::string& fixed = it->second;
    if (given.contains(fixed) || !valid_fixed_designator(fixed)) continue;
    const std::string_view prefix = prefix_of(c);
    std::size_t letters = 0;
    while (letters < fixed.size() && fixed[letters] >= 'A' && fixed[letters] <= 'Z') ++letters;
    if (std::string_view(fixed).substr(0, letters) != prefix) continue;
    std::uint32_t number = 0;
    for (char d : std::string_view(fixed).substr(letters)) {
      number = number * 10 + static_cast<std::uint32_t>(d - '0');
    }
    given.insert(fixed);
    auto at = taken.find(prefix);
    if (at == taken.end()) at = taken.emplace(std::string(prefix), std::set<std::uint32_t>{}).first;
    at->second.insert(number);
    c.designator = fixed;
    if (part_order) numbered[i].number = number;
  }
  std::vector<Cursor> cursors;
  // Each first letter's cursor last found (its place plus one; 0: none),
  // tried before the list is searched: parts of a kind seldom come in runs
  // (a block's parts mix their kinds), but one letter seldom starts two
  // prefixes.
  std::array<std::uint32_t, 256> by_letter{};
  for (std::size_t i = 0; i < n; ++i) {
    ExpandedPart& c = ex.components[i];
    // A fixed part is only placed among its prefix's, for the order.
    const bool fixed = any_given && !c.designator.empty();
    if (fixed && !part_order) continue;
    const std::string_view prefix = prefix_of(c);
    std::uint32_t& hint = by_letter[prefix.empty() ? 0 : static_cast<unsigned char>(prefix[0])];
    std::size_t at = hint - 1;
    if (hint == 0 || !same_prefix(cursors[at].prefix, prefix)) {
      at = 0;
      while (at < cursors.size() && !same_prefix(cursors[at].prefix, prefix)) ++at;
      if (at == cursors.size()) {
        const auto fixed_numbers = taken.empty() ? taken.end() : taken.find(prefix);
        cursors.push_back(
            {prefix, 0, fixed_numbers == taken.end() ? nullptr : &fixed_numbers->second});
      }
      hint = static_cast<std::uint32_t>(at + 1);
    }
    Cursor* const cursor = &cursors[at];
    if (part_order) numbered[i].cursor = static_cast<std::uint32_t>(at);
    if (fixed) continue;
    // Pass 2 only takes numbers at its cursor, so the lowest free one never
    // moves down: each prefix keeps a cursor that steps over the fixed ones.
    std::uint32_t& next = cursor->next;
    if (next == 0) next = 1;
    if (cursor->fixed) {
      while (cursor->fixed->contains(next)) ++next;
    }
    if (part_order) numbered[i].number = next;
    char* const digits = cursor->digits;
    if (cursor->shown != next) {
      cursor->count = static_cast<std::uint8_t>(
          std::to_chars(digits, digits + sizeof cursor->digits, next).ptr - digits);
      cursor->shown = next;
    }
    // The prefix and the number written whole into the sized text. The
    // operation may be handed more room than was asked for (the library
    // rounds a short text's growth up), so the text's own size is returned.
    const std::size_t count = cursor->count;
    const std::size_t size = prefix.size() + count;
    c.designator.resize_and_overwrite(size, [&](char* at, std::size_t) {
      kv_json::copy_few(at, prefix.data(), prefix.size());
      kv_json::copy_short(at + prefix.size(), digits, count);
      return size;
    });
    ++next;
    // The next number's digits; past a run of nines it takes one more, and
    // is written afresh when asked for.
    std::size_t k = count;
    while (k > 0 && digits[k - 1] == '9') digits[--k] = '0';
    if (k == 0) {
      cursor->shown = 0;
    } else {
      ++digits[k - 1];
      cursor->shown = next;
    }
  }
  if (part_order) {
    *part_order = {};
    if (!order_by_designators(cursors, numbered, !taken.empty(), *part_order)) *part_order = {};
  }
  // The map is filled in the walk's order backwards, each entry placed
  // before the first: one comparison of paths an entry, where one placed
  // after the last takes two. The walk gives path order but where an id
  // holds a byte below '/', and then an entry only misses its hint. A map
  // with fewer entries than parts met two on one path (a part whose id is a
  // block part's path), or one part twice: it is filled again from the paths
  // sorted, where the later part on a path is known.
  std::vector<std::size_t> order;
  std::map<std::string, std::string> out;
  if (parts_in_path_order(ex, order)) {
    for (auto p = order.rbegin(); p != order.rend(); ++p) {
      // The designator is copied in after, by the short copy, where making
      // it with the key would call out to the library's copy.
      const std::string_view designator = ex.components[*p].designator;
      auto at =
          out.emplace_hint(out.begin(), std::piecewise_construct,
                           std::forward_as_tuple(PathKey{ex.components[*p].path}), std::tuple<>());
      at->second.resize_and_overwrite(designator.size(), [&](char* to, std::size_t) {
        kv_json::copy_few(to, designator.data(), designator.size());
        return designator.size();
      });
    }
    if (out.size() == n) return out;
    out.clear();
  }
  order = parts_sorted_by_path(ex);
  for (std::size_t k = 0; k < order.size(); ++k) {
    const ExpandedPart& c = ex.components[order[k]];
    // Of two parts on one path the later one's designator stands.
    if (k + 1 < order.size() && ex.components[order[k + 1]].path == c.path) continue;
    out.emplace_hint(out.end(), c.path, c.designator);
  }
  return out;
}

PartOrder order_parts(const Expansion& ex, PartOrder made) {
  if (made.parts_by_rank.size() == ex.components.size() &&
      made.part_rank.size() == ex.components.size()) {
    return made;
  }
  return order_parts(ex);
}

}  // namespace kv_circuit
