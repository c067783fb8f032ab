#include "kv-json/value.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <exception>
#include <functional>

#include "kv-json/value_walk.hpp"

namespace kv_json {

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return "boolean";
    case Kind::U64:
      return "u64";
    case Kind::I64:
      return "i64";
    case Kind::F64:
      return "f64";
    case Kind::String:
      return "string";
    case Kind::Array:
      return "array";
    case Kind::Object:
      return "object";
  }
  return "null";
}

// ---------------------------------------------------------------------------
// Object index: open addressing with linear probing over member positions + 1
// (0 marks a free slot). Kept at most half full. Small objects have none: a
// scan of a few short keys beats hashing them.

namespace {
constexpr std::size_t INDEX_FROM = 8;

std::size_t hash_key(std::string_view key) noexcept {
  return std::hash<std::string_view>{}(key);
}
}  // namespace

struct Object::Index {
  std::vector<std::uint32_t> slots;
  std::size_t mask = 0;

  void build(const std::vector<Member>& members) {
    std::size_t cap = 16;
    while (cap < members.size() * 2 + 2) cap *= 2;
    slots.assign(cap, 0);
    mask = cap - 1;
    for (std::size_t i = 0; i < members.size(); ++i) place(members[i].key, i);
  }
  void place(std::string_view key, std::size_t i) noexcept {
    std::size_t s = hash_key(key) & mask;
    while (slots[s] != 0) s = (s + 1) & mask;
    slots[s] = static_cast<std::uint32_t>(i + 1);
  }
  std::size_t find(const std::vector<Member>& members, std::string_view key) const noexcept {
    std::size_t s = hash_key(key) & mask;
    while (slots[s] != 0) {
      const std::size_t i = slots[s] - 1;
      if (members[i].key == key) return i;
      s = (s + 1) & mask;
    }
    return members.size();
  }
  std::size_t slot_of(std::string_view key, std::size_t i) const noexcept {
    std::size_t s = hash_key(key) & mask;
    while (slots[s] != i + 1) s = (s + 1) & mask;
    return s;
  }
  // Frees a slot and shifts later entries of the same probe run back so that
  // every entry stays reachable from its home slot.
  void erase_slot(const std::vector<Member>& members, std::size_t s) noexcept {
    slots[s] = 0;
    std::size_t j = s;
    for (;;) {
      j = (j + 1) & mask;
      if (slots[j] == 0) return;
      const std::size_t home = hash_key(members[slots[j] - 1].key) & mask;
      // The entry at j may move to s unless its home lies cyclically in (s, j].
      const bool stays = s <= j ? (home > s && home <= j) : (home > s || home <= j);
      if (!stays) {
        slots[s] = slots[j];
        slots[j] = 0;
        s = j;
      }
    }
  }
};

Object::Object() noexcept = default;
Object::Object(const Object& other) : members_(other.members_) {
  if (members_.size() > INDEX_FROM) rebuild_index();
}
Object::Object(Object&& other) noexcept = default;
Object& Object::operator=(const Object& other) {
  if (this != &other) {
    members_ = other.members_;
    index_.reset();
    if (members_.size() > INDEX_FROM) rebuild_index();
  }
  return *this;
}
Object& Object::operator=(Object&& other) noexcept = default;
Object::~Object() = default;

void Object::reserve(std::size_t n) {
  members_.reserve(n);
}
void Object::clear() noexcept {
  members_.clear();
  index_.reset();
}
const Member& Object::at(std::size_t i) const {
  return members_.at(i);
}
Value& Object::value_at(std::size_t i) {
  return members_.at(i).value;
}

void Object::rebuild_index() {
  if (!index_) index_ = std::make_unique<Index>();
  index_->build(members_);
}

std::size_t Object::scan(std::string_view key) const noexcept {
  if (index_) return index_->find(members_, key);
  const std::size_t n = members_.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& k = members_[i].key;
    if (k.size() == key.size() && k == key) return i;
  }
  return n;
}

std::size_t Object::index_of(std::string_view key) const noexcept {
  return scan(key);
}

const Value* Object::find(std::string_view key) const noexcept {
  const std::size_t i = scan(key);
  return i < members_.size() ? &members_[i].value : nullptr;
}
Value* Object::find(std::string_view key) noexcept {
  const std::size_t i = scan(key);
  return i < members_.size() ? &members_[i].value : nullptr;
}

Value& Object::append(std::string&& key, Value&& value) {
  members_.push_back(Member{std::move(key), std::move(value)});
  const std::size_t n = members_.size();
  if (index_) {
    if (n * 2 + 2 > index_->slots.size()) {
      index_->build(members_);
    } else {
      index_->place(members_.back().key, n - 1);
    }
  } else if (n > INDEX_FROM) {
    rebuild_index();
  }
  return members_.back().value;
}

