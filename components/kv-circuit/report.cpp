#include "kv-circuit/report.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "kv-circuit/erc/keyed.hpp"
#include "kv-circuit/flatten.hpp"
#include "kv-circuit/name_keys.hpp"
#include "kv-json/short_text.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/design.hpp"
#include "kv-model/ids.hpp"
#include "kv-model/schematic.hpp"

namespace kv_circuit {

std::string_view severity_name(Severity severity) {
  switch (severity) {
    case Severity::error:
      return "error";
    case Severity::warning:
      return "warning";
    case Severity::info:
      return "info";
  }
  return "error";
}

namespace {

[[gnu::always_inline]] inline void write_finding_id(std::string& id, std::string_view rule,
                                                    std::string_view subject) {
  const std::size_t size = rule.size() + (subject.empty() ? 0 : 1 + subject.size());
  id.resize_and_overwrite(size, [&](char* out, std::size_t) {
    kv_json::copy_few(out, rule.data(), rule.size());
    if (!subject.empty()) {
      out[rule.size()] = '.';
      kv_json::copy_few(out + rule.size() + 1, subject.data(), subject.size());
    }
    return size;
  });
}

std::string finding_id(std::string_view rule, std::string_view subject) {
  std::string id;
  write_finding_id(id, rule, subject);
  return id;
}

}  // namespace

Finding Finding::make(std::string_view rule, std::string_view subject, Severity severity,
                      std::string message) {
  Finding f;
  f.id = finding_id(rule, subject);
  f.rule.assign(rule);
  f.severity = severity;
  Findings::close_message(message);
  f.message = std::move(message);
  return f;
}

// Each place is made where the list keeps it, its texts copied in once.
Finding Finding::with_net(std::string_view net) && {
  places.emplace_back().net.emplace(net);
  return std::move(*this);
}

Finding Finding::with_pin(std::string_view part, std::string_view pin,
                          std::optional<std::string_view> net) && {
  Place& p = places.emplace_back();
  p.part.emplace(part);
  p.pin.emplace(pin);
  if (net) p.net.emplace(*net);
  return std::move(*this);
}

Finding Finding::with_part(std::string_view part) && {
  places.emplace_back().part.emplace(part);
  return std::move(*this);
}

Finding Finding::with_prompt(std::string prompt) && {
  fix = PromptFix{std::move(prompt)};
  return std::move(*this);
}

Finding Finding::with_changes(std::string label, kv_json::Object changes) && {
  fix = ChangesFix{std::move(label), std::move(changes)};
  return std::move(*this);
}

Finding Finding::with_changes_str(std::string_view label, kv_json::Object changes) && {
  fix = ChangesFix{std::string(label), std::move(changes)};
  return std::move(*this);
}

Finding Finding::with_alternative(std::string label, kv_json::Object changes) && {
  alternatives.push_back(ChangesFix{std::move(label), std::move(changes)});
  return std::move(*this);
}

Finding Finding::with_alternative_str(std::string_view label, kv_json::Object changes) && {
  alternatives.push_back(ChangesFix{std::string(label), std::move(changes)});
  return std::move(*this);
}

void Findings::grow_slots(std::size_t count) {
  std::size_t size = std::max<std::size_t>(64, slots_.size());
  while (count * 2 > size) size *= 2;
  if (size == slots_.size()) return;
  std::vector<Slot> grown(size);
  const std::size_t mask = grown.size() - 1;
  for (const Slot& s : slots_) {
    if (s.position == 0) continue;
    std::size_t i = s.hash & mask;
    while (grown[i].position != 0) i = (i + 1) & mask;
    grown[i] = s;
  }
  slots_ = std::move(grown);
}

void Findings::reserve(std::size_t count) {
  if (list_.capacity() < count) list_.reserve(count);
  grow_slots(count);
}

Findings::Slot* Findings::probe(std::string_view id, std::size_t hash) {
  if ((list_.size() + 1) * 2 > slots_.size()) grow_slots(list_.size() + 1);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (s.position == 0) return &s;
    if (s.hash == static_cast<std::uint32_t>(hash) && list_[s.position - 1].id == id) return &s;
  }
}

bool Findings::has(std::string_view id, std::size_t hash) const {
  if (slots_.empty()) return false;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.position == 0) return false;
    if (s.hash == static_cast<std::uint32_t>(hash) && list_[s.position - 1].id == id) return true;
  }
}

