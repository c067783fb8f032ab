// The library parts a KiCad import makes of footprints, and what they carry
// along: the 3D model files to write beside them.
//
//   ModelStore store;
//   keep_model(store, footprint, project_folder, notes);
//   // footprint.model->path is now "models/sw-1a2b3c4d.step", or the model
//   // was dropped with a note; store.models lists the files to copy.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kv-kicad/import/names.hpp"
#include "kv-kicad/notes.hpp"
#include "kv-kicad/sexpr/items.hpp"
#include "kv-kicad/symbol/symbol.hpp"
#include "kv-kicad/parts/parts.hpp"
#include "kv-library/library.hpp"
#include "kv-library/part.hpp"
#include "kv-library/part_check.hpp"
#include "kv-library/footprint/footprint.hpp"

namespace kv_kicad {

// One model file may have at most this many bytes, all of one import at most
// MODELS_MAX_BYTES.
inline constexpr std::uint64_t MODEL_MAX_BYTES = 67'108'864;
inline constexpr std::uint64_t MODELS_MAX_BYTES = 536'870'912;

// The model files gathered so far.
struct ModelStore {
  std::vector<std::pair<std::string, std::filesystem::path>> models;  // name, canonical source
  std::unordered_map<std::string, std::string> model_names;  // canonical source -> name
  std::uint64_t model_bytes = 0;  // sizes of the files read
};

// A KiCad path with ${NAME} and $(NAME) expanded (KIPRJMOD as `folder`, any
// other name, KiCad's own model folders too, from the process environment),
// made absolute against `folder`; or the message naming the variable.
std::expected<std::filesystem::path, std::string> expand_kicad_path(
    std::string_view text, const std::filesystem::path& folder);

// "it couldn't be read ({error})".
std::string model_read_error(const std::error_code& error);

// The footprint's model file gathered under "models/{stem}-{hash}.{ext}" and
// the footprint pointed at that name; or the model dropped with the note
// "the 3D model {path} wasn't kept: {reason}" (information when the file
// isn't there, a warning otherwise). Only regular STEP, STP and WRL files
// are kept; the same canonical file is read once.
void keep_model(ModelStore& store, kv_library::Footprint& footprint,
                const std::filesystem::path& folder, std::vector<KicadNote>& notes);

// ---- Sourcing fields of a component ----

// A component's fields by name, in name order.
using KicadFields = std::map<std::string, std::string, std::less<>>;

// The first `count` characters of the text (whole UTF-8 sequences).
std::string take_chars_kicad(std::string_view text, std::size_t count);

// The text of the first name in `names` that a field has (names compared
// with ASCII case ignored, exactly otherwise), trimmed; a blank or "~" text
// moves on to the next name.
std::optional<std::string> field_value(const KicadFields* fields,
                                       std::span<const std::string_view> names);

struct FieldSourcing {
  std::optional<std::string> lcsc;  // "C" and 1 to 9 digits, upper-cased
  std::optional<std::string> mpn;   // at most 60 characters
  std::optional<std::string> manufacturer;
  friend bool operator==(const FieldSourcing&, const FieldSourcing&) = default;
};
FieldSourcing symbol_sourcing(const KicadFields* fields);

// ---- Which library part a footprint of a KiCad project takes ----

// One footprint of an imported project, borrowed for the call.
struct PartSource {
  std::string_view reference;                  // "R12"
  const kv_library::Footprint* footprint = nullptr;  // as converted
  std::string_view footprint_id;               // "Library:Name"
  std::span<const std::string> footprint_notes;
  std::string_view origin;
  const KicadSymbol* symbol = nullptr;         // the schematic's symbol, if any
  std::optional<std::string_view> lib_id;
  const KicadFields* fields = nullptr;
  std::optional<std::string_view> value;
  bool on_board = true;  // false: a component of the schematic only
};

struct PartChoice {
  std::string part;
  std::optional<std::string> package;  // only for a curated part of several packages
  std::optional<std::string> value;
  std::optional<std::string> lcsc;
  std::optional<std::string> mpn;
  std::optional<std::string> manufacturer;
  std::set<std::string, std::less<>> pins;
  kv_library::Point offset{0.0, 0.0};  // mm
  double rotation = 0;                 // degrees: 0, 90, 180 or 270
  PartOrigin made_from = PartOrigin::curated;  // import/names.hpp
  friend bool operator==(const PartChoice&, const PartChoice&) = default;
};

// The places of a footprint's pads: the mean centre of each pad number, or,
// when no pad has a number, "#0", "#1", ... over the centres sorted by x
// then y (IEEE total order). Keys in byte order.
std::map<std::string, KicadPoint, std::less<>> pad_groups(std::span<const kv_library::Pad> pads);

// How a package lies on a footprint.
struct PackagePlacement {
  double rotation = 0;  // 0, 90, 180 or 270
  kv_library::Point offset{0.0, 0.0};
  friend bool operator==(const PackagePlacement&, const PackagePlacement&) = default;
};

// Whether the package's footprint can stand in for the board's: the same
// pad groups within a mean deviation of 0.25 mm at the first best quarter
// turn; on the board also no keep-outs, the same pads (number, type, shape,
// place, size and drill within 0.005 mm) and the package's courtyard inside
// the board's (within 0.005 mm). Footprints without pads lie at (0, 0).
std::optional<PackagePlacement> fit_footprint(const kv_library::Footprint& board,
                                              const kv_library::Footprint& package,
                                              bool on_board);

// The choice of a library part's resolved package for the footprint, with
// the sourcing texts of its fields; none when it doesn't fit.
std::optional<PartChoice> fit_package(const kv_library::Part& part,
                                      const kv_library::Resolved& package,
                                      const PartSource& source, std::optional<std::string> value);

// ---- Parts made of a footprint alone ----

// A part whose pins are the footprint's pads (all passive): mounting holes,
// fiducials and single-pad test points, and footprints without pad numbers,
// are mechanical parts with the matching standard symbol; the reference is
// the designator's leading capitals (at most four, else "U"); without an id
// the id is the footprint's name and the hash of its compact JSON text.
kv_library::Part part_from_pads(kv_library::Footprint footprint, std::string_view footprint_id,
                                std::string_view reference, std::optional<std::string> id,
                                const KicadSource& source, std::span<const std::string> notes);

// The library import's part of a footprint no symbol uses: `part_from_pads`
// with the footprint's key, the reference prefix and the id, its source the
// origin text.
kv_library::Part build_footprint_part(kv_library::Footprint footprint, std::string_view key,
                                      std::string_view prefix, std::string id,
                                      std::optional<std::string_view> origin,
                                      std::span<const std::string> notes);

// ---- The store of parts made during an import ----

struct MadePart {
  std::string id;
  std::string source;  // the symbol's lib id, or the footprint id of a part made from pads
  std::string file;    // "parts/{id, file-safe}.json"
  std::string json;    // ends in one line feed
  kv_library::Verification verification = kv_library::Verification::unverified;
  friend bool operator==(const MadePart&, const MadePart&) = default;
};

// "parts/" + the id with every byte other than an ASCII letter or digit,
// "+", "-", "." or "_" written "-" + ".json".
std::string part_file_name(std::string_view id);

// "line {line}: {message}", or the message.
std::string kicad_error_text(const KicadError& error);

// The parts made for one import, each stored once under its id, and the 3D
// model files they need.
struct PartStore {
  std::map<std::string, MadePart, std::less<>> made;
  ModelStore models;

