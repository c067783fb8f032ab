// Findings: every problem a circuit build meets, with where it points, the
// repair it offers and the waiver that covers it; the accumulator of one
// build and the waiver pass that ends it.
//
//   findings.push(kv_circuit::Finding::make("erc.part.unknown", "r1", Severity::error, msg)
//                     .with_part("r1").with_prompt("Find the part ..."));
//   auto list = kv_circuit::apply_waivers(std::move(findings), design.checks.waived);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "kv-json/value.hpp"

namespace kv_model {
struct Design;
struct Waiver;
}  // namespace kv_model

namespace kv_circuit {

enum class Severity : std::uint8_t { error, warning, info };
std::string_view severity_name(Severity severity);

struct Place {
  // Provided, as Finding's is: a place made empty (emplace_back, a list made
  // to a size) has each member constructed once instead of the whole record
  // zeroed first.
  Place() noexcept {}
  Place(std::optional<std::string> part, std::optional<std::string> pin,
        std::optional<std::string> net) noexcept
      : part(std::move(part)), pin(std::move(pin)), net(std::move(net)) {}

  std::optional<std::string> part;
  std::optional<std::string> pin;
  std::optional<std::string> net;
  friend bool operator==(const Place&, const Place&) = default;
};

struct PromptFix {
  std::string prompt;
};
struct ChangesFix {
  std::string label;
  kv_json::Object changes;  // a partial change record, members in insertion order
};
using Fix = std::variant<PromptFix, ChangesFix>;

struct Finding {
  // Provided, so a finding made empty in the list (Findings::add) has each
  // member constructed once instead of the whole record zeroed first.
  Finding() noexcept {}

  std::string id;
  std::string rule;
  Severity severity = Severity::error;
  std::string message;
  std::vector<Place> places;
  std::optional<Fix> fix;
  std::vector<ChangesFix> alternatives;
  std::optional<std::string> waived;

  // The id is the rule, or the rule, "." and the subject; the message gets a
  // final "." unless it already ends in ".", "!" or "?".
  static Finding make(std::string_view rule, std::string_view subject, Severity severity,
                      std::string message);
  Finding with_net(std::string_view net) &&;
  Finding with_pin(std::string_view part, std::string_view pin,
                   std::optional<std::string_view> net = std::nullopt) &&;
  Finding with_part(std::string_view part) &&;
  Finding with_prompt(std::string prompt) &&;
  Finding with_changes(std::string label, kv_json::Object changes) &&;
  Finding with_changes_str(std::string_view label, kv_json::Object changes) &&;
  Finding with_alternative(std::string label, kv_json::Object changes) &&;
  Finding with_alternative_str(std::string_view label, kv_json::Object changes) &&;
};

// The findings of one build in the order added; the first of an id stays.
class Findings {
 public:
  // A finding handed over is moved into the list once; a copy is made only
  // of one the caller keeps.
  void push(Finding&& finding);
  void push(const Finding& finding) { push(Finding(finding)); }
  // Finding::make's finding, made where the list keeps it rather than moved
  // in: the caller adds its places and fix through the pointer. Null when a
  // finding of that id is already listed, and then nothing is added.
  Finding* add(std::string_view rule, std::string_view subject, Severity severity,
               std::string message);
  // As add, with the message's `size` bytes written by `write(char* out)`
  // straight into the finding's own text: a message made for the one finding
  // is then neither made beside it and moved in nor made at all when the id
  // is already listed.
  template <class Write>
  Finding* add_written(std::string_view rule, std::string_view subject, Severity severity,
                       std::size_t size, Write&& write) {
    Finding* f = claim(rule, subject, severity);
    if (f) {
      f->message.resize_and_overwrite(size, [&](char* out, std::size_t) {
        write(out);
        return size;
      });
      close_message(f->message);
    }
    return f;
  }
  // The message gets a final "." unless it already ends in ".", "!" or "?".
  // The last byte decides: a multi-byte character never ends in an ASCII byte.
  static void close_message(std::string& message) {
    const bool closed = !message.empty() &&
                        (message.back() == '.' || message.back() == '!' || message.back() == '?');
    if (!closed) message += '.';
  }
  // Room for `count` findings in all, so neither the list nor the id table
  // grows while they are added.
  void reserve(std::size_t count);
  // Whether a finding of this id is listed here.
  bool contains(std::string_view id) const;
  // The findings of `later` moved to the end in their order, those of an id
  // already listed here left out.
  void append(Findings&& later);
  const std::vector<Finding>& list() const noexcept { return list_; }
  std::vector<Finding>& list() noexcept { return list_; }
  // The findings out; the list is left empty, its id table too.
  std::vector<Finding> take() && {
    slots_.clear();
    return std::exchange(list_, {});
  }

 private:
  // Eight bytes a slot: the table of a large build's findings is probed once
  // for each finding added, at random, so its size is its cost in cache
  // misses. The low 32 bits of the id's hash both place the slot and screen
  // the ids compared; no list holds 2^32 findings.
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t position = 0;  // in list_, plus one; 0: a free slot
  };
  // The finding of that id, listed with its rule and severity and an empty
  // message; null, adding nothing, when the id is already listed.
  Finding* claim(std::string_view rule, std::string_view subject, Severity severity);
  // The id's slot, or the free slot its position goes in (position 0).
  Slot* probe(std::string_view id, std::size_t hash);
  bool has(std::string_view id, std::size_t hash) const;
  void grow_slots(std::size_t count);
  std::vector<Finding> list_;
  // Each finding's position under its id's hash, open addressing over a
  // power-of-two table at most half full: the first of an id is found
  // without a second copy of every id or a node per finding.
  std::vector<Slot> slots_;
};

// Marks waived findings, reports unused "erc." waivers and sorts the list by
// severity, then id bytes, stably.
std::vector<Finding> apply_waivers(Findings findings, const std::vector<kv_model::Waiver>& waivers);

// A design read without its checks can name a part, block or net in a way no
// change can (a block called "!"); a fix naming one could never be applied, so
// for such a design every offered change the change reader refuses is dropped.
void drop_unreadable_fixes(const kv_model::Design& design, std::vector<Finding>& findings);
// Whether the design names a part, block or net so: only then can
// drop_unreadable_fixes drop anything. It reads the design alone, so a build
// asks it beside its other stages.
bool holds_unreadable_names(const kv_model::Design& design);

// Stable order by severity and id bytes: the positions are sorted by keys
// made from the ids' bytes, and each finding then moves once into place.
void order_findings(std::vector<Finding>& findings);

// The ordered-insert of a change record member: a present key keeps its place
// and gets the new value. Gives the member's position and the value it held.
struct JsonMapInsert {
  std::size_t position = 0;
  std::optional<kv_json::Value> previous;
};
JsonMapInsert json_map_insert_circuit(kv_json::Object& object, std::string_view key,
                                      kv_json::Value value);

kv_json::Value place_to_value(const Place& place);
kv_json::Value fix_to_value(const Fix& fix);
kv_json::Value finding_to_value(const Finding& finding);

}  // namespace kv_circuit