Value& Object::insert(std::string key, Value value) {
  const std::size_t i = scan(key);
  if (i < members_.size()) {
    members_[i].value = std::move(value);
    return members_[i].value;
  }
  return append(std::move(key), std::move(value));
}
Value& Object::insert(std::string_view key, Value value) {
  const std::size_t i = scan(key);
  if (i < members_.size()) {
    members_[i].value = std::move(value);
    return members_[i].value;
  }
  return append(std::string(key), std::move(value));
}
Value& Object::insert(const char* key, Value value) {
  return insert(std::string_view(key), std::move(value));
}

Value& Object::insert_new(std::string key, Value value) {
  assert(scan(key) == members_.size() && "insert_new: the key is already there");
  return append(std::move(key), std::move(value));
}

Object Object::from_distinct(std::vector<Member> members) {
  Object out;
  out.members_ = std::move(members);
  if (out.members_.size() > INDEX_FROM) out.rebuild_index();
#ifndef NDEBUG
  for (std::size_t i = 0; i < out.members_.size(); ++i) {
    assert(out.scan(out.members_[i].key) == i && "from_distinct: a key is repeated");
  }
#endif
  return out;
}

Value& Object::get_or_insert(std::string_view key) {
  const std::size_t i = scan(key);
  if (i < members_.size()) return members_[i].value;
  return append(std::string(key), Value());
}

std::optional<Value> Object::swap_remove(std::string_view key) {
  const std::size_t i = scan(key);
  const std::size_t n = members_.size();
  if (i == n) return std::nullopt;
  Value out = std::move(members_[i].value);
  const std::size_t last = n - 1;
  if (index_) index_->erase_slot(members_, index_->slot_of(members_[i].key, i));
  if (i != last) {
    if (index_)
      index_->slots[index_->slot_of(members_[last].key, last)] = static_cast<std::uint32_t>(i + 1);
    members_[i] = std::move(members_[last]);
  }
  members_.pop_back();
  return out;
}

std::optional<Value> Object::shift_remove(std::string_view key) {
  const std::size_t i = scan(key);
  if (i == members_.size()) return std::nullopt;
  Value out = std::move(members_[i].value);
  members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(i));
  if (index_) index_->build(members_);
  return out;
}

void Object::sort_by_key() {
  // Keys are unique, so a plain sort gives one order; std::string compares as
  // unsigned bytes (char_traits<char>::compare is memcmp).
  std::sort(members_.begin(), members_.end(),
            [](const Member& a, const Member& b) { return a.key < b.key; });
  if (index_) index_->build(members_);
}

