// A small program that the process and crash tests start as a child.
//
//   write-loop PATH SIZE   rewrite PATH atomically with SIZE bytes of one letter, the
//                          letter changing every round, until killed; prints "w"
//                          after the first complete write
//   list-fds               print the open descriptors, one a line
//   spawn-sleeper          start `sleep 60` as a child that dies with us, print its pid,
//                          then sleep until killed
//   echo-env NAME          print the value of an environment variable
//   cat                    copy standard input to standard output
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "platform/process.hpp"
#include "store/files.hpp"

namespace {

int write_loop(const char* path, const char* size_text) {
  const std::size_t size = std::strtoull(size_text, nullptr, 10);
  for (unsigned round = 0;; ++round) {
    const std::string content(size, static_cast<char>('A' + round % 26));
    if (!korvane::write_file_atomic(path, content)) return 2;
    if (round == 0) {
      // Tells the test that writing is under way.
      std::fputs("w\n", stdout);
      std::fflush(stdout);
    }
  }
}

int list_fds() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return 2;
  const int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    if (std::atoi(entry->d_name) == own) continue;
    std::printf("%s\n", entry->d_name);
  }
  ::closedir(dir);
  return 0;
}

int spawn_sleeper() {
  korvane::ProcessLauncher launcher;
  korvane::ProcessSpec spec;
  spec.program = "sleep";
  spec.args = {"60"};
  spec.out = korvane::Stdio::null;
  spec.err = korvane::Stdio::null;
  auto child = launcher.spawn(spec);
  if (!child) return 2;
  std::printf("%d\n", static_cast<int>(child->pid()));
  std::fflush(stdout);
  ::pause();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "write-loop" && argc == 4) return write_loop(argv[2], argv[3]);
  if (mode == "list-fds") return list_fds();
  if (mode == "spawn-sleeper") return spawn_sleeper();
  if (mode == "echo-env" && argc == 3) {
    const char* value = std::getenv(argv[2]);
    std::printf("%s", value != nullptr ? value : "<unset>");
    return 0;
  }
  if (mode == "cat") {
    std::cout << std::cin.rdbuf();
    return 0;
  }
  return 64;
}
