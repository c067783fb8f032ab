#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/uuid.hpp"

namespace korvane::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "korvane-test-")
      : path_(std::filesystem::temp_directory_path() / (prefix + korvane::random_alnum(10))) {
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace korvane::testing
