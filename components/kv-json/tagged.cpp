#include "kv-json/tagged.hpp"

#include <optional>
#include <string>

#include "kv-json/walk.hpp"

namespace kv_json {

namespace {

// A failure from a held value has no place of its own; on the text route it
// takes the place where reading stands, as every reader's own failure does.
ReadError placed(Source& src, ReadError e) {
  if (e.line == 0) return src.error(std::move(e.message));
  return e;
}

}  // namespace

ReadStatus read_internally_tagged(const InternallyTagged& info, void* out, ReadAlternative read,
                                  Source& src, const Link& link) {
  auto next = src.peek();
  if (!next) return fail(src, link, std::move(next.error()));
  std::uint32_t variant = 0;
  Buffered rest;
  if (*next == Next::Object) {
    rest.kind = Kind::Object;
    std::optional<std::uint32_t> tag;
    auto ok = read_members(
        src, link,
        [&](std::string_view key) -> ReadStatus {
          if (key == info.tag) {
            if (tag) return std::unexpected(src.error(duplicate_field(info.tag)));
            if (auto entered = src.enter_value(); !entered) return entered;
            auto v = read_variant_identifier(*info.words, src, link.entry(info.tag));
            if (!v) return std::unexpected(std::move(v.error()));
            tag = *v;
            return {};
          }
          std::string k(key);
          if (auto entered = src.enter_value(); !entered) return entered;
          auto held = buffer_value(src, link.entry(k));
          if (!held) return std::unexpected(std::move(held.error()));
          rest.keys.push_back(std::move(k));
          rest.items.push_back(std::move(*held));
          return {};
        },
        [&]() -> ReadStatus {
          if (!tag) return std::unexpected(src.error(missing_field(info.tag)));
          return {};
        });
    if (!ok) return ok;
    variant = *tag;
  } else if (*next == Next::Array) {
    rest.kind = Kind::Array;
    bool identified = false;
    auto ok = read_elements(
        src, link,
        [&](std::uint64_t i) -> ReadStatus {
          if (i == 0) {
            auto v = read_variant_identifier(*info.words, src, link.element(0));
            if (!v) return std::unexpected(std::move(v.error()));
            variant = *v;
            identified = true;
            return {};
          }
          auto held = buffer_value(src, link.element(i));
          if (!held) return std::unexpected(std::move(held.error()));
          rest.items.push_back(std::move(*held));
          return {};
        },
        [&]() -> ReadStatus {
          // Only an empty array ends before its tag was read.
          if (!identified) return std::unexpected(src.error(missing_field(info.tag)));
          return {};
        });
    if (!ok) return ok;
  } else {
    return fail(src, link, invalid_type_here(src, info.expecting));
  }
  BufferedSource inner(rest);
  if (auto ok = read(out, variant, inner, Link{}); !ok) {
    return fail(src, link, placed(src, std::move(ok.error())));
  }
  return {};
}

namespace {

ReadStatus adjacent_object(const AdjacentlyTagged& info, void* out, ReadAlternative read,
                           Source& src, const Link& link) {
  std::optional<std::uint32_t> tag;
  std::optional<Buffered> held;
  bool content = false;
  auto member = [&](std::string_view key) -> ReadStatus {
    if (key == info.tag) {
      if (tag) return std::unexpected(src.error(duplicate_field(info.tag)));
      if (auto ok = src.enter_value(); !ok) return ok;
      auto v = read_enum(*info.words, src, link.entry(info.tag));
      if (!v) return std::unexpected(std::move(v.error()));
      tag = *v;
      return {};
    }
    if (key == info.content) {
      if (content) return std::unexpected(src.error(duplicate_field(info.content)));
      content = true;
      if (auto ok = src.enter_value(); !ok) return ok;
      if (tag) {
        // The word is known: read the content where it stands, tracked.
        return read(out, *tag, src, link.entry(info.content));
      }
      auto b = buffer_value(src, link.entry(info.content));
      if (!b) return std::unexpected(std::move(b.error()));
      held = std::move(*b);
      return {};
    }
    if (info.unknown == UnknownKeys::Deny) {
      std::string_view names[] = {info.tag, info.content};
      return fail(src, link.entry(key), src.error(unknown_field(key, names)));
    }
    std::string k(key);
    if (auto ok = src.enter_value(); !ok) return ok;
    if (auto ok = src.skip(); !ok) return fail(src, link.entry(k), std::move(ok.error()));
    return {};
  };
  auto at_end = [&]() -> ReadStatus {
    if (!tag) return std::unexpected(src.error(missing_field(info.tag)));
    if (!content) return std::unexpected(src.error(missing_field(info.content)));
    if (held) {
      BufferedSource inner(*held);
      if (auto ok = read(out, *tag, inner, Link{}); !ok) {
        return std::unexpected(placed(src, std::move(ok.error())));
      }
    }
    return {};
  };
  return read_members(src, link, member, at_end);
}

ReadStatus adjacent_array(const AdjacentlyTagged& info, void* out, ReadAlternative read,
                          Source& src, const Link& link) {
  if (auto ok = src.begin_array(); !ok) return fail(src, link, std::move(ok.error()));
  auto more = src.next_element();
  if (!more) return fail(src, link, std::move(more.error()));
  if (!*more) return fail(src, link, src.error(invalid_length(0, info.expecting)));
  auto v = read_variant_identifier(*info.words, src, link.element(0));
  if (!v) return fail(src, link, std::move(v.error()));
  more = src.next_element();
  if (!more) return fail(src, link, std::move(more.error()));
  if (!*more) return fail(src, link, src.error(invalid_length(1, info.expecting)));
  if (auto ok = read(out, *v, src, link.element(1)); !ok) {
    return fail(src, link, std::move(ok.error()));
  }
  if (auto ok = src.end_array(); !ok) return fail(src, link, std::move(ok.error()));
  return {};
}

}  // namespace

ReadStatus read_adjacently_tagged(const AdjacentlyTagged& info, void* out, ReadAlternative read,
                                  Source& src, const Link& link) {
  auto next = src.peek();
  if (!next) return fail(src, link, std::move(next.error()));
  if (*next == Next::Object) return adjacent_object(info, out, read, src, link);
  if (*next == Next::Array) return adjacent_array(info, out, read, src, link);
  return fail(src, link, invalid_type_here(src, info.expecting));
}

ReadStatus read_untagged(const Untagged& info, std::uint32_t count, void* out, ReadAlternative read,
                         Source& src, const Link& link) {
  auto held = buffer_value(src, link);
  if (!held) return std::unexpected(std::move(held.error()));
  for (std::uint32_t i = 0; i < count; ++i) {
    BufferedSource inner(*held);
    if (read(out, i, inner, Link{})) return {};
  }
  std::string message("data did not match any variant of untagged enum ");
  message.append(info.name);
  return fail(src, link, src.error(std::move(message)));
}

}  // namespace kv_json
