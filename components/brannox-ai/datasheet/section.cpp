#include "brannox-ai/datasheet/section.hpp"

namespace brannox_ai::datasheet {

namespace {

constexpr std::string_view PINS[] = {
    "pin configuration", "pin description", "pin function", "pin assignment",
    "pin definition", "pinout", "pin out", "terminal function", "terminal configuration",
    "signal description", "ball assignment", "pin list", "pin no", "pin name"};
constexpr std::string_view ELECTRICAL[] = {
    "electrical characteristics", "absolute maximum ratings", "recommended operating conditions",
    "dc characteristics", "ac characteristics", "electrical specifications",
    "thermal information", "esd ratings", "switching characteristics", "timing requirements",
    "operating conditions"};
constexpr std::string_view APPLICATION[] = {
    "typical application", "application information", "applications information",
    "application circuit", "reference design", "layout guidelines", "layout example",
    "power supply recommendations", "detailed design procedure", "design requirements",
    "typical circuit", "decoupling"};
constexpr std::string_view PACKAGE[] = {
    "package dimensions", "package outline", "package information", "package drawing",
    "mechanical data", "mechanical drawing", "outline dimensions", "physical dimensions",
    "land pattern", "recommended footprint", "soldering footprint", "marking information",
    "tape and reel"};

std::uint64_t occurrences(std::string_view text, std::string_view phrase) {
  std::uint64_t n = 0;
  for (std::size_t at = text.find(phrase); at != std::string_view::npos;
       at = text.find(phrase, at + phrase.size()))
    ++n;
  return n;
}

}  // namespace

std::span<const std::string_view> section_phrases(SectionKind kind) {
  switch (kind) {
    case SectionKind::Pins: return PINS;
    case SectionKind::Electrical: return ELECTRICAL;
    case SectionKind::Application: return APPLICATION;
    case SectionKind::Package: return PACKAGE;
  }
  return {};
}

SectionScore section_score(std::string_view text, std::string_view head, SectionKind kind) {
  SectionScore result{kind, 0};
  for (const std::string_view phrase : section_phrases(kind))
    result.score += 2 * occurrences(head, phrase) + occurrences(text, phrase);
  return result;
}

}  // namespace brannox_ai::datasheet
