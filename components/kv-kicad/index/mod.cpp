#include "kv-kicad/index/mod.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <system_error>

#include "kv-json/error.hpp"
#include "kv-json/record_io.hpp"
#include "kv-kicad/index/search.hpp"

namespace kv_kicad {

// ---- Manifest ----

namespace {
constexpr std::array<std::string_view, 11> INFO_KEYS = {
    "format",      "kicadVersion", "sources", "license",    "licenseException", "licenseText",
    "attribution", "changes",      "symbols", "footprints", "converter"};

inline constexpr kv_json::FieldInfo INDEX_INFO_FIELDS[] = {
    kv_json::req<&IndexInfo::format>("format"),
    kv_json::req<&IndexInfo::kicad_version>("kicadVersion"),
    kv_json::req<&IndexInfo::sources>("sources"),
    kv_json::req<&IndexInfo::license>("license"),
    kv_json::req<&IndexInfo::license_exception>("licenseException"),
    kv_json::req<&IndexInfo::license_text>("licenseText"),
    kv_json::req<&IndexInfo::attribution>("attribution"),
    kv_json::req<&IndexInfo::changes>("changes"),
    kv_json::req<&IndexInfo::symbols>("symbols"),
    kv_json::req<&IndexInfo::footprints>("footprints"),
    kv_json::req<&IndexInfo::converter>("converter"),
};
inline constexpr kv_json::RecordInfo INDEX_INFO{"struct IndexInfo", INDEX_INFO_FIELDS};
}  // namespace

const kv_json::RecordInfo& json_record(kv_json::Tag<IndexInfo>) {
  return INDEX_INFO;
}

std::expected<std::size_t, std::string> IndexInfo::field_from_str(std::string_view key) {
  for (std::size_t i = 0; i < INFO_KEYS.size(); ++i) {
    if (INFO_KEYS[i] == key) return i;
  }
  return std::unexpected(kv_json::unknown_field(key, INFO_KEYS));
}

std::expected<IndexInfo, std::string> parse_index_info(std::string_view bytes) {
  auto info = kv_json::from_text<IndexInfo>(bytes);
  if (!info) return std::unexpected(info.error().text());
  return std::move(*info);
}

std::string write_index_info(const IndexInfo& info) {
  return kv_json::to_json_text(info);
}

// ---- Name maps ----

namespace {
template <class Entry>
IndexNameMap positions_by_name(const std::vector<Entry>& entries) {
  IndexNameMap map;
  map.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    map.insert_or_assign(entries[i].library + ":" + entries[i].name, i);
  }
  return map;
}
}  // namespace

IndexNameMap symbol_positions_by_name(const std::vector<IndexSymbolEntry>& entries) {
  return positions_by_name(entries);
}
IndexNameMap footprint_positions_by_name(const std::vector<IndexFootprintEntry>& entries) {
  return positions_by_name(entries);
}

// ---- Blocks ----

KicadResult<std::string> inflate_index_block(std::string_view compressed, std::uint32_t expected) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK)
    return std::unexpected(index_damaged("a compressed block doesn't decompress"));
  // The stated size comes from the file itself: the output grows as the
  // stream inflates instead of being reserved up front, and stops one byte
  // past the stated size (enough to tell "too long").
  const std::uint64_t cap = std::uint64_t{expected} + 1;
  std::string out;
  out.resize(std::min<std::uint64_t>(cap, 64 * 1024));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  std::uint64_t produced = 0;
  int rc = Z_OK;
  while (produced < cap) {
    if (produced == out.size()) out.resize(std::min<std::uint64_t>(cap, out.size() * 2));
    z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    z.avail_out = static_cast<uInt>(out.size() - produced);
    const uInt before = z.avail_out;
    rc = inflate(&z, Z_NO_FLUSH);
    produced += before - z.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK) break;
    if (z.avail_in == 0 && z.avail_out != 0) {
      rc = Z_BUF_ERROR;  // the input ended before the stream did
      break;
    }
  }
  inflateEnd(&z);
  if (rc != Z_OK && rc != Z_STREAM_END)
    return std::unexpected(index_damaged("a compressed block doesn't decompress"));
  if (produced != expected)
    return std::unexpected(index_damaged("a block decompresses to the wrong size"));
  out.resize(produced);
  return out;
}

std::string deflate_index_block(std::string_view plain) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, plain.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// ---- The index ----

struct KicadIndex::State {
  std::mutex lock;
  std::vector<std::pair<std::uint32_t, std::shared_ptr<const IndexChunkRecords>>> cache;
  std::atomic<std::uint64_t> inflated{0};
  std::once_flag search_once;
  std::unique_ptr<IndexSearchData> search;
  std::atomic<std::uint64_t> search_builds{0};
};

