#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unordered_map>

#include "kv-3d/models.hpp"

namespace kv_3d {
namespace {

namespace fs = std::filesystem;

// A tree of model folders, a project and a folder outside both:
//   kicad/Package_SO.3dshapes/SOIC-8.wrl and .step, kicad/Only.3dshapes/a.step,
//   kicad/link.wrl -> outside/secret.wrl, kicad/linkdir -> outside,
//   kicad2/Package_SO.3dshapes/SOIC-8.step, kicad-extra/evil.wrl,
//   project/models/a.wrl, b.step, dir.wrl/ (a folder), c.obj, outside/secret.wrl.
class ModelFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kv3d-models-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    for (const char* f : {"kicad/Package_SO.3dshapes/SOIC-8.wrl", "kicad/Package_SO.3dshapes/SOIC-8.step",
                          "kicad/Only.3dshapes/a.step", "kicad2/Package_SO.3dshapes/SOIC-8.step",
                          "kicad-extra/evil.wrl", "project/models/a.wrl", "project/models/b.step",
                          "project/models/c.obj", "outside/secret.wrl", "project/models/UP.STEP"}) {
      fs::create_directories((root_ / f).parent_path());
      std::ofstream(root_ / f) << "x";
    }
    fs::create_directories(root_ / "project/models/dir.wrl");
    fs::create_symlink(root_ / "outside/secret.wrl", root_ / "kicad/link.wrl");
    fs::create_directory_symlink(root_ / "outside", root_ / "kicad/linkdir");
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string at(const char* rel) const { return fs::canonical(root_ / rel).string(); }
  ModelContext context(bool with_project = true) const {
    ModelContext c{{root_ / "kicad", root_ / "kicad2"}, std::nullopt};
    if (with_project) c.project_folder = root_ / "project";
    return c;
  }
  fs::path root_;
};

kv_library::Model3d by_path(std::string p) {
  kv_library::Model3d m;
  m.path = std::move(p);
  return m;
}
kv_library::Model3d by_kicad(std::string k) {
  kv_library::Model3d m;
  m.kicad = std::move(k);
  return m;
}

TEST_F(ModelFiles, ReferencesResolveOnlyInsideTheAllowedFolders) {
  const std::string root = root_.string();
  const struct {
    const char* name;
    kv_library::Model3d model;
    const char* want;  // relative to the tree, or nullptr for none
    bool project = true;
  } rows[] = {
      {"library reference: VRML first", by_kicad("Package_SO:SOIC-8"), "kicad/Package_SO.3dshapes/SOIC-8.wrl"},
      {"library reference: only a STEP", by_kicad("Only:a"), "kicad/Only.3dshapes/a.step"},
      {"library reference without a colon", [] { auto m = by_kicad("SOIC-8"); m.path = "models/a.wrl"; return m; }(),
       nullptr},
      {"versioned folder variable", by_path("${KICAD8_3DMODEL_DIR}/Package_SO.3dshapes/SOIC-8.step"),
       "kicad/Package_SO.3dshapes/SOIC-8.wrl"},
      {"variable in round brackets", by_path("$(KICAD10_3DMODEL_DIR)/Package_SO.3dshapes/SOIC-8.step"),
       "kicad/Package_SO.3dshapes/SOIC-8.wrl"},
      {"KISYS3DMOD", by_path("${KISYS3DMOD}/Only.3dshapes/a.wrl"), "kicad/Only.3dshapes/a.step"},
      {"folder variable without digits", by_path("${KICAD_3DMODEL_DIR}/Only.3dshapes/a.step"), nullptr},
      {"any other variable", by_path("${HOME}/outside/secret.wrl"), nullptr},
      {"project variable", by_path("${KIPRJMOD}/models/a.wrl"), "project/models/a.wrl"},
      {"project variable, no project", by_path("$(KIPRJMOD)/models/a.wrl"), nullptr, false},
      {"project-relative STEP", by_path("models/b.step"), "project/models/b.step"},
      {"upper-case extension tries VRML then itself", by_path("models/UP.STEP"), "project/models/UP.STEP"},
      {"trimmed", by_path(" \xC2\xA0models/a.wrl\t"), "project/models/a.wrl"},
      {"dot-dot component", by_path("models/../../outside/secret.wrl"), nullptr},
      {"colon in a component", by_path("models/c:d.wrl"), nullptr},
      {"a folder with a model extension", by_path("models/dir.wrl"), nullptr},
      {"not a model extension", by_path("models/c.obj"), nullptr},
      {"link out of the model folder", by_path("${KISYS3DMOD}/link.wrl"), nullptr},
      {"folder link out of the model folder", by_path("${KISYS3DMOD}/linkdir/secret.wrl"), nullptr},
      {"absolute inside the project", by_path(root + "/project/models/a.wrl"), "project/models/a.wrl"},
      {"absolute outside every folder", by_path(root + "/outside/secret.wrl"), nullptr},
      {"absolute in a sibling whose name extends a folder", by_path(root + "/kicad-extra/evil.wrl"), nullptr},
      {"absolute through a link out", by_path(root + "/kicad/link.wrl"), nullptr},
      {"nothing named", kv_library::Model3d{}, nullptr},
  };
  for (const auto& r : rows) {
    const auto got = resolve_model_path(context(r.project), r.model);
    if (r.want == nullptr) {
      EXPECT_EQ(got, std::nullopt) << r.name;
    } else {
      EXPECT_EQ(got, at(r.want)) << r.name;
    }
  }
}

TEST_F(ModelFiles, FingerprintsFollowTheChosenReferenceAndItsFile) {
  const auto own = by_path("models/a.wrl");
  const std::unordered_map<std::string, kv_library::Model3d> none;
  const std::unordered_map<std::string, kv_library::Model3d> choices{{"U1", by_path("models/b.step")}};

  const auto plain = model_fingerprint(context(), none, "U1", own);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->key, "U1");
  EXPECT_EQ(plain->path, at("project/models/a.wrl"));
  EXPECT_EQ(plain->stamp.size, 1u);
  EXPECT_EQ(model_fingerprint(context(), none, "U1", own), plain);  // stable

