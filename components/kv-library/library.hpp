// The component library every design draws from: interface types, parts (each
// with its packages built once at load) and blocks, by id, with the problems
// met while loading them. Built on one thread, afterwards only read; parts are
// shared by atomic reference counts, so a copy or a design's view of the
// library keeps its parts alive after the library itself is replaced.
//
//   kv_library::Library lib = kv_library::builtin_library();
//   kv_library::load_library_entries(lib, user_entries, kv_library::ItemOrigin::user);
//   auto part = lib.find_part("ne555dr");          // or the sentence with a hint
//   auto pins = (*part)->package_pins("SOIC-8");
//   auto built = kv_library::check_part(p, kv_library::LibraryLookups(lib));
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-library/block.hpp"
#include "kv-library/enums.hpp"
#include "kv-library/interface.hpp"
#include "kv-library/part.hpp"
#include "kv-library/part_check.hpp"
#include "kv-library/search/ranking.hpp"

namespace kv_library {

struct LoadProblem {
  std::string path;
  std::string message;
  friend bool operator==(const LoadProblem&, const LoadProblem&) = default;
};

// One library file: its path ("parts/ne555dr.json") and its JSON text, both
// borrowed for the load.
struct LibraryEntry {
  std::string_view path;
  std::string_view text;
};

struct LibraryInterface {
  InterfaceType interface;
  ItemOrigin origin = ItemOrigin::curated;
  friend bool operator==(const LibraryInterface&, const LibraryInterface&) = default;
};

// A stored part: read-only once stored, shared between copies of the library.
struct LibraryBlock {
  Block block;
  ItemOrigin origin = ItemOrigin::curated;
  friend bool operator==(const LibraryBlock&, const LibraryBlock&) = default;
};

struct LibraryPart {
  Part part;
  std::vector<Resolved> packages;     // one per package of the part, in its order
  std::optional<std::string> family;  // the family's id pattern ("jst-ph-{n}p")
  ItemOrigin origin = ItemOrigin::curated;

  // The built package a name chooses (as Part::package chooses it; none: the
  // default or only package), or Part::package's sentence.
  std::expected<const Resolved*, std::string> resolved(
      std::optional<std::string_view> package) const;
  std::expected<const std::vector<Pin>*, std::string> package_pins(
      std::optional<std::string_view> package) const;
  // One pin of that package by reference ("#3" by number, else name or alias).
  std::expected<const Pin*, std::string> package_pin(std::optional<std::string_view> package,
                                                     std::string_view reference) const;

  friend bool operator==(const LibraryPart&, const LibraryPart&) = default;
};

using SharedPart = std::shared_ptr<const LibraryPart>;

// A once-initialised cell that can be emptied: the first `get_or_build`
// builds the value while concurrent callers wait for it; a copy of the cell is
// empty (a copied library builds its own index).
template <class T>
class OnceCell {
 public:
  OnceCell() = default;
  OnceCell(const OnceCell&) noexcept {}
  OnceCell(OnceCell&& other) noexcept : value_(other.take()) {}
  OnceCell& operator=(const OnceCell& other) noexcept {
    if (this != &other) reset();
    return *this;
  }
  OnceCell& operator=(OnceCell&& other) noexcept {
    if (this != &other) {
      std::shared_ptr<const T> taken = other.take();
      std::lock_guard lock(mutex_);
      value_.swap(taken);
    }
    return *this;
  }

  // The value, made by `build` (a callable giving std::shared_ptr<const T>)
  // when the cell is empty.
  template <class Build>
  std::shared_ptr<const T> get_or_build(Build&& build) const {
    std::lock_guard lock(mutex_);
    if (!value_) value_ = std::forward<Build>(build)();
    return value_;
  }
  // The value when built, else nullptr.
  std::shared_ptr<const T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void reset() noexcept { take(); }

