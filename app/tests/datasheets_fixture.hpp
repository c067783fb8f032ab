#pragma once

// Shared by the datasheet tests: the PDFs written at test time and a way to run the real
// PDF reader child with a job.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.hpp"
#include "temp_dir.hpp"

namespace korvane::testing {

// The folder of PDFs the fixture script writes, made once per test program.
inline const std::filesystem::path& datasheet_pdfs() {
  static TempDir dir("korvane-pdfs-");
  static const bool made = [] {
    const std::string command = "python3 " KV_TEST_DATA_DIR "/make_datasheet_pdfs.py " +
                                dir.path().string();
    return std::system(command.c_str()) == 0;
  }();
  EXPECT_TRUE(made);
  return dir.path();
}

inline std::string pdf_path(const std::string& name) {
  return (datasheet_pdfs() / (name + ".pdf")).string();
}

inline korvane::ProcessLauncher& datasheet_launcher() {
  static korvane::ProcessLauncher instance;
  return instance;
}

struct ChildRun {
  std::string out;
  int code = -1;
};

// korvane --read-pdf with `input` on its standard input.
inline ChildRun run_reader_child(const std::string& input,
                                 std::vector<std::pair<std::string, std::string>> env = {}) {
  korvane::ProcessSpec spec;
  spec.program = KORVANE_BIN;
  spec.args = {"--read-pdf"};
  spec.env = std::move(env);
  korvane::RunOptions options;
  options.input = input;
  options.time_limit = std::chrono::seconds(120);
  options.output_limit = std::size_t{200} << 20;
  auto ran = korvane::run_process(datasheet_launcher(), spec, options);
  EXPECT_TRUE(ran.has_value());
  if (!ran) return {};
  return {ran->out, ran->finished.status.code.value_or(-1)};
}

inline std::string read_job_text(const std::string& path) {
  return R"({"job":"read","path":")" + path + R"("})";
}

}  // namespace korvane::testing
