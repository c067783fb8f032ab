#include "kv-3d/zip_image.hpp"

#include <cstdlib>
#include <cstring>

#include <zip.h>

namespace kv_3d {
namespace {

std::string packed(const std::string& e) { return "The export couldn't be packed: " + e; }
std::string written(const std::string& e) { return "The export couldn't be written: " + e; }

}  // namespace

ZipImage::ZipImage() {
  zip_error_t error;
  zip_error_init(&error);
  source_ = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (source_ != nullptr) {
    archive_ = zip_open_from_source(source_, ZIP_TRUNCATE, &error);
    if (archive_ == nullptr) {
      zip_source_free(source_);
      source_ = nullptr;
    } else {
      zip_source_keep(source_);
    }
  }
  if (archive_ == nullptr) open_error_ = zip_error_strerror(&error);
  zip_error_fini(&error);
}

ZipImage::~ZipImage() {
  if (archive_ != nullptr) zip_discard(archive_);
  if (source_ != nullptr) zip_source_free(source_);
}

std::expected<void, std::string> ZipImage::add(const std::string& name, const std::string& bytes, int level) {
  if (archive_ == nullptr) return std::unexpected(packed(open_error_));
  // Without the large-file extension an entry's sizes must stay below 0xFFFFFFFF.
  if (bytes.size() >= 0xFFFFFFFFull) return std::unexpected(written("the entry " + name + " is 4 GiB or larger"));
  void* copy = std::malloc(bytes.empty() ? 1 : bytes.size());
  if (copy == nullptr) return std::unexpected(written("out of memory"));
  std::memcpy(copy, bytes.data(), bytes.size());
  zip_source_t* data = zip_source_buffer(archive_, copy, bytes.size(), 1);
  if (data == nullptr) {
    std::free(copy);
    return std::unexpected(written(zip_strerror(archive_)));
  }
  const zip_int64_t index = zip_file_add(archive_, name.c_str(), data, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(data);
    return std::unexpected(packed(zip_strerror(archive_)));
  }
  const auto i = static_cast<zip_uint64_t>(index);
  // 1980-01-01 00:00:00 in the archive's own date form.
  constexpr zip_uint16_t DOS_TIME = 0;
  constexpr zip_uint16_t DOS_DATE = (0 << 9) | (1 << 5) | 1;
  if (zip_set_file_compression(archive_, i, ZIP_CM_DEFLATE, static_cast<zip_uint32_t>(level)) != 0 ||
      zip_file_set_dostime(archive_, i, DOS_TIME, DOS_DATE, 0) != 0)
    return std::unexpected(packed(zip_strerror(archive_)));
  return {};
}

std::expected<std::string, std::string> ZipImage::finish() {
  if (archive_ == nullptr) return std::unexpected(packed(open_error_));
  if (zip_close(archive_) != 0) return std::unexpected(packed(zip_strerror(archive_)));
  archive_ = nullptr;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(source_, &st) != 0 || zip_source_open(source_) != 0)
    return std::unexpected(packed(zip_error_strerror(zip_source_error(source_))));
  std::string out(static_cast<std::size_t>(st.size), '\0');
  const zip_int64_t got = zip_source_read(source_, out.data(), st.size);
  zip_source_close(source_);
  if (got < 0 || static_cast<zip_uint64_t>(got) != st.size)
    return std::unexpected(packed("the archive could not be read back"));
  return out;
}

}  // namespace kv_3d
