#include "kv-json/buffered.hpp"

namespace kv_json {

ReadResult<Buffered> buffer_value(Source& src, const Link& link) {
  auto next = src.peek();
  if (!next) return fail(src, link, std::move(next.error()));
  Buffered out;
  switch (*next) {
    case Next::Array: {
      out.kind = Kind::Array;
      if (auto ok = src.begin_array(); !ok) return fail(src, link, std::move(ok.error()));
      // Bounded by the input: every element consumes it.
      for (std::uint64_t i = 0;; ++i) {
        auto more = src.next_element();
        if (!more) return fail(src, link, std::move(more.error()));
        if (!*more) break;
        auto item = buffer_value(src, link.element(i));
        if (!item) return fail(src, link, std::move(item.error()));
        out.items.push_back(std::move(*item));
      }
      if (auto ok = src.end_array(); !ok) return fail(src, link, std::move(ok.error()));
      return out;
    }
    case Next::Object: {
      out.kind = Kind::Object;
      if (auto ok = src.begin_object(); !ok) return fail(src, link, std::move(ok.error()));
      while (true) {
        auto key = src.next_key();
        if (!key) return fail(src, link.non_text_key(), std::move(key.error()));
        if (!*key) break;
        std::string k(**key);
        if (auto ok = src.enter_value(); !ok) return fail(src, link, std::move(ok.error()));
        auto item = buffer_value(src, link.entry(k));
        if (!item) return fail(src, link, std::move(item.error()));
        out.keys.push_back(std::move(k));
        out.items.push_back(std::move(*item));
      }
      if (auto ok = src.end_object(); !ok) return fail(src, link, std::move(ok.error()));
      return out;
    }
    default:
      break;
  }
  auto s = src.scalar();
  if (!s) return fail(src, link, std::move(s.error()));
  out.kind = s->kind;
  out.flag = s->flag;
  out.u64 = s->u64;
  out.i64 = s->i64;
  out.f64 = s->f64;
  out.text = std::string(s->text);
  return out;
}

Value to_value(const Buffered& b) {
  switch (b.kind) {
    case Kind::Null:
      return Value();
    case Kind::Bool:
      return Value(b.flag);
    case Kind::U64:
      return Value(b.u64);
    case Kind::I64:
      return Value(b.i64);
    case Kind::F64:
      return Value(b.f64);
    case Kind::String:
      return Value(b.text);
    case Kind::Array: {
      Array a;
      a.reserve(b.items.size());
      for (const Buffered& item : b.items) a.push_back(to_value(item));
      return Value(std::move(a));
    }
    case Kind::Object: {
      Object o;
      for (std::size_t i = 0; i < b.items.size() && i < b.keys.size(); ++i) {
        o.insert(b.keys[i], to_value(b.items[i]));
      }
      return Value(std::move(o));
    }
  }
  return Value();
}

}  // namespace kv_json
