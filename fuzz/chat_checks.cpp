// A chat message comes from the front end: any prompt, pictures, datasheet count and
// selection. The input is split at 0x00 bytes into the prompt, then (name, mime, data)
// triples of pictures; its first byte picks the datasheet count. Whatever comes, the
// answer is an accepted message of at most 8,000 characters or one of the fixed
// sentences, and the label and selection helpers never fail.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "copilot/chat_checks.hpp"
#include "kv-model/design.hpp"
#include "kv-model/text.hpp"

namespace {

bool ends_with_picture_sentence(const std::string& answer,
                                std::span<const korvane::AttachedImage> images) {
  for (const korvane::AttachedImage& image : images) {
    if (answer == image.name + " could not be read.") return true;
    if (answer == image.name + " must be a PNG, JPEG, WebP or GIF under 5 MB.") return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t datasheets = data[0] % 8;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (start <= text.size() && fields.size() < 64) {
    const std::size_t end = text.find('\0', start);
    fields.emplace_back(
        text.substr(start, end == std::string_view::npos ? text.size() - start : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const std::string& prompt = fields[0];
  std::vector<korvane::AttachedImage> images;
  for (std::size_t i = 1; i + 2 < fields.size(); i += 3)
    images.push_back({fields[i], fields[i + 1], fields[i + 2]});

  const auto message = korvane::check_chat_message(prompt, images, datasheets);
  if (message) {
    if (kv_model::char_count(*message) > korvane::CHAT_PROMPT_CHARS) __builtin_trap();
    if (message->empty()) __builtin_trap();
    if (images.size() + datasheets > korvane::CHAT_ATTACHMENTS) __builtin_trap();
  } else {
    const std::string& answer = message.error();
    if (answer != korvane::CHAT_PROMPT_REFUSED && answer != korvane::CHAT_TOO_MANY_ATTACHMENTS &&
        !ends_with_picture_sentence(answer, images)) {
      __builtin_trap();
    }
  }

  const std::string label = korvane::chat_revision_label(prompt);
  if (label.empty() || kv_model::char_count(label) > korvane::CHAT_LABEL_CHARS) __builtin_trap();

  const korvane::PickedSelection picked = korvane::pick_selection(fields);
  if (picked.kept.size() > korvane::CHAT_SELECTION_ENTRIES) __builtin_trap();
  if (picked.more > 0 && picked.kept.size() != korvane::CHAT_SELECTION_ENTRIES) __builtin_trap();
  const kv_model::Design empty;
  (void)korvane::selection_note(empty, picked);
  return 0;
}
