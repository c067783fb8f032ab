// The kinds of section a datasheet page can be, and how strongly a page reads as each:
// its lower-cased text searched for each kind's heading phrases, a phrase in the page's
// first lines counting three times in all.
//
//   auto [kind, score] = section_score(lower_text, lower_text.substr(0, head_end),
//                                      SectionKind::Pins);
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace brannox_ai::datasheet {

enum class SectionKind : std::uint8_t { Pins = 0, Electrical = 1, Application = 2, Package = 3 };

inline constexpr std::array<SectionKind, 4> SECTION_KINDS = {
    SectionKind::Pins, SectionKind::Electrical, SectionKind::Application, SectionKind::Package};

// The kind's heading phrases, all lower case.
std::span<const std::string_view> section_phrases(SectionKind kind);

struct SectionScore {
  SectionKind kind = SectionKind::Pins;
  std::uint64_t score = 0;
  bool operator==(const SectionScore&) const = default;
};

// For each phrase of the kind, twice its non-overlapping occurrences in the head plus
// those in the whole text, byte for byte (a phrase inside a longer word counts). The
// head is a slice of the text. Allocates nothing.
SectionScore section_score(std::string_view text, std::string_view head, SectionKind kind);

}  // namespace brannox_ai::datasheet
