// Any JSON as a part draft for the wizard's check and save (into a library folder of its
// own) and as the query of the library search. Never a crash; removing nulls twice
// changes nothing; the check answers its six members with "ready" true only without an
// error issue; a saved part's file reads back as a part with the id the save answered.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "desktop/desktop.hpp"
#include "kv-json/parse.hpp"
#include "kv-library/part.hpp"
#include "library/commands.hpp"
#include "library/search.hpp"
#include "platform/runtime.hpp"
#include "shell/app.hpp"
#include "wizard/wizard.hpp"

namespace {

namespace fs = std::filesystem;
using namespace korvane;

struct Program {
  fs::path dir = fs::temp_directory_path() / ("korvane-fuzz-wizard-" + std::to_string(::getpid()));
  Runtime runtime{RuntimeOptions{.worker_threads = 1, .blocking = {}}};
  AppHandle app = std::make_shared<App>(build_app_config(), runtime);
  std::shared_ptr<Desktop> desktop;

  Program() {
    fs::remove_all(dir);
    fs::create_directories(dir / "projects");
    desktop = std::make_shared<Desktop>(app, dir, Settings{}, UniqueFd());
  }
};

Program& program() {
  static Program* instance = [] {
    auto* made = new Program();  // never torn down: workers may still be parked
    // The data folder goes with the process all the same.
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(
          fs::temp_directory_path() / ("korvane-fuzz-wizard-" + std::to_string(::getpid())), ec);
    });
    return made;
  }();
  return *instance;
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void check_draft(Desktop& desktop, const kv_json::Value& value) {
  const kv_json::Value once = wizard::strip_nulls(value);
  if (wizard::strip_nulls(once) != once) __builtin_trap();

  const kv_json::Value check = wizard::check_part_draft(desktop, value);
  const kv_json::Value* issues = check.find("issues");
  const kv_json::Value* ready = check.find("ready");
  if (!check.is_object() || check.object().size() != 6 || issues == nullptr ||
      !issues->is_array() || ready == nullptr || !ready->is_bool()) {
    __builtin_trap();
  }
  bool errors = false;
  for (const kv_json::Value& issue : issues->array()) {
    errors = errors || issue.find("severity")->string() == "error";
  }
  if (ready->as_bool() == errors) __builtin_trap();

  // Written without the reload a save ends with: loading the library again for every
  // saved input would leave the fuzzer little time for anything else.
  auto saved = wizard::write_part_draft(desktop, value);
  if (!saved) {
    if (!saved.error().find("message") || !saved.error().find("issues")) __builtin_trap();
    return;
  }
  const fs::path file = desktop.data_dir / "library" / saved->find("file")->string();
  auto back = kv_library::parse_part_json(read_file(file));
  if (!back || back->id != saved->find("id")->string()) __builtin_trap();
  // Keeps the folder small; the loaded library never held the part.
  fs::remove(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value =
      kv_json::parse_json_value(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  Desktop& desktop = *program().desktop;
  check_draft(desktop, *value);
  if (auto query = read_library_query(*value)) {
    const auto rows = library_search(*desktop.library(), *query, nullptr, COMMAND_SEARCH);
    if (rows.size() > effective_limit(query->limit, COMMAND_SEARCH)) __builtin_trap();
    (void)asks_for_catalog(*query);
  }
  return 0;
}
