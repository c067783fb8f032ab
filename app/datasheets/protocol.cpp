#include "datasheets/protocol.hpp"

#include <charconv>

#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/tagged.hpp"

namespace korvane::datasheets {

namespace {

using kv_json::req;

constexpr kv_json::FieldInfo TEXT_FIELDS[] = {
    req<&Text::title>("title"),
    req<&Text::count>("count"),
    req<&Text::pages>("pages"),
};
constexpr kv_json::RecordInfo TEXT{"struct Text", TEXT_FIELDS};

constexpr kv_json::FieldInfo READ_FIELDS[] = {req<&ReadJob::path>("path")};
constexpr kv_json::FieldInfo DRAW_FIELDS[] = {
    req<&DrawJob::path>("path"),
    req<&DrawJob::pages>("pages"),
    req<&DrawJob::width>("width"),
};
constexpr kv_json::RecordInfo READ_JOB{"struct variant Job::Read", READ_FIELDS};
constexpr kv_json::RecordInfo DRAW_JOB{"struct variant Job::Draw", DRAW_FIELDS};
constexpr std::string_view JOB_WORDS[] = {"read", "draw"};
constexpr kv_json::EnumInfo JOB_KINDS{JOB_WORDS};
constexpr kv_json::InternallyTagged JOB{"job", "internally tagged enum Job", &JOB_KINDS};

// The answer as read: exactly one of its members may be present.
struct AnswerRecord {
  std::optional<Text> text;
  std::optional<std::vector<std::string>> pictures;
  std::optional<std::string> failed;
};
constexpr kv_json::FieldInfo ANSWER_FIELDS[] = {
    kv_json::opt<&AnswerRecord::text>("text"),
    kv_json::opt<&AnswerRecord::pictures>("pictures"),
    kv_json::opt<&AnswerRecord::failed>("failed"),
};
constexpr kv_json::RecordInfo ANSWER{"struct Answer", ANSWER_FIELDS, kv_json::UnknownKeys::Deny,
                                     false};
const kv_json::RecordInfo& json_record(kv_json::Tag<AnswerRecord>) { return ANSWER; }

// Both sides take only an object; the tagged reader would also take an array.
bool starts_object(std::string_view bytes) {
  const auto at = bytes.find_first_not_of(" \t\n\r");
  return at != std::string_view::npos && bytes[at] == '{';
}

}  // namespace

const kv_json::RecordInfo& json_record(kv_json::Tag<Text>) { return TEXT; }
const kv_json::RecordInfo& json_record(kv_json::Tag<ReadJob>) { return READ_JOB; }
const kv_json::RecordInfo& json_record(kv_json::Tag<DrawJob>) { return DRAW_JOB; }
const kv_json::InternallyTagged& json_tagged(kv_json::Tag<Job>) { return JOB; }

std::expected<std::string, std::string> write_job(const Job& job) {
  return kv_json::to_json_text_checked(job, 128);
}

std::optional<Job> parse_job(std::string_view bytes) {
  if (!starts_object(bytes)) return std::nullopt;
  auto job = kv_json::from_text<Job>(bytes);
  if (!job) return std::nullopt;
  return std::move(*job);
}

std::string write_answer(const Answer& answer) {
  std::string out;
  kv_json::CompactWriter w(out);
  w.begin_object();
  if (const auto* text = std::get_if<TextAnswer>(&answer)) {
    w.key("text");
    kv_json::write_json(text->text, w);
  } else if (const auto* pictures = std::get_if<PicturesAnswer>(&answer)) {
    w.key("pictures");
    kv_json::write_json(pictures->pictures, w);
  } else {
    w.key("failed");
    kv_json::write_json(std::get<FailedAnswer>(answer).failed, w);
  }
  w.end_object();
  return out;
}

std::optional<Answer> parse_answer(std::string_view bytes) {
  if (!starts_object(bytes)) return std::nullopt;
  auto read = kv_json::from_text<AnswerRecord>(bytes);
  if (!read) return std::nullopt;
  const int present = int(read->text.has_value()) + int(read->pictures.has_value()) +
                      int(read->failed.has_value());
  if (present != 1) return std::nullopt;
  // A member holding null reads as absent; the object must hold no member but the one.
  if (auto value = kv_json::parse_json_value(bytes); !value || value->object().size() != 1)
    return std::nullopt;
  if (read->text) return TextAnswer{std::move(*read->text)};
  if (read->pictures) return PicturesAnswer{std::move(*read->pictures)};
  return FailedAnswer{std::move(*read->failed)};
}

std::expected<Answer, std::string> judge_answer(std::string_view bytes, int exit_code) {
  auto answer = parse_answer(bytes);
  if (answer) {
    if (auto* failed = std::get_if<FailedAnswer>(&*answer))
      return std::unexpected(std::move(failed->failed));
  }
  if (!answer || exit_code != 0) return std::unexpected(std::string(READER_STOPPED));
  return std::move(*answer);
}

std::optional<std::uint32_t> parse_parent_pid(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint32_t pid = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return pid;
}

}  // namespace korvane::datasheets
