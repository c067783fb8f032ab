#pragma once

// The editor's previews: per project the newest preview request and the last finished
// preview build. Requests are ordered by (epoch, generation); a newer one cancels the
// build of the one before, and only the request holding the entry's sequence number may
// store its result. The finished build is handed to the readers and to the commit, so
// showing or committing what the user just saw needs no second build.
//
//   auto admitted = editor.begin_preview(id, epoch, generation);   // or SUPERSEDED
//   auto built = co_await build_design_async(..., admitted->token, fast);
//   auto reply = editor.finish_preview(id, admitted->sequence, outcome);
//
// Every method takes the editor's lock for a lookup, a copy or a map update only; no
// build runs and no other lock is taken while it is held.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "design/build.hpp"
#include "design/report.hpp"
#include "kv-json/record.hpp"
#include "kv-json/value.hpp"
#include "kv-model/design.hpp"
#include "platform/async_sync.hpp"

namespace korvane {

inline constexpr std::string_view SUPERSEDED = "Superseded by a newer preview.";
inline constexpr std::string_view PREVIEW_CANCELLED = "Preview cancelled.";

// A finished preview: the design asked for, its build, and the request it answered.
struct PreviewBuild {
  kv_model::Design design;
  std::shared_ptr<DesignBuild> build;
  std::uint64_t epoch = 0;
  std::uint64_t generation = 0;
};

struct PreviewEntry {
  std::optional<PreviewBuild> preview;
  std::uint64_t epoch = 0;
  std::uint64_t generation = 0;
  std::uint64_t sequence = 0;
  std::optional<CancellationToken> token;  // the running build's; none once it finished
};

struct PreviewAdmission {
  std::uint64_t sequence = 0;
  CancellationToken token;
};

// What a preview's build ended with: the design asked for and its build, or a sentence.
using PreviewOutcome = std::expected<std::pair<kv_model::Design, DesignBuild>, std::string>;

// The answer of a finished preview: the request's generation, the built design as its
// canonical JSON and the report as the front end is shown it.
struct PreviewReply {
  std::uint64_t generation = 0;
  kv_json::Value design;
  Report report;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<PreviewReply>);

// The reply of a finished build; the design writer's error list when the built design
// holds a number that cannot be written.
std::expected<PreviewReply, std::string> preview_reply(std::uint64_t generation,
                                                       const DesignBuild& build);

class Editor {
 public:
  // (sequence, token) when (epoch, generation) is newer than the entry's, epoch first;
  // SUPERSEDED otherwise, with nothing changed.
  std::expected<PreviewAdmission, std::string> begin_preview(std::string_view id,
                                                             std::uint64_t epoch,
                                                             std::uint64_t generation);
  // The reply when this run still holds the entry and was not cancelled; otherwise
  // SUPERSEDED, PREVIEW_CANCELLED or the outcome's own sentence.
  std::expected<PreviewReply, std::string> finish_preview(std::string_view id,
                                                          std::uint64_t sequence,
                                                          PreviewOutcome outcome);
  // Cancels the project's running preview; the entry and its finished preview stay.
  void cancel(std::string_view id);
  // Removes the project's entry, cancelling its running preview.
  void discard(std::string_view id);
  // Removes every entry, cancelling every running preview.
  void clear();

  // The finished preview's build, moved out of the entry, when it was built for this
  // epoch, not in fast mode, and for a design equal to `design` in every field.
  std::optional<DesignBuild> take_preview(std::string_view id, std::uint64_t epoch,
                                          const kv_model::Design& design);

  // The readers of a preview by its generation; none for any other generation.
  std::shared_ptr<const DesignBuild> cached_build(std::string_view id,
                                                  std::uint64_t generation) const;
  // The circuit handle of the preview (itself none when the build has no circuit).
  std::optional<std::shared_ptr<const kv_circuit::Circuit>> preview_circuit_of(
      std::string_view id, std::uint64_t generation) const;
  std::optional<std::pair<kv_model::Design, std::shared_ptr<const kv_circuit::Circuit>>>
  preview_design_of(std::string_view id, std::uint64_t generation) const;
  // `preview_schematic_input` (the preview's design, circuit and schematic slot for the
  // schematic of exactly that generation) joins these readers once the schematic exists.

 private:
  const PreviewBuild* preview_of(std::string_view id, std::uint64_t generation) const;

  mutable std::mutex mutex_;
  std::map<std::string, PreviewEntry, std::less<>> entries_;
  std::uint64_t next_sequence_ = 0;
};

}  // namespace korvane
