#include "brannox-ai/turn/context.hpp"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

namespace brannox_ai::turn {

SelectionIds selection_ids(std::span<const std::string> ids) {
  SelectionIds out;
  std::unordered_set<std::string_view> seen;
  std::size_t distinct = 0;
  for (const std::string& id : ids) {
    if (!seen.insert(id).second) continue;
    ++distinct;
    if (out.ids.size() < SELECTION_LIMIT) out.ids.push_back(id);
  }
  out.left_out = distinct - out.ids.size();
  return out;
}

std::optional<std::string> selection_context(std::span<const std::string> item_lines, std::size_t left_out) {
  if (item_lines.empty()) return std::nullopt;
  std::string out =
      "[Selected in the editor: \"this\", \"it\" and \"the selected part(s)\" mean these (get_design lists them as "
      "`selection`):\n";
  for (std::size_t i = 0; i < item_lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += item_lines[i];
  }
  if (left_out > 0) out += "\n- and " + std::to_string(left_out) + " more";
  out += ']';
  return out;
}

std::string describe_datasheet(const AttachedDatasheet& d) {
  std::string out = "\"" + d.title + "\": id " + d.asset_id;
  if (d.pages) out += ", " + std::to_string(*d.pages) + (*d.pages == 1 ? " page" : " pages");
  out += ", ";
  if (d.size_bytes >= 100'000) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f MB", static_cast<double>(d.size_bytes) / 1'000'000.0);
    out += buffer;
  } else {
    out += std::to_string((d.size_bytes + 999) / 1000) + " KB";
  }
  return out;
}

std::optional<std::string> datasheet_context(std::span<const AttachedDatasheet> datasheets) {
  if (datasheets.empty()) return std::nullopt;
  std::string out = "[Datasheets attached to this message, stored with the project:\n";
  for (std::size_t i = 0; i < datasheets.size(); ++i) {
    if (i > 0) out += '\n';
    out += "- " + describe_datasheet(datasheets[i]) + ": use read_datasheet with asset=\"" + datasheets[i].asset_id +
           "\" to read it";
  }
  out += ']';
  return out;
}

std::optional<std::string> changes_context(std::span<const std::string> labels) {
  if (labels.empty()) return std::nullopt;
  const std::size_t first = labels.size() > CHANGES_LISTED ? labels.size() - CHANGES_LISTED : 0;
  std::string joined;
  for (std::size_t i = first; i < labels.size(); ++i) {
    std::string_view label = labels[i];
    while (label.ends_with('.')) label.remove_suffix(1);
    if (i > first) joined += ", ";
    joined += label;
  }
  std::string note;
  if (labels.size() > CHANGES_LISTED) {
    note = " (" + std::to_string(labels.size()) + " changes, the latest " + std::to_string(CHANGES_LISTED) + " listed)";
  }
  return "[Since your last reply the user changed the design directly" + note + ": " + joined +
         ". Call get_design for the current state.]";
}

std::string pictures_unsupported_message(std::string_view name, bool hosted_tier) {
  if (hosted_tier) {
    return "Brannox AI's " + std::string(name) +
           " tier doesn't read pictures. Choose a tier that does, or send the message without them.";
  }
  return "The model `" + std::string(name) +
         "` doesn't read pictures. Choose a model that does, or send the message without them.";
}

std::string message_with_context(std::string_view text,
                                 std::initializer_list<const std::optional<std::string>*> paragraphs) {
  std::string out(text);
  for (const std::optional<std::string>* p : paragraphs) {
    if (p && *p) out += "\n\n" + **p;
  }
  return out;
}

}  // namespace brannox_ai::turn
