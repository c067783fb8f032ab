// The snapshot's records, canonical text and hashes, reading and checking, and
// the library's view of a design's snapshot.
#include "kv-library/snapshot.hpp"

#include <openssl/evp.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "kv-json/escape.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/path.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"
#include "kv-library/footprint/check.hpp"
#include "kv-library/names.hpp"
#include "kv-model/text.hpp"

namespace kv_library {
namespace {

using kv_json::dflt;
using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::RecordInfo;
using kv_json::req;
using kv_json::Tag;

constexpr FieldInfo PART_ITEM_FIELDS[] = {
    req<&PartItem::hash>("hash"), req<&PartItem::origin>("origin"),
    opt<&PartItem::family>("family"), req<&PartItem::part>("part"),
    req<&PartItem::packages>("packages")};
constexpr RecordInfo PART_ITEM{"struct PartItem", PART_ITEM_FIELDS};

constexpr FieldInfo BLOCK_ITEM_FIELDS[] = {req<&BlockItem::hash>("hash"),
                                           req<&BlockItem::origin>("origin"),
                                           req<&BlockItem::block>("block")};
constexpr RecordInfo BLOCK_ITEM{"struct BlockItem", BLOCK_ITEM_FIELDS};

constexpr FieldInfo INTERFACE_ITEM_FIELDS[] = {req<&InterfaceItem::hash>("hash"),
                                               req<&InterfaceItem::origin>("origin"),
                                               req<&InterfaceItem::interface>("interface")};
constexpr RecordInfo INTERFACE_ITEM{"struct InterfaceItem", INTERFACE_ITEM_FIELDS};

constexpr FieldInfo SNAPSHOT_FIELDS[] = {req<&Snapshot::format>("format"),
                                         dflt<&Snapshot::parts>("parts").skip_empty(),
                                         dflt<&Snapshot::blocks>("blocks").skip_empty(),
                                         dflt<&Snapshot::interfaces>("interfaces").skip_empty()};
constexpr RecordInfo SNAPSHOT{"struct Snapshot", SNAPSHOT_FIELDS};

// A record in memory always turns into a value; a failure would be a fault of
// the writers, not of any data.
[[noreturn]] void unserializable() {
  std::fputs("internal fault: library items serialize\n", stderr);
  std::abort();
}

std::string part_problem(std::string_view key, std::string_view problem) {
  return "The library snapshot's part `" + std::string(key) + "`: " + std::string(problem);
}

std::optional<std::string> check_part_item(const std::string& key, const PartItem& item,
                                           bool verify_hashes) {
  if (key != item.part.id) return "it holds `" + item.part.id + "`.";
  if (auto e = check_part_id(key)) return e;
  if (verify_hashes && part_item_hash(item) != item.hash) return "it doesn't match its hash.";
  if (item.packages.empty() || item.packages.size() > SNAPSHOT_MAX_PACKAGES) {
    return "it needs 1 to " + std::to_string(SNAPSHOT_MAX_PACKAGES) + " packages.";
  }
  std::set<std::string_view> names;
  for (const Package& p : item.part.packages) {
    if (!names.insert(p.name).second) return "package `" + p.name + "` is defined twice.";
  }
  for (const auto& [name, resolved] : item.packages) {
    const std::string head = "package `" + name + "`";
    if (name != resolved.name || !names.contains(name)) return head + " isn't one of the part's.";
    const Footprint& fp = resolved.footprint;
    if (fp.pads.size() > SNAPSHOT_MAX_PADS || fp.graphics.size() > SNAPSHOT_MAX_GRAPHICS) {
      return head + "'s footprint has more than " + std::to_string(SNAPSHOT_MAX_PADS) +
             " pads or " + std::to_string(SNAPSHOT_MAX_GRAPHICS) + " drawings.";
    }
    if (auto e = check_footprint(fp)) return head + "'s footprint: " + *e;
    if (auto e = resolved.symbol.problems()) return head + "'s symbol: " + *e;
    std::set<std::string_view> numbers;
    for (const Pin& pin : resolved.pins) {
      if (kv_model::trim_white_space(pin.number).empty() || !numbers.insert(pin.number).second) {
        return head + " has an empty or repeated pin number `" + pin.number + "`.";
      }
    }
  }
  return std::nullopt;
}

}  // namespace

const RecordInfo& json_record(Tag<PartItem>) {
  return PART_ITEM;
}
const RecordInfo& json_record(Tag<BlockItem>) {
  return BLOCK_ITEM;
}
const RecordInfo& json_record(Tag<InterfaceItem>) {
  return INTERFACE_ITEM;
}
const RecordInfo& json_record(Tag<Snapshot>) {
  return SNAPSHOT;
}

// ---- canonical text and hashes ----

namespace {

// One list of member references for the whole walk, used as a stack: each
// object sorts its own stretch at the end and gives it back when done, so no
// object allocates a list of its own.
void write_canonical(const kv_json::Value& value, std::string& out,
                     std::vector<const kv_json::Member*>& stack) {
  if (value.is_object()) {
    // Sort references to the members, never the members themselves.
    const std::size_t base = stack.size();
    for (const kv_json::Member& m : value.object()) stack.push_back(&m);
    std::sort(stack.begin() + static_cast<std::ptrdiff_t>(base), stack.end(),
              [](const kv_json::Member* a, const kv_json::Member* b) { return a->key < b->key; });
    const std::size_t end = stack.size();
    out.push_back('{');
    for (std::size_t i = base; i < end; ++i) {
      if (i > base) out.push_back(',');
      const kv_json::Member* m = stack[i];
      kv_json::append_quoted(out, m->key);
      out.push_back(':');
      write_canonical(m->value, out, stack);
    }
    out.push_back('}');
    stack.resize(base);
    return;
  }
  if (value.is_array()) {
    out.push_back('[');
    bool first = true;
    for (const kv_json::Value& item : value.array()) {
      if (!first) out.push_back(',');
      first = false;
      write_canonical(item, out, stack);
    }
    out.push_back(']');
    return;
  }
  kv_json::write_compact(value, out);
}

}  // namespace

void write_canonical_json(const kv_json::Value& value, std::string& out) {
  std::vector<const kv_json::Member*> stack;
  write_canonical(value, out, stack);
}

std::string canonical_json_text(const kv_json::Value& value) {
  std::string out;
  write_canonical_json(value, out);
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    // Only an allocation failure inside the library can get here.
    std::abort();
  }
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(HEX[digest[i] >> 4]);
    out.push_back(HEX[digest[i] & 0xf]);
  }
  return out;
}

