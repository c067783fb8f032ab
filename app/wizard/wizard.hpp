#pragma once

// The part wizard's work behind its commands: a library part opened as a draft, a draft
// checked (issues, each package's footprint, the symbol), and a draft saved into the
// user's library folder, which is then loaded again. No draft is kept between calls.
//
//   auto opened = open_part_draft_body(desktop, "ne555dr");   // {"draft", "copy", "datasheet"}
//   kv_json::Value check = check_part_draft(desktop, draft);  // never fails
//   auto saved = save_part_draft(desktop, draft);             // SavedPart, or the failure object

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-json/value.hpp"
#include "kv-library/wizard/draft.hpp"

namespace brannox_ai::failure {
struct Failure;
}

namespace korvane {

class Desktop;

namespace wizard {

inline constexpr std::string_view DRAFT_UNREADABLE =
    "The draft can't be read; fix the problem the checks found.";
inline constexpr std::string_view NO_LIBRARY_FOLDER = "Korvane couldn't make your library folder: ";
inline constexpr std::string_view DATASHEET_DIALOG_TITLE = "Open the part's datasheet";
inline constexpr std::string_view DATASHEET_FILTER = "Datasheets (PDF)";

// The value without object members whose value is null, at every depth; null array
// elements stay: {"a":null,"b":[null,{"c":null}]} gives {"b":[null,{}]}.
kv_json::Value strip_nulls(kv_json::Value value);

// "ds" and the first 24 digits of the hash in lower case and ".pdf", for a hash of
// exactly 64 hexadecimal digits (either case); none otherwise.
std::optional<std::string> stored_datasheet_name(std::string_view sha256);

// {"draft", "copy", "datasheet"}: a built-in or KiCad part is a copy without its id; a
// user part keeps its id; a user part of a family file is refused. "datasheet" is the
// path of the stored PDF its hash names, or null.
std::expected<kv_json::Value, std::string> open_part_draft_body(Desktop& desktop,
                                                                std::string_view id);

// {"id", "issues", "ready", "packages", "symbol", "exact"}; an unreadable draft gives its
// one issue, "ready" false, no packages and null id and symbol.
kv_json::Value check_part_draft(Desktop& desktop, const kv_json::Value& draft);

// {"message", "issues"}.
kv_json::Value draft_failure(std::string_view message,
                             const std::vector<kv_library::Issue>& issues);

// "Fix the problem the checks found before saving." for one error, else "Fix the {n}
// problems the checks found before saving.".
std::string fix_before_saving(std::size_t errors);

// {"id", "name", "file", "replaced"} once the part is written and the library reloaded
// (one "library-changed"); else the failure object, and nothing was written.
std::expected<kv_json::Value, kv_json::Value> save_part_draft(Desktop& desktop,
                                                              const kv_json::Value& draft);
// The save's steps before the reload: checked, written into the library folder and
// answered, with the loaded library left as it was.
std::expected<kv_json::Value, kv_json::Value> write_part_draft(Desktop& desktop,
                                                               const kv_json::Value& draft);

// The written file as the reply names it: relative to the library folder with "/"
// between its parts, or the whole path when it lies outside.
std::string library_file_text(const std::filesystem::path& folder,
                              const std::filesystem::path& file);

// A proposed draft with the datasheet file and hash stamped into its "datasheet" object
// (made when missing); any other shape is left as it is.
kv_json::Value stamp_datasheet(kv_json::Value draft, std::string_view file,
                               std::string_view sha256);

// What a failed part proposal shows: the failure's message unchanged when `message_only`
// is set, else the message with its detail ("message (detail)").
std::string proposal_failure_text(bool message_only, const brannox_ai::failure::Failure& failure);

}  // namespace wizard

}  // namespace korvane
