// The valid test profiles the board-house fuzz targets start from.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kv-fabs/read.hpp"

namespace fuzz_fabs {

// A test profile by file name, read and validated; the test profiles are valid, so a
// failure is a broken build.
inline kv_fabs::Profile read_test_profile(const char* name) {
  std::ifstream in(std::filesystem::path(KV_FABS_DATA_DIR) / "profiles" / name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto profile = kv_fabs::parse_profile(text.str());
  if (!profile) __builtin_trap();
  return std::move(*profile);
}

}  // namespace fuzz_fabs