bool Findings::contains(std::string_view id) const {
  const std::size_t hash = text_hash(id);
  return has(id, hash);
}

void Findings::append(Findings&& later) {
  reserve(list_.size() + later.list_.size());
  for (Finding& f : later.list_) push(std::move(f));
  later.list_.clear();
  later.slots_.clear();
}

void Findings::push(Finding&& finding) {
  const std::size_t hash = text_hash(finding.id);
  Slot* slot = probe(finding.id, hash);
  if (slot->position != 0) return;
  *slot = {static_cast<std::uint32_t>(hash), static_cast<std::uint32_t>(list_.size() + 1)};
  list_.push_back(std::move(finding));
}

// Nearly every finding of a build comes through here: what it calls (the
// hash, the probe, the writes of the texts) is put inline.
[[gnu::flatten]] Finding* Findings::claim(std::string_view rule, std::string_view subject,
                                          Severity severity) {
  // The id is written straight into the finding that keeps it; a repeated id
  // (rare) takes the finding off again.
  Finding& f = list_.emplace_back();
  write_finding_id(f.id, rule, subject);
  const std::size_t hash = text_hash(f.id);
  Slot* slot = probe(f.id, hash);
  if (slot->position != 0) {
    list_.pop_back();
    return nullptr;
  }
  *slot = {static_cast<std::uint32_t>(hash), static_cast<std::uint32_t>(list_.size())};
  // The operation is handed the room made, which the library may round up
  // past what was asked for: the rule's own size is what is written.
  f.rule.resize_and_overwrite(rule.size(), [&](char* out, std::size_t) {
    kv_json::copy_few(out, rule.data(), rule.size());
    return rule.size();
  });
  f.severity = severity;
  return &f;
}

Finding* Findings::add(std::string_view rule, std::string_view subject, Severity severity,
                       std::string message) {
  Finding* f = claim(rule, subject, severity);
  if (f) {
    close_message(message);
    f->message = std::move(message);
  }
  return f;
}

namespace {

// A finding's place in its order, compared as one number: the rank of its
// start, a stretch of its id and its position in the list, so that findings
// equal in those keep the order they were added in.
//
// The ids of one check share a long start ("erc.unverified."), which a
// comparison of whole ids would read again each time. So first the severity
// and the first 15 bytes of the id count as their rank among those of the
// list, followed by as many of the next bytes as the key has room for beside
// the rank and the position: a list of a few checks' thousands of findings
// has 14 of them, which tells nearly all of its ids apart in the one sort.
// Findings left equal in those are put in order again by the next eight bytes
// and then the length (up to the end of those bytes and one more: longer ones
// go on alike), those still equal and longer by the next eight bytes, and so
// on. Bytes past an id's end count as zero, so that among ids equal so far the
// shorter, which begins the longer, goes first.
using OrderKey = unsigned __int128;

// The later rounds' keys: 64 bits of id, 32 of length, 32 of position.
OrderKey order_key(std::uint64_t high, std::uint32_t low, std::size_t position) {
  return OrderKey{high} << 64 | OrderKey{low} << 32 | static_cast<std::uint32_t>(position);
}

constexpr std::size_t kRanked = 15;

struct Start {
  std::uint64_t first, second;  // severity and id bytes [0, 7), then bytes [7, 15)
  friend auto operator<=>(const Start&, const Start&) = default;
};

Start start_of(const Finding& f) {
  return {std::uint64_t{static_cast<std::uint8_t>(f.severity)} << 56 | text_word(f.id, 0) >> 8,
          text_word(f.id, 7)};
}

// Sorts keys [begin, end) and adds the runs of them equal above their
// positions' `shift` bits, of ids that go on (their length `longer`, when
// given, in the later rounds' keys).
void sort_keys(OrderKey* keys, std::size_t begin, std::size_t end, unsigned shift,
               std::optional<std::uint32_t> longer,
               std::vector<std::pair<std::size_t, std::size_t>>& runs) {
  std::sort(keys + begin, keys + end);
  // Two keys are equal above the positions when they differ below them alone.
  const OrderKey positions = OrderKey{1} << shift;
  for (std::size_t i = begin; i < end;) {
    std::size_t j = i + 1;
    while (j < end && (keys[j] ^ keys[i]) < positions) ++j;
    if (j - i > 1 && (!longer || static_cast<std::uint32_t>(keys[i] >> 32) == *longer)) {
      runs.emplace_back(i, j);
    }
    i = j;
  }
}

// The keys [begin, end) of one start made whole: its rank, the bytes kept of
// each and its position, in the halves of the key, where the shifts cost
// less than the compiler's of a whole key. `drop` is below 64 (see the
// caller), `rank_high` the rank's place in the high half and `kept_low` the
// bytes kept of the low half.
[[gnu::noinline]] void join_rank(OrderKey* keys, std::size_t begin, std::size_t end,
                                 std::uint64_t rank_high, std::uint64_t kept_low, unsigned drop) {
  for (std::size_t i = begin; i < end; ++i) {
    const auto high = static_cast<std::uint64_t>(keys[i] >> 64);
    const auto low = static_cast<std::uint64_t>(keys[i]) & kept_low;
    // The high half's bits that move down into the low half; two shifts, as
    // one of 64 bits (drop 0) is not defined.
    const std::uint64_t moved = high << 1 << (63 - drop);
    keys[i] = OrderKey{high >> drop | rank_high} << 64 | (low >> drop | moved | i);
  }
}

}  // namespace

