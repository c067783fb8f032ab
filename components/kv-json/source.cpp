#include "kv-json/source.hpp"

namespace kv_json {

std::string describe(const Scalar& s) {
  switch (s.kind) {
    case Kind::Bool:
      return describe_bool(s.flag);
    case Kind::U64:
      return describe_integer(s.u64);
    case Kind::I64:
      return describe_integer(s.i64);
    case Kind::F64:
      return describe_float(s.f64);
    case Kind::String:
      return describe_string(s.text);
    case Kind::Array:
      return std::string(FOUND_SEQUENCE);
    case Kind::Object:
      return std::string(FOUND_MAP);
    case Kind::Null:
      break;
  }
  return std::string(FOUND_NULL);
}

ReadError invalid_type_here(Source& src, std::string_view expected) {
  auto next = src.peek();
  if (!next) return std::move(next.error());
  if (*next == Next::Array) return src.error(invalid_type(FOUND_SEQUENCE, expected));
  if (*next == Next::Object) return src.error(invalid_type(FOUND_MAP, expected));
  auto s = src.scalar();
  if (!s) return std::move(s.error());
  return src.error(invalid_type(describe(*s), expected));
}

}  // namespace kv_json
