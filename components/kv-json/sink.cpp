#include "kv-json/sink.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "kv-json/escape.hpp"
#include "kv-json/escape_table.hpp"
#include "kv-json/number.hpp"
#include "kv-json/path.hpp"
#include "kv-json/utf8.hpp"
#include "kv-json/value_walk.hpp"

namespace kv_json {

void Sink::value(const Value& v) {
  write_value(*this, v);
}

namespace {

// Every value through the sink's own calls, containers included.
struct SinkVisitor {
  Sink& sink;
  void leaf(const Value& v) {
    switch (v.kind()) {
      case Kind::Bool:
        sink.boolean(v.as_bool());
        return;
      case Kind::U64:
        sink.u64(v.as_u64());
        return;
      case Kind::I64:
        sink.i64(v.as_i64());
        return;
      case Kind::F64:
        sink.f64(v.as_f64());
        return;
      case Kind::String:
        sink.string(v.string());
        return;
      default:
        sink.null();
        return;
    }
  }
  void open(const Value& v) {
    if (v.is_array()) {
      sink.begin_array(v.array().size());
    } else {
      sink.begin_object(v.object().size());
    }
  }
  void element(bool) {}
  void key(const std::string& k, bool) { sink.key(k); }
  void close(const Value& v) {
    if (v.is_array()) {
      sink.end_array();
    } else {
      sink.end_object();
    }
  }
};

}  // namespace

void write_value(Sink& sink, const Value& v) {
  SinkVisitor visit{sink};
  detail::walk_value(v, visit);
}

// ---------------------------------------------------------------------------
// Compact text. One flag does for the commas: it is set when a value is
// complete and cleared by an opening bracket or a key, so a ',' goes exactly
// before the second and later members and elements.

namespace {
inline void put_u64(std::string& out, std::uint64_t n) {
  char buf[24];
  out.append(buf, format_u64(n, buf));
}
inline void put_i64(std::string& out, std::int64_t n) {
  char buf[24];
  out.append(buf, format_i64(n, buf));
}
inline void put_f64(std::string& out, double x) {
  char buf[F64_TEXT_MAX];
  out.append(buf, format_f64(x, buf));
}
}  // namespace

void CompactWriter::null() {
  if (comma_) out_.push_back(',');
  out_.append("null", 4);
  comma_ = true;
}
void CompactWriter::boolean(bool b) {
  if (comma_) out_.push_back(',');
  if (b) {
    out_.append("true", 4);
  } else {
    out_.append("false", 5);
  }
  comma_ = true;
}
void CompactWriter::u64(std::uint64_t n) {
  if (comma_) out_.push_back(',');
  put_u64(out_, n);
  comma_ = true;
}
void CompactWriter::i64(std::int64_t n) {
  if (comma_) out_.push_back(',');
  put_i64(out_, n);
  comma_ = true;
}
void CompactWriter::f64(double x) {
  if (comma_) out_.push_back(',');
  put_f64(out_, x);
  comma_ = true;
}
void CompactWriter::string(std::string_view s) {
  if (comma_) out_.push_back(',');
  append_quoted(out_, s);
  comma_ = true;
}
void CompactWriter::string_begin() {
  if (comma_) out_.push_back(',');
  out_.push_back('"');
  comma_ = false;
}
void CompactWriter::string_piece(std::string_view piece) {
  append_escaped(out_, piece);
}
void CompactWriter::string_end() {
  out_.push_back('"');
  comma_ = true;
}
void CompactWriter::begin_array(std::size_t) {
  if (comma_) out_.push_back(',');
  out_.push_back('[');
  comma_ = false;
}
void CompactWriter::end_array() {
  out_.push_back(']');
  comma_ = true;
}
void CompactWriter::begin_object(std::size_t) {
  if (comma_) out_.push_back(',');
  out_.push_back('{');
  comma_ = false;
}
void CompactWriter::key(std::string_view k) {
  if (comma_) out_.push_back(',');
  append_quoted(out_, k);
  out_.push_back(':');
  comma_ = false;
}
void CompactWriter::end_object() {
  out_.push_back('}');
  comma_ = true;
}

void CompactWriter::value(const Value& v) {
  if (comma_) out_.push_back(',');
  write(v);
  comma_ = true;
}

// The whole-value walk skips the virtual calls and the comma flag. It writes
// through a raw pointer that each step takes and returns (so it stays in a
// register), into room reserved ahead: the string grows by doubling and is cut
// to the written length at the end.
namespace {

class TextBuffer {
 public:
  explicit TextBuffer(std::string& out) : out_(out), written_(out.size()) {}

