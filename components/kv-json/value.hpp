// The JSON value tree.
//
// A `Value` is null, a flag, a number in one of three kinds (u64 for whole
// numbers without a minus sign, i64 for negative whole numbers, f64 for
// everything else), a string, an array or an object. Objects keep their
// members in insertion order; inserting a key that is already there keeps its
// first place and takes the new value.
//
//   kv_json::Value doc{kv_json::Object{}};
//   doc.object().insert("version", kv_json::Value(1u));
//   if (const kv_json::Value* v = doc.find("version"); v && v->is_u64()) ...
//
// Invariants the rest of the system relies on:
//   - an i64 value is always negative (a non-negative signed number is stored as u64);
//   - an f64 value is always finite (a NaN or an infinity becomes null, the way
//     every writer writes it).
// Equality compares numbers by kind and value, and objects as maps (same keys,
// equal values, whatever the order); use the compact text to compare order too.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv_json {

enum class Kind : std::uint8_t { Null, Bool, U64, I64, F64, String, Array, Object };

// "null", "boolean", "u64", "i64", "f64", "string", "array", "object".
std::string_view kind_name(Kind kind);

class Value;
using Array = std::vector<Value>;
struct Member;

// Ordered object. Lookups scan the members while the object is small and use a
// hash index, built on first need, once it holds more than a handful of keys.
class Object {
 public:
  Object() noexcept;
  Object(const Object& other);
  Object(Object&& other) noexcept;
  Object& operator=(const Object& other);
  Object& operator=(Object&& other) noexcept;
  ~Object();

  std::size_t size() const noexcept;
  bool empty() const noexcept;
  void reserve(std::size_t n);
  void clear() noexcept;

  std::span<const Member> members() const noexcept;
  const Member* begin() const noexcept;
  const Member* end() const noexcept;
  const Member& at(std::size_t i) const;
  // The value of the i-th member; keys are not mutable in place (the index
  // depends on them).
  Value& value_at(std::size_t i);

  const Value* find(std::string_view key) const noexcept;
  Value* find(std::string_view key) noexcept;
  bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }
  // Position of the key among the members, or size() when absent.
  std::size_t index_of(std::string_view key) const noexcept;

  // Inserts the key at the end, or, when it is already there, replaces its
  // value in place. Returns the stored value.
  Value& insert(std::string key, Value value);
  Value& insert(std::string_view key, Value value);
  Value& insert(const char* key, Value value);
  // The value under the key, inserted as null at the end when absent.
  Value& get_or_insert(std::string_view key);
  // Inserts at the end a key the caller knows is not there yet (a builder that
  // has already merged repeated keys), without looking for it first. Returns the
  // stored value.
  Value& insert_new(std::string key, Value value);
  // An object of members whose keys the caller knows to be distinct, taken over
  // in their order as they are.
  static Object from_distinct(std::vector<Member> members);

  // Removes the key; the last member moves into the freed slot.
  std::optional<Value> swap_remove(std::string_view key);
  // Removes the key; the members after it move up one place.
  std::optional<Value> shift_remove(std::string_view key);

  // Keys sorted by their bytes (a prefix first), values unchanged.
  void sort_by_key();

  friend bool operator==(const Object& a, const Object& b);

 private:
  // The whole-text parser fills objects of distinct keys in place.
  friend class FastTreeParser;
  struct Index;
  void rebuild_index();
  std::size_t scan(std::string_view key) const noexcept;
  Value& append(std::string&& key, Value&& value);

  std::vector<Member> members_;
  std::unique_ptr<Index> index_;
};

