#include "kv-circuit/netlist.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include "kv-circuit/erc/order.hpp"
#include "kv-circuit/flatten.hpp"
#include "kv-circuit/name_keys.hpp"
#include "kv-circuit/signal_order.hpp"
#include "kv-circuit/text.hpp"
#include "kv-library/library.hpp"
#include "kv-library/names.hpp"
#include "kv-library/pin.hpp"

namespace kv_circuit {

NetOrigin origin_of_rank(std::uint8_t rank) noexcept {
  switch (rank) {
    case 0:
      return NetOrigin::design;
    case 1:
    case 4:
      return NetOrigin::block;
    default:
      return NetOrigin::interface;
  }
}

std::string map_net_name(std::string_view text) {
  // A character takes one byte however many it was written in, so the text's
  // size is room enough; the size written is returned.
  std::string out;
  out.resize_and_overwrite(text.size(), [&](char* at, std::size_t) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size();) {
      const auto c = static_cast<unsigned char>(text[i]);
      std::size_t len = 1;
      if (c >= 0xF0) {
        len = 4;
      } else if (c >= 0xE0) {
        len = 3;
      } else if (c >= 0xC0) {
        len = 2;
      }
      i += len;
      if (c >= 'a' && c <= 'z') {
        at[n++] = static_cast<char>(c - 'a' + 'A');
      } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' || c == '+' ||
                 c == '-' || c == '.' || c == '~') {
        at[n++] = static_cast<char>(c);
      } else {
        at[n++] = '_';
      }
    }
    return n;
  });
  return out;
}

void order_interface_signals(std::vector<EndSignal>& signals,
                             const kv_library::InterfaceType& type) {
  order_signals_by_place(signals, type,
                         [](const EndSignal& s) -> std::string_view { return s.signal; });
}

namespace {

const std::vector<kv_library::Pin>& package_pins(const ExpandedPart& part) {
  static const std::vector<kv_library::Pin> none;
  return part.package ? part.package->pins : none;
}

std::string hint_over(std::string_view name, const std::vector<std::string>& candidates) {
  std::vector<std::string_view> views(candidates.begin(), candidates.end());
  return kv_library::names_hint(name, views);
}

std::vector<std::string> child_ids(const ExpandedBlock& inst) {
  std::vector<std::string> ids;
  for (const auto& [id, what] : inst.parts) ids.push_back(id);
  return ids;
}

std::string when_text(const kv_library::When& when) {
  std::string out;
  for (const auto& [param, value] : when) {
    if (!out.empty()) out += ", ";
    out += param + " = ";
    if (const auto* s = std::get_if<std::string>(&value.form)) {
      out += *s;
    } else if (const auto* list = std::get_if<std::vector<std::string>>(&value.form)) {
      for (std::size_t i = 0; i < list->size(); ++i) out += (i ? " or " : "") + (*list)[i];
    } else {
      out += std::get<bool>(value.form) ? "true" : "false";
    }
  }
  return out;
}

}  // namespace

namespace {

// Eight and four bytes of a text, as they lie in memory.
std::uint64_t word(const char* at) noexcept {
  std::uint64_t w;
  std::memcpy(&w, at, sizeof w);
  return w;
}
std::uint64_t half(const char* at) noexcept {
  std::uint32_t w;
  std::memcpy(&w, at, sizeof w);
  return w;
}

// The id's bytes read eight (or four) at a time, its length and scope folded
// in, mixed so the low bits spread; never zero, which marks an empty slot.
// Ids are a few bytes, and looked up for nearly every reference: a hash a
// byte at a time cost more than the probe. Two ids of one hash are told
// apart by their bytes, so any hash gives the same answers. Inlined: the
// hash is a few dozen instructions, and a call's saved registers and spills
// cost a good part of that again.
[[gnu::always_inline]] inline std::uint64_t id_hash(std::size_t scope,
                                                    std::string_view id) noexcept {
  constexpr std::uint64_t odd = 0x9E3779B97F4A7C15ull;
  const char* p = id.data();
  const std::size_t n = id.size();
  auto step = [](std::uint64_t h, std::uint64_t w) {
    h = (h ^ w) * odd;
    return h ^ (h >> 32);
  };
  std::uint64_t h = (static_cast<std::uint64_t>(scope) + 1) * odd ^ n;
  if (n > 8) {
    // Whole words, then the last eight bytes, which may overlap the words.
    for (std::size_t i = 0; i + 8 < n; i += 8) h = step(h, word(p + i));
    h = step(h, word(p + n - 8));
  } else if (n >= 4) {
    h = step(h, half(p) | half(p + n - 4) << 32);
  } else if (n > 0) {
    h = step(h, static_cast<unsigned char>(p[0]) |
                    static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
                    static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16);
  }
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return h | 1;
}

// A design reference's text as PinRef::fmt writes it (the path, "." or "#",
// the pin), written whole into the caller's string at its final size: fmt
// copies the path and then grows the copy, a second allocation for most
// references, and a list of texts takes each in its place.
void write_ref_text(std::string& out, const kv_model::PinRef& ref) {
  const std::string& path = ref.path.text();
  const std::string& pin = ref.pin.text;
  const std::size_t size = path.size() + 1 + pin.size();
  // The room the operation is handed may be more than was asked for (the
  // library rounds a short string's growth up): the text's own size is
  // returned, not the room's.
  out.resize_and_overwrite(size, [&](char* at, std::size_t) {
    std::memcpy(at, path.data(), path.size());
    at[path.size()] = ref.pin.is_number() ? '#' : '.';
    std::memcpy(at + path.size() + 1, pin.data(), pin.size());
    return size;
  });
}

// The parts written one after another into a text made at its final size:
// a net name of several parts grown part by part reallocates on the way.
std::string concat(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (const std::string_view part : parts) size += part.size();
  std::string out;
  // As in write_ref_text, the text's own size is returned. The parts are a
  // few bytes each: up to sixteen are copied in two overlapping words, not
  // through a call.
  out.resize_and_overwrite(size, [&](char* at, std::size_t) {
    for (const std::string_view part : parts) {
      const std::size_t n = part.size();
      const char* from = part.data();
      if (n > 16) {
        std::memcpy(at, from, n);
      } else if (n >= 8) {
        std::memcpy(at, from, 8);
        std::memcpy(at + n - 8, from + n - 8, 8);
      } else if (n >= 4) {
        std::memcpy(at, from, 4);
        std::memcpy(at + n - 4, from + n - 4, 4);
      } else {
        for (std::size_t i = 0; i < n; ++i) at[i] = from[i];
      }
      at += n;
    }
    return size;
  });
  return out;
}

// Whether the expansion left the id or path unresolved. Most builds leave
// nothing so, and the empty set is told without a call into the tree: every
// pin reference asks.
bool left_unresolved(const Expansion& ex, std::string_view path) {
  return !ex.unresolved.empty() && ex.unresolved.contains(path);
}

// Where a block-level reference's part id ends: its first "." or "#".
std::size_t ref_cut(std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '.' || text[i] == '#') return i;
  }
  return std::string_view::npos;
}

// FNV-1a over an interface use's key, its owner, a NUL and its interface,
// mixed so the low bits spread; never zero.
std::uint64_t use_key_hash(std::string_view owner, std::string_view interface) noexcept {
  std::uint64_t h = 14695981039346656037ull;
  auto add = [&](unsigned char c) {
    h ^= c;
    h *= 1099511628211ull;
  };
  for (const char c : owner) add(static_cast<unsigned char>(c));
  add(0);
  for (const char c : interface) add(static_cast<unsigned char>(c));
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return h | 1;
}

// Whether two uses' keys (owner, a NUL, interface) are one text. Owners of
// one length split both texts at the same NUL; other lengths are one text
// only through NULs inside the parts, and are compared as whole keys.
bool same_use_key(std::string_view owner_a, std::string_view interface_a, std::string_view owner_b,
                  std::string_view interface_b) {
  if (owner_a.size() == owner_b.size()) return owner_a == owner_b && interface_a == interface_b;
  if (owner_a.size() + interface_a.size() != owner_b.size() + interface_b.size()) return false;
  auto key = [](std::string_view owner, std::string_view interface) {
    std::string k;
    k.reserve(owner.size() + 1 + interface.size());
    k.append(owner).append(1, '\0').append(interface);
    return k;
  };
  return key(owner_a, interface_a) == key(owner_b, interface_b);
}

}  // namespace

NetlistBuilder::NetlistBuilder(const Expansion& expansion)
    : parent(std::make_unique_for_overwrite<std::size_t[]>(expansion.terminals.size())),
      listed(expansion.terminals.size(), 0),
      nc(expansion.terminals.size()),
      expansion_(&expansion),
      roots_(expansion.terminals.size()) {
  for (std::size_t i = 0; i < expansion.terminals.size(); ++i) parent[i] = i;
  std::size_t count = expansion.top.size();
  // Room for a claim per block net and a use per interface port: most
  // claims and uses are theirs, and a list grown by doubling moves every
  // record it holds each time.
  std::size_t block_nets = 0, interface_ports = 0;
  for (const ExpandedBlock& inst : expansion.instances) {
    count += inst.parts.size() + inst.ports.size();
    block_nets += inst.block->nets.size();
    for (const InstancePort& port : inst.ports) interface_ports += port.terminal ? 0 : 1;
  }
  claims.reserve(block_nets);
  interface_uses.reserve(interface_ports);
  std::size_t room = 16;
  while (room < 2 * count) room *= 2;
  ids_ = std::make_unique_for_overwrite<IdSlot[]>(room);
  for (std::size_t at = 0; at < room; ++at) ids_[at].hash = 0;
  id_mask_ = room - 1;
  // The first entry of a scope and id is kept: a port's first of its id.
  // Ids, indexes and scopes are far below 2^32: a design holds a few
  // thousand parts and ports. Inlined into its three loops: a put is a few
  // dozen instructions, and the call's saved registers cost a good part of
  // that.
  auto put = [&](std::size_t scope, std::string_view id, Expanded what)
      __attribute__((always_inline)) {
    const std::uint64_t h = id_hash(scope, id);
    for (std::size_t at = h & (room - 1);; at = (at + 1) & (room - 1)) {
      IdSlot& slot = ids_[at];
      if (slot.hash == 0) {
        slot = {h,
                id.data(),
                static_cast<std::uint32_t>(id.size()),
                static_cast<std::uint32_t>(scope),
                static_cast<std::uint32_t>(what.index),
                what.kind};
        return;
      }
      if (slot.hash == h && slot.scope == scope && std::string_view(slot.id, slot.id_size) == id) {
        return;
      }
    }
  };
  for (const auto& [id, what] : expansion.top) put(0, id, what);
  // A build has many instances of few blocks: each block's references are
  // read in its first instance.
  refs_of_.reserve(expansion.instances.size());
  for (std::size_t i = 0; i < expansion.instances.size(); ++i) {
    const kv_library::Block* block = expansion.instances[i].block;
    std::size_t at = 0;
    while (at < block_refs_.size() && block_refs_[at].block != block) ++at;
    if (at == block_refs_.size()) read_block_refs(i);
    refs_of_.push_back(static_cast<std::uint32_t>(at));
  }
  for (std::size_t i = 0; i < expansion.instances.size(); ++i) {
    const ExpandedBlock& inst = expansion.instances[i];
    for (const auto& [id, what] : inst.parts) put(1 + 2 * i, id, what);
    for (std::size_t p = 0; p < inst.ports.size(); ++p) {
      put(2 + 2 * i, inst.ports[p].port->id, Expanded{Expanded::Kind::instance, p});
    }
  }
}

