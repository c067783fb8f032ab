// Any bytes as the root schematic of a project in a temporary folder, read
// as a netlist: refused with one sentence, or read within every limit, with
// net names the design accepts once the import's name map has cleaned them.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kv-kicad/import/names.hpp"
#include "kv-kicad/import/netlist.hpp"
#include "kv-model/ids.hpp"

namespace {

const std::filesystem::path& folder() {
  static const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                            ("kv_fuzz_kicad_schematic_" + std::to_string(::getpid()));
  return path;
}

// The folder lives for one input only: libFuzzer ends without running exit
// handlers, so nothing is left behind between inputs.
struct InputFolder {
  InputFolder() { std::filesystem::create_directories(folder()); }
  ~InputFolder() {
    std::error_code ec;
    std::filesystem::remove_all(folder(), ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const InputFolder scope;
  const auto root = folder() / "fuzz.kicad_sch";
  {
    std::ofstream out(root, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::uint64_t budget = 0;
  std::vector<kv_kicad::KicadNote> notes;
  auto netlist = kv_kicad::read_kicad_netlist(root, folder(), budget, notes);
  if (!netlist) {
    if (netlist.error().empty()) std::abort();
    return 0;
  }
  if (netlist->files.empty() || netlist->files.size() > kv_kicad::SHEET_FILE_LIMIT) std::abort();
  std::size_t pins = 0;
  kv_kicad::NetNameMap names;
  for (const auto& net : netlist->nets) {
    if (net.pins.empty() || !net.name) std::abort();
    pins += net.pins.size();
    if (!kv_model::check_net_name(names.design_name(*net.name))) std::abort();
  }
  if (pins > kv_kicad::SCHEMATIC_PIN_LIMIT) std::abort();
  for (const auto& c : netlist->components) {
    if (c.reference.empty() || c.reference.ends_with('?') || c.paths.empty()) std::abort();
  }
  return 0;
}
