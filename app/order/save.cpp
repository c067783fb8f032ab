#include "order/save.hpp"

#include "store/files.hpp"

namespace korvane::order {

namespace {

std::string name_or_default(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  return name.empty() ? std::string("The file") : name;
}

// A package is far below this; the cap only keeps a file swapped meanwhile from
// filling memory.
constexpr std::uint64_t READ_BACK_CAP = 4'000'000'000;

}  // namespace

std::expected<SavedPackage, std::string> write_package_files(std::filesystem::path chosen,
                                                             const KeptPackage& package) {
  if (!chosen.has_extension()) chosen += ".zip";
  const std::filesystem::path folder = chosen.parent_path();
  if (folder.empty()) return std::unexpected(std::string("Choose a folder to save the package in."));
  const std::string name = name_or_default(chosen);
  const std::string& archive = package.package.archive;
  if (auto written = write_file_atomic(chosen, archive); !written) {
    return std::unexpected("Could not save " + name + ": " + written.error());
  }
  SavedPackage out{chosen, folder, {name}};
  for (const kv_fab::PackageFile& file : package.package.beside) {
    if (auto written = write_file_atomic(folder / file.name, file.bytes); !written) {
      return std::unexpected("Could not save " + file.name + ": " + written.error());
    }
    out.files.push_back(file.name);
  }
  auto back = read_file_capped(chosen, READ_BACK_CAP);
  if (!back) return std::unexpected("Could not save " + name + ": " + back.error());
  if (*back != archive) {
    return std::unexpected(name +
                           " didn't read back as it was written: save it again, or somewhere else.");
  }
  return out;
}

}  // namespace korvane::order
