#pragma once

// The schematic of a build: generated on the blocking pool, at most once per build, date
// and library, and kept in the build's `SchematicSlot` as the document's JSON text (or
// the sentence that says why there is none). "read_schematic" answers that text as it is;
// `prebuild_schematic` fills a new revision's slot in the background so the first read is
// immediate.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-library/library.hpp"
#include "kv-model/design.hpp"
#include "library/library.hpp"
#include "shell/app.hpp"
#include "store/build_view.hpp"

namespace korvane {
class Desktop;
}

namespace korvane::exports {

inline constexpr std::string_view NO_SCHEMATIC =
    "Korvane couldn't check this circuit, so it has no schematic.";

// Today's date in UTC as "YYYY-MM-DD"; a clock before 1970 gives "1970-01-01".
std::string today_iso_date();
// The UTC calendar date of a time in seconds since 1970.
std::string iso_date(std::uint64_t seconds);

// What the generation works from: the design, the build's circuit (none with
// `circuit_failed` false: still to be expanded), the date on the sheets and the slot.
struct SchematicSource {
  kv_model::Design design;
  std::shared_ptr<const kv_circuit::Circuit> circuit;
  bool circuit_failed = false;
  std::string date;
  SharedSchematicSlot slot;
};

// The schematic of a design: the circuit expanded first when none is given (its failure
// is NO_SCHEMATIC), then generated and written as JSON text. The generator throws only on
// a broken invariant of its own; that throw is the caller's.
SchematicResult schematic_of(const kv_model::Design& design, const kv_circuit::Circuit* circuit,
                             const kv_library::Library& library, std::string_view date);

// Through the source's slot: the kept result for the same date and library, or a new one
// made under the library's read lock, which the slot keeps.
SchematicResult schematic_for_build(const SchematicSource& source, const SharedLibrary& library);

// The current revision's source: its design with the cached circuit and slot, dated by
// its history entry (today when it has no time, or the project has no revision). The
// revision id comes back too (none at cursor 0). The store's sentences are the errors.
struct RevisionSchematic {
  SchematicSource source;
  std::optional<std::string> revision;
};
std::expected<RevisionSchematic, std::string> revision_schematic_source(Desktop& desktop,
                                                                        std::string_view id);

// Starts filling the revision's slot on the blocking pool; ends quietly when the
// application or its Desktop is gone, the store fails, or the project's current revision
// is no longer `revision`. Reports nothing.
void prebuild_schematic(const AppHandle& app, std::string id, std::string revision);

// How many schematics were generated in this process (a failure kept in a slot counts).
std::uint64_t schematics_made();

// "read_schematic".
void register_schematic_commands(Dispatcher& dispatcher);

}  // namespace korvane::exports
