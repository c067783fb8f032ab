// The byte encoding of "kicad-index.bin": the cursor that reads it
// (`IndexReader`), the writer that makes it (`IndexWriter`, used by the index
// builder and by tests that need small indexes), and one decoder and one
// encoder for each record: catalogue entries, chunk table rows, footprints
// and symbols.
//
//   IndexReader r(bytes);
//   auto fp = decode_index_footprint(r, "R_0603", {"Resistor_SMD:R_0603"}, "");
//
// No field tags, lengths or padding: a record is its fields in order.
// Variable-length numbers are LEB128; lengths are zigzag micrometres
// ("milli"), ratios zigzag millionths ("micro"). Every count is checked
// against the bytes left before any element is read, so damaged data can
// neither allocate nor loop beyond its own size. The first failure ends the
// whole decode with one message naming the reason.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-kicad/sexpr/sexpr.hpp"
#include "kv-library/enums.hpp"
#include "kv-library/footprint/footprint.hpp"
#include "kv-library/part.hpp"
#include "kv-library/pin.hpp"
#include "kv-library/symbol.hpp"

namespace kv_kicad {

// "the KiCad library index is damaged ({reason}); rebuild it with `npm run kicad-index`"
KicadError index_damaged(std::string_view reason);

// The code count of each enumeration the records carry, and the reason a code
// at or above it gives.
template <class E>
struct IndexCode;
#define KV_INDEX_CODE(E, N, NAME)                  \
  template <>                                      \
  struct IndexCode<kv_library::E> {                \
    static constexpr std::uint8_t count = N;       \
    static constexpr std::string_view name = NAME; \
  };
KV_INDEX_CODE(PadType, 4, "PadType")
KV_INDEX_CODE(PadShape, 7, "PadShape")
KV_INDEX_CODE(PadProperty, 6, "PadProperty")
KV_INDEX_CODE(ZoneConnection, 3, "ZoneConnection")
KV_INDEX_CODE(Layer, 17, "Layer")
KV_INDEX_CODE(Mount, 3, "Mount")
KV_INDEX_CODE(Corner, 4, "Corner")
KV_INDEX_CODE(Fill, 3, "Fill")
KV_INDEX_CODE(Align, 3, "Align")
KV_INDEX_CODE(Side, 4, "Side")
KV_INDEX_CODE(ElectricalType, 11, "ElectricalType")
// A category is the one code whose reason is not its type's name.
KV_INDEX_CODE(Category, 17, "an unknown category")
#undef KV_INDEX_CODE

class IndexReader {
 public:
  explicit IndexReader(std::string_view bytes) noexcept : bytes_(bytes) {}

  std::uint64_t left() const noexcept { return bytes_.size() - pos_; }
  std::uint64_t position() const noexcept { return pos_; }

  KicadResult<std::uint8_t> next_byte();
  KicadResult<std::uint64_t> next_varint();
  // A varint whose value fits 32 bits ("a number is out of range").
  KicadResult<std::uint32_t> next_varint32();
  KicadResult<bool> next_bool();
  // A presence flag: 0 or 1, anything else is damage.
  KicadResult<bool> next_flag();
  KicadResult<std::uint64_t> next_count();
  KicadResult<std::string> next_text();
  // `n` raw bytes, unchecked.
  KicadResult<std::string> next_bytes(std::uint64_t n);
  KicadResult<double> next_milli();
  KicadResult<double> next_micro();
  KicadResult<kv_library::Point> next_point();

  template <class E>
  KicadResult<E> next_enum() {
    auto b = next_byte();
    if (!b) return std::unexpected(std::move(b.error()));
    if (*b >= IndexCode<E>::count) return std::unexpected(index_damaged(IndexCode<E>::name));
    return static_cast<E>(*b);
  }