// Inlined into its few callers: a lookup is a few dozen
// instructions, and a call's saved registers cost a good part of that.
[[gnu::always_inline]] inline std::optional<Expanded> NetlistBuilder::find_id(
    std::size_t scope, std::string_view id) const {
  const std::uint64_t h = id_hash(scope, id);
  for (std::size_t at = h & id_mask_;; at = (at + 1) & id_mask_) {
    const IdSlot& slot = ids_[at];
    if (slot.hash == 0) return std::nullopt;
    if (slot.hash == h && slot.scope == scope &&
        same_text(std::string_view(slot.id, slot.id_size), id)) {
      return Expanded{slot.kind, slot.index};
    }
  }
}

const kv_library::LibraryInterface* NetlistBuilder::library_interface(std::string_view type) const {
  auto known = [&]() -> const std::pair<std::string, const kv_library::LibraryInterface*>* {
    for (const auto& entry : library_interfaces_) {
      if (same_text(entry.first, type)) return &entry;
    }
    return nullptr;
  };
  if (const auto* entry = known()) return entry->second;
  const kv_library::LibraryInterface* found = expansion_->library->interface(type);
  library_interfaces_.emplace_back(std::string(type), found);
  return found;
}

std::optional<std::size_t> NetlistBuilder::port_of(std::size_t instance,
                                                   std::string_view id) const {
  if (const std::optional<Expanded> found = find_id(2 + 2 * instance, id)) return found->index;
  return std::nullopt;
}

[[gnu::noinline]] std::optional<Expanded> NetlistBuilder::part_of(std::size_t instance,
                                                                  std::string_view id) const {
  return find_id(1 + 2 * instance, id);
}

std::size_t NetlistBuilder::root(std::size_t a) {
  while (parent[a] != a) {
    parent[a] = parent[parent[a]];
    a = parent[a];
  }
  return a;
}

void NetlistBuilder::union_(std::span<const std::size_t> terminals) {
  if (terminals.size() < 2) return;
  // The terminals so far are one group by now: its root is kept from step to
  // step, so each terminal's root is found once.
  std::size_t ra = root(terminals[0]);
  for (std::size_t i = 1; i < terminals.size(); ++i) {
    const std::size_t rb = root(terminals[i]);
    if (ra == rb) continue;
    parent[std::max(ra, rb)] = std::min(ra, rb);
    ra = std::min(ra, rb);
    --roots_;
  }
}

void NetlistBuilder::claim(std::string name, std::optional<std::string> alternative,
                           std::size_t terminal, std::uint8_t rank) {
  // Records are made in their place in their lists, not moved in.
  claims.emplace_back(std::move(name), std::move(alternative), terminal, ++sequence,
                      origin_of_rank(rank), rank);
}

// ---- references ----

Endpoint NetlistBuilder::component_pin(std::size_t component, const kv_model::PinSpec& spec,
                                       const RefText& text) const {
  const ExpandedPart& part = expansion_->components[component];
  if (!part.library_part) return Unresolved{};
  const kv_library::Part& lib = part.library_part->part;
  if (!spec.is_number()) {
    for (std::size_t i = 0; i < lib.interfaces.size(); ++i) {
      if (lib.interfaces[i].id == spec.text) return part_interface(component, i, text);
    }
  }
  Terminals found;
  if (append_part_pins(part, spec.is_number(), spec.text, found)) return found;
  const std::string written = spec.is_number() ? "#" + spec.text : spec.text;
  auto miss = kv_library::find_pin(package_pins(part), written, text.str(), lib.name);
  std::string message = miss ? "`" + text.str() + "` is not a pin of " + lib.name : miss.error();
  if (!spec.is_number() && !spec.text.empty() && spec.text[0] >= 'a' && spec.text[0] <= 'z' &&
      !lib.interfaces.empty()) {
    std::vector<std::string> ids;
    for (const kv_library::PartInterface& pi : lib.interfaces) ids.push_back(pi.id);
    message += " Its interfaces are " + join_and_quoted(ids, 16) + ".";
  }
  return Unresolved{std::move(message)};
}

namespace {

// A package's pin positions as the part's terminals, appended; whether there
// were any. Inlined: most lists are a pin or two, fewer instructions than the
// call's.
[[gnu::always_inline]] inline bool append_positions(std::span<const std::size_t> found,
                                                    std::size_t first, Terminals& out) {
  // A list of its own is made to size; a net's list grows as lists do.
  if (out.empty() && out.capacity() < found.size()) out.reserve(found.size());
  for (std::size_t i : found) out.push_back(first + i);
  return !found.empty();
}

}  // namespace

bool NetlistBuilder::append_part_pins(const ExpandedPart& part, bool by_number,
                                      std::string_view pin, Terminals& out) const {
  const std::size_t first = part.first_terminal;
  if (const PackagePinIndex* index = part.index()) {
    return append_positions(by_number ? index->numbered(pin) : index->named(pin), first, out);
  }
  const std::size_t before = out.size();
  if (by_number) {
    const auto pins = part.pins();
    for (std::size_t i = 0; i < pins.size(); ++i) {
      if (pins[i].number == pin) out.push_back(first + i);
    }
  } else {
    for (std::size_t i : pins_named(part.pins(), pin)) out.push_back(first + i);
  }
  return out.size() != before;
}

[[gnu::noinline]] bool NetlistBuilder::append_block_pins(std::size_t instance,
                                                         std::string_view text,
                                                         Terminals& out) const {
  const ExpandedBlock& inst = expansion_->instances[instance];
  // The part id ends at the first "." (a name) or "#" (a number).
  const std::size_t cut = ref_cut(text);
  if (cut == std::string_view::npos) {
    const auto i = port_of(instance, text);
    if (!i || !inst.ports[*i].terminal) return false;
    out.push_back(*inst.ports[*i].terminal);
    return true;
  }
  const std::optional<Expanded> child = part_of(instance, std::string_view(text.data(), cut));
  if (!child) return false;
  return append_child_pins(*child, text[cut] == '#',
                           std::string_view(text.data() + cut + 1, text.size() - cut - 1), out);
}

[[gnu::noinline]] bool NetlistBuilder::append_child_pins(const Expanded& child, bool by_number,
                                                         std::string_view pin,
                                                         Terminals& out) const {
  if (child.kind == Expanded::Kind::instance) {
    if (by_number) return false;
    const auto i = port_of(child.index, pin);
    if (!i) return false;
    const auto& terminal = expansion_->instances[child.index].ports[*i].terminal;
    if (!terminal) return false;
    out.push_back(*terminal);
    return true;
  }
  const ExpandedPart& part = expansion_->components[child.index];
  if (left_unresolved(*expansion_, part.path) || !part.library_part) return false;
  if (!by_number) {
    for (const kv_library::PartInterface& pi : part.library_part->part.interfaces) {
      if (pi.id == pin) return false;
    }
  }
  return append_part_pins(part, by_number, pin, out);
}

void NetlistBuilder::read_block_refs(std::size_t instance) {
  const ExpandedBlock& inst = expansion_->instances[instance];
  BlockRefs& known = block_refs_.emplace_back();
  known.block = inst.block;
  std::size_t count = 0;
  for (const kv_library::BlockNet& net : inst.block->nets) count += net.pins.size();
  known.refs.reserve(count);
  // Each part's place among the children, by its place in the parts.
  std::vector<std::uint32_t> child_of(inst.parts.size(), std::numeric_limits<std::uint32_t>::max());
  for (const kv_library::BlockNet& net : inst.block->nets) {
    for (const std::string& text : net.pins) {
      BlockRef& ref = known.refs.emplace_back();
      const std::size_t cut = ref_cut(text);
      if (cut == std::string_view::npos) {
        ref.id = text;
        ++known.terminals;
        const kv_library::Port* only = nullptr;
        std::size_t ports = 0;
        for (const kv_library::Port& p : inst.block->ports) {
          if (p.id == text) {
            only = &p;
            ++ports;
          }
        }
        if (ports != 1) continue;
        for (std::size_t p = 0; p < inst.ports.size(); ++p) {
          if (inst.ports[p].port == only) {
            ref.port = only;
            ref.port_at = static_cast<std::uint32_t>(p);
          }
        }
        continue;
      }
      ref.inside = true;
      ref.by_number = text[cut] == '#';
      ref.id = std::string_view(text).substr(0, cut);
      ref.pin = std::string_view(text).substr(cut + 1);
      const auto at = inst.parts.find(ref.id);
      if (at == inst.parts.end()) continue;
      ref.part_at = static_cast<std::uint32_t>(at - inst.parts.begin());
      if (at->second.kind != Expanded::Kind::component) continue;
      const ExpandedPart& part = expansion_->components[at->second.index];
      const PackagePinIndex* index = part.index();
      if (!part.library_part || !index) continue;
      ref.library_part = part.library_part;
      ref.package = part.package;
      ref.index = index;
      if (!ref.by_number) {
        for (const kv_library::PartInterface& pi : part.library_part->part.interfaces) {
          if (pi.id == ref.pin) ref.interface = true;
        }
      }
      ref.positions = ref.by_number ? index->numbered(ref.pin) : index->named(ref.pin);
      known.terminals += ref.positions.size();
      std::uint32_t& child = child_of[ref.part_at];
      if (child == std::numeric_limits<std::uint32_t>::max()) {
        child = static_cast<std::uint32_t>(known.children.size());
        known.children.push_back({ref.id, ref.part_at, ref.library_part, ref.package, index});
      }
      ref.child = child;
    }
  }
}

// The pins a text names are the package index's, and whether it names an
// interface the library part's: the same three give the same answer.
bool NetlistBuilder::is_kept_part(const ExpandedPart& part,
                                  const kv_library::LibraryPart* library_part,
                                  const kv_library::Resolved* package,
                                  const PackagePinIndex* index) {
  return part.library_part == library_part && part.package == package &&
         part.pin_index.get() == index;
}

bool NetlistBuilder::append_kept_positions(const BlockRef& ref, std::size_t first_terminal,
                                           Terminals& out) {
  if (ref.interface || ref.positions.empty()) return false;
  for (const std::size_t i : ref.positions) out.push_back(first_terminal + i);
  return true;
}

bool NetlistBuilder::append_known_pins(std::size_t instance, const BlockRef& ref,
                                       Terminals& out) const {
  const ExpandedBlock& inst = expansion_->instances[instance];
  if (!ref.inside) {
    if (ref.port && ref.port_at < inst.ports.size() && inst.ports[ref.port_at].port == ref.port) {
      const std::optional<std::size_t>& terminal = inst.ports[ref.port_at].terminal;
      if (!terminal) return false;
      out.push_back(*terminal);
      return true;
    }
    return append_block_pins(instance, ref.id, out);
  }
  // Ids are one entry each in the sorted table: the same id at the kept
  // place is the one the table would find.
  if (ref.part_at < inst.parts.size()) {
    const auto& [id, child] = inst.parts.begin()[ref.part_at];
    if (same_text(id, ref.id)) {
      if (child.kind == Expanded::Kind::component && ref.index) {
        const ExpandedPart& part = expansion_->components[child.index];
        if (is_kept_part(part, ref.library_part, ref.package, ref.index)) {
          if (left_unresolved(*expansion_, part.path)) return false;
          return append_kept_positions(ref, part.first_terminal, out);
        }
      }
      return append_child_pins(child, ref.by_number, ref.pin, out);
    }
  }
  const std::optional<Expanded> child = part_of(instance, ref.id);
  return child && append_child_pins(*child, ref.by_number, ref.pin, out);
}