KicadIndex::KicadIndex() : state_(std::make_unique<State>()) {}
KicadIndex::~KicadIndex() = default;
KicadIndex::KicadIndex(KicadIndex&&) noexcept = default;
KicadIndex& KicadIndex::operator=(KicadIndex&&) noexcept = default;

std::uint64_t KicadIndex::chunks_inflated() const {
  return state_->inflated.load();
}

namespace {
KicadResult<IndexChunkRecords> read_chunk(const KicadIndex& index, std::uint32_t c) {
  const IndexChunk& chunk = index.chunks[c];
  // The load checks only the last chunk; any other one is checked here, with
  // arithmetic that cannot wrap.
  const std::uint64_t size = index.bytes.size();
  const std::uint64_t room = size - index.records_base;
  if (chunk.offset > room || chunk.compressed_size > room - chunk.offset)
    return std::unexpected(index_damaged("a chunk lies outside the file"));
  auto plain =
      inflate_index_block(std::string_view(index.bytes)
                              .substr(index.records_base + chunk.offset, chunk.compressed_size),
                          chunk.plain_size);
  if (!plain) return std::unexpected(std::move(plain.error()));
  IndexReader r(*plain);
  auto records = r.next_list(decode_index_record_bytes);
  if (!records) return std::unexpected(std::move(records.error()));
  return IndexChunkRecords{std::move(*records)};
}
}  // namespace

KicadResult<std::string> KicadIndex::record(std::uint32_t c, std::uint32_t r) const {
  std::shared_ptr<const IndexChunkRecords> records;
  {
    // A holder that failed leaves the cache as it was; the next one takes it
    // over so, without further check (std::mutex is released by the guard).
    std::lock_guard guard(state_->lock);
    auto& cache = state_->cache;
    auto hit =
        std::find_if(cache.begin(), cache.end(), [&](const auto& p) { return p.first == c; });
    if (hit != cache.end()) {
      std::rotate(cache.begin(), hit, hit + 1);
      records = cache.front().second;
    } else {
      if (c >= chunks.size())
        return std::unexpected(index_damaged("a record points at a missing chunk"));
      auto read = read_chunk(*this, c);
      state_->inflated.fetch_add(1);
      if (!read) return std::unexpected(std::move(read.error()));
      records = std::make_shared<const IndexChunkRecords>(std::move(*read));
      cache.insert(cache.begin(), {c, records});
      if (cache.size() > KICAD_INDEX_CACHE_CHUNKS) cache.resize(KICAD_INDEX_CACHE_CHUNKS);
    }
  }
  if (r >= records->records.size())
    return std::unexpected(index_damaged("a record points past its chunk"));
  return records->records[r];
}

const IndexSearchData& KicadIndex::search_data() const {
  std::call_once(state_->search_once, [&] {
    state_->search = std::make_unique<IndexSearchData>(build_index_search_data(*this));
    state_->search_builds.fetch_add(1);
  });
  return *state_->search;
}

void KicadIndex::prepare_search() const {
  (void)search_data();
}

std::uint64_t KicadIndex::search_builds() const {
  return state_->search_builds.load();
}

namespace {
std::uint32_t read_u32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[at + i]);
  return v;
}

KicadResult<void> decode_index_catalog(KicadIndex& index, std::string_view plain) {
  IndexReader r(plain);
  auto names = r.next_texts();
  if (!names) return std::unexpected(std::move(names.error()));
  std::vector<std::optional<std::uint64_t>> parents;
  auto n = r.next_count();
  if (!n) return std::unexpected(std::move(n.error()));
  for (std::uint64_t i = 0; i < *n; ++i) {
    auto e = decode_index_symbol_entry(r, *names, parents);
    if (!e) return std::unexpected(std::move(e.error()));
    index.symbols.push_back(std::move(*e));
  }
  for (std::size_t i = 0; i < index.symbols.size(); ++i) {
    if (!parents[i]) continue;
    if (*parents[i] >= index.symbols.size())
      return std::unexpected(index_damaged("a parent symbol is out of range"));
    index.symbols[i].parent = index.symbols[*parents[i]].name;
  }
  auto fps = r.next_list([&](IndexReader& rr) { return decode_index_footprint_entry(rr, *names); });
  if (!fps) return std::unexpected(std::move(fps.error()));
  index.footprints = std::move(*fps);
  auto table = r.next_list(decode_index_chunk);
  if (!table) return std::unexpected(std::move(table.error()));
  index.chunks = std::move(*table);
  if (r.left() != 0) return std::unexpected(index_damaged("the catalog has data after its end"));
  return {};
}
}  // namespace