// Flattened: the keys' sorts and the findings' moves are thousands of small
// calls, each costing about as much as its work.
KV_FLATTEN void order_findings(std::vector<Finding>& findings) {
  const std::size_t n = findings.size();
  if (n < 2) return;
  assert(n <= UINT32_MAX && "a position fits the key's 32 bits");
  // The keys are written whole before they are read, so the list is not
  // made zeroed first. They first hold each id's 16 bytes from kRanked on,
  // which the start's rank and the position then join.
  const std::unique_ptr<OrderKey[]> held_keys(new OrderKey[n]);
  OrderKey* const keys = held_keys.get();
  // The findings of one check follow each other: a start is looked up once
  // for a stretch of findings that share it, kept with its first position.
  std::vector<std::pair<std::size_t, Start>> stretches;
  for (std::size_t i = 0; i < n; ++i) {
    const Finding& f = findings[i];
    const Start start = start_of(f);
    if (i == 0 || start != stretches.back().second) stretches.emplace_back(i, start);
    keys[i] = OrderKey{text_word(f.id, kRanked)} << 64 | text_word(f.id, kRanked + 8);
  }
  std::vector<Start> distinct;
  distinct.reserve(stretches.size());
  for (const auto& stretch : stretches) distinct.push_back(stretch.second);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  // The first key's fields, low to high: the position, the id's bytes from
  // kRanked on, the rank. Positions and ranks below n <= 2^32 leave room for
  // at least 8 bytes and at most 15.
  const auto position_bits = static_cast<unsigned>(std::bit_width(n - 1));
  const auto rank_bits = static_cast<unsigned>(std::bit_width(distinct.size() - 1));
  const unsigned bytes = (128 - position_bits - rank_bits) / 8;
  const OrderKey position_mask = (OrderKey{1} << position_bits) - 1;
  // The later rounds' keys hold the position in their low 32 bits, and it is
  // below 2^position_bits: the one mask reads it off either kind of key.
  const auto position_of = [&](OrderKey key) {
    return static_cast<std::size_t>(key & position_mask);
  };
  // The bytes kept are the top ones of the 16, moved down onto the position:
  // by less than the rank's bits and a byte, as the bytes fill all but at most
  // seven bits beside the rank and the position. The high half is all kept.
  const unsigned drop = 128 - 8 * bytes - position_bits;
  assert(drop < rank_bits + 8 && drop < 64);
  const std::uint64_t kept_low = bytes == 8 ? 0 : ~std::uint64_t{0} << (128 - 8 * bytes);
  for (std::size_t s = 0; s < stretches.size(); ++s) {
    const auto& [begin, start] = stretches[s];
    const std::size_t end = s + 1 < stretches.size() ? stretches[s + 1].first : n;
    // One start takes no bits, and its fields below may fill the key.
    const auto r = static_cast<std::uint64_t>(
        std::lower_bound(distinct.begin(), distinct.end(), start) - distinct.begin());
    const std::uint64_t rank_high = rank_bits == 0 ? 0 : r << (64 - drop);
    join_rank(keys, begin, end, rank_high, kept_low, drop);
  }
  std::vector<std::pair<std::size_t, std::size_t>> runs, next;
  sort_keys(keys, 0, n, position_bits, std::nullopt, runs);
  for (std::size_t depth = kRanked + bytes; !runs.empty(); depth += 8) {
    const auto longer = static_cast<std::uint32_t>(std::min(depth + 9, std::size_t{UINT32_MAX}));
    next.clear();
    for (const auto& [begin, end] : runs) {
      for (std::size_t i = begin; i < end; ++i) {
        const std::size_t at = position_of(keys[i]);
        const std::string_view id = findings[at].id;
        const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(id.size(), longer));
        keys[i] = order_key(text_word(id, depth), length, at);
      }
      sort_keys(keys, begin, end, 32, longer, next);
    }
    runs.swap(next);
  }
  // Each finding moves once, along the cycles of the order, into a slot whose
  // finding has moved on already; no second list of findings is made. A slot
  // moved from is made anew rather than assigned to, which costs less.
  static_assert(std::is_nothrow_move_constructible_v<Finding>);
  for (std::size_t i = 0; i < n; ++i) {
    if (position_of(keys[i]) == i) continue;
    Finding held = std::move(findings[i]);
    std::size_t slot = i;
    for (std::size_t from = position_of(keys[slot]); from != i; from = position_of(keys[slot])) {
      keys[slot] = slot;
      std::destroy_at(&findings[slot]);
      std::construct_at(&findings[slot], std::move(findings[from]));
      slot = from;
    }
    keys[slot] = slot;
    std::destroy_at(&findings[slot]);
    std::construct_at(&findings[slot], std::move(held));
  }
}