bool NetlistBuilder::append_design_pins(const kv_model::PinRef& ref, Terminals& out,
                                        PinsMemo* memo) const {
  // resolve_design_ref's walk, leaving every miss to it.
  const std::string_view whole = ref.path.text();
  std::size_t end = std::min(whole.find('/'), whole.size());
  const std::string_view first_id = whole.substr(0, end);
  if (left_unresolved(*expansion_, first_id)) return false;
  const std::optional<Expanded> top = find_id(0, first_id);
  if (!top) return false;
  Expanded cur = *top;
  while (end < whole.size()) {
    const std::size_t start = end + 1;
    end = std::min(whole.find('/', start), whole.size());
    if (cur.kind == Expanded::Kind::component) return false;
    const std::optional<Expanded> child = part_of(cur.index, whole.substr(start, end - start));
    if (!child || left_unresolved(*expansion_, whole.substr(0, end))) return false;
    cur = *child;
  }
  const std::string_view pin = ref.pin.text;
  if (cur.kind == Expanded::Kind::instance) {
    if (ref.pin.is_number()) return false;
    const auto i = port_of(cur.index, pin);
    if (!i) return false;
    const auto& terminal = expansion_->instances[cur.index].ports[*i].terminal;
    if (!terminal) return false;
    out.push_back(*terminal);
    return true;
  }
  const ExpandedPart& part = expansion_->components[cur.index];
  if (!part.library_part) return false;
  if (!ref.pin.is_number()) {
    for (const kv_library::PartInterface& pi : part.library_part->part.interfaces) {
      if (pi.id == pin) return false;
    }
  }
  const bool by_number = ref.pin.is_number();
  const PackagePinIndex* index = memo ? part.index() : nullptr;
  if (!index) return append_part_pins(part, by_number, pin, out);
  // The index's answer is a function of the index and the text alone.
  if (memo->index != index || memo->by_number != by_number || !same_text(memo->pin, pin)) {
    *memo = {index, by_number, pin, by_number ? index->numbered(pin) : index->named(pin)};
  }
  return append_positions(memo->found, part.first_terminal, out);
}

const std::vector<EndSignal>& NetlistBuilder::interface_shape(
    const ExpandedPart& part, std::size_t interface, const kv_library::InterfaceType& type) const {
  auto known = [&]() -> const InterfaceShape* {
    for (const InterfaceShape& shape : interface_shapes_) {
      if (shape.part == part.library_part && shape.package == part.package &&
          shape.interface == interface) {
        return &shape;
      }
    }
    return nullptr;
  };
  if (const InterfaceShape* shape = known()) return shape->signals;
  const kv_library::PartInterface& pi = part.library_part->part.interfaces[interface];
  std::vector<EndSignal> signals;
  signals.reserve(pi.signals.size());
  for (const auto& [signal, pin] : pi.signals) {
    std::string canonical = type.canonical_signal(signal).value_or(signal);
    if (pi.peripheral) {
      signals.emplace_back(canonical, DeferredTarget{canonical, pin, 0, interface});
    } else {
      signals.emplace_back(std::move(canonical), part.pins_named(pin));
    }
  }
  order_interface_signals(signals, type);
  return interface_shapes_
      .emplace_back(part.library_part, part.package, interface, std::move(signals))
      .signals;
}

const NetlistBuilder::PortShape& NetlistBuilder::port_shape(
    const kv_library::Port& port, const kv_library::InterfaceType& type) const {
  for (const PortShape& shape : port_shapes_) {
    if (shape.port == &port && shape.type == &type) return shape;
  }
  PortShape& shape = port_shapes_.emplace_back();
  shape.port = &port;
  shape.type = &type;
  // The names sorted as an end's signals are, each with its place in the
  // port's list beside it.
  std::vector<std::pair<std::string, std::uint32_t>> named;
  named.reserve(port.signals.size());
  for (const auto& [signal, inner] : port.signals) {
    shape.canonical.push_back(type.canonical_signal(signal).value_or(signal));
    named.emplace_back(shape.canonical.back(), static_cast<std::uint32_t>(named.size()));
  }
  order_signals_by_place(named, type, [](const auto& s) -> std::string_view { return s.first; });
  bool moved = false;
  for (std::size_t i = 0; i < named.size(); ++i) moved = moved || named[i].second != i;
  if (moved) {
    for (const auto& [name, place] : named) shape.order.push_back(place);
  }
  return shape;
}

Endpoint NetlistBuilder::part_interface(std::size_t component, std::size_t interface,
                                        const RefText& text) const {
  const ExpandedPart& part = expansion_->components[component];
  const kv_library::PartInterface& pi = part.library_part->part.interfaces[interface];
  const kv_library::LibraryInterface* li = library_interface(pi.type);
  if (!li) return Unresolved{};
  const kv_library::InterfaceType& type = li->interface;
  InterfaceEnd end{text.str(), pi.role, part.path, pi.id, interface_shape(part, interface, type),
                   &type};
  // The shape's pins are the package's positions and its deferred signals
  // name no part: this part's terminals and index go in.
  for (EndSignal& s : end.signals) {
    if (auto* ts = std::get_if<Terminals>(&s.target)) {
      for (std::size_t& t : *ts) t += part.first_terminal;
    } else {
      std::get<DeferredTarget>(s.target).component = component;
    }
  }
  return end;
}

Endpoint NetlistBuilder::block_port(std::size_t instance, const kv_model::PinSpec& spec,
                                    const RefText& text) const {
  const ExpandedBlock& inst = expansion_->instances[instance];
  const std::string& bname = inst.block->name;
  if (spec.is_number()) {
    return Unresolved{"`" + text.str() + "`: `" + inst.path +
                      "` is a block; blocks have ports, not pin numbers (write `" + inst.path +
                      ".PORT`)"};
  }
  if (const auto i = port_of(instance, spec.text)) {
    if (inst.ports[*i].terminal) return Terminals{*inst.ports[*i].terminal};
    return interface_port(instance, *i, text);
  }
  std::vector<std::string> conditions;
  for (const kv_library::Port& p : inst.block->ports) {
    if (p.id == spec.text && p.when && !p.when->empty()) conditions.push_back(when_text(*p.when));
  }
  if (!conditions.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < conditions.size(); ++i) {
      joined += (i ? ", or with " : "") + conditions[i];
    }
    return Unresolved{"`" + text.str() + "`: block `" + inst.path + "` (" + bname + ") has port `" +
                      spec.text + "` only with " + joined};
  }
  std::vector<std::string> ids;
  for (const InstancePort& p : inst.ports) ids.push_back(p.port->id);
  return Unresolved{"`" + text.str() + "` is not a port of block `" + inst.path + "` (" + bname +
                    "): " + hint_over(spec.text, ids)};
}

Endpoint NetlistBuilder::interface_port(std::size_t instance, std::size_t port_index,
                                        const RefText& text) const {
  const ExpandedBlock& inst = expansion_->instances[instance];
  const kv_library::Port& port = *inst.ports[port_index].port;
  // The message is made only when the port fails: most resolve.
  auto fails = [&] {
    return Unresolved{"`" + text.str() + "`: port `" + port.id + "` of block `" + inst.path +
                      "` (" + inst.block->name + ") doesn't resolve"};
  };
  if (!port.interface) return fails();
  const kv_library::LibraryInterface* li = library_interface(*port.interface);
  if (!li) return fails();
  const std::string role = port.role.value_or("");
  if (!port.exports) {
    const PortShape& shape = port_shape(port, li->interface);
    InterfaceEnd end{text.str(), role, inst.path, port.id, {}, &li->interface};
    end.signals.reserve(port.signals.size());
    std::size_t at = 0;
    for (const auto& [signal, inner] : port.signals) {
      // A plain pin or port reference straight to its terminals; any other
      // takes the whole resolution.
      Terminals ts;
      if (!append_block_pins(instance, inner, ts)) {
        Endpoint e = resolve_block_ref(instance, inner, false);
        if (auto* u = std::get_if<Unresolved>(&e)) return *u;
        auto* resolved = std::get_if<Terminals>(&e);
        if (!resolved) return fails();
        ts = std::move(*resolved);
      }
      end.signals.emplace_back(shape.canonical[at++], std::move(ts));
    }
    // The order order_interface_signals gives: it reads only the names,
    // which are the shape's, so its permutation is the shape's too.
    if (!shape.order.empty()) {
      std::vector<EndSignal> ordered;
      ordered.reserve(end.signals.size());
      for (const std::uint32_t i : shape.order) ordered.push_back(std::move(end.signals[i]));
      end.signals = std::move(ordered);
    }
    return end;
  }
  const std::string& exports = *port.exports;
  const std::size_t dot = exports.find('.');
  if (dot == std::string::npos) return fails();
  const std::optional<Expanded> child = part_of(instance, std::string_view(exports).substr(0, dot));
  if (!child) return fails();
  const std::string iface = exports.substr(dot + 1);
  Endpoint inner = Unresolved{};
  if (child->kind == Expanded::Kind::instance) {
    const std::optional<std::size_t> found = port_of(child->index, iface);
    if (!found) return fails();
    inner = interface_port(child->index, *found, text);
  } else {
    const ExpandedPart& part = expansion_->components[child->index];
    if (!part.library_part) return Unresolved{};
    const auto& ifs = part.library_part->part.interfaces;
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < ifs.size() && !found; ++i) {
      if (ifs[i].id == iface) found = i;
    }
    if (!found) {
      return Unresolved{"`" + text.str() + "`: block `" + inst.path + "` (" + inst.block->name +
                        ") exports `" + exports + "`, but " + part.library_part->part.name +
                        " has no interface `" + iface + "`"};
    }
    if (!library_interface(ifs[*found].type)) return fails();
    inner = part_interface(child->index, *found, text);
  }
  if (auto* end = std::get_if<InterfaceEnd>(&inner)) end->role = role;
  return inner;
}

std::string NetlistBuilder::RefText::str() const {
  std::string out;
  out.reserve(head.size() + 1 + tail.size());
  out.append(head);
  if (inside) out.append(1, '/').append(tail);
  return out;
}

Endpoint NetlistBuilder::resolve_design_ref(const kv_model::PinRef& ref) const {
  std::string text;
  write_ref_text(text, ref);
  return resolve_design_ref(ref, text);
}

Endpoint NetlistBuilder::resolve_design_ref(const kv_model::PinRef& ref,
                                            const std::string& text) const {
  // The path's ids are walked in its text: the path so far is always a prefix of it.
  const std::string_view whole = ref.path.text();
  std::size_t end = std::min(whole.find('/'), whole.size());
  const std::string_view first_id = whole.substr(0, end);
  if (left_unresolved(*expansion_, first_id)) return Unresolved{};
  const std::optional<Expanded> top = find_id(0, first_id);
  if (!top) {
    const std::string first(first_id);
    std::vector<std::string> keys;
    for (const auto& [id, what] : expansion_->top) keys.push_back(id);
    return Unresolved{"`" + text + "`: the design has no part or block `" + first +
                      "`: " + hint_over(first, keys)};
  }
  Expanded cur = *top;
  while (end < whole.size()) {
    const std::string path(whole.substr(0, end));
    const std::size_t start = end + 1;
    end = std::min(whole.find('/', start), whole.size());
    if (cur.kind == Expanded::Kind::component) {
      return Unresolved{"`" + text + "`: `" + path +
                        "` is a part, not a block, so nothing is inside it"};
    }
    const ExpandedBlock& inst = expansion_->instances[cur.index];
    const std::string id(whole.substr(start, end - start));
    const std::optional<Expanded> child = part_of(cur.index, id);
    if (!child) {
      const bool left_out = std::any_of(inst.block->parts.begin(), inst.block->parts.end(),
                                        [&](const kv_library::BlockPart& p) { return p.id == id; });
      if (left_out) {
        return Unresolved{"`" + text + "`: block `" + path + "` (" + inst.block->name +
                          ") leaves out `" + id + "` with its current parameters"};
      }
      return Unresolved{"`" + text + "`: block `" + path + "` (" + inst.block->name +
                        ") has no part `" + id + "`: " + hint_over(id, child_ids(inst))};
    }
    if (left_unresolved(*expansion_, whole.substr(0, end))) return Unresolved{};
    cur = *child;
  }
  const RefText as_written{text, {}, false};
  if (cur.kind == Expanded::Kind::instance) return block_port(cur.index, ref.pin, as_written);
  return component_pin(cur.index, ref.pin, as_written);
}

