// KiCad parts taken into the shared library for designs, and searches running while
// they are.
#include "library/kicad_parts.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "design/build.hpp"
#include "kicad_index_fixture.hpp"
#include "kv-library/part.hpp"
#include "library/lookup.hpp"
#include "library/merge.hpp"
#include "library/search.hpp"
#include "library_service_fixture.hpp"

namespace {

using namespace korvane;

kv_model::Design library_kicad_parts_design_of(std::vector<std::pair<std::string, std::optional<std::string>>> parts) {
  kv_model::Design design;
  int n = 0;
  for (auto& [id, package] : parts) {
    kv_model::Part part;
    part.id = "p" + std::to_string(++n);
    part.part = id;
    part.package = package;
    design.parts.push_back(std::move(part));
  }
  return design;
}

std::vector<std::string> fitting(const char* id) {
  auto list = korvane::testing::kicad_with_index()->index()->footprints_for_symbol(id);
  EXPECT_TRUE(list);
  return list.value_or(std::vector<std::string>{});
}

std::string after_colon(const std::string& name) {
  return name.substr(name.rfind(':') + 1);
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::vector<std::string> package_names(const LibraryState& state, const std::string& id) {
  LibraryReadGuard library = state.read_library();
  std::vector<std::string> out;
  if (const kv_library::LibraryPart* part = library->part(id)) {
    for (const auto& p : part->part.packages) out.push_back(p.name);
  }
  return out;
}

struct KicadParts : ::testing::Test {
  std::shared_ptr<KicadLibraries> kicad = korvane::testing::kicad_with_index();
  void SetUp() override {
    if (!kicad) GTEST_SKIP() << "this build has no KiCad index";
  }
};

TEST(KicadPartsUnavailable, NoKicadPartsTouchNothingAndAnUnavailableIndexIsNotCached) {
  korvane::testing::TempDir dir;
  auto holder = std::make_shared<KicadLibraries>(dir.path() / "kicad-index.bin");
  korvane::testing::UserLibrary user(holder);
  EXPECT_TRUE(add_kicad_parts_for_design(*user.state, library_kicad_parts_design_of({{"resistor", "0603"}})).empty());
  EXPECT_EQ(holder->index_status().find("loading")->as_bool(), true) << "left unopened";
  // The user's own saved KiCad part is never fetched.
  EXPECT_TRUE(add_kicad_parts_for_design(*user.state, library_kicad_parts_design_of({{"kicad:Device:R", std::nullopt}})).empty());

  korvane::testing::UserLibrary bare(std::make_shared<KicadLibraries>());
  const auto problems = add_kicad_parts_for_design(
      *bare.state, library_kicad_parts_design_of({{"kicad:Device:R_Small", "R_0603_1608Metric"}, {"kicad:Device:R_Small", std::nullopt}}));
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0].package, std::nullopt) << "references are sorted, none first";
  EXPECT_EQ(problems[0].message, KICAD_NOT_IN_BUILD);
  auto lock = bare.state->lock_kicad_cache();
  EXPECT_TRUE(bare.state->kicad_cache().choices.empty());
}

TEST_F(KicadParts, FootprintsAreMatchedByFullOrShortNameIgnoringCase) {
  korvane::testing::UserLibrary user(kicad);
  const std::vector<std::string> fits = fitting("kicad:Device:R_Small");
  ASSERT_GT(fits.size(), 7u);
  const std::string x = fits[0];
  const auto problems = add_kicad_parts_for_design(
      *user.state, library_kicad_parts_design_of({{"kicad:Device:R_Small", upper(after_colon(x))},
                              {"kicad:Device:R_Small", std::nullopt},
                              {"kicad:Device:R_Small", "No_Such_Footprint"}}));
  ASSERT_EQ(problems.size(), 2u);
  const std::string list = short_list(fits);
  EXPECT_TRUE(list.ends_with(" and " + std::to_string(fits.size() - 6) + " more"));
  EXPECT_EQ(problems[0].message,
            "KiCad's symbol names no footprint of its own: give the part a `package` that fits it (" +
                list + "), or use the library's generic part instead.");
  EXPECT_EQ(problems[1].message,
            "`No_Such_Footprint` isn't one of KiCad's footprints that fit it; these do: " + list + ".");
  EXPECT_EQ(kicad_problem_sentence(problems[1]),
            "Korvane couldn't use KiCad's `kicad:Device:R_Small` in package `No_Such_Footprint`: " +
                problems[1].message);
  // The added package is named by the footprint alone.
  EXPECT_EQ(package_names(*user.state, "kicad:Device:R_Small"), (std::vector<std::string>{after_colon(x)}));
  // The added part is the designs', not the user's: the status doesn't count it.
  EXPECT_EQ(user.state->status().user.parts, 2u);
}

TEST_F(KicadParts, AGrowingSetRebuildsOnceACoveredOneChangesNothing) {
  korvane::testing::UserLibrary user(kicad);
  const std::vector<std::string> fits = fitting("kicad:Device:R_Small");
  const std::string x = fits[0];
  const std::string y = fits[1];
  EXPECT_TRUE(add_kicad_parts_for_design(*user.state, library_kicad_parts_design_of({{"kicad:Device:R_Small", x}})).empty());
  EXPECT_TRUE(add_kicad_parts_for_design(*user.state, library_kicad_parts_design_of({{"kicad:Device:R_Small", y}})).empty());
  EXPECT_EQ(package_names(*user.state, "kicad:Device:R_Small"), (std::vector<std::string>{after_colon(x), after_colon(y)}));
  // The rebuilt library still holds the user's parts.
  EXPECT_EQ(user.state->status().user.parts, 2u);

  const auto* before = [&] {
    LibraryReadGuard library = user.state->read_library();
    return library->part("kicad:Device:R_Small");
  }();
  EXPECT_TRUE(add_kicad_parts_for_design(*user.state,
                                         library_kicad_parts_design_of({{"kicad:Device:R_Small", after_colon(x)}})).empty());
  LibraryReadGuard library = user.state->read_library();
  EXPECT_EQ(library->part("kicad:Device:R_Small"), before) << "a covered set loads nothing";
}