  // A presence flag, then the plain form when it is 1.
  template <class F>
  auto next_optional(F&& read)
      -> KicadResult<std::optional<typename std::invoke_result_t<F>::value_type>> {
    using T = typename std::invoke_result_t<F>::value_type;
    auto present = next_flag();
    if (!present) return std::unexpected(std::move(present.error()));
    if (!*present) return std::optional<T>{};
    auto v = read();
    if (!v) return std::unexpected(std::move(v.error()));
    return std::optional<T>(std::move(*v));
  }
  KicadResult<std::optional<std::uint64_t>> next_optional_varint() {
    return next_optional([&] { return next_varint(); });
  }
  KicadResult<std::optional<std::string>> next_optional_text() {
    return next_optional([&] { return next_text(); });
  }
  KicadResult<std::optional<double>> next_optional_milli() {
    return next_optional([&] { return next_milli(); });
  }
  KicadResult<std::optional<double>> next_optional_micro() {
    return next_optional([&] { return next_micro(); });
  }
  KicadResult<std::optional<kv_library::Point>> next_optional_point() {
    return next_optional([&] { return next_point(); });
  }
  template <class E>
  KicadResult<std::optional<E>> next_optional_enum() {
    return next_optional([&] { return next_enum<E>(); });
  }

  // Every list of the index: a count bounded by the bytes left, then that
  // many elements. Storage grows as elements decode, never from the count.
  template <class F>
  auto next_list(F&& element)
      -> KicadResult<std::vector<typename std::invoke_result_t<F&, IndexReader&>::value_type>> {
    using T = typename std::invoke_result_t<F&, IndexReader&>::value_type;
    auto n = next_count();
    if (!n) return std::unexpected(std::move(n.error()));
    std::vector<T> out;
    for (std::uint64_t i = 0; i < *n; ++i) {
      auto e = element(*this);
      if (!e) return std::unexpected(std::move(e.error()));
      out.push_back(std::move(*e));
    }
    return out;
  }
  KicadResult<std::vector<std::string>> next_texts() {
    return next_list([](IndexReader& r) { return r.next_text(); });
  }
  KicadResult<std::vector<kv_library::Point>> next_points() {
    return next_list([](IndexReader& r) { return r.next_point(); });
  }

 private:
  std::string_view bytes_;
  std::uint64_t pos_ = 0;
};

// The exact inverse of the reader: each put_* writes what the matching next_*
// reads.
class IndexWriter {
 public:
  std::string bytes;

