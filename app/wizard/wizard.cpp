// The part wizard. Every step reads the shared library under its read lock, held for the
// whole check or save so that a reload can't swap it between the checks and the write;
// a save lets go of it before it reloads.

#include "wizard/wizard.hpp"

#include <algorithm>
#include <set>

#include "brannox-ai/failure/failure.hpp"
#include "desktop/desktop.hpp"
#include "kv-json/record_io.hpp"
#include "kv-library/layout.hpp"
#include "kv-library/names.hpp"
#include "kv-library/user_parts.hpp"
#include "kv-library/wizard/schema.hpp"
#include "kv-library/wizard/validate.hpp"
#include "library/commands.hpp"
#include "library/previews.hpp"
#include "library/views.hpp"

namespace korvane::wizard {

namespace {

using kv_json::Array;
using kv_json::Object;
using kv_json::Value;

constexpr std::string_view FAMILY_PART =
    "` is one of a family of parts in your library folder: edit its family file instead.";
constexpr std::string_view UNNAMED_PART = "The part";

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

Value issues_value(const std::vector<kv_library::Issue>& issues) {
  Array out;
  out.reserve(issues.size());
  for (const kv_library::Issue& issue : issues) out.push_back(kv_library::issue_to_value(issue));
  return out;
}

std::size_t error_count(const std::vector<kv_library::Issue>& issues) {
  return static_cast<std::size_t>(std::ranges::count_if(issues, [](const kv_library::Issue& i) {
    return i.severity == kv_library::Severity::error;
  }));
}

// The package previews' view of the draft's packages.
std::vector<DraftPackage> preview_packages(const kv_library::DraftPart& draft) {
  std::vector<DraftPackage> out;
  out.reserve(draft.packages.size());
  for (const kv_library::DraftPackage& p : draft.packages) {
    out.push_back({p.name, p.description, p.footprint});
  }
  return out;
}

std::vector<std::string> draft_pin_numbers(const kv_library::DraftPart& draft) {
  std::vector<std::string> out;
  for (const kv_library::DraftPin& pin : draft.pins) {
    if (pin.number) out.push_back(*pin.number);
  }
  return out;
}

// The saved part's own symbol: its default package's (else its first package's), from
// the packages the draft check built.
std::optional<kv_library::Symbol> exact_symbol(const kv_library::Part& part,
                                               const std::vector<kv_library::Resolved>& resolved) {
  if (part.packages.empty() || resolved.empty()) return std::nullopt;
  auto chosen = part.package(std::nullopt);
  const kv_library::Resolved* pick = &resolved.front();
  if (chosen) {
    for (const kv_library::Resolved& r : resolved) {
      if (r.name == (*chosen)->name) {
        pick = &r;
        break;
      }
    }
  }
  return pick->symbol;
}

// A symbol laid out from the draft's pins (each number once), with the draft's layout
// and, failing that, without it; none without pins or when both fail.
std::optional<kv_library::Symbol> approximate_symbol(const kv_library::DraftPart& draft) {
  std::vector<kv_library::Pin> pins;
  std::set<std::string> seen;
  for (const kv_library::DraftPin& row : draft.pins) {
    auto pin = kv_library::pin_from_draft_pin(row);
    if (!pin || !seen.insert(pin->number).second) continue;
    pins.push_back(std::move(*pin));
  }
  if (pins.empty()) return std::nullopt;
  const std::string_view name = draft.name ? std::string_view(*draft.name) : UNNAMED_PART;
  std::optional<kv_library::SideLayout> layout;
  if (draft.symbol) layout = draft.symbol->layout;
  if (layout) {
    if (auto laid = kv_library::auto_symbol(pins, layout, false, name)) return std::move(*laid);
  }
  if (auto laid = kv_library::auto_symbol(pins, std::nullopt, false, name)) return std::move(*laid);
  return std::nullopt;
}

}  // namespace

Value strip_nulls(Value value) {
  return kv_library::without_nulls(std::move(value));
}

std::optional<std::string> stored_datasheet_name(std::string_view sha256) {
  if (sha256.size() != 64 || !std::ranges::all_of(sha256, is_hex_digit)) return std::nullopt;
  std::string name = "ds";
  for (char c : sha256.substr(0, 24)) {
    name += (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return name + ".pdf";
}

std::expected<Value, std::string> open_part_draft_body(Desktop& desktop, std::string_view id) {
  const SharedLibrary state = desktop.library();
  const LibraryReadGuard library = state->read_library();
  const std::filesystem::path datasheets = desktop.data_dir / "library" / "datasheets";
  auto found = library->find_part(id);
  if (!found) return std::unexpected(std::move(found.error()));
  const kv_library::LibraryPart& part = **found;
  kv_library::DraftPart draft = kv_library::draft_from_part(part.part);
  bool copy = true;
  if (id.starts_with("user:") && is_users_part(*state, id, part)) {
    if (part.family) return std::unexpected("`" + std::string(id) + std::string(FAMILY_PART));
    copy = false;
  } else {
    // Saving a copy makes a new part of the user's own under an id of its own.
    draft.id.reset();
  }
  Value datasheet;
  if (draft.datasheet && draft.datasheet->sha256) {
    if (auto name = stored_datasheet_name(*draft.datasheet->sha256)) {
      std::error_code ec;
      const std::filesystem::path file = datasheets / *name;
      if (std::filesystem::is_regular_file(file, ec)) datasheet = Value(file.string());
    }
  }
  Object out;
  out.insert("draft", draft.to_value());
  out.insert("copy", Value(copy));
  out.insert("datasheet", std::move(datasheet));
  return Value(std::move(out));
}

Value check_part_draft(Desktop& desktop, const Value& value) {
  auto draft = kv_library::parse_draft(strip_nulls(value));
  Object out;
  if (!draft) {
    out.insert("id", Value());
    out.insert("issues", issues_value({draft.error()}));
    out.insert("ready", Value(false));
    out.insert("packages", Value(Array()));
    out.insert("symbol", Value());
    out.insert("exact", Value(false));
    return out;
  }
  const SharedLibrary state = desktop.library();
  const LibraryReadGuard library = state->read_library();
  kv_library::DraftValidation checked = kv_library::validate_draft(*draft, *library);
  const bool ready = error_count(checked.issues) == 0;

  const std::vector<DraftPackage> packages = preview_packages(*draft);
  std::vector<Value> previews =
      package_previews(packages, draft->reference, draft_pin_numbers(*draft));

  std::optional<kv_library::Symbol> symbol;
  bool exact = false;
  if (ready && checked.part) {
    symbol = exact_symbol(*checked.part, checked.packages);
    exact = symbol.has_value();
  }
  if (!symbol) symbol = approximate_symbol(*draft);

  auto id = kv_library::draft_part_id(*draft);
  out.insert("id", id ? Value(*id) : Value());
  out.insert("issues", issues_value(checked.issues));
  out.insert("ready", Value(ready));
  out.insert("packages", Value(Array(std::make_move_iterator(previews.begin()),
                                     std::make_move_iterator(previews.end()))));
  out.insert("symbol", symbol ? symbol_view(*symbol) : Value());
  out.insert("exact", Value(exact));
  return out;
}

Value draft_failure(std::string_view message, const std::vector<kv_library::Issue>& issues) {
  Object out;
  out.insert("message", Value(message));
  out.insert("issues", issues_value(issues));
  return out;
}

std::string fix_before_saving(std::size_t errors) {
  if (errors == 1) return "Fix the problem the checks found before saving.";
  return "Fix the " + std::to_string(errors) + " problems the checks found before saving.";
}

std::string library_file_text(const std::filesystem::path& folder,
                              const std::filesystem::path& file) {
  auto f = file.begin();
  for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
    // A trailing separator of the folder names nothing.
    if (d->empty() && std::next(d) == folder.end()) break;
    if (f == file.end() || *f != *d) return file.string();
  }
  std::string out;
  for (; f != file.end(); ++f) {
    if (!out.empty()) out += '/';
    out += f->string();
  }
  return out;
}

std::expected<Value, Value> save_part_draft(Desktop& desktop, const Value& value) {
  auto saved = write_part_draft(desktop, value);
  // Only a written part changes the library; the library was let go before this.
  if (saved) desktop.reload_library();
  return saved;
}

std::expected<Value, Value> write_part_draft(Desktop& desktop, const Value& value) {
  auto draft = kv_library::parse_draft(strip_nulls(value));
  if (!draft) return std::unexpected(draft_failure(DRAFT_UNREADABLE, {draft.error()}));
  auto folder = desktop.library_dir();
  if (!folder) {
    return std::unexpected(
        draft_failure(std::string(NO_LIBRARY_FOLDER) + folder.error() + ".", {}));
  }
  std::string id, name, file;
  bool replaced = false;
  {
    const SharedLibrary state = desktop.library();
    const LibraryReadGuard library = state->read_library();
    auto part = kv_library::part_from_draft_today(*draft, *library);
    if (!part) {
      return std::unexpected(
          draft_failure(fix_before_saving(error_count(part.error())), part.error()));
    }
    if (auto existing = library->find_part(part->id)) {
      replaced = is_users_part(*state, part->id, **existing);
    }
    auto written = kv_library::save_user_part(*folder, *part, *library);
    if (!written) return std::unexpected(draft_failure(written.error(), {}));
    id = part->id;
    name = part->name;
    file = library_file_text(*folder, *written);
  }
  Object out;
  out.insert("id", Value(std::move(id)));
  out.insert("name", Value(std::move(name)));
  out.insert("file", Value(std::move(file)));
  out.insert("replaced", Value(replaced));
  return Value(std::move(out));
}

Value stamp_datasheet(Value draft, std::string_view file, std::string_view sha256) {
  if (!draft.is_object()) return draft;
  Object& members = draft.object();
  if (!members.contains("datasheet")) members.insert("datasheet", Value(Object()));
  Value& datasheet = *members.find("datasheet");
  if (!datasheet.is_object()) return draft;
  datasheet.object().insert("file", Value(file));
  datasheet.object().insert("sha256", Value(sha256));
  return draft;
}

std::string proposal_failure_text(bool message_only, const brannox_ai::failure::Failure& failure) {
  return message_only ? failure.message : brannox_ai::failure::format_failure(failure);
}

}  // namespace korvane::wizard
