#include "kv-json/escape.hpp"

#include <array>

#include "kv-json/escape_table.hpp"

namespace kv_json {

void append_escaped(std::string& out, std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const char* run = p;
  static constexpr char HEX[] = "0123456789abcdef";
  for (; p < end; ++p) {
    const std::uint8_t cls = ESCAPE_CLASS[static_cast<unsigned char>(*p)];
    if (cls == 0) continue;
    out.append(run, static_cast<std::size_t>(p - run));
    run = p + 1;
    const auto c = static_cast<unsigned char>(*p);
    if (cls == 2) {
      char esc[2] = {'\\', ESCAPE_LETTER[c]};
      out.append(esc, 2);
    } else {
      char esc[6] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 15]};
      out.append(esc, 6);
    }
  }
  out.append(run, static_cast<std::size_t>(end - run));
}

void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  append_escaped(out, text);
  out.push_back('"');
}

std::size_t escaped_len(std::string_view text) noexcept {
  std::size_t n = text.size();
  for (const char c : text) n += ESCAPE_EXTRA[static_cast<unsigned char>(c)];
  return n;
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_quoted(out, text);
  return out;
}

}  // namespace kv_json
