// Any bytes read as a block document and as an interface definition, from
// JSON text and from a parsed value, then checked against a small fixture
// library: an interface definition goes through its check and every pair of
// its roles through the role pairing; a block through `check_block`, which
// tries at most 256 configurations. No input may crash; where both routes read
// a block it is the same block; what a block writes reads back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-library/block.hpp"
#include "kv-library/interface.hpp"
#include "kv-library/tests/block_fixture.hpp"

namespace {

[[noreturn]] void fault() {
  std::abort();
}

const kv_library::testing::FixtureLibrary& library() {
  static const kv_library::testing::FixtureLibrary lib(KV_LIBRARY_FIXTURES);
  return lib;
}

void interface_type(const kv_json::Value& value) {
  auto type = kv_library::InterfaceType::read_with_path(value);
  if (!type) return;
  (void)type->check();
  // Definitions are small; a fuzzed one may not be, so pair only the first roles.
  const std::size_t n = std::min<std::size_t>(type->roles.size(), 8);
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = 0; b < n; ++b) {
      (void)type->connect(type->roles[a].name, type->roles[b].name);
    }
  }
}

void block(std::string_view text, const kv_json::Value& value) {
  auto read = kv_library::Block::read_with_path(value);
  auto streamed = kv_json::from_text<kv_library::Block>(text);
  if (!read) return;
  // The text route also refuses a repeated key that the parsed value merged.
  if (streamed && !(*read == *streamed)) fault();
  auto again = kv_library::Block::read_with_path(read->to_value());
  if (!again || !(*again == *read)) fault();
  const auto configs = read->configurations();
  if (configs && configs->size() > 256) fault();
  (void)kv_library::check_block(*read, library());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = kv_json::parse_json_value(text);
  if (!value) return 0;
  interface_type(*value);
  block(text, *value);
  return 0;
}
