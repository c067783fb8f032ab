#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "import_fixture.hpp"
#include "kv-specctra/design.hpp"
#include "kv-specctra/routes.hpp"

namespace kv_specctra {
namespace {

using testing::four_layer_input;

TEST(SpecctraDesign, GoldenFourLayerBoard) {
  auto board = kv_board::build_board(four_layer_input(), kv_board::EmptyDrawings{});
  ASSERT_TRUE(board) << board.error();
  DsnOptions options;
  options.name = "four layer";
  options.include_auto_routes = true;
  const auto out = write_specctra_design(*board, options);
  ASSERT_TRUE(out) << (out ? "" : specctra_error_text(out.error()));
  const std::string path = std::string(KV_TEST_DATA_DIR) + "/four_layer.dsn";
  if (std::getenv("KV_WRITE_GOLDEN")) std::ofstream(path, std::ios::binary) << out->text;
  EXPECT_EQ(out->text, testing::data_text("four_layer.dsn"));
  EXPECT_EQ(out->unplaced_parts, (std::vector<std::string>{"r3"}));
  EXPECT_EQ(out->components, 3u);
  EXPECT_EQ(out->planes, 1u);
  EXPECT_EQ(out->wires, 3u);
  EXPECT_EQ(out->vias, 1u);
  auto routes = read_specctra_session(out->text);
  ASSERT_TRUE(routes) << routes.error();
  EXPECT_EQ(routes->wires.size(), out->wires);
}

}  // namespace
}  // namespace kv_specctra
