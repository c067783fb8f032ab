// An archive written in memory through libzip: entries deflated, every one dated
// 1980-01-01 00:00:00, no large-file extension.
#pragma once

#include <expected>
#include <string>

struct zip;
struct zip_source;

namespace kv_3d {

class ZipImage {
 public:
  ZipImage();
  ~ZipImage();
  ZipImage(const ZipImage&) = delete;
  ZipImage& operator=(const ZipImage&) = delete;

  // level: the deflate level, 1 to 9, or 0 for libzip's default.
  std::expected<void, std::string> add(const std::string& name, const std::string& bytes, int level = 0);
  std::expected<std::string, std::string> finish();

 private:
  zip_source* source_ = nullptr;
  zip* archive_ = nullptr;
  std::string open_error_;
};

}  // namespace kv_3d
