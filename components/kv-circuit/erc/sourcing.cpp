// The purchasing risks of the fitted parts, the last family of the check:
// parts their maker has ended or no longer recommends, and parts bought by
// value for which the library's own offers hold nothing that meets the
// ratings. Both are grouped first, so one finding covers every component of
// a part (or of a part, value and package), and the order of the findings
// follows the group keys, never the order the components were met.
#include <algorithm>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kv-circuit/erc/keyed.hpp"
#include "kv-circuit/erc/mod.hpp"
#include "kv-circuit/erc/shared.hpp"
#include "kv-circuit/text.hpp"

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

void check_lifecycle(const ErcContext& ctx, Findings& findings) {
  std::map<std::string, std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < ctx.expansion.components.size(); ++i) {
    const ExpandedPart& c = ctx.expansion.components[i];
    if (c.library_part == nullptr || c.dnp) continue;
    const auto& lifecycle = c.library_part->part.lifecycle;
    if (!lifecycle || lifecycle->status == LifecycleStatus::active) continue;
    groups[c.part].push_back(i);
  }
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
    for (std::string& p : paths) f.places.push_back(Place{std::move(p), std::nullopt, std::nullopt});
    findings.push(std::move(f));
  }
}

void check_offers(const ErcContext& ctx, Findings& findings) {
  // The part and package names and nearly every value's text live in the
  // expansion and the library, so the key holds views of them; views order
  // by bytes, as the strings do. A value text made here is kept beside the
  // table. Parts are grouped through a hash table and the few groups then put
  // in key order.
  using Key = std::tuple<std::string_view, std::string_view, std::string_view>;
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
      std::size_t v = text_hash(std::get<0>(k));
      v = v * 1000003u ^ text_hash(std::get<1>(k));
      return v * 1000003u ^ text_hash(std::get<2>(k));
    }
  };
  std::unordered_map<Key, std::vector<std::size_t>, KeyHash> found;
  // The group the last part went to; table entries never move.
  std::pair<const Key, std::vector<std::size_t>>* last = nullptr;
  std::deque<std::string> made;  // stable addresses for the views
  auto value_view = [&](const ExpandedPart& c) -> std::string_view {
    if (c.parsed && c.parsed_text) return *c.parsed_text;
    if (!c.parsed) return c.value ? std::string_view(*c.value) : std::string_view();
    return made.emplace_back(c.parsed->fmt());
  };
  for (std::size_t i = 0; i < ctx.expansion.components.size(); ++i) {
    const ExpandedPart& c = ctx.expansion.components[i];
    if (!c.fitted() || c.lcsc || c.mpn || c.manufacturer) continue;
    if (!c.library_part->part.value) continue;
    if (i < ctx.sourcing.size() && ctx.sourcing[i].lcsc) continue;
    const std::string_view package = c.package ? std::string_view(c.package->name) : "";
    // Parts of one kind often follow each other (a block's capacitors): the
    // last group is tried before the table, which then hashes fewer keys.
    const Key key{c.part, value_view(c), package};
    if (last == nullptr || last->first != key) last = &*found.try_emplace(key).first;
    last->second.push_back(i);
  }
  std::vector<std::pair<Key, std::vector<std::size_t>>> groups(
      std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  std::sort(groups.begin(), groups.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [key, group] : groups) {
    const auto& [part, value, package] = key;
    std::vector<std::string> paths = component_paths(ctx, group);
    const std::string& name = ctx.expansion.components[group.front()].library_part->part.name;
    std::string description = name;
    description.append(" ").append(value).append(" (").append(package).append(")");
    const std::string listed = join_and_quoted(paths, 6);
    const std::string subject =
        std::string(part) + "." + to_snake_id(value) + "." + to_snake_id(package);
    std::string message =
        "The library's own choices have no LCSC part for " + description +
        " that meets its ratings (this check doesn't search JLCPCB's catalog), so the BOM leaves " +
        listed + " to the fab's part matching; to choose one, give " +
        (group.size() == 1 ? "it" : "them") +
        " a `sourcing` with an LCSC number: a catalog part the Library search finds (with Online "
        "part lookups on, it searches JLCPCB's catalog), or one chosen in the BOM tab";
    Finding f = Finding::make("erc.sourcing", subject, Severity::info, std::move(message));
    // Each place added in place: a group may hold hundreds of parts, and the
    // paths are not needed after the message.
    f.places.reserve(paths.size());
    for (std::string& p : paths) f.places.push_back(Place{std::move(p), std::nullopt, std::nullopt});
    findings.push(std::move(f).with_prompt(
        "Search for " + description +
        " with `search_library` and set the LCSC number of a catalog hit whose value, package and "
        "ratings match as `sourcing.lcsc` on " +
        listed +
        "; don't make one up. If no search finds one, say what the searches covered (their "
        "`catalogSearched`), never that LCSC has none: the user can choose one in the BOM tab."));
  }
}

}  // namespace

void check_sourcing(const ErcContext& context, Findings& findings) {
  check_lifecycle(context, findings);
  check_offers(context, findings);
}

}  // namespace kv_circuit
