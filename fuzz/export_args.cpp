// What the export commands take from outside: any JSON as their arguments, any bytes as
// a Freerouting session file, any text as a saved file's name. The argument readers answer
// a value or a sentence; a session file is read as UTF-8 within its limit; a suggested
// table name is always a safe ".csv" name; a quoted name reads back, through the POSIX
// shell's rules for single quotes, as exactly the name.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "commands/frame.hpp"
#include "exports/board3d.hpp"
#include "exports/commands.hpp"
#include "exports/freerouting.hpp"
#include "kv-fab/order.hpp"
#include "kv-model/text.hpp"

namespace {

// The word a POSIX shell makes of a text that is bare or built of single-quoted runs
// joined by \' ; none for anything else.
std::optional<std::string> shell_word(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  if (text.find_first_of("'\\") == std::string_view::npos) return std::string(text);
  while (i < text.size()) {
    if (text[i] == '\'') {
      const std::size_t end = text.find('\'', i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      out.append(text.substr(i + 1, end - i - 1));
      i = end + 1;
    } else if (text[i] == '\\' && i + 1 < text.size()) {
      out += text[i + 1];
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

bool safe_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

const std::string& session_path() {
  static const std::string path = [] {
    char name[] = "/tmp/fuzz-session-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    return std::string(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  for (const char* command : {"export_dsn", "import_routes", "export_kicad", "export_firmware",
                              "export_mechanical", "read_board_3d", "export_pdf", "export_options",
                              "save_csv", "show_export", "read_schematic"}) {
    korvane::Invocation invocation;
    invocation.command = command;
    invocation.payload.body = bytes;
    auto call = korvane::Call::open(invocation);
    if (!call) break;
    for (std::string_view key : {"id", "name", "text", "path", "format", "document", "known"})
      (void)call->text(key);
    (void)call->flag("values");
    (void)call->build_source("source");
    if (call->has("order")) (void)call->value<std::optional<kv_fab::OrderForm>>("order");
    if (auto format = call->text("format")) {
      if (auto mechanical = korvane::exports::mechanical_from_word(*format)) {
        if (korvane::exports::mechanical_dialog(*mechanical).word != *format) __builtin_trap();
      }
    }
  }

  const std::string suggested = korvane::exports::csv_default_name(bytes);
  if (!suggested.ends_with(".csv") || suggested.size() <= 4) __builtin_trap();
  for (const char c : suggested) {
    if (!safe_name_char(c)) __builtin_trap();
  }

  const std::string quoted = korvane::exports::shell_quote(bytes);
  auto word = shell_word(quoted);
  if (!word || *word != bytes) __builtin_trap();

  if (std::FILE* file = std::fopen(session_path().c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    auto text = korvane::exports::read_session_file(session_path());
    if (!text || kv_model::lossy_utf8(*text) != *text) __builtin_trap();
  }
  return 0;
}