  // The part checked (it must resolve a package) and stored unless its id
  // is there already (the first one stays); the choice points at it with
  // the pins of its first package.
  std::expected<PartChoice, std::string> add_part(std::string id, std::string source,
                                                  const kv_library::Part& part, PartOrigin origin,
                                                  const kv_library::InterfaceLookup& lookup);

  struct Finished {
    std::vector<MadePart> parts;                                        // in id order
    std::vector<std::pair<std::string, std::filesystem::path>> models;  // by name
  };
  Finished finish() &&;
};

// ---- The lookup tables of a project import ----

class KicadIndex;

// What the part choice of one project import consults and fills: the made
// parts and models (PartStore), and the curated parts of the library by the
// search keys of their names, ids and part numbers (parts without a value)
// and, for connectors and mechanical parts, by the lower-cased footprint
// names and aliases of their packages ("Lib:" cut off), each list in id
// order. Parts of the user's own library are not looked up here.
struct PartImportContext : PartStore {
  std::filesystem::path folder;
  const kv_library::Library* library = nullptr;
  const KicadIndex* index = nullptr;
  std::unordered_map<std::string, std::vector<const kv_library::LibraryPart*>> parts_by_key;
  std::unordered_map<std::string, std::vector<std::pair<const kv_library::LibraryPart*, std::string>>>
      parts_by_footprint;

  static PartImportContext make(const kv_library::Library& library, const KicadIndex* index,
                                std::filesystem::path folder);
};

// The library part one footprint of a KiCad project uses, tried in order: a
// generic passive with its value, a curated part by search key, a curated
// connector or mechanical part by footprint name, KiCad's part (or a new
// one of KiCad's symbol and footprint) from the index, a new part of the
// project's symbol and footprint, a part made of the pads. Made parts go
// into the context's store; what goes wrong on the way becomes a warning.
std::expected<PartChoice, std::string> build_kicad_part(PartImportContext& context,
                                                        const PartSource& source,
                                                        std::vector<KicadNote>& notes);

}  // namespace kv_kicad