  // Where writing starts, and, given where it ended, cuts the string there.
  char* start() {
    end_ = out_.data() + out_.size();
    return out_.data() + written_;
  }
  void finish(char* p) { out_.resize(static_cast<std::size_t>(p - out_.data())); }

  // Room for n more bytes at p; returns where to go on writing.
  char* room(char* p, std::size_t n) {
    if (static_cast<std::size_t>(end_ - p) < n) [[unlikely]]
      return grow(p, n);
    return p;
  }

  char* value(const Value& v, char* p) {
    Visitor visit{*this, p};
    detail::walk_value(v, visit);
    return visit.p;
  }

 private:
  // Writes through `p`, making room ahead of each piece.
  struct Visitor {
    TextBuffer& buffer;
    char* p;
    void leaf(const Value& v) {
      switch (v.kind()) {
        case Kind::Bool:
          p = buffer.room(p, 5);
          if (v.as_bool()) {
            std::memcpy(p, "true", 4);
            p += 4;
          } else {
            std::memcpy(p, "false", 5);
            p += 5;
          }
          return;
        case Kind::U64:
          p = buffer.room(p, 24);
          p += format_u64(v.as_u64(), p);
          return;
        case Kind::I64:
          p = buffer.room(p, 24);
          p += format_i64(v.as_i64(), p);
          return;
        case Kind::F64:
          p = buffer.room(p, F64_TEXT_MAX);
          p += format_f64(v.as_f64(), p);
          return;
        case Kind::String: {
          const std::string& s = v.string();
          p = quoted(s, buffer.room(p, quoted_room(s)));
          return;
        }
        default:
          p = buffer.room(p, 4);
          std::memcpy(p, "null", 4);
          p += 4;
          return;
      }
    }
    void open(const Value& v) {
      p = buffer.room(p, 1);
      *p++ = v.is_array() ? '[' : '{';
    }
    void element(bool first) {
      if (first) return;
      p = buffer.room(p, 1);
      *p++ = ',';
    }
    void key(const std::string& k, bool first) {
      p = buffer.room(p, quoted_room(k) + 2);
      if (!first) *p++ = ',';
      p = quoted(k, p);
      *p++ = ':';
    }
    void close(const Value& v) {
      p = buffer.room(p, 1);
      *p++ = v.is_array() ? ']' : '}';
    }
  };

  static constexpr std::size_t SHORT_TEXT = 24;

  // Worst case: every byte becomes a six-byte escape, and two quotes.
  static std::size_t quoted_room(std::string_view text) { return text.size() * 6 + 2; }

  // The text in quotes, escaped, at p (with quoted_room bytes there).
  static char* quoted(std::string_view text, char* p) {
    *p++ = '"';
    const char* q = text.data();
    const char* const end = q + text.size();
    if (text.size() <= SHORT_TEXT) {
      // Keys and most string values are a few bytes: a byte loop beats a
      // call to memcpy per clean run.
      for (; q < end; ++q) {
        const auto c = static_cast<unsigned char>(*q);
        if (ESCAPE_CLASS[c] == 0) [[likely]] {
          *p++ = *q;
        } else {
          p = escape(c, p);
        }
      }
    } else {
      const char* run = q;
      for (; q < end; ++q) {
        const auto c = static_cast<unsigned char>(*q);
        if (ESCAPE_CLASS[c] == 0) continue;
        std::memcpy(p, run, static_cast<std::size_t>(q - run));
        p += q - run;
        run = q + 1;
        p = escape(c, p);
      }
      std::memcpy(p, run, static_cast<std::size_t>(end - run));
      p += end - run;
    }
    *p++ = '"';
    return p;
  }

  // The escape of a byte that needs one.
  static char* escape(unsigned char c, char* p) {
    *p++ = '\\';
    if (ESCAPE_CLASS[c] == 2) {
      *p++ = ESCAPE_LETTER[c];
      return p;
    }
    static constexpr char HEX[] = "0123456789abcdef";
    p[0] = 'u';
    p[1] = '0';
    p[2] = '0';
    p[3] = HEX[c >> 4];
    p[4] = HEX[c & 15];
    return p + 5;
  }

