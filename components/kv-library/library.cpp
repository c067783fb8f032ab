// Library loading and lookups.
#include "kv-library/library.hpp"

#include <cstdio>
#include <cstdlib>
#include <set>

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "kv-json/parse.hpp"
#include "kv-json/path.hpp"
#include "kv-library/family.hpp"
#include "kv-library/names.hpp"

namespace kv_library {
namespace {

// The reader's sentence alone for the document itself, else its place first.
std::string read_problem(const kv_json::PathReadError& e) {
  if (e.path.empty()) return e.error.text();
  return "at `" + kv_json::error_path_text(e.path) + "`: " + e.error.text();
}

void load_interfaces(Library& lib, std::span<const LibraryEntry> entries, ItemOrigin origin) {
  for (const LibraryEntry& entry : entries_under(entries, "interfaces/")) {
    auto value = kv_json::parse_json_value(entry.text);
    if (!value) {
      lib.add_problem(entry.path, value.error().text());
      continue;
    }
    auto read = InterfaceType::read_with_path(*value);
    if (!read) {
      lib.add_problem(entry.path, read_problem(read.error()));
      continue;
    }
    if (auto problem = read->check()) {
      lib.add_problem(entry.path, std::move(*problem));
      continue;
    }
    if (lib.interfaces.contains(read->id)) {
      lib.add_problem(entry.path, "interface `" + read->id + "` is defined twice.");
      continue;
    }
    std::string id = read->id;
    lib.interfaces.emplace(std::move(id), LibraryInterface{std::move(*read), origin});
  }
}

// Each part file reads on its own, and each part's check (building every
// package's footprint and symbol, most of a load) reads only the interfaces
// already loaded. So the files are read side by side, then the parts are
// checked side by side, and the results are stored in file order: problems,
// duplicate ids and the parts kept come out as a one-by-one load gives them.
void load_parts(Library& lib, std::span<const LibraryEntry> entries, ItemOrigin origin) {
  struct Slot {
    std::string_view path;
    std::string problem;  // set: a file or member that failed before its check
    std::optional<Part> part;
    std::optional<std::string> pattern;
    std::expected<std::vector<Resolved>, std::string> built = std::vector<Resolved>{};
  };
  const std::vector<LibraryEntry> files = entries_under(entries, "parts/");
  std::vector<std::vector<Slot>> per_file(files.size());
  tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t f) {
    const LibraryEntry& entry = files[f];
    std::vector<Slot>& out = per_file[f];
    auto value = kv_json::parse_json_value(entry.text);
    if (!value) {
      out.push_back(Slot{entry.path, value.error().text(), {}, {}});
      return;
    }
    auto members = expand_family(std::move(*value));
    if (!members) {
      out.push_back(Slot{entry.path, std::move(members.error()), {}, {}});
      return;
    }
    for (FamilyMember& member : *members) {
      auto read = Part::read_with_path(member.document);
      if (!read) {
        out.push_back(Slot{entry.path, read_problem(read.error()), {}, {}});
        continue;
      }
      out.push_back(Slot{entry.path, {}, std::move(*read), std::move(member.pattern)});
    }
  });
  std::vector<Slot> slots;
  for (std::vector<Slot>& file : per_file) {
    for (Slot& slot : file) slots.push_back(std::move(slot));
  }

  const LibraryLookups lookups(lib);
  tbb::enumerable_thread_specific<FootprintMemo> memos;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, slots.size()),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      FootprintMemo& memo = memos.local();
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        Slot& slot = slots[i];
                        if (slot.part) slot.built = check_part(*slot.part, lookups, &memo);
                      }
                    });

  for (Slot& slot : slots) {
    if (!slot.part) {
      lib.add_problem(slot.path, std::move(slot.problem));
      continue;
    }
    const std::string& id = slot.part->id;
    if (lib.parts.contains(id)) {
      lib.add_problem(slot.path, "part `" + id + "` is defined twice.");
      continue;
    }
    if (!slot.built) {
      lib.add_problem(slot.path, "`" + id + "`: " + slot.built.error());
      continue;
    }
    std::string key = id;
    lib.parts.emplace(std::move(key), std::make_shared<const LibraryPart>(
                                          LibraryPart{std::move(*slot.part), std::move(*slot.built),
                                                      std::move(slot.pattern), origin}));
  }
}

