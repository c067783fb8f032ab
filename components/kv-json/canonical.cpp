#include "kv-json/canonical.hpp"

#include <cmath>

namespace kv_json {

namespace {

// 2^53: below it every whole double is exactly an integer and back.
constexpr double EXACT_INTEGER_LIMIT = 9007199254740992.0;

void make_canonical(Value& v) {
  switch (v.kind()) {
    case Kind::F64: {
      const double x = v.as_f64();
      if (std::fabs(x) < EXACT_INTEGER_LIMIT && std::trunc(x) == x) {
        // The range check above keeps both casts exact and defined.
        if (x < 0) {
          v = Value(static_cast<std::int64_t>(x));
        } else {
          v = Value(static_cast<std::uint64_t>(x));
        }
      }
      return;
    }
    case Kind::Array:
      for (Value& item : v.array()) make_canonical(item);
      return;
    case Kind::Object: {
      Object& o = v.object();
      o.sort_by_key();
      for (std::size_t i = 0; i < o.size(); ++i) make_canonical(o.value_at(i));
      return;
    }
    default:
      return;
  }
}

}  // namespace

Value canonical_json(Value v) {
  make_canonical(v);
  return v;
}

}  // namespace kv_json