Endpoint NetlistBuilder::resolve_block_ref(std::size_t instance, std::string_view text,
                                           bool allow_interfaces) const {
  const ExpandedBlock& inst = expansion_->instances[instance];
  const std::size_t dot = text.find('.');
  const std::size_t hash = text.find('#');
  if (dot == std::string_view::npos && hash == std::string_view::npos) {
    if (const auto i = port_of(instance, text)) {
      if (inst.ports[*i].terminal) return Terminals{*inst.ports[*i].terminal};
      const std::string full = inst.path + "." + std::string(text);
      return Unresolved{"`" + full + "` is an interface port; connect it from outside the block"};
    }
    const std::string full = inst.path + "." + std::string(text);
    return Unresolved{"`" + full + "` is not a port of block `" + inst.path + "` (" +
                      inst.block->name + ")"};
  }
  // The pin text is made in its place, and the answer straight into its own.
  const bool by_number =
      hash != std::string_view::npos && (dot == std::string_view::npos || hash < dot);
  const std::size_t cut = by_number ? hash : dot;
  const std::string_view child_id = text.substr(0, cut);
  const kv_model::PinSpec spec{
      by_number ? kv_model::PinSpec::Kind::Number : kv_model::PinSpec::Kind::Name,
      std::string(text.substr(cut + 1))};
  // The reference's full text only goes into messages and interface ends.
  const RefText full{inst.path, text, true};
  const std::optional<Expanded> child = part_of(instance, child_id);
  if (!child) {
    return Unresolved{"`" + full.str() + "`: block `" + inst.path + "` (" + inst.block->name +
                      ") has no part `" + std::string(child_id) +
                      "` with its current parameters: " + hint_over(child_id, child_ids(inst))};
  }
  const bool inner_block = child->kind == Expanded::Kind::instance;
  if (!inner_block && left_unresolved(*expansion_, expansion_->components[child->index].path)) {
    return Unresolved{};
  }
  Endpoint result =
      inner_block ? block_port(child->index, spec, full) : component_pin(child->index, spec, full);
  if (!allow_interfaces && std::holds_alternative<InterfaceEnd>(result)) {
    return Unresolved{"`" + full.str() + "` is an interface; interfaces join with `connect`"};
  }
  return result;
}

// ---- entries ----

namespace {

Finding ref_finding(std::string_view context, const kv_model::PinRef& ref,
                    const std::string& message) {
  return Finding::make("erc.ref", ref.fmt(), Severity::error, std::string(context) + ": " + message)
      .with_part(ref.path.text())
      .with_prompt("Look up the real pin, port and interface names of `" + ref.path.text() +
                   "` with get_part, and fix `" + ref.fmt() + "`.");
}

Finding interface_ref_finding(std::string_view context, const InterfaceEnd& end,
                              std::string_view hint) {
  return Finding::make("erc.ref.interface", end.text, Severity::error,
                       std::string(context) + ": `" + end.text + "` is an interface (" +
                           end.type->name + "), not a pin; " + std::string(hint))
      .with_part(end.owner);
}

Finding block_ref_finding(const ExpandedBlock& inst, std::string_view reference,
                          const std::string& message) {
  return Finding::make("erc.block.ref", inst.path + "/" + std::string(reference), Severity::error,
                       "Block `" + inst.path + "` (" + inst.block->name +
                           ") doesn't fit its parts as overridden: " + message)
      .with_part(inst.path)
      .with_prompt("An override of a part in block `" + inst.path +
                   "` changed its pins; remove the override (removeOverrides) or choose a part "
                   "with the same pins.");
}

}  // namespace

void NetlistBuilder::add_design_net(const kv_model::DesignNet& net, Findings& findings) {
  if (const auto* connect = std::get_if<kv_model::ConnectNet>(&net)) {
    // The pin ends' terminals go straight into one list in reference order,
    // the concatenation join makes of them, the plain references without a
    // text or an endpoint of their own; only the interfaces are kept as ends.
    // Whether any pin end was met is all the interfaces' join asks of them.
    Terminals all;
    all.reserve(connect->connect.size());
    std::vector<InterfaceEnd> interfaces;
    bool pins = false;
    std::string text;
    PinsMemo memo;
    for (const kv_model::PinRef& ref : connect->connect) {
      if (append_design_pins(ref, all, &memo)) {
        pins = true;
        continue;
      }
      text.clear();
      write_ref_text(text, ref);
      Endpoint e = resolve_design_ref(ref, text);
      if (auto* u = std::get_if<Unresolved>(&e)) {
        if (u->message) findings.push(ref_finding("In a `connect` entry", ref, *u->message));
        continue;
      }
      if (auto* ts = std::get_if<Terminals>(&e)) {
        all.insert(all.end(), ts->begin(), ts->end());
        pins = true;
      } else {
        // Room for the rest at the first: a growing list moves every end.
        if (interfaces.empty()) interfaces.reserve(connect->connect.size());
        interfaces.push_back(std::get<InterfaceEnd>(std::move(e)));
      }
    }
    for (std::size_t t : all) listed[t] = 1;
    // A design connect names nothing: its pins are only joined.
    if (interfaces.empty()) {
      union_(all);
      return;
    }
    std::vector<InterfaceEnd*> ifs;
    ifs.reserve(interfaces.size());
    for (InterfaceEnd& end : interfaces) ifs.push_back(&end);
    join_interfaces(ifs, pins, "", 2, findings, std::nullopt);
    return;
  }
  if (const auto* ncnet = std::get_if<kv_model::NcNet>(&net)) {
    // Every reference's own finding first, then the marks and the
    // interfaces named, in reference order.
    std::vector<std::pair<Endpoint, std::string>> ends;
    ends.reserve(ncnet->nc.size());
    for (const kv_model::PinRef& ref : ncnet->nc) {
      std::string text;
      write_ref_text(text, ref);
      Endpoint e = resolve_design_ref(ref, text);
      if (auto* u = std::get_if<Unresolved>(&e)) {
        if (u->message) findings.push(ref_finding("In an `nc` entry", ref, *u->message));
        continue;
      }
      ends.emplace_back(std::move(e), std::move(text));
    }
    for (auto& [e, text] : ends) {
      if (auto* ts = std::get_if<Terminals>(&e)) {
        if (ts->empty()) continue;
        nc_marks.push_back(NcMark{std::move(text), false, 0, std::nullopt});
        const auto mark = static_cast<std::uint32_t>(nc_marks.size());
        for (std::size_t t : *ts) nc[t] = mark;
      } else if (auto* end = std::get_if<InterfaceEnd>(&e)) {
        findings.push(
            interface_ref_finding("In an `nc` entry", *end, "mark its pins `nc` one by one"));
      }
    }
    return;
  }
  // Resolved and joined in one pass: each reference's terminals go straight
  // into the net's one list in reference order, and interfaces named here
  // are reported after every reference's own finding.
  const kv_model::NamedNet& named = std::get<kv_model::NamedNet>(net);
  const std::vector<kv_model::PinRef>& refs = named.pins;
  std::vector<std::string> texts;
  texts.reserve(refs.size());
  Terminals all;
  all.reserve(refs.size());
  std::vector<InterfaceEnd> interfaces;
  PinsMemo memo;
  for (const kv_model::PinRef& ref : refs) {
    write_ref_text(texts.emplace_back(), ref);
    if (append_design_pins(ref, all, &memo)) continue;
    Endpoint e = resolve_design_ref(ref, texts.back());
    if (auto* u = std::get_if<Unresolved>(&e)) {
      if (u->message) findings.push(ref_finding("In net `" + named.name + "`", ref, *u->message));
    } else if (auto* end = std::get_if<InterfaceEnd>(&e)) {
      interfaces.push_back(std::move(*end));
    } else {
      const Terminals& ts = std::get<Terminals>(e);
      all.insert(all.end(), ts.begin(), ts.end());
    }
  }
  for (const InterfaceEnd& end : interfaces) {
    findings.push(interface_ref_finding(
        "In net `" + named.name + "`", end,
        "join interfaces with {\"connect\": [\"…\", \"…\"]} and name single signals in nets "
        "of their pins"));
  }
  for (std::size_t t : all) listed[t] = 1;
  union_(all);
  if (!all.empty()) claim(named.name, std::nullopt, all.front(), 0);
  design_nets.emplace_back(named.name, std::move(texts), std::move(all), std::nullopt);
}

void NetlistBuilder::join_pins(std::size_t instance, std::string_view prefix,
                               const kv_library::BlockNet& net,
                               std::span<const std::size_t> all) {
  std::size_t pins = 0;
  for (std::size_t t : all) {
    const TerminalOwner& o = expansion_->terminals[t];
    if (o.kind == TerminalOwner::Kind::pin) {
      ++pins;
    } else if (o.owner != instance) {
      listed[t] = 1;
    }
  }
  union_(all);
  if (net.name && !all.empty()) {
    std::string name;
    name.reserve(prefix.size() + net.name->size());
    name.append(prefix).append(*net.name);
    claim(std::move(name), std::nullopt, all.front(), pins >= 2 ? 1 : 4);
  }
}

// Flattened, with the tables' lookups kept out of line: nearly every
// reference is found at its kept place, and the misses' calls would weigh
// on the hits.
KV_FLATTEN NetlistBuilder::PlainNets NetlistBuilder::plain_block_nets(std::size_t instance) const {
  const ExpandedBlock& inst = expansion_->instances[instance];
  const std::vector<kv_library::BlockNet>& nets = inst.block->nets;
  PlainNets out;
  out.ends.reserve(nets.size());
  out.plain.reserve(nets.size());
  const BlockRefs& known = block_refs_[refs_of_[instance]];
  out.terminals.reserve(known.terminals);
  // Each kept part's first terminal in this instance, when the part agrees
  // with the one kept (append_known_pins' own checks);
  // `ask` when it does not, and its references ask as append_known_pins
  // does; `unresolved` for a part the expansion left unresolved, whose
  // references fail.
  constexpr std::size_t ask = std::numeric_limits<std::size_t>::max();
  constexpr std::size_t unresolved = ask - 1;
  std::vector<std::size_t> first(known.children.size(), ask);
  for (std::size_t c = 0; c < known.children.size(); ++c) {
    const BlockChild& kept = known.children[c];
    if (kept.part_at >= inst.parts.size()) continue;
    const auto& [id, child] = inst.parts.begin()[kept.part_at];
    if (!same_text(id, kept.id) || child.kind != Expanded::Kind::component) continue;
    const ExpandedPart& part = expansion_->components[child.index];
    if (!is_kept_part(part, kept.library_part, kept.package, kept.index)) continue;
    first[c] = left_unresolved(*expansion_, part.path) ? unresolved : part.first_terminal;
  }
  const BlockRef* refs = known.refs.data();
  for (const kv_library::BlockNet& net : nets) {
    bool plain =
        !net.pins.empty() && (!net.when || kv_library::when_holds(net.when, inst.parameters));
    const std::size_t begin = out.terminals.size();
    for (std::size_t r = 0; plain && r < net.pins.size(); ++r) {
      const BlockRef& ref = refs[r];
      const std::size_t at = ref.child < first.size() ? first[ref.child] : ask;
      if (at == ask) {
        plain = append_known_pins(instance, ref, out.terminals);
      } else {
        plain = at != unresolved && append_kept_positions(ref, at, out.terminals);
      }
    }
    refs += net.pins.size();
    // A net with any other reference is resolved whole in its turn.
    if (!plain) out.terminals.resize(begin);
    out.ends.push_back(out.terminals.size());
    out.plain.push_back(plain ? 1 : 0);
  }
  return out;
}

