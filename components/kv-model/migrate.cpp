#include "kv-model/migrate.hpp"

#include <string>

#include "kv-json/canonical.hpp"
#include "kv-json/sink.hpp"
#include "kv-json/value.hpp"

namespace kv_model {

namespace {

constexpr std::uint64_t MIB = 1'048'576;

// count / 2^20 with one decimal, rounded to the nearest tenth and an exact
// half to the even digit. Integer arithmetic: the quotient is exact, so there
// is no double rounding to worry about.
std::string mib_one_decimal(std::uint64_t count) {
  const unsigned __int128 scaled = static_cast<unsigned __int128>(count) * 10;
  auto tenths = static_cast<std::uint64_t>(scaled / MIB);
  const auto rest = static_cast<std::uint64_t>(scaled % MIB);
  if (rest * 2 > MIB || (rest * 2 == MIB && tenths % 2 == 1)) ++tenths;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

std::expected<void, ModelErrors> check_json_byte_count(std::uint64_t compact_bytes,
                                                       std::string_view subject) {
  if (compact_bytes <= JSON_SIZE_LIMIT) return {};
  std::string message(subject);
  message += " " + mib_one_decimal(compact_bytes) + " MB; the limit is " +
             std::to_string(JSON_SIZE_LIMIT / MIB) + " MB";
  return std::unexpected(ModelErrors::single("", message));
}

std::expected<void, ModelErrors> check_json_size(const kv_json::Value& value,
                                                 std::string_view subject) {
  return check_json_byte_count(kv_json::compact_size(value), subject);
}

std::expected<const kv_json::Value*, ModelErrors> migrate_design(const kv_json::Value& document) {
  const std::string current = std::to_string(DESIGN_VERSION);
  if (!document.is_object()) {
    return std::unexpected(ModelErrors::single(
        "", "A design is a JSON object: {\"version\": 1, \"title\": \xE2\x80\xA6}"));
  }
  const kv_json::Value* version = document.find("version");
  if (version == nullptr) {
    return std::unexpected(ModelErrors::single(
        "version", "missing: a design starts {\"version\": " + current + ", \xE2\x80\xA6}"));
  }
  if (!version->is_u64()) {
    return std::unexpected(ModelErrors::single(
        "version",
        "must be a whole number such as " + current + ", not " + kv_json::to_compact(*version)));
  }
  const std::uint64_t v = version->as_u64();
  if (v == 0) return std::unexpected(ModelErrors::single("version", "versions start at 1"));
  if (v > DESIGN_VERSION) {
    return std::unexpected(ModelErrors::single(
        "version", "this design is version " + std::to_string(v) +
                       ", made by a newer Korvane (this one reads up to version " + current +
                       "): update Korvane to open it"));
  }
  // Version 1 is the only one: no older document needs upgrading yet.
  return &document;
}

kv_json::Value canonical_json(kv_json::Value value) {
  return kv_json::canonical_json(std::move(value));
}

}  // namespace kv_model
