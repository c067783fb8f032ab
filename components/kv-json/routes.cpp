#include "kv-json/routes.hpp"

#include <type_traits>

namespace kv_json {

namespace {

// Uniform access to the two trees.
template <class Node>
struct Tree;

template <>
struct Tree<Value> {
  static Kind kind(const Value& v) { return v.kind(); }
  static Scalar scalar(const Value& v) {
    Scalar s;
    s.kind = v.kind();
    switch (v.kind()) {
      case Kind::Bool:
        s.flag = v.as_bool();
        break;
      case Kind::U64:
        s.u64 = v.as_u64();
        break;
      case Kind::I64:
        s.i64 = v.as_i64();
        break;
      case Kind::F64:
        s.f64 = v.as_f64();
        break;
      case Kind::String:
        s.text = v.string();
        break;
      default:
        break;
    }
    return s;
  }
  static std::size_t size(const Value& v) {
    if (v.is_array()) return v.array().size();
    if (v.is_object()) return v.object().size();
    return 0;
  }
  static const Value& item(const Value& v, std::size_t i) {
    return v.is_array() ? v.array()[i] : v.object().at(i).value;
  }
  static std::string_view key(const Value& v, std::size_t i) { return v.object().at(i).key; }
};

template <>
struct Tree<Buffered> {
  static Kind kind(const Buffered& b) { return b.kind; }
  static Scalar scalar(const Buffered& b) {
    Scalar s;
    s.kind = b.kind;
    s.flag = b.flag;
    s.u64 = b.u64;
    s.i64 = b.i64;
    s.f64 = b.f64;
    s.text = b.text;
    return s;
  }
  static std::size_t size(const Buffered& b) { return b.items.size(); }
  static const Buffered& item(const Buffered& b, std::size_t i) { return b.items[i]; }
  static std::string_view key(const Buffered& b, std::size_t i) { return b.keys[i]; }
};

template <class Node>
std::string describe_node(const Node& n) {
  return describe(Tree<Node>::scalar(n));  // arrays and objects describe by kind
}

ReadError no_value() {
  return ReadError{"value is missing", 0, 0};
}

}  // namespace

namespace detail {

template <class Node>
ReadResult<Next> TreeSource<Node>::peek() {
  if (cur_ == nullptr) return std::unexpected(no_value());
  switch (Tree<Node>::kind(*cur_)) {
    case Kind::Null:
      return Next::Null;
    case Kind::Bool:
      return Next::Bool;
    case Kind::U64:
    case Kind::I64:
    case Kind::F64:
      return Next::Number;
    case Kind::String:
      return Next::String;
    case Kind::Array:
      return Next::Array;
    case Kind::Object:
      return Next::Object;
  }
  return std::unexpected(no_value());
}

template <class Node>
ReadResult<Scalar> TreeSource<Node>::scalar() {
  if (cur_ == nullptr) return std::unexpected(no_value());
  Scalar s = Tree<Node>::scalar(*cur_);
  cur_ = nullptr;
  return s;
}

template <class Node>
std::size_t TreeSource<Node>::size_of(const Frame& f) const noexcept {
  return f.members != nullptr ? f.count : Tree<Node>::size(*f.node);
}

template <class Node>
const Node& TreeSource<Node>::item_of(const Frame& f, std::size_t i) const noexcept {
  return Tree<Node>::item(*f.node, f.members != nullptr ? f.members[i] : i);
}

template <class Node>
std::string_view TreeSource<Node>::key_of(const Frame& f, std::size_t i) const noexcept {
  return Tree<Node>::key(*f.node, f.members != nullptr ? f.members[i] : i);
}

template <class Node>
ReadStatus TreeSource<Node>::begin_array() {
  if (cur_ == nullptr) return std::unexpected(no_value());
  // A tree built in memory may nest deeper than any parsed text; the readers
  // recurse per level, so trees keep the text's budget too.
  if (stack_.size() + 1 >= static_cast<std::size_t>(NESTING_BUDGET)) {
    return std::unexpected(error("recursion limit exceeded"));
  }
  if (cur_ == root_ && stack_.empty() && Tree<Node>::kind(*cur_) == Kind::Object) {
    stack_.push_back({cur_, 0, root_members_.data(), root_members_.size()});
  } else {
    stack_.push_back({cur_, 0});
  }
  cur_ = nullptr;
  return {};
}

template <class Node>
ReadResult<bool> TreeSource<Node>::next_element() {
  if (stack_.empty()) return std::unexpected(no_value());
  Frame& f = stack_.back();
  if (f.next >= size_of(f)) return false;
  cur_ = &item_of(f, f.next++);
  return true;
}

template <class Node>
ReadStatus TreeSource<Node>::end_array() {
  if (stack_.empty()) return std::unexpected(no_value());
  Frame f = stack_.back();
  stack_.pop_back();
  cur_ = nullptr;
  std::size_t size = size_of(f);
  if (f.next >= size) return {};
  // A tree knows its length: the value route names the whole array, the
  // buffered route also says how many were wanted.
  if (route_ == Route::Buffered) {
    return std::unexpected(error(invalid_length(size, elements_in_sequence(f.next))));
  }
  return std::unexpected(error(invalid_length(size, EXPECT_FEWER_IN_ARRAY)));
}

template <class Node>
ReadStatus TreeSource<Node>::begin_object() {
  return begin_array();
}

template <class Node>
ReadResult<std::optional<std::string_view>> TreeSource<Node>::next_key() {
  if (stack_.empty()) return std::unexpected(no_value());
  Frame& f = stack_.back();
  if (f.next >= size_of(f)) return std::optional<std::string_view>();
  std::size_t i = f.next++;
  cur_ = &item_of(f, i);
  return std::optional<std::string_view>(key_of(f, i));
}

template <class Node>
ReadStatus TreeSource<Node>::enter_value() {
  if (cur_ == nullptr && payload_ == nullptr) return std::unexpected(no_value());
  return {};
}

template <class Node>
ReadStatus TreeSource<Node>::end_object() {
  if (stack_.empty()) return std::unexpected(no_value());
  stack_.pop_back();
  cur_ = nullptr;
  return {};
}

template <class Node>
ReadStatus TreeSource<Node>::skip() {
  cur_ = nullptr;
  return {};
}

template <class Node>
ReadResult<EnumHead> TreeSource<Node>::enum_begin() {
  if (cur_ == nullptr) return std::unexpected(no_value());
  const Node& n = *cur_;
  cur_ = nullptr;
  payload_ = nullptr;
  switch (Tree<Node>::kind(n)) {
    case Kind::String:
      return EnumHead{Tree<Node>::scalar(n).text, false};
    case Kind::Object:
      if (Tree<Node>::size(n) != 1) {
        return std::unexpected(error(invalid_value(FOUND_MAP, EXPECT_SINGLE_KEY)));
      }
      payload_ = &Tree<Node>::item(n, 0);
      return EnumHead{Tree<Node>::key(n, 0), true};
    default:
      return std::unexpected(error(invalid_type(describe_node(n), EXPECT_ENUM)));
  }
}

template <class Node>
ReadStatus TreeSource<Node>::enum_unit() {
  if (payload_ == nullptr) return std::unexpected(no_value());
  const Node& p = *payload_;
  payload_ = nullptr;
  Kind k = Tree<Node>::kind(p);
  if (k == Kind::Null) return {};
  // A buffered payload may also be an empty object: that is how a unit is
  // held once it has passed through a buffer.
  if (route_ == Route::Buffered && k == Kind::Object && Tree<Node>::size(p) == 0) return {};
  return std::unexpected(error(invalid_type(describe_node(p), EXPECT_UNIT)));
}

template <class Node>
ReadStatus TreeSource<Node>::enum_end() {
  return {};
}

template <class Node>
ReadError TreeSource<Node>::error(std::string message) const {
  return ReadError{std::move(message), 0, 0};
}

template <class Node>
const Value* TreeSource<Node>::next_node(std::size_t& levels_left) const noexcept {
  if constexpr (std::is_same_v<Node, Value>) {
    // begin_array() refuses the level that would make the stack NESTING_BUDGET - 1 deep.
    const auto limit = static_cast<std::size_t>(NESTING_BUDGET) - 1;
    levels_left = stack_.size() < limit ? limit - stack_.size() : 0;
    return cur_;
  } else {
    (void)levels_left;
    return nullptr;
  }
}

template class TreeSource<Value>;
template class TreeSource<Buffered>;

}  // namespace detail

// ---- text route ----

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

std::size_t TextSource::blank_end() const noexcept {
  std::string_view t = r_.text();
  std::size_t i = r_.offset();
  while (i < t.size() && is_blank(t[i])) ++i;
  return i;
}

ReadResult<Next> TextSource::peek() {
  return r_.peek();
}

ReadResult<Scalar> TextSource::scalar() {
  auto next = r_.peek();
  if (!next) return std::unexpected(std::move(next.error()));
  Scalar s;
  switch (*next) {
    case Next::Null: {
      if (auto ok = r_.read_null(); !ok) return std::unexpected(std::move(ok.error()));
      s.kind = Kind::Null;
      return s;
    }
    case Next::Bool: {
      auto b = r_.read_bool();
      if (!b) return std::unexpected(std::move(b.error()));
      s.kind = Kind::Bool;
      s.flag = *b;
      return s;
    }
    case Next::Number: {
      auto n = r_.read_number();
      if (!n) return std::unexpected(std::move(n.error()));
      s.kind = n->kind;
      if (n->kind == Kind::U64) s.u64 = n->u64;
      if (n->kind == Kind::I64) s.i64 = n->i64;
      if (n->kind == Kind::F64) s.f64 = n->f64;
      return s;
    }
    case Next::String: {
      auto t = r_.read_string(scratch_);
      if (!t) return std::unexpected(std::move(t.error()));
      s.kind = Kind::String;
      s.text = *t;
      return s;
    }
    default:
      return std::unexpected(r_.error_here("expected a scalar"));
  }
}

ReadStatus TextSource::begin_array() {
  return r_.begin_array();
}
ReadResult<bool> TextSource::next_element() {
  return r_.next_element();
}
ReadStatus TextSource::end_array() {
  return r_.end_array();
}
ReadStatus TextSource::begin_object() {
  return r_.begin_object();
}

ReadResult<std::optional<std::string_view>> TextSource::next_key() {
  return r_.next_key(scratch_);
}

ReadStatus TextSource::enter_value() {
  // Only look: the reader takes the ':' itself with the value. Looking first
  // lets a missing ':' be told apart from a bad value, which belongs to the key.
  std::string_view t = r_.text();
  std::size_t q = blank_end();
  if (q >= t.size()) {
    return std::unexpected(ReadError{"EOF while parsing an object", r_.position_at(t.size()).line,
                                     r_.position_at(t.size()).column});
  }
  if (t[q] != ':') {
    TextPosition p = r_.position_at(q + 1);
    return std::unexpected(ReadError{"expected `:`", p.line, p.column});
  }
  return {};
}

ReadStatus TextSource::end_object() {
  return r_.end_object();
}
ReadStatus TextSource::skip() {
  return r_.skip_value();
}

ReadResult<EnumHead> TextSource::enum_begin() {
  auto next = r_.peek();
  if (!next) return std::unexpected(std::move(next.error()));
  if (*next == Next::String) {
    auto t = r_.read_string(scratch_);
    if (!t) return std::unexpected(std::move(t.error()));
    return EnumHead{*t, false};
  }
  // From text an enumeration is a name or a one-key object; anything else,
  // null included, is not a value here at all.
  if (*next != Next::Object) return std::unexpected(r_.error_at_peek("expected value"));
  if (auto ok = r_.begin_object(); !ok) return std::unexpected(std::move(ok.error()));
  auto key = r_.next_key(scratch_);
  if (!key) return std::unexpected(std::move(key.error()));
  if (!*key) return std::unexpected(r_.error_at_peek("expected value"));
  return EnumHead{**key, true};
}

ReadStatus TextSource::enum_unit() {
  auto next = r_.peek();
  if (!next) return std::unexpected(std::move(next.error()));
  if (*next == Next::Null) return r_.read_null();
  return std::unexpected(invalid_type_here(*this, EXPECT_UNIT));
}

ReadStatus TextSource::enum_end() {
  // Called after the object form only; its one member must close it.
  std::string_view t = r_.text();
  std::size_t q = blank_end();
  if (q >= t.size()) {
    TextPosition p = r_.position_at(t.size());
    return std::unexpected(ReadError{"EOF while parsing an object", p.line, p.column});
  }
  if (t[q] != '}') {
    TextPosition p = r_.position_at(q);
    return std::unexpected(ReadError{"expected value", p.line, p.column});
  }
  auto key = r_.next_key(scratch_);
  if (!key) return std::unexpected(std::move(key.error()));
  return r_.end_object();
}

ReadError TextSource::error(std::string message) const {
  return r_.error_here(std::move(message));
}

}  // namespace kv_json