std::string item_hash(const kv_json::Value& value) {
  if (value.is_null()) unserializable();
  return sha256_hex(canonical_json_text(value));
}

kv_json::Value PartItem::to_value() const {
  return kv_json::to_json_value(*this);
}

kv_json::Value PartItem::content_value() const {
  kv_json::Object o;
  o.insert("part", part.to_value());
  o.insert("family", family ? kv_json::Value(*family) : kv_json::Value());
  o.insert("packages", kv_json::to_json_value(packages));
  return kv_json::Value(std::move(o));
}

std::string part_item_hash(const PartItem& item) {
  return item_hash(item.content_value());
}

std::string block_hash(const Block& block) {
  return item_hash(block.to_value());
}

kv_json::Value BlockItem::to_value() const {
  return kv_json::to_json_value(*this);
}

BlockItem BlockItem::from_library(const LibraryBlock& entry) {
  return BlockItem{block_hash(entry.block), entry.origin, entry.block};
}

std::string interface_hash(const InterfaceType& interface) {
  return item_hash(interface.to_value());
}

kv_json::Value InterfaceItem::to_value() const {
  return kv_json::to_json_value(*this);
}

InterfaceItem InterfaceItem::make(const InterfaceType& interface, ItemOrigin origin) {
  return InterfaceItem{interface_hash(interface), origin, interface};
}

InterfaceItem InterfaceItem::from_library(const LibraryInterface& entry) {
  return make(entry.interface, entry.origin);
}

// ---- parts between the library and the snapshot ----

std::expected<PartItem, std::string> PartItem::from_library(const LibraryPart& entry,
                                                            const std::set<std::string>& names) {
  PartItem item;
  for (const std::string& name : names) {
    auto it = std::find_if(entry.packages.begin(), entry.packages.end(),
                           [&](const Resolved& r) { return r.name == name; });
    if (it == entry.packages.end()) {
      return std::unexpected("The library's `" + entry.part.id + "` has no package `" + name +
                             "`.");
    }
    item.packages.emplace(name, *it);
  }
  item.family = entry.family;
  item.origin = entry.origin;
  item.part = entry.part;
  item.hash = part_item_hash(item);
  return item;
}

LibraryPart PartItem::to_library_part() const {
  LibraryPart out;
  out.part = part;
  std::erase_if(out.part.packages, [&](const Package& p) { return !packages.contains(p.name); });
  for (Package& p : out.part.packages) {
    p.footprint.params = packages.at(p.name).footprint;
    p.body.reset();
    out.packages.push_back(packages.at(p.name));
  }
  if (!out.part.package(std::nullopt)) out.part.default_package.reset();
  out.family = family;
  out.origin = origin;
  return out;
}

std::expected<std::set<std::string>, std::string> snapshot_package_names(
    const Part& part, const std::optional<std::set<std::string>>& names) {
  std::set<std::string> out;
  auto all = [&] {
    for (const Package& p : part.packages) out.insert(p.name);
  };
  auto default_choice = [&] {
    if (auto chosen = part.package(std::nullopt)) {
      out.insert((*chosen)->name);
    } else {
      all();
    }
  };
  if (!names) {
    all();
  } else if (names->empty()) {
    default_choice();
  } else {
    for (const std::string& name : *names) {
      if (name.empty()) {
        default_choice();
        continue;
      }
      auto chosen = part.package(name);
      if (!chosen) return std::unexpected(std::move(chosen.error()));
      out.insert((*chosen)->name);
    }
  }
  return out;
}

