#include "kv-model/write_design.hpp"

#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"
#include "kv-json/value.hpp"
#include "kv-model/design_json.hpp"
#include "kv-model/migrate.hpp"
#include "kv-model/write_support.hpp"

namespace kv_model {

std::expected<kv_json::Value, ModelErrors> write_design(const Design& design) {
  CanonicalBuilder builder;
  kv_json::write_json(design, builder);
  if (builder.tripped()) return std::unexpected(non_finite_error(design));
  kv_json::Value document = builder.take();
  // Every written document carries the version this program reads, also for a
  // design put together in code that never set one (0 would not read back).
  kv_json::Object& members = document.object();
  members.value_at(members.index_of("version")) = kv_json::Value(DESIGN_VERSION);
  return document;
}

std::uint64_t design_json_size(const Design& design) {
  return kv_json::json_size(design);
}

std::expected<void, ModelErrors> check_json_size(const Design& design, std::string_view subject) {
  kv_json::JsonSizeCounter counter;
  FiniteGuard guard(counter);
  kv_json::write_json(design, guard);
  if (guard.tripped()) return std::unexpected(non_finite_error(design));
  return check_json_byte_count(counter.count(), subject);
}

}  // namespace kv_model