class Value {
 public:
  Value() noexcept : kind_(Kind::Null), u64_(0) {}
  Value(std::nullptr_t) noexcept : Value() {}
  Value(bool b) noexcept : kind_(Kind::Bool), bool_(b) {}
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) Value(T n)
  noexcept {
    if constexpr (std::is_signed_v<T>) {
      if (n < 0) {
        kind_ = Kind::I64;
        i64_ = static_cast<std::int64_t>(n);
        return;
      }
    }
    kind_ = Kind::U64;
    u64_ = static_cast<std::uint64_t>(n);
  }
  // A non-finite double becomes null.
  Value(double f) noexcept;
  Value(std::string s) noexcept : kind_(Kind::String) { new (&string_) std::string(std::move(s)); }
  Value(std::string_view s) : kind_(Kind::String) { new (&string_) std::string(s); }
  Value(const char* s) : Value(std::string_view(s)) {}
  Value(Array a) noexcept : kind_(Kind::Array) { new (&array_) Array(std::move(a)); }
  Value(Object o) noexcept : kind_(Kind::Object) { new (&object_) Object(std::move(o)); }

  Value(const Value& other);
  Value(Value&& other) noexcept : kind_(Kind::Null), u64_(0) {
    if (other.kind_ < Kind::String) {
      kind_ = other.kind_;
      u64_ = other.u64_;
    } else {
      move_from(std::move(other));
    }
  }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value() {
    if (kind_ >= Kind::String) release();
  }

  Kind kind() const noexcept { return kind_; }
  bool is_null() const noexcept { return kind_ == Kind::Null; }
  bool is_bool() const noexcept { return kind_ == Kind::Bool; }
  bool is_u64() const noexcept { return kind_ == Kind::U64; }
  bool is_i64() const noexcept { return kind_ == Kind::I64; }
  bool is_f64() const noexcept { return kind_ == Kind::F64; }
  bool is_number() const noexcept {
    return kind_ == Kind::U64 || kind_ == Kind::I64 || kind_ == Kind::F64;
  }
  bool is_string() const noexcept { return kind_ == Kind::String; }
  bool is_array() const noexcept { return kind_ == Kind::Array; }
  bool is_object() const noexcept { return kind_ == Kind::Object; }

  // Accessors: the value must be of that kind.
  bool as_bool() const noexcept { return bool_; }
  std::uint64_t as_u64() const noexcept { return u64_; }
  std::int64_t as_i64() const noexcept { return i64_; }
  double as_f64() const noexcept { return f64_; }
  // Any number as a double (u64 and i64 rounded to nearest).
  double number_as_f64() const noexcept;
  const std::string& string() const noexcept { return string_; }
  std::string& string() noexcept { return string_; }
  // Mutable access forgets the recorded height (see below): any change inside a
  // container is made through its parents' mutable accessors.
  const Array& array() const noexcept { return array_; }
  Array& array() noexcept {
    height_ = 0;
    return array_;
  }
  const Object& object() const noexcept { return object_; }
  Object& object() noexcept {
    height_ = 0;
    return object_;
  }

  // Checked views: nullptr when the value is of another kind.
  const std::string* if_string() const noexcept { return is_string() ? &string_ : nullptr; }
  const Array* if_array() const noexcept { return is_array() ? &array_ : nullptr; }
  Array* if_array() noexcept { return is_array() ? &array() : nullptr; }
  const Object* if_object() const noexcept { return is_object() ? &object_ : nullptr; }
  Object* if_object() noexcept { return is_object() ? &object() : nullptr; }

  // The member under the key when this is an object holding it, else nullptr.
  const Value* find(std::string_view key) const noexcept;
  Value* find(std::string_view key) noexcept;

  friend bool operator==(const Value& a, const Value& b);

  // How deep a container nests (1 for one of scalars alone), as the whole-text parser
  // recorded it; 0 when not known (a value built or changed in code, or a copy).
  std::size_t recorded_height() const noexcept { return height_; }

 private:
  friend class FastTreeParser;
  void destroy() noexcept;  // frees what the value owns and leaves it null
  // Frees what the value owns and leaves it as it is: for the destructor, so that
  // tearing down a large tree only reads its nodes and never writes them back.
  void release() noexcept;
  void release_container() noexcept;
  void copy_from(const Value& other);
  void copy_container(const Value& other);
  void move_from(Value&& other) noexcept;

  Kind kind_;
  std::uint8_t height_ = 0;  // in the padding after the kind: the value grows no larger
  union {
    bool bool_;
    std::uint64_t u64_;
    std::int64_t i64_;
    double f64_;
    std::string string_;
    Array array_;
    Object object_;
  };
};

struct Member {
  std::string key;
  Value value;
  friend bool operator==(const Member& a, const Member& b) = default;
};

// Inline: every container the parser closes moves its elements once.
inline void Value::move_from(Value&& other) noexcept {
  switch (other.kind_) {
    case Kind::String:
      new (&string_) std::string(std::move(other.string_));
      other.string_.~basic_string();
      break;
    case Kind::Array:
      new (&array_) Array(std::move(other.array_));
      other.array_.~vector();
      break;
    case Kind::Object:
      new (&object_) Object(std::move(other.object_));
      other.object_.~Object();
      break;
    default:
      u64_ = other.u64_;
      break;
  }
  kind_ = other.kind_;
  height_ = other.height_;
  other.kind_ = Kind::Null;
  other.height_ = 0;
  other.u64_ = 0;
}

// Defined here, where Member is complete: the writers call them once a
// container, and a call into the library each time costs more than the body.
inline std::size_t Object::size() const noexcept {
  return members_.size();
}
inline bool Object::empty() const noexcept {
  return members_.empty();
}
inline std::span<const Member> Object::members() const noexcept {
  return members_;
}
inline const Member* Object::begin() const noexcept {
  return members_.data();
}
inline const Member* Object::end() const noexcept {
  return members_.data() + members_.size();
}

}  // namespace kv_json
