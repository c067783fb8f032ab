#include <gtest/gtest.h>

#include <string>

#include "kv-specctra/dsn.hpp"
#include "kv-specctra/routes.hpp"

namespace kv_specctra {
namespace {

TEST(SpecctraDsn, ViaPadstacks) {
  EXPECT_EQ(via_padstack_name(2, 600'000, 300'000), "Via[0-1]_600:300_um");
  EXPECT_EQ(via_padstack_name(4, 450'050, 200'000), "Via[0-3]_450.1:200_um");
  EXPECT_EQ(via_padstack_definition({0, 3}, 600'000, 300'000),
            "(shape (circle F.Cu 600))\n(shape (circle B.Cu 600))\n(attach off)\n"
            "(freerouting_drill_diameter 300)");
  // The names we give read back as the sizes they were made from.
  EXPECT_EQ(parse_via_padstack_name(via_padstack_name(4, 800'000, 400'000)),
            (std::pair<kv_geom::Coord, kv_geom::Coord>{800'000, 400'000}));
}

TEST(SpecctraDsn, RegistryNamesEachDefinitionOnce) {
  PadstackRegistry registry;
  EXPECT_EQ(registry.register_definition("a", "P"), "P");
  EXPECT_EQ(registry.register_definition("b", "P"), "P_2");
  EXPECT_EQ(registry.register_definition("a", "Q"), "P");
  EXPECT_EQ(registry.register_definition("c", "P"), "P_3");
  EXPECT_EQ(registry.register_definition("d", "P_2"), "P_2_2");
  ASSERT_EQ(registry.entries().size(), 4u);
  EXPECT_EQ(registry.entries()[1].name, "P_2");
  EXPECT_EQ(registry.entries()[1].definition, "b");
  // A registry suffix makes a via name unreadable as sizes, so the import falls back.
  EXPECT_FALSE(parse_via_padstack_name("Via[0-1]_600:300_um_2"));
}

TEST(SpecctraDsn, ErrorTexts) {
  EXPECT_EQ(specctra_error_text({SpecctraError::Read{"line 1: x"}}), "line 1: x");
  EXPECT_EQ(specctra_error_text({SpecctraError::Message{"The board has no outline."}}),
            "The board has no outline.");
  EXPECT_EQ(specctra_error_text({SpecctraError::Board{kv_board::FillCancelled{}}}),
            "the operation was cancelled");
  EXPECT_EQ(specctra_error_text({SpecctraError::Board{std::string("Pad 1: bad")}}), "Pad 1: bad");
}

}  // namespace
}  // namespace kv_specctra
