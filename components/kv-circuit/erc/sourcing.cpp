// The purchasing risks of the fitted parts, the last family of the check:
// parts their maker has ended or no longer recommends, and parts bought by
// value for which the library's own offers hold nothing that meets the
// ratings. Both are grouped first, so one finding covers every component of
// a part (or of a part, value and package), and the order of the findings
// follows the group keys, never the order the components were met.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kv-circuit/erc/keyed.hpp"
#include "kv-circuit/erc/mod.hpp"
#include "kv-circuit/erc/shared.hpp"
#include "kv-circuit/name_keys.hpp"
#include "kv-circuit/text.hpp"
#include "kv-json/short_text.hpp"

namespace kv_circuit {

namespace {

using kv_library::LifecycleStatus;

std::string trimmed_note(std::string_view note) {
  constexpr std::string_view space = " \t\n\r\f\v";
  const std::size_t first = note.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  note = note.substr(first, note.find_last_not_of(space) - first + 1);
  while (!note.empty() && note.back() == '.') note.remove_suffix(1);
  return std::string(note);
}

// The parts their maker has ended or no longer recommends, grouped by part name.
using AgedParts = std::map<std::string, std::vector<std::size_t>>;

void report_lifecycle(const ErcContext& ctx, const AgedParts& groups, Findings& findings) {
  for (const auto& [part, group] : groups) {
    const kv_library::Part& lib = ctx.expansion.components[group.front()].library_part->part;
    const kv_library::Lifecycle& life = *lib.lifecycle;
    const bool eol = life.status == LifecycleStatus::eol;
    std::vector<std::string> paths = component_paths(ctx, group);
    std::string message = join_and_quoted(paths, 4) + " (" + lib.name + ") " +
                          (group.size() == 1 ? "is" : "are") + " " +
                          (eol ? "at end of life" : "not recommended for new designs") + " per " +
                          (lib.manufacturer ? *lib.manufacturer : std::string("its maker"));
    if (life.since) message += " since " + *life.since;
    message += eol ? ": fine for prototypes while stock lasts; for a product, plan on another part."
                   : ": fine for prototypes; for a product, prefer a current part.";
    if (life.note) message += " " + trimmed_note(*life.note) + ".";
    Finding f = Finding::make("erc.lifecycle", part, Severity::info, std::move(message));
    f.places.reserve(paths.size());
    for (std::string& p : paths)
      f.places.push_back(Place{std::move(p), std::nullopt, std::nullopt});
    findings.push(std::move(f));
  }
}

// The parts bought by value that the library's offers leave without an LCSC
// number, grouped by (part, value text, package name). The part and package
// names and nearly every value's text live in the expansion and the library,
// so the key holds views of them; views order by bytes, as the strings do. A
// value text made here is kept beside the table. Parts are grouped through a
// hash table that numbers each key at its first sighting; the few groups are
// then put in key order.
class OfferGroups {
 public:
  // Room for every component, each written as it joins.
  explicit OfferGroups(std::size_t components)
      : members_(std::make_unique_for_overwrite<Member[]>(components)) {}

  // Component i, one to report, joins its group. Inlined in the walk over
  // the components: most of them come here, and a call costs a third of it.
  [[gnu::always_inline]] void add(std::size_t i, const ExpandedPart& c) {
    // The package's name is read only for a key the table decides.
    const auto package = [&c] { return c.package ? std::string_view(c.package->name) : ""; };
    std::size_t group;
    if (c.parsed && c.parsed_text) {
      // A block's parts of one value often come in a row: the last such
      // part's group is tried before the table, on the same terms.
      if (c.library_part == last_.part && c.package == last_.package &&
          c.parsed_text.get() == last_.value &&
          same_text(std::get<0>(*keys_[last_.group]), c.part)) {
        group = last_.group;
      } else {
        Shortcut& slot = shortcut_slot(c.library_part, c.package, c.parsed_text.get(), 0);
        if (slot.part != nullptr && same_text(std::get<0>(*keys_[slot.group]), c.part)) {
          group = slot.group;
        } else {
          group = group_of(Key{c.part, *c.parsed_text, package()});
          if (slot.part == nullptr) {
            remember(slot, {c.library_part, c.package, c.parsed_text.get(), 0, group});
          }
        }
        last_ = {c.library_part, c.package, c.parsed_text.get(), 0, group};
      }
    } else if (!c.parsed) {
      const std::string_view value = c.value ? std::string_view(*c.value) : std::string_view();
      const std::size_t written = text_hash(value);
      Shortcut& slot = shortcut_slot(c.library_part, c.package, nullptr, written);
      if (slot.part != nullptr && same_text(std::get<0>(*keys_[slot.group]), c.part) &&
          same_text(std::get<1>(*keys_[slot.group]), value)) {
        group = slot.group;
      } else {
        group = group_of(Key{c.part, value, package()});
        if (slot.part == nullptr)
          remember(slot, {c.library_part, c.package, nullptr, written, group});
      }
    } else {
      group = group_of(Key{c.part, made_.emplace_back(c.parsed->fmt()), package()});
    }
    // The components arrive in order, so each is linked behind its group's
    // last: the groups' lists come out in component order without a sort.
    const std::size_t at = joined_++;
    members_[at] = {i, NONE};
    Members& list = groups_[group];
    if (list.size++ == 0) {
      list.first = at;
    } else {
      members_[list.last].next = at;
    }
    list.last = at;
  }

