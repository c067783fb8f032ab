// The reader child's job and answer, the text cache file, the page count, names from
// links and the section search all read bytes from outside: none may crash, and what
// they accept must survive being written and read again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "datasheets/cache.hpp"
#include "datasheets/project.hpp"
#include "datasheets/protocol.hpp"
#include "datasheets/search.hpp"

using namespace korvane::datasheets;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto job = parse_job(bytes)) {
    auto written = write_job(*job);
    if (written) {
      auto again = parse_job(*written);
      if (!again || *again != *job) __builtin_trap();
    }
  }
  if (auto answer = parse_answer(bytes)) {
    const std::string written = write_answer(*answer);
    auto again = parse_answer(written);
    if (!again || *again != *answer) __builtin_trap();
    if (!written.empty() && written.back() == '\n') __builtin_trap();
  }
  (void)judge_answer(bytes, 0);
  if (auto text = parse_text_file(bytes)) (void)text->pages.size();
  if (auto pages = pdf_page_count(bytes); pages && *pages == 0) __builtin_trap();
  const std::string name = name_from_url(bytes);
  if (name.size() > 4 * NAME_CHARS) __builtin_trap();
  (void)parse_parent_pid(bytes);
  // The bytes as two pages and as the query.
  const std::size_t half = bytes.size() / 2;
  const std::string pages[] = {std::string(bytes.substr(0, half)), std::string(bytes.substr(half))};
  const Query query = prepare_query(bytes.substr(0, 64), pages);
  for (std::size_t p = 0; p < 2; ++p) {
    if (auto scored = score_page(query, p, pages[p]); scored && !(scored->score >= 0)) __builtin_trap();
    (void)excerpt(pages[p], query.terms, 40);
  }
  return 0;
}
