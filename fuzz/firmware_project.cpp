// Circuits made from the input, with a board name and brief texts of the
// input's choosing, through the whole starter firmware tree: no crash; paths
// relative, without "..", unique ignoring case and sorted; every C, CMake and
// Python file printable ASCII with LF line ends; no "*/" or "??" inside a
// comment body; the MicroPython docstrings hold no unescaped quote or
// backslash; every name written as code is an identifier.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "firmware_circuit.hpp"
#include "kv-firmware/project.hpp"
#include "kv-model/design.hpp"
#include "kv-model/text.hpp"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

bool is_identifier(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s) {
    if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return true;
}

std::string_view name_before(std::string_view line, std::string_view start, std::string_view end) {
  const auto rest = line.substr(start.size());
  return rest.substr(0, rest.find(end));
}

void check_c(const std::string& text) {
  std::istringstream lines(text);
  bool in_block = false;
  for (std::string line; std::getline(lines, line);) {
    if (line == "/*") {
      in_block = true;
      continue;
    }
    if (in_block) {
      if (line == " */") {
        in_block = false;
        continue;
      }
      require(line.starts_with(" *"));
      require(line.find("*/") == std::string::npos && line.find("??") == std::string::npos);
      continue;
    }
    if (line.starts_with("//")) {
      require(line.find("*/") == std::string::npos && line.find("??") == std::string::npos);
      require(!line.ends_with("\\"));
    } else if (line.starts_with("#define ")) {
      // A function-like macro's name ends at its parameter list.
      const auto name = name_before(line, "#define ", " ");
      require(is_identifier(name.substr(0, name.find('('))));
    } else if (line.starts_with("constexpr ")) {
      const auto rest = std::string_view(line).substr(line.find(' ', 10) + 1);
      require(is_identifier(rest.substr(0, rest.find(' '))));
    }
  }
  require(!in_block);
}

// Inside a docstring every quote and backslash is escaped.
void check_docstring_body(std::string_view body) {
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\\') {
      require(i + 1 < body.size() && (body[i + 1] == '\\' || body[i + 1] == '"'));
      ++i;
    } else {
      require(body[i] != '"');
    }
  }
}

void check_python(const std::string& text) {
  require(text.starts_with("\"\"\""));
  const auto end = text.find("\n\"\"\"\n");
  require(end != std::string::npos);
  check_docstring_body(std::string_view(text).substr(3, end - 3));
  std::istringstream lines(text.substr(end + 5));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("    \"\"\"")) {
      require(line.ends_with("\"\"\"") && line.size() >= 10);
      check_docstring_body(std::string_view(line).substr(7, line.size() - 10));
    } else if (line.starts_with("def ")) {
      require(is_identifier(name_before(line, "def ", "(")));
    } else if (line.find(" = const(") != std::string::npos) {
      require(is_identifier(line.substr(0, line.find(' '))));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 2048) return 0;
  firmware_fuzz::Input in(data, size);
  const std::string board = in.text() + in.text();
  std::vector<kv_model::BriefItem> brief;
  for (std::size_t i = in.byte() % 3; i > 0; --i) brief.push_back({"b", "CAN " + in.text(), {}});
  const auto circuit = firmware_fuzz::make_circuit(in);
  const auto project =
      kv_firmware::generate_firmware_project(circuit, firmware_fuzz::library(), {board, brief});
  std::set<std::string> seen;
  for (std::size_t i = 0; i < project.files.size(); ++i) {
    const auto& f = project.files[i];
    require(i == 0 || project.files[i - 1].path < f.path);
    require(!f.path.empty() && f.path.front() != '/' && f.path.find("..") == std::string::npos);
    require(seen.insert(kv_model::ascii_lower(f.path)).second);
    require(!f.contents.empty() && f.contents.back() == '\n');
    if (f.path.ends_with(".md")) continue;
    for (char c : f.contents) require(c == '\n' || (c >= 0x20 && c <= 0x7E));
    if (f.path.ends_with(".h") || f.path.ends_with(".c") || f.path.ends_with(".cpp") ||
        f.path.ends_with(".ino")) {
      check_c(f.contents);
    }
    if (f.path.ends_with(".py")) check_python(f.contents);
  }
  return 0;
}
