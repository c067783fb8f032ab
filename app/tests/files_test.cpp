#include "store/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.hpp"
#include "platform/uuid.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;
using korvane::check_id;
using korvane::normalize_name;
using korvane::read_file_capped;
using korvane::write_file_atomic;

namespace {

using korvane::testing::TempDir;

std::string files_slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(WriteFileAtomic, ReplacesContentAndLeavesNoTemporaryFile) {
  TempDir dir;
  const fs::path target = dir.path() / "project.json";
  ASSERT_TRUE(write_file_atomic(target, "first"));
  ASSERT_TRUE(write_file_atomic(target, "second, longer"));
  ASSERT_TRUE(write_file_atomic(dir.path() / "empty.json", ""));
  EXPECT_EQ(files_slurp(target), "second, longer");
  EXPECT_EQ(files_slurp(dir.path() / "empty.json"), "");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"empty.json", "project.json"}));
}

TEST(WriteFileAtomic, FailuresNameTheReasonAndLeaveNothing) {
  TempDir dir;
  const auto missing = write_file_atomic(dir.path() / "absent" / "project.json", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dir.path() / "absent"));

  for (const char* bare : {"/", ""}) {
    const auto root = write_file_atomic(bare, "x");
    ASSERT_FALSE(root) << bare;
    EXPECT_EQ(root.error(), "Invalid save location.");
  }

  // The rename fails (a folder stands at the target): the temporary file is removed and
  // the folder is untouched.
  fs::create_directory(dir.path() / "taken");
  fs::create_directory(dir.path() / "taken" / "inside");
  const auto onto_folder = write_file_atomic(dir.path() / "taken", "x");
  ASSERT_FALSE(onto_folder);
  EXPECT_TRUE(onto_folder.error().starts_with("failed to persist temporary file: "))
      << onto_folder.error();
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"taken"}));
  EXPECT_TRUE(fs::is_directory(dir.path() / "taken" / "inside"));
}

TEST(WriteFileAtomic, ConcurrentWritersEachLeaveAWholeFile) {
  TempDir dir;
  const fs::path target = dir.path() / "settings.json";
  std::vector<std::thread> writers;
  for (char letter : std::string("abcdefgh")) {
    writers.emplace_back([&, letter] {
      for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(write_file_atomic(target, std::string(4096, letter)));
    });
  }
  for (auto& writer : writers) writer.join();
  const std::string content = files_slurp(target);
  ASSERT_EQ(content.size(), 4096u);
  EXPECT_EQ(content, std::string(4096, content[0]));
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"settings.json"}));
}

// A writer killed at random moments leaves the target either complete old or complete
// new content, never a mix or a truncated file.
TEST(WriteFileAtomic, SurvivesWriterKilledAtRandomMoments) {
  TempDir dir;
  const fs::path target = dir.path() / "design.json";
  constexpr std::size_t SIZE = 256 << 10;
  ASSERT_TRUE(write_file_atomic(target, std::string(SIZE, 'z')));
  korvane::ProcessLauncher launcher;
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delay_ms(0, 40);
  const auto started = std::chrono::steady_clock::now();
  int kills = 0;
  bool replaced = false;
  for (; kills < 40 && std::chrono::steady_clock::now() - started < std::chrono::seconds(6);
       ++kills) {
    korvane::ProcessSpec spec;
    spec.program = KORVANE_TEST_HELPER;
    spec.args = {"write-loop", target.string(), std::to_string(SIZE)};
    auto child = launcher.spawn(spec);
    ASSERT_TRUE(child) << child.error();
    pollfd ready{child->stdout_pipe().get(), POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 20000), 1) << "the writer never started";
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
    child->kill_group();
    const auto status = child->wait();
    ASSERT_EQ(status.signal, SIGKILL) << status.describe();
    const std::string content = files_slurp(target);
    ASSERT_EQ(content.size(), SIZE) << "after kill " << kills;
    ASSERT_EQ(content.find_first_not_of(content[0]), std::string::npos) << "after kill " << kills;
    replaced = replaced || content[0] != 'z';
  }
  EXPECT_GE(kills, 3);
  EXPECT_TRUE(replaced) << "the writer never completed a write";
}

TEST(ReadFileCapped, CapIsInclusiveAndErrorsComeFromTheSystem) {
  TempDir dir;
  const fs::path file = dir.path() / "project.json";
  ASSERT_TRUE(write_file_atomic(file, std::string(8'000'000, 'x')));
  const auto exact = read_file_capped(file, 8'000'000);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->size(), 8'000'000u);
  ASSERT_TRUE(write_file_atomic(file, std::string(8'000'001, 'x')));
  const auto over = read_file_capped(file, 8'000'000);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "The file is larger than Korvane reads.");

  ASSERT_TRUE(write_file_atomic(file, ""));
  EXPECT_EQ(read_file_capped(file, 0).value(), "");
  ASSERT_TRUE(write_file_atomic(file, "abc"));
  EXPECT_EQ(read_file_capped(file, UINT64_MAX).value(), "abc");
  EXPECT_EQ(read_file_capped(file, 2).error(), "The file is larger than Korvane reads.");

  EXPECT_EQ(read_file_capped(dir.path() / "missing.json", 10).error(),
            "No such file or directory (os error 2)");
  EXPECT_EQ(read_file_capped(dir.path(), 10).error(), "Is a directory (os error 21)");
}

