// Depth-first walks over a `Value` in constant stack space.
//
// Parsed text nests at most 127 deep, but a value built in code (a change list,
// a generated document) has no such bound; every walker that may meet one keeps
// its open containers on a stack of its own rather than on the call stack.
//
//   struct Count {
//     void leaf(const Value& v);                          // null, flag, number, string
//     void open(const Value& v);                          // array or object, before its children
//     void element(bool first);                           // before each array element
//     void key(const std::string& key, bool first);       // before each member's value
//     void close(const Value& v);                         // after the last child
//   };
//   walk_value(root, visitor);
//
// A visitor may also take runs of scalar array elements in one call, in place of
// element() and leaf() for each (lists of numbers are most of a large document):
//     void leaf_run(const Value* first, std::size_t count);
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "kv-json/value.hpp"

namespace kv_json::detail {

template <class Visitor>
concept TakesLeafRuns = requires(Visitor& v, const Value* first, std::size_t n) {
  v.leaf_run(first, n);
};

template <class Visitor>
void leaf_run(Visitor& visit, const Value* first, std::size_t n) {
  if constexpr (TakesLeafRuns<Visitor>) visit.leaf_run(first, n);
}

// The end of the run of scalars that starts at index i (itself a scalar).
inline std::size_t scalar_run_end(const Array& a, std::size_t i) noexcept {
  const std::size_t n = a.size();
  std::size_t j = i + 1;
  while (j < n && a[j].kind() < Kind::Array) ++j;
  return j;
}

// The first levels live in the object itself (no allocation for ordinary
// values), deeper ones on the heap.
template <class Frame, std::size_t INLINE = 32>
class FrameStack {
 public:
  bool empty() const noexcept { return size_ == 0; }
  Frame& back() noexcept { return size_ <= INLINE ? near_[size_ - 1] : far_.back(); }
  void push(const Frame& f) {
    if (size_ < INLINE) {
      near_[size_] = f;
    } else {
      far_.push_back(f);
    }
    ++size_;
  }
  void pop() noexcept {
    --size_;
    if (size_ >= INLINE) far_.pop_back();
  }

 private:
  std::array<Frame, INLINE> near_{};
  std::vector<Frame> far_;
  std::size_t size_ = 0;
};

template <class Visitor>
void walk_value(const Value& root, Visitor& visit) {
  struct Frame {
    const Value* container;
    std::size_t next;
  };
  FrameStack<Frame> open;
  const Value* v = &root;
  for (;;) {
    // Enter v: a leaf is done at once, a non-empty container descends to its first child.
    if (v->kind() == Kind::Array) {
      visit.open(*v);
      const Array& a = v->array();
      bool run = false;
      if constexpr (TakesLeafRuns<Visitor>) run = !a.empty() && a[0].kind() < Kind::Array;
      if (run) {
        // The climb below goes on after the run; a list of scalars alone (a point)
        // is done at once.
        const std::size_t end = scalar_run_end(a, 0);
        leaf_run(visit, a.data(), end);
        if (end == a.size()) {
          visit.close(*v);
        } else {
          open.push({v, end - 1});
        }
      } else if (!a.empty()) {
        open.push({v, 0});
        visit.element(true);
        v = a.data();
        continue;
      } else {
        visit.close(*v);
      }
    } else if (v->kind() == Kind::Object) {
      visit.open(*v);
      const Object& o = v->object();
      if (!o.empty()) {
        open.push({v, 0});
        const Member& m = *o.begin();
        visit.key(m.key, true);
        v = &m.value;
        continue;
      }
      visit.close(*v);
    } else {
      visit.leaf(*v);
    }
    // Climb until a container has a next child.
    v = nullptr;
    while (!open.empty()) {
      Frame& f = open.back();
      const std::size_t i = ++f.next;
      if (f.container->kind() == Kind::Array) {
        const Array& a = f.container->array();
        if (i < a.size()) {
          if constexpr (TakesLeafRuns<Visitor>) {
            if (a[i].kind() < Kind::Array) {
              const std::size_t end = scalar_run_end(a, i);
              visit.leaf_run(&a[i], end - i);
              f.next = end - 1;
              continue;
            }
          }
          visit.element(false);
          v = &a[i];
          break;
        }
      } else {
        const Object& o = f.container->object();
        if (i < o.size()) {
          const Member& m = o.begin()[i];
          visit.key(m.key, false);
          v = &m.value;
          break;
        }
      }
      const Value* done = f.container;
      open.pop();
      visit.close(*done);
    }
    if (v == nullptr) return;
  }
}

}  // namespace kv_json::detail
