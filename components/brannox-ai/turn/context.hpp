// The bracketed paragraphs that follow a chat message: what the user changed since
// the last reply, what is selected, which datasheets are attached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brannox_ai::turn {

inline constexpr std::size_t SELECTION_LIMIT = 24;
inline constexpr std::size_t CHANGES_LISTED = 12;

struct SelectionIds {
  std::vector<std::string> ids;
  std::size_t left_out = 0;
};
// Repeats removed (first kept), then at most 24.
SelectionIds selection_ids(std::span<const std::string> ids);
// One line per selected item, as the caller wrote it, and "- and {n} more".
std::optional<std::string> selection_context(std::span<const std::string> item_lines, std::size_t left_out);

struct AttachedDatasheet {
  std::string asset_id;
  std::string title;
  std::optional<std::uint64_t> pages;
  std::uint64_t size_bytes = 0;
};
// "\"{title}\": id {id}", the page count when known, and the size in KB or MB.
std::string describe_datasheet(const AttachedDatasheet& datasheet);
std::optional<std::string> datasheet_context(std::span<const AttachedDatasheet> datasheets);

// The labels of the user's own revisions since the last reply, oldest first.
std::optional<std::string> changes_context(std::span<const std::string> labels);

// The refusal for pictures: a hosted tier's name, or another model's name.
std::string pictures_unsupported_message(std::string_view name, bool hosted_tier);

// The user's text and each paragraph that is present, joined by a blank line.
std::string message_with_context(std::string_view text, std::initializer_list<const std::optional<std::string>*> paragraphs);

}  // namespace brannox_ai::turn
