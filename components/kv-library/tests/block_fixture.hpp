// A small library built from the fixture folders, seen as the block checks see
// the library being loaded: the interface definitions of data/interfaces and
// data/blocks/interfaces, the parts of data/parts and data/blocks/parts with
// their packages built, and the blocks of data/blocks. Shared by the block
// tests and the block fuzz target.
//
//   kv_library::testing::FixtureLibrary lib(KV_TEST_DATA_DIR);
//   auto e = kv_library::check_block(*lib.block("ldo-tps7a02"), lib);
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kv-json/parse.hpp"
#include "kv-library/block.hpp"

namespace kv_library::testing {

inline std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The JSON files of a folder in name order.
inline std::vector<std::filesystem::path> json_files(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() == ".json") out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

class FixtureLibrary : public LibraryLookup {
 public:
  explicit FixtureLibrary(const std::filesystem::path& data) {
    for (const auto& dir : {data / "interfaces", data / "blocks" / "interfaces"}) {
      for (const auto& f : json_files(dir)) {
        auto v = kv_json::parse_json_value(read_text_file(f));
        if (!v) continue;
        if (auto t = InterfaceType::read_with_path(*v)) interfaces_.emplace(t->id, std::move(*t));
      }
    }
    for (const auto& dir : {data / "parts", data / "blocks" / "parts"}) {
      for (const auto& f : json_files(dir)) {
        auto part = parse_part_json(read_text_file(f));
        if (!part) continue;
        auto built = check_packages(*part, *this);
        if (!built) continue;
        auto entry = std::make_unique<Entry>();
        entry->part = std::move(*part);
        entry->packages = std::move(*built);
        const std::string id = entry->part.id;
        parts_.emplace(id, std::move(entry));
      }
    }
    for (const auto& f : json_files(data / "blocks")) {
      auto v = kv_json::parse_json_value(read_text_file(f));
      if (!v) continue;
      if (auto b = Block::read_with_path(*v)) blocks_.emplace(b->id, std::move(*b));
    }
  }

  const InterfaceType* interface(std::string_view id) const override {
    const auto found = interfaces_.find(std::string(id));
    return found == interfaces_.end() ? nullptr : &found->second;
  }
  std::optional<PartEntry> part(std::string_view id) const override {
    const auto found = parts_.find(std::string(id));
    if (found == parts_.end()) return std::nullopt;
    return PartEntry{&found->second->part, found->second->packages};
  }
  const Block* block(std::string_view id) const override {
    const auto found = blocks_.find(std::string(id));
    return found == blocks_.end() ? nullptr : &found->second;
  }
  std::vector<std::string_view> ids() const override {
    std::vector<std::string_view> out;
    for (const auto& [id, e] : parts_) out.push_back(id);
    for (const auto& [id, b] : blocks_) out.push_back(id);
    return out;
  }

  const std::map<std::string, Block>& blocks() const { return blocks_; }
  const std::map<std::string, InterfaceType>& interfaces() const { return interfaces_; }
  std::size_t part_count() const { return parts_.size(); }
  // Adds or replaces a block, as a test's own nested block.
  void put_block(Block b) {
    const std::string id = b.id;
    blocks_.insert_or_assign(id, std::move(b));
  }

 private:
  struct Entry {
    Part part;
    std::vector<Resolved> packages;
  };
  std::map<std::string, InterfaceType> interfaces_;
  std::map<std::string, std::unique_ptr<Entry>> parts_;
  std::map<std::string, Block> blocks_;
};

}  // namespace kv_library::testing
