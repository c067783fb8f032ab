// A small program that the process tests start as a child.
//
//   list-fds               print the open descriptors, one a line
//   spawn-sleeper          start `sleep 60` as a child that dies with us, print its pid,
//                          then sleep until killed
//   echo-env NAME          print the value of an environment variable
//   cat                    copy standard input to standard output
// Anything else exits 64.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "kv-process/process.hpp"

namespace {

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
  kv_process::ProcessLauncher launcher;
  kv_process::ProcessSpec spec;
  spec.program = "sleep";
  spec.args = {"60"};
  spec.out = kv_process::Stdio::null;
  spec.err = kv_process::Stdio::null;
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
