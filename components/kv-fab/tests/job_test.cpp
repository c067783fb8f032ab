// The package job's write and zip steps.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kv-fab/job.hpp"

namespace kv_fab {
namespace {

using namespace std::chrono_literals;
using JOB_K = PackageFileKind;

PlannedFiles planned() {
  PlannedFiles files;
  files.archive = {{JOB_K::TopCopper, "Demo-F_Cu.gbr"}, {JOB_K::BottomCopper, "Demo-B_Cu.gbr"}, {JOB_K::ReadMe, "README.txt"}};
  files.beside = {{JOB_K::BillOfMaterials, "Demo-BOM.csv"}, {JOB_K::PickAndPlace, "Demo-CPL.csv"}};
  return files;
}

std::expected<PackageFile, FabError> contents(const PlannedFile& f) {
  return PackageFile{.name = f.name, .bytes = "bytes of " + f.name, .kind = f.kind};
}

TEST(WritePackageFiles, ArchiveListThenBesideListInOrder) {
  const auto written = write_package_files(planned(), contents);
  ASSERT_TRUE(written.has_value());
  std::vector<std::string> names;
  for (const auto& f : *written) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Demo-F_Cu.gbr", "Demo-B_Cu.gbr", "README.txt", "Demo-BOM.csv",
                                             "Demo-CPL.csv"}));
  EXPECT_EQ(written->at(3).kind, JOB_K::BillOfMaterials);
  EXPECT_TRUE(write_package_files(PlannedFiles{}, contents)->empty());
}

TEST(WritePackageFiles, TheFirstFailingFileInListOrderIsReported) {
  // The beside file fails at once, the archived one later: the archived one is reported.
  const auto written = write_package_files(planned(), [](const PlannedFile& f) -> std::expected<PackageFile, FabError> {
    if (f.name == "Demo-B_Cu.gbr") {
      std::this_thread::sleep_for(30ms);
      return std::unexpected(FabError{.kind = FabError::Kind::Design, .message = "Bottom copper (Demo-B_Cu.gbr): no"});
    }
    if (f.name == "Demo-CPL.csv") return std::unexpected(FabError{.kind = FabError::Kind::Design, .message = "CPL: no"});
    return contents(f);
  });
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message, "Bottom copper (Demo-B_Cu.gbr): no");
}

TEST(WritePackageFiles, AWriterThatThrowsAfterAnErrorEndsInAPanic) {
  std::atomic<int> ended = 0;
  try {
    (void)write_package_files(planned(), [&](const PlannedFile& f) -> std::expected<PackageFile, FabError> {
      ++ended;
      if (f.name == "Demo-B_Cu.gbr") return std::unexpected(FabError{.message = "no"});
      if (f.name == "Demo-BOM.csv") throw std::logic_error("writer broke");
      return contents(f);
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "a scoped thread panicked");
  }
  EXPECT_EQ(ended.load(), 5);
}

TEST(ZipAndUnzip, ArchivesOnlyTheArchiveList) {
  auto written = write_package_files(planned(), contents);
  ASSERT_TRUE(written.has_value());
  const auto zipped = zip_and_unzip(*written, planned(), "2026-01-02T03:04:05Z");
  ASSERT_TRUE(zipped.has_value()) << zipped.error().message;
  ASSERT_EQ(zipped->archived.size(), 3u);
  ASSERT_EQ(zipped->beside.size(), 2u);
  EXPECT_EQ(zipped->beside[0].name, "Demo-BOM.csv");
  ASSERT_EQ(zipped->entries.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(zipped->entries[i].name, zipped->archived[i].name);
    EXPECT_EQ(zipped->entries[i].content, zipped->archived[i].bytes);
  }
  EXPECT_TRUE(zipped->findings.empty());
  EXPECT_EQ(read_package_zip(zipped->archive)->size(), 3u);
  // The stamp comes from the creation time: the first local header's date.
  const auto date = static_cast<unsigned char>(zipped->archive[12]) | static_cast<unsigned char>(zipped->archive[13]) << 8;
  EXPECT_EQ(date, package_zip_time("2026-01-02T03:04:05Z").date);
  // The same files zip to the same bytes.
  EXPECT_EQ(zip_and_unzip(*written, planned(), "2026-01-02T03:04:05Z")->archive, zipped->archive);
}

TEST(ZipAndUnzip, FailsWithTheZipSentence) {
  std::vector<PackageFile> written{*contents({JOB_K::TopCopper, "a.gbr"}), *contents({JOB_K::TopCopper, "a.gbr"})};
  PlannedFiles files;
  files.archive = {{JOB_K::TopCopper, "a.gbr"}};
  const auto zipped = zip_and_unzip(written, files, std::nullopt);
  ASSERT_FALSE(zipped.has_value());
  EXPECT_EQ(zipped.error().message, "The zip couldn't be written: invalid Zip archive: Duplicate filename: a.gbr");
  EXPECT_EQ(zipped.error().kind, FabError::Kind::Archive);
}

}  // namespace
}  // namespace kv_fab
