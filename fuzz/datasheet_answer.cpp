// Datasheet text comes from any PDF a user or a website hands over, and the model picks
// the query and the pages; the wizard's first message quotes names, titles and drafts.
// The input is split at 0xFF bytes: a command byte, then the pages, the query, the page
// list, and the wizard's name, title, request and draft.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brannox-ai/datasheet/section.hpp"
#include "copilot/part/wizard_texts.hpp"
#include "copilot/tools/datasheet_reader.hpp"
#include "kv-json/parse.hpp"
#include "kv-model/text.hpp"

namespace {

std::vector<std::string_view> fields(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t begin = 0;;) {
    const std::size_t end = text.find('\xff', begin);
    out.push_back(text.substr(begin, end == std::string_view::npos ? end : end - begin));
    if (end == std::string_view::npos) return out;
    begin = end + 1;
  }
}

// The datasheet search marks its cuts with "[…]" lines, which may run a few characters
// past the budget it was given.
constexpr std::size_t CUT_MARKS = 8;

void check_budget(const kv_json::Value* text, std::size_t budget) {
  if (text && text->is_string() && kv_model::char_count(text->string()) > budget + CUT_MARKS)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::uint8_t command = data[0];
  auto parts = fields(input);
  parts.resize(8);

  korvane::datasheets::Text text;
  for (const auto page : fields(parts[0]))
    if (text.pages.size() < 64) text.pages.emplace_back(page);
  text.count = text.pages.size() + command % 4;
  if (command & 0x10) text.title = std::string(parts[5]);

  korvane::DatasheetRequest request;
  request.source = "fuzz";
  if (command & 0x20) request.query = std::string(parts[1]);
  for (const unsigned char page : parts[2]) request.pages.push_back(page % 16);
  request.pictures = command & 0x40;

  const auto body = korvane::datasheet_answer_body(request, text);
  if (body) {
    const auto& answer = body->answer;
    if (answer.size() < 3 || answer.at(0).key != "notice" || answer.at(1).key != "document" ||
        answer.at(answer.size() - 1).key != "cite")
      __builtin_trap();
    if (const auto* pages = answer.find("pages")) {
      const auto& list = pages->array();
      if (list.empty() || list.size() > korvane::DATASHEET_PAGES_PER_READ) __builtin_trap();
      const std::size_t budget = std::min(korvane::DATASHEET_PAGE_CHARS / list.size(),
                                          korvane::DATASHEET_PAGE_CHARS_MAX);
      for (const auto& page : list) check_budget(page.find("text"), budget);
      if (body->draw.size() > korvane::DATASHEET_PICTURE_PAGES) __builtin_trap();
    }
    if (const auto* matches = answer.find("matches")) {
      const auto& list = matches->array();
      if (list.size() > korvane::DATASHEET_MATCHES) __builtin_trap();
      for (const auto& match : list)
        check_budget(match.find("text"), korvane::DATASHEET_MATCH_CHARS / list.size());
    }
    check_budget(answer.find("firstPage"), korvane::DATASHEET_FIRST_PAGE_CHARS);
  } else if (request.pages.empty()) {
    __builtin_trap();  // only a read of pages can fail
  }

  for (const auto& page : text.pages)
    for (const auto kind : brannox_ai::datasheet::SECTION_KINDS) {
      const std::string_view whole(page);
      const auto scored = brannox_ai::datasheet::section_score(whole, whole.substr(0, command), kind);
      if (scored.kind != kind) __builtin_trap();
    }

  const auto draft = kv_json::parse_json_value(parts[7]);
  const auto message = korvane::part::wizard_first_message(
      parts[4], text, command & 0x80 ? std::optional<std::string>(parts[6]) : std::nullopt,
      draft ? *draft : kv_json::Value());
  if (!message.starts_with("Propose the part this datasheet describes: \"")) __builtin_trap();
  return 0;
}
