#include "kv-fab/verify_tables.hpp"

#include <algorithm>

#include "kv-fab/utf8.hpp"

namespace kv_fab {
namespace {

std::string joined(std::span<const std::string> items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += items[i];
  }
  return out;
}

// Splits CSV records one at a time. A quote opens a quoted field only at the
// field's start; inside, a doubled quote is one quote and the closing quote
// ends the quoting (bytes after it, up to the separator, join the field as
// they are). An unclosed quote runs to the end of the text.
class CsvRecords {
 public:
  explicit CsvRecords(std::string_view text) : text_(text) {}

  // The next record, or none at the end; blank lines are skipped.
  std::optional<std::vector<std::string>> next() {
    while (at_ < text_.size() && (text_[at_] == '\n' || text_[at_] == '\r')) line_break();
    if (at_ >= text_.size()) return std::nullopt;
    record_line_ = line_;
    std::vector<std::string> fields(1);
    bool quoted = false, field_start = true;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (quoted) {
        if (c == '"') {
          if (at_ + 1 < text_.size() && text_[at_ + 1] == '"') {
            fields.back() += '"';
            at_ += 2;
          } else {
            quoted = false;
            ++at_;
          }
          continue;
        }
        if (c == '\n') ++line_;
        fields.back() += c;
        ++at_;
        continue;
      }
      if (c == ',') {
        fields.emplace_back();
        field_start = true;
        ++at_;
        continue;
      }
      if (c == '\n' || c == '\r') {
        line_break();
        break;
      }
      if (c == '"' && field_start) {
        quoted = true;
        field_start = false;
        ++at_;
        continue;
      }
      field_start = false;
      fields.back() += c;
      ++at_;
    }
    return fields;
  }

  std::size_t record_line() const { return record_line_; }

 private:
  void line_break() {
    if (text_[at_] == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n') ++at_;
    ++at_;
    ++line_;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
  std::size_t record_line_ = 1;
};

}  // namespace

std::optional<CsvTable> read_package_csv(std::string_view file, std::string_view bytes, PackageCheck check,
                                         std::vector<PackageFinding>& findings) {
  const auto fail = [&](const std::string& problem) {
    findings.push_back(PackageFinding{.at = std::nullopt,
                                      .message = std::string(file) + " can't be read as CSV: " + problem,
                                      .file = std::string(file),
                                      .severity = Severity::Error,
                                      .check = check});
    return std::nullopt;
  };
  CsvRecords records(bytes);
  CsvTable table;
  bool first = true;
  std::size_t index = 0;
  while (auto record = records.next()) {
    ++index;
    const std::string where = "record " + std::to_string(index) + " (line " + std::to_string(records.record_line()) + ")";
    for (std::size_t f = 0; f < record->size(); ++f)
      if (!is_utf8((*record)[f])) return fail(where + ", field " + std::to_string(f + 1) + " isn't UTF-8");
    if (first) {
      table.header = std::move(*record);
      first = false;
      continue;
    }
    if (record->size() != table.header.size())
      return fail(where + " has " + std::to_string(record->size()) + " fields, but the header has " +
                  std::to_string(table.header.size()));
    table.rows.push_back(std::move(*record));
  }
  return table;
}

bool check_csv_columns(std::string_view file, std::span<const std::string> header,
                       std::span<const std::string> headings, PackageCheck check,
                       std::vector<PackageFinding>& findings) {
  if (std::equal(header.begin(), header.end(), headings.begin(), headings.end())) return true;
  findings.push_back(PackageFinding{.at = std::nullopt,
                                    .message = std::string(file) + "'s columns are \"" + joined(header) +
                                               "\", not the fab's \"" + joined(headings) + "\".",
                                    .file = std::string(file),
                                    .severity = Severity::Error,
                                    .check = check});
  return false;
}

}  // namespace kv_fab
