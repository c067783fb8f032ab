#pragma once

// The 3D view's recent boards as GLB bytes, found again by the very build they were made
// for (weak references, compared by identity) or by the key of everything they were made
// from.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kv_circuit {
struct Circuit;
}

namespace korvane {

struct BoardBuild;
struct DesignBuild;

namespace exports {

// A GLB with the key that names its bytes: "glb-" + the content key.
struct KeyedGlb {
  std::string content_key;
  std::shared_ptr<const std::string> bytes;
};

class GlbCache {
 public:
  static constexpr std::size_t CAPACITY = 6;

  // The entry made for this build's board and circuit at this model generation.
  std::optional<KeyedGlb> find_for_build(const DesignBuild& build, std::uint64_t generation) const;
  std::optional<KeyedGlb> find(const std::string& input_key) const;
  // Drops the entries of the same build or input key, puts this one first and keeps six.
  void insert(const DesignBuild& build, std::uint64_t generation, std::string input_key,
              KeyedGlb glb);
  std::size_t size() const;

 private:
  struct Entry {
    std::string input_key;
    KeyedGlb glb;
    std::weak_ptr<const BoardBuild> board;
    std::weak_ptr<const kv_circuit::Circuit> circuit;
    bool has_circuit = false;
    std::uint64_t generation = 0;
  };
  static bool made_for(const Entry& entry, const DesignBuild& build);
  mutable std::mutex mutex_;
  std::deque<Entry> entries_;
};

}  // namespace exports
}  // namespace korvane
