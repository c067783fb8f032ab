#include "brannox-ai/datasheet/section.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace brannox_ai::datasheet {
namespace {

struct Row {
  std::string_view text;
  std::size_t head;  // length of the head
  SectionKind kind;
  std::uint64_t score;
};

TEST(SectionScore, Table) {
  const Row rows[] = {
      // The head counts twice and the whole text once more.
      {"pin configuration and functions\nvdd 1 power", 32, SectionKind::Pins, 3},
      // "pin out" and "pinout" are separate phrases; outside the head only once.
      {"head\nthe pin out of the part", 4, SectionKind::Pins, 1},
      // Inside a longer word it still counts: "pinout" in "pinouts".
      {"pinouts", 0, SectionKind::Pins, 1},
      // Non-overlapping: "decouplingdecoupling" twice, "pin nopin no" twice.
      {"decouplingdecoupling", 0, SectionKind::Application, 2},
      {"pin nopin no", 12, SectionKind::Pins, 6},
      // Two phrases of one kind add up; other kinds' phrases don't count.
      {"electrical characteristics\nesd ratings\npackage outline", 0, SectionKind::Electrical, 2},
      {"electrical characteristics\nesd ratings\npackage outline", 0, SectionKind::Package, 1},
      // "recommended operating conditions" also holds "operating conditions".
      {"recommended operating conditions", 32, SectionKind::Electrical, 6},
      // Exact bytes: the caller lower-cases first.
      {"TAPE AND REEL", 13, SectionKind::Package, 0},
      {"tape and reel", 13, SectionKind::Package, 3},
  };
  for (const auto& row : rows) {
    const auto scored = section_score(row.text, row.text.substr(0, row.head), row.kind);
    EXPECT_EQ(scored.kind, row.kind);
    EXPECT_EQ(scored.score, row.score) << row.text << " / " << int(row.kind);
  }
}

TEST(SectionScore, EmptyPageScoresNothing) {
  for (const auto kind : SECTION_KINDS) {
    EXPECT_EQ(section_score("", "", kind), (SectionScore{kind, 0}));
    EXPECT_FALSE(section_phrases(kind).empty());
  }
}

TEST(SectionScore, EveryPhraseIsLowerCase) {
  for (const auto kind : SECTION_KINDS)
    for (const auto phrase : section_phrases(kind))
      for (const char c : phrase) EXPECT_FALSE(c >= 'A' && c <= 'Z') << phrase;
}

}  // namespace
}  // namespace brannox_ai::datasheet
