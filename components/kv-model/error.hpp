// Errors of the design model: a JSON path written the way a person points at a
// value (parts[r_led].value, layout.place["mcu/xtal"]) and one complete sentence.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kv-json/path.hpp"

namespace kv_json {
class Value;
struct PathReadError;
}  // namespace kv_json

namespace kv_model {

struct ModelError {
  std::string path;  // empty: the document as a whole
  std::string message;

  // The only way to make one: the message is ended as a sentence.
  static ModelError make(std::string path, std::string_view message);
  bool operator==(const ModelError&) const = default;
};

struct ModelErrors {
  std::vector<ModelError> errors;

  static ModelErrors single(std::string path, std::string_view message);
  bool operator==(const ModelErrors&) const = default;
};

// One step of a path through a document: a name (object key, member or variant
// name, alike) or a list position counted from 0. A path is its keys, root first.
using NameKey = std::string;
using IndexKey = std::uint64_t;
using PathKey = std::variant<NameKey, IndexKey>;
using PathKeys = std::vector<PathKey>;

// The keys of a failed read's path; steps of a key that is not text name nothing a
// person could look up, so they are dropped.
PathKeys error_path_keys(std::span<const kv_json::ErrorPathSegment> segments);

// Positions as unsigned numbers, names as strings: the form in which a path travels
// inside a reader's message. The names move into the values.
std::vector<kv_json::Value> path_keys_to_json(PathKeys keys);

// The message with "." appended unless it already ends in ".", "!" or "?".
std::string end_sentence(std::string_view message);

// A list entry's path by position: `parent[index]`.
std::string index_path(std::string_view parent, std::size_t index);

// Extends a path by a key: `parent.key` for an identifier, `parent["key"]` otherwise.
std::string error_path_push(std::string_view parent, std::string_view key);

// For each id, the label a path may name its item by: the id when it is 1 to 64
// printable ASCII bytes without `"`, `[`, `]` or backquote, not all digits, and held by
// no other item of the list. Views into the given ids.
std::vector<std::optional<std::string_view>> item_labels(
    std::span<const std::optional<std::string_view>> ids);

// The id of each element of a JSON array: its "id" text, or, without an "id" member,
// its "name" text. Views into the array.
std::vector<std::optional<std::string_view>> json_item_ids(const kv_json::Value& array);

// The path keys of a JSON list's items: item_labels over json_item_ids.
std::vector<std::optional<std::string_view>> item_keys(const kv_json::Value& array);

// A path-carrying message: U+0001, the keys as a compact JSON array, U+0001, the
// message. With no keys, the message alone.
std::string error_with_path(PathKeys keys, std::string_view message);

// Joins the caller's leading keys, the path a nested read recorded and any path its
// message carries into one path-carrying message.
std::string nested_read_error(PathKeys leading, kv_json::PathReadError failure);

struct EmbeddedPath {
  PathKeys keys;
  std::string message;
};
// Takes a path-carrying message apart; none when the text is not one.
std::optional<EmbeddedPath> split_embedded_path(std::string_view text);

// Turns a failed read of a document into the model's one error, naming list items
// through the document and rewording the reader's words.
ModelErrors model_error_from_read(const kv_json::PathReadError& failure,
                                  const kv_json::Value& document);

// "`path`: message", or the message alone for the empty path.
std::string to_string(const ModelError& error);
// One line per error, at most 20, then "…and N more.".
std::string to_string(const ModelErrors& errors);

}  // namespace kv_model
