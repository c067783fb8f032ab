// List steps of the chat and the assistant tools: the names a message's
// attachments are recorded under, and the answer to build_design arguments
// that can't be read.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-json/value.hpp"

namespace korvane::datasheets {
struct Index;
}

namespace korvane {

// A picture attached to a chat message.
struct AttachedImage {
  std::string name;
  std::string mime;
  std::string data;
};

inline constexpr std::size_t ATTACHMENT_NAME_CHARS = 80;

// Each picture's name cut to its first 80 characters, then each datasheet's
// display name.
std::vector<std::string> attachment_names(std::span<const AttachedImage> images,
                                          std::span<const datasheets::Index> datasheets);

// The arguments' top-level keys that belong to a change record, each in
// backquotes, joined by ", ", in the arguments' order.
std::string quoted_change_keys(const kv_json::Object& arguments);

// What build_design answers when its arguments can't be read: the change keys
// that belong inside "changes", or the reader's error.
std::string build_design_arguments_error(const kv_json::Object& arguments,
                                         std::string_view reader_error);

}  // namespace korvane
