// Records told apart by a word: a std::variant whose alternatives are read by
// the form its declaration names.
//
// Internally tagged: {"kind": "line", "layer": ..., ...} or ["line", ...]; the
// tag may stand anywhere, the other members are held until it is known and
// then read as the variant's record (named "struct variant Graphic::Line").
//   using Graphic = std::variant<Line, Arc>;  // each a record of its own
//   inline constexpr std::string_view GRAPHIC_WORDS[] = {"line", "arc"};  // alternative order
//   inline constexpr kv_json::EnumInfo GRAPHIC_KINDS{GRAPHIC_WORDS};
//   inline constexpr kv_json::InternallyTagged GRAPHIC{
//       "kind", "internally tagged enum Graphic", &GRAPHIC_KINDS};
//   constexpr const kv_json::InternallyTagged& json_tagged(kv_json::Tag<Graphic>) {
//     return GRAPHIC;
//   }
//
// Adjacently tagged: {"generator": "chip", "params": {...}} or ["chip", {...}];
// parameters given before the word are held until it comes. Other keys are
// skipped unless the declaration denies them.
//   constexpr const kv_json::AdjacentlyTagged& json_adjacent(kv_json::Tag<Generator>);
//
// Untagged: the first alternative that reads the value whole wins; none gives
// "data did not match any variant of untagged enum Setting".
//   constexpr const kv_json::Untagged& json_untagged(kv_json::Tag<Setting>);
//
// Failures inside held members are not tracked: they are recorded at the place
// of the tagged value itself, the failing member named only in the message.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <variant>

#include "kv-json/codec.hpp"
#include "kv-json/enum.hpp"
#include "kv-json/record.hpp"

namespace kv_json {

struct InternallyTagged {
  std::string_view tag;        // "kind"
  std::string_view expecting;  // "internally tagged enum Graphic"
  const EnumInfo* words;       // variant i is alternative i
};

struct AdjacentlyTagged {
  std::string_view tag;        // "generator"
  std::string_view content;    // "params"
  std::string_view expecting;  // "adjacently tagged enum FootprintGenerator"
  const EnumInfo* words;
  UnknownKeys unknown = UnknownKeys::Skip;
};

struct Untagged {
  std::string_view name;  // "Setting"
};

// Emplaces alternative `index` in the variant at `out` and reads it.
using ReadAlternative = ReadStatus (*)(void* out, std::uint32_t index, Source& src,
                                       const Link& link);

ReadStatus read_internally_tagged(const InternallyTagged& info, void* out, ReadAlternative read,
                                  Source& src, const Link& link);
ReadStatus read_adjacently_tagged(const AdjacentlyTagged& info, void* out, ReadAlternative read,
                                  Source& src, const Link& link);
ReadStatus read_untagged(const Untagged& info, std::uint32_t count, void* out, ReadAlternative read,
                         Source& src, const Link& link);

template <class V>
concept InternallyTaggedVariant = requires {
  { json_tagged(Tag<V>{}) } -> std::same_as<const InternallyTagged&>;
};
template <class V>
concept AdjacentlyTaggedVariant = requires {
  { json_adjacent(Tag<V>{}) } -> std::same_as<const AdjacentlyTagged&>;
};
template <class V>
concept UntaggedVariant = requires {
  { json_untagged(Tag<V>{}) } -> std::same_as<const Untagged&>;
};

namespace detail {

template <class V, std::size_t I>
ReadStatus read_one(void* out, Source& src, const Link& link) {
  auto& alt = static_cast<V*>(out)->template emplace<I>();
  return Codec<std::variant_alternative_t<I, V>>::read(alt, src, link);
}

template <class V, class Seq>
struct Alternatives;
template <class V, std::size_t... I>
struct Alternatives<V, std::index_sequence<I...>> {
  static ReadStatus read(void* out, std::uint32_t index, Source& src, const Link& link) {
    static constexpr ReadStatus (*table[])(void*, Source&, const Link&) = {&read_one<V, I>...};
    // A declaration whose words outnumber the alternatives names a variant
    // that has no record; refuse it rather than index past the table.
    if (index >= sizeof...(I)) return fail(src, link, src.error(variant_index_range(sizeof...(I))));
    return table[index](out, src, link);
  }
};

}  // namespace detail

template <class... A>
requires(InternallyTaggedVariant<std::variant<A...>> ||
         AdjacentlyTaggedVariant<std::variant<A...>> ||
         UntaggedVariant<std::variant<A...>>) struct Codec<std::variant<A...>> {
  using type = std::variant<A...>;
  using Alts = detail::Alternatives<type, std::index_sequence_for<A...>>;

  static ReadStatus read(type& out, Source& src, const Link& link) {
    if constexpr (InternallyTaggedVariant<type>) {
      return read_internally_tagged(json_tagged(Tag<type>{}), &out, &Alts::read, src, link);
    } else if constexpr (AdjacentlyTaggedVariant<type>) {
      return read_adjacently_tagged(json_adjacent(Tag<type>{}), &out, &Alts::read, src, link);
    } else {
      return read_untagged(json_untagged(Tag<type>{}), sizeof...(A), &out, &Alts::read, src, link);
    }
  }

  static void write(const type& in, Sink& sink) {
    std::visit(
        [&](const auto& alt) {
          using Alt = std::decay_t<decltype(alt)>;
          const auto index = static_cast<std::uint32_t>(in.index());
          if constexpr (InternallyTaggedVariant<type>) {
            const InternallyTagged& info = json_tagged(Tag<type>{});
            sink.begin_object();
            sink.key(info.tag);
            write_enum(*info.words, index, sink);
            write_record_members(json_record(Tag<Alt>{}), &alt, sink);
            sink.end_object();
          } else if constexpr (AdjacentlyTaggedVariant<type>) {
            const AdjacentlyTagged& info = json_adjacent(Tag<type>{});
            sink.begin_object();
            sink.key(info.tag);
            write_enum(*info.words, index, sink);
            sink.key(info.content);
            Codec<Alt>::write(alt, sink);
            sink.end_object();
          } else {
            Codec<Alt>::write(alt, sink);
          }
        },
        in);
  }
};

}  // namespace kv_json
