// The change records that rule-check fixes carry: new two-pin parts, edits of
// a part entry, pins joined to nets, and the pin-map entries that keep a
// build's chosen microcontroller pins where a fix connects to them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "kv-circuit/erc/context.hpp"
#include "kv-circuit/erc/mod.hpp"
#include "kv-circuit/text.hpp"

namespace kv_circuit {

namespace {

using kv_json::Array;
using kv_json::Object;
using kv_json::Value;

// New ids leave room for a suffix within the design's 40-character limit.
constexpr std::size_t kIdCap = 36;

const DesignNetRecord* design_entry(const ErcContext& ctx, std::size_t net) {
  return first_design_entry(ctx, net);
}

Object named_net_record(const DesignNetRecord& entry, std::vector<std::string> pins) {
  Array list;
  list.reserve(pins.size());
  for (std::string& p : pins) list.emplace_back(std::move(p));
  Object net;
  net.insert("name", Value(entry.name));
  net.insert("pins", Value(std::move(list)));
  Object out;
  out.insert("nets", Value(Array{Value(std::move(net))}));
  return out;
}

void append_new(std::vector<std::string>& pins, std::string_view pin) {
  for (const std::string& p : pins) {
    if (p == pin) return;
  }
  pins.emplace_back(pin);
}

// The pin as the design's pin map writes it: its name, or "#" and its number
// when another pin of the part has the same name.
std::string pin_map_text(const ExpandedPart& c, std::size_t pin) {
  const std::string ref = c.pin_ref(pin);
  std::string_view rest = std::string_view(ref).substr(c.path.size());
  if (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  return std::string(rest);
}

}  // namespace

bool TakenIds::contains(const std::string& id) const {
  if (set_) return set_->contains(id);
  return std::binary_search(sorted_.begin(), sorted_.end(), std::string_view(id));
}

std::string ErcContext::unique_part_name(std::string_view base) const {
  std::string s = to_snake_id(base);
  // to_snake_id lowers every letter.
  if (s.empty() || s.front() < 'a' || s.front() > 'z') s = "x_" + s;
  // to_snake_id gives ASCII only, so a byte cut never splits a character.
  if (s.size() > kIdCap) s.resize(kIdCap);
  while (!s.empty() && s.back() == '_') s.pop_back();
  if (!ids.contains(s)) return s;
  for (std::size_t n = 2;; ++n) {
    std::string candidate = s + "_" + std::to_string(n);
    if (!ids.contains(candidate)) return candidate;
  }
}

Object ErcContext::part_change(std::size_t component, std::string_view key, Value value) const {
  if (component >= expansion.components.size()) {
    std::fputs("internal fault: rule check component index out of range\n", stderr);
    std::abort();
  }
  const ExpandedPart& c = expansion.components[component];
  Object out;
  bool whole = false;
  if (!c.block) {
    // The whole entry goes back so that applying the change, which replaces
    // the part entry, keeps every member the fix does not touch.
    for (const kv_model::Part& p : parts) {
      if (p.id != c.path) continue;
      Value entry = part_entry(p);
      if (Object* o = entry.if_object()) {
        out = std::move(*o);
        whole = true;
      }
      break;
    }
  }
  if (!whole) out.insert("id", Value(c.path));
  out.insert(key, std::move(value));
  return out;
}

Object ErcContext::two_pin_part_change(std::string_view base, std::string_view part,
                                       std::string_view value, std::string_view first,
                                       std::string_view second) const {
  const std::string id = unique_part_name(base);
  Object entry;
  entry.insert("id", Value(id));
  entry.insert("part", Value(part));
  entry.insert("value", Value(value));
  entry.insert("package", Value("0402"));
  auto connect = [&](const char* pin, std::string_view end) {
    Object o;
    o.insert("connect", Value(Array{Value(id + pin), Value(end)}));
    return Value(std::move(o));
  };
  Object out;
  out.insert("parts", Value(Array{Value(std::move(entry))}));
  out.insert("nets", Value(Array{connect(".1", first), connect(".2", second)}));
  return out;
}

std::optional<Object> ErcContext::named_net_pin_change(std::size_t net,
                                                       std::string_view pin) const {
  const DesignNetRecord* entry = design_entry(*this, net);
  if (!entry) return std::nullopt;
  std::vector<std::string> pins = entry->refs;
  append_new(pins, pin);
  return named_net_record(*entry, std::move(pins));
}

std::optional<Object> ErcContext::connect_pins_change(std::size_t net,
                                                      std::span<const std::string> pins) const {
  if (const DesignNetRecord* entry = design_entry(*this, net)) {
    std::vector<std::string> all = entry->refs;
    for (const std::string& p : pins) append_new(all, p);
    return named_net_record(*entry, std::move(all));
  }
  const std::optional<std::string> label = net_label(net);
  if (!label) return std::nullopt;
  Array list;
  list.reserve(pins.size() + 1);
  for (const std::string& p : pins) list.emplace_back(p);
  list.emplace_back(*label);
  Object connect;
  connect.insert("connect", Value(std::move(list)));
  Object out;
  out.insert("nets", Value(Array{Value(std::move(connect))}));
  return out;
}

std::optional<Object> ErcContext::connect_pin_change(std::size_t net, std::string_view pin) const {
  const std::string one[] = {std::string(pin)};
  return connect_pins_change(net, one);
}

Object ErcContext::pin_down_chosen_pins(Object changes) const {
  std::vector<const std::string*> refs;
  if (const Value* nets = changes.find("nets")) {
    if (const Array* list = nets->if_array()) {
      for (const Value& entry : *list) {
        for (const char* key : {"connect", "pins"}) {
          const Value* v = entry.find(key);
          const Array* texts = v ? v->if_array() : nullptr;
          if (!texts) continue;
          for (const Value& t : *texts) {
            if (const std::string* s = t.if_string()) refs.push_back(s);
          }
        }
      }
    }
  }
  if (refs.empty()) return changes;
  auto referenced = [&](const std::string& text) {
    for (const std::string* r : refs) {
      if (*r == text) return true;
    }
    return false;
  };
  Object pinmux;
  for (const MuxAssignment& a : assignments) {
    if (a.source == AssignmentSource::pinmux) continue;
    if (a.component >= expansion.components.size() ||
        a.pin >= expansion.components[a.component].pins().size()) {
      std::fputs("internal fault: pin assignment outside its part's pins\n", stderr);
      std::abort();
    }
    const ExpandedPart& c = expansion.components[a.component];
    if (!referenced(pin_name(a.component, a.pin)) && !referenced(c.pin_ref(a.pin))) continue;
    if (pinmux.contains(a.interface)) continue;
    // The whole interface goes down, written pins too, so the pin map names
    // every signal of it consistently.
    Object signals;
    for (const MuxAssignment& b : assignments) {
      if (b.component != a.component || b.interface_index != a.interface_index) continue;
      if (b.pin >= c.pins().size()) {
        std::fputs("internal fault: pin assignment outside its part's pins\n", stderr);
        std::abort();
      }
      signals.insert(b.function, Value(pin_map_text(c, b.pin)));
    }
    pinmux.insert(a.interface, Value(std::move(signals)));
  }
  if (!pinmux.empty()) changes.insert("pinmux", Value(std::move(pinmux)));
  return changes;
}

}  // namespace kv_circuit
