// Building a part's packages: the fixtures build clean, and each row changes
// one thing of a fixture and names the sentence that answers first.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "kv-library/part_check.hpp"

namespace kv_library {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Part fixture(std::string_view name) {
  auto part = parse_part_json(
      read_file(std::string(KV_TEST_DATA_DIR) + "/parts/" + std::string(name) + ".json"));
  EXPECT_TRUE(part) << name;
  return part ? *part : Part{};
}

struct NoInterfaces : InterfaceLookup {
  const InterfaceType* interface_type(std::string_view) const override { return nullptr; }
};

std::vector<Pin> passive_pins(int count) {
  std::vector<Pin> pins;
  for (int i = 1; i <= count; ++i) {
    pins.push_back(Pin::make(std::to_string(i), "P" + std::to_string(i), ElectricalType::passive));
  }
  return pins;
}

HeaderParams& header(Package& p) {
  return std::get<HeaderParams>(p.footprint.params);
}

TEST(PackageBuild, FixturesBuildEveryPackage) {
  for (const auto& e :
       std::filesystem::directory_iterator(std::string(KV_TEST_DATA_DIR) + "/parts")) {
    const Part part = fixture(e.path().stem().string());
    const auto built = check_packages(part, NoInterfaces{});
    ASSERT_TRUE(built) << e.path() << ": " << built.error();
    ASSERT_EQ(built->size(), part.packages.size());
    for (std::size_t i = 0; i < built->size(); ++i) {
      EXPECT_EQ((*built)[i].name, part.packages[i].name);
    }
  }
}

struct Row {
  const char* what;
  std::function<void(Part&)> change;
  std::string expected;  // empty: the part builds
};

TEST(PackageBuild, FirstFaultInOrder) {
  const Row rows[] = {
      {"no packages", [](Part& p) { p.packages.clear(); }, "A part needs at least one package."},
      {"second package differs in case only",
       [](Part& p) {
         p.packages.push_back(p.packages[0]);
         p.packages[1].name = "pinheader_1x04_p2.54mm_vertical";
       },
       "Package name `pinheader_1x04_p2.54mm_vertical` is empty or used twice."},
      {"alias repeats another package's name",
       [](Part& p) {
         p.packages.push_back(p.packages[0]);
         p.packages[1].name = "H4";
         p.packages[1].aliases = {"PINHEADER_1x04_P2.54mm_Vertical"};
       },
       "Package name `PINHEADER_1x04_P2.54mm_Vertical` is empty or used twice."},
      {"blank alias", [](Part& p) { p.packages[0].aliases = {"  "}; },
       "Package name `  ` is empty or used twice."},
      {"default package names an alias in another case",
       [](Part& p) {
         p.packages[0].aliases = {"Header4"};
         p.default_package = "HEADER4";
       },
       ""},
      {"default package unknown", [](Part& p) { p.default_package = "PinHeader_1x04"; },
       "`defaultPackage`: `PinHeader_1x04` is not a package of 1x04 header: "},
      {"pins and pins from footprint",
       [](Part& p) { p.pins = passive_pins(4); },
       "Give `pins` or `pinsFromFootprint`, not both."},
      {"pad without pin",
       [](Part& p) {
         p.pins_from_footprint.reset();
         p.pins = passive_pins(3);
       },
       "Package `PinHeader_1x04_P2.54mm_Vertical`: footprint `PinHeader_1x04_P2.54mm_Vertical` "
       "has pad 4, which is not a pin of 1x04 header."},
      {"pin without pad",
       [](Part& p) {
         p.pins_from_footprint.reset();
         p.pins = passive_pins(5);
       },
       "Package `PinHeader_1x04_P2.54mm_Vertical`: pin 5 (P5) has no pad in footprint "
       "`PinHeader_1x04_P2.54mm_Vertical`."},
      {"second package fails to build",
       [](Part& p) {
         p.packages.push_back(p.packages[0]);
         p.packages[1].name = "Broken";
         header(p.packages[1]).pins_per_row = 0;
       },
       "Package `Broken`: "},
  };
  for (const Row& row : rows) {
    Part part = fixture("header_1x4");
    row.change(part);
    const auto built = check_packages(part, NoInterfaces{});
    if (row.expected.empty()) {
      EXPECT_TRUE(built) << row.what << ": " << built.error();
    } else if (row.expected.back() == ' ') {
      // The rest of the sentence belongs to the hint or to the footprint builder.
      ASSERT_FALSE(built) << row.what;
      EXPECT_EQ(built.error().substr(0, row.expected.size()), row.expected) << row.what;
    } else {
      ASSERT_FALSE(built) << row.what;
      EXPECT_EQ(built.error(), row.expected) << row.what;
    }
  }
}

TEST(PackageBuild, PinsFromFootprintInNameOrder) {
  Part part = fixture("header_1x4");
  header(part.packages[0]).pins_per_row = 10;
  const auto built = check_packages(part, NoInterfaces{});
  ASSERT_TRUE(built) << built.error();
  std::string numbers;
  for (const Pin& p : (*built)[0].pins) {
    numbers += p.number + (p.name == p.number ? "" : "!") + " ";
    EXPECT_EQ(p.type, ElectricalType::passive);
  }
  EXPECT_EQ(numbers, "1 2 3 4 5 6 7 8 9 10 ");
}

TEST(PackageBuild, PackageBodyReplacesTheFootprintsAndItsModel) {
  Part part = fixture("header_1x4");
  const Body body = Body::make(BodyFamily::chip, {2.0, 10.0, 2.5});
  part.packages[0].body = body;
  const auto built = check_packages(part, NoInterfaces{});
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ((*built)[0].footprint.body, body);
  EXPECT_FALSE((*built)[0].footprint.model);

  part.packages[0].body->size = {-1.0, 10.0, 2.5};
  const auto bad = check_packages(part, NoInterfaces{});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(),
            "Package `PinHeader_1x04_P2.54mm_Vertical`: A 3D body needs finite, non-negative "
            "dimensions under 200 mm.");
}

}  // namespace
}  // namespace kv_library
