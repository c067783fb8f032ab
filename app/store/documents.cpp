#include "store/documents.hpp"

#include "store/files.hpp"

namespace korvane {

std::expected<std::string, std::string> read_document_bytes(const std::filesystem::path& path) {
  return read_file_capped(path, DOCUMENT_CAP);
}

std::expected<void, std::string> write_document_bytes(const std::filesystem::path& path,
                                                      std::string_view text) {
  return write_file_atomic(path, text);
}

}  // namespace korvane
