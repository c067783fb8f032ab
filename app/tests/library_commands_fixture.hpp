#pragma once

// The program with the library and part draft commands over a data folder whose user
// library holds a plain user part, a family file of two parts and a datasheet named by
// its hash; and a page connected to /events.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "library/commands.hpp"
#include "library_service_fixture.hpp"
#include "program_fixture.hpp"
#include "wizard/commands.hpp"

namespace korvane::testing {

inline constexpr std::string_view USER_PART = "user:my-res";
inline constexpr std::string_view FAMILY_PART = "user:fam-2";
// A hash in upper case: the stored file's name uses its first 24 digits in lower case.
inline constexpr std::string_view DATASHEET_HASH =
    "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
inline constexpr std::string_view DATASHEET_FILE = "dsabcdef0123456789abcdef01.pdf";

struct LibraryProgram : InProcessProgram {
  explicit LibraryProgram(unsigned workers = 2) : InProcessProgram(workers) {
    register_library_commands(shell.dispatcher);
    register_wizard_commands(shell.dispatcher);
    const auto root = dir.path() / "library";
    write_file(root / "parts" / "my-res.json",
               user_resistor(std::string(USER_PART), "My resistor",
                             R"(,"provenance":{"sources":[{"title":"Its datasheet","sha256":")" +
                                 std::string(DATASHEET_HASH) + R"("}],"notes":["A test part."]})"));
    write_file(root / "parts" / "family.json", user_resistor("user:fam-{n}", "Family resistor {n}",
                                                             R"(,"family":{"from":2,"to":3})"));
    write_file(root / "datasheets" / std::string(DATASHEET_FILE), "%PDF-1.4\n");
  }

  std::filesystem::path library_root() const { return dir.path() / "library"; }
};

// Sets an environment variable for one test and puts the old value back.
struct EnvVar {
  std::string name;
  std::optional<std::string> old;
  EnvVar(std::string n, const std::optional<std::string>& value) : name(std::move(n)) {
    if (const char* was = std::getenv(name.c_str())) old = was;
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  ~EnvVar() {
    if (old) {
      ::setenv(name.c_str(), old->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;
};

// A page on /events, connected once the server delivers to it: the probe event it was
// sent is read off.
inline std::unique_ptr<EventClient> connected_page(const InProcessProgram& program) {
  auto page = std::make_unique<EventClient>(program.server->port(), program.headers());
  if (page->status() != 101) return nullptr;
  for (int i = 0; i < 1000 && !program.shell.app->emit("probe", "{}"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (page->read() != R"({"event":"probe","payload":{}})") return nullptr;
  return page;
}

inline constexpr std::string_view LIBRARY_CHANGED = R"({"event":"library-changed","payload":{}})";
inline constexpr std::string_view SENTINEL = R"({"event":"sentinel","payload":{}})";

}  // namespace korvane::testing
