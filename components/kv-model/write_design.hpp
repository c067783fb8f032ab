// Writing a design back: the canonical JSON value of a design, and the size of its
// compact JSON text measured on the records without writing it.
//
//   auto doc = kv_model::write_design(design);   // keys sorted, defaults left out
//   if (!doc) ...                                // a number that is not finite, at its path
//   if (auto ok = kv_model::check_json_size(changed, "The design would be"); !ok) ...
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "kv-model/design.hpp"
#include "kv-model/error.hpp"

namespace kv_json {
class Value;
}

namespace kv_model {

// The design as a canonical JSON value: every field at its default left out, keys
// sorted by bytes, whole numbers as integers, "version" DESIGN_VERSION. It reads
// back to an equal design.
// A number that is not finite (which no reader produces, but an engine's result held
// in memory can) is refused with one error at its path ("must be a finite number, not
// NaN."), and nothing is written: a null in its place would never read back.
std::expected<kv_json::Value, ModelErrors> write_design(const Design& design);

// The length of the compact JSON text the design's writers produce before the
// canonical form (a whole number written as a float, 2.0, counts 3).
std::uint64_t design_json_size(const Design& design);

// The size check on a design held as records (the changed design): one error with an
// empty path when its compact JSON text would exceed JSON_SIZE_LIMIT, worded from
// `subject` as for a value. A number that is not finite is refused first, with one
// error at its path, since such a design could not be written.
std::expected<void, ModelErrors> check_json_size(const Design& design, std::string_view subject);

}  // namespace kv_model