void NetlistBuilder::add_block_nets(std::size_t instance, Findings& findings) {
  add_block_nets(instance, plain_block_nets(instance), findings);
}

void NetlistBuilder::add_block_nets(std::size_t instance, const PlainNets& resolved,
                                    Findings& findings) {
  const ExpandedBlock& inst = expansion_->instances[instance];
  // The instance's net prefix, made once for all its nets.
  const std::string prefix = inst.path + "/";
  Terminals all;  // a pin net's terminals, the list kept from net to net
  const std::vector<kv_library::BlockNet>& nets = inst.block->nets;
  for (std::size_t k = 0; k < nets.size(); ++k) {
    const kv_library::BlockNet& net = nets[k];
    if (k < resolved.plain.size() && resolved.plain[k]) {
      const std::size_t begin = k == 0 ? 0 : resolved.ends[k - 1];
      join_pins(instance, prefix, net,
                std::span(resolved.terminals).subspan(begin, resolved.ends[k] - begin));
      continue;
    }
    if (!kv_library::when_holds(net.when, inst.parameters)) continue;
    const bool by_pins = !net.pins.empty();
    const std::vector<std::string>& refs = by_pins ? net.pins : net.connect;
    if (by_pins) {
      // Pins only: each reference's terminals go straight into the net's one
      // list, the plain ones without an endpoint of their own.
      all.clear();
      for (const std::string& ref : refs) {
        if (append_block_pins(instance, ref, all)) continue;
        Endpoint e = resolve_block_ref(instance, ref, false);
        if (auto* u = std::get_if<Unresolved>(&e)) {
          if (u->message) findings.push(block_ref_finding(inst, ref, *u->message));
          continue;
        }
        const Terminals& ts = std::get<Terminals>(e);
        all.insert(all.end(), ts.begin(), ts.end());
      }
      join_pins(instance, prefix, net, all);
      continue;
    }
    std::vector<Endpoint> ends;
    ends.reserve(refs.size());
    for (const std::string& ref : refs) {
      Endpoint e = resolve_block_ref(instance, ref, !by_pins);
      if (auto* u = std::get_if<Unresolved>(&e)) {
        if (u->message) findings.push(block_ref_finding(inst, ref, *u->message));
        continue;
      }
      ends.push_back(std::move(e));
    }
    std::size_t pins = 0;
    for (const Endpoint& e : ends) {
      const auto* ts = std::get_if<Terminals>(&e);
      if (!ts) continue;
      for (std::size_t t : *ts) {
        const TerminalOwner& o = expansion_->terminals[t];
        if (o.kind == TerminalOwner::Kind::pin) {
          ++pins;
        } else if (o.owner != instance) {
          listed[t] = 1;
        }
      }
    }
    JoinName name{static_cast<std::uint8_t>(pins >= 2 ? 1 : 4), std::nullopt};
    if (net.name) {
      name.name.emplace();
      name.name->reserve(prefix.size() + net.name->size());
      name.name->append(prefix).append(*net.name);
    }
    join(std::move(ends), name, prefix, 3, findings, inst.path);
  }
}

void NetlistBuilder::add_block_ncs(std::size_t instance, Findings& findings) {
  const ExpandedBlock& inst = expansion_->instances[instance];
  for (const kv_library::BlockNc& item : inst.block->nc) {
    if (!kv_library::when_holds(item.when, inst.parameters)) continue;
    for (const std::string& ref : item.pins) {
      Endpoint e = resolve_block_ref(instance, ref, false);
      if (auto* ts = std::get_if<Terminals>(&e)) {
        if (ts->empty()) continue;
        nc_marks.push_back(NcMark{inst.path + "/" + ref, true, instance, item.note});
        const auto mark = static_cast<std::uint32_t>(nc_marks.size());
        for (std::size_t t : *ts) nc[t] = mark;
      } else if (auto* u = std::get_if<Unresolved>(&e); u && u->message) {
        findings.push(block_ref_finding(inst, ref, *u->message));
      }
    }
  }
}

// ---- connections ----

void NetlistBuilder::record_interface_use(const InterfaceEnd& end,
                                          const std::vector<std::string>& connected) {
  record_interface_use(InterfaceEnd(end), std::vector<std::string>(connected));
}

void NetlistBuilder::record_interface_use(InterfaceEnd&& end,
                                          std::vector<std::string>&& connected) {
  const std::uint64_t h = use_key_hash(end.owner, end.interface);
  std::size_t mask = use_slots_.size() - 1;
  std::size_t at = h & mask;
  for (; !use_slots_.empty() && use_slots_[at].hash != 0; at = (at + 1) & mask) {
    const UseSlot& slot = use_slots_[at];
    if (slot.hash != h) continue;
    const InterfaceUseRecord& known = interface_uses[slot.use];
    if (same_use_key(known.owner, known.interface, end.owner, end.interface)) break;
  }
  if (!use_slots_.empty() && use_slots_[at].hash != 0) {
    InterfaceUseRecord& use = interface_uses[use_slots_[at].use];
    for (std::string& c : connected) {
      if (std::find(use.connected.begin(), use.connected.end(), c) == use.connected.end()) {
        use.connected.push_back(std::move(c));
      }
    }
    return;
  }
  // A new record: its slot is taken, the table doubling first when it would
  // pass half full.
  if (2 * (use_count_ + 1) > use_slots_.size()) {
    std::vector<UseSlot> old(std::max<std::size_t>(16, 2 * use_slots_.size()));
    old.swap(use_slots_);
    mask = use_slots_.size() - 1;
    for (const UseSlot& slot : old) {
      if (slot.hash == 0) continue;
      std::size_t to = slot.hash & mask;
      while (use_slots_[to].hash != 0) to = (to + 1) & mask;
      use_slots_[to] = slot;
    }
    at = h & mask;
    while (use_slots_[at].hash != 0) at = (at + 1) & mask;
  }
  use_slots_[at] = {h, interface_uses.size()};
  ++use_count_;
  interface_uses.emplace_back(std::move(end.text), std::move(end.owner), std::move(end.interface),
                              std::move(end.role), std::move(connected), std::move(end.signals),
                              end.type);
}

void NetlistBuilder::join(std::vector<Endpoint> ends, const JoinName& name, std::string_view prefix,
                          std::uint8_t link_rank, Findings& findings,
                          std::optional<std::string_view> place) {
  std::vector<InterfaceEnd*> ifs;
  for (Endpoint& e : ends) {
    if (auto* end = std::get_if<InterfaceEnd>(&e)) ifs.push_back(end);
  }
  if (ifs.empty()) {
    // The ends' terminals joined in one list, sized once; a lone end is its own list.
    Terminals joined;
    const Terminals* all = nullptr;
    if (ends.size() == 1) {
      all = &std::get<Terminals>(ends.front());
    } else {
      std::size_t count = 0;
      for (const Endpoint& e : ends) count += std::get<Terminals>(e).size();
      joined.reserve(count);
      for (const Endpoint& e : ends) {
        for (std::size_t t : std::get<Terminals>(e)) joined.push_back(t);
      }
      all = &joined;
    }
    union_(*all);
    if (!all->empty() && name.name) claim(*name.name, std::nullopt, all->front(), name.rank);
    return;
  }
  join_interfaces(ifs, ifs.size() != ends.size(), prefix, link_rank, findings, place);
}

