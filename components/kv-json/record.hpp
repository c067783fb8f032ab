// Records as tables: one `RecordInfo` per record, one `FieldInfo` per field,
// walked by one reader and one writer for every record of the system.
//
//   struct ThermalVias { double drill = 0; double diameter = 0; std::uint32_t columns = 0;
//                        std::uint32_t rows = 0; std::optional<std::string> note; };
//   inline constexpr kv_json::FieldInfo THERMAL_VIAS_FIELDS[] = {
//       kv_json::req<&ThermalVias::drill>("drill"),
//       kv_json::req<&ThermalVias::diameter>("diameter"),
//       kv_json::req<&ThermalVias::columns>("columns"),
//       kv_json::dflt<&ThermalVias::rows>("rows").skip_default(),
//       kv_json::opt<&ThermalVias::note>("note"),
//   };
//   inline constexpr kv_json::RecordInfo THERMAL_VIAS{"struct ThermalVias", THERMAL_VIAS_FIELDS};
//   constexpr const kv_json::RecordInfo& json_record(kv_json::Tag<ThermalVias>) {
//     return THERMAL_VIAS;
//   }
//
// Field kinds: `req` must be present; `dflt` keeps the member's default when
// absent (a member initialiser); `opt` is a std::optional member, absent or
// null meaning none; `flat` reads an inner record's fields as if they were
// this record's own. A custom codec is given as the second template argument
// (`req<&Pin::number, PinNumberCodec>("number")`); `via` is `req` with one.
//
// Reading: an object by keys (unknown keys refused or skipped per record, a
// repeated key refused, missing required keys checked afterwards in
// declaration order) or an array by position (only trailing defaulted fields
// may be left out). Null stands for absence only in an `opt` field.
// Writing: an object of the fields in declaration order, without those whose
// skip rule says so (`opt` fields are skipped when absent); in key byte order
// instead when the table has a key_order and the sink prefers sorted keys.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "kv-json/path.hpp"
#include "kv-json/sink.hpp"
#include "kv-json/source.hpp"

namespace kv_json {

// Names the type whose table or codec is wanted: json_record(Tag<Pin>{}).
template <class T>
struct Tag {};

enum class Presence : std::uint8_t { Required, Defaulted, Optional, Flatten };
enum class UnknownKeys : std::uint8_t { Deny, Skip };

struct RecordInfo;

// How the values of one codec are read, written and left out; shared by every
// field of that codec, so a field costs one small accessor.
struct FieldOps {
  ReadStatus (*read)(void* member, Source& src, const Link& link) = nullptr;
  void (*write)(const void* member, Sink& sink) = nullptr;
  bool (*skip)(const void* member) = nullptr;  // nullptr: always written
};

struct FieldInfo {
  std::string_view key;
  Presence presence = Presence::Required;
  void* (*member)(void* record) = nullptr;  // the field inside its record
  const FieldOps* ops = nullptr;
  const RecordInfo& (*inner_info)() = nullptr;  // Flatten: the inner record
};

struct RecordInfo {
  // "struct Pad", or "struct variant Graphic::Line" for a variant's fields.
  std::string_view expecting;
  std::span<const FieldInfo> fields;
  UnknownKeys unknown = UnknownKeys::Deny;
  bool array_form = true;
  // The field positions in key byte order (key_order(FIELDS)), for a sink that
  // would sort the members anyway; empty: only declaration order is known.
  std::span<const std::uint8_t> key_order = {};
};

// The positions of a table's fields with their keys in byte order, made at compile
// time so that writing in key order costs nothing per record:
//   static constexpr auto ORDER = kv_json::key_order(FIELDS);
//   static constexpr kv_json::RecordInfo INFO{.expecting = ..., .fields = FIELDS,
//                                             .key_order = ORDER};
// A flattened field has no key of its own, so its table has no such order.
template <std::size_t N>
consteval std::array<std::uint8_t, N> key_order(const FieldInfo (&fields)[N]) {
  static_assert(N <= 256, "a position must fit a byte");
  std::array<std::uint8_t, N> order{};
  for (std::size_t i = 0; i < N; ++i) {
    if (fields[i].presence == Presence::Flatten) throw "a flattened field has no key to sort by";
    // Insertion sort: stable, and tables are short.
    std::size_t j = i;
    for (; j > 0 && fields[i].key < fields[order[j - 1]].key; --j) order[j] = order[j - 1];
    order[j] = static_cast<std::uint8_t>(i);
  }
  return order;
}

// Reads the record at `link` into `out`, which holds the record's defaults.
ReadStatus read_record(const RecordInfo& info, void* out, Source& src, const Link& link);
// Writes the record as an object; write_record_members writes the members
// only (for forms that add members of their own, such as a tag).
void write_record(const RecordInfo& info, const void* in, Sink& sink);
void write_record_members(const RecordInfo& info, const void* in, Sink& sink);

template <class T>
concept JsonRecord = requires {
  { json_record(Tag<T>{}) } -> std::same_as<const RecordInfo&>;
};

template <class T>
struct Codec;  // specialised in codec.hpp

namespace detail {

template <class M>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
  using record = R;
  using type = T;
};
template <auto M>
using RecordOf = typename MemberOf<decltype(M)>::record;
template <auto M>
using MemberType = typename MemberOf<decltype(M)>::type;

template <auto M>
void* member_at(void* r) {
  return &(static_cast<RecordOf<M>*>(r)->*M);
}

enum class SkipRule : std::uint8_t { Never, Empty, False, Absent, Default };

template <class C>
ReadStatus codec_read(void* m, Source& src, const Link& link) {
  return C::read(*static_cast<typename C::type*>(m), src, link);
}
template <class C>
void codec_write(const void* m, Sink& sink) {
  C::write(*static_cast<const typename C::type*>(m), sink);
}
template <class T, SkipRule S>
bool skip_when(const void* m) {
  const T& v = *static_cast<const T*>(m);
  if constexpr (S == SkipRule::Empty) return v.empty();
  if constexpr (S == SkipRule::False) return !v;
  if constexpr (S == SkipRule::Absent) return !v.has_value();
  if constexpr (S == SkipRule::Default) return v == T{};
  return false;
}

template <class C, SkipRule S>
inline constexpr FieldOps FIELD_OPS{
    &codec_read<C>, &codec_write<C>,
    S == SkipRule::Never ? nullptr : &skip_when<typename C::type, S>};

}  // namespace detail

