#include "kv-render/tool/schema.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "kv-json/sink.hpp"
#include "kv-render/tool/args.hpp"
#include "kv-json/parse.hpp"
#include "readback.hpp"

namespace kv_render {
namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(RenderToolSchema, EqualsTheGoldenTextByteForByte) {
  const std::string golden = read_text(KV_TEST_DATA_DIR "/render_tool_schema.json");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(kv_json::to_compact(render_tool_schema()), golden);
  EXPECT_EQ(kv_json::to_compact(render_tool_schema()), kv_json::to_compact(render_tool_schema()));
  // Integers without a fraction, the two special characters as one each.
  for (const char* fragment : {"\"minimum\":-90", "\"minimum\":320", "\"maximum\":1200", "\"minItems\":2",
                            "1600 \u00d7 1200", R"({\"net\": )" "\u2026}"})
    EXPECT_NE(golden.find(fragment), std::string::npos) << fragment;
  EXPECT_EQ(golden.find(".0,"), std::string::npos);
}

// Draft 7 accepts the schema, and the schema accepts argument objects the
// reader accepts and refuses ones the reader refuses for their form.
TEST(RenderToolSchema, Draft7AcceptsItAndItValidatesTheReadersArguments) {
  const std::string accepted[] = {
      R"({"view": "board"})",
      R"({"view": "board", "side": "bottom", "style": "diagram", "width": 1600, "height": 240, "ratsnest": true, "markers": false, "designators": false, "nets": ["GND"], "parts": ["U1"], "layers": ["F.Cu", "outline"], "focus": {"region": {"min": [0, 0], "max": [10, 5.5]}}, "saved": true})",
      R"({"view": "schematic", "sheet": 2, "highlight": ["mcu"], "focus": {"block": "mcu"}})",
      R"({"view": "3d", "azimuth": 720, "elevation": -90, "parts": ["U1"], "focus": {"part": "U1"}})",
      R"({"view": "3d", "direction": "iso", "width": 320})",
  };
  const std::string refused[] = {
      R"({"view": "board", "width": 1601})",
      R"({"view": "board", "zoom": 2})",
      R"({"view": "board", "focus": {"part": "U1", "net": "GND"}})",
      R"({"view": "3d", "elevation": 90.5})",
      R"({})",
  };
  std::ostringstream script;
  script << "import json, sys, jsonschema\n"
         << "s = json.load(open(sys.argv[1]))\n"
         << "jsonschema.Draft7Validator.check_schema(s)\n"
         << "v = jsonschema.Draft7Validator(s)\n"
         << "for line in open(sys.argv[2]):\n"
         << "    print('valid' if v.is_valid(json.loads(line)) else 'invalid')\n";
  std::string lines;
  for (const auto& a : accepted) {
    EXPECT_TRUE(parse_render_args(*kv_json::parse_json_value(a))) << a;
    lines += a + "\n";
  }
  for (const auto& r : refused) {
    EXPECT_FALSE(parse_render_args(*kv_json::parse_json_value(r))) << r;
    lines += r + "\n";
  }
  const auto py = test::scratch_file("schema_check.py");
  const auto args = test::scratch_file("schema_args.jsonl");
  std::ofstream(py) << script.str();
  std::ofstream(args) << lines;
  const std::string out = test::run("/usr/bin/python3 '" + py.string() + "' '" KV_TEST_DATA_DIR
                                    "/render_tool_schema.json' '" + args.string() + "' 2>&1");
  std::string want;
  for (std::size_t i = 0; i < std::size(accepted); ++i) want += "valid\n";
  for (std::size_t i = 0; i < std::size(refused); ++i) want += "invalid\n";
  EXPECT_EQ(out, want);
}

}  // namespace
}  // namespace kv_render