void NetlistBuilder::join_interfaces(std::span<InterfaceEnd* const> ifs, bool with_pins,
                                     std::string_view prefix, std::uint8_t link_rank,
                                     Findings& findings, std::optional<std::string_view> place) {
  if (with_pins) {
    std::string subject;
    std::vector<std::string> texts;
    for (const InterfaceEnd* end : ifs) {
      subject += (subject.empty() ? "" : "+") + end->text;
      texts.push_back(end->text);
    }
    Finding f =
        Finding::make("erc.connect.mixed", subject, Severity::error,
                      "A `connect` joins " + join_and_quoted(texts, 4) +
                          " with pins: join interfaces with another " + ifs.front()->type->name +
                          " interface, or connect their signals' pins one by one");
    if (place) f = std::move(f).with_part(*place);
    findings.push(std::move(f));
    return;
  }
  if (ifs.size() < 2) return;
  // The ends' texts joined by "+", made only for a finding: most connects hold.
  auto subject = [&] {
    std::string out;
    for (const InterfaceEnd* end : ifs) out += (out.empty() ? "" : "+") + end->text;
    return out;
  };
  const kv_library::InterfaceType& type = *ifs.front()->type;
  for (const InterfaceEnd* end : ifs) {
    if (end->type->id != type.id) {
      findings.push(Finding::make("erc.connect.types", subject(), Severity::error,
                                  "`" + ifs.front()->text + "` is " + type.name + " but `" +
                                      end->text + "` is " + end->type->name +
                                      ": a `connect` joins interfaces of one type"));
      return;
    }
  }
  if (type.topology == kv_library::Topology::point_to_point && ifs.size() > 2) {
    std::vector<std::string> texts;
    for (const InterfaceEnd* end : ifs) texts.push_back(end->text);
    findings.push(Finding::make("erc.connect.ends", subject(), Severity::error,
                                type.name +
                                    " is point to point, so a `connect` joins two ends, "
                                    "not " +
                                    std::to_string(ifs.size()) + " (" + join_and_quoted(texts, 6) +
                                    ")"));
    return;
  }
  std::optional<std::size_t> hub;
  for (std::size_t i = 0; i < ifs.size() && !hub; ++i) {
    bool all = true;
    for (std::size_t j = 0; j < ifs.size() && all; ++j) {
      if (j != i) all = type.roles_linked(ifs[i]->role, ifs[j]->role);
    }
    if (all) hub = i;
  }
  if (!hub) {
    auto why = type.connect(ifs[0]->role, ifs[1]->role);
    const std::string reason =
        why ? "these " + type.name + " roles can't all connect." : why.error();
    findings.push(Finding::make("erc.connect.roles", subject(), Severity::error,
                                "`" + ifs[0]->text + "` (" + ifs[0]->role + ") and `" +
                                    ifs[1]->text + "` (" + ifs[1]->role +
                                    ") can't connect: " + reason));
    return;
  }
  const InterfaceEnd& h = *ifs[*hub];
  const InterfaceEnd& first = *ifs.front();
  // A pair's names are "{prefix}{base}_{signal}" and, the other,
  // "{prefix}{owner}_{base}_{signal}": the heads are made once for the connect.
  const std::string base = map_net_name(first.interface);
  const std::string owner =
      map_net_name(std::string_view(first.text).substr(0, first.text.find_first_of(".#")));
  const std::string head = concat({prefix, base, "_"});
  const std::string owned_head = concat({prefix, owner, "_", base, "_"});
  Terminals both;  // a pair's terminals, the list kept from pair to pair
  for (std::size_t k = 0; k < ifs.size(); ++k) {
    if (k == *hub) continue;
    const InterfaceEnd& o = *ifs[k];
    const RoleLink& roles = role_pairs(type, h.role, o.role);
    if (!roles.pairs) {
      findings.push(Finding::make("erc.connect.roles", h.text + "+" + o.text, Severity::error,
                                  roles.pairs.error()));
      continue;
    }
    // A pair's nets take the first end's signal text.
    const bool first_is_other = &first == &o;
    BusLink link{h.text, o.text, {}};
    for (std::size_t p = 0; p < roles.pairs->size(); ++p) {
      const auto& [hs, os] = (*roles.pairs)[p];
      auto find = [](const InterfaceEnd& e, std::string_view s) -> const EndSignal* {
        for (const EndSignal& x : e.signals) {
          if (same_text(x.signal, s)) return &x;
        }
        return nullptr;
      };
      const EndSignal* a = find(h, hs);
      const EndSignal* b = find(o, os);
      if (!a || !b) continue;
      const PairNames& names = roles.names[p];
      if (names.select) {
        std::tuple<std::size_t, std::size_t, std::string> key;
        if (const auto* ts = std::get_if<Terminals>(&a->target)) {
          key = {std::numeric_limits<std::size_t>::max(), ts->empty() ? 0 : ts->front(), hs};
        } else {
          const auto& d = std::get<DeferredTarget>(a->target);
          key = {d.component, d.interface, hs};
        }
        if (!linked_selects.insert(key).second) {
          link.unjoined_selects.push_back(hs);
          continue;
        }
      }
      const std::string& signal = first_is_other ? names.b : names.a;
      std::string nm = concat({head, signal});
      std::string alt = concat({owned_head, signal});
      const auto* ta = std::get_if<Terminals>(&a->target);
      const auto* tb = std::get_if<Terminals>(&b->target);
      if (ta && tb) {
        both.assign(ta->begin(), ta->end());
        both.insert(both.end(), tb->begin(), tb->end());
        union_(both);
        if (!both.empty()) claim(std::move(nm), std::move(alt), both.front(), link_rank);
      } else {
        for (const SignalTarget* t : {&a->target, &b->target}) {
          if (const auto* d = std::get_if<DeferredTarget>(t)) {
            deferred_signals[{d->component, d->interface}].insert(d->signal);
          }
        }
        pending_links.emplace_back(std::move(nm), std::move(alt), link_rank, a->target, b->target);
      }
    }
    bus_links.push_back(std::move(link));
  }
  // The uses are recorded last, so each record takes its end's texts and
  // signals: nothing above reads the records. Every end's others are listed
  // first, as an end's text moves into its record.
  std::vector<std::vector<std::string>> others(ifs.size());
  for (std::size_t i = 0; i < ifs.size(); ++i) {
    others[i].reserve(ifs.size() - 1);
    for (const InterfaceEnd* end : ifs) {
      if (end->text != ifs[i]->text) others[i].push_back(end->text);
    }
  }
  for (std::size_t i = 0; i < ifs.size(); ++i) {
    record_interface_use(std::move(*ifs[i]), std::move(others[i]));
  }
}

const NetlistBuilder::RoleLink& NetlistBuilder::role_pairs(const kv_library::InterfaceType& type,
                                                           std::string_view a, std::string_view b) {
  for (const RoleLink& link : role_links_) {
    if (link.type == &type && link.a == a && link.b == b) return link;
  }
  RoleLink& link = role_links_.emplace_back(&type, std::string(a), std::string(b),
                                            type.connect(a, b), std::vector<PairNames>{});
  if (link.pairs) {
    link.names.reserve(link.pairs->size());
    for (const auto& [hs, os] : *link.pairs) {
      const kv_library::SignalDef* def = type.signal(hs);
      link.names.push_back({map_net_name(hs), map_net_name(os),
                            type.topology == kv_library::Topology::bus && def && def->select});
    }
  }
  return link;
}

void NetlistBuilder::resolve_pending_links(
    const std::function<std::optional<std::size_t>(std::size_t, std::size_t, std::string_view)>&
        lookup) {
  std::deque<SignalLink> links = std::move(pending_links);
  pending_links.clear();
  // Each side's terminals appended to one list, kept from link to link;
  // whether the side had any.
  auto side = [&](const SignalTarget& t, Terminals& out) {
    if (const auto* ts = std::get_if<Terminals>(&t)) {
      out.insert(out.end(), ts->begin(), ts->end());
      return !ts->empty();
    }
    const auto& d = std::get<DeferredTarget>(t);
    if (auto found = lookup(d.component, d.interface, d.signal)) {
      out.push_back(*found);
      return true;
    }
    return false;
  };
  Terminals both;
  for (SignalLink& link : links) {
    both.clear();
    if (!side(link.hub, both) || !side(link.other, both)) continue;
    union_(both);
    claim(std::move(link.name), std::move(link.alternative), both.front(), link.rank);
  }
}

Terminals NetlistBuilder::deferred_signal_pins(std::size_t component, std::size_t interface,
                                               std::string_view signal) const {
  Terminals out;
  auto matches = [&](const SignalTarget& t) {
    const auto* d = std::get_if<DeferredTarget>(&t);
    return d && d->component == component && d->interface == interface && d->signal == signal;
  };
  for (const SignalLink& link : pending_links) {
    const auto* ho = std::get_if<Terminals>(&link.other);
    const auto* hh = std::get_if<Terminals>(&link.hub);
    if (matches(link.hub) && ho) {
      out.insert(out.end(), ho->begin(), ho->end());
    } else if (matches(link.other) && hh) {
      out.insert(out.end(), hh->begin(), hh->end());
    }
  }
  return out;
}

std::optional<std::pair<std::size_t, std::size_t>> first_deferred_signal(const InterfaceEnd& end) {
  for (const EndSignal& s : end.signals) {
    if (const auto* d = std::get_if<DeferredTarget>(&s.target)) {
      return std::pair(d->component, d->interface);
    }
  }
  return std::nullopt;
}

// ---- names and finishing ----

std::weak_ordering compare_pin_terminals(const Expansion& ex, std::pair<std::size_t, std::size_t> a,
                                         std::pair<std::size_t, std::size_t> b) {
  const ExpandedPart& pa = ex.components[a.first];
  const ExpandedPart& pb = ex.components[b.first];
  if (auto c = compare_names(pa.designator, pb.designator); c != 0) return c;
  if (auto c = pa.path <=> pb.path; c != 0) return c;
  return compare_names(pa.pins()[a.second].number, pb.pins()[b.second].number);
}

std::optional<std::string> port_net_name(
    const Expansion& ex, const std::vector<std::pair<std::size_t, std::size_t>>& ports) {
  if (ports.empty()) return std::nullopt;
  auto key = [&](const std::pair<std::size_t, std::size_t>& p) {
    const std::string& path = ex.instances[p.first].path;
    return std::tuple(std::count(path.begin(), path.end(), '/'), p.first, p.second);
  };
  const auto best = *std::min_element(
      ports.begin(), ports.end(), [&](const auto& x, const auto& y) { return key(x) < key(y); });
  return ex.instances[best.first].path + "/" + ex.instances[best.first].ports[best.second].port->id;
}

namespace {

bool is_passive(const Expansion& ex, std::pair<std::size_t, std::size_t> p) {
  return ex.components[p.first].pins()[p.second].type == kv_library::ElectricalType::passive;
}

// The name a net of pins takes from the pin chosen to name it.
std::string named_by_pin(const Expansion& ex, std::pair<std::size_t, std::size_t> best) {
  const ExpandedPart& part = ex.components[best.first];
  const kv_library::Pin& pin = part.pins()[best.second];
  const bool usable = std::all_of(pin.name.begin(), pin.name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_+-./~!").find(c) != std::string_view::npos;
  });
  // No other pin of the package has the name: the package's index knows,
  // else the table is counted.
  auto unique = [&] {
    if (const PackagePinIndex* index = part.index()) return index->name_unique(best.second);
    return std::count_if(part.pins().begin(), part.pins().end(),
                         [&](const kv_library::Pin& p) { return p.name == pin.name; }) < 2;
  };
  return concat({part.designator, "-", usable && unique() ? pin.name : pin.number});
}

// pin_net_name of a net whose members are already in compare_pin_terminals
// order, the first of equals first: the pin that names it is the first that
// is not passive, else the first.
std::string ordered_pin_net_name(const Expansion& ex,
                                 const std::vector<std::pair<std::size_t, std::size_t>>& pins,
                                 std::size_t index) {
  if (pins.empty()) return "NET" + std::to_string(index);
  for (const auto& p : pins) {
    if (!is_passive(ex, p)) return named_by_pin(ex, p);
  }
  return named_by_pin(ex, pins.front());
}

}  // namespace

std::string pin_net_name(const Expansion& ex,
                         const std::vector<std::pair<std::size_t, std::size_t>>& pins,
                         std::size_t index) {
  if (pins.empty()) return "NET" + std::to_string(index);
  auto best = pins.front();
  for (std::size_t i = 1; i < pins.size(); ++i) {
    const bool pc = is_passive(ex, best), pn = is_passive(ex, pins[i]);
    if ((pc && !pn) || (pc == pn && compare_pin_terminals(ex, pins[i], best) < 0)) {
      best = pins[i];
    }
  }
  return named_by_pin(ex, best);
}

void check_shorts(const Netlist& netlist, Findings& findings) {
  // Nets counted first: only a net that two named nets reach lists their names.
  std::vector<std::uint32_t> named(netlist.nets.size(), 0);
  for (const DesignNetRecord& r : netlist.design_nets) {
    if (r.net && *r.net < named.size()) ++named[*r.net];
  }
  std::map<std::size_t, std::vector<std::string>> names;
  for (const DesignNetRecord& r : netlist.design_nets) {
    if (r.net && (*r.net >= named.size() || named[*r.net] >= 2)) names[*r.net].push_back(r.name);
  }
  for (const auto& [net, list] : names) {
    if (list.size() < 2) continue;
    std::string subject;
    for (const std::string& n : list) subject += (subject.empty() ? "" : "+") + n;
    const std::string& name = netlist.nets[net].name;
    findings.push(
        Finding::make("erc.short", subject, Severity::error,
                      "Nets " + join_and_quoted(list, 6) + " are joined into one (now called `" +
                          name +
                          "`), which shorts them together: a pin, block port or `connect` entry "
                          "is on more than one of them. Take it off the wrong net, or merge them "
                          "into one named net if they really are one")
            .with_net(name));
  }
}

