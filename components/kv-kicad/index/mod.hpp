// "kicad-index.bin": KiCad's standard symbols and footprints in one compact
// file that the program carries beside itself. A JSON manifest, a deflated
// catalogue of every symbol and footprint (inflated at load), and deflated
// chunks of full records inflated on demand into a small shared cache.
//
//   auto index = kv_kicad::load_kicad_index(dir / "kicad-index.bin");
//   index->prepare_search();
//   auto part = index->part("Device:R");
//   auto hits = index->search({.text = "10k resistor 0603"});
//
// After loading, any number of threads share the index read-only; the chunk
// cache (one lock) and the search data (built once) are its only mutable parts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kv-json/record.hpp"
#include "kv-kicad/index/records.hpp"
#include "kv-kicad/parts/parts.hpp"
#include "kv-library/search/ranking.hpp"

namespace kv_kicad {

inline constexpr std::string_view KICAD_INDEX_MAGIC = "KVKICAD";
inline constexpr std::uint8_t KICAD_INDEX_FORMAT = 2;
inline constexpr std::string_view KICAD_INDEX_FILE = "kicad-index.bin";
inline constexpr std::size_t KICAD_INDEX_CACHE_CHUNKS = 32;

// The manifest: what the index holds, where from, under which licence.
struct IndexInfo {
  std::uint8_t format = 0;
  std::string kicad_version;
  std::vector<std::string> sources;
  std::string license;
  std::string license_exception;
  std::string license_text;
  std::string attribution;
  std::string changes;
  std::uint64_t symbols = 0;
  std::uint64_t footprints = 0;
  std::string converter;
  friend bool operator==(const IndexInfo&, const IndexInfo&) = default;

  // The key's position among the eleven (0 "format" to 10 "converter"), or the
  // message refusing it.
  static std::expected<std::size_t, std::string> field_from_str(std::string_view key);
};
const kv_json::RecordInfo& json_record(kv_json::Tag<IndexInfo>);

// The manifest from its bytes, or the JSON reader's message (with its place).
std::expected<IndexInfo, std::string> parse_index_info(std::string_view bytes);

// A name map: "library:name" to the last position giving that key.
using IndexNameMap = std::unordered_map<std::string, std::uint64_t>;
IndexNameMap symbol_positions_by_name(const std::vector<IndexSymbolEntry>& entries);
IndexNameMap footprint_positions_by_name(const std::vector<IndexFootprintEntry>& entries);

// The records of one inflated chunk, each its own byte string.
struct IndexChunkRecords {
  std::vector<std::string> records;
};

// The query of `KicadIndex::search`.
struct KicadSearchQuery {
  std::optional<std::uint32_t> limit;  // 20 when absent
  std::string text;
  std::optional<std::string> package;
  bool curated_only = false;
  std::uint8_t kind = 3;       // 0 part, 1 block, 2 footprint, 3 absent
  std::uint8_t category = 17;  // a Category code, or 17 for any
  std::optional<std::string> library;
  std::optional<std::uint32_t> pins;
  std::uint8_t index_content = 2;  // kind absent: 0 symbols, 1 footprints, else both
};

struct IndexSearchData;

class KicadIndex {
 public:
  IndexInfo info;
  std::vector<IndexSymbolEntry> symbols;
  std::vector<IndexFootprintEntry> footprints;
  std::vector<IndexChunk> chunks;
  std::string bytes;  // the whole file
  IndexNameMap symbol_ids;
  IndexNameMap footprint_ids;
  std::uint64_t records_base = 0;

  KicadIndex();
  ~KicadIndex();
  KicadIndex(KicadIndex&&) noexcept;
  KicadIndex& operator=(KicadIndex&&) noexcept;

  // A copy of record r of chunk c.
  KicadResult<std::string> record(std::uint32_t chunk, std::uint32_t record) const;
  // How many chunks have been inflated so far (tests of the cache).
  std::uint64_t chunks_inflated() const;

  // ---- lookups ----
  KicadResult<std::uint64_t> symbol_position(std::string_view name) const;
  // Whether the index holds the name, without the suggestion a failed lookup
  // searches for.
  bool has_symbol(std::string_view name) const;
  bool has_footprint(std::string_view name) const;
  KicadResult<KicadPartInput> symbol(std::string_view name) const;
  KicadResult<KicadLibraryFootprint> footprint(std::string_view name) const;
  KicadResult<KicadPartBuild> part(std::string_view name) const;
  KicadResult<KicadPartBuild> part_with_footprint(std::string_view symbol,
                                                  std::string_view footprint) const;
  KicadResult<std::vector<std::string>> footprints_for_symbol(std::string_view name) const;

  // ---- search ----
  std::vector<kv_library::LibraryHit> search(const KicadSearchQuery& query) const;
  // The hits in candidate order, unsorted and uncut.
  std::vector<kv_library::LibraryHit> search_hits(const KicadSearchQuery& query) const;
  // "did you mean `a`, `b`?" or "search the KiCad library for it."
  std::string suggest(std::string_view name, bool footprint) const;
  // Builds the search data now unless it is built.
  void prepare_search() const;
  const IndexSearchData& search_data() const;
  // How many times the search data was built (tests: at most once).
  std::uint64_t search_builds() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Raw deflate that must inflate to exactly `expected` bytes.
KicadResult<std::string> inflate_index_block(std::string_view compressed, std::uint32_t expected);
KicadResult<KicadIndex> open_kicad_index(std::string bytes);
KicadResult<KicadIndex> load_kicad_index(const std::filesystem::path& path);

// ---- Writing (the builder and the tests) ----

// Raw deflate, level 9, memory level 8, 15-bit window: the same bytes for the
// same input on every run.
std::string deflate_index_block(std::string_view plain);

// What an index file is made of before encoding.
struct IndexContent {
  IndexInfo info;
  std::vector<std::string> library_names;
  struct Symbol {
    IndexSymbolEntry entry;  // library, parent, chunk and record are set by the writer
    std::uint64_t library = 0;
    std::optional<std::uint64_t> parent;
  };
  struct Footprint {
    IndexFootprintEntry entry;
    std::uint64_t library = 0;
  };
  std::vector<Symbol> symbols;
  std::vector<Footprint> footprints;
  // Each chunk's records, in order; entries point into them by chunk and record.
  std::vector<std::vector<std::string>> chunks;
};

// The manifest's JSON text.
std::string write_index_info(const IndexInfo& info);
// The inflated catalogue.
std::string encode_index_catalog(const IndexContent& content,
                                 const std::vector<IndexChunk>& chunk_table);
// One chunk's plain bytes: the record count and each record with its length.
std::string encode_index_chunk_records(const std::vector<std::string>& records);
// The whole file.
std::string encode_kicad_index(const IndexContent& content);

}  // namespace kv_kicad
