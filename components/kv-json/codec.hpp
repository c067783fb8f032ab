// Codecs: how one C++ type is read from a `Source` and written to a `Sink`.
//
// A codec is a struct with
//   using type = T;
//   static ReadStatus read(T& out, Source& src, const Link& link);  // `out` holds T's default
//   static void write(const T& in, Sink& sink);
// Its read records `link` (or a deeper link) before it returns a failure: use
// `fail(src, link, error)`. `Codec<T>` is the codec a field gets unless its
// declaration names another; it covers the scalars (range-checked), text,
// std::optional, std::vector, std::map<std::string, T> (byte order),
// std::array (fixed length), std::pair, free JSON values (`Value`), records
// (json_record) and enumerations (json_enum).
//
// A custom codec (a pin number, a level, a quantity written as text) is any
// such struct, named in the field: req<&Pin::number, PinNumberCodec>("number").
// It reads through the same Source calls, so every route gets it, and fails
// with the common sentences or with its own:
//   return fail(src, link, src.error("pin numbers can't be negative"));
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "kv-json/buffered.hpp"
#include "kv-json/enum.hpp"
#include "kv-json/record.hpp"
#include "kv-json/routes.hpp"
#include "kv-json/walk.hpp"

namespace kv_json {

// ---- scalar reads shared by the codecs ----

// Takes a scalar; an array or object is refused as `expected` without being read.
ReadResult<Scalar> take_scalar(Source& src, const Link& link, std::string_view expected);
ReadResult<bool> read_bool(Source& src, const Link& link);
ReadResult<double> read_f64(Source& src, const Link& link);
ReadResult<std::string> read_string(Source& src, const Link& link);
// A whole number in [0, max] or [min, max]; `name` is the expected text ("u32").
ReadResult<std::uint64_t> read_unsigned(Source& src, const Link& link, std::uint64_t max,
                                        std::string_view name);
ReadResult<std::int64_t> read_signed(Source& src, const Link& link, std::int64_t min,
                                     std::int64_t max, std::string_view name);
// Any JSON value, kept as it is (a repeated key: first place, last value).
ReadResult<Value> read_free_value(Source& src, const Link& link);
// True when the value's arrays and objects nest at most `levels` deep (see
// Source::next_node).
bool nests_within(const Value& v, std::size_t levels);

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
}

template <class T>
struct IntegerCodec {
  using type = T;
  static ReadStatus read(T& out, Source& src, const Link& link) {
    if constexpr (std::is_unsigned_v<T>) {
      auto v = read_unsigned(src, link, std::numeric_limits<T>::max(), integer_name<T>());
      if (!v) return std::unexpected(std::move(v.error()));
      out = static_cast<T>(*v);
    } else {
      auto v = read_signed(src, link, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                           integer_name<T>());
      if (!v) return std::unexpected(std::move(v.error()));
      out = static_cast<T>(*v);
    }
    return {};
  }
  static void write(const T& in, Sink& sink) {
    if constexpr (std::is_unsigned_v<T>) {
      sink.u64(in);
    } else if (in < 0) {
      sink.i64(in);
    } else {
      sink.u64(static_cast<std::uint64_t>(in));
    }
  }
};

// std::size_t is the same type as std::uint64_t here; a field that counts in
// the machine's word names this codec to get the "usize" wording.
struct UsizeCodec {
  using type = std::size_t;
  static ReadStatus read(std::size_t& out, Source& src, const Link& link);
  static void write(const std::size_t& in, Sink& sink) { sink.u64(in); }
};

template <>
struct Codec<bool> {
  using type = bool;
  static ReadStatus read(bool& out, Source& src, const Link& link);
  static void write(const bool& in, Sink& sink) { sink.boolean(in); }
};

template <>
struct Codec<double> {
  using type = double;
  static ReadStatus read(double& out, Source& src, const Link& link);
  static void write(const double& in, Sink& sink) { sink.f64(in); }  // not finite: null
};

template <>
struct Codec<std::string> {
  using type = std::string;
  static ReadStatus read(std::string& out, Source& src, const Link& link);
  static void write(const std::string& in, Sink& sink) { sink.string(in); }
};

template <>
struct Codec<Value> {
  using type = Value;
  static ReadStatus read(Value& out, Source& src, const Link& link);
  static void write(const Value& in, Sink& sink) { sink.value(in); }
};