std::vector<Finding> apply_waivers(Findings findings,
                                   const std::vector<kv_model::Waiver>& waivers) {
  // The first finding of each id, by position: the same answer as a scan of
  // the list, without its cost for a thousand waivers over a thousand findings.
  std::unordered_map<std::string, std::size_t> first;
  auto index_from = [&](std::size_t from) {
    const auto& list = findings.list();
    for (std::size_t i = from; i < list.size(); ++i) first.try_emplace(list[i].id, i);
  };
  if (!waivers.empty()) index_from(0);
  for (const kv_model::Waiver& waiver : waivers) {
    if (auto hit = first.find(waiver.id); hit != first.end()) {
      findings.list()[hit->second].waived = waiver.note;
      continue;
    }
    if (!waiver.id.starts_with("erc.")) continue;
    kv_json::Array ids;
    ids.emplace_back(waiver.id);
    kv_json::Object checks;
    checks.insert("removeWaived", kv_json::Value(std::move(ids)));
    kv_json::Object changes;
    changes.insert("checks", kv_json::Value(std::move(checks)));
    const std::size_t before = findings.list().size();
    findings.push(Finding::make("erc.waiver.unused", waiver.id, Severity::info,
                                "The waiver for `" + waiver.id +
                                    "` matches no finding any more; remove it from "
                                    "`checks.waived`")
                      .with_changes_str("Remove the waiver", std::move(changes)));
    index_from(before);
  }
  std::vector<Finding> out = std::move(findings).take();
  order_findings(out);
  return out;
}

JsonMapInsert json_map_insert_circuit(kv_json::Object& object, std::string_view key,
                                      kv_json::Value value) {
  const std::size_t at = object.index_of(key);
  if (at < object.size()) {
    JsonMapInsert out{at, std::move(object.value_at(at))};
    object.value_at(at) = std::move(value);
    return out;
  }
  object.insert(key, std::move(value));
  return {at, std::nullopt};
}

// The records below are written once for circuit.json: their keys are
// distinct by construction, so each is made as one list of members of the
// size it ends at, without a lookup or a regrowth per key.
kv_json::Value place_to_value(const Place& place) {
  std::vector<kv_json::Member> m;
  m.reserve(std::size_t{place.part.has_value()} + place.pin.has_value() + place.net.has_value());
  if (place.part) m.emplace_back("part", kv_json::Value(*place.part));
  if (place.pin) m.emplace_back("pin", kv_json::Value(*place.pin));
  if (place.net) m.emplace_back("net", kv_json::Value(*place.net));
  return kv_json::Value(kv_json::Object::from_distinct(std::move(m)));
}

