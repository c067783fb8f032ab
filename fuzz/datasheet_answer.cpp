// Datasheet text comes from any PDF a user or a website hands over, and the model picks
// the query and the pages; the wizard's first message quotes names, titles and drafts.
// The order estimate reads the model's arguments against a fixed build of the README's
// example board. The input is split at 0xFF bytes: a command byte, then the pages, the
// query, the page list, the order's arguments, and the wizard's name, title, request and
// draft (also the order's assembly value).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brannox-ai/datasheet/section.hpp"
#include "copilot/part/wizard_texts.hpp"
#include "copilot/tools/datasheet_reader.hpp"
#include "copilot/tools/estimate_order.hpp"
#include "kv-json/record_io.hpp"
#include "library/kicad.hpp"
#include "library/library.hpp"
#include "store/project_store.hpp"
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

// The example board, built once.
std::shared_ptr<const korvane::DesignBuild> example_build() {
  static const auto build = [] {
    std::ifstream in(std::filesystem::path(KV_SOURCE_DIR) / "app" / "examples" / "led-board.json",
                     std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto design = korvane::design_from_value(*kv_json::parse_json_value(bytes.str()));
    auto library = korvane::load_library_state(
        std::filesystem::temp_directory_path() / "korvane-fuzz-no-library",
        std::make_shared<korvane::KicadLibraries>());
    auto context = korvane::BuildContext::detached();
    auto built = korvane::DesignBuild::build(*design, korvane::BuildLibrary{library, nullptr},
                                             *context, false, {});
    return std::make_shared<const korvane::DesignBuild>(std::move(*built));
  }();
  return build;
}

// Any arguments answer an estimate with its members in order and its bounds kept, or a
// sentence.
void check_estimate(std::string_view arguments, const kv_json::Value* assembly) {
  auto args = kv_json::from_text<korvane::OrderArgs>(arguments);
  if (!args) return;
  if (assembly) args->assembly = *assembly;
  const auto answer = korvane::estimate_order_answer(example_build(), *args, "jlcpcb", nullptr);
  if (!answer) {
    if (answer.error().empty()) __builtin_trap();
    return;
  }
  static constexpr std::string_view KEYS[] = {"order", "estimate", "parts", "readiness", "note"};
  if (answer->size() != std::size(KEYS)) __builtin_trap();
  for (std::size_t i = 0; i < std::size(KEYS); ++i)
    if (answer->at(i).key != KEYS[i]) __builtin_trap();
  const auto& order = answer->find("order")->object();
  const auto quantity = order.find("quantity")->as_u64();
  if (quantity < 1 || quantity > korvane::ESTIMATE_MAX_BOARDS) __builtin_trap();
  if (const auto* panel = order.find("panel"); panel->is_object()) {
    for (const char* side : {"columns", "rows"}) {
      const auto n = panel->object().find(side)->as_u64();
      if (n < 1 || n > korvane::ESTIMATE_MAX_PANEL_SIDE) __builtin_trap();
    }
  }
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
  check_estimate(parts[3], command & 0x08 && draft ? &*draft : nullptr);
  const auto message = korvane::part::wizard_first_message(
      parts[4], text, command & 0x80 ? std::optional<std::string>(parts[6]) : std::nullopt,
      draft ? *draft : kv_json::Value());
  if (!message.starts_with("Propose the part this datasheet describes: \"")) __builtin_trap();
  return 0;
}
