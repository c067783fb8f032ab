#pragma once

// The KiCad index built from Debian's KiCad libraries, opened once for the library
// service tests; none when this build has no index.

#include <memory>

#include "library/kicad.hpp"

namespace korvane::testing {

inline std::shared_ptr<KicadLibraries> kicad_with_index() {
#ifdef KV_KICAD_INDEX_FILE
  static const std::shared_ptr<KicadLibraries> kicad = [] {
    auto holder = std::make_shared<KicadLibraries>(std::filesystem::path(KV_KICAD_INDEX_FILE));
    holder->open_index();
    return holder;
  }();
  return kicad;
#else
  return nullptr;
#endif
}

}  // namespace korvane::testing
