// Looking items up by id: origins, KiCad parts and footprints, the assistant's lookup,
// datasheet links and the library's entry paths.
#include "library/lookup.hpp"

#include <gtest/gtest.h>

#include "kicad_index_fixture.hpp"
#include "kv-json/sink.hpp"
#include "library/sources.hpp"
#include "library_service_fixture.hpp"

namespace {

using namespace korvane;

TEST(LookupText, FixedTextsKeepTheirLength) {
  EXPECT_EQ(KICAD_PART_CAUTION.size(), 323u);
  EXPECT_EQ(KICAD_NO_FOOTPRINT_NOTE.size(), 145u);
}

TEST(LookupText, OnlyAnExactLowerCaseHttpSchemeIsSecured) {
  EXPECT_EQ(secure_link("http://example.com/a.pdf"), "https://example.com/a.pdf");
  EXPECT_EQ(secure_link("HTTP://example.com/a.pdf"), "HTTP://example.com/a.pdf");
  EXPECT_EQ(secure_link("https://example.com/a.pdf"), "https://example.com/a.pdf");
  EXPECT_EQ(secure_link("http:/"), "http:/");
  EXPECT_TRUE(has_kicad_prefix("kicad:"));
  EXPECT_FALSE(has_kicad_prefix("kicad"));
  EXPECT_FALSE(has_kicad_prefix("KiCad:Device:R"));
}

TEST(EntrySources, PathsKeepTheIdUnchanged) {
  const std::map<std::string, std::string> texts = {{"kicad:Device:R", "{}"}, {"my_sensor", "[]"}};
  EXPECT_EQ(user_part_sources(texts),
            (std::vector<EntrySource>{{"parts/kicad:Device:R.json", "{}"}, {"parts/my_sensor.json", "[]"}}));
  const std::vector<std::string> ids = {"my_sensor"};
  EXPECT_EQ(kicad_part_sources(ids, texts), (std::vector<EntrySource>{{"parts/my_sensor.json", "[]"}}));
  EXPECT_TRUE(user_part_sources({}).empty());

  kv_library::Library library;
  const auto add = [&](std::string id, kv_library::Verification v) {
    auto part = std::make_shared<kv_library::LibraryPart>();
    part->part.id = id;
    part->part.verification = v;
    library.parts[id] = part;
  };
  add("kicad:", kv_library::Verification::kicad);
  add("kicad:Device:R", kv_library::Verification::kicad);
  add("device-r", kv_library::Verification::kicad);
  add("kicad:Mine", kv_library::Verification::user);
  EXPECT_EQ(kicad_part_ids(library), (std::set<std::string>{"kicad:", "kicad:Device:R"}));
}

struct LookupFixture : ::testing::Test {
  std::shared_ptr<KicadLibraries> kicad = korvane::testing::kicad_with_index();
  korvane::testing::UserLibrary user{kicad};
  const LibraryState& state() const { return *user.state; }
  std::string first_block_id() const {
    LibraryReadGuard library = state().read_library();
    return library->blocks.empty() ? std::string() : library->blocks.begin()->first;
  }
  void SetUp() override {
    if (!kicad) GTEST_SKIP() << "this build has no KiCad index";
  }
};

TEST_F(LookupFixture, KicadPartsAnswerWithTheirOriginLicenceAndSecureLink) {
  auto view = get_part(state(), "kicad:Timer:NE555D");
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(view->find("origin")->string(), "kicad");
  EXPECT_EQ(view->find("license")->string(), kicad_license_note(kicad->index()->info.license));
  EXPECT_EQ(view->find("datasheet")->string(), "https://www.ti.com/lit/ds/symlink/ne555.pdf");
  EXPECT_EQ(view->find("packages")->array().size(), 1u);

  auto saved = get_part(state(), "kicad:Device:R");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->find("origin")->string(), "user");
  EXPECT_EQ(saved->find("license"), nullptr);
  EXPECT_EQ(saved->find("datasheet")->string(), "http://example.com/r.pdf");

  EXPECT_FALSE(get_part(state(), "kicad:"));
  auto curated = get_part(state(), "resistor");
  ASSERT_TRUE(curated);
  EXPECT_EQ(curated->find("origin")->string(), "curated");
  auto missing = get_part(state(), "resistr");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("There's no part `resistr` in the library: ")) << missing.error();
}

TEST(LookupWithoutIndex, KicadIdsGetTheHoldersSentenceLibraryIdsStillAnswer) {
  korvane::testing::TempDir dir;
  korvane::testing::UserLibrary user(std::make_shared<KicadLibraries>(dir.path() / "kicad-index.bin"));
  EXPECT_EQ(get_part(*user.state, "kicad:Device:R_Small").error(), KICAD_STILL_OPENING);
  EXPECT_EQ(datasheet_link(*user.state, "kicad:Timer:NE555D").error(), KICAD_STILL_OPENING);
  EXPECT_EQ(kicad_footprint_view(*user.state, "Resistor_SMD:R_0603_1608Metric").error(),
            KICAD_STILL_OPENING);
  EXPECT_EQ(assistant_item_view(*user.state, "kicad:Device:R_Small", std::nullopt).error(),
            KICAD_STILL_OPENING);
  EXPECT_TRUE(get_part(*user.state, "resistor"));
  // The footprint test needs an open index: the name is just unknown.
  auto footprint = assistant_item_view(*user.state, "Resistor_SMD:R_0603_1608Metric", std::nullopt);
  ASSERT_FALSE(footprint);
  EXPECT_TRUE(footprint.error().starts_with("There's no part or block `Resistor_SMD:R_0603_1608Metric`"));
  EXPECT_TRUE(footprint.error().ends_with(" Find parts and blocks with search_library."));
}

