// The answer to a proposed library part: the draft read and checked against the library,
// with what the model should do next, and the draft written back for the Part wizard
// whenever it reads.
//
//   auto [answer, proposal] = propose_part_answer(arguments, *library);
#pragma once

#include <optional>

#include "kv-json/value.hpp"

namespace korvane {

class LibraryState;

inline constexpr std::size_t PROPOSAL_WARNINGS_SHOWN = 30;

struct ProposalAnswer {
  kv_json::Object answer;
  std::optional<kv_json::Value> proposal;  // none when the draft doesn't read
};

// {"ok": false, "errors": [the parse issue], "next"} for a draft that doesn't read;
// {"ok": true, "pins", "packages", "errors", "warnings" (the first 30 warnings and infos),
// "next"} for one that does, errors or not. The library's read lock is held only for
// the check.
ProposalAnswer propose_part_answer(const kv_json::Value& arguments, const LibraryState& library);

// A proposal's answer counts as a success only when its "ok" is true.
bool proposal_succeeded(const kv_json::Object& answer);

}  // namespace korvane
