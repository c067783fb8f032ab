// Independent readers the kv-fab tests run over written text: a python script given the
// text in a temporary file, and the rows python's csv module finds in a bill of
// materials or placement file.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kv_fab::testing {

using Rows = std::vector<std::vector<std::string>>;

// What the script prints for the text; the script's name when it failed printing nothing.
inline std::string run_script(const std::string& script, const std::string& text) {
  static int counter = 0;
  const auto path = std::filesystem::temp_directory_path() /
                    ("kv-fab-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  { std::ofstream(path, std::ios::binary) << text; }
  const std::string command = "python3 " + script + " '" + path.string() + "'";
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "could not run " + script;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  std::filesystem::remove(path);
  if (status != 0 && out.empty()) out = script + " failed";
  return out;
}

// The rows python's csv reader finds in the text (the script separates fields by 0x1f
// and rows by 0x1e).
inline Rows csv_rows(const std::string& text) {
  const std::string out = run_script(KV_TEST_DATA_DIR "/csv_rows.py", text);
  Rows rows;
  std::size_t at = 0;
  for (std::size_t end; (end = out.find('\x1e', at)) != std::string::npos; at = end + 1) {
    std::vector<std::string> row;
    const std::string line = out.substr(at, end - at);
    std::size_t from = 0;
    for (std::size_t sep; (sep = line.find('\x1f', from)) != std::string::npos; from = sep + 1)
      row.push_back(line.substr(from, sep - from));
    row.push_back(line.substr(from));
    rows.push_back(row);
  }
  return rows;
}

}  // namespace kv_fab::testing