KicadResult<KicadIndex> open_kicad_index(std::string bytes) {
  const std::string_view b = bytes;
  if (b.size() < 8 || b.substr(0, 7) != KICAD_INDEX_MAGIC)
    return std::unexpected(KicadError{"this isn't a Korvane KiCad library index", std::nullopt});
  const auto format = static_cast<std::uint8_t>(b[7]);
  if (format != KICAD_INDEX_FORMAT) {
    return std::unexpected(KicadError{
        "the KiCad library index is format " + std::to_string(format) +
            ", this version of Korvane reads format " + std::to_string(KICAD_INDEX_FORMAT) +
            "; rebuild it with `npm run kicad-index`",
        std::nullopt});
  }
  if (b.size() < 12) return std::unexpected(index_damaged("it ends inside its header"));
  const std::uint64_t h = read_u32(b, 8);
  if (12 + h > b.size()) return std::unexpected(index_damaged("its header is cut short"));
  auto info = parse_index_info(b.substr(12, h));
  if (!info) return std::unexpected(index_damaged("its header: " + info.error()));
  if (16 + h > b.size()) return std::unexpected(index_damaged("it ends inside its header"));
  const std::uint64_t c = read_u32(b, 12 + h);
  if (20 + h > b.size()) return std::unexpected(index_damaged("it ends inside its header"));
  const std::uint32_t p = read_u32(b, 16 + h);
  if (20 + h + c > b.size()) return std::unexpected(index_damaged("its catalog is cut short"));
  auto plain = inflate_index_block(b.substr(20 + h, c), p);
  if (!plain) return std::unexpected(std::move(plain.error()));

  KicadIndex index;
  index.info = std::move(*info);
  if (auto ok = decode_index_catalog(index, *plain); !ok)
    return std::unexpected(std::move(ok.error()));
  const std::uint64_t base = 20 + h + c;
  if (!index.chunks.empty()) {
    const IndexChunk& last = index.chunks.back();
    const std::uint64_t room = b.size() - base;
    if (last.offset > room || last.compressed_size > room - last.offset)
      return std::unexpected(index_damaged("its records are cut short"));
  }
  index.symbol_ids = symbol_positions_by_name(index.symbols);
  index.footprint_ids = footprint_positions_by_name(index.footprints);
  index.records_base = base;
  index.bytes = std::move(bytes);
  return index;
}

KicadResult<KicadIndex> load_kicad_index(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  if (in) {
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (!in && !in.eof()) {
    const std::error_code ec(errno, std::generic_category());
    return std::unexpected(
        KicadError{"couldn't read the KiCad library index " + path.string() + ": " + ec.message(),
                   std::nullopt});
  }
  return open_kicad_index(std::move(bytes));
}

// ---- Writing ----

std::string encode_index_chunk_records(const std::vector<std::string>& records) {
  IndexWriter w;
  w.put_list(records, [&](const std::string& r) { w.put_text(r); });
  return std::move(w.bytes);
}

std::string encode_index_catalog(const IndexContent& content,
                                 const std::vector<IndexChunk>& chunk_table) {
  IndexWriter w;
  w.put_texts(content.library_names);
  w.put_list(content.symbols, [&](const IndexContent::Symbol& s) {
    encode_index_symbol_entry(w, s.entry, s.library, s.parent);
  });
  w.put_list(content.footprints, [&](const IndexContent::Footprint& f) {
    encode_index_footprint_entry(w, f.entry, f.library);
  });
  w.put_list(chunk_table, [&](const IndexChunk& c) { encode_index_chunk(w, c); });
  return std::move(w.bytes);
}

namespace {
void put_u32(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
}  // namespace

std::string encode_kicad_index(const IndexContent& content) {
  std::vector<IndexChunk> table;
  std::string records;
  for (const auto& chunk : content.chunks) {
    const std::string plain = encode_index_chunk_records(chunk);
    const std::string packed = deflate_index_block(plain);
    table.push_back({records.size(), static_cast<std::uint32_t>(packed.size()),
                     static_cast<std::uint32_t>(plain.size())});
    records += packed;
  }
  const std::string header = write_index_info(content.info);
  const std::string catalog = encode_index_catalog(content, table);
  const std::string packed = deflate_index_block(catalog);
  std::string out(KICAD_INDEX_MAGIC);
  out.push_back(static_cast<char>(KICAD_INDEX_FORMAT));
  put_u32(out, header.size());
  out += header;
  put_u32(out, packed.size());
  put_u32(out, catalog.size());
  out += packed;
  out += records;
  return out;
}

}  // namespace kv_kicad
