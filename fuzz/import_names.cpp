// The file names a KiCad import proposes are outside input. Whatever they are, the
// writer puts nothing outside the library's "parts" and "models" folders and never
// writes over a file that isn't the same part's, nor over a model.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "imports/kicad_import.hpp"
#include "store/files.hpp"

namespace {

const std::filesystem::path& root() {
  static const std::filesystem::path made = [] {
    char pattern[] = "/tmp/kv-import-names-XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    if (dir == nullptr) std::abort();
    return std::filesystem::path(dir);
  }();
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path lib = root() / "library";
  std::error_code error;
  std::filesystem::remove_all(root(), error);
  std::filesystem::create_directories(lib / "parts", error);
  std::filesystem::create_directories(lib / "models", error);
  // The files already there: a foreign part and a model, under the names the input may
  // propose first.
  (void)korvane::write_file_atomic(lib / "parts" / "taken.json", R"({"id":"other"})");
  (void)korvane::write_file_atomic(lib / "models" / "m.step", "model");
  (void)korvane::write_file_atomic(root() / "source.step", "new");

  std::vector<kv_kicad::ImportedPart> parts;
  std::vector<std::pair<std::string, std::filesystem::path>> models;
  std::size_t begin = 0;
  for (int i = 0; i < 8 && begin <= text.size(); ++i) {
    const std::size_t end = std::min(text.find('\n', begin), text.size());
    const std::string name(text.substr(begin, end - begin));
    if (i % 2 == 0) {
      parts.push_back(
          {"kicad:x", "L:X", name, R"({"id":"kicad:x"})", kv_library::Verification::kicad});
    } else {
      models.emplace_back(name, root() / "source.step");
    }
    begin = end + 1;
  }
  (void)korvane::imports::write_imported_files(lib, parts, models);

  std::size_t outside = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root(), error)) {
    const std::filesystem::path rel = e.path().lexically_relative(root());
    const std::string first = rel.begin()->string();
    if (first == "source.step") continue;
    if (first != "library") ++outside;
    const std::string text_path = rel.generic_string();
    if (e.is_regular_file() && !text_path.starts_with("library/parts/") &&
        !text_path.starts_with("library/models/")) {
      ++outside;
    }
  }
  if (outside != 0) std::abort();
  std::string kept;
  if (auto bytes = korvane::read_file_capped(lib / "parts" / "taken.json", 100)) kept = *bytes;
  if (kept != R"({"id":"other"})") std::abort();
  if (auto bytes = korvane::read_file_capped(lib / "models" / "m.step", 100);
      !bytes || *bytes != "model") {
    std::abort();
  }
  return 0;
}