kv_json::Value fix_to_value(const Fix& fix) {
  std::vector<kv_json::Member> m;
  if (const auto* p = std::get_if<PromptFix>(&fix)) {
    m.reserve(2);
    m.emplace_back("kind", kv_json::Value("prompt"));
    m.emplace_back("prompt", kv_json::Value(p->prompt));
  } else {
    const auto& c = std::get<ChangesFix>(fix);
    m.reserve(3);
    m.emplace_back("kind", kv_json::Value("changes"));
    m.emplace_back("label", kv_json::Value(c.label));
    m.emplace_back("changes", kv_json::Value(c.changes));
  }
  return kv_json::Value(kv_json::Object::from_distinct(std::move(m)));
}

namespace {

kv_json::Value changes_fix_to_value(const ChangesFix& c) {
  std::vector<kv_json::Member> m;
  m.reserve(3);
  m.emplace_back("kind", kv_json::Value("changes"));
  m.emplace_back("label", kv_json::Value(c.label));
  m.emplace_back("changes", kv_json::Value(c.changes));
  return kv_json::Value(kv_json::Object::from_distinct(std::move(m)));
}

}  // namespace

kv_json::Value finding_to_value(const Finding& finding) {
  std::vector<kv_json::Member> m;
  m.reserve(4 + std::size_t{!finding.places.empty()} + finding.fix.has_value() +
            !finding.alternatives.empty() + finding.waived.has_value());
  m.emplace_back("id", kv_json::Value(finding.id));
  m.emplace_back("rule", kv_json::Value(finding.rule));
  m.emplace_back("severity", kv_json::Value(severity_name(finding.severity)));
  m.emplace_back("message", kv_json::Value(finding.message));
  if (!finding.places.empty()) {
    kv_json::Array places;
    places.reserve(finding.places.size());
    for (const Place& p : finding.places) places.push_back(place_to_value(p));
    m.emplace_back("places", kv_json::Value(std::move(places)));
  }
  if (finding.fix) m.emplace_back("fix", fix_to_value(*finding.fix));
  if (!finding.alternatives.empty()) {
    kv_json::Array alts;
    alts.reserve(finding.alternatives.size());
    for (const ChangesFix& c : finding.alternatives) alts.push_back(changes_fix_to_value(c));
    m.emplace_back("alternatives", kv_json::Value(std::move(alts)));
  }
  if (finding.waived) m.emplace_back("waived", kv_json::Value(*finding.waived));
  return kv_json::Value(kv_json::Object::from_distinct(std::move(m)));
}

bool holds_unreadable_names(const kv_model::Design& design) {
  for (const kv_model::Part& p : design.parts) {
    if (!kv_model::is_valid_id(p.id)) return true;
  }
  for (const kv_model::Block& b : design.blocks) {
    if (!kv_model::is_valid_id(b.id)) return true;
  }
  for (const kv_model::DesignNet& n : design.nets) {
    const auto* named = std::get_if<kv_model::NamedNet>(&n);
    if (named && !kv_model::check_net_name(named->name)) return true;
  }
  return false;
}

namespace {

bool readable(const ChangesFix& fix) {
  return kv_model::parse_changes(kv_json::Value(fix.changes)).has_value();
}

}  // namespace

void drop_unreadable_fixes(const kv_model::Design& design, std::vector<Finding>& findings) {
  // A change goes when the design holds such names and the reader refuses
  // it; which of the two is asked first is a matter of cost only. Only a
  // design that skipped its checks can hold such names: the others pay for
  // one pass over their ids, not for reading every offered change, unless
  // there are only a few to read, which is then the cheaper test.
  constexpr std::size_t kFewChanges = 8;
  std::size_t offered = 0;
  for (const Finding& f : findings) {
    if (f.fix && std::holds_alternative<ChangesFix>(*f.fix)) ++offered;
    offered += f.alternatives.size();
  }
  if (offered == 0) return;
  if (offered <= kFewChanges) {
    bool refused = false;
    for (const Finding& f : findings) {
      if (f.fix) {
        if (const auto* c = std::get_if<ChangesFix>(&*f.fix); c && !readable(*c)) refused = true;
      }
      for (const ChangesFix& alt : f.alternatives) refused = refused || !readable(alt);
      if (refused) break;
    }
    if (!refused) return;
  }
  if (!holds_unreadable_names(design)) return;
  for (Finding& f : findings) {
    if (f.fix) {
      if (const auto* c = std::get_if<ChangesFix>(&*f.fix); c && !readable(*c)) f.fix.reset();
    }
    std::erase_if(f.alternatives, [](const ChangesFix& alt) { return !readable(alt); });
  }
}

}  // namespace kv_circuit
