#pragma once

// The exchange between the application and its PDF reader child: the job on the
// child's standard input, the one answer on its standard output, both strict compact
// JSON, and the sentences either side words failures with.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kv_json {
struct RecordInfo;
template <class T>
struct Tag;
}  // namespace kv_json

namespace korvane::datasheets {

inline constexpr std::string_view READ_PDF_ARG = "--read-pdf";
inline constexpr const char* PARENT_VAR = "KORVANE_PDF_PARENT";

inline constexpr std::size_t JOB_LIMIT = 65'536;
inline constexpr std::size_t ANSWER_LIMIT = 100'663'296;
inline constexpr std::uint64_t PDF_LIMIT = 50'000'000;

inline constexpr std::string_view UNKNOWN_JOB = "the PDF reader was asked something it doesn't know";
inline constexpr std::string_view READER_FAILED = "the PDF reader failed on it";
inline constexpr std::string_view TOO_LARGE = "it is larger than 50 MB";
inline constexpr std::string_view NOT_OPENED = "it couldn't be opened";
inline constexpr std::string_view READER_STOPPED =
    "the PDF reader stopped on it (the file may be damaged, or too large to read)";
inline constexpr std::string_view READ_CANCELLED = "Reading the datasheet was cancelled.";

// The document's text: its title, its page count and the pages read, from page 1.
struct Text {
  std::optional<std::string> title;
  std::uint64_t count = 0;
  std::vector<std::string> pages;
  friend bool operator==(const Text&, const Text&) = default;
};

struct ReadJob {
  std::string path;
  friend bool operator==(const ReadJob&, const ReadJob&) = default;
};
struct DrawJob {
  std::string path;
  std::vector<std::uint64_t> pages;  // counted from 1
  std::uint32_t width = 0;
  friend bool operator==(const DrawJob&, const DrawJob&) = default;
};
using Job = std::variant<ReadJob, DrawJob>;

// The text's fields, for records that carry them (the text cache file).
const kv_json::RecordInfo& json_record(kv_json::Tag<Text>);

struct TextAnswer {
  Text text;
  friend bool operator==(const TextAnswer&, const TextAnswer&) = default;
};
struct PicturesAnswer {
  std::vector<std::string> pictures;  // Base64 of each PNG, in the job's page order
  friend bool operator==(const PicturesAnswer&, const PicturesAnswer&) = default;
};
struct FailedAnswer {
  std::string failed;
  friend bool operator==(const FailedAnswer&, const FailedAnswer&) = default;
};
using Answer = std::variant<TextAnswer, PicturesAnswer, FailedAnswer>;

// Compact JSON of the job; a path that is not UTF-8 gives the writer's sentence.
std::expected<std::string, std::string> write_job(const Job& job);
// One job object and nothing but white space after it; unknown keys are refused.
std::optional<Job> parse_job(std::string_view bytes);

// Compact JSON, exactly one key, no final line feed.
std::string write_answer(const Answer& answer);
std::optional<Answer> parse_answer(std::string_view bytes);

// The parent's verdict on what a child wrote and how it ended: a readable "failed"
// answer wins whatever the code; unreadable bytes or a non-zero code say the reader
// stopped; otherwise the text or the pictures.
std::expected<Answer, std::string> judge_answer(std::string_view bytes, int exit_code);

// The parent's process id from KORVANE_PDF_PARENT's value: a u32 in decimal with one
// optional "+"; anything else is none.
std::optional<std::uint32_t> parse_parent_pid(std::string_view text);

}  // namespace korvane::datasheets
