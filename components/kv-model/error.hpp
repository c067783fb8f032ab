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

namespace kv_json {
class Value;
}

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

// One step of a reader's path: a key (object key, field or variant name) or a list
// position.
using PathStep = std::variant<std::string, std::uint64_t>;
using ErrorPath = std::vector<PathStep>;

// The message with "." appended unless it already ends in ".", "!" or "?".
std::string end_sentence(std::string_view message);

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

// A path-carrying message: U+0001, the steps as a compact JSON array, U+0001, the
// message. With no steps, the message alone.
std::string reader_error_with_path(const ErrorPath& path, std::string_view message);

// Joins a prefix, the path an inner read recorded and any path its message carries.
std::string nested_reader_error(const ErrorPath& prefix, const ErrorPath& inner_path,
                                std::string_view inner_message);

struct SplitMessage {
  ErrorPath steps;
  std::string message;
};
// Takes a path-carrying message apart; none when the text is not one.
std::optional<SplitMessage> split_path_message(std::string_view text);

// Turns a reader failure into the model's one error, naming list items through the
// document and rewording the reader's words.
ModelErrors model_error_from_reader(const ErrorPath& path, std::string_view message,
                                    const kv_json::Value& document);

// "`path`: message", or the message alone for the empty path.
std::string to_string(const ModelError& error);
// One line per error, at most 20, then "…and N more.".
std::string to_string(const ModelErrors& errors);

}  // namespace kv_model