  void report(const ErcContext& ctx, Findings& findings) const;

 private:
  using Key = std::tuple<std::string_view, std::string_view, std::string_view>;
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
      std::size_t v = text_hash(std::get<0>(k));
      v = v * 1000003u ^ text_hash(std::get<1>(k));
      return v * 1000003u ^ text_hash(std::get<2>(k));
    }
  };
  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);
  // A group's components: the first and last of its chain through members_.
  struct Members {
    std::size_t first = NONE;
    std::size_t last = NONE;
    std::size_t size = 0;
  };
  struct Member {
    std::size_t component;
    std::size_t next;  // the group's next member, NONE after its last
  };

  std::size_t group_of(const Key& key) {
    const auto [it, fresh] = found_.try_emplace(key, keys_.size());
    if (fresh) {
      keys_.push_back(&it->first);
      groups_.emplace_back();
    }
    return it->second;
  }

  // The expansion shares one value text among the parts written with the
  // same value, and one package record among the parts on a package, so a
  // part whose library part, package and value text are those of one seen
  // before goes to that part's group once its part name matches: three
  // addresses are hashed instead of three texts. A value kept as written (an
  // LED's colour) is each part's own text, so its bytes are hashed in place
  // of its address and compared with the group's. The texts' table still
  // decides for every first sighting, so equal texts at other addresses
  // still meet.
  struct Shortcut {
    const kv_library::LibraryPart* part = nullptr;  // null: a free slot
    const kv_library::Resolved* package = nullptr;
    const std::string* value = nullptr;  // null for a value kept as written
    std::size_t written = 0;             // the hash of a value kept as written
    std::size_t group = 0;
  };

  Shortcut& shortcut_slot(const kv_library::LibraryPart* part, const kv_library::Resolved* package,
                          const std::string* value, std::size_t written) {
    std::uint64_t h = reinterpret_cast<std::uintptr_t>(part) * 0x9e3779b97f4a7c15ull;
    h ^= reinterpret_cast<std::uintptr_t>(package) * 0xff51afd7ed558ccdull;
    h ^= (reinterpret_cast<std::uintptr_t>(value) ^ written) * 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 29;
    const std::size_t mask = shortcut_mask_;
    for (std::size_t at = h & mask;; at = (at + 1) & mask) {
      Shortcut& s = shortcuts_[at];
      if (s.part == nullptr ||
          (s.part == part && s.package == package && s.value == value && s.written == written)) {
        return s;
      }
    }
  }

  void remember(Shortcut& slot, const Shortcut& made) {
    slot = made;
    if (++shortcuts_used_ * 2 <= shortcuts_.size()) return;
    std::vector<Shortcut> old(shortcuts_.size() * 2);
    old.swap(shortcuts_);
    shortcut_mask_ = shortcuts_.size() - 1;
    for (const Shortcut& s : old) {
      if (s.part != nullptr) shortcut_slot(s.part, s.package, s.value, s.written) = s;
    }
  }

  std::unordered_map<Key, std::size_t, KeyHash> found_;  // key -> group number
  std::vector<const Key*> keys_;                         // by group number
  std::vector<Members> groups_;                          // by group number
  std::unique_ptr<Member[]> members_;                    // in component order
  std::size_t joined_ = 0;                               // members_ written
  std::deque<std::string> made_;                         // stable addresses for the views
  std::vector<Shortcut> shortcuts_ = std::vector<Shortcut>(64);
  std::size_t shortcut_mask_ = 63;  // the table's size less one, a power of two
  std::size_t shortcuts_used_ = 0;
  Shortcut last_;
};

