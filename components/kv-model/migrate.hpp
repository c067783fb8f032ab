// The guards in front of the design reader, and the canonical form it writes.
//
//   if (auto ok = kv_model::check_json_size(doc, "The design is"); !ok) return ok.error();
//   auto current = kv_model::migrate_design(doc);      // const kv_json::Value* or errors
//   kv_json::Value stored = kv_model::canonical_json(std::move(value));
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "kv-model/error.hpp"

namespace kv_json {
class Value;
}

namespace kv_model {

// The only document version read, and the one every written document carries.
inline constexpr std::uint32_t DESIGN_VERSION = 1;
// The largest compact JSON text of a design, a change record or a changed design.
inline constexpr std::uint64_t JSON_SIZE_LIMIT = 8'388'608;

// Refuses a value whose compact JSON text would exceed JSON_SIZE_LIMIT, with one
// error (empty path) naming the size: "<subject> 9.3 MB; the limit is 8 MB."
// The subject is the caller's: "The design is", "These changes are", ...
std::expected<void, ModelErrors> check_json_size(const kv_json::Value& value,
                                                 std::string_view subject);
// The same check for a byte count already taken (a record measured in its own form).
std::expected<void, ModelErrors> check_json_byte_count(std::uint64_t compact_bytes,
                                                       std::string_view subject);

// Checks the document's "version". The current version gives the document
// itself back (no copy); anything else is one error.
std::expected<const kv_json::Value*, ModelErrors> migrate_design(const kv_json::Value& document);

// Keys sorted by bytes, whole floats below 2^53 as integers, all the way down.
kv_json::Value canonical_json(kv_json::Value value);

}  // namespace kv_model
