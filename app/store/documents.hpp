#pragma once

// The application's small JSON documents (settings, order history, import records,
// update notes, datasheet records): read whole under one cap, written compactly through
// the atomic writer. Each document's fields belong to its record's JSON table.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"

namespace korvane {

inline constexpr std::uint64_t DOCUMENT_CAP = 8'000'000;

// The document's bytes, capped; the file helpers' error texts unchanged.
std::expected<std::string, std::string> read_document_bytes(const std::filesystem::path& path);
// Writes finished document text atomically.
std::expected<void, std::string> write_document_bytes(const std::filesystem::path& path,
                                                      std::string_view text);

// The record in the file, or an error text: the file's own (missing, too large) or the
// JSON reader's (with its line and column). Nothing is cached.
template <class T>
std::expected<T, std::string> read_json_document(const std::filesystem::path& path) {
  auto bytes = read_document_bytes(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto record = kv_json::from_text<T>(*bytes);
  if (!record) return std::unexpected(record.error().text());
  return std::move(*record);
}

// Writes the record as compact JSON (no whitespace between tokens), replacing the file
// only with complete content. The text is checked before anything is written: a string
// that is not UTF-8 or a number that is not finite could never be read back, so such a
// record answers the checked writer's sentence ("notes[1]: text is not valid UTF-8.")
// and the file stays as it was. Otherwise the only error texts are the atomic writer's.
template <class T>
std::expected<void, std::string> write_json_document(const std::filesystem::path& path,
                                                     const T& record) {
  auto text = kv_json::to_json_text_checked(record, 128);
  if (!text) return std::unexpected(std::move(text.error()));
  return write_document_bytes(path, *text);
}

}  // namespace korvane
