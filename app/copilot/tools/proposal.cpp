#include "copilot/tools/proposal.hpp"

#include "kv-json/error.hpp"

#include "kv-json/record_io.hpp"
#include "kv-library/wizard/draft.hpp"
#include "kv-library/wizard/validate.hpp"
#include "library/library.hpp"

namespace korvane {

namespace {

using kv_json::Array;
using kv_json::Object;
using kv_json::Value;

constexpr std::string_view NOT_THE_SCHEMA =
    "The proposal doesn't follow the schema: fix it where `path` says, and propose again.";
constexpr std::string_view SHOWN_TO_THE_WIZARD =
    "The wizard will show this proposal. Fix the warnings the datasheet settles with another "
    "proposal; then finish with a short reply naming what the user should check.";
constexpr std::string_view FIX_THE_ERRORS =
    "Fix these errors (a `fix` is the edit that would) and propose again.";

}  // namespace

ProposalAnswer propose_part_answer(const kv_json::Value& arguments, const LibraryState& library) {
  ProposalAnswer out;
  // The draft reader also takes an array as the fields in order (the library's own array
  // form); a tool's arguments are an object, so anything else doesn't follow the schema.
  auto draft = arguments.is_array()
                   ? std::expected<kv_library::DraftPart, kv_library::Issue>(std::unexpect,
                         kv_library::Issue::make(kv_library::Severity::error, "parse", "",
                                                 kv_json::invalid_type("sequence", "struct DraftPart")))
                   : kv_library::parse_draft(arguments);
  if (!draft) {
    Array errors;
    errors.push_back(kv_library::issue_to_value(draft.error()));
    out.answer.insert("ok", Value(false));
    out.answer.insert("errors", Value(std::move(errors)));
    out.answer.insert("next", Value(NOT_THE_SCHEMA));
    return out;
  }
  std::vector<kv_library::Issue> issues;
  {
    auto read = library.read_library();
    issues = kv_library::draft_issues(*draft, *read);
  }
  Array errors;
  Array warnings;
  for (const auto& issue : issues) {
    if (issue.severity == kv_library::Severity::error) {
      errors.push_back(kv_library::issue_to_value(issue));
    } else if (warnings.size() < PROPOSAL_WARNINGS_SHOWN) {
      warnings.push_back(kv_library::issue_to_value(issue));
    }
  }
  const bool clean = errors.empty();
  out.answer.insert("ok", Value(true));
  out.answer.insert("pins", Value(draft->pins.size()));
  out.answer.insert("packages", Value(draft->packages.size()));
  out.answer.insert("errors", Value(std::move(errors)));
  out.answer.insert("warnings", Value(std::move(warnings)));
  out.answer.insert("next", Value(clean ? SHOWN_TO_THE_WIZARD : FIX_THE_ERRORS));
  out.proposal = kv_json::to_json_value(*draft);
  return out;
}

bool proposal_succeeded(const kv_json::Object& answer) {
  const Value* ok = answer.find("ok");
  return ok != nullptr && ok->is_bool() && ok->as_bool();
}

}  // namespace korvane
