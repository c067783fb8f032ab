// The checks a chat message passes before any project is opened: the prompt's length,
// the number of attachments, each picture's encoding, type and size, and the message a
// blank prompt stands for; then the selection note and the revision label of a turn.
// Every refusal is one of the fixed sentences below (a picture's with its name).
//
//   auto message = check_chat_message(prompt, images, datasheet_ids.size());
//   if (!message) co_return answer(message.error());
//   auto [kept, more] = pick_selection(selection);
//   chat_revision_label("Add  a\n10k pull-up")   // "Add a 10k pull-up"
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "copilot/tools/list_steps.hpp"
#include "datasheets/project.hpp"

namespace kv_model {
struct Design;
}

namespace korvane {

inline constexpr std::size_t CHAT_PROMPT_CHARS = 8'000;
inline constexpr std::size_t CHAT_ATTACHMENTS = 6;
inline constexpr std::size_t CHAT_PICTURE_BYTES = 5'000'000;
inline constexpr std::size_t CHAT_SELECTION_ENTRIES = 24;
inline constexpr std::size_t CHAT_LABEL_CHARS = 80;

inline constexpr std::string_view CHAT_PROMPT_REFUSED =
    "Describe what to design or change (up to 8,000 characters).";
inline constexpr std::string_view CHAT_TOO_MANY_ATTACHMENTS =
    "Attach at most six pictures and datasheets.";
inline constexpr std::string_view CHAT_DATASHEETS_MESSAGE =
    "Use the attached datasheet(s) for this board.";
inline constexpr std::string_view CHAT_PICTURES_MESSAGE =
    "Use the attached picture(s) as a reference for this board.";

// The first picture that can't be sent, in order: "{name} could not be read." when its
// data is not standard padded Base64, "{name} must be a PNG, JPEG, WebP or GIF under
// 5 MB." for any other type (compared exactly: "IMAGE/PNG" is refused) or more than
// 5,000,000 decoded bytes. Nothing when all pass; the decoded bytes are not kept.
std::optional<std::string> check_pictures(std::span<const AttachedImage> images);

// The message the turn sends: the prompt trimmed of Unicode white space, or for a blank
// prompt the sentence about the attachments. Refuses a blank prompt with nothing
// attached, a prompt over 8,000 characters (scalar values), seven or more attachments
// (counted before any picture is looked at) and the first bad picture.
std::expected<std::string, std::string> check_chat_message(std::string_view prompt,
                                                           std::span<const AttachedImage> images,
                                                           std::size_t datasheets);

// The datasheets attached to a message, each read from the project's "assets" folder in
// order; the first that is gone answers "The datasheet `{id}` is no longer in this
// project." (an id that is no datasheet id never reaches the file system).
std::expected<std::vector<datasheets::Index>, std::string> resolve_chat_datasheets(
    const std::filesystem::path& assets, std::span<const std::string> ids);

// The editor's selection without repeats: the first 24 distinct entries in their order,
// and how many distinct entries are left over.
struct PickedSelection {
  std::vector<std::string> kept;
  std::size_t more = 0;
};
PickedSelection pick_selection(std::span<const std::string> entries);

// The note that tells the model what "this" means: one line per kept entry as the design
// has it, "- and {more} more" when entries were left over. Empty without entries.
std::string selection_note(const kv_model::Design& design, const PickedSelection& picked);

// The label of the revision a turn commits: runs of white space made one blank, the
// first 80 characters with the 80th replaced by "…" when the message is longer, "Edit"
// when nothing is left.
std::string chat_revision_label(std::string_view message);

}  // namespace korvane