void load_blocks(Library& lib, std::span<const LibraryEntry> entries, ItemOrigin origin) {
  struct Pending {
    std::string_view path;
    std::string id;
  };
  std::vector<Pending> pending;
  for (const LibraryEntry& entry : entries_under(entries, "blocks/")) {
    auto value = kv_json::parse_json_value(entry.text);
    if (!value) {
      lib.add_problem(entry.path, value.error().text());
      continue;
    }
    auto read = Block::read_with_path(*value);
    if (!read) {
      lib.add_problem(entry.path, read_problem(read.error()));
      continue;
    }
    if (lib.blocks.contains(read->id) || lib.parts.contains(read->id)) {
      lib.add_problem(entry.path, "`" + read->id + "` is already a part or block id.");
      continue;
    }
    pending.push_back(Pending{entry.path, read->id});
    std::string id = read->id;
    lib.blocks.emplace(std::move(id), LibraryBlock{std::move(*read), origin});
  }
  // Blocks are checked once all are stored, so a block may use one stored
  // after it; removing a failed block can fail a block that used it, so the
  // passes repeat until one removes nothing. Each pass removes at least one
  // block, which bounds the passes by the number of blocks.
  for (;;) {
    struct Failed {
      std::size_t at;
      std::string message;
    };
    std::vector<Failed> failed;
    for (std::size_t i = 0; i < pending.size(); ++i) {
      const LibraryBlock* stored = lib.block(pending[i].id);
      if (stored == nullptr) continue;
      auto problem = check_block(stored->block, LibraryLookups(lib));
      if (!problem) problem = check_block_nesting(lib, pending[i].id, 0);
      if (problem) failed.push_back(Failed{i, std::move(*problem)});
    }
    if (failed.empty()) return;
    for (Failed& f : failed) {
      lib.blocks.erase(pending[f.at].id);
      lib.add_problem(pending[f.at].path, std::move(f.message));
    }
    std::vector<Pending> kept;
    std::size_t next = 0;
    for (std::size_t i = 0; i < pending.size(); ++i) {
      if (next < failed.size() && failed[next].at == i) {
        ++next;
        continue;
      }
      kept.push_back(std::move(pending[i]));
    }
    pending = std::move(kept);
  }
}

}  // namespace

std::optional<std::string> check_block_nesting(const Library& library, std::string_view id,
                                               int depth) {
  if (depth == 3)
    return "`" + std::string(id) + "` nests blocks more than two deep (or in a loop).";
  const LibraryBlock* stored = library.block(id);
  if (stored == nullptr) return std::nullopt;
  for (const BlockPart& part : stored->block.parts) {
    if (!part.block) continue;
    if (auto problem = check_block_nesting(library, *part.block, depth + 1)) return problem;
  }
  return std::nullopt;
}

// ---- parts ----

std::expected<const Resolved*, std::string> LibraryPart::resolved(
    std::optional<std::string_view> package) const {
  auto chosen = part.package(package);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  for (const Resolved& r : packages) {
    if (r.name == (*chosen)->name) return &r;
  }
  // The loader stores a part only together with every package built, and a
  // snapshot's view only the pinned packages with theirs.
  std::fputs("internal fault: every package is built at load\n", stderr);
  std::abort();
}

std::expected<const std::vector<Pin>*, std::string> LibraryPart::package_pins(
    std::optional<std::string_view> package) const {
  auto r = resolved(package);
  if (!r) return std::unexpected(std::move(r.error()));
  return &(*r)->pins;
}

std::expected<const Pin*, std::string> LibraryPart::package_pin(
    std::optional<std::string_view> package, std::string_view reference) const {
  auto r = resolved(package);
  if (!r) return std::unexpected(std::move(r.error()));
  auto found = find_pin((*r)->pins, reference, reference, part.name);
  if (!found) return std::unexpected(std::move(found.error()));
  return found->front();
}

// ---- the library ----

void Library::add_problem(std::string_view path, std::string message) {
  problems.push_back(LoadProblem{std::string(path), std::move(message)});
}

const LibraryPart* Library::part(std::string_view id) const {
  auto it = parts.find(std::string(id));
  return it == parts.end() ? nullptr : it->second.get();
}

