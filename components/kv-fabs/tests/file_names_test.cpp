// Package file names, Gerber file functions, the assembly files' rotation,
// spacing and coordinate cells, and the board options record.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kv-fabs/assembly_files.hpp"
#include "kv-fabs/file_names.hpp"
#include "kv-fabs/options.hpp"
#include "kv-fabs/process.hpp"
#include "kv-json/record_io.hpp"

namespace kv_fabs {
namespace {

TEST(FileNames, Slug) {
  const std::pair<const char*, const char*> cases[] = {
      {"Rev 2 board (final)", "Rev-2-board-final"},
      {"\xC3\x9Cn\xC3\xAF"
       "code",
       "n-code"},
      {"   ", "board"},
      {"", "board"},
      {"_x_", "_x_"},
      {"--a--", "a"},
      {"a  b", "a-b"},
      {"a-/b", "a-b"},
      {". ", "board"},
      {".hidden.", "hidden"},
      {"v1.2", "v1.2"},
  };
  for (const auto& [text, slug] : cases) EXPECT_EQ(file_slug(text), slug) << text;
}

TEST(FileNames, FillAndNames) {
  EXPECT_EQ(fill_board("{board}-{board}.gbr", "x"), "x-x.gbr");
  EXPECT_EQ(fill_board("top.gbr", "x"), "top.gbr");
  EXPECT_EQ(fill_board("{{board}}", "x"), "{x}");
  const Outputs& out = find_profile("generic")->outputs;
  EXPECT_EQ(archive_name(out, "My Board"), "My-Board-fab.zip");
  EXPECT_EQ(file_name(out, FileKey::Pth, "My Board"), "My-Board-PTH.drl");
  Outputs without = out;
  without.files.erase(FileKey::DrillMap);
  EXPECT_EQ(file_name(without, FileKey::DrillMap, "b"), std::nullopt);

  const auto keys = [](const std::vector<std::pair<FileKey, std::string>>& files) {
    std::vector<std::string> out;
    for (const auto& [key, name] : files) out.push_back(std::string(word(key)) + "=" + name);
    return out;
  };
  EXPECT_EQ(keys(files_for(out, "b", 1)),
            (std::vector<std::string>{"F.Cu=b.GTL", "F.Mask=b.GTS", "F.Silkscreen=b.GTO",
                                      "F.Paste=b.GTP", "Edge.Cuts=b.GKO", "NPTH=b-NPTH.drl",
                                      "DrillMap=b-drill-map.gbr", "IPC-D-356=b.ipc"}));
  EXPECT_EQ(files_for(out, "b", 2).size(), 13u);  // no inner layers
  EXPECT_EQ(files_for(out, "b", 4).size(), 15u);
  EXPECT_EQ(files_for(without, "b", 4).size(), 14u);
}

TEST(FileNames, FileFunctions) {
  const std::tuple<FileKey, std::uint32_t, const char*> cases[] = {
      {FileKey::FCu, 1, "Copper,L1,Top"},
      {FileKey::In1Cu, 4, "Copper,L2,Inr"},
      {FileKey::In2Cu, 4, "Copper,L3,Inr"},
      {FileKey::In1Cu, 3, nullptr},
      {FileKey::BCu, 4, "Copper,L4,Bot"},
      {FileKey::BCu, 1, nullptr},
      {FileKey::FMask, 1, "Soldermask,Top"},
      {FileKey::BMask, 2, "Soldermask,Bot"},
      {FileKey::BMask, 1, nullptr},
      {FileKey::FSilkscreen, 1, "Legend,Top"},
      {FileKey::BSilkscreen, 2, "Legend,Bot"},
      {FileKey::FPaste, 1, "Paste,Top"},
      {FileKey::BPaste, 2, "Paste,Bot"},
      {FileKey::EdgeCuts, 1, "Profile,NP"},
      {FileKey::Pth, 4, "Plated,1,4,PTH"},
      {FileKey::Pth, 1, nullptr},
      {FileKey::Npth, 1, "NonPlated,1,1,NPTH"},
      {FileKey::DrillMap, 1, "Drillmap"},
      {FileKey::IpcD356, 4, nullptr},
  };
  for (const auto& [key, layers, function] : cases) {
    const auto got = file_function(key, layers);
    EXPECT_EQ(got.value_or("none"), function != nullptr ? function : "none")
        << word(key) << " " << layers;
  }
}

TEST(AssemblyFiles, RotationSpacingCoordinates) {
  Rotation r;
  r.offsets = {{"SOP-", 270, "s", {}},
               {"SOP-4_", 0, "s", {}},
               {"QFN", 90, "s", {}},
               {"QFN", 180, "s", {}},
               {"SOT-23", 180, "s", {}}};
  Rotation below = r;
  below.bottom = BottomRule{BottomAngles::FromBelow, "", "s", true};
  Rotation from_top = r;
  from_top.bottom = BottomRule{BottomAngles::FromTop, "", "s", true};
  const struct {
    const Rotation* rotation;
    const char* footprint;
    bool bottom;
    double degrees;
    double angle;
  } angles[] = {
      {&below, "R_0603", true, 30, 150},   {&from_top, "R_0603", true, 30, 30},
      {&r, "R_0603", true, 30, 30},        {&below, "R_0603", false, 30, 30},
      {&r, "SOT-23-5", false, 350, 170},   {&r, "SOP-4_Narrow", false, 10, 10},
      {&r, "SOP-8_Wide", false, 10, 280},  {&r, "QFN-32", false, 0, 180},
      {&r, "R", false, 359.9999999995, 0}, {&below, "SOT-23", true, 0, 0},
      {&below, "R", true, 270, 270},
  };
  for (const auto& a : angles) {
    EXPECT_DOUBLE_EQ(placement_angle(*a.rotation, a.footprint, a.bottom, a.degrees), a.angle)
        << a.footprint << " " << a.degrees;
  }
  EXPECT_EQ(offset_for(r, "QFN-32"), &r.offsets[3]);  // the later of two equal prefixes
  EXPECT_EQ(offset_for(r, "qfn-32"), nullptr);

  Spacing s;
  s.families = {"a", "b", "c"};
  s.rows = {{1, 2, 3}, {4, 5}, {6}};
  EXPECT_EQ(between(s, "c", "a"), 3);
  EXPECT_EQ(between(s, "a", "c"), 3);
  EXPECT_EQ(between(s, "b", "b"), 4);
  EXPECT_EQ(between(s, "c", "c"), 6);
  EXPECT_EQ(between(s, "a", "d"), std::nullopt);
  s.rows = {{1, 2, 3}, {4}};
  EXPECT_EQ(between(s, "b", "c"), std::nullopt);
  EXPECT_EQ(between(s, "c", "c"), std::nullopt);

  CplFormat f;
  const struct {
    CplUnits units;
    bool suffix;
    double mm;
    const char* text;
  } cells[] = {{CplUnits::Mil, true, 25.4, "1000.00mil"},
               {CplUnits::Mm, false, 25.4, "25.4000"},
               {CplUnits::Mm, true, -1.23456, "-1.2346mm"},
               {CplUnits::Mil, false, 0.01, "0.39"}};
  for (const auto& c : cells) {
    f.units = c.units;
    f.unit_suffix = c.suffix;
    EXPECT_EQ(coordinate_text(f, c.mm), c.text);
  }
}

TEST(BoardOptions, Json) {
  const Options o{1.6, 1, 0.5, "green", "white", "enig", false};
  EXPECT_EQ(kv_json::to_json_text(o),
            "{\"thickness\":1.6,\"outerCopper\":1.0,\"innerCopper\":0.5,\"mask\":\"green\","
            "\"silk\":\"white\",\"finish\":\"enig\",\"castellated\":false}");
  const std::pair<const char*, const char*> reads[] = {
      {"{\"thickness\":1.6,\"outerCopper\":1,\"innerCopper\":0.5,\"mask\":\"green\","
       "\"silk\":\"white\",\"finish\":\"enig\"}",
       nullptr},
      {"{\"thickness\":1.6,\"outerCopper\":1,\"mask\":\"green\",\"silk\":\"white\","
       "\"finish\":\"enig\",\"castellated\":true}",
       "missing field `innerCopper`"},
  };
  for (const auto& [text, error] : reads) {
    auto read = kv_json::from_text<Options>(text);
    if (error == nullptr) {
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(*read, o);
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_TRUE(read.error().text().starts_with(error)) << read.error().text();
    }
  }
}

}  // namespace
}  // namespace kv_fabs
