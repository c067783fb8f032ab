// Sinks: where every JSON writer writes.
//
// A writer calls the structural methods of a `Sink` in document order; the
// sink decides what that becomes:
//   - CompactWriter: compact text appended to a caller's buffer (no whitespace);
//   - PrettyWriter:  indented text (two spaces, "key": value, empty [] and {});
//   - ValueBuilder:  a `Value` tree;
//   - JsonSizeCounter: only the byte count of the compact text.
// Because every writer goes through the same calls, the count of a
// JsonSizeCounter always equals the length CompactWriter writes, and a tree
// built by ValueBuilder writes back as the same text.
//
//   std::string out;
//   kv_json::CompactWriter w(out);
//   w.begin_object();
//   w.key("x"); w.f64(2.0);
//   w.key("tags"); w.begin_array(); w.string("a"); w.end_array();
//   w.end_object();                            // out == {"x":2.0,"tags":["a"]}
//
//   kv_json::write_value(sink, value);         // any value into any sink
//   std::string s = kv_json::to_compact(value);
//
// A string may also arrive in pieces (values written through their text
// form): string_begin(), string_piece()..., string_end().
// Sinks never fail; errors of a record writer are the record writer's.
// A non-finite f64 is written as null; text that must read back (anything written to
// disk) goes through a CheckedSink, which refuses it instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-json/value.hpp"

namespace kv_json {

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void null() = 0;
  virtual void boolean(bool b) = 0;
  virtual void u64(std::uint64_t n) = 0;
  virtual void i64(std::int64_t n) = 0;
  virtual void f64(double x) = 0;
  virtual void string(std::string_view s) = 0;
  virtual void string_begin() = 0;
  virtual void string_piece(std::string_view piece) = 0;
  virtual void string_end() = 0;
  // size_hint: how many members or elements will follow (0 when unknown).
  virtual void begin_array(std::size_t size_hint = 0) = 0;
  virtual void end_array() = 0;
  virtual void begin_object(std::size_t size_hint = 0) = 0;
  virtual void key(std::string_view k) = 0;
  virtual void end_object() = 0;
  // A whole value; sinks may do it faster than the member-by-member walk.
  virtual void value(const Value& v);
  // True for a sink that puts every object's keys in byte order itself: a record
  // writer may then give the members in that order, which saves the sorting. What
  // such a sink makes never depends on the order the members come in.
  virtual bool prefers_sorted_keys() const noexcept { return false; }
};

// Writes any value into any sink (object members in their order).
void write_value(Sink& sink, const Value& v);

class CompactWriter final : public Sink {
 public:
  explicit CompactWriter(std::string& out) noexcept : out_(out) {}
  void null() override;
  void boolean(bool b) override;
  void u64(std::uint64_t n) override;
  void i64(std::int64_t n) override;
  void f64(double x) override;
  void string(std::string_view s) override;
  void string_begin() override;
  void string_piece(std::string_view piece) override;
  void string_end() override;
  void begin_array(std::size_t size_hint = 0) override;
  void end_array() override;
  void begin_object(std::size_t size_hint = 0) override;
  void key(std::string_view k) override;
  void end_object() override;
  void value(const Value& v) override;

 private:
  void write(const Value& v);
  std::string& out_;
  bool comma_ = false;  // a value was completed: the next one needs a ','
};

class PrettyWriter final : public Sink {
 public:
  explicit PrettyWriter(std::string& out) noexcept : out_(out) {}
  void null() override;
  void boolean(bool b) override;
  void u64(std::uint64_t n) override;
  void i64(std::int64_t n) override;
  void f64(double x) override;
  void string(std::string_view s) override;
  void string_begin() override;
  void string_piece(std::string_view piece) override;
  void string_end() override;
  void begin_array(std::size_t size_hint = 0) override;
  void end_array() override;
  void begin_object(std::size_t size_hint = 0) override;
  void key(std::string_view k) override;
  void end_object() override;

 private:
  void before_value();
  void newline();
  std::string& out_;
  std::size_t depth_ = 0;
  bool comma_ = false;
  bool after_key_ = false;
};

