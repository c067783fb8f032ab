#pragma once

// The shell's managed state: one shared object per type, registered once and reached by
// type from every command. Each type names itself as messages print it (TYPE_NAME).

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

namespace korvane {

template <class T>
concept ManagedState = requires {
  { T::TYPE_NAME } -> std::convertible_to<std::string_view>;
};

class StateRegistry {
 public:
  // Registering one type twice is a programming error: the program stops.
  template <ManagedState T>
  void manage(std::shared_ptr<T> value) {
    std::unique_lock lock(mutex_);
    for (const auto& entry : entries_) {
      if (entry.type == std::type_index(typeid(T))) {
        std::fprintf(stderr, "Korvane: state %.*s registered twice\n",
                     static_cast<int>(T::TYPE_NAME.size()), T::TYPE_NAME.data());
        std::abort();
      }
    }
    entries_.push_back({std::type_index(typeid(T)), std::move(value)});
  }

  // The registered object, or nullptr before it is registered.
  template <ManagedState T>
  std::shared_ptr<T> get() const {
    std::shared_lock lock(mutex_);
    for (const auto& entry : entries_) {
      if (entry.type == std::type_index(typeid(T))) return std::static_pointer_cast<T>(entry.value);
    }
    return nullptr;
  }

  // Drops every object. Desktop holds the application handle that holds the registry, so
  // an application that is torn down (in tests) breaks that cycle here; the program never
  // tears its state down.
  void clear() {
    std::vector<Entry> dropped;
    {
      std::unique_lock lock(mutex_);
      dropped.swap(entries_);
    }
  }

 private:
  struct Entry {
    std::type_index type;
    std::shared_ptr<void> value;
  };
  mutable std::shared_mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace korvane
