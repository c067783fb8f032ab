#include "copilot/chat_checks.hpp"

#include <array>
#include <set>

#include "copilot/tools/design_views.hpp"
#include "kv-model/text.hpp"
#include "updates/signature.hpp"

namespace korvane {

namespace {

constexpr std::array<std::string_view, 4> PICTURE_TYPES = {"image/png", "image/gif", "image/jpeg",
                                                           "image/webp"};

bool picture_type(std::string_view mime) {
  for (std::string_view type : PICTURE_TYPES)
    if (mime == type) return true;
  return false;
}

std::string selection_line(const Selected& s) {
  std::string line;
  switch (s.kind) {
    case SelectedKind::missing:
      return "- `" + s.item + "`: no longer in the design";
    case SelectedKind::part:
      line = "- part `" + s.item + "`";
      break;
    case SelectedKind::block:
      line = "- block `" + s.item + "`";
      break;
    case SelectedKind::net:
      line = "- net `" + s.item + "`";
      break;
  }
  if (s.name) line += " \"" + *s.name + "\"";
  std::vector<std::string> details;
  if (s.uses) details.push_back("`" + *s.uses + "`");
  if (s.value) details.push_back(*s.value);
  if (s.package) details.push_back(*s.package);
  if (!details.empty()) {
    line += ": ";
    for (std::size_t i = 0; i < details.size(); ++i) line += (i ? ", " : "") + details[i];
  }
  if (s.inside) {
    line += (details.empty() ? ": inside block `" : ", inside block `") + s.inside->block + "` (`" +
            s.inside->uses + "`)";
  }
  return line;
}

}  // namespace

std::optional<std::string> check_pictures(std::span<const AttachedImage> images) {
  for (const AttachedImage& image : images) {
    const std::string unfit = image.name + " must be a PNG, JPEG, WebP or GIF under 5 MB.";
    const auto bytes = updates::decode_base64(image.data);
    if (!bytes) return image.name + " could not be read.";
    if (!picture_type(image.mime) || bytes->size() > CHAT_PICTURE_BYTES) return unfit;
  }
  return std::nullopt;
}

std::expected<std::string, std::string> check_chat_message(std::string_view prompt,
                                                           std::span<const AttachedImage> images,
                                                           std::size_t datasheets) {
  const std::string_view trimmed = kv_model::trim_white_space(prompt);
  if ((trimmed.empty() && images.empty() && datasheets == 0) ||
      kv_model::char_count(trimmed) > CHAT_PROMPT_CHARS) {
    return std::unexpected(std::string(CHAT_PROMPT_REFUSED));
  }
  if (images.size() + datasheets > CHAT_ATTACHMENTS) {
    return std::unexpected(std::string(CHAT_TOO_MANY_ATTACHMENTS));
  }
  if (auto refused = check_pictures(images)) return std::unexpected(std::move(*refused));
  if (!trimmed.empty()) return std::string(trimmed);
  return std::string(datasheets > 0 ? CHAT_DATASHEETS_MESSAGE : CHAT_PICTURES_MESSAGE);
}

std::expected<std::vector<datasheets::Index>, std::string> resolve_chat_datasheets(
    const std::filesystem::path& assets, std::span<const std::string> ids) {
  std::vector<datasheets::Index> out;
  for (const std::string& id : ids) {
    auto index = datasheets::read_index(assets, id);
    if (!index) return std::unexpected(std::move(index.error()));
    out.push_back(std::move(*index));
  }
  return out;
}

PickedSelection pick_selection(std::span<const std::string> entries) {
  PickedSelection out;
  std::set<std::string_view> seen;
  for (const std::string& entry : entries) {
    if (!seen.insert(entry).second) continue;
    if (out.kept.size() < CHAT_SELECTION_ENTRIES)
      out.kept.push_back(entry);
    else
      ++out.more;
  }
  return out;
}

std::string selection_note(const kv_model::Design& design, const PickedSelection& picked) {
  if (picked.kept.empty()) return {};
  std::string note =
      "[Selected in the editor: \"this\", \"it\" and \"the selected part(s)\" mean these "
      "(get_design lists them as `selection`):\n";
  const std::vector<Selected> views = selection_views(design, picked.kept);
  for (std::size_t i = 0; i < views.size(); ++i) note += (i ? "\n" : "") + selection_line(views[i]);
  if (picked.more > 0) note += "\n- and " + std::to_string(picked.more) + " more";
  note += "]";
  return note;
}

std::string chat_revision_label(std::string_view message) {
  std::u32string label;
  bool blank = false;
  for (char32_t c : kv_model::code_points(kv_model::trim_white_space(message))) {
    if (kv_model::is_white_space(c)) {
      blank = true;
      continue;
    }
    if (blank) label.push_back(U' ');
    blank = false;
    label.push_back(c);
  }
  if (label.empty()) return "Edit";
  if (label.size() > CHAT_LABEL_CHARS) {
    label.resize(CHAT_LABEL_CHARS);
    label.back() = U'…';
  }
  std::string out;
  for (char32_t c : label) kv_model::append_utf8(out, c);
  return out;
}

}  // namespace korvane
