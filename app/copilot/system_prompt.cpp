#include "copilot/system_prompt.hpp"

namespace korvane {

namespace {

constexpr std::string_view ROUTED_HEADING = "\n## A routed example";

// Replaces the first `placeholder` at or after `from`, answering where the search goes on.
std::size_t fill_at(std::string& text, std::size_t from, std::string_view placeholder,
                    std::string_view value) {
  const std::size_t at = text.find(placeholder, from);
  if (at == std::string::npos) return from;
  text.replace(at, placeholder.size(), value);
  return at + value.size();
}

}  // namespace

std::string guide_excerpt(std::string_view guide) {
  const std::size_t p = guide.find(ROUTED_HEADING);
  if (p == std::string_view::npos) return std::string(guide);
  // Searching from past the heading itself, so its own "\n## " is not found again.
  const std::size_t q = guide.find("\n## ", p + ROUTED_HEADING.size());
  std::string out(guide.substr(0, p));
  out += '\n';
  if (q != std::string_view::npos) out += guide.substr(q);
  return out;
}

std::string fill_system_prompt(std::string_view prompt, std::string_view pictures,
                               std::string_view guide, const PromptNumbers& numbers,
                               bool reads_pictures) {
  std::string paragraph;
  if (reads_pictures) {
    paragraph = std::string(pictures);
    fill_at(paragraph, 0, PICTURES_PLACEHOLDER, std::to_string(numbers.pictures));
  }
  const std::string values[] = {std::to_string(numbers.builds), paragraph,
                                std::to_string(numbers.lookups), std::to_string(numbers.reads),
                                guide_excerpt(guide)};
  std::string text(prompt);
  std::size_t at = 0;
  for (std::size_t i = 0; i < std::size(PROMPT_PLACEHOLDERS); ++i)
    at = fill_at(text, at, PROMPT_PLACEHOLDERS[i], values[i]);
  return text;
}

std::string build_system_prompt(bool reads_pictures) {
  return fill_system_prompt(prompt_template(), pictures_paragraph(), design_guide(),
                            PromptNumbers{}, reads_pictures);
}

}  // namespace korvane
