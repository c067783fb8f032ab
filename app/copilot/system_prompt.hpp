// The assistant's standing instructions for a chat turn: the prompt template with its
// budgets filled in, the pictures paragraph when the turn's model reads pictures, and the
// design-format guide without its routed example, which teaches nothing the tools don't
// do for the model and costs tokens on every turn.
//
//   engine_request.system_message = build_system_prompt(turn_model.reads_pictures);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "copilot/tools/budgets.hpp"

namespace korvane {

// The texts compiled into the program from app/copilot/instructions.
std::string_view prompt_template();
std::string_view pictures_paragraph();
std::string_view design_guide();

// The guide as the model sees it: the section "## A routed example" cut out up to the next
// "## " section or the end, the two sides joined by one line break. A guide without that
// section is used whole.
std::string guide_excerpt(std::string_view guide);

// The per-turn budgets the prompt quotes: the dispatcher's own limits.
struct PromptNumbers {
  std::uint64_t builds = BUILDS_PER_TURN;
  std::uint64_t lookups = LOOKUPS_PER_TURN;
  std::uint64_t reads = DATASHEET_READS_PER_TURN;
  std::uint64_t pictures = PICTURES_PER_TURN;
};

// The template's five placeholders, in their order.
inline constexpr std::string_view PROMPT_PLACEHOLDERS[] = {"{builds}", "{pictures_paragraph}",
                                                           "{lookups}", "{reads}", "{guide}"};
inline constexpr std::string_view PICTURES_PLACEHOLDER = "{pictures}";

// Fills the template in one pass from left to right, so a filled-in text (the guide, say)
// is never searched for a later placeholder.
std::string fill_system_prompt(std::string_view prompt, std::string_view pictures,
                               std::string_view guide, const PromptNumbers& numbers,
                               bool reads_pictures);

// The system prompt of one turn from the compiled texts and budgets.
std::string build_system_prompt(bool reads_pictures);

}  // namespace korvane