template <>
struct Codec<std::uint8_t> : IntegerCodec<std::uint8_t> {};
template <>
struct Codec<std::uint16_t> : IntegerCodec<std::uint16_t> {};
template <>
struct Codec<std::uint32_t> : IntegerCodec<std::uint32_t> {};
template <>
struct Codec<std::uint64_t> : IntegerCodec<std::uint64_t> {};
template <>
struct Codec<std::int8_t> : IntegerCodec<std::int8_t> {};
template <>
struct Codec<std::int16_t> : IntegerCodec<std::int16_t> {};
template <>
struct Codec<std::int32_t> : IntegerCodec<std::int32_t> {};
template <>
struct Codec<std::int64_t> : IntegerCodec<std::int64_t> {};

// ---- records and enumerations ----

template <JsonRecord T>
struct Codec<T> {
  using type = T;
  static ReadStatus read(T& out, Source& src, const Link& link) {
    return read_record(json_record(Tag<T>{}), &out, src, link);
  }
  static void write(const T& in, Sink& sink) { write_record(json_record(Tag<T>{}), &in, sink); }
};

template <JsonEnum E>
struct Codec<E> {
  using type = E;
  static ReadStatus read(E& out, Source& src, const Link& link) {
    auto v = read_enum(json_enum(Tag<E>{}), src, link);
    if (!v) return std::unexpected(std::move(v.error()));
    out = static_cast<E>(*v);
    return {};
  }
  static void write(const E& in, Sink& sink) {
    write_enum(json_enum(Tag<E>{}), static_cast<std::uint32_t>(in), sink);
  }
};

// ---- containers ----

// Null reads as none; anything else is the value, whose failures keep the
// optional's place (the optional adds no step to the path).
template <class C>
struct OptionalOf {
  using type = std::optional<typename C::type>;
  static ReadStatus read(type& out, Source& src, const Link& link) {
    auto next = src.peek();
    if (!next) return fail(src, link, std::move(next.error()));
    if (*next == Next::Null) {
      auto s = src.scalar();
      if (!s) return fail(src, link, std::move(s.error()));
      out.reset();
      return {};
    }
    out.emplace();
    if (auto ok = C::read(*out, src, link.optional()); !ok) {
      return fail(src, link, std::move(ok.error()));
    }
    return {};
  }
  static void write(const type& in, Sink& sink) {
    if (in) {
      C::write(*in, sink);
    } else {
      sink.null();
    }
  }
};

template <class T>
struct Codec<std::optional<T>> : OptionalOf<Codec<T>> {};

namespace detail {
// Where a list element is read into before it joins the list. An element type without
// a default constructor (a layer, say) must be trivially copyable; it starts from zero
// bytes, which its codec overwrites before the element is ever used.
template <class T>
T list_item_start() {
  if constexpr (std::is_default_constructible_v<T>) {
    return T{};
  } else {
    static_assert(std::is_trivially_copyable_v<T>,
                  "a list element needs a default constructor or trivial copies");
    return std::bit_cast<T>(std::array<unsigned char, sizeof(T)>{});
  }
}
}  // namespace detail

template <class C>
struct ListOf {
  using type = std::vector<typename C::type>;
  static ReadStatus read(type& out, Source& src, const Link& link) {
    auto next = src.peek();
    if (!next) return fail(src, link, std::move(next.error()));
    if (*next != Next::Array) return fail(src, link, invalid_type_here(src, EXPECT_SEQUENCE));
    std::size_t levels = 0;
    if (const Value* node = src.next_node(levels); node != nullptr && node->is_array()) {
      out.reserve(out.size() + node->array().size());
    }
    // Each element is read in its place at the end, and taken off again when it
    // fails to read, so the list holds what it would had it joined only once read.
    return read_elements(src, link, [&](std::uint64_t i) -> ReadStatus {
      out.push_back(detail::list_item_start<typename C::type>());
      if (auto ok = C::read(out.back(), src, link.element(i)); !ok) {
        out.pop_back();
        return ok;
      }
      return {};
    });
  }
  static void write(const type& in, Sink& sink) {
    sink.begin_array(in.size());
    for (const auto& item : in) C::write(item, sink);
    sink.end_array();
  }
};

template <class T>
struct Codec<std::vector<T>> : ListOf<Codec<T>> {};

// Keys in byte order (std::map<std::string, T> compares bytes); a key given
// twice keeps the later value.
template <class C>
struct MapOf {
  using type = std::map<std::string, typename C::type>;
  static ReadStatus read(type& out, Source& src, const Link& link) {
    auto next = src.peek();
    if (!next) return fail(src, link, std::move(next.error()));
    if (*next != Next::Object) return fail(src, link, invalid_type_here(src, EXPECT_MAP));
    return read_members(src, link, [&](std::string_view key) -> ReadStatus {
      std::string k(key);
      if (auto ok = src.enter_value(); !ok) return ok;
      typename C::type item{};
      if (auto ok = C::read(item, src, link.entry(k)); !ok) return ok;
      out.insert_or_assign(std::move(k), std::move(item));
      return {};
    });
  }
  static void write(const type& in, Sink& sink) {
    sink.begin_object(in.size());
    for (const auto& [k, v] : in) {
      sink.key(k);
      C::write(v, sink);
    }
    sink.end_object();
  }
};