TEST_F(KicadParts, APartWithItsOwnFootprintServesReferencesWithoutAPackage) {
  korvane::testing::UserLibrary user(kicad);
  EXPECT_TRUE(add_kicad_parts_for_design(*user.state, library_kicad_parts_design_of({{"kicad:Timer:NE555D", std::nullopt}})).empty());
  const std::vector<std::string> names = package_names(*user.state, "kicad:Timer:NE555D");
  ASSERT_EQ(names.size(), 1u);
  LibraryReadGuard library = user.state->read_library();
  EXPECT_EQ(library->part("kicad:Timer:NE555D")->part.default_package, names[0]);
}

// Once a design took a KiCad part in, the assistant is shown the library's part; the
// front end's record still comes from KiCad's index.
TEST_F(KicadParts, TakenPartsAreTheLibrarysForTheAssistant) {
  korvane::testing::UserLibrary user(kicad);
  auto fresh = assistant_item_view(*user.state, "kicad:Timer:NE555D", std::nullopt);
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_NE(fresh->find("caution"), nullptr);
  EXPECT_TRUE(add_kicad_parts_for_design(*user.state, library_kicad_parts_design_of({{"kicad:Timer:NE555D", std::nullopt}})).empty());
  auto taken = assistant_item_view(*user.state, "kicad:Timer:NE555D", std::nullopt);
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_EQ(taken->find("caution"), nullptr);
  EXPECT_EQ(get_part(*user.state, "kicad:Timer:NE555D")->find("origin")->string(), "kicad");
}

// A project's merged library made before a KiCad part joined the shared one is made again.
TEST_F(KicadParts, MergedLibrariesMadeBeforeAnAdditionAreStale) {
  korvane::testing::UserLibrary user(kicad);
  LibraryMerge merge;
  const SharedLibrary before = merge.merged(user.state, nullptr);
  ASSERT_TRUE(merge.merged_for(user.state));
  EXPECT_TRUE(add_kicad_parts_for_design(*user.state, library_kicad_parts_design_of({{"kicad:Timer:NE555D", std::nullopt}})).empty());
  EXPECT_FALSE(merge.merged_for(user.state));
  const SharedLibrary after = merge.merged(user.state, nullptr);
  EXPECT_NE(after, before);
  LibraryReadGuard library = after->read_library();
  EXPECT_NE(library->part("kicad:Timer:NE555D"), nullptr);
}

// Searches on 16 threads while designs keep adding KiCad parts (new ones loaded, grown
// ones rebuilt): none waits forever and every one sees the same rows.
TEST_F(KicadParts, SearchesRunWhileDesignsAddParts) {
  korvane::testing::UserLibrary user(kicad);
  LibraryQuery query;
  query.text = "resistor 0603";
  query.limit = 40;
  const std::vector<SearchRow> expected = library_search(*user.state, query, nullptr, COMMAND_SEARCH);
  ASSERT_FALSE(expected.empty());
  const std::vector<std::string> fits = fitting("kicad:Device:R_Small");
  std::atomic<int> mismatches = 0;
  std::vector<std::thread> readers;
  for (int t = 0; t < 16; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 12; ++i) {
        if (library_search(*user.state, query, nullptr, COMMAND_SEARCH) != expected) ++mismatches;
      }
    });
  }
  for (std::size_t i = 0; i < 6 && i < fits.size(); ++i) {
    EXPECT_TRUE(add_kicad_parts_for_design(*user.state, library_kicad_parts_design_of({{"kicad:Device:R_Small", fits[i]},
                                                                   {"kicad:Device:C_Small", std::nullopt}}))
                    .size() <= 1);
  }
  for (auto& t : readers) t.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(package_names(*user.state, "kicad:Device:R_Small").size(), std::min<std::size_t>(6, fits.size()));
}

}  // namespace

namespace {

// The design build reports what KiCad's libraries couldn't supply at the parts asking.
TEST(KicadPartsInTheBuild, ProblemsBecomeFindingsOfTheParts) {
  korvane::testing::UserLibrary user(std::make_shared<KicadLibraries>());
  kv_model::Design design = library_kicad_parts_design_of({{"kicad:Device:R_Small", "R_0603_1608Metric"}});
  auto context = BuildContext::detached();
  auto built = DesignBuild::build(design, BuildLibrary{user.state, nullptr}, *context, false, {});
  ASSERT_TRUE(built) << built.error();
  const ReportFinding* found = nullptr;
  for (const ReportFinding& f : built->report.findings) {
    if (f.id == "design/kicad/kicad:Device:R_Small/R_0603_1608Metric") found = &f;
  }
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->text,
            "Korvane couldn't use KiCad's `kicad:Device:R_Small` in package `R_0603_1608Metric`: "
            "This build of Korvane doesn't include KiCad's libraries.");
  EXPECT_EQ(found->severity, Severity::error);
  ASSERT_EQ(found->places.size(), 1u);
  EXPECT_EQ(found->places[0].part, "p1");
}

}  // namespace
