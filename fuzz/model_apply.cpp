// Any JSON text read as a change record and applied to each test fixture: never a
// crash; either errors, or a changed design that is written and reads back equal.
// The fixture itself never changes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-json/parse.hpp"
#include "kv-json/value.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/design.hpp"
#include "kv-model/patch.hpp"
#include "kv-model/write_design.hpp"

namespace {

std::vector<kv_model::Design> load_fixtures() {
  std::vector<kv_model::Design> designs;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(KV_DESIGN_FIXTURES)) {
    files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto value = kv_json::parse_json_value(text.str());
    if (!value) __builtin_trap();
    auto design = kv_model::parse_design(*value);
    if (!design) __builtin_trap();
    designs.push_back(std::move(*design));
  }
  if (designs.empty()) __builtin_trap();
  return designs;
}

const std::vector<kv_model::Design>& fixtures() {
  static const std::vector<kv_model::Design> designs = load_fixtures();
  return designs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = kv_json::parse_json_value(text);
  if (!value) return 0;
  auto changes = kv_model::parse_changes(*value);
  if (!changes) return 0;
  for (const kv_model::Design& design : fixtures()) {
    const kv_model::Design before = design;
    auto changed = kv_model::apply_changes(design, kv_model::Changes(*changes));
    if (!(design == before)) __builtin_trap();
    if (!changed) {
      if (changed.error().errors.empty()) __builtin_trap();
      continue;
    }
    auto again = kv_model::parse_design(kv_model::write_design(*changed).value());
    if (!again || !(*again == *changed)) __builtin_trap();
  }
  return 0;
}
