#include "brannox-ai/text/text.hpp"

#include <vector>

#include "kv-model/text.hpp"

namespace brannox_ai::text {
namespace {

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool code_char(char c) { return ascii_letter(c) || ascii_digit(c) || c == '-'; }

// The words of the text between runs of Unicode white space.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    const kv_model::Utf8Char c = kv_model::decode_utf8(text, i);
    if (kv_model::is_white_space(c.code)) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += c.size;
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

}  // namespace

std::string_view trim_url_end(std::string_view word) {
  while (!word.empty() && (word.back() == ',' || word.back() == '.' || word.back() == ')' || word.back() == ';')) {
    word.remove_suffix(1);
  }
  return word;
}

bool is_verification_url(std::string_view word, std::string_view web_address) {
  if (word.size() > web_address.size() && word.starts_with(web_address) && word[web_address.size()] == '/') {
    return true;
  }
  return word.starts_with("https://") && word.find("/login/device") != std::string_view::npos;
}

bool is_user_code(std::string_view word) {
  if (word.size() != 9 || word[4] != '-') return false;
  for (std::size_t i = 0; i < 9; ++i) {
    if (i == 4) continue;
    if (!((word[i] >= 'A' && word[i] <= 'Z') || ascii_digit(word[i]))) return false;
  }
  return true;
}

std::string strip_ansi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t esc = text.find('\x1b', i);
    if (esc == std::string_view::npos) {
      out.append(text, i);
      break;
    }
    out.append(text, i, esc - i);
    i = esc + 1;
    if (i < text.size() && text[i] == '[') {
      std::size_t j = i + 1;
      while (j < text.size() && !ascii_letter(text[j])) ++j;
      i = j + 1;  // the final letter (or the end) goes with the sequence
    }
  }
  return out;
}

std::string_view trim_code_word(std::string_view text) {
  while (!text.empty() && !code_char(text.front())) text.remove_prefix(1);
  while (!text.empty() && !code_char(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<DevicePrompt> parse_device_prompt(std::string_view text, std::string_view web_address) {
  const std::vector<std::string_view> all = words(text);
  std::optional<std::string_view> url;
  for (std::string_view w : all) {
    if (std::string_view t = trim_url_end(w); is_verification_url(t, web_address)) {
      url = t;
      break;
    }
  }
  if (!url) return std::nullopt;
  for (std::string_view w : all) {
    if (std::string_view t = trim_code_word(w); is_user_code(t)) return DevicePrompt{std::string(*url), std::string(t)};
  }
  return std::nullopt;
}

}  // namespace brannox_ai::text
