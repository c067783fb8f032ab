// The user's part files in a temporary library folder: names chosen for new
// files, files rewritten in place, family files left alone, broken files, the
// refusals in their order, and saves running at once.
#include "kv-library/user_parts.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "kv-library/names.hpp"
#include "library_fixture.hpp"

namespace kv_library {
namespace {

namespace fs = std::filesystem;

const Library& user_parts_library() {
  static const Library lib = testing::fixture_library();
  return lib;
}

Part part_with_id(std::string id) {
  Part p = user_parts_library().part("tmp117aidrv")->part;
  p.id = std::move(id);
  return p;
}

class UserParts : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("kv_user_parts_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  void write(const std::string& name, std::string_view text) {
    fs::create_directories(folder_ / "parts");
    std::ofstream(folder_ / "parts" / name, std::ios::binary) << text;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const UserPartFile& f : user_part_files(folder_)) out.push_back(f.path.filename());
    return out;
  }
  fs::path folder_;
};

TEST_F(UserParts, SavesANewFileThatReadsBack) {
  const Part part = part_with_id("user:abc");
  auto saved = save_user_part(folder_, part, user_parts_library());
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, folder_ / "parts" / "abc.json");
  const std::string text = testing::read_file(*saved);
  EXPECT_TRUE(text.starts_with("{\n  \"id\": \"user:abc\",\n  \"name\": \"TMP117\",\n"));
  EXPECT_TRUE(text.ends_with("}\n") && !text.ends_with("\n\n"));
  EXPECT_EQ(*parse_part_json(text), part);
  const auto files = user_part_files(folder_);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].ids, std::vector<std::string>{"user:abc"});
  // No temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "parts"), fs::directory_iterator()), 1);
}

TEST_F(UserParts, NewNamesStepPastTakenAndBrokenFiles) {
  write("abc.json", "{not json");
  const std::string other = *user_part_text(part_with_id("user:other"));
  write("abc-2.json", other);
  write("ABC.JSON", other);
  write("abc.json.bak", other);
  EXPECT_EQ(*save_user_part(folder_, part_with_id("user:abc"), user_parts_library()),
            folder_ / "parts" / "abc-3.json");
  EXPECT_EQ(names(), (std::vector<std::string>{"abc-2.json", "abc-3.json", "abc.json"}));
  // A file that already holds the id is rewritten, whatever its name.
  write("my-parts.json", *user_part_text(part_with_id("user:mine")));
  EXPECT_EQ(*save_user_part(folder_, part_with_id("user:mine"), user_parts_library()),
            folder_ / "parts" / "my-parts.json");
}

TEST_F(UserParts, RefusalsInTheirOrder) {
  write("family.json", R"({"family": {"from": 2, "to": 3}, "id": "user:fam-{n}"})");
  Part verified = part_with_id("user:v");
  verified.verification = Verification::verified;
  Part curated_verified = part_with_id("tmp117aidrv");
  curated_verified.verification = Verification::verified;
  Part faulty = part_with_id("user:faulty");
  faulty.packages.clear();
  const std::pair<Part, std::string> rows[] = {
      {part_with_id("kicad:Device:R"),
       "`kicad:Device:R` is a KiCad or catalog id; save your own parts under `user:` ids."},
      {part_with_id("kicad:Device:"), *check_part_id("kicad:Device:")},
      {curated_verified,
       "`tmp117aidrv` is already a curated part or a block; save yours as `user:tmp117aidrv`."},
      {part_with_id("b"), "`b` is already a curated part or a block; save yours as `user:b`."},
      {verified, "Only the curated library has verified parts; save yours as `user`."},
      {faulty,
       "`user:faulty` doesn't check: " + check_part(faulty, LibraryLookups(user_parts_library())).error()},
      {part_with_id("user:fam-3"), "`user:fam-3` comes from the family file " +
                                       (folder_ / "parts" / "family.json").string() +
                                       "; edit that file, or give your part another id."},
  };
  for (const auto& [part, message] : rows) {
    auto saved = save_user_part(folder_, part, user_parts_library());
    ASSERT_FALSE(saved) << part.id;
    EXPECT_EQ(saved.error(), message);
  }
  EXPECT_EQ(names(), std::vector<std::string>{"family.json"});
  EXPECT_EQ(remove_user_part(folder_, "user:fam-2").error(),
            "`user:fam-2` comes from the family file " +
                (folder_ / "parts" / "family.json").string() + "; edit that file to remove it.");
}

TEST_F(UserParts, RemovesTheFirstFileHoldingTheId) {
  EXPECT_EQ(remove_user_part(folder_, "user:x").error(), "Your library has no part `user:x`.");
  write("b.json", *user_part_text(part_with_id("user:x")));
  write("a.json", *user_part_text(part_with_id("user:x")));
  EXPECT_EQ(*remove_user_part(folder_, "user:x"), folder_ / "parts" / "a.json");
  EXPECT_EQ(names(), std::vector<std::string>{"b.json"});
}

// Ids that name the same file ("user:n3" and "n3" both want n3.json) saved
// from many threads at once: every part lands in a file of its own.
TEST_F(UserParts, ConcurrentSavesLoseNothing) {
  std::vector<std::string> ids;
  for (int i = 0; i < 8; ++i) {
    ids.push_back("user:n" + std::to_string(i));
    ids.push_back("n" + std::to_string(i));
  }
  std::vector<std::thread> threads;
  std::vector<std::string> errors(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    threads.emplace_back([&, i] {
      auto saved = save_user_part(folder_, part_with_id(ids[i]), user_parts_library());
      if (!saved) errors[i] = saved.error();
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& e : errors) EXPECT_EQ(e, "");
  std::multiset<std::string> found;
  for (const UserPartFile& f : user_part_files(folder_)) {
    found.insert(f.ids.begin(), f.ids.end());
  }
  EXPECT_EQ(found, std::multiset<std::string>(ids.begin(), ids.end()));
}

TEST_F(UserParts, WriteAtomicLeavesNothingOnFailure) {
  EXPECT_TRUE(write_atomic(folder_ / "missing" / "x.json", "{}"));
  fs::create_directories(folder_);
  EXPECT_EQ(write_atomic(folder_ / "x.json", "{}\n"), std::nullopt);
  EXPECT_EQ(testing::read_file(folder_ / "x.json"), "{}\n");
  fs::create_directories(folder_ / "dir.json");
  fs::create_directories(folder_ / "dir.json" / "inside");
  EXPECT_TRUE(write_atomic(folder_ / "dir.json", "{}"));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(folder_)) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"dir.json", "x.json"}));
}

}  // namespace
}  // namespace kv_library