  // The new room is left unwritten (only what is written before the cut is
  // ever read), so growing costs the copy of the text so far and not a fill
  // of the rest.
  [[gnu::noinline]] char* grow(char* p, std::size_t n) {
    const auto written = static_cast<std::size_t>(p - out_.data());
    const std::size_t size = std::max(out_.size() * 2, written + n + 4096);
    out_.resize(written);
    out_.resize_and_overwrite(size, [](char*, std::size_t all) { return all; });
    end_ = out_.data() + out_.size();
    return out_.data() + written;
  }

  std::string& out_;
  std::size_t written_;
  char* end_ = nullptr;
};

}  // namespace

void CompactWriter::write(const Value& v) {
  TextBuffer buffer(out_);
  buffer.finish(buffer.value(v, buffer.start()));
}

// ---------------------------------------------------------------------------
// Pretty text: two spaces a level, "key": value, empty arrays and objects as
// [] and {}.

void PrettyWriter::newline() {
  out_.push_back('\n');
  out_.append(depth_ * 2, ' ');
}

void PrettyWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (comma_) out_.push_back(',');
  if (depth_ > 0) newline();
}

void PrettyWriter::null() {
  before_value();
  out_.append("null", 4);
  comma_ = true;
}
void PrettyWriter::boolean(bool b) {
  before_value();
  out_.append(b ? "true" : "false");
  comma_ = true;
}
void PrettyWriter::u64(std::uint64_t n) {
  before_value();
  put_u64(out_, n);
  comma_ = true;
}
void PrettyWriter::i64(std::int64_t n) {
  before_value();
  put_i64(out_, n);
  comma_ = true;
}
void PrettyWriter::f64(double x) {
  before_value();
  put_f64(out_, x);
  comma_ = true;
}
void PrettyWriter::string(std::string_view s) {
  before_value();
  append_quoted(out_, s);
  comma_ = true;
}
void PrettyWriter::string_begin() {
  before_value();
  out_.push_back('"');
}
void PrettyWriter::string_piece(std::string_view piece) {
  append_escaped(out_, piece);
}
void PrettyWriter::string_end() {
  out_.push_back('"');
  comma_ = true;
}
void PrettyWriter::begin_array(std::size_t) {
  before_value();
  out_.push_back('[');
  ++depth_;
  comma_ = false;
}
void PrettyWriter::end_array() {
  --depth_;
  if (comma_) newline();  // something was written inside
  out_.push_back(']');
  comma_ = true;
}
void PrettyWriter::begin_object(std::size_t) {
  before_value();
  out_.push_back('{');
  ++depth_;
  comma_ = false;
}
void PrettyWriter::key(std::string_view k) {
  if (comma_) out_.push_back(',');
  newline();
  append_quoted(out_, k);
  out_.append(": ", 2);
  after_key_ = true;
  comma_ = false;
}
void PrettyWriter::end_object() {
  --depth_;
  if (comma_) newline();
  out_.push_back('}');
  comma_ = true;
}

// ---------------------------------------------------------------------------
// Value builder

Value& ValueBuilder::put(Value v) {
  if (open_.empty()) {
    root_ = std::move(v);
    return root_;
  }
  Value& top = *open_.back();
  if (top.is_array()) return top.array().emplace_back(std::move(v));
  // A repeated key keeps its first place and takes the new value.
  Value& slot = top.object().insert(std::move(key_), std::move(v));
  key_.clear();
  return slot;
}

void ValueBuilder::null() {
  put(Value());
}
void ValueBuilder::boolean(bool b) {
  put(Value(b));
}
void ValueBuilder::u64(std::uint64_t n) {
  put(Value(n));
}
void ValueBuilder::i64(std::int64_t n) {
  put(Value(n));
}
void ValueBuilder::f64(double x) {
  put(Value(x));
}
void ValueBuilder::string(std::string_view s) {
  put(Value(s));
}
void ValueBuilder::string_begin() {
  pieces_.clear();
}
void ValueBuilder::string_piece(std::string_view piece) {
  pieces_.append(piece);
}
void ValueBuilder::string_end() {
  put(Value(std::move(pieces_)));
  pieces_.clear();
}
void ValueBuilder::value(const Value& v) {
  put(v);
}

