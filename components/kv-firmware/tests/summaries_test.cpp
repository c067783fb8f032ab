#include "kv-firmware/summaries.hpp"

#include <gtest/gtest.h>

#include "kv-json/sink.hpp"

namespace kv_firmware {
namespace {

std::vector<GeneratedFile> files_at(std::vector<std::string> paths) {
  std::vector<GeneratedFile> out;
  for (std::string& p : paths) out.push_back({std::move(p), ""});
  return out;
}

TEST(FirmwareSummaries, Table) {
  const auto one =
      files_at({"README.md", "arduino/board/board.ino", "pinmap/pins.h", "pinmap/pins.json"});
  const auto two =
      files_at({"U1/README.md", "U1/pico-sdk/CMakeLists.txt", "U1/pinmap/pins.h", "U1/docs/a.md",
                "U1/Zeta/x", "U1/alpha/y", "U2/stm32cube/main.c", "U2/selftest/t.c",
                "U2/pinmap/pins.h", "U10/arduino/x.ino", "U1x/arduino/y.ino"});
  const FirmwareTarget u1{"U1", "RP2040 board", McuFamily::Rp2040, 30};
  const FirmwareTarget u2{"U2", "Blue pill", McuFamily::Stm32f1, 37};
  const FirmwareTarget odd{"U3", "Some chip", McuFamily::Unknown, 0};
  struct Case {
    std::string_view name;
    std::vector<FirmwareTarget> targets;
    std::vector<GeneratedFile> files;
    std::vector<std::string> json;
  } cases[] = {
      {"one target: no prefix, root files ignored",
       {u1},
       one,
       {R"({"designator":"U1","title":"RP2040 board","family":"RP2040","gpios":30,"outputs":["pinmap","arduino"]})"}},
      {"two targets, known first, others by bytes",
       {u1, u2},
       two,
       {R"({"designator":"U1","title":"RP2040 board","family":"RP2040","gpios":30,"outputs":["pinmap","pico-sdk","Zeta","alpha","docs"]})",
        R"({"designator":"U2","title":"Blue pill","family":"STM32F1","gpios":37,"outputs":["pinmap","stm32cube","selftest"]})"}},
      {"no family",
       {odd},
       files_at({"selftest/t.c", "ch32fun/x"}),
       {R"({"designator":"U3","title":"Some chip","family":null,"gpios":0,"outputs":["ch32fun","selftest"]})"}},
  };
  for (const Case& c : cases) {
    const auto summaries = target_summaries(c.targets, c.files);
    ASSERT_EQ(summaries.size(), c.json.size()) << c.name;
    for (std::size_t i = 0; i < summaries.size(); ++i)
      EXPECT_EQ(kv_json::to_compact(target_summary_value(summaries[i])), c.json[i]) << c.name;
  }
}

TEST(FirmwareTopFolders, Table) {
  const auto files = files_at({"target/src/main.c", "target/src/board.h", "target/README.md",
                               "other/x.c", "target//y", "targetx/z/w"});
  EXPECT_EQ(firmware_top_folders(files, "target/"), (std::vector<std::string>{"src", "src", ""}));
  EXPECT_EQ(firmware_top_folders(files, ""),
            (std::vector<std::string>{"target", "target", "target", "other", "target", "targetx"}));
  EXPECT_TRUE(firmware_top_folders({}, "target/").empty());
}

}  // namespace
}  // namespace kv_firmware
