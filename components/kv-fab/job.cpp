#include "kv-fab/job.hpp"

#include <utility>

#include "kv-fab/timing.hpp"
#include "kv-fab/workers.hpp"

namespace kv_fab {

std::expected<std::vector<PackageFile>, FabError> write_package_files(const PlannedFiles& files,
                                                                      const PackageFileWriter& write) {
  const PhaseTimer timer = PhaseTimer::start("write");
  std::vector<const PlannedFile*> planned;
  planned.reserve(files.archive.size() + files.beside.size());
  for (const auto& f : files.archive) planned.push_back(&f);
  for (const auto& f : files.beside) planned.push_back(&f);
  std::vector<std::function<std::expected<PackageFile, FabError>()>> tasks;
  tasks.reserve(planned.size());
  for (const PlannedFile* f : planned)
    tasks.emplace_back([f, &write]() {
      const PhaseTimer file_timer = PhaseTimer::start("  write ", f->name);
      return write(*f);
    });
  return collect_job_results(run_scoped(tasks));
}

std::expected<ZippedPackage, FabError> zip_and_unzip(std::vector<PackageFile> written, const PlannedFiles& files,
                                                     std::optional<std::string_view> created) {
  ZippedPackage out;
  {
    const PhaseTimer timer = PhaseTimer::start("zip and unzip");
    auto [archived, beside] = split_files_by_name(std::move(written), files.archive);
    out.archived = std::move(archived);
    out.beside = std::move(beside);
    auto zip = write_package_zip(out.archived, package_zip_time(created));
    if (!zip) return std::unexpected(std::move(zip.error()));
    out.archive = std::move(*zip);
    auto entries = read_package_zip(out.archive);
    if (!entries) return std::unexpected(std::move(entries.error()));
    out.entries = std::move(*entries);
  }
  out.findings = check_zip_names(out.archived, out.entries);
  return out;
}

}  // namespace kv_fab