namespace {

bool is_pattern(std::string_view entry) {
  return entry.find_first_of("*?") != entry.npos;
}

// The first class entry, in design order, that matches a name: literal entries
// through one lookup, patterns scanned; the earlier of the two answers wins.
class ClassIndex {
 public:
  explicit ClassIndex(const std::vector<kv_model::NetClass>& classes) : classes_(classes) {
    std::size_t order = 0;
    for (std::size_t c = 0; c < classes.size(); ++c) {
      for (const std::string& entry : classes[c].nets) {
        if (is_pattern(entry)) {
          patterns_.push_back({order, c, &entry});
        } else {
          literals_.try_emplace(entry, std::pair(order, c));
        }
        ++order;
      }
    }
  }
  std::string class_of(const std::string& name) const {
    const std::string* id = find(name);
    return id ? *id : "default";
  }
  // The matching class's id; none for "default".
  const std::string* find(const std::string& name) const {
    // Most boards name no class: no name is then hashed.
    if (literals_.empty() && patterns_.empty()) return nullptr;
    std::size_t best = std::numeric_limits<std::size_t>::max();
    std::size_t cls = 0;
    if (auto it = literals_.find(name); it != literals_.end()) {
      best = it->second.first;
      cls = it->second.second;
    }
    for (const Pattern& p : patterns_) {
      if (p.order >= best) break;
      if (kv_model::net_pattern_matches(*p.entry, name)) {
        best = p.order;
        cls = p.cls;
        break;
      }
    }
    if (best == std::numeric_limits<std::size_t>::max()) return nullptr;
    return &classes_[cls].id;
  }

 private:
  struct Pattern {
    std::size_t order;
    std::size_t cls;
    const std::string* entry;
  };
  const std::vector<kv_model::NetClass>& classes_;
  std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> literals_;
  std::vector<Pattern> patterns_;
};

}  // namespace

std::string net_class_of(const std::vector<kv_model::NetClass>& classes, const std::string& name) {
  return ClassIndex(classes).class_of(name);
}

void check_net_classes(const Netlist& netlist, const kv_model::Design& design, Findings& findings) {
  if (!design.board) return;
  std::unordered_set<std::string_view> names;
  std::vector<std::string_view> ordered;
  for (const NetRecord& n : netlist.nets) {
    names.insert(n.name);
    ordered.push_back(n.name);
  }
  for (const kv_model::NetClass& cls : design.board->net_classes) {
    for (const std::string& entry : cls.nets) {
      if (is_pattern(entry) || names.contains(entry)) continue;
      findings.push(Finding::make(
          "erc.netclass.net", cls.id + "." + entry, Severity::warning,
          "Net class `" + cls.id + "` lists `" + entry +
              "`, but no net has that name: " + kv_library::names_hint(entry, ordered)));
    }
  }
}

namespace {

// The net names given so far, as views of the names in their records, in an
// open-addressed table sized for every name at most half full: a net's name
// is looked up once or twice and added once, without a node of its own.
class NameSet {
 public:
  explicit NameSet(std::size_t count) {
    std::size_t room = 16;
    while (room < 2 * count) room *= 2;
    slots_.resize(room);
  }
  // The ids' hash at the design's scope; never zero.
  static std::uint64_t hash(std::string_view name) noexcept { return id_hash(0, name); }
  // Both with the name's hash, found once by the caller.
  bool contains(std::string_view name, std::uint64_t h) const noexcept {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = h & mask; slots_[at].hash != 0; at = (at + 1) & mask) {
      if (slots_[at].hash == h && slots_[at].name == name) return true;
    }
    return false;
  }
  // The name's storage outlives the set; a name already in it stays as it was.
  void insert(std::string_view name, std::uint64_t h) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = h & mask;
    for (; slots_[at].hash != 0; at = (at + 1) & mask) {
      if (slots_[at].hash == h && slots_[at].name == name) return;
    }
    slots_[at] = {h, name};
    // More names than the set was sized for: it doubles, so a free slot is always left.
    if (++used_ * 2 > slots_.size()) grow();
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;  // zero: empty
    std::string_view name;
  };
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.hash == 0) continue;
      std::size_t at = s.hash & mask;
      while (slots_[at].hash != 0) at = (at + 1) & mask;
      slots_[at] = s;
    }
  }
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

// A designator's natural-order key: up to seven capitals packed first to
// last into the high bytes (a shorter run is the smaller), and its number.
struct DesignatorKey {
  std::uint64_t letters = 0;
  std::uint64_t number = 0;
  bool keyed = false;
};

std::vector<DesignatorKey> designator_keys(const Expansion& ex) {
  std::vector<DesignatorKey> keys(ex.components.size());
  for (std::size_t c = 0; c < keys.size(); ++c) {
    const std::string& d = ex.components[c].designator;
    std::size_t letters = 0;
    while (letters < d.size() && d[letters] >= 'A' && d[letters] <= 'Z') ++letters;
    const std::size_t digits = d.size() - letters;
    if (letters == 0 || letters > 7 || digits == 0 || digits > 18 || d[letters] == '0') continue;
    DesignatorKey& k = keys[c];
    bool number = true;
    for (std::size_t i = letters; i < d.size() && number; ++i) {
      if (d[i] < '0' || d[i] > '9') number = false;
      k.number = k.number * 10 + static_cast<std::uint64_t>(d[i] - '0');
    }
    if (!number) {
      k = {};
      continue;
    }
    for (std::size_t i = 0; i < letters; ++i) {
      k.letters |= static_cast<std::uint64_t>(static_cast<unsigned char>(d[i])) << (56 - 8 * i);
    }
    k.keyed = true;
  }
  return keys;
}

}  // namespace

PartOrder order_parts(const Expansion& ex) {
  PartOrder out;
  std::vector<std::size_t>& part_rank = out.part_rank;
  std::vector<std::size_t>& parts_by_rank = out.parts_by_rank;
  part_rank.resize(ex.components.size());
  {
    // A designator of capitals and a number without leading zeros ("R12")
    // orders in natural order as its capitals' bytes, then its number: such
    // designators are keyed once, and only the others are compared as text.
    // The keys are sorted beside the positions, so a comparison of two keyed
    // designators reads neither part.
    struct PartKey {
      DesignatorKey key;
      std::size_t part;
    };
    std::vector<PartKey> order;
    {
      const std::vector<DesignatorKey> keys = designator_keys(ex);
      order.reserve(keys.size());
      for (std::size_t c = 0; c < keys.size(); ++c) order.push_back({keys[c], c});
    }
    auto part_order = [&](const PartKey& x, const PartKey& y) {
      if (x.key.keyed && y.key.keyed) {
        if (x.key.letters != y.key.letters) {
          return x.key.letters < y.key.letters ? std::weak_ordering::less
                                               : std::weak_ordering::greater;
        }
        if (x.key.number != y.key.number) {
          return x.key.number < y.key.number ? std::weak_ordering::less
                                             : std::weak_ordering::greater;
        }
      } else if (auto c = compare_names(ex.components[x.part].designator,
                                        ex.components[y.part].designator);
                 c != 0) {
        return c;
      }
      return std::weak_ordering(ex.components[x.part].path <=> ex.components[y.part].path);
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](const PartKey& x, const PartKey& y) { return part_order(x, y) < 0; });
    std::size_t rank = 0;
    parts_by_rank.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (i > 0 && part_order(order[i - 1], order[i]) != 0) ++rank;
      part_rank[order[i].part] = rank;
      parts_by_rank.push_back(order[i].part);
    }
    out.ranks = order.empty() ? 0 : rank + 1;
  }
  return out;
}

Netlist Netlist::finish(NetlistBuilder b, const kv_model::Design& design, Findings& findings) {
  PartOrder parts = order_parts(b.expansion());
  return finish(std::move(b), design, findings, std::move(parts));
}

