#pragma once

// Shared by the datasheet tests: the PDFs written at test time, a way to run the real
// PDF reader child with a job, and a loopback HTTPS host with its own certificate.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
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

// A loopback helper script that prints the port it listens on; it is killed with its
// group when the test ends.
class LoopbackHelper {
 public:
  explicit LoopbackHelper(std::vector<std::string> args) {
    korvane::ProcessSpec spec;
    spec.program = "python3";
    spec.args = std::move(args);
    spec.out = korvane::Stdio::pipe;
    spec.err = korvane::Stdio::null;
    auto child = launcher_.spawn(spec);
    if (!child) return;
    child_.emplace(std::move(*child));
    std::string line;
    char c;
    while (::read(child_->stdout_pipe().get(), &c, 1) == 1 && c != '\n') line.push_back(c);
    port_ = std::atoi(line.c_str());
  }
  int port() const { return port_; }

 private:
  korvane::ProcessLauncher launcher_;
  std::optional<korvane::Child> child_;
  int port_ = 0;
};

// A throwaway certificate authority and a loopback HTTPS server with scripted answers;
// with `stall_last` the last answer's connection then stays open and silent.
class HttpsFake {
 public:
  explicit HttpsFake(const std::vector<std::string>& answers, bool stall_last = false) {
    const std::string d = dir_.path().string();
    const std::string make =
        "cd " + d + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 1 "
        "-subj /CN=KorvaneTestCA >/dev/null 2>&1 && openssl req -newkey rsa:2048 -nodes -keyout server.key "
        "-out server.csr -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1 && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 1 "
        "-copy_extensions copy >/dev/null 2>&1";
    ok_ = std::system(make.c_str()) == 0;
    std::vector<std::string> args = {KV_TEST_DATA_DIR "/https_fake.py", d + "/server.pem", d + "/server.key",
                                      d + "/log"};
    for (std::size_t i = 0; i < answers.size(); ++i) {
      std::string path = d + "/answer" + std::to_string(i);
      if (stall_last && i + 1 == answers.size()) path += ".stall";
      std::ofstream(path, std::ios::binary) << answers[i];
      args.push_back(path);
    }
    server_.emplace(std::move(args));
    ok_ = ok_ && server_->port() > 0;
  }
  bool ok() const { return ok_; }
  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(server_->port()) + path;
  }
  std::string ca() const { return (dir_.path() / "ca.pem").string(); }
  std::string log() const {
    std::ifstream in(dir_.path() / "log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  TempDir dir_;
  std::optional<LoopbackHelper> server_;
  bool ok_ = false;
};

inline std::string http_answer(const std::string& status, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\n" + headers + "Connection: close\r\n\r\n" + body;
}

}  // namespace korvane::testing
