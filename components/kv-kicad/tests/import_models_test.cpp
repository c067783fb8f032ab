#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kv-kicad/import/names.hpp"
#include "kv-kicad/import/parts.hpp"

namespace kv_kicad {
namespace {

namespace fs = std::filesystem;

class KeepModel : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kv-kicad-models-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const fs::path& relative, std::string_view bytes) {
    const fs::path path = dir_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // The footprint's model path after keeping it, or "dropped".
  std::string keep(std::string path) {
    kv_library::Footprint footprint;
    footprint.model = kv_library::Model3d{};
    footprint.model->path = std::move(path);
    keep_model(store_, footprint, dir_, notes_);
    return footprint.model ? *footprint.model->path : "dropped";
  }

  fs::path dir_;
  ModelStore store_;
  std::vector<KicadNote> notes_;
};

TEST_F(KeepModel, NamedByStemAndContent) {
  write("3d/sw.STEP", "ISO-10303-21;");
  EXPECT_EQ(keep("${KIPRJMOD}/3d/sw.STEP"), "models/sw-" + name_hash("ISO-10303-21;") + ".step");
  // The same file by another path text is not read again.
  EXPECT_EQ(keep("3d/../3d/sw.STEP"), "models/sw-" + name_hash("ISO-10303-21;") + ".step");
  EXPECT_EQ(store_.model_bytes, 13u);
  // Another file with the same stem and bytes shares the name and the entry.
  write("other/sw.step", "ISO-10303-21;");
  EXPECT_EQ(keep("other/sw.step"), "models/sw-" + name_hash("ISO-10303-21;") + ".step");
  EXPECT_EQ(store_.model_bytes, 26u);
  ASSERT_EQ(store_.models.size(), 1u);
  EXPECT_EQ(store_.models[0].second, fs::canonical(dir_ / "3d/sw.STEP"));
  EXPECT_EQ(store_.model_names.size(), 2u);
  // Other bytes, another name.
  write("b/sw.wrl", "#VRML V2.0 utf8");
  EXPECT_EQ(keep("b/sw.wrl"), "models/sw-" + name_hash("#VRML V2.0 utf8") + ".wrl");
  EXPECT_EQ(store_.models.size(), 2u);
  EXPECT_TRUE(notes_.empty());

  // A footprint without a model is left alone.
  kv_library::Footprint none;
  keep_model(store_, none, dir_, notes_);
  EXPECT_FALSE(none.model);
}

TEST_F(KeepModel, DroppedWithTheirReasons) {
  ::unsetenv("KICAD6_3DMODEL_DIR");
  write("a.stl", "solid");
  write("noext", "x");
  ASSERT_EQ(::mkfifo((dir_ / "pipe.wrl").c_str(), 0600), 0);
  fs::create_directories(dir_ / "folder.step");
  struct Case {
    const char* path;
    const char* reason;
    std::uint8_t level;
  };
  const Case cases[] = {
      {"${KICAD6_3DMODEL_DIR}/Package_SO.3dshapes/SOIC-8.wrl",
       "it uses ${KICAD6_3DMODEL_DIR}, which isn't set", NOTE_WARNING},
      {"${KIPRJMOD/a.wrl", "`${KIPRJMOD/a.wrl` has an unclosed `${`", NOTE_WARNING},
      {"a.stl", "it isn't a STEP or VRML file", NOTE_WARNING},
      {"noext", "it isn't a STEP or VRML file", NOTE_WARNING},
      {"support/supp_plcc68.wrl", "it isn't there", NOTE_INFO},
      {"pipe.wrl", "it isn't there", NOTE_INFO},
      {"folder.step", "it isn't there", NOTE_INFO},
  };
  for (const Case& c : cases) {
    notes_.clear();
    EXPECT_EQ(keep(c.path), "dropped") << c.path;
    ASSERT_EQ(notes_.size(), 1u) << c.path;
    EXPECT_EQ(notes_[0].text, std::string("the 3D model ") + c.path + " wasn't kept: " + c.reason);
    EXPECT_EQ(notes_[0].level, c.level) << c.path;
  }
  EXPECT_TRUE(store_.models.empty());
  EXPECT_EQ(store_.model_bytes, 0u);
}

TEST_F(KeepModel, SizeLimits) {
  const fs::path exact = write("exact.step", "");
  fs::resize_file(exact, MODEL_MAX_BYTES);
  const fs::path over = write("over.step", "");
  fs::resize_file(over, MODEL_MAX_BYTES + 1);
  EXPECT_EQ(keep("over.step"), "dropped");
  ASSERT_EQ(notes_.size(), 1u);
  EXPECT_EQ(notes_[0].text,
            "the 3D model over.step wasn't kept: it is 64 MB; models over 64 MB aren't copied");
  EXPECT_EQ(notes_[0].level, NOTE_WARNING);
  EXPECT_TRUE(keep("exact.step").starts_with("models/exact-"));
  EXPECT_EQ(store_.model_bytes, MODEL_MAX_BYTES);

  // Past 512 MiB in all a model is dropped and counts nothing.
  store_.model_bytes = 500 * 1'048'576ull;
  const fs::path twenty = write("twenty.wrl", "");
  fs::resize_file(twenty, 20 * 1'048'576ull);
  notes_.clear();
  EXPECT_EQ(keep("twenty.wrl"), "dropped");
  ASSERT_EQ(notes_.size(), 1u);
  EXPECT_EQ(notes_[0].text,
            "the 3D model twenty.wrl wasn't kept: the models are over 512 MB together");
  EXPECT_EQ(store_.model_bytes, 500 * 1'048'576ull);
}

TEST_F(KeepModel, VideoDemoModel) {
  const fs::path demo = "/usr/share/kicad/demos/video";
  if (!fs::exists(demo / "libs/fp.3dshapes/subclick_horiz.wrl")) GTEST_SKIP() << "no KiCad demos";
  kv_library::Footprint footprint;
  footprint.model = kv_library::Model3d{};
  footprint.model->path = "${KIPRJMOD}/libs/fp.3dshapes/subclick_horiz.wrl";
  keep_model(store_, footprint, demo, notes_);
  std::ifstream in(demo / "libs/fp.3dshapes/subclick_horiz.wrl", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(footprint.model);
  EXPECT_EQ(*footprint.model->path, "models/subclick_horiz-" + name_hash(bytes) + ".wrl");
  EXPECT_EQ(store_.model_bytes, bytes.size());
  EXPECT_TRUE(notes_.empty());
}

}  // namespace
}  // namespace kv_kicad