  void put_byte(std::uint8_t b) { bytes.push_back(static_cast<char>(b)); }
  void put_varint(std::uint64_t v);
  void put_bool(bool b) { put_byte(b ? 1 : 0); }
  void put_text(std::string_view t);
  // Lengths and angles to the micrometre (thousandth of a degree), halves
  // away from zero; ratios and scales to the millionth.
  void put_milli(double v);
  void put_micro(double v);
  void put_point(const kv_library::Point& p) {
    put_milli(p[0]);
    put_milli(p[1]);
  }
  template <class E>
  void put_enum(E e) {
    put_byte(static_cast<std::uint8_t>(e));
  }
  template <class T, class F>
  void put_optional(const std::optional<T>& v, F&& put) {
    put_byte(v ? 1 : 0);
    if (v) put(*v);
  }
  template <class T, class F>
  void put_list(const std::vector<T>& items, F&& put) {
    put_varint(items.size());
    for (const T& item : items) put(item);
  }
  void put_texts(const std::vector<std::string>& texts) {
    put_list(texts, [&](const std::string& t) { put_text(t); });
  }
  void put_points(const std::vector<kv_library::Point>& points) {
    put_list(points, [&](const kv_library::Point& p) { put_point(p); });
  }
};

// ---- Catalogue entries ----

struct IndexSymbolEntry {
  std::string library;
  std::string name;
  std::optional<std::string> description;
  std::vector<std::string> keywords;
  std::string reference;
  std::optional<std::string> datasheet;
  std::optional<std::string> footprint;  // "Library:Footprint"
  std::vector<std::string> footprint_filters;
  std::uint32_t pin_count = 0;
  std::uint32_t unit_count = 0;
  kv_library::Category category = kv_library::Category::other;
  std::optional<std::string> parent;  // the name of the symbol it extends
  std::uint32_t chunk = 0;
  std::uint32_t record = 0;
  friend bool operator==(const IndexSymbolEntry&, const IndexSymbolEntry&) = default;
};

struct IndexFootprintEntry {
  std::string library;
  std::string name;
  std::string description;
  std::vector<std::string> tags;
  std::uint32_t pin_count = 0;
  kv_library::Mount mount = kv_library::Mount::unspecified;
  kv_library::Category category = kv_library::Category::other;
  std::uint32_t chunk = 0;
  std::uint32_t record = 0;
  friend bool operator==(const IndexFootprintEntry&, const IndexFootprintEntry&) = default;
};

struct IndexChunk {
  std::uint64_t offset = 0;  // from the records base; unchecked at load
  std::uint32_t compressed_size = 0;
  std::uint32_t plain_size = 0;
  friend bool operator==(const IndexChunk&, const IndexChunk&) = default;
};

// The symbol entry; its parent number (absent or not) is appended to
// `parent_numbers` for the catalogue to resolve once every entry is read.
KicadResult<IndexSymbolEntry> decode_index_symbol_entry(
    IndexReader& r, const std::vector<std::string>& library_names,
    std::vector<std::optional<std::uint64_t>>& parent_numbers);
KicadResult<IndexFootprintEntry> decode_index_footprint_entry(
    IndexReader& r, const std::vector<std::string>& library_names);
KicadResult<IndexChunk> decode_index_chunk(IndexReader& r);
KicadResult<std::string> decode_index_record_bytes(IndexReader& r);

void encode_index_symbol_entry(IndexWriter& w, const IndexSymbolEntry& e, std::uint64_t library,
                               std::optional<std::uint64_t> parent);
void encode_index_footprint_entry(IndexWriter& w, const IndexFootprintEntry& e,
                                  std::uint64_t library);
void encode_index_chunk(IndexWriter& w, const IndexChunk& c);

// ---- Footprint records ----

KicadResult<kv_library::Keepout> decode_index_keepout(IndexReader& r);
KicadResult<kv_library::Pad> decode_index_pad(IndexReader& r);
KicadResult<kv_library::Graphic> decode_index_footprint_graphic(IndexReader& r);
// The footprint whose record the reader stands on; the catalogue gives its
// name, aliases and description.
KicadResult<kv_library::Footprint> decode_index_footprint(IndexReader& r, std::string name,
                                                          std::vector<std::string> aliases,
                                                          std::string description);
// Everything but the name, aliases and description (and the body, which the
// index does not carry).
void encode_index_footprint(IndexWriter& w, const kv_library::Footprint& footprint);

// ---- Symbol records ----

// What a symbol's record holds besides its catalogue entry.
struct SymbolRecord {
  std::vector<kv_library::Pin> pins;
  std::vector<std::string> kicad_names;  // one per pin
  std::optional<kv_library::Symbol> drawing;
  kv_library::SideLayout layout;
  std::vector<std::string> notes;
  friend bool operator==(const SymbolRecord&, const SymbolRecord&) = default;
};

KicadResult<kv_library::Pin> decode_index_pin(IndexReader& r);
KicadResult<std::vector<std::string>> decode_index_pin_names(
    IndexReader& r, const std::vector<kv_library::Pin>& pins);
KicadResult<std::optional<kv_library::Symbol>> decode_index_drawing(
    IndexReader& r, const std::vector<kv_library::Pin>& pins);
KicadResult<kv_library::SideLayout> decode_index_side_layout(
    IndexReader& r, const std::vector<kv_library::Pin>& pins);
// Pins, pin names, drawing, layout, notes; bytes after the notes are left.
KicadResult<SymbolRecord> decode_index_symbol(IndexReader& r);

// Drawn pins and layout entries refer to part pins by position where the
// number (and, for a drawn pin, the name) matches.
void encode_index_symbol(IndexWriter& w, const SymbolRecord& record);

// Drawn pins sharing a connection point (to the micrometre): all but the first
// one showing its name or number (else the first) are stacked.
void mark_stacked_pins(std::vector<kv_library::SymbolPin>& pins);

}  // namespace kv_kicad