// An opened container is placed in its parent at once and filled in place;
// the pointers stay valid because a parent is not touched while a child is open.
void ValueBuilder::begin_array(std::size_t size_hint) {
  Array a;
  a.reserve(size_hint);
  open_.push_back(&put(Value(std::move(a))));
}
void ValueBuilder::begin_object(std::size_t size_hint) {
  Object o;
  o.reserve(size_hint);
  open_.push_back(&put(Value(std::move(o))));
}
void ValueBuilder::key(std::string_view k) {
  key_.assign(k);
}
void ValueBuilder::end_array() {
  assert(!open_.empty() && open_.back()->is_array());
  open_.pop_back();
}
void ValueBuilder::end_object() {
  assert(!open_.empty() && open_.back()->is_object());
  open_.pop_back();
}

Value ValueBuilder::take() {
  Value out = std::move(root_);
  root_ = Value();
  open_.clear();
  key_.clear();
  return out;
}

// ---------------------------------------------------------------------------
// Byte counter

void JsonSizeCounter::null() {
  count_ += comma_ + 4;
  comma_ = true;
}
void JsonSizeCounter::boolean(bool b) {
  count_ += comma_ + (b ? 4 : 5);
  comma_ = true;
}
void JsonSizeCounter::u64(std::uint64_t n) {
  count_ += comma_ + u64_text_len(n);
  comma_ = true;
}
void JsonSizeCounter::i64(std::int64_t n) {
  count_ += comma_ + i64_text_len(n);
  comma_ = true;
}
void JsonSizeCounter::f64(double x) {
  count_ += comma_ + f64_text_len(x);
  comma_ = true;
}
void JsonSizeCounter::string(std::string_view s) {
  count_ += comma_ + 2 + escaped_len(s);
  comma_ = true;
}
void JsonSizeCounter::string_begin() {
  count_ += comma_ + 1;
  comma_ = false;
}
void JsonSizeCounter::string_piece(std::string_view piece) {
  count_ += escaped_len(piece);
}
void JsonSizeCounter::string_end() {
  count_ += 1;
  comma_ = true;
}
void JsonSizeCounter::begin_array(std::size_t) {
  count_ += comma_ + 1;
  comma_ = false;
}
void JsonSizeCounter::end_array() {
  count_ += 1;
  comma_ = true;
}
void JsonSizeCounter::begin_object(std::size_t) {
  count_ += comma_ + 1;
  comma_ = false;
}
void JsonSizeCounter::key(std::string_view k) {
  count_ += comma_ + 3 + escaped_len(k);
  comma_ = false;
}
void JsonSizeCounter::end_object() {
  count_ += 1;
  comma_ = true;
}
void JsonSizeCounter::value(const Value& v) {
  count_ += comma_;
  comma_ = false;
  count_json_value(v, *this);
  comma_ = true;
}

void count_json_number(const Value& number, JsonSizeCounter& counter) {
  switch (number.kind()) {
    case Kind::U64:
      counter.add(u64_text_len(number.as_u64()));
      return;
    case Kind::I64:
      counter.add(i64_text_len(number.as_i64()));
      return;
    case Kind::F64:
      counter.add(f64_text_len(number.as_f64()));
      return;
    default:
      return;
  }
}

void json_escaped_len(JsonSizeCounter& counter, std::string_view text) {
  counter.add(escaped_len(text));
}

namespace {

struct CountVisitor {
  JsonSizeCounter& counter;
  void leaf(const Value& v) {
    switch (v.kind()) {
      case Kind::Bool:
        counter.add(v.as_bool() ? 4 : 5);
        return;
      case Kind::U64:
      case Kind::I64:
      case Kind::F64:
        count_json_number(v, counter);
        return;
      case Kind::String:
        counter.add(2 + escaped_len(v.string()));
        return;
      default:
        counter.add(4);
        return;
    }
  }
  // Lists of numbers (most of a large design): floats with few decimals are counted
  // in line, each independent of the one before.
  void leaf_run(const Value* first, std::size_t count) {
    std::uint64_t bytes = 0;
    for (const Value* v = first; v != first + count; ++v) {
      if (v->is_f64()) {
        const double x = v->as_f64();
        const std::size_t n = detail::short_f64_text_len(std::fabs(x));
        bytes += n != 0 ? n + (std::signbit(x) ? 1 : 0) : f64_text_len(x);
      } else {
        leaf(*v);
      }
    }
    counter.add(bytes);
  }
  // The brackets, and a comma between children: one byte a child, or two when empty.
  void open(const Value& v) {
    const std::size_t n = v.is_array() ? v.array().size() : v.object().size();
    counter.add(n == 0 ? 2 : 1 + n);
  }
  void element(bool) {}
  void key(const std::string& k, bool) { counter.add(3 + escaped_len(k)); }
  void close(const Value&) {}
};

}  // namespace

