// The package's archive reader on any bytes: never a crash, a failure always
// "The zip can't be read: ...". Inputs whose central directory declares an
// entry over the harness bound are skipped, since the reader inflates up to
// what an entry declares. The same input also chooses a list of files: its
// archive reads back to the same names and bytes and passes the names check
// when the names are plain and distinct.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kv-fab/archive.hpp"
#include "kv-fab/utf8.hpp"

namespace {

constexpr std::uint32_t BOUND = 1 << 20;

std::uint32_t u32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)]);
  return v;
}

bool declares_too_much(std::string_view b) {
  for (std::size_t at = 0; (at = b.find(std::string_view("PK\x01\x02", 4), at)) != std::string_view::npos; ++at)
    if (at + 28 <= b.size() && u32(b, at + 24) > BOUND) return true;
  return false;
}

// Files cut from the input: a length byte for the name, one for the content.
std::vector<kv_fab::PackageFile> chosen_files(std::string_view b) {
  std::vector<kv_fab::PackageFile> files;
  std::size_t at = 0;
  while (at + 2 <= b.size() && files.size() < 16) {
    const std::size_t name_length = static_cast<unsigned char>(b[at]) % 12;
    const std::size_t content_length = static_cast<unsigned char>(b[at + 1]);
    at += 2;
    kv_fab::PackageFile f;
    f.name = std::string(b.substr(at, name_length));
    at = std::min(b.size(), at + name_length);
    f.bytes = std::string(b.substr(at, content_length));
    at = std::min(b.size(), at + content_length);
    files.push_back(std::move(f));
  }
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!declares_too_much(bytes)) {
    const auto entries = kv_fab::read_package_zip(bytes);
    if (!entries && !entries.error().message.starts_with("The zip can't be read: ")) std::abort();
  }

  const auto files = chosen_files(bytes);
  const auto zip = kv_fab::write_package_zip(files, kv_fab::package_zip_time("2026-01-02T03:04:05Z"));
  std::unordered_set<std::string> names;
  bool distinct = true;
  bool zero_byte = false, utf8 = true;
  for (const auto& f : files) {
    distinct = names.insert(f.name).second && distinct;
    zero_byte = zero_byte || f.name.find('\0') != std::string::npos;
    utf8 = utf8 && kv_fab::is_utf8(f.name);
  }
  if (!zip) {
    // Only a repeated name or one with a zero byte is refused at these sizes;
    // a name that isn't UTF-8 may read as another under code page 437.
    if (distinct && !zero_byte && utf8) std::abort();
    return 0;
  }
  const auto back = kv_fab::read_package_zip(*zip);
  if (!back || back->size() != files.size()) std::abort();
  for (std::size_t i = 0; i < files.size(); ++i) {
    // A name that isn't UTF-8 reads back decoded from code page 437.
    if ((*back)[i].content != files[i].bytes) std::abort();
  }
  if (kv_fab::check_zip_names(files, *back).empty() != true) {
    bool plain = true;
    std::unordered_set<std::string> folded;
    for (const auto& f : files) {
      std::string l = f.name;
      for (char& c : l) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        plain = plain && ok;
      }
      plain = folded.insert(l).second && plain;
    }
    if (plain) std::abort();  // plain, distinct names read back unchanged give no finding
  }
  return 0;
}
