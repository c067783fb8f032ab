// Any bytes as a "project.json": an error, or a record that is written and read back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kv-json/record_io.hpp"
#include "store/project.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto raw = kv_json::from_text<korvane::Project>(text);
  if (!raw) return 0;
  auto project = korvane::parse_project(text, raw->id);
  if (!project) return 0;
  const std::string written = korvane::write_project_text(*project);
  auto again = korvane::parse_project(written, project->id);
  if (!again || !(*again == *project)) std::abort();
  if (korvane::write_project_text(*again) != written) std::abort();
  return 0;
}
