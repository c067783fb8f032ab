#include "kv-model/write_support.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace kv_model {

namespace {
// 2^53: below it every whole double is exactly an integer and back.
constexpr double EXACT_INTEGER_LIMIT = 9007199254740992.0;
}  // namespace

void CanonicalBuilder::f64(double x) {
  if (!std::isfinite(x)) {
    tripped_ = true;
    put(kv_json::Value());
    return;
  }
  if (std::fabs(x) < EXACT_INTEGER_LIMIT && std::trunc(x) == x) {
    // The range check keeps both casts exact and defined; -0.0 becomes 0.
    if (x < 0) {
      put(kv_json::Value(static_cast<std::int64_t>(x)));
    } else {
      put(kv_json::Value(static_cast<std::uint64_t>(x)));
    }
    return;
  }
  put(kv_json::Value(x));
}

CanonicalBuilder::Frame& CanonicalBuilder::open(bool array) {
  if (depth_ == frames_.size()) frames_.emplace_back();
  Frame& frame = frames_[depth_++];
  frame.array = array;
  frame.items.clear();
  frame.members.clear();
  frame.key.clear();
  return frame;
}

void CanonicalBuilder::begin_array(std::size_t size_hint) {
  Frame& frame = open(true);
  frame.items.reserve(size_hint);
}

void CanonicalBuilder::end_array() {
  kv_json::Value done(std::move(frames_[--depth_].items));
  put(std::move(done));
}

void CanonicalBuilder::begin_object(std::size_t size_hint) {
  Frame& frame = open(false);
  frame.members.reserve(size_hint);
}

void CanonicalBuilder::end_object() {
  Frame& frame = frames_[--depth_];
  std::vector<kv_json::Member>& members = frame.members;
  const std::size_t n = members.size();
  bool in_order = true;
  for (std::size_t i = 1; i < n && in_order; ++i) {
    in_order = members[i - 1].key < members[i].key;
  }
  if (in_order) {
    // Records write their members in key order to this builder and maps keep
    // theirs, so most objects are taken over whole; the room stays for the next
    // object at this depth, most often one of the same kind.
    kv_json::Object object = kv_json::Object::from_distinct(std::move(members));
    members.clear();
    members.reserve(n);
    put(kv_json::Value(std::move(object)));
    return;
  }
  // Only the positions are sorted: moving a member costs a key and a value.
  order_.resize(n);
  for (std::size_t i = 0; i < n; ++i) order_[i] = static_cast<std::uint32_t>(i);
  const auto by_key = [&members](std::uint32_t a, std::uint32_t b) {
    return members[a].key < members[b].key;
  };
  // Stable either way, so of a key written twice the later value sorts last.
  if (n <= SHORT_OBJECT) {
    for (std::size_t i = 1; i < n; ++i) {
      const std::uint32_t moving = order_[i];
      std::size_t j = i;
      for (; j > 0 && by_key(moving, order_[j - 1]); --j) order_[j] = order_[j - 1];
      order_[j] = moving;
    }
  } else {
    std::stable_sort(order_.begin(), order_.end(), by_key);
  }
  kv_json::Object object;
  object.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    kv_json::Member& member = members[order_[i]];
    // A repeated key keeps only its last value.
    if (i + 1 < n && members[order_[i + 1]].key == member.key) continue;
    object.insert_new(std::move(member.key), std::move(member.value));
  }
  members.clear();
  put(kv_json::Value(std::move(object)));
}

void CanonicalBuilder::put(kv_json::Value v) {
  if (depth_ == 0) {
    root_ = std::move(v);
    return;
  }
  Frame& top = frames_[depth_ - 1];
  if (top.array) {
    top.items.push_back(std::move(v));
  } else {
    top.members.push_back(kv_json::Member{std::move(top.key), std::move(v)});
    top.key.clear();
  }
}

kv_json::Value CanonicalBuilder::take() {
  kv_json::Value out = std::move(root_);
  root_ = kv_json::Value();
  depth_ = 0;
  return out;
}

void NonFiniteFinder::f64(double x) {
  before_value();
  if (found_ || std::isfinite(x)) return;
  found_ = true;
  value_ = x;
  path_.segments.clear();
  for (const Frame& frame : frames_) {
    if (frame.array) {
      path_.segments.push_back({kv_json::ErrorPathSegment::Kind::Index, frame.count - 1, {}});
    } else {
      path_.segments.push_back({kv_json::ErrorPathSegment::Kind::Key, 0, frame.key});
    }
  }
}

void NonFiniteFinder::begin_array(std::size_t) {
  before_value();
  frames_.push_back(Frame{true, 0, {}});
}

void NonFiniteFinder::begin_object(std::size_t) {
  before_value();
  frames_.push_back(Frame{false, 0, {}});
}

std::string non_finite_message(double value) {
  const char* shown = std::isnan(value) ? "NaN" : (value > 0 ? "inf" : "-inf");
  return std::string("must be a finite number, not ") + shown;
}

}  // namespace kv_model
