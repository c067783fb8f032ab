#pragma once

// The project record ("project.json"): the line of revisions with its cursor and epoch,
// the chat and the history; and the replies made from it (the project list's summary and
// the view of an opened project).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brannox-ai/account/records.hpp"
#include "kv-json/tagged.hpp"
#include "kv-json/value.hpp"

namespace korvane {

// Where a revision came from. Every source but chat is a change made outside the chat.
enum class RevisionSource : std::uint8_t { chat, editor, parameters, import, sample, route, place };
inline constexpr std::string_view REVISION_SOURCE_WORDS[] = {
    "chat", "editor", "parameters", "import", "sample", "route", "place"};
inline constexpr kv_json::EnumInfo REVISION_SOURCE{REVISION_SOURCE_WORDS};
constexpr const kv_json::EnumInfo& json_enum(kv_json::Tag<RevisionSource>) {
  return REVISION_SOURCE;
}

// One history entry; "time" is whole seconds since 1970 (0 when unknown).
struct RevisionInfo {
  std::string label;
  RevisionSource source = RevisionSource::editor;
  std::uint64_t time = 0;
  friend bool operator==(const RevisionInfo&, const RevisionInfo&) = default;
};

// Which assistant back end answered a chat turn.
enum class ProviderKind : std::uint8_t { copilot, brannox, byok, local };
inline constexpr std::string_view PROVIDER_KIND_WORDS[] = {"copilot", "brannox", "byok", "local"};
inline constexpr kv_json::EnumInfo PROVIDER_KIND{PROVIDER_KIND_WORDS};
constexpr const kv_json::EnumInfo& json_enum(kv_json::Tag<ProviderKind>) {
  return PROVIDER_KIND;
}

// The class of an assistant turn's failure. `other` is the catch-all: a word the
// program does not know (an assistant engine newer than this program) reads as it.
enum class FailureReason : std::uint8_t {
  network,
  rate_limit,
  quota,
  sign_in,
  not_allowed,
  too_long,
  model,
  slow,
  build,
  credits,
  suspended,
  update,
  other
};
inline constexpr std::string_view FAILURE_REASON_WORDS[] = {
    "network", "rate-limit", "quota",   "sign-in",   "not-allowed", "too-long", "model",
    "slow",    "build",      "credits", "suspended", "update",      "other"};
inline constexpr kv_json::EnumInfo FAILURE_REASON{FAILURE_REASON_WORDS};
// Reads a word (or the one-key object form) with unknown words as `other`.
struct FailureReasonCodec {
  using type = FailureReason;
  static kv_json::ReadStatus read(FailureReason& out, kv_json::Source& src,
                                  const kv_json::Link& link);
  static void write(const FailureReason& in, kv_json::Sink& sink);
};

// Why an assistant turn's answer failed.
struct Failure {
  FailureReason reason = FailureReason::other;
  std::optional<std::string> detail;
  std::optional<std::uint64_t> retry_after;  // seconds
  std::optional<std::string> url;
  friend bool operator==(const Failure&, const Failure&) = default;
};

// What the hosted service charged for a turn, in millionths of the account's currency.
using Cost = brannox_ai::account::Cost;

// One chat message.
struct Line {
  std::string role;
  std::string text;
  std::vector<std::string> attachments;
  std::optional<Failure> failure;
  std::optional<ProviderKind> provider;
  std::optional<Cost> cost;
  friend bool operator==(const Line&, const Line&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<Failure>);

inline constexpr std::size_t LINE_TEXT_LIMIT = 8000;  // characters
inline constexpr std::size_t LINE_COUNT_LIMIT = 300;

struct Project {
  std::string id;
  std::string session_id;
  std::string name;
  std::vector<std::string> revisions;  // oldest first
  std::uint64_t cursor = 0;            // 0: no revision; else 1-based into revisions
  std::uint64_t epoch = 0;
  std::vector<Line> messages;
  std::vector<RevisionInfo> history;  // one per revision, same order
  friend bool operator==(const Project&, const Project&) = default;

  // The revision at the cursor, none at 0 (or past the end).
  std::optional<std::string> current_revision() const;
  // Appends a line: the text cut to 8000 characters; the oldest line goes once 300 are kept.
  void append_line(std::string role, std::string_view text, std::vector<std::string> attachments);
  // The labels of the changes made outside the chat since the assistant's last revision
  // before the cursor; empty when the assistant made none.
  std::vector<std::string> notes_since_chat() const;
};

const kv_json::RecordInfo& json_record(kv_json::Tag<RevisionInfo>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Line>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Project>);

// The record in the text of a "project.json" read for `id`: the reader's own message, or
// "Invalid project history." for every broken invariant.
std::expected<Project, std::string> parse_project(std::string_view text, std::string_view id);
// Compact text, keys in order, optional keys of a line left out when absent.
std::string write_project_text(const Project& project);

// A history entry: white space collapsed, cut to 79 characters and "…" when longer than
// 80, "Edit" when empty; `now` is the wall clock's seconds since 1970 (0 before it).
RevisionInfo make_history_entry(std::string_view label, RevisionSource source, std::uint64_t now);

struct ProjectSummary {
  std::string id;
  std::string name;
  std::uint64_t updated = 0;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<ProjectSummary>);

// The view of a project at its cursor.
struct OpenedProject {
  std::string id;
  std::string name;
  std::optional<std::string> revision;
  std::uint64_t revision_number = 0;
  std::uint64_t revision_count = 0;
  std::uint64_t epoch = 0;
  kv_json::Value design;
  std::optional<kv_json::Value> report;
  bool can_undo = false;
  bool can_redo = false;
  std::vector<Line> messages;
  std::vector<RevisionInfo> history;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<OpenedProject>);

inline constexpr std::string_view INVALID_HISTORY = "Invalid project history.";
inline constexpr std::string_view UNTITLED_BOARD = "Untitled board";

}  // namespace korvane