  // The table's entry wins, for its key only; with neither a model nor an entry, none.
  EXPECT_EQ(model_fingerprint(context(), choices, "U1", own)->path, at("project/models/b.step"));
  const auto other_key = model_fingerprint(context(), choices, "U2", own);
  ASSERT_TRUE(other_key.has_value());
  EXPECT_EQ(other_key->path, plain->path);
  EXPECT_EQ(other_key->model, plain->model);
  EXPECT_NE(other_key, plain);  // the key is part of it
  EXPECT_EQ(model_fingerprint(context(), choices, "U2", std::nullopt), std::nullopt);
  EXPECT_TRUE(model_fingerprint(context(), choices, "U1", std::nullopt).has_value());

  // Any member of the reference changes it.
  auto turned = own;
  turned.rotate[2] = 90;
  auto scaled = own;
  scaled.scale[0] = 1.0000000001;
  for (const auto& other : {turned, scaled}) EXPECT_NE(model_fingerprint(context(), none, "U1", other), plain);

  // A rewritten file changes it; a deleted one leaves it missing; an unresolved reference is missing.
  std::ofstream(root_ / "project/models/a.wrl") << "longer";
  const auto rewritten = model_fingerprint(context(), none, "U1", own);
  EXPECT_NE(rewritten, plain);
  EXPECT_EQ(rewritten->stamp.size, 6u);
  fs::remove(root_ / "project/models/a.wrl");
  const auto gone = model_fingerprint(context(), none, "U1", own);
  ASSERT_TRUE(gone.has_value());
  EXPECT_EQ(gone->path, std::nullopt);
  EXPECT_NE(gone, rewritten);
  EXPECT_EQ(model_fingerprint(context(), none, "U1", by_path("models/../../outside/secret.wrl"))->path, std::nullopt);
}

TEST_F(ModelFiles, CandidateChoice) {
  const std::vector<fs::path> allowed{fs::canonical(root_ / "kicad"), fs::canonical(root_ / "project")};
  const std::string r = root_.string();
  EXPECT_EQ(model_candidate_path({}, allowed), std::nullopt);
  EXPECT_EQ(model_candidate_path({r + "/project/models/a.wrl"}, {}), std::nullopt);
  EXPECT_EQ(model_candidate_path({r + "/outside/secret.wrl"}, allowed), std::nullopt);
  // Not a model file, then a missing one, then two usable ones: the first usable wins.
  EXPECT_EQ(model_candidate_path({r + "/project/models/c.obj", r + "/project/models/dir.wrl", r + "/nope.wrl",
                                  r + "/project/models/b.step", r + "/project/models/a.wrl"},
                                 allowed),
            fs::canonical(root_ / "project/models/b.step"));
  EXPECT_EQ(model_candidate_path({r + "/kicad/../project/models/a.wrl"}, allowed),
            fs::canonical(root_ / "project/models/a.wrl"));
  EXPECT_FALSE(folder_contains("/a/b", "/a/bc/d"));
  EXPECT_TRUE(folder_contains("/a/b", "/a/b/c"));
  EXPECT_TRUE(folder_contains("/", "/a"));
  EXPECT_FALSE(folder_contains("/a/b/c", "/a/b"));
  EXPECT_TRUE(is_model_file(root_ / "project/models/UP.STEP"));
  EXPECT_FALSE(is_model_file(root_ / "project/models/dir.wrl"));
  EXPECT_FALSE(is_model_file(root_ / "project/models/missing.wrl"));
}

TEST(ModelNames, CandidatesAndCacheNames) {
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(model_file_candidates("a/b.wrl"), (P{"a/b.wrl", "a/b.step"}));
  EXPECT_EQ(model_file_candidates("a/b.STEP"), (P{"a/b.wrl", "a/b.STEP"}));
  for (const char* ext : {"stp", "stpz", "igs", "iges"})
    EXPECT_EQ(model_file_candidates(std::string("x.") + ext), (P{"x.wrl", std::string("x.") + ext}));
  EXPECT_EQ(model_file_candidates("a.obj"), std::nullopt);
  EXPECT_EQ(model_file_candidates("a.d/b"), std::nullopt);
  EXPECT_EQ(model_file_candidates("a.d\\b"), std::nullopt);
  EXPECT_EQ(model_file_candidates("noext"), std::nullopt);
  EXPECT_EQ(model_extension("a/B.WrL"), "wrl");
  EXPECT_EQ(model_extension("a/b"), std::nullopt);
  EXPECT_EQ(cache_safe_name("R1/C2"), "R1_C2");
  EXPECT_EQ(cache_safe_name(std::string(60, 'a')).size(), 48u);
  EXPECT_EQ(cache_safe_name("caf\xC3\xA9 x-1.step"), "caf__x-1.step");
}

}  // namespace
}  // namespace kv_3d
