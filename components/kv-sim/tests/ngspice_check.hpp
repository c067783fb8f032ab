// Runs Debian's ngspice in batch mode on a netlist, in a scratch folder of its
// own with an empty HOME, and reports whether it took the netlist: exit 0 and
// no log line beginning "Error". Tests skip when ngspice isn't installed.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kv_sim_test {

inline bool have_ngspice() {
  return std::system("command -v ngspice >/dev/null 2>&1") == 0;
}

struct NgspiceRun {
  int exit_code = -1;
  std::string log;
  std::string raw;  // the bytes of out.raw, empty when ngspice wrote none
  bool accepted() const {
    if (exit_code != 0) return false;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("Error")) return false;
    }
    return true;
  }
};

inline NgspiceRun run_ngspice(const std::string& netlist, const std::string& tag) {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / ("kv-sim-test-" + tag + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "home");
  std::ofstream(dir / ".spiceinit") << "* Korvane: binary results\nset filetype=binary\n";
  std::ofstream(dir / "circuit.cir", std::ios::binary) << netlist;
  const std::string cmd = "cd '" + dir.string() + "' && env -u SPICE_LIB_DIR HOME='" +
                          (dir / "home").string() +
                          "' ngspice -b -r out.raw -o out.log circuit.cir >/dev/null 2>&1";
  NgspiceRun run;
  const int status = std::system(cmd.c_str());
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream log(dir / "out.log");
  std::stringstream text;
  text << log.rdbuf();
  run.log = text.str();
  std::ifstream raw(dir / "out.raw", std::ios::binary);
  std::stringstream bytes;
  bytes << raw.rdbuf();
  run.raw = bytes.str();
  fs::remove_all(dir);
  return run;
}

}  // namespace kv_sim_test
