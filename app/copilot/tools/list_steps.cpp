#include "copilot/tools/list_steps.hpp"

#include "datasheets/project.hpp"
#include "library/design_checks.hpp"

namespace korvane {

namespace {

// The first n Unicode scalar values of UTF-8 text.
std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // a continuation byte
    if (count++ == n) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

std::vector<std::string_view> change_keys(const kv_json::Object& arguments) {
  std::vector<std::string_view> out;
  for (const kv_json::Member& m : arguments)
    if (is_change_key(m.key)) out.push_back(m.key);
  return out;
}

}  // namespace

std::vector<std::string> attachment_names(std::span<const AttachedImage> images,
                                          std::span<const datasheets::Index> datasheets) {
  std::vector<std::string> out;
  out.reserve(images.size() + datasheets.size());
  for (const AttachedImage& image : images)
    out.push_back(first_chars(image.name, ATTACHMENT_NAME_CHARS));
  for (const datasheets::Index& index : datasheets) out.push_back(index.name);
  return out;
}

std::string quoted_change_keys(const kv_json::Object& arguments) {
  std::string out;
  for (std::string_view key : change_keys(arguments)) {
    if (!out.empty()) out += ", ";
    out.append("`").append(key).append("`");
  }
  return out;
}

std::string build_design_arguments_error(const kv_json::Object& arguments,
                                         std::string_view reader_error) {
  const std::vector<std::string_view> keys = change_keys(arguments);
  if (keys.empty()) return "Invalid build_design arguments: " + std::string(reader_error);
  return "Invalid build_design arguments: " + quoted_change_keys(arguments) +
         " must go inside `changes` (`{\"changes\": {\"" + std::string(keys.front()) +
         "\": \u2026}}`), with `note` beside it.";
}

}  // namespace korvane
