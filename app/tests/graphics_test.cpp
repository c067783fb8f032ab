// The graphics adapters: names, vendors, memory, the filters, the hybrid rule, the
// platform's DRM probe and the stored preference.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "desktop/desktop.hpp"
#include "graphics/graphics.hpp"
#include "store_fixture.hpp"
#include "temp_dir.hpp"

using namespace korvane;
namespace kt = korvane::testing;

namespace {

AdapterDescription card(std::u16string name, std::uint32_t vendor, std::uint32_t device,
                        std::uint64_t memory = 0, std::uint32_t flags = 0) {
  return AdapterDescription{std::move(name), vendor, device, memory, flags};
}

TEST(Graphics, AdapterFields) {
  struct Case {
    const char* what;
    AdapterDescription description;
    std::string name, vendor;
    std::uint64_t memory;
    bool software;
  };
  std::u16string full(128, u'x');
  const Case cases[] = {
      {"NVIDIA", card(u"GeForce", 0x10DE, 1, 8'589'934'592), "GeForce", "NVIDIA", 8192, false},
      {"AMD", card(u"Radeon", 0x1002, 1), "Radeon", "AMD", 0, false},
      {"AMD's other id", card(u"Radeon", 0x1022, 1), "Radeon", "AMD", 0, false},
      {"Intel", card(u"Arc", 0x8086, 1, 1'073'741'823), "Arc", "Intel", 1023, false},
      {"Qualcomm", card(u"Adreno", 0x5143, 1), "Adreno", "Qualcomm", 0, false},
      {"unknown vendor", card(u"Other", 0x1234, 1), "Other", "", 0, false},
      {"trimmed at both ends", card(u" \u00a0 GeForce \t", 0x10DE, 1), "GeForce", "NVIDIA", 0,
       false},
      {"cut at the first NUL", card(std::u16string(u"Arc\0junk", 8), 0x8086, 1), "Arc", "Intel", 0,
       false},
      {"no NUL: all 128 units", card(full, 0x8086, 1), std::string(128, 'x'), "Intel", 0, false},
      {"unpaired high surrogate",
       card(u"A\xd800"
            u"B",
            0x8086, 1),
       "A\ufffdB", "Intel", 0, false},
      {"unpaired low surrogate", card(u"A\xdc00", 0x8086, 1), "A\ufffd", "Intel", 0, false},
      {"surrogate pair", card(u"A\U0001F600", 0x8086, 1), "A\U0001F600", "Intel", 0, false},
      {"software flag", card(u"Soft", 0x10DE, 1, 0, ADAPTER_FLAG_SOFTWARE), "Soft", "NVIDIA", 0,
       true},
      {"Basic Render Driver", card(u"Microsoft Basic Render Driver", 0x1414, 0x8C),
       "Microsoft Basic Render Driver", "Microsoft", 0, true},
      {"another Microsoft adapter", card(u"Remote", 0x1414, 0x8D), "Remote", "Microsoft", 0, false},
  };
  for (const Case& c : cases) {
    const GpuAdapter a = adapter_from(c.description);
    EXPECT_EQ(a.name, c.name) << c.what;
    EXPECT_EQ(a.vendor, c.vendor) << c.what;
    EXPECT_EQ(a.memory_mib, c.memory) << c.what;
    EXPECT_EQ(a.software, c.software) << c.what;
  }
}

TEST(Graphics, FiltersAndTheHybridRule) {
  const auto nvidia = card(u"GeForce", 0x10DE, 0x2684, 8'589'934'592);
  const auto twin = card(u"GeForce (second)", 0x10DE, 0x2684);
  const auto intel = card(u"Iris", 0x8086, 0x9A49, 134'217'728);
  const auto same_name = card(u"GeForce", 0x10DE, 0x1111);
  const auto basic = card(u"Microsoft Basic Render Driver", 0x1414, 0x8C);
  const auto soft = card(u"WARP", 0x10DE, 0x9999, 0, ADAPTER_FLAG_SOFTWARE);
  struct Case {
    const char* what;
    AdapterProbe probe;
    std::vector<std::string> names;
    bool hybrid;
  };
  const Case cases[] = {
      {"one GPU", {{nvidia}, {nvidia}}, {"GeForce"}, false},
      {"laptop", {{nvidia, intel}, {intel, nvidia}}, {"GeForce", "Iris"}, true},
      {"twins appear once", {{nvidia, twin, intel}, {nvidia, twin}}, {"GeForce", "Iris"}, false},
      {"software never appears", {{basic, soft, intel}, {basic, intel}}, {"Iris"}, false},
      {"low-power list only software", {{nvidia}, {soft}}, {"GeForce"}, false},
      {"same name, other device", {{nvidia, same_name}, {same_name}}, {"GeForce", "GeForce"}, true},
      {"nothing", {{}, {intel}}, {}, false},
  };
  for (const Case& c : cases) {
    const GpuSnapshot snapshot =
        GpuSnapshot::take([&] { return c.probe; }, GpuPreference::high_performance);
    std::vector<std::string> names;
    for (const GpuAdapter& a : snapshot.adapters) names.push_back(a.name);
    EXPECT_EQ(names, c.names) << c.what;
    EXPECT_EQ(snapshot.hybrid(), c.hybrid) << c.what;
    EXPECT_EQ(snapshot.applied, c.hybrid) << c.what;
  }
  // "applied" is the start-up's: a record for "system" still says the switch was given,
  // and names the discrete GPU.
  const GpuSnapshot laptop = GpuSnapshot::take(
      [&] {
        return AdapterProbe{{nvidia, intel}, {intel}};
      },
      GpuPreference::high_performance);
  EXPECT_EQ(
      graphics_info_json(laptop, GpuPreference::system),
      R"({"adapters":[{"name":"GeForce","vendor":"NVIDIA","memory":8192,"highPerformance":true},)"
      R"({"name":"Iris","vendor":"Intel","memory":128,"highPerformance":false}],)"
      R"("preference":"system","hybrid":true,"highPerformance":"GeForce","applied":true})");
  const GpuSnapshot started_system = GpuSnapshot::take(
      [&] {
        return AdapterProbe{{nvidia, intel}, {intel}};
      },
      GpuPreference::system);
  EXPECT_FALSE(started_system.applied);
  EXPECT_EQ(webview_browser_args(GpuPreference::system, started_system), BASE_BROWSER_ARGS);
}

TEST(Graphics, DrmCardsGiveVendorNamedAdapters) {
  kt::TempDir dir;
  auto device = [&](const std::string& card, const std::string& vendor, const std::string& id) {
    std::filesystem::create_directories(dir.path() / card / "device");
    kt::spit(dir.path() / card / "device" / "vendor", vendor);
    kt::spit(dir.path() / card / "device" / "device", id);
  };
  device("card1", "0x10de\n", "0x2684\n");
  device("card0", "0x8086\n", "0x9a49\n");
  device("card10", "0x1022\n", "0x1638\n");
  device("card0-HDMI-A-1", "0x9999\n", "0x1\n");  // a connector, not a card
  device("card2", "nonsense\n", "0x1\n");
  std::filesystem::create_directories(dir.path() / "renderD128");
  const AdapterProbe probe = drm_adapters(dir.path());
  const GpuSnapshot snapshot =
      GpuSnapshot::take([&] { return probe; }, GpuPreference::high_performance);
  std::vector<std::string> names;
  for (const GpuAdapter& a : snapshot.adapters) names.push_back(a.name + "/" + a.vendor);
  EXPECT_EQ(names, (std::vector<std::string>{"Intel/Intel", "NVIDIA/NVIDIA", "AMD/AMD"}));
  EXPECT_EQ(snapshot.adapters[1].device_id, 0x2684u);
  // One order only: never hybrid.
  EXPECT_FALSE(snapshot.hybrid());
  EXPECT_TRUE(drm_adapters(dir.path() / "missing").high_performance.empty());
}

TEST(Graphics, StoredPreferenceAndItsFailure) {
  kt::TempDir dir;
  auto app = std::shared_ptr<App>();
  Desktop desktop(app, dir.path(), Settings::defaults(), UniqueFd());
  auto stored = store_gpu_preference(desktop, GpuPreference::system);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_NE(stored->find(R"("preference":"system")"), std::string::npos) << *stored;
  EXPECT_NE(kt::slurp(dir.path() / "settings.json").find(R"("gpu":"system")"), std::string::npos);
  EXPECT_EQ(read_graphics_info(desktop), *stored);
  // A failed save keeps the held value and answers the writer's text.
  std::filesystem::remove(dir.path() / "settings.json");
  std::filesystem::create_directories(dir.path() / "settings.json" / "x");
  auto failed = store_gpu_preference(desktop, GpuPreference::high_performance);
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().empty());
  EXPECT_EQ(desktop.settings.lock()->gpu, GpuPreference::system);
}

}  // namespace