template <class T>
struct Codec<std::map<std::string, T>> : MapOf<Codec<T>> {};

namespace detail {
// Opens a fixed-length array; `expected` names it in refusals.
ReadStatus begin_fixed(Source& src, const Link& link, std::string_view expected);
// The next of `count` elements; a missing one fails as a short array.
ReadStatus next_fixed(Source& src, const Link& link, std::uint64_t i, std::string_view expected);
}  // namespace detail

// A fixed-length array: a point [x, y], a triple, a pair of texts. A member's
// failure is placed at the member's index, but for a point or triple of numbers
// read from a parsed value by a read of a family that asks for it (the library's
// files and drafts, see `unindexed_points`): there it is placed at the point
// itself (`at`, not `at[1]`).
template <class C, std::size_t N>
struct ArrayOf {
  using type = std::array<typename C::type, N>;
  static ReadStatus read(type& out, Source& src, const Link& link) {
    const std::string expected = array_of_length(N);
    if (auto ok = detail::begin_fixed(src, link, expected); !ok) return ok;
    const bool indexed = src.route() != Route::Value || !src.unindexed_points() ||
                         !std::is_same_v<typename C::type, double>;
    for (std::size_t i = 0; i < N; ++i) {
      if (auto ok = detail::next_fixed(src, link, i, expected); !ok) return ok;
      if (auto ok = C::read(out[i], src, indexed ? link.element(i) : link); !ok) {
        return fail(src, link, std::move(ok.error()));
      }
    }
    if (auto ok = src.end_array(); !ok) return fail(src, link, std::move(ok.error()));
    return {};
  }
  static void write(const type& in, Sink& sink) {
    sink.begin_array(N);
    for (const auto& item : in) C::write(item, sink);
    sink.end_array();
  }
};

template <class T, std::size_t N>
struct Codec<std::array<T, N>> : ArrayOf<Codec<T>, N> {};

template <class A, class B>
struct PairOf {
  using type = std::pair<typename A::type, typename B::type>;
  static ReadStatus read(type& out, Source& src, const Link& link) {
    const std::string expected = tuple_of_size(2);
    if (auto ok = detail::begin_fixed(src, link, expected); !ok) return ok;
    if (auto ok = detail::next_fixed(src, link, 0, expected); !ok) return ok;
    if (auto ok = A::read(out.first, src, link.element(0)); !ok) {
      return fail(src, link, std::move(ok.error()));
    }
    if (auto ok = detail::next_fixed(src, link, 1, expected); !ok) return ok;
    if (auto ok = B::read(out.second, src, link.element(1)); !ok) {
      return fail(src, link, std::move(ok.error()));
    }
    if (auto ok = src.end_array(); !ok) return fail(src, link, std::move(ok.error()));
    return {};
  }
  static void write(const type& in, Sink& sink) {
    sink.begin_array(2);
    A::write(in.first, sink);
    B::write(in.second, sink);
    sink.end_array();
  }
};

template <class A, class B>
struct Codec<std::pair<A, B>> : PairOf<Codec<A>, Codec<B>> {};

// ---- lenient reading ----

// A value that must not stop the record: its text is still checked, but a
// value that does not read as C leaves the default in place.
template <class C>
struct Lenient {
  using type = typename C::type;
  static ReadStatus read(type& out, Source& src, const Link& link) {
    auto held = buffer_value(src, link);
    if (!held) return std::unexpected(std::move(held.error()));
    BufferedSource inner(*held);
    type value{};
    if (C::read(value, inner, Link{})) out = std::move(value);
    return {};
  }
  static void write(const type& in, Sink& sink) { C::write(in, sink); }
};

// A list that keeps the elements that read and drops the others; a value
// that is not a list gives the empty list.
template <class C>
struct LenientList {
  using type = std::vector<typename C::type>;
  static ReadStatus read(type& out, Source& src, const Link& link) {
    auto held = buffer_value(src, link);
    if (!held) return std::unexpected(std::move(held.error()));
    out.clear();
    if (held->kind != Kind::Array) return {};
    for (const Buffered& item : held->items) {
      BufferedSource inner(item);
      typename C::type value{};
      if (C::read(value, inner, Link{})) out.push_back(std::move(value));
    }
    return {};
  }
  static void write(const type& in, Sink& sink) { ListOf<C>::write(in, sink); }
};

}  // namespace kv_json
