// A value per package of a build, made on the package's first asking: the
// parts of a design repeat on a few packages, and what a rule reads off a
// package's pins is read once for all of them.
//
//   PackageTable<std::vector<std::size_t>> table;
//   const std::size_t at = table.find(comp.package, [&] { return read(comp); });
//   for (std::size_t p : table[at]) ...;
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kv_library {
struct Resolved;
}  // namespace kv_library

namespace kv_circuit {

// A value per package, found by the package's address in an open table:
// one probe or two per part, where a node-based map would hash or compare
// its way down for each. A build holds a few dozen packages.
template <typename T>
class PackageTable {
 public:
  // The value's place, made by make() on the package's first asking. The
  // key is never null: null marks a free slot.
  template <typename Make>
  std::size_t find(const kv_library::Resolved* key, Make&& make) {
    std::size_t at = slot_of(key);
    if (keys_[at] == key) return places_[at];
    if (2 * (values_.size() + 1) > keys_.size()) {
      grow();
      at = slot_of(key);
    }
    keys_[at] = key;
    places_[at] = values_.size();
    values_.push_back(make());
    return values_.size() - 1;
  }
  const T& operator[](std::size_t place) const { return values_[place]; }

 private:
  // The key's slot, or the empty one where it would go.
  std::size_t slot_of(const kv_library::Resolved* key) const {
    const std::size_t mask = keys_.size() - 1;
    std::size_t at =
        static_cast<std::size_t>(
            (reinterpret_cast<std::uintptr_t>(key) >> 4) * 0x9E3779B97F4A7C15ull >> 32) &
        mask;
    while (keys_[at] != nullptr && keys_[at] != key) at = (at + 1) & mask;
    return at;
  }
  void grow() {
    std::vector<const kv_library::Resolved*> keys = std::move(keys_);
    std::vector<std::size_t> places = std::move(places_);
    keys_.assign(keys.size() * 2, nullptr);
    places_.assign(keys.size() * 2, 0);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == nullptr) continue;
      const std::size_t at = slot_of(keys[i]);
      keys_[at] = keys[i];
      places_[at] = places[i];
    }
  }

  std::vector<const kv_library::Resolved*> keys_ = std::vector<const kv_library::Resolved*>(64);
  std::vector<std::size_t> places_ = std::vector<std::size_t>(64);
  std::vector<T> values_;
};

}  // namespace kv_circuit