Netlist Netlist::finish(NetlistBuilder b, const kv_model::Design& design, Findings& findings,
                        PartOrder parts) {
  const Expansion& ex = b.expansion();
  const std::size_t n = ex.terminals.size();
  // Groups are numbered in the order their first terminal comes, and each is
  // counted as its terminals are met. Unions link the larger root under the
  // smaller and halving points a terminal at an ancestor, so a terminal's
  // parent is never after it: a terminal that is its own parent is its
  // group's root and first, and any other's parent, met already, gives the
  // group. Most groups are one unjoined pin, so a group is only counted here,
  // and its members are listed only when it becomes a net. The builder knows
  // how many groups there are, so each group's table is made to size.
  constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
  Netlist out;
  const std::size_t group_count = b.roots();
  out.terminal_group.resize(n);
  out.group_pins.assign(group_count, 0);
  out.group_ports.assign(group_count, 0);
  std::vector<std::uint8_t> group_listed(group_count, 0);
  std::vector<std::size_t> nc_terminal(group_count, none);  // the group's first marked terminal
  // The ports' terminals in order: most nets' members are listed by part,
  // and only these by terminal.
  // Room for every terminal, written only as far as there are ports.
  const auto port_room = std::make_unique_for_overwrite<std::size_t[]>(n);
  std::size_t port_count = 0;
  {
    // Read and written through locals: a store could alias any field.
    const std::size_t* const parent = b.parent.get();
    const TerminalOwner* const owners = ex.terminals.data();
    const std::uint8_t* const listed = b.listed.data();
    const std::uint32_t* const nc = b.nc.data();
    std::size_t* const group = out.terminal_group.data();
    std::size_t* const pins = out.group_pins.data();
    std::size_t* const ports = out.group_ports.data();
    std::uint8_t* const listed_group = group_listed.data();
    std::size_t* const nc_first = nc_terminal.data();
    std::size_t next_group = 0;
    for (std::size_t t = 0; t < n; ++t) {
      const std::size_t p = parent[t];
      const std::size_t g = p < t ? group[p] : next_group++;
      group[t] = g;
      if (owners[t].kind == TerminalOwner::Kind::pin) {
        ++pins[g];
      } else {
        ++ports[g];
        port_room[port_count++] = t;
      }
      listed_group[g] |= listed[t];
      if (nc[t] && nc_first[g] == none) nc_first[g] = t;
    }
  }
  // Each group's winning claim: the lowest rank, then the earliest.
  std::vector<std::size_t> best(group_count, none);
  std::vector<std::uint8_t> strong(group_count, 0);
  for (std::size_t c = 0; c < b.claims.size(); ++c) {
    const NameClaim& cl = b.claims[c];
    const std::size_t g = out.terminal_group[cl.terminal];
    if (cl.rank <= 3) strong[g] = 1;
    if (best[g] == none || std::pair(cl.rank, cl.sequence) <
                               std::pair(b.claims[best[g]].rank, b.claims[best[g]].sequence)) {
      best[g] = c;
    }
  }
  // The groups that become nets, in the order their nets are made: those
  // with a claim by the claim's rank, then its sequence, which is its place
  // in the list (claims are numbered as they are made); then the unclaimed
  // in group order. A count of each rank places them without a sort.
  constexpr std::size_t dropped = none;
  std::vector<std::size_t> slot(group_count, dropped);  // each kept group's place in kept
  std::array<std::size_t, 257> rank_end{};
  std::size_t kept_count = 0;
  std::size_t claimed_count = 0;
  for (std::size_t g = 0; g < group_count; ++g) {
    const std::size_t pins = out.group_pins[g];
    if (pins >= 2 || (pins == 1 && (strong[g] || group_listed[g]))) {
      slot[g] = 0;
      ++kept_count;
      if (best[g] != none) {
        ++claimed_count;
        ++rank_end[std::size_t{b.claims[best[g]].rank} + 1];
      }
    }
  }
  for (std::size_t r = 1; r < rank_end.size(); ++r) rank_end[r] += rank_end[r - 1];
  std::vector<std::size_t> kept(kept_count);
  for (std::size_t c = 0; c < b.claims.size(); ++c) {
    const std::size_t g = out.terminal_group[b.claims[c].terminal];
    if (best[g] != c || slot[g] == dropped) continue;
    const std::size_t k = rank_end[b.claims[c].rank]++;
    kept[k] = g;
    slot[g] = k;
  }
  for (std::size_t g = 0, k = claimed_count; g < group_count; ++g) {
    if (slot[g] == dropped || best[g] != none) continue;
    kept[k] = g;
    slot[g] = k++;
  }
  // The kept groups' pins and ports, in terminal order.
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> kept_pins(kept.size());
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> kept_ports(kept.size());
  for (std::size_t k = 0; k < kept.size(); ++k) {
    kept_pins[k].reserve(out.group_pins[kept[k]]);
    // Most nets reach no port.
    if (const std::size_t ports = out.group_ports[kept[k]]) kept_ports[k].reserve(ports);
  }
  // compare_pin_terminals orders by the part's designator and path, then by
  // pin number: the parts' order is found once, parts of one key sharing a rank.
  const std::vector<std::size_t>& part_rank = parts.part_rank;
  const std::vector<std::size_t>& parts_by_rank = parts.parts_by_rank;
  const std::size_t ranks = parts.ranks;
  // Members by their part's rank, then pin number (natural order). Pins of
  // one part are ranked once per package, so the sort compares numbers.
  // Each package's pins in number order (`order`, equal numbers in pin
  // order) and each pin's rank in it.
  struct NumberOrder {
    std::vector<std::uint32_t> order;
    std::vector<std::uint32_t> rank;
  };
  std::unordered_map<const kv_library::Resolved*, NumberOrder> number_orders;
  // Each part's order found once: a part's pins are members of many nets.
  std::vector<const NumberOrder*> order_of_part(ex.components.size(), nullptr);
  // Parts met one after another are often on one package: the last
  // package's order is kept at hand, before the table is asked.
  const kv_library::Resolved* last_package = nullptr;
  const NumberOrder* last_order = nullptr;
  auto number_order = [&](std::size_t c) -> const NumberOrder& {
    if (order_of_part[c]) return *order_of_part[c];
    if (last_order && ex.components[c].package == last_package) {
      order_of_part[c] = last_order;
      return *last_order;
    }
    const auto pins = ex.components[c].pins();
    auto [at, added] = number_orders.try_emplace(ex.components[c].package);
    order_of_part[c] = &at->second;
    last_package = ex.components[c].package;
    last_order = &at->second;
    if (added) {
      std::vector<std::uint32_t>& order = at->second.order;
      order.resize(pins.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
      std::stable_sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
        return compare_names(pins[x].number, pins[y].number) < 0;
      });
      at->second.rank.resize(pins.size());
      std::uint32_t rank = 0;
      for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && compare_names(pins[order[i - 1]].number, pins[order[i]].number) != 0) ++rank;
        at->second.rank[order[i]] = rank;
      }
    }
    return at->second;
  };
  auto number_rank = [&](std::size_t c) -> const std::vector<std::uint32_t>& {
    return number_order(c).rank;
  };
  // When every part has a rank of its own, members order by part, then by
  // number within the part: the parts' pins are listed in that order once,
  // each into its net, and no net is sorted. Parts sharing a rank (one
  // designator and path) leave the nets to the sort below.
  const bool ranked_alone = ranks == ex.components.size();
  for (const std::size_t t : std::span(port_room.get(), port_count)) {
    const std::size_t k = slot[out.terminal_group[t]];
    if (k != dropped) kept_ports[k].emplace_back(ex.terminals[t].owner, ex.terminals[t].member);
  }
  if (!ranked_alone) {
    for (std::size_t t = 0; t < n; ++t) {
      const std::size_t k = slot[out.terminal_group[t]];
      const TerminalOwner& o = ex.terminals[t];
      if (k != dropped && o.kind == TerminalOwner::Kind::pin) {
        kept_pins[k].emplace_back(o.owner, o.member);
      }
    }
  } else {
    // Each part is met once here: its package's order is asked of the table
    // only when it is not the last part's.
    const std::size_t* const slots = slot.data();
    const std::size_t* const group = out.terminal_group.data();
    for (const std::size_t c : parts_by_rank) {
      const ExpandedPart& part = ex.components[c];
      const NumberOrder& order =
          last_order && part.package == last_package ? *last_order : number_order(c);
      const std::size_t* const groups = group + part.first_terminal;
      for (const std::uint32_t pin : order.order) {
        const std::size_t k = slots[groups[pin]];
        if (k != dropped) kept_pins[k].emplace_back(c, pin);
      }
    }
  }
  struct Ranked {
    std::size_t part;
    std::uint32_t number;
    std::pair<std::size_t, std::size_t> member;
  };
  std::vector<Ranked> ranked;
  auto ranked_less = [&](const Ranked& x, const Ranked& y) {
    if (x.part != y.part) return x.part < y.part;
    // Parts of one rank on different packages: their numbers are compared as text.
    if (ex.components[x.member.first].package != ex.components[y.member.first].package) {
      return compare_names(ex.components[x.member.first].pins()[x.member.second].number,
                           ex.components[y.member.first].pins()[y.member.second].number) < 0;
    }
    return x.number < y.number;
  };
  auto order_members = [&](std::vector<std::pair<std::size_t, std::size_t>>& members) {
    if (members.size() < 2) return;
    ranked.clear();
    for (const auto& m : members) {
      ranked.push_back({part_rank[m.first], number_rank(m.first)[m.second], m});
    }
    if (ranked.size() <= 16) {
      // Most nets are a few pins: an insertion sort, stable like the merge sort below.
      for (std::size_t i = 1; i < ranked.size(); ++i) {
        const Ranked x = ranked[i];
        std::size_t j = i;
        for (; j > 0 && ranked_less(x, ranked[j - 1]); --j) ranked[j] = ranked[j - 1];
        ranked[j] = x;
      }
    } else {
      std::stable_sort(ranked.begin(), ranked.end(), ranked_less);
    }
    for (std::size_t i = 0; i < members.size(); ++i) members[i] = ranked[i].member;
  };
  // Each kept group's name, in the order the nets are made: a name taken
  // earlier makes a later one give way. A claimed name stays in its claim
  // (the builder is this function's own, and a claim names one group at
  // most) and a made one in its place in `made`, which has its room made:
  // no name moves until its record takes it, so the names given so far are
  // read where they lie.
  NameSet taken(kept.size());
  std::vector<std::string> made(kept.size());
  std::vector<std::string*> names(kept.size());
  std::vector<NetOrigin> origins(kept.size());
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const std::size_t g = kept[k];
    // Ordered first: a name made from the pins takes the first that names
    // the net in member order.
    if (!ranked_alone) order_members(kept_pins[k]);
    std::string* candidate = &made[k];
    std::optional<std::string>* alternative = nullptr;
    if (best[g] != none) {
      NameClaim& c = b.claims[best[g]];
      candidate = &c.name;
      alternative = &c.alternative;
      origins[k] = c.origin;
    } else if (auto p = port_net_name(ex, kept_ports[k])) {
      made[k] = std::move(*p);
      origins[k] = NetOrigin::block;
    } else {
      made[k] = ordered_pin_net_name(ex, kept_pins[k], k);
      origins[k] = NetOrigin::pin;
    }
    // The chosen name's hash is kept for its entry in the set.
    std::uint64_t name_hash = NameSet::hash(*candidate);
    if (!taken.contains(*candidate, name_hash)) {
      names[k] = candidate;
    } else if (alternative && *alternative &&
               !taken.contains(**alternative, name_hash = NameSet::hash(**alternative))) {
      names[k] = &**alternative;
    } else {
      for (std::size_t i = 2;; ++i) {
        std::string s = *candidate + "_" + std::to_string(i);
        name_hash = NameSet::hash(s);
        if (!taken.contains(s, name_hash)) {
          made[k] = std::move(s);
          names[k] = &made[k];
          break;
        }
      }
    }
    taken.insert(*names[k], name_hash);
  }
  // The nets in natural order of their names. Each name's natural-order key
  // is made once, and the sort compares keys as bytes, their first sixteen
  // bytes as two numbers; the names' bytes break ties between names of one
  // key ("N01", "N1"). Names are all different, so the order is total and
  // any sort gives it.
  // An entry holds only what most comparisons read, so the sort moves
  // little; the keys' places are looked up by the name's place on a tie.
  struct ByName {
    std::uint64_t head;  // the key's first eight bytes, most significant first, zero-padded
    std::uint64_t next;  // and the eight after them
    std::uint32_t net;   // the name's place in names
  };
  // Every entry is written before the sort: the list is not cleared first.
  const auto by_name_room = std::make_unique_for_overwrite<ByName[]>(names.size());
  const std::span<ByName> by_name(by_name_room.get(), names.size());
  std::vector<NameKeySpan> key_of(names.size());
  std::string name_keys;
  {
    std::size_t room = 0;
    // A key takes three bytes a character at most (one-digit runs).
    for (const std::string* name : names) room += 3 * name->size();
    name_keys.reserve(room);
    for (std::size_t k = 0; k < names.size(); ++k) {
      key_of[k] = append_name_key(name_keys, *names[k]);
    }
    // Heads read once the buffer has stopped growing. Zero padding never
    // orders two heads against their keys: a head decides only where the
    // keys differ within it, and ties fall through to the whole keys.
    for (std::size_t k = 0; k < names.size(); ++k) {
      const std::string_view key = name_key(name_keys, key_of[k]);
      by_name[k] = {text_word(key, 0), text_word(key, 8), static_cast<std::uint32_t>(k)};
    }
  }
  std::sort(by_name.begin(), by_name.end(), [&](const ByName& i, const ByName& j) {
    if (i.head != j.head) return i.head < j.head;
    if (i.next != j.next) return i.next < j.next;
    if (auto c = name_key(name_keys, key_of[i.net]).compare(name_key(name_keys, key_of[j.net]));
        c != 0) {
      return c < 0;
    }
    return *names[i.net] < *names[j.net];
  });
  // Each record is made in its place in the netlist.
  const std::vector<kv_model::NetClass> no_classes;
  const ClassIndex classes(design.board ? design.board->net_classes : no_classes);
  std::vector<std::optional<std::size_t>> net_of_group(group_count);
  out.nets.reserve(by_name.size());
  for (const ByName& entry : by_name) {
    const std::size_t k = entry.net;
    const std::size_t g = kept[k];
    net_of_group[g] = out.nets.size();
    // A record's class is "default" until a class claims its name.
    const std::string* class_id = classes.find(*names[k]);
    NetRecord& net = out.nets.emplace_back(std::move(*names[k]), std::move(kept_pins[k]),
                                           std::move(kept_ports[k]));
    if (class_id) net.class_ = *class_id;
    if (nc_terminal[g] != none) net.nc = b.nc_marks[b.nc[nc_terminal[g]] - 1];
    net.origin = origins[k];
  }
  out.terminal_net.resize(n);
  out.terminal_nc.resize(n);
  {
    const std::size_t* const group = out.terminal_group.data();
    const std::optional<std::size_t>* const net_of = net_of_group.data();
    const std::size_t* const nc_first = nc_terminal.data();
    std::optional<std::size_t>* const net = out.terminal_net.data();
    std::uint8_t* const nc = out.terminal_nc.data();
    for (std::size_t t = 0; t < n; ++t) {
      const std::size_t g = group[t];
      net[t] = net_of[g];
      nc[t] = nc_first[g] != none;
    }
  }
  out.design_nets = std::move(b.design_nets);
  for (DesignNetRecord& r : out.design_nets) {
    if (!r.terminals.empty()) r.net = out.terminal_net[r.terminals.front()];
  }
  out.listed = std::move(b.listed);
  out.interface_uses = std::move(b.interface_uses);
  out.bus_links = std::move(b.bus_links);
  check_shorts(out, findings);
  check_net_classes(out, design, findings);
  return out;
}

}  // namespace kv_circuit