// A field under construction; converts to its FieldInfo.
template <auto M, class C>
struct FieldBuilder {
  static_assert(std::is_same_v<typename C::type, detail::MemberType<M>>,
                "the codec reads another type than the member holds");
  FieldInfo info;
  constexpr operator FieldInfo() const { return info; }  // NOLINT: tables list builders
  // Leave the field out of what is written when it is empty / false / equal
  // to a value-initialised member.
  constexpr FieldBuilder skip_empty() const { return with<detail::SkipRule::Empty>(); }
  constexpr FieldBuilder skip_false() const { return with<detail::SkipRule::False>(); }
  constexpr FieldBuilder skip_default() const { return with<detail::SkipRule::Default>(); }
  constexpr FieldBuilder always_written() const { return with<detail::SkipRule::Never>(); }

 private:
  template <detail::SkipRule S>
  constexpr FieldBuilder with() const {
    FieldBuilder b = *this;
    b.info.ops = &detail::FIELD_OPS<C, S>;
    return b;
  }
};

template <auto M, class C, detail::SkipRule S = detail::SkipRule::Never>
constexpr FieldBuilder<M, C> field(std::string_view key, Presence presence) {
  return {{key, presence, &detail::member_at<M>, &detail::FIELD_OPS<C, S>}};
}

template <auto M, class C = Codec<detail::MemberType<M>>>
constexpr FieldBuilder<M, C> req(std::string_view key) {
  return field<M, C>(key, Presence::Required);
}

template <auto M, class C>
constexpr FieldBuilder<M, C> via(std::string_view key) {
  return req<M, C>(key);
}

template <auto M, class C = Codec<detail::MemberType<M>>>
constexpr FieldBuilder<M, C> dflt(std::string_view key) {
  return field<M, C>(key, Presence::Defaulted);
}

template <class C>
struct OptionalOf;  // codec.hpp

// A std::optional member; C reads the value inside. Skipped when absent.
template <auto M, class C = Codec<typename detail::MemberType<M>::value_type>>
constexpr FieldBuilder<M, OptionalOf<C>> opt(std::string_view key) {
  return field<M, OptionalOf<C>, detail::SkipRule::Absent>(key, Presence::Optional);
}

namespace detail {
template <auto M>
const RecordInfo& inner_info() {
  return json_record(Tag<MemberType<M>>{});
}
}  // namespace detail

// The fields of the member's record read and written as this record's own.
template <auto M>
constexpr FieldInfo flat() {
  return {{}, Presence::Flatten, &detail::member_at<M>, nullptr, &detail::inner_info<M>};
}

}  // namespace kv_json
