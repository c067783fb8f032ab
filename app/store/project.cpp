#include "store/project.hpp"

#include "kv-json/enum.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/source.hpp"
#include "kv-model/text.hpp"
#include "store/files.hpp"

namespace korvane {

namespace {

using kv_json::dflt;
using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::RecordInfo;
using kv_json::req;
using kv_json::UnknownKeys;

const FieldInfo REVISION_INFO_FIELDS[] = {
    req<&RevisionInfo::label>("label"),
    req<&RevisionInfo::source>("source"),
    dflt<&RevisionInfo::time>("time"),
};
const RecordInfo REVISION_INFO_RECORD{"struct RevisionInfo", REVISION_INFO_FIELDS,
                                      UnknownKeys::Skip};

const FieldInfo FAILURE_FIELDS[] = {
    kv_json::via<&Failure::reason, FailureReasonCodec>("reason"),
    opt<&Failure::detail>("detail"),
    opt<&Failure::retry_after>("retryAfter"),
    opt<&Failure::url>("url"),
};
const RecordInfo FAILURE_RECORD{"struct Failure", FAILURE_FIELDS, UnknownKeys::Skip};

const FieldInfo LINE_FIELDS[] = {
    req<&Line::role>("role"),
    req<&Line::text>("text"),
    dflt<&Line::attachments>("attachments").skip_empty(),
    opt<&Line::failure>("failure"),
    opt<&Line::provider>("provider"),
    opt<&Line::cost>("cost"),
};
const RecordInfo LINE_RECORD{"struct Line", LINE_FIELDS, UnknownKeys::Skip};

const FieldInfo PROJECT_FIELDS[] = {
    req<&Project::id>("id"),
    req<&Project::session_id>("sessionId"),
    req<&Project::name>("name"),
    req<&Project::revisions>("revisions"),
    req<&Project::cursor>("cursor"),
    req<&Project::epoch>("epoch"),
    req<&Project::messages>("messages"),
    req<&Project::history>("history"),
};
const RecordInfo PROJECT_RECORD{"struct Project", PROJECT_FIELDS, UnknownKeys::Skip};

const FieldInfo SUMMARY_FIELDS[] = {
    req<&ProjectSummary::id>("id"),
    req<&ProjectSummary::name>("name"),
    req<&ProjectSummary::updated>("updated"),
};
const RecordInfo SUMMARY_RECORD{"struct ProjectSummary", SUMMARY_FIELDS, UnknownKeys::Skip};

const FieldInfo OPENED_FIELDS[] = {
    req<&OpenedProject::id>("id"),
    req<&OpenedProject::name>("name"),
    opt<&OpenedProject::revision>("revision").always_written(),
    req<&OpenedProject::revision_number>("revisionNumber"),
    req<&OpenedProject::revision_count>("revisionCount"),
    req<&OpenedProject::epoch>("epoch"),
    req<&OpenedProject::design>("design"),
    opt<&OpenedProject::report>("report").always_written(),
    req<&OpenedProject::can_undo>("canUndo"),
    req<&OpenedProject::can_redo>("canRedo"),
    req<&OpenedProject::messages>("messages"),
    req<&OpenedProject::history>("history"),
};
const RecordInfo OPENED_RECORD{"struct OpenedProject", OPENED_FIELDS, UnknownKeys::Skip};

// The first `limit` characters of the text (whole UTF-8 sequences), and whether it was cut.
std::pair<std::string_view, bool> first_chars(std::string_view text, std::size_t limit) {
  std::size_t i = 0;
  std::size_t count = 0;
  while (i < text.size() && count < limit) {
    i += kv_model::decode_utf8(text, i).size;
    ++count;
  }
  return {text.substr(0, i), i < text.size()};
}

}  // namespace

const RecordInfo& json_record(kv_json::Tag<RevisionInfo>) {
  return REVISION_INFO_RECORD;
}
const RecordInfo& json_record(kv_json::Tag<Failure>) {
  return FAILURE_RECORD;
}

kv_json::ReadStatus FailureReasonCodec::read(FailureReason& out, kv_json::Source& src,
                                             const kv_json::Link& link) {
  auto head = src.enum_begin();
  if (!head) return kv_json::fail(src, link, std::move(head.error()));
  const std::uint32_t found = FAILURE_REASON.find(head->name);
  out = found < FAILURE_REASON.variant_count() ? static_cast<FailureReason>(found)
                                               : FailureReason::other;
  if (head->has_payload) {
    if (auto ok = src.enter_value(); !ok) return kv_json::fail(src, link, std::move(ok.error()));
    if (auto ok = src.enum_unit(); !ok) return kv_json::fail(src, link, std::move(ok.error()));
    if (auto ok = src.enum_end(); !ok) return kv_json::fail(src, link, std::move(ok.error()));
  }
  return {};
}

void FailureReasonCodec::write(const FailureReason& in, kv_json::Sink& sink) {
  kv_json::write_enum(FAILURE_REASON, static_cast<std::uint32_t>(in), sink);
}

const RecordInfo& json_record(kv_json::Tag<Line>) {
  return LINE_RECORD;
}
const RecordInfo& json_record(kv_json::Tag<Project>) {
  return PROJECT_RECORD;
}
const RecordInfo& json_record(kv_json::Tag<ProjectSummary>) {
  return SUMMARY_RECORD;
}
const RecordInfo& json_record(kv_json::Tag<OpenedProject>) {
  return OPENED_RECORD;
}

std::optional<std::string> Project::current_revision() const {
  if (cursor == 0 || cursor > revisions.size()) return std::nullopt;
  return revisions[cursor - 1];
}

void Project::append_line(std::string role, std::string_view text,
                          std::vector<std::string> attachments) {
  Line line;
  line.role = std::move(role);
  line.text = std::string(first_chars(text, LINE_TEXT_LIMIT).first);
  line.attachments = std::move(attachments);
  const bool full = messages.size() >= LINE_COUNT_LIMIT;
  messages.push_back(std::move(line));
  if (full) messages.erase(messages.begin());
}

std::vector<std::string> Project::notes_since_chat() const {
  const std::size_t seen = std::min<std::uint64_t>(history.size(), cursor);
  std::size_t i = seen;
  while (i > 0 && history[i - 1].source != RevisionSource::chat) --i;
  std::vector<std::string> notes;
  if (i == 0) return notes;  // the assistant made no revision before the cursor
  for (std::size_t j = i; j < seen; ++j) notes.push_back(history[j].label);
  return notes;
}

std::expected<Project, std::string> parse_project(std::string_view text, std::string_view id) {
  auto project = kv_json::from_text<Project>(text);
  if (!project) return std::unexpected(project.error().text());
  bool valid = project->id == id && project->cursor <= project->revisions.size() &&
               project->revisions.size() == project->history.size() &&
               check_id(project->session_id).has_value();
  for (const std::string& revision : project->revisions) {
    valid = valid && check_id(revision).has_value();
  }
  if (!valid) return std::unexpected(std::string(INVALID_HISTORY));
  return std::move(*project);
}

std::string write_project_text(const Project& project) {
  std::string text;
  text.reserve(128);
  kv_json::CompactWriter writer(text);
  kv_json::write_json(project, writer);
  return text;
}

RevisionInfo make_history_entry(std::string_view label, RevisionSource source, std::uint64_t now) {
  // The collapse of normalize_name without its length rule.
  std::string collapsed;
  bool pending_space = false;
  std::size_t i = 0;
  while (i < label.size()) {
    const std::size_t start = i;
    const kv_model::Utf8Char c = kv_model::decode_utf8(label, i);
    i += c.size;
    if (kv_model::is_white_space(c.code)) {
      pending_space = !collapsed.empty();
      continue;
    }
    if (pending_space) collapsed += ' ';
    pending_space = false;
    collapsed.append(label.substr(start, i - start));
  }
  auto [head, cut] = first_chars(collapsed, 80);
  std::string text;
  if (cut) {
    text = std::string(first_chars(head, 79).first) + "\u2026";
  } else {
    text = std::string(head);
  }
  if (text.empty()) text = "Edit";
  return RevisionInfo{std::move(text), source, now};
}

}  // namespace korvane
