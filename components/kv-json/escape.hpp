// String escapes of the JSON writers.
//
// Only what JSON requires is escaped: the quote and the backslash with a
// backslash, backspace, tab, line feed, form feed and carriage return as their
// two-character escapes, every other byte below 0x20 as \u00xx (two lower-case hexadecimal digits,
// e.g. \u001f). The slash, DEL and non-ASCII bytes are written as they are.
//
//   std::string out;
//   kv_json::append_escaped(out, "a\"b");   // out == a\"b   (no quotes added)
//   kv_json::escaped_len("\t") == 2
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kv_json {

// Appends the escaped bytes of text, without quotes.
void append_escaped(std::string& out, std::string_view text);
// Appends the text in double quotes, escaped.
void append_quoted(std::string& out, std::string_view text);
// The escaped length of text, without quotes.
std::size_t escaped_len(std::string_view text) noexcept;
// The text in double quotes, escaped (as `string "..."` descriptions show it).
std::string quoted(std::string_view text);

}  // namespace kv_json
