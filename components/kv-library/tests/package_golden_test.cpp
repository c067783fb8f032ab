// The symbols of the realistic part fixtures, as built at library load,
// against their stored JSON. KV_WRITE_GOLDEN=1 rewrites the stored files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "kv-json/record_io.hpp"
#include "kv-library/package_symbol.hpp"

namespace kv_library {
namespace {

std::string package_golden_read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(PackageSymbolGolden, RealisticParts) {
  const std::string dir = KV_TEST_DATA_DIR;
  for (const char* name : {"tps7a02", "attiny85", "tmp117", "header_1x4", "smaj5"}) {
    auto part = parse_part_json(package_golden_read_file(dir + "/parts/" + name + ".json"));
    ASSERT_TRUE(part) << name;
    std::string text;
    for (const Package& package : part->packages) {
      auto footprint = package.footprint.build();
      ASSERT_TRUE(footprint) << name << ": " << footprint.error();
      std::vector<Pin> pins = part->pins;
      if (part->pins_from_footprint) {
        std::set<std::string> numbers;
        for (const Pad& pad : footprint->pads) {
          if (!pad.number.empty()) numbers.insert(pad.number);
        }
        pins = pins_from_footprint(std::vector<std::string>(numbers.begin(), numbers.end()),
                                   *part->pins_from_footprint);
      }
      const SymbolSpec& spec = package.symbol ? *package.symbol : part->symbol;
      const auto sym =
          build_package_symbol(spec, pins, interface_pin_groups(part->interfaces, pins),
                               footprint->pads, false, part->name);
      ASSERT_TRUE(sym) << name << ": " << sym.error();
      text += kv_json::to_json_text(*sym) + "\n";
    }
    const std::string path = dir + "/symbols/" + name + ".json";
    if (std::getenv("KV_WRITE_GOLDEN")) {
      std::filesystem::create_directories(dir + "/symbols");
      std::ofstream(path, std::ios::binary) << text;
    }
    EXPECT_EQ(text, package_golden_read_file(path)) << name;
  }
}

}  // namespace
}  // namespace kv_library