void OfferGroups::report(const ErcContext& ctx, Findings& findings) const {
  if (joined_ == 0) return;
  std::vector<std::size_t> order(keys_.size());
  for (std::size_t g = 0; g < order.size(); ++g) order[g] = g;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return *keys_[a] < *keys_[b]; });
  // The message shows the first few paths of a group and counts the rest
  // (the join reads no item past its limit), so only those are written; the
  // list is as long as the largest group, and each group's view of it as
  // long as the group.
  constexpr std::size_t listed_paths = 6;
  std::size_t largest = 0;
  for (const Members& list : groups_) largest = std::max(largest, list.size);
  std::vector<std::string_view> paths(largest);
  const std::span<const ExpandedPart> components = ctx.expansion.components;
  for (const std::size_t g : order) {
    const auto& [part, value, package] = *keys_[g];
    const Members& group = groups_[g];
    std::size_t at = group.first;
    for (std::size_t k = 0; k < std::min(group.size, listed_paths); ++k) {
      paths[k] = components[members_[at].component].path;
      at = members_[at].next;
    }
    const std::string& name = components[members_[group.first].component].library_part->part.name;
    std::string description = name;
    description.append(" ").append(value).append(" (").append(package).append(")");
    const std::string listed =
        join_and_quoted_str(std::span(paths.data(), group.size), listed_paths);
    std::string subject(part);
    subject.append(".").append(to_snake_id(value)).append(".").append(to_snake_id(package));
    std::string message;
    message.reserve(512 + description.size() + listed.size());
    message.append("The library's own choices have no LCSC part for ")
        .append(description)
        .append(
            " that meets its ratings (this check doesn't search JLCPCB's catalog), so the BOM "
            "leaves ")
        .append(listed)
        .append(" to the fab's part matching; to choose one, give ")
        .append(group.size == 1 ? "it" : "them")
        .append(
            " a `sourcing` with an LCSC number: a catalog part the Library search finds (with "
            "Online part lookups on, it searches JLCPCB's catalog), or one chosen in the BOM "
            "tab");
    // Made where the list keeps it, each place written once: a group may hold
    // hundreds of parts, so the list is made at its size and then filled,
    // with no test for room on each.
    Finding* f = findings.add("erc.sourcing", subject, Severity::info, std::move(message));
    if (f == nullptr) continue;
    f->places = std::vector<Place>(group.size);
    std::size_t k = group.first;
    for (Place& place : f->places) {
      kv_json::fill_text(place.part.emplace(), components[members_[k].component].path);
      k = members_[k].next;
    }
    std::string prompt;
    prompt.reserve(512 + description.size() + listed.size());
    prompt.append("Search for ")
        .append(description)
        .append(
            " with `search_library` and set the LCSC number of a catalog hit whose value, "
            "package and ratings match as `sourcing.lcsc` on ")
        .append(listed)
        .append(
            "; don't make one up. If no search finds one, say what the searches covered (their "
            "`catalogSearched`), never that LCSC has none: the user can choose one in the BOM "
            "tab.");
    f->fix = PromptFix{std::move(prompt)};
  }
}

}  // namespace

// One walk over the components serves both checks: they read the same
// fields of each part first, and the lifecycle findings still come first.
void check_sourcing(const ErcContext& context, Findings& findings) {
  AgedParts aged;
  // Views of the parts and their sourcing, whose sizes are read once.
  const std::span<const ExpandedPart> components = context.expansion.components;
  const std::span<const ComponentSourcing> sourcing = context.sourcing;
  OfferGroups offers(components.size());
  for (std::size_t i = 0; i < components.size(); ++i) {
    const ExpandedPart& c = components[i];
    if (!c.fitted()) continue;
    const kv_library::Part& lib = c.library_part->part;
    if (lib.lifecycle && lib.lifecycle->status != LifecycleStatus::active)
      aged[c.part].push_back(i);
    if (c.lcsc || c.mpn || c.manufacturer || !lib.value) continue;
    if (i < sourcing.size() && sourcing[i].lcsc) continue;
    offers.add(i, c);
  }
  report_lifecycle(context, aged, findings);
  offers.report(context, findings);
}

}  // namespace kv_circuit
