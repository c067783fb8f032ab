#include "kv-json/codec.hpp"

#include <algorithm>

namespace kv_json {

ReadResult<Scalar> take_scalar(Source& src, const Link& link, std::string_view expected) {
  auto next = src.peek();
  if (!next) return fail(src, link, std::move(next.error()));
  if (*next == Next::Array)
    return fail(src, link, src.error(invalid_type(FOUND_SEQUENCE, expected)));
  if (*next == Next::Object) return fail(src, link, src.error(invalid_type(FOUND_MAP, expected)));
  auto s = src.scalar();
  if (!s) return fail(src, link, std::move(s.error()));
  return s;
}

ReadResult<bool> read_bool(Source& src, const Link& link) {
  auto s = take_scalar(src, link, EXPECT_BOOL);
  if (!s) return std::unexpected(std::move(s.error()));
  if (s->kind != Kind::Bool)
    return fail(src, link, src.error(invalid_type(describe(*s), EXPECT_BOOL)));
  return s->flag;
}

ReadResult<double> read_f64(Source& src, const Link& link) {
  auto s = take_scalar(src, link, "f64");
  if (!s) return std::unexpected(std::move(s.error()));
  switch (s->kind) {
    case Kind::U64:
      return static_cast<double>(s->u64);
    case Kind::I64:
      return static_cast<double>(s->i64);
    case Kind::F64:
      return s->f64;
    default:
      return fail(src, link, src.error(invalid_type(describe(*s), "f64")));
  }
}

ReadResult<std::string> read_string(Source& src, const Link& link) {
  auto s = take_scalar(src, link, EXPECT_STRING);
  if (!s) return std::unexpected(std::move(s.error()));
  if (s->kind != Kind::String) {
    return fail(src, link, src.error(invalid_type(describe(*s), EXPECT_STRING)));
  }
  return std::string(s->text);
}

ReadResult<std::uint64_t> read_unsigned(Source& src, const Link& link, std::uint64_t max,
                                        std::string_view name) {
  auto s = take_scalar(src, link, name);
  if (!s) return std::unexpected(std::move(s.error()));
  if (s->kind == Kind::U64) {
    if (s->u64 > max) return fail(src, link, src.error(invalid_value(describe(*s), name)));
    return s->u64;
  }
  if (s->kind == Kind::I64) return fail(src, link, src.error(invalid_value(describe(*s), name)));
  // A float is refused even when whole: a count is written as an integer.
  return fail(src, link, src.error(invalid_type(describe(*s), name)));
}

ReadResult<std::int64_t> read_signed(Source& src, const Link& link, std::int64_t min,
                                     std::int64_t max, std::string_view name) {
  auto s = take_scalar(src, link, name);
  if (!s) return std::unexpected(std::move(s.error()));
  if (s->kind == Kind::U64) {
    if (s->u64 > static_cast<std::uint64_t>(max)) {
      return fail(src, link, src.error(invalid_value(describe(*s), name)));
    }
    return static_cast<std::int64_t>(s->u64);
  }
  if (s->kind == Kind::I64) {
    if (s->i64 < min || s->i64 > max) {
      return fail(src, link, src.error(invalid_value(describe(*s), name)));
    }
    return s->i64;
  }
  return fail(src, link, src.error(invalid_type(describe(*s), name)));
}

bool nests_within(const Value& v, std::size_t levels) {
  // Scalars are told by their kind where they lie, without a call each: the lists
  // of numbers that most of a design is made of cost one pass over their kinds.
  // A tree the parser made knows its height.
  if (const std::size_t height = v.recorded_height(); height != 0) return height <= levels;
  const auto container = [](const Value& item) { return item.kind() >= Kind::Array; };
  if (v.is_array()) {
    if (levels == 0) return false;
    for (const Value& item : v.array()) {
      if (!container(item)) continue;
      // A list of scalars (a point) is settled here, without a call.
      if (item.is_array() && levels > 1 &&
          std::none_of(item.array().begin(), item.array().end(), container)) {
        continue;
      }
      if (!nests_within(item, levels - 1)) return false;
    }
  } else if (v.is_object()) {
    if (levels == 0) return false;
    for (const Member& m : v.object()) {
      if (container(m.value) && !nests_within(m.value, levels - 1)) return false;
    }
  }
  return true;
}

ReadResult<Value> read_free_value(Source& src, const Link& link) {
  // A tree's value reads back as itself: copied whole, unless it nests deeper than
  // the source would open, where the walk below gives the failure in its words.
  std::size_t levels = 0;
  if (const Value* node = src.next_node(levels); node != nullptr && nests_within(*node, levels)) {
    Value copy = *node;
    if (auto skipped = src.skip(); !skipped) return std::unexpected(std::move(skipped.error()));
    return copy;
  }
  auto next = src.peek();
  if (!next) return fail(src, link, std::move(next.error()));
  if (*next == Next::Array) {
    Array items;
    auto ok = read_elements(src, link, [&](std::uint64_t i) -> ReadStatus {
      auto item = read_free_value(src, link.element(i));
      if (!item) return std::unexpected(std::move(item.error()));
      items.push_back(std::move(*item));
      return {};
    });
    if (!ok) return std::unexpected(std::move(ok.error()));
    return Value(std::move(items));
  }
  if (*next == Next::Object) {
    Object members;
    auto ok = read_members(src, link, [&](std::string_view key) -> ReadStatus {
      std::string k(key);
      if (auto entered = src.enter_value(); !entered) return entered;
      auto item = read_free_value(src, link.entry(k));
      if (!item) return std::unexpected(std::move(item.error()));
      members.insert(std::move(k), std::move(*item));
      return {};
    });
    if (!ok) return std::unexpected(std::move(ok.error()));
    return Value(std::move(members));
  }
  auto s = src.scalar();
  if (!s) return fail(src, link, std::move(s.error()));
  switch (s->kind) {
    case Kind::Bool:
      return Value(s->flag);
    case Kind::U64:
      return Value(s->u64);
    case Kind::I64:
      return Value(s->i64);
    case Kind::F64:
      return Value(s->f64);
    case Kind::String:
      return Value(s->text);
    default:
      return Value();
  }
}

ReadStatus UsizeCodec::read(std::size_t& out, Source& src, const Link& link) {
  auto v = read_unsigned(src, link, std::numeric_limits<std::size_t>::max(), "usize");
  if (!v) return std::unexpected(std::move(v.error()));
  out = static_cast<std::size_t>(*v);
  return {};
}

ReadStatus Codec<bool>::read(bool& out, Source& src, const Link& link) {
  auto v = read_bool(src, link);
  if (!v) return std::unexpected(std::move(v.error()));
  out = *v;
  return {};
}

ReadStatus Codec<double>::read(double& out, Source& src, const Link& link) {
  auto v = read_f64(src, link);
  if (!v) return std::unexpected(std::move(v.error()));
  out = *v;
  return {};
}

ReadStatus Codec<std::string>::read(std::string& out, Source& src, const Link& link) {
  auto v = read_string(src, link);
  if (!v) return std::unexpected(std::move(v.error()));
  out = std::move(*v);
  return {};
}

ReadStatus Codec<Value>::read(Value& out, Source& src, const Link& link) {
  auto v = read_free_value(src, link);
  if (!v) return std::unexpected(std::move(v.error()));
  out = std::move(*v);
  return {};
}

namespace detail {

ReadStatus begin_fixed(Source& src, const Link& link, std::string_view expected) {
  auto next = src.peek();
  if (!next) return fail(src, link, std::move(next.error()));
  if (*next != Next::Array) return fail(src, link, invalid_type_here(src, expected));
  if (auto ok = src.begin_array(); !ok) return fail(src, link, std::move(ok.error()));
  return {};
}

ReadStatus next_fixed(Source& src, const Link& link, std::uint64_t i, std::string_view expected) {
  auto more = src.next_element();
  if (!more) return fail(src, link, std::move(more.error()));
  if (!*more) return fail(src, link, src.error(invalid_length(i, expected)));
  return {};
}

}  // namespace detail

}  // namespace kv_json
