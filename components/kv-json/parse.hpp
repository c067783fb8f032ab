// The JSON parser: whole texts into values, and a pull reader over a text.
//
// Whole text:
//   auto v = kv_json::parse_json_value(text);
//   if (!v) log(v.error().text());   // "trailing characters at line 1 column 4"
//
// Pull mode, for readers that take records straight from text:
//   kv_json::Reader r(text);
//   if (auto e = r.begin_object(); !e) return e.error();
//   std::string scratch;
//   while (true) {
//     auto key = r.next_key(scratch);            // nullopt at '}'
//     if (!key) return key.error();
//     if (!*key) break;
//     ... r.peek() / r.read_number() / r.read_string(scratch) / r.skip_value() ...
//   }
//   if (auto e = r.end_object(); !e) ...
//   if (auto e = r.finish(); !e) ...              // "trailing characters"
//
// Rules: whitespace is space, tab, line feed and carriage return only (a UTF-8
// byte-order mark at the start fails, with a sentence that names it); nesting
// of arrays and objects is limited (127 levels read, the 128th fails with
// "recursion limit exceeded"); strings must be UTF-8 and their escapes valid;
// a number with '.' or an exponent, "-0", and a whole number outside both the
// u64 and i64 ranges are f64; a float that underflows reads as zero, one that
// overflows fails with "number out of range".
//
// Positions. An error carries the line (from 1) and the column: the 1-based
// byte position of the offending character within its line; at the end of the
// text, the length of the last line (so an empty text fails at column 0). A
// failure at a line feed counts it as the end of its line (the next line,
// column 0). `position_at(end)` computes this for "the character that ends at
// byte offset end"; record readers use it to place their own errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kv-json/value.hpp"

namespace kv_json {

struct TextPosition {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

// A syntax error of the text, or a reader's own error placed in the text.
// line == 0 means no place: the text is the message alone.
struct SyntaxError {
  std::string message;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  // message + " at line L column C" (or the message alone without a place).
  std::string text() const;
  friend bool operator==(const SyntaxError&, const SyntaxError&) = default;
};

template <class T>
using ParseResult = std::expected<T, SyntaxError>;

// Nesting budget of every reader: arrays and objects may nest 127 deep.
inline constexpr int NESTING_BUDGET = 128;

// Whole-text read: one value, then only whitespace. Duplicate keys in an
// object keep their first place and take the last value.
ParseResult<Value> parse_json_value(std::string_view text);

// What the next value is, judged by its first character.
enum class Next : std::uint8_t { Null, Bool, Number, String, Array, Object };

// A number as read, in its kind (U64, I64 or F64).
struct Number {
  Kind kind = Kind::U64;
  union {
    std::uint64_t u64;
    std::int64_t i64;
    double f64;
  };
  Number() : u64(0) {}
  double as_f64() const noexcept;
  Value to_value() const noexcept;
};

// Pull reader over one text, which must outlive it (the reader keeps a view,
// and so do the strings it returns). Holds no allocation of its own; strings with
// escapes are decoded into the caller's scratch buffer.
//
// After next_key(), the ':' is consumed by whatever reads the member's value
// (peek, a read_*, begin_*, skip_value, read_value), so a reader that refuses
// the key can fail right after it.
class Reader {
 public:
  explicit Reader(std::string_view text) noexcept : text_(text) {}

  // Skips whitespace and tells what the next value is. Fails with
  // "EOF while parsing a value" or "expected value".
  ParseResult<Next> peek();

  ParseResult<void> read_null();
  ParseResult<bool> read_bool();
  ParseResult<Number> read_number();
  // The string's bytes: a view into the text when it has no escapes, else into scratch.
  ParseResult<std::string_view> read_string(std::string& scratch);

  // '[' (taking one level of the nesting budget). Then next_element() until it
  // answers false, then end_array().
  ParseResult<void> begin_array();
  // True when an element follows (the ',' before it consumed); false at ']',
  // which stays for end_array.
  ParseResult<bool> next_element();
  // Closes the array: ']' after whitespace. Leftover elements fail with
  // "trailing characters" (", ]" with "trailing comma").
  ParseResult<void> end_array();

  ParseResult<void> begin_object();
  // The next key, or nullopt at '}' (which stays for end_object).
  ParseResult<std::optional<std::string_view>> next_key(std::string& scratch);
  ParseResult<void> end_object();

  // Reads and drops one whole value (checked as strictly as any other read).
  ParseResult<void> skip_value();
  // Reads one whole value into a tree (duplicates: first place, last value).
  ParseResult<Value> read_value();

  // After the last value: only whitespace may follow ("trailing characters").
  ParseResult<void> finish();

  // Byte offset of the next unread character.
  std::size_t offset() const noexcept { return pos_; }
  std::string_view text() const noexcept { return text_; }
  // Line and column of the character ending at byte offset end (see above).
  TextPosition position_at(std::size_t end) const noexcept;
  // The last character read (offset()).
  TextPosition position() const noexcept { return position_at(pos_); }
  // The next unread character (offset() + 1, at most the text's length).
  TextPosition peek_position() const noexcept;
  // Errors placed at those two positions.
  SyntaxError error_here(std::string message) const;
  SyntaxError error_at_peek(std::string message) const;

 private:
  friend class ValueParser;
  friend class FastTreeParser;
  bool skip_ws() noexcept;  // false at the end of the text
  ParseResult<void> take_colon();
  ParseResult<void> enter(std::size_t at);
  ParseResult<std::string_view> string_body(std::string& scratch);
  ParseResult<void> escape(std::string& scratch);
  ParseResult<std::uint16_t> hex4();
  ParseResult<Number> number();
  ParseResult<void> ident(std::string_view rest);
  SyntaxError peek_fail(const char* message) const;
  SyntaxError fail(const char* message) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  int budget_ = NESTING_BUDGET;
  bool pending_colon_ = false;
  // Whether the array open at each depth has yet to give its first element.
  bool first_[NESTING_BUDGET + 1] = {};
};

}  // namespace kv_json
