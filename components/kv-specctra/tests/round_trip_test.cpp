#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "kv-specctra/names.hpp"
#include "kv-specctra/routes.hpp"
#include "kv-specctra/sexpr.hpp"

namespace kv_specctra {
namespace {

// Names from outside the program (net, footprint, class and keep-out names) are cleaned
// and quoted as the writer writes them; each must read back as one atom equal to the
// cleaned name, never as the router's own elements.
TEST(SpecctraNameRoundTrip, HostileNamesStayOneToken) {
  const std::string names[] = {
      "GND", "+5V", "a b", "\xC2\xB5" "A", "", "x\") (wire (path F.Cu 1 0 0 9 9)) (net \"y",
      "tab\there", "line\nfeed", "(", ")", "\"", "\"\"", "a\"b\"c", "nul\x01", "\xC2\x85",
      "\xE2\x80\xA8sep", "Via[0-1]_600:300_um", "@1",
  };
  for (const std::string& raw : names) {
    const std::string cleaned = clean_name(raw);
    EXPECT_EQ(cleaned.find('"'), std::string::npos);
    for (const std::string& token : {quote_token(cleaned), quote_pin(cleaned)}) {
      const std::string file =
          "(pcb (parser (string_quote \") (space_in_quoted_tokens on)) (net " + token + "))";
      auto tree = parse_specctra_sexpr(file);
      ASSERT_TRUE(tree) << tree.error() << "\n" << file;
      const auto net = tree->root().find("net");
      ASSERT_TRUE(net);
      ASSERT_EQ(net->size(), 2u) << file;
      EXPECT_EQ(net->item(1).text(), cleaned) << file;
    }
  }
  // Without the clean-up the quote in the name would end the token early.
  auto broken = parse_specctra_sexpr("(pcb (net " + quote_token(names[5]) + "))");
  ASSERT_TRUE(broken);
  EXPECT_TRUE(broken->root().find("wire"));
  auto sound = parse_specctra_sexpr("(pcb (net " + quote_token(clean_name(names[5])) + "))");
  ASSERT_TRUE(sound);
  EXPECT_FALSE(sound->root().find("wire"));
}

TEST(SpecctraSessionFixture, FreeroutingFormReads) {
  std::ifstream in(std::string(KV_TEST_DATA_DIR) + "/freerouting.ses", std::ios::binary);
  ASSERT_TRUE(in);
  std::stringstream text;
  text << in.rdbuf();
  auto routes = read_specctra_session(text.str());
  ASSERT_TRUE(routes) << routes.error();
  ASSERT_EQ(routes->wires.size(), 3u);
  EXPECT_EQ(routes->wires[0].net, "GND");
  EXPECT_EQ(routes->wires[0].width, 200'000);
  EXPECT_TRUE(routes->wires[0].fixed);
  EXPECT_EQ(routes->wires[0].points,
            (std::vector<kv_geom::Point>{{10'000'000, 20'000'000}, {15'000'000, 20'000'000}}));
  EXPECT_EQ(routes->wires[1].layer, "B.Cu");
  EXPECT_EQ(routes->wires[1].points.size(), 2u);
  EXPECT_EQ(routes->wires[2].net, "+5V");
  EXPECT_EQ(routes->wires[2].points.size(), 3u);
  ASSERT_EQ(routes->vias.size(), 1u);
  EXPECT_EQ(routes->vias[0].padstack, "Via[0-1]_600:300_um");
  EXPECT_EQ(routes->vias[0].x, 15'000'000);
  EXPECT_FALSE(routes->vias[0].fixed);
  EXPECT_EQ(routes->padstacks.at("Via[0-1]_600:300_um"), 600'000);
  EXPECT_TRUE(routes->notes.empty());
}

}  // namespace
}  // namespace kv_specctra
