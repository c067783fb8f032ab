// Building "kicad-index.bin" from KiCad's symbol and footprint folders: every
// symbol whose conversion succeeds (after its `extends` is resolved) and every
// footprint whose conversion succeeds, libraries and entries in byte order,
// records in chunks of one library and kind. The same folders give the same
// bytes on every run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "kv-kicad/index/mod.hpp"

namespace kv_kicad {

struct KicadIndexSources {
  std::filesystem::path symbols;     // holds the ".kicad_sym" files
  std::filesystem::path footprints;  // holds the ".pretty" folders
  std::string kicad_version;         // "6.0.10"
  std::vector<std::string> sources;  // the packages the files come from
  std::string license_text;          // the libraries' licence, with its exception
  unsigned threads = 4;
};

struct KicadIndexBuild {
  std::string bytes;  // the file
  std::uint64_t symbols = 0;
  std::uint64_t footprints = 0;
  std::uint64_t chunks = 0;
  // "Library:Name: reason" of each entry left out, in input order.
  std::vector<std::string> left_out;
};

// At most this many records share a chunk.
inline constexpr std::size_t KICAD_INDEX_CHUNK_RECORDS = 64;

KicadResult<KicadIndexBuild> build_kicad_index(const KicadIndexSources& sources);

// The licence exception as the Debian copyright file states it: the quoted
// paragraph of its first Comment.
std::string licence_exception_from_copyright(std::string_view text);

}  // namespace kv_kicad
