#include "kv-json/canonical.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

namespace kv_json {

namespace {

// 2^53: below it every whole double is exactly an integer and back.
constexpr double EXACT_INTEGER_LIMIT = 9007199254740992.0;

// Depth first over a list of the values still to visit, so that a tree of any
// depth is made canonical in constant call depth.
void make_canonical(Value& root) {
  std::vector<Value*> pending{&root};
  while (!pending.empty()) {
    Value& v = *pending.back();
    pending.pop_back();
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
        break;
      }
      case Kind::Array:
        for (Value& item : v.array()) pending.push_back(&item);
        break;
      case Kind::Object: {
        Object& o = v.object();
        o.sort_by_key();
        for (std::size_t i = 0; i < o.size(); ++i) pending.push_back(&o.value_at(i));
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace

Value canonical_json(Value v) {
  make_canonical(v);
  return v;
}

}  // namespace kv_json