bool operator==(const Object& a, const Object& b) {
  if (a.size() != b.size()) return false;
  for (const Member& m : a.members_) {
    const Value* other = b.find(m.key);
    if (other == nullptr || !(m.value == *other)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------

Value::Value(double f) noexcept {
  if (std::isfinite(f)) {
    kind_ = Kind::F64;
    f64_ = f;
  } else {
    kind_ = Kind::Null;
    u64_ = 0;
  }
}

Value::Value(const Value& other) : kind_(Kind::Null), u64_(0) {
  copy_from(other);
}

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    Value copy(other);
    destroy();
    move_from(std::move(copy));
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (kind_ < Kind::String && other.kind_ < Kind::String) {
    kind_ = other.kind_;
    u64_ = other.u64_;
    return *this;
  }
  if (this != &other) {
    // The other value may live inside this one (v = std::move(v.array()[0])).
    Value taken;
    taken.move_from(std::move(other));
    destroy();
    move_from(std::move(taken));
  }
  return *this;
}

void Value::destroy() noexcept {
  release();
  kind_ = Kind::Null;
  height_ = 0;
  u64_ = 0;
}

// Deep values. Tearing down and copying a tree go one call level per nesting
// level; parsed text stops at 127, but a tree built in code may nest far deeper
// than the stack allows. Down to DEEP_LEVEL both go by plain recursion; a
// container below that is set aside and handled by the outermost call, one at a
// time, each again down to DEEP_LEVEL. The per-thread state has no destructor
// and is empty between calls.
namespace {

constexpr int DEEP_LEVEL = 256;

struct DeepWork {
  int depth = 0;
  bool draining = false;
  std::vector<Value>* doomed = nullptr;  // containers to free
  struct Copy {
    Value* to;  // null, to become a copy of `from`
    const Value* from;
  };
  std::vector<Copy>* copies = nullptr;
};

thread_local DeepWork teardown;
thread_local DeepWork copying;

}  // namespace

void Value::release() noexcept {
  switch (kind_) {
    case Kind::String:
      string_.~basic_string();
      break;
    case Kind::Array:
    case Kind::Object:
      release_container();
      break;
    default:
      break;
  }
}

void Value::release_container() noexcept {
  DeepWork& w = teardown;
  if (w.depth >= DEEP_LEVEL) {
    // Only the container's buffer moves; the value is left null.
    if (w.doomed == nullptr) w.doomed = new std::vector<Value>();
    w.doomed->push_back(std::move(*this));
    return;
  }
  ++w.depth;
  if (kind_ == Kind::Array) {
    array_.~vector();
  } else {
    object_.~Object();
  }
  --w.depth;
  if (w.depth != 0 || w.draining || w.doomed == nullptr) return;
  w.draining = true;
  while (!w.doomed->empty()) {
    Value v = std::move(w.doomed->back());
    w.doomed->pop_back();
  }
  delete w.doomed;
  w.doomed = nullptr;
  w.draining = false;
}

void Value::copy_from(const Value& other) {
  switch (other.kind_) {
    case Kind::String:
      new (&string_) std::string(other.string_);
      break;
    case Kind::Array:
    case Kind::Object:
      copy_container(other);
      return;
    default:
      u64_ = other.u64_;
      break;
  }
  kind_ = other.kind_;
}

// Called on a null value. A copy set aside stays null until the outermost copy
// fills it in; its place is an element of a container that is not touched until
// then, and a moved container keeps its elements where they are.
void Value::copy_container(const Value& other) {
  DeepWork& w = copying;
  if (w.depth >= DEEP_LEVEL) {
    if (w.copies == nullptr) w.copies = new std::vector<DeepWork::Copy>();
    w.copies->push_back({this, &other});
    return;
  }
  struct Level {
    DeepWork& w;
    int unwinding = std::uncaught_exceptions();
    explicit Level(DeepWork& work) : w(work) { ++w.depth; }
    ~Level() {
      --w.depth;
      // A failed copy (out of memory) leaves its half-made tree to be freed:
      // what was set aside inside it goes too.
      if (w.depth == 0 && std::uncaught_exceptions() > unwinding && w.copies != nullptr) {
        delete w.copies;
        w.copies = nullptr;
        w.draining = false;
      }
    }
  };
  {
    Level level(w);
    if (other.kind_ == Kind::Array) {
      new (&array_) Array(other.array_);
    } else {
      new (&object_) Object(other.object_);
    }
    kind_ = other.kind_;
  }
  if (w.depth != 0 || w.draining || w.copies == nullptr) return;
  w.draining = true;
  while (!w.copies->empty()) {
    const DeepWork::Copy next = w.copies->back();
    w.copies->pop_back();
    next.to->copy_from(*next.from);
  }
  delete w.copies;
  w.copies = nullptr;
  w.draining = false;
}

double Value::number_as_f64() const noexcept {
  switch (kind_) {
    case Kind::U64:
      return static_cast<double>(u64_);
    case Kind::I64:
      return static_cast<double>(i64_);
    case Kind::F64:
      return f64_;
    default:
      return 0.0;
  }
}

const Value* Value::find(std::string_view key) const noexcept {
  return is_object() ? object_.find(key) : nullptr;
}
Value* Value::find(std::string_view key) noexcept {
  return is_object() ? object().find(key) : nullptr;
}

namespace {

bool same_scalar(const Value& a, const Value& b) {
  switch (a.kind()) {
    case Kind::Bool:
      return a.as_bool() == b.as_bool();
    case Kind::U64:
      return a.as_u64() == b.as_u64();
    case Kind::I64:
      return a.as_i64() == b.as_i64();
    case Kind::F64:
      return a.as_f64() == b.as_f64();
    case Kind::String:
      return a.string() == b.string();
    default:
      return true;
  }
}

// Arrays element by element, objects as maps; the containers still to compare
// wait on a stack of their own, so any depth compares in constant call depth.
bool same_values(const Value& a, const Value& b) {
  struct Frame {
    const Value* a;
    const Value* b;
    std::size_t next;
  };
  detail::FrameStack<Frame> open;
  const Value* x = &a;
  const Value* y = &b;
  for (;;) {
    if (x->kind() != y->kind()) return false;
    if (x->is_array()) {
      if (x->array().size() != y->array().size()) return false;
      if (!x->array().empty()) open.push({x, y, 0});
    } else if (x->is_object()) {
      if (x->object().size() != y->object().size()) return false;
      if (!x->object().empty()) open.push({x, y, 0});
    } else if (!same_scalar(*x, *y)) {
      return false;
    }
    x = nullptr;
    while (!open.empty()) {
      Frame& f = open.back();
      const std::size_t i = f.next;
      if (f.a->is_array()) {
        if (i < f.a->array().size()) {
          ++f.next;
          x = &f.a->array()[i];
          y = &f.b->array()[i];
          break;
        }
      } else if (i < f.a->object().size()) {
        ++f.next;
        const Member& m = f.a->object().begin()[i];
        y = f.b->object().find(m.key);
        if (y == nullptr) return false;
        x = &m.value;
        break;
      }
      open.pop();
    }
    if (x == nullptr) return true;
  }
}

}  // namespace

bool operator==(const Value& a, const Value& b) {
  if (a.kind_ != b.kind_) return false;
  if (a.kind_ < Kind::Array) return same_scalar(a, b);
  return same_values(a, b);
}

}  // namespace kv_json