// ---- the document ----

kv_json::Value Snapshot::to_value() const {
  return kv_json::to_json_value(*this);
}

std::string Snapshot::to_json() const {
  return canonical_json_text(to_value());
}

std::optional<std::string> Snapshot::check(bool verify_hashes) const {
  if (format != SNAPSHOT_FORMAT) {
    return "The library snapshot is format " + std::to_string(format) +
           "; this version of Korvane reads 1 to " + std::to_string(SNAPSHOT_FORMAT) + ".";
  }
  if (parts.size() > SNAPSHOT_MAX_PARTS || blocks.size() > SNAPSHOT_MAX_BLOCKS ||
      interfaces.size() > SNAPSHOT_MAX_INTERFACES) {
    return "The library snapshot pins more than " + std::to_string(SNAPSHOT_MAX_PARTS) +
           " parts, " + std::to_string(SNAPSHOT_MAX_BLOCKS) + " blocks or " +
           std::to_string(SNAPSHOT_MAX_INTERFACES) + " interfaces.";
  }
  // Each part's hash and built packages are checked on their own, side by
  // side; the first fault in key order is the answer, as a walk in order
  // gives it.
  std::vector<const std::pair<const std::string, PartItem>*> items;
  items.reserve(parts.size());
  for (const auto& entry : parts) items.push_back(&entry);
  std::vector<std::optional<std::string>> faults(items.size());
  tbb::parallel_for(std::size_t{0}, items.size(), [&](std::size_t i) {
    faults[i] = check_part_item(items[i]->first, items[i]->second, verify_hashes);
  });
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (faults[i]) return part_problem(items[i]->first, *faults[i]);
  }
  for (const auto& [key, item] : blocks) {
    const std::string head = "The library snapshot's block `" + key + "`";
    if (key != item.block.id) return head + " holds `" + item.block.id + "`.";
    if (verify_hashes && block_hash(item.block) != item.hash) {
      return head + " doesn't match its hash.";
    }
  }
  for (const auto& [key, item] : interfaces) {
    const std::string head = "The library snapshot's interface `" + key + "`";
    if (key != item.interface.id) return head + " holds `" + item.interface.id + "`.";
    if (verify_hashes && interface_hash(item.interface) != item.hash) {
      return head + " doesn't match its hash.";
    }
    if (auto problem = item.interface.check()) return head + ": " + *problem;
  }
  return std::nullopt;
}

std::expected<Snapshot, std::string> read_snapshot(std::string_view text) {
  if (text.size() > SNAPSHOT_MAX_BYTES) {
    return std::unexpected("The library snapshot is " + std::to_string(text.size() / 1'048'576) +
                           " MB; the most a design may carry is 64 MB.");
  }
  kv_json::Reader reader(text);
  auto read = kv_json::from_text_with_path<Snapshot>(reader);
  if (!read) {
    return std::unexpected("The library snapshot can't be read at `" +
                           kv_json::error_path_text(read.error().path) +
                           "`: " + read.error().error.text());
  }
  if (auto end = reader.finish(); !end) {
    return std::unexpected("The library snapshot can't be read: " + end.error().text());
  }
  if (auto problem = read->check(true)) return std::unexpected(std::move(*problem));
  return std::move(*read);
}

// ---- the library's view ----

namespace {

template <class Map>
bool same_hashes(const Map& a, const Map& b) noexcept {
  if (a.size() != b.size()) return false;
  auto j = b.begin();
  for (auto i = a.begin(); i != a.end(); ++i, ++j) {
    if (i->first != j->first || i->second.hash != j->second.hash) return false;
  }
  return true;
}

}  // namespace

bool Snapshot::same_items(const Snapshot& other) const noexcept {
  return same_hashes(parts, other.parts) && same_hashes(blocks, other.blocks) &&
         same_hashes(interfaces, other.interfaces);
}

std::expected<Library, std::string> Library::with_snapshot(const Snapshot& snapshot) const {
  if (auto problem = snapshot.check(false)) return std::unexpected(std::move(*problem));
  Library view = clone();
  for (const auto& [id, item] : snapshot.interfaces) {
    view.interfaces.insert_or_assign(id, LibraryInterface{item.interface, item.origin});
  }
  for (const auto& [id, item] : snapshot.parts) {
    view.search_index.reset();
    view.blocks.erase(id);
    view.parts.insert_or_assign(id, std::make_shared<const LibraryPart>(item.to_library_part()));
  }
  for (const auto& [id, item] : snapshot.blocks) {
    view.search_index.reset();
    view.parts.erase(id);
    view.blocks.insert_or_assign(id, LibraryBlock{item.block, item.origin});
  }
  return view;
}

}  // namespace kv_library