TEST_F(LookupFixture, AssistantLookupOfKicadIds) {
  auto with_footprint = assistant_item_view(state(), "kicad:Timer:NE555D", std::nullopt);
  ASSERT_TRUE(with_footprint) << with_footprint.error();
  const kv_json::Object& o = with_footprint->object();
  EXPECT_EQ(o.at(o.size() - 2).key, "source");
  EXPECT_EQ(o.find("source")->string(), "KiCad's libraries " + kicad->index()->info.kicad_version);
  EXPECT_EQ(o.find("caution")->string(), KICAD_PART_CAUTION);
  EXPECT_EQ(o.find("datasheet")->string(), "https://www.ti.com/lit/ds/symlink/ne555.pdf");

  auto bare = assistant_item_view(state(), "kicad:4xxx:4001", "SOIC-14");
  ASSERT_TRUE(bare) << bare.error();
  std::vector<std::string> keys;
  for (const auto& m : bare->object()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"kind", "id", "name", "description", "category",
                                            "verification", "reference", "packages", "pins",
                                            "footprintChoices", "note", "datasheet", "source",
                                            "caution"}));
  EXPECT_TRUE(bare->find("packages")->array().empty());
  EXPECT_FALSE(bare->find("pins")->array().empty());
  EXPECT_LE(bare->find("footprintChoices")->array().size(), KICAD_FOOTPRINT_CHOICES);
  EXPECT_TRUE(bare->find("datasheet")->string().starts_with("https://"));

  // The user's saved KiCad id is a library part: no source or caution.
  auto saved = assistant_item_view(state(), "kicad:Device:R", std::nullopt);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->find("caution"), nullptr);
  EXPECT_EQ(saved->find("datasheet")->string(), "http://example.com/r.pdf");

  EXPECT_EQ(assistant_item_view(state(), "Resistor_SMD:R_0603_1608Metric", std::nullopt).error(),
            "`Resistor_SMD:R_0603_1608Metric` is a KiCad footprint, not a part: designs use parts, "
            "which bring their own footprints.");
  // "kicad" alone and mixed-case prefixes are library ids.
  EXPECT_TRUE(assistant_item_view(state(), "kicad", std::nullopt).error().starts_with(
      "There's no part or block `kicad`"));
  EXPECT_TRUE(assistant_item_view(state(), "KiCad:Device:R_Small", std::nullopt).error().starts_with(
      "There's no part or block"));
}

TEST_F(LookupFixture, AssistantLookupOfLibraryIds) {
  auto part = assistant_item_view(state(), "resistor", std::nullopt);
  ASSERT_TRUE(part) << part.error();
  EXPECT_EQ(part->find("kind")->string(), "part");
  auto wrong_package = assistant_item_view(state(), "resistor", "SOT-23");
  ASSERT_FALSE(wrong_package);
  EXPECT_EQ(wrong_package.error(),
            state().read_library()->part("resistor")->part.package("SOT-23").error());
  const std::string block_id = first_block_id();
  ASSERT_FALSE(block_id.empty());
  auto block = assistant_item_view(state(), block_id, "ignored");
  ASSERT_TRUE(block) << block.error();
  EXPECT_EQ(block->find("kind")->string(), "block");
}

TEST_F(LookupFixture, KicadFootprintRecord) {
  auto view = kicad_footprint_view(state(), "kicad:Resistor_SMD:R_0603_1608Metric");
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(view->find("id")->string(), "Resistor_SMD:R_0603_1608Metric");
  EXPECT_EQ(view->find("url")->string(),
            "https://gitlab.com/kicad/libraries/kicad-footprints/-/blob/" +
                kicad->index()->info.kicad_version +
                "/Resistor_SMD.pretty/R_0603_1608Metric.kicad_mod");
  EXPECT_EQ(view->find("origin")->string(), "kicad");
  EXPECT_EQ(view->find("pads")->array().size(), 2u);
  EXPECT_FALSE(kicad_footprint_view(state(), "Resistor_SMD:No_Such_Footprint"));
}

TEST_F(LookupFixture, DatasheetLinks) {
  EXPECT_EQ(datasheet_link(state(), "kicad:Timer:NE555D").value(),
            (DatasheetLink{"NE555D", "https://www.ti.com/lit/ds/symlink/ne555.pdf"}));
  EXPECT_EQ(datasheet_link(state(), "kicad:Device:R").value(),
            (DatasheetLink{"Saved KiCad resistor", "http://example.com/r.pdf"}));
  auto none = datasheet_link(state(), "kicad:Device:R_Small");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "KiCad's R_Small has no datasheet link.");
  EXPECT_EQ(datasheet_link(state(), "zz-sourced").error(),
            "The library has no datasheet link for Zorbly sourced resistor.");
  EXPECT_FALSE(datasheet_link(state(), "kicad"));
  const std::string block_id = first_block_id();
  EXPECT_EQ(datasheet_link(state(), block_id).error(),
            "`" + block_id + "` is a block: read the datasheets of the parts it places (get_part lists them).");
}

TEST_F(LookupFixture, BlockRecordsCarryTheirOrigin) {
  const std::string block_id = first_block_id();
  auto block = get_block(state(), block_id);
  ASSERT_TRUE(block) << block.error();
  std::vector<std::string> keys;
  for (const auto& m : block->object()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "description", "category", "keywords",
                                            "parameters", "ports", "parts", "notes", "provenance",
                                            "verification", "origin"}));
  EXPECT_EQ(block->find("origin")->string(), "curated");
  EXPECT_FALSE(get_block(state(), "no-such-block"));
}

}  // namespace
