// Canonical form of a value: every object's keys sorted by their bytes (a
// prefix first, upper case before lower case), and every whole f64 below 2^53
// in magnitude held as an integer (u64, or i64 when negative; -0.0 becomes 0).
// Arrays keep their order. Two values with the same content in any key order,
// written 2 or 2.0, give the same compact text once canonical.
//
//   kv_json::Value c = kv_json::canonical_json(std::move(v));
#pragma once

#include "kv-json/value.hpp"

namespace kv_json {

Value canonical_json(Value v);

}  // namespace kv_json