 private:
  std::shared_ptr<const T> take() noexcept {
    std::shared_ptr<const T> taken;
    std::lock_guard lock(mutex_);
    taken.swap(value_);
    return taken;
  }
  mutable std::mutex mutex_;
  mutable std::shared_ptr<const T> value_;
};

// The search's entry of one part or block; defined by the search.
struct SearchEntry;
using SearchIndex = std::vector<SearchEntry>;
using SearchIndexCell = OnceCell<SearchIndex>;

// An alternative part a part's sourcing names, with the entry that qualifies it.
struct ListedAlternative {
  SharedPart part;
  const Lcsc* lcsc = nullptr;  // inside part
  bool alternate = false;      // named under "alternates" (else "equivalents")
};

struct Snapshot;

class Library {
 public:
  std::vector<LoadProblem> problems;
  std::map<std::string, LibraryInterface> interfaces;
  std::map<std::string, SharedPart> parts;
  std::map<std::string, LibraryBlock> blocks;
  SearchIndexCell search_index;

  void add_problem(std::string_view path, std::string message);

  // Plain lookups by exact id: the stored item or nullptr.
  const LibraryPart* part(std::string_view id) const;
  SharedPart shared_part(std::string_view id) const;
  const LibraryBlock* block(std::string_view id) const;
  const LibraryInterface* interface(std::string_view id) const;

  // The item, or "There's no part `{id}` in the library: {hint}" (blocks alike).
  std::expected<const LibraryPart*, std::string> find_part(std::string_view id) const;
  std::expected<const LibraryBlock*, std::string> find_block(std::string_view id) const;

  // The alternates, then the equivalents, the part's sourcing names that hold a
  // basic or preferred LCSC entry; each once, never the part itself.
  std::vector<ListedAlternative> listed_alternatives(std::string_view id) const;

  // The same items and problems with an empty search index; parts are shared.
  Library clone() const { return *this; }
  // A view in which the snapshot's items stand in for the library's, or the
  // snapshot check's sentence.
  std::expected<Library, std::string> with_snapshot(const Snapshot& snapshot) const;

  // The hits of a search of this library alone, ranked and cut to the
  // query's limit: with the neutral ranking, or with the caller's. The first
  // search builds the index; searches may run on many threads at once.
  std::vector<LibraryHit> search(const LibraryQuery& query) const;
  std::vector<LibraryHit> search_with(const LibraryQuery& query, const RankingContext& fit) const;
};

// The ids of the parts map (byte order), borrowed.
std::vector<std::string_view> part_ids(const Library& library);
// Every part id, then every block id, each in byte order.
std::vector<std::string_view> item_ids(const Library& library);
// The `id` of each of a part's interfaces, in the order written.
std::vector<std::string_view> interface_ids(const Part& part);
// The entries whose path begins with the prefix, in the given order.
std::vector<LibraryEntry> entries_under(std::span<const LibraryEntry> entries,
                                        std::string_view prefix);

// The library as the part and block checks see it. A `Library` answers
// `interface` with its stored entry, so these lookups go through this adapter.
class LibraryLookups final : public LibraryLookup {
 public:
  explicit LibraryLookups(const Library& library) noexcept : library_(library) {}
  const InterfaceType* interface(std::string_view id) const override;
  std::optional<PartEntry> part(std::string_view id) const override;
  const Block* block(std::string_view id) const override;
  std::vector<std::string_view> ids() const override;

 private:
  const Library& library_;
};

// Adds what loads from the entries (interfaces, then parts, then blocks,
// whatever their order), one problem per file that does not (per failing
// member of a family file). Empties the search index.
void load_library_entries(Library& library, std::span<const LibraryEntry> entries,
                          ItemOrigin origin);

// The files built into the program, in table order (interfaces, parts,
// blocks, each by path).
std::span<const LibraryEntry> builtin_entries();
// A new library loaded from the built-in files as curated.
Library builtin_library();

// Fails when block `id`, or a block it nests, reaches three levels below the
// top block (or comes round in a loop): "`{id}` nests blocks more than two
// deep (or in a loop)." naming the id met at that depth.
std::optional<std::string> check_block_nesting(const Library& library, std::string_view id,
                                               int depth);

}  // namespace kv_library
