#include "settings/settings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "temp_dir.hpp"

using korvane::Appearance;
using korvane::Settings;

namespace {

std::string settings_read_back(const std::string& text) {
  auto settings = korvane::read_settings(text);
  if (!settings) return "error: " + settings.error();
  return korvane::write_settings(*settings);
}

constexpr const char* SETTINGS_DEFAULTS =
    R"({"ai":{"kind":"brannox","tier":"balanced"},"model":null,"effort":null,"tier":"balanced",)"
    R"("byok":[],"local":null,"gpu":"highPerformance","appearance":"light","units":"mm",)"
    R"("fab":"jlcpcb","onlineLookups":true,"checkForUpdates":true})";

struct ReadCase {
  const char* file;
  const char* expected;  // the record written back, or the start of "error: ..."
};

// Each key falls back on its own; the whole file goes only for the faults that discard it.
const ReadCase READ_CASES[] = {
    {"{}", SETTINGS_DEFAULTS},
    {R"({"appearance":"Dark","gpu":1,"units":"MM","fab":"PCBWAY"})", SETTINGS_DEFAULTS},
    {R"({"appearance":{"dark":null},"gpu":"system","units":"mil","fab":"oshpark"})",
     R"({"ai":{"kind":"brannox","tier":"balanced"},"model":null,"effort":null,"tier":"balanced",)"
     R"("byok":[],"local":null,"gpu":"system","appearance":"dark","units":"mil","fab":"oshpark",)"
     R"("onlineLookups":true,"checkForUpdates":true})"},
    {R"({"tier":"  Pro-Max_2 "})", R"("tier":"pro-max_2")"},
    {R"({"tier":"pro max"})", R"("tier":"balanced")"},
    {R"({"tier":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})", R"("tier":"balanced")"},
    {R"({"tier":7})", R"("tier":"balanced")"},
    {R"({"model":null,"effort":"high"})", R"("model":null,"effort":"high")"},
    {R"({"model":5})", "error: "},
    {R"({"effort":[]})", "error: "},
    {R"({"onlineLookups":"no","checkForUpdates":false})",
     R"("onlineLookups":true,"checkForUpdates":false})"},
    {R"({"byok":[{"name":"a","baseUrl":"https://a","model":"m"},{"name":"b","model":"m"},)"
     R"({"name":"c","baseUrl":"http://c","model":"n","type":"azure","vision":true,)"
     R"("maxPromptTokens":0,"extra":1}]})",
     R"("byok":[{"name":"a","type":"openai","baseUrl":"https://a","model":"m"},)"
     R"({"name":"c","type":"azure","baseUrl":"http://c","model":"n","vision":true,)"
     R"("maxPromptTokens":0}])"},
    {R"({"byok":{"name":"a"}})", R"("byok":[])"},
    {R"({"local":{"server":"lm-studio","baseUrl":"http://127.0.0.1:1234/v1","model":"q"}})",
     R"("local":{"server":"lm-studio","baseUrl":"http://127.0.0.1:1234/v1","model":"q"})"},
    // A server word other than the four known ones is "custom".
    {R"({"local":{"server":"lm_studio","baseUrl":"x","model":"q"}})",
     R"("local":{"server":"custom","baseUrl":"x","model":"q"})"},
    {R"({"local":{"server":"ollama","baseUrl":"x"}})", R"("local":null)"},
    {R"({"ai":{"kind":"copilot","model":"gpt"}})", R"({"ai":{"kind":"copilot","model":"gpt"},)"},
    {R"({"ai":{"kind":"byok","name":"w","baseUrl":"https://w","model":"m","wireApi":"responses"}})",
     R"({"ai":{"kind":"byok","name":"w","type":"openai","baseUrl":"https://w","wireApi":"responses","model":"m"},)"},
    {R"({"ai":{"kind":"brannox"}})", R"({"ai":{"kind":"brannox","tier":"balanced"},)"},
    {R"({"ai":{"kind":"byok","name":"w"}})", R"({"ai":{"kind":"brannox","tier":"balanced"},)"},
    {R"({"ai":{"kind":"other"}})", R"({"ai":{"kind":"brannox","tier":"balanced"},)"},
    {R"({"ai":"brannox","unknown":{"deep":[1,2]}})", SETTINGS_DEFAULTS},
    // Faults that discard the whole file.
    {R"({"units":"mm","units":"mil"})", "error: duplicate field `units`"},
    {R"({"units":"mm"} x)", "error: trailing characters"},
    {R"({"units":"mm",})", "error: "},
    {R"({"appearance":[1,}]})", "error: "},
    {"", "error: "},
};

TEST(Settings, ReadsEachKeyByItsFallbackRule) {
  // An expectation is the whole record written back, the start of an error, or a part of
  // the record (a prefix when it starts the object).
  for (const ReadCase& c : READ_CASES) {
    const std::string got = settings_read_back(c.file);
    const std::string_view expected = c.expected;
    if (expected.starts_with("{") && expected.ends_with("}")) {
      EXPECT_EQ(got, expected) << c.file;
    } else if (expected.starts_with("{") || expected.starts_with("error: ")) {
      EXPECT_TRUE(got.starts_with(expected)) << c.file << " -> " << got;
    } else {
      EXPECT_NE(got.find(expected), std::string::npos) << c.file << " -> " << got;
    }
  }
}

TEST(Settings, WrittenRecordReadsBackEqual) {
  Settings s;
  s.ai = korvane::LocalConnection{korvane::LocalServer::llama_cpp,
                                  "http://127.0.0.1:8080/v1",
                                  "q",
                                  "completions",
                                  false,
                                  8192,
                                  std::nullopt};
  s.model = "auto-ish";
  s.tier = "pro";
  s.byok.push_back(korvane::ByokConnection{"w", "azure", "azure", "https://r.openai.azure.com",
                                           "responses", "d", "m-id", "2024-10-01", "high", true, 5,
                                           9});
  s.local = std::get<korvane::LocalConnection>(s.ai);
  s.gpu = korvane::GpuPreference::system;
  s.appearance = Appearance::system;
  s.units = korvane::Units::mil;
  s.fab = "generic";
  s.online_lookups = false;
  const std::string text = korvane::write_settings(s);
  auto again = korvane::read_settings(text);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, s);
  EXPECT_EQ(korvane::write_settings(*again), text);
  EXPECT_EQ(korvane::write_settings(Settings::defaults()), SETTINGS_DEFAULTS);
}

TEST(Settings, LoadFallsBackToDefaultsForMissingOrOversizedFiles) {
  korvane::testing::TempDir dir;
  EXPECT_EQ(Settings::load(dir.path()), Settings::defaults());
  std::string big = R"({"units":"mil"})";
  big.append(8'000'001 - big.size(), ' ');
  std::ofstream(dir.path() / "settings.json", std::ios::binary) << big;
  EXPECT_EQ(Settings::load(dir.path()), Settings::defaults());
  big.pop_back();  // exactly at the cap: read
  std::ofstream(dir.path() / "settings.json", std::ios::binary) << big;
  EXPECT_EQ(Settings::load(dir.path()).units, korvane::Units::mil);
}

TEST(Settings, SetAppearanceSavesBeforeTakingTheChange) {
  korvane::testing::TempDir dir;
  korvane::PoisonMutex<Settings> held{Settings::defaults()};
  const auto file = dir.path() / "settings.json";

  // The value already held: nothing is written.
  ASSERT_TRUE(Settings::set_appearance(held, dir.path(), Appearance::light));
  EXPECT_FALSE(std::filesystem::exists(file));

  ASSERT_TRUE(Settings::set_appearance(held, dir.path(), Appearance::dark));
  EXPECT_EQ(Settings::load(dir.path()).appearance, Appearance::dark);

  // A folder where the file should go makes the write fail, whoever runs the test.
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  auto failed = Settings::set_appearance(held, dir.path(), Appearance::system);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("(os error "), std::string::npos) << failed.error();
  EXPECT_EQ(held.lock()->appearance, Appearance::dark);
}

}  // namespace

namespace {

TEST(Settings, MarkedLockStopsTheChange) {
  korvane::testing::TempDir dir;
  korvane::PoisonMutex<Settings> held{Settings::defaults()};
  try {
    auto guard = held.lock();
    guard->appearance = Appearance::dark;
    throw std::runtime_error("failed midway");
  } catch (const std::runtime_error&) {
  }
  EXPECT_THROW((void)Settings::set_appearance(held, dir.path(), Appearance::system),
               std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "settings.json"));
}

}  // namespace