TEST(WriteFileAtomic, KeepsTheModeOfTheReplacedFile) {
  TempDir dir;
  const fs::path target = dir.path() / "settings.json";
  for (const mode_t mode : {0600, 0640, 0755}) {
    ASSERT_TRUE(write_file_atomic(target, "old"));
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    ASSERT_TRUE(write_file_atomic(target, "new"));
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(files_slurp(target), "new");
  }
}

namespace {

// Reads on another thread; a read still blocked after five seconds is released by
// opening the FIFO for writing, and answers "blocked".
std::string read_or_blocked(const fs::path& path, std::uint64_t cap) {
  auto reading = std::async(std::launch::async, [&] {
    auto got = read_file_capped(path, cap);
    return got ? "read " + std::to_string(got->size()) + " bytes" : got.error();
  });
  if (reading.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return reading.get();
  const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (writer >= 0) ::close(writer);
  reading.get();
  return "blocked";
}

}  // namespace

TEST(ReadFileCapped, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  const fs::path fifo = dir.path() / "project.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& path : {fifo, fs::path("/dev/zero"), fs::path("/dev/null")}) {
    EXPECT_EQ(read_or_blocked(path, UINT64_MAX), korvane::NOT_A_REGULAR_FILE) << path;
  }
}

// A sparse file claiming twice the machine's memory: refused with a sentence, never an
// allocation failure, whatever the cap.
TEST(ReadFileCapped, HugeSparseFileGivesAMessage) {
  TempDir dir;
  const fs::path file = dir.path() / "design.json";
  const auto memory = static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) *
                      static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  ASSERT_TRUE(write_file_atomic(file, "{}"));
  ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(2 * memory)), 0);
  EXPECT_EQ(read_file_capped(file, UINT64_MAX).error(), korvane::FILE_TOO_LARGE_FOR_MEMORY);
  EXPECT_EQ(read_file_capped(file, 2 * memory).error(), korvane::FILE_TOO_LARGE_FOR_MEMORY);
  EXPECT_EQ(read_file_capped(file, 8'000'000).error(), korvane::FILE_TOO_LARGE);
}

TEST(NormalizeName, Cases) {
  const std::string ninety(90, 'n');
  // 90 characters of two bytes each: characters are counted, not bytes.
  std::string ninety_wide;
  for (int i = 0; i < 90; ++i) ninety_wide += "\xC3\xA9";
  struct Case {
    std::string input;
    std::string expected;  // empty: rejected
  };
  const Case cases[] = {
      {"  Night \t light\n\n board  ", "Night light board"},
      {"Motor\xC2\xA0\xE3\x80\x80"
       "driver",
       "Motor driver"},  // no-break and ideographic space
      {"x", "x"},
      {ninety, ninety},
      {ninety_wide, ninety_wide},
      {ninety + "n", ""},
      {ninety_wide + "\xC3\xA9", ""},
      {"", ""},
      {" \t\r\n\xE2\x80\xA8 ", ""},
  };
  // Bytes that are not well-formed UTF-8 are refused, wherever they stand.
  for (const std::string& bad :
       {std::string("Motor\xFF"), std::string("\xC3"), std::string("a \xED\xA0\x80 b"),
        std::string("\xC0\xAF"), std::string(89, 'n') + "\x80"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(normalize_name(bad).error(), korvane::NAME_NOT_UTF8);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto got = normalize_name(c.input);
    if (c.expected.empty()) {
      ASSERT_FALSE(got) << c.input;
      EXPECT_EQ(got.error(), "A name needs 1 to 90 characters.");
    } else {
      ASSERT_TRUE(got) << c.input;
      EXPECT_EQ(*got, c.expected);
    }
  }
}

TEST(CheckId, AcceptsOnlyCanonicalText) {
  const std::string id = "67e55044-10b1-426f-9247-bb680e5fe0c8";
  EXPECT_EQ(check_id(id).value(), id);
  EXPECT_TRUE(check_id("00000000-0000-0000-0000-000000000000"));
  for (const std::string bad :
       {"67E55044-10B1-426F-9247-BB680E5FE0C8", "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
        "67e5504410b1426f9247bb680e5fe0c8", "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8",
        "67e55044-10b1-426f-9247-bb680e5fe0c", "67e55044-10b1-426f-9247_bb680e5fe0c8",
        "../../../../etc/passwd-000000000000", ""}) {
    ASSERT_FALSE(check_id(bad)) << bad;
    EXPECT_EQ(check_id(bad).error(), "Invalid project or revision ID.");
  }
  for (int i = 0; i < 100; ++i) {
    const std::string fresh = korvane::new_uuid_v4();
    ASSERT_TRUE(check_id(fresh)) << fresh;
    EXPECT_EQ(fresh[14], '4');
    EXPECT_NE(std::string("89ab").find(fresh[19]), std::string::npos);
  }
}

TEST(StorePaths, CheckProjectThenRevision) {
  const fs::path root = "/data/projects";
  const std::string project = "67e55044-10b1-426f-9247-bb680e5fe0c8";
  const std::string revision = "0f8fad5b-d9cb-469f-a165-70867728950e";
  EXPECT_EQ(korvane::project_assets_dir(root, project).value(), root / project / "assets");
  EXPECT_EQ(korvane::revision_dir(root, project, revision).value(),
            root / project / "revisions" / revision);
  EXPECT_EQ(korvane::project_assets_dir(root, "..").error(), "Invalid project or revision ID.");
  EXPECT_EQ(korvane::revision_dir(root, "x", "..").error(), "Invalid project or revision ID.");
  EXPECT_EQ(korvane::revision_dir(root, project, "..").error(), "Invalid project or revision ID.");
}