class ValueBuilder final : public Sink {
 public:
  ValueBuilder() = default;
  void null() override;
  void boolean(bool b) override;
  void u64(std::uint64_t n) override;
  void i64(std::int64_t n) override;
  void f64(double x) override;
  void string(std::string_view s) override;
  void string_begin() override;
  void string_piece(std::string_view piece) override;
  void string_end() override;
  void begin_array(std::size_t size_hint = 0) override;
  void end_array() override;
  void begin_object(std::size_t size_hint = 0) override;
  void key(std::string_view k) override;
  void end_object() override;
  void value(const Value& v) override;

  // The finished value (null when nothing was written); the builder is then empty.
  Value take();

 private:
  Value& put(Value v);
  Value root_;
  std::vector<Value*> open_;  // the arrays and objects being filled, innermost last
  std::string key_;
  std::string pieces_;
};

// Counts the bytes of the compact text without writing it.
class JsonSizeCounter final : public Sink {
 public:
  void null() override;
  void boolean(bool b) override;
  void u64(std::uint64_t n) override;
  void i64(std::int64_t n) override;
  void f64(double x) override;
  void string(std::string_view s) override;
  void string_begin() override;
  void string_piece(std::string_view piece) override;
  void string_end() override;
  void begin_array(std::size_t size_hint = 0) override;
  void end_array() override;
  void begin_object(std::size_t size_hint = 0) override;
  void key(std::string_view k) override;
  void end_object() override;
  void value(const Value& v) override;

  std::uint64_t count() const noexcept { return count_; }
  void add(std::uint64_t bytes) noexcept { count_ += bytes; }

 private:
  std::uint64_t count_ = 0;
  bool comma_ = false;
};

// The checked mode of every writer, for text that goes to disk: passes each call on to
// another sink and checks that the text will read back, that is every string and key
// is well-formed UTF-8 and every number finite. The first problem is kept as a sentence
// naming its place ("notes[1]: text is not valid UTF-8.", "." for the root); the caller
// then throws the written text away.
//
//   std::string out;
//   kv_json::CompactWriter w(out);
//   kv_json::CheckedSink checked(w);
//   kv_json::write_json(record, checked);
//   if (checked.error()) return std::unexpected(*checked.error());
class CheckedSink final : public Sink {
 public:
  explicit CheckedSink(Sink& inner) noexcept : inner_(inner) {}
  void null() override;
  void boolean(bool b) override;
  void u64(std::uint64_t n) override;
  void i64(std::int64_t n) override;
  void f64(double x) override;
  void string(std::string_view s) override;
  void string_begin() override;
  void string_piece(std::string_view piece) override;
  void string_end() override;
  void begin_array(std::size_t size_hint = 0) override;
  void end_array() override;
  void begin_object(std::size_t size_hint = 0) override;
  void key(std::string_view k) override;
  void end_object() override;
  bool prefers_sorted_keys() const noexcept override { return inner_.prefers_sorted_keys(); }

  const std::optional<std::string>& error() const noexcept { return error_; }

 private:
  struct Level {
    bool array = false;
    std::uint64_t next_index = 0;  // arrays: the index the next element gets
    std::string key;               // objects: the current member's key ("?" if unreadable)
  };
  void element();  // a value or a container begins at the current place
  void fail(std::string_view problem);
  Sink& inner_;
  std::vector<Level> levels_;
  std::string pieces_;
  std::optional<std::string> error_;
};

// Adds a value's compact size, a number's text length, or a text's escaped
// length (without quotes) to the counter.
void count_json_value(const Value& v, JsonSizeCounter& counter);
void count_json_number(const Value& number, JsonSizeCounter& counter);
void json_escaped_len(JsonSizeCounter& counter, std::string_view text);

// Whole-value helpers.
void write_compact(const Value& v, std::string& out);  // appends
std::string to_compact(const Value& v);
std::string to_pretty(const Value& v);
std::uint64_t compact_size(const Value& v);

}  // namespace kv_json
