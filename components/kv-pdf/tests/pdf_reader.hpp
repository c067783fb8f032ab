// Test helpers: the objects of a file this writer made, their inflated streams,
// and the independent readers (qpdf, poppler-utils) run on a saved copy.
#pragma once

#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace kv_pdf::testing {

inline std::string as_text(const std::vector<std::uint8_t>& b) {
  return {b.begin(), b.end()};
}

// Object number -> the text between "n 0 obj\n" and "\nendobj".
inline std::map<int, std::string> pdf_objects(const std::string& file) {
  std::map<int, std::string> out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t obj = file.find(" 0 obj\n", at);
    if (obj == std::string::npos) break;
    std::size_t start = file.rfind('\n', obj);
    start = start == std::string::npos ? 0 : start + 1;
    const int n = std::stoi(file.substr(start, obj - start));
    const std::size_t body = obj + 7;
    const std::size_t end = file.find("\nendobj\n", body);
    out[n] = file.substr(body, end - body);
    at = end;
  }
  return out;
}

inline std::string inflate_text(const std::string& data) {
  std::string out(data.size() * 20 + 1024, '\0');
  for (;;) {
    uLongf size = out.size();
    const int r = uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                             reinterpret_cast<const Bytef*>(data.data()), data.size());
    if (r == Z_BUF_ERROR) {
      out.resize(out.size() * 4);
      continue;
    }
    if (r != Z_OK) return "<inflate failed>";
    out.resize(size);
    return out;
  }
}

// The inflated data of a stream object's body.
inline std::string stream_of(const std::string& body) {
  const std::size_t s = body.find(">>\nstream\n");
  const std::size_t e = body.rfind("\nendstream");
  if (s == std::string::npos || e == std::string::npos) return "<no stream>";
  return inflate_text(body.substr(s + 10, e - s - 10));
}

struct Run {
  int status = -1;
  std::string output;
};

inline Run run_command(const std::string& command) {
  Run r;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
  r.status = pclose(p);
  return r;
}

// Saves the bytes under a per-test name in the temporary folder.
inline std::string save_pdf(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("kv-pdf-test-" + std::to_string(::getpid()) + "-" + name + ".pdf");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

}  // namespace kv_pdf::testing
