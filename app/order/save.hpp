#pragma once

// Writing a kept package where the user chose: the zip, the files that go beside it,
// and the zip read back whole and compared.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "order/orders.hpp"

namespace korvane::order {

struct SavedPackage {
  std::filesystem::path path;
  std::filesystem::path folder;
  std::vector<std::string> files;  // the zip's name first, then the files beside it
};

// ".zip" is added to a path without an extension. The files written before a failure
// stay.
std::expected<SavedPackage, std::string> write_package_files(std::filesystem::path chosen,
                                                             const KeptPackage& package);

}  // namespace korvane::order
