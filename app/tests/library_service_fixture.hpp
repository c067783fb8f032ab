#pragma once

// A user library folder for the library service tests: user parts (one saved under a
// "kicad:" id, with its datasheet on "http://") and a user block, loaded over the
// built-in library into a state that shares the given KiCad holder.

#include <fstream>
#include <memory>
#include <string>

#include "library/kicad.hpp"
#include "library/library.hpp"
#include "temp_dir.hpp"

namespace korvane::testing {

// A two-pin resistor of that id and name; `extra` adds members (",\"datasheet\":...").
inline std::string user_resistor(const std::string& id, const std::string& name,
                                 const std::string& extra = "", bool with_value = true) {
  return R"({"id":")" + id + R"(","name":")" + name +
         R"(","description":"A resistor for the service tests.",)"
         R"("category":"passive","keywords":["resistor"],"reference":"R",)" +
         std::string(with_value ? R"("value":{"label":"Resistance","unit":"ohm"},)" : "") +
         R"("pins":[{"number":"1","name":"1","type":"passive"},)"
         R"({"number":"2","name":"2","type":"passive"}],)"
         R"("packages":[{"name":"0603","footprint":{"generator":"chip",)"
         R"("params":{"size":"0603","kind":"resistor"}}}],)"
         R"("provenance":{"sources":[],"notes":["A test part."]},"verification":"unverified")" +
         extra + "}";
}

inline void write_file(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

struct UserLibrary {
  TempDir dir;
  SharedLibrary state;

  explicit UserLibrary(std::shared_ptr<KicadLibraries> kicad) {
    const auto root = dir.path() / "library";
    write_file(root / "parts" / "zz-sourced.json",
               user_resistor("zz-sourced", "Zorbly sourced resistor",
                             R"(,"sourcing":{"lcsc":[{"number":"C999001"}]})", false));
    write_file(root / "parts" / "user-kicad-r.json",
               user_resistor("kicad:Device:R", "Saved KiCad resistor",
                             R"(,"datasheet":"http://example.com/r.pdf")"));
    state = load_library_state(root, kicad ? std::move(kicad) : std::make_shared<KicadLibraries>());
  }
};

}  // namespace korvane::testing
