#include "kv-json/buffered.hpp"

#include "kv-json/walk.hpp"

namespace kv_json {

ReadResult<Buffered> buffer_value(Source& src, const Link& link) {
  auto next = src.peek();
  if (!next) return fail(src, link, std::move(next.error()));
  Buffered out;
  switch (*next) {
    case Next::Array: {
      out.kind = Kind::Array;
      auto ok = read_elements(src, link, [&](std::uint64_t i) -> ReadStatus {
        auto item = buffer_value(src, link.element(i));
        if (!item) return std::unexpected(std::move(item.error()));
        out.items.push_back(std::move(*item));
        return {};
      });
      if (!ok) return std::unexpected(std::move(ok.error()));
      return out;
    }
    case Next::Object: {
      out.kind = Kind::Object;
      auto ok = read_members(src, link, [&](std::string_view key) -> ReadStatus {
        std::string k(key);
        if (auto entered = src.enter_value(); !entered) return entered;
        auto item = buffer_value(src, link.entry(k));
        if (!item) return std::unexpected(std::move(item.error()));
        out.keys.push_back(std::move(k));
        out.items.push_back(std::move(*item));
        return {};
      });
      if (!ok) return std::unexpected(std::move(ok.error()));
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