void count_json_value(const Value& v, JsonSizeCounter& counter) {
  CountVisitor visit{counter};
  detail::walk_value(v, visit);
}

// ---------------------------------------------------------------------------

void write_compact(const Value& v, std::string& out) {
  CompactWriter w(out);
  w.value(v);
}

std::string to_compact(const Value& v) {
  std::string out;
  write_compact(v, out);
  return out;
}

std::string to_pretty(const Value& v) {
  std::string out;
  PrettyWriter w(out);
  write_value(w, v);
  return out;
}

std::uint64_t compact_size(const Value& v) {
  JsonSizeCounter c;
  count_json_value(v, c);
  return c.count();
}

// ---------------------------------------------------------------------------
// Checked mode.

void CheckedSink::element() {
  if (!levels_.empty() && levels_.back().array) ++levels_.back().next_index;
}

void CheckedSink::fail(std::string_view problem) {
  if (error_) return;
  ErrorPath path;
  for (const Level& level : levels_) {
    ErrorPathSegment segment;
    if (level.array) {
      segment.kind = ErrorPathSegment::Kind::Index;
      segment.index = level.next_index - 1;
    } else {
      segment.kind = ErrorPathSegment::Kind::Key;
      segment.text = level.key;
    }
    path.segments.push_back(std::move(segment));
  }
  std::string text = error_path_text(path);
  text += ": ";
  text += problem;
  error_ = std::move(text);
}

void CheckedSink::null() {
  element();
  inner_.null();
}
void CheckedSink::boolean(bool b) {
  element();
  inner_.boolean(b);
}
void CheckedSink::u64(std::uint64_t n) {
  element();
  inner_.u64(n);
}
void CheckedSink::i64(std::int64_t n) {
  element();
  inner_.i64(n);
}
void CheckedSink::f64(double x) {
  element();
  if (std::isnan(x)) {
    fail("must be a finite number, not NaN.");
  } else if (std::isinf(x)) {
    fail(x > 0 ? "must be a finite number, not inf." : "must be a finite number, not -inf.");
  }
  inner_.f64(x);
}
void CheckedSink::string(std::string_view s) {
  element();
  if (!is_utf8(s)) fail("text is not valid UTF-8.");
  inner_.string(s);
}
void CheckedSink::string_begin() {
  element();
  pieces_.clear();
  inner_.string_begin();
}
void CheckedSink::string_piece(std::string_view piece) {
  // A character may be split between pieces, so the whole text is checked at its end.
  pieces_ += piece;
  inner_.string_piece(piece);
}
void CheckedSink::string_end() {
  if (!is_utf8(pieces_)) fail("text is not valid UTF-8.");
  pieces_.clear();
  inner_.string_end();
}
void CheckedSink::begin_array(std::size_t size_hint) {
  element();
  levels_.push_back({true, 0, {}});
  inner_.begin_array(size_hint);
}
void CheckedSink::end_array() {
  if (!levels_.empty()) levels_.pop_back();
  inner_.end_array();
}
void CheckedSink::begin_object(std::size_t size_hint) {
  element();
  levels_.push_back({false, 0, {}});
  inner_.begin_object(size_hint);
}
void CheckedSink::key(std::string_view k) {
  const bool readable = is_utf8(k);
  if (!levels_.empty()) levels_.back().key = readable ? std::string(k) : std::string("?");
  if (!readable) fail("key is not valid UTF-8.");
  inner_.key(k);
}
void CheckedSink::end_object() {
  if (!levels_.empty()) levels_.pop_back();
  inner_.end_object();
}

}  // namespace kv_json
