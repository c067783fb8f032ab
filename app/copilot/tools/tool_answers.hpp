// What the assistant tools' answers are made of: the datasheet tool's pages as text
// and as pictures, the line naming an attached datasheet, and the rounding of
// numbers in JSON answers to four significant digits.
//
//   page_entries({2, 9}, text, 4000)   // [{"page": 2, "text": ...}, {"page": 9, "text": "(not read
//   in time)"}] round_value(Value(1234.5678))      // 1235.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kv-json/value.hpp"

namespace korvane::datasheets {
struct Index;
struct Text;
}  // namespace korvane::datasheets

namespace korvane {

// An image result of the agent client's tool answer.
struct ImageResult {
  std::string data;  // standard padded Base64 of the PNG
  std::string mime_type;
  std::string type;
  std::string description;
  bool operator==(const ImageResult&) const = default;
};

// One {"page", "text"} per asked page, pages counted from 1; a page that was
// not read (page 0 included) reads "(not read in time)". Texts are cut to the
// budget by the datasheet excerpt rule with no search words.
kv_json::Array page_entries(std::span<const std::uint64_t> pages, const datasheets::Text& text,
                            std::size_t budget);

// One image per (page, picture) pair, the shorter list deciding; the pictures
// are the reader's Base64 texts.
std::vector<ImageResult> page_pictures(std::span<const std::uint64_t> pages,
                                       std::span<const std::string> pictures);

// "- {summary}: use read_datasheet with asset=\"{id}\" to read it".
std::string attachment_line(const datasheets::Index& index);

// Floating numbers other than zero to four significant digits (still floating),
// at any depth; whole numbers and everything else as they are.
kv_json::Value round_value(const kv_json::Value& value);
kv_json::Object round_object(const kv_json::Object& object);

}  // namespace korvane