SharedPart Library::shared_part(std::string_view id) const {
  auto it = parts.find(std::string(id));
  return it == parts.end() ? nullptr : it->second;
}

const LibraryBlock* Library::block(std::string_view id) const {
  auto it = blocks.find(std::string(id));
  return it == blocks.end() ? nullptr : &it->second;
}

const LibraryInterface* Library::interface(std::string_view id) const {
  auto it = interfaces.find(std::string(id));
  return it == interfaces.end() ? nullptr : &it->second;
}

std::expected<const LibraryPart*, std::string> Library::find_part(std::string_view id) const {
  if (const LibraryPart* p = part(id)) return p;
  const std::vector<std::string_view> ids = part_ids(*this);
  return std::unexpected("There's no part `" + std::string(id) +
                         "` in the library: " + names_hint(id, ids));
}

std::expected<const LibraryBlock*, std::string> Library::find_block(std::string_view id) const {
  if (const LibraryBlock* b = block(id)) return b;
  std::vector<std::string_view> ids;
  for (const auto& [k, _] : blocks) ids.push_back(k);
  return std::unexpected("There's no block `" + std::string(id) +
                         "` in the library: " + names_hint(id, ids));
}

std::vector<ListedAlternative> Library::listed_alternatives(std::string_view id) const {
  std::vector<ListedAlternative> out;
  const LibraryPart* asked = part(id);
  if (asked == nullptr) return out;
  std::set<std::string_view> taken;
  auto walk = [&](const std::vector<std::string>& names, bool alternate) {
    for (const std::string& name : names) {
      SharedPart other = shared_part(name);
      if (!other || name == id || taken.contains(name)) continue;
      taken.insert(name);
      const Lcsc* best = nullptr;
      for (const Lcsc& entry : other->part.sourcing.lcsc) {
        if (!entry.jlc || *entry.jlc == JlcClass::extended) continue;
        if (best == nullptr || (*entry.jlc == JlcClass::basic && *best->jlc != JlcClass::basic)) {
          best = &entry;
        }
      }
      if (best == nullptr) continue;
      out.push_back(ListedAlternative{std::move(other), best, alternate});
    }
  };
  walk(asked->part.sourcing.alternates, true);
  walk(asked->part.sourcing.equivalents, false);
  return out;
}

std::vector<std::string_view> part_ids(const Library& library) {
  std::vector<std::string_view> ids;
  ids.reserve(library.parts.size());
  for (const auto& [id, _] : library.parts) ids.push_back(id);
  return ids;
}

std::vector<std::string_view> item_ids(const Library& library) {
  std::vector<std::string_view> ids = part_ids(library);
  for (const auto& [id, _] : library.blocks) ids.push_back(id);
  return ids;
}

std::vector<std::string_view> interface_ids(const Part& part) {
  std::vector<std::string_view> ids;
  for (const PartInterface& i : part.interfaces) ids.push_back(i.id);
  return ids;
}

std::vector<LibraryEntry> entries_under(std::span<const LibraryEntry> entries,
                                        std::string_view prefix) {
  std::vector<LibraryEntry> out;
  for (const LibraryEntry& e : entries) {
    if (e.path.starts_with(prefix)) out.push_back(e);
  }
  return out;
}

const InterfaceType* LibraryLookups::interface(std::string_view id) const {
  const LibraryInterface* i = library_.interface(id);
  return i == nullptr ? nullptr : &i->interface;
}

std::optional<LibraryLookup::PartEntry> LibraryLookups::part(std::string_view id) const {
  const LibraryPart* p = library_.part(id);
  if (p == nullptr) return std::nullopt;
  return PartEntry{&p->part, p->packages};
}

const Block* LibraryLookups::block(std::string_view id) const {
  const LibraryBlock* b = library_.block(id);
  return b == nullptr ? nullptr : &b->block;
}

std::vector<std::string_view> LibraryLookups::ids() const {
  return item_ids(library_);
}

void load_library_entries(Library& library, std::span<const LibraryEntry> entries,
                          ItemOrigin origin) {
  library.search_index.reset();
  load_interfaces(library, entries, origin);
  load_parts(library, entries, origin);
  load_blocks(library, entries, origin);
}

Library builtin_library() {
  Library library;
  load_library_entries(library, builtin_entries(), ItemOrigin::curated);
  return library;
}

}  // namespace kv_library
