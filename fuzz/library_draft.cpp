// Any bytes as an assistant's part proposal: parsed as JSON, read as a draft
// and run through the whole draft check against a small fixture library; the
// same bytes as a package text through the footprint suggestion. No input may
// crash; a draft that reads writes back and reads the same; a built part
// passes the part check; a suggested footprint builds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-library/library.hpp"
#include "kv-library/part_check.hpp"
#include "kv-library/wizard/draft.hpp"
#include "kv-library/wizard/suggest.hpp"
#include "kv-library/wizard/validate.hpp"

namespace {

[[noreturn]] void fault() {
  std::abort();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const kv_library::Library& fixture_library() {
  static const kv_library::Library lib = [] {
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* name : {"interfaces/i2c.json", "interfaces/spi.json", "parts/tps7a02.json"}) {
      files.emplace_back(name, read_file(std::string(KV_LIBRARY_DATA) + "/" + name));
    }
    std::vector<kv_library::LibraryEntry> entries;
    for (const auto& [path, text] : files) entries.push_back({path, text});
    kv_library::Library l;
    kv_library::load_library_entries(l, entries, kv_library::ItemOrigin::curated);
    return l;
  }();
  return lib;
}

void suggest(std::string_view text, const std::vector<std::string>& pins) {
  kv_library::SuggestionInput input{pins, std::string("U")};
  auto s = kv_library::suggest_footprint(text, input);
  if (s && !s->generator.build()) fault();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> pins;
  for (int i = 1; i <= 8; ++i) pins.push_back(std::to_string(i));
  suggest(text, pins);
  auto value = kv_json::parse_json_value(text);
  if (!value) return 0;
  auto draft = kv_library::parse_draft(*value);
  if (!draft) {
    if (draft.error().code != "parse") fault();
    return 0;
  }
  auto again = kv_library::parse_draft(draft->to_value());
  if (!again || !(*again == *draft)) fault();
  kv_library::DraftValidation v = kv_library::validate_draft(*draft, fixture_library());
  bool error = false;
  for (const kv_library::Issue& i : v.issues) {
    error = error || i.severity == kv_library::Severity::error;
    kv_library::issue_to_value(i);
  }
  if (v.part && error) fault();
  if (v.part) {
    kv_library::LibraryLookups lookups(fixture_library());
    if (!kv_library::check_part(*v.part, lookups)) fault();
  }
  for (const kv_library::DraftPackage& p : draft->packages) {
    std::vector<std::string> numbers;
    for (const kv_library::DraftPin& row : draft->pins) {
      if (row.number) numbers.push_back(*row.number);
    }
    if (p.description) suggest(*p.description, numbers);
  }
  return 0;
}
