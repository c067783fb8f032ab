// Any bytes: the parser either refuses them with a placed error or reads a
// value whose compact text reads back to an equal value and the same text, and
// whose counted size is the written length. The pull reader's skip agrees with
// the whole-text read on acceptance, and the pull reader's careful tree read gives
// the same tree (same number bits) or the same failure as the whole-text read's fast
// pass.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kv-json/canonical.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = kv_json::parse_json_value(text);

  kv_json::Reader reader(text);
  const bool skipped = reader.skip_value() && reader.finish();
  if (skipped != value.has_value()) std::abort();

  kv_json::Reader careful(text);
  auto tree = careful.read_value();
  if (tree) {
    if (auto end = careful.finish(); !end) tree = std::unexpected(end.error());
  }
  if (tree.has_value() != value.has_value()) std::abort();
  if (tree ? kv_json::to_compact(*tree) != kv_json::to_compact(*value)
           : tree.error() != value.error()) {
    std::abort();
  }

  if (!value) {
    if (value.error().line == 0) std::abort();
    return 0;
  }
  const std::string compact = kv_json::to_compact(*value);
  if (kv_json::compact_size(*value) != compact.size()) std::abort();
  auto again = kv_json::parse_json_value(compact);
  if (!again || !(*again == *value)) std::abort();
  if (kv_json::to_compact(*again) != compact) std::abort();

  auto pretty = kv_json::parse_json_value(kv_json::to_pretty(*value));
  if (!pretty || kv_json::to_compact(*pretty) != compact) std::abort();

  const kv_json::Value canonical = kv_json::canonical_json(*value);
  auto canonical_again = kv_json::parse_json_value(kv_json::to_compact(canonical));
  if (!canonical_again || !(*canonical_again == canonical)) std::abort();
  return 0;
}
