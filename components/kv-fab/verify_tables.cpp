#include "kv-fab/verify_tables.hpp"

#include <algorithm>

#include <map>
#include <set>

#include "kv-fab/text.hpp"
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

namespace {

// A whole number of decimal digits with one optional leading "+", within 64 bits.
std::optional<std::uint64_t> whole_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(value, 10u, &value) || __builtin_add_overflow(value, static_cast<unsigned>(c - '0'), &value))
      return std::nullopt;
  }
  return value;
}

std::string_view trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::string joined_and(const std::vector<std::string>& words) { return join_with_and(std::span<const std::string>(words)); }

}  // namespace

void check_bom(std::string_view file, std::string_view text, const kv_fabs::BomFormat& format,
               std::span<const BomLine> lines, std::span<const BomLine> dnp_lines,
               std::vector<PackageFinding>& findings) {
  const std::string name(file);
  const auto add = [&](std::string message) {
    findings.push_back(PackageFinding{.at = std::nullopt,
                                      .message = std::move(message),
                                      .file = name,
                                      .severity = Severity::Error,
                                      .check = PackageCheck::Bom});
  };
  const auto table = read_package_csv(file, text, PackageCheck::Bom, findings);
  if (!table) return;
  std::vector<std::string> headings;
  for (const auto& c : format.columns) headings.push_back(c.header);
  if (!check_csv_columns(file, table->header, headings, PackageCheck::Bom, findings)) return;
  const auto column = [&](kv_fabs::BomField field) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < format.columns.size(); ++i)
      if (format.columns[i].field == field) return i;
    return std::nullopt;
  };
  const auto designators_column = column(kv_fabs::BomField::Designators);
  if (format.columns.empty() || !designators_column) return;
  const auto quantity_column = column(kv_fabs::BomField::Quantity);
  const auto lcsc_column = column(kv_fabs::BomField::Lcsc);
  const auto mpn_column = column(kv_fabs::BomField::Mpn);
  const auto mount_column = column(kv_fabs::BomField::Mount);

  std::map<std::string, const BomLine*> expected;
  std::set<std::string> not_populated;
  for (const auto& line : lines)
    for (const auto& d : line.designators) expected[d] = &line;
  if (format.dnp)
    for (const auto& line : dnp_lines)
      for (const auto& d : line.designators) {
        expected[d] = &line;
        not_populated.insert(d);
      }
  std::map<std::string, std::size_t> listed;

  for (std::size_t r = 0; r < table->rows.size(); ++r) {
    const auto& row = table->rows[r];
    const std::string n = std::to_string(r + 2);
    const auto cell = [&](std::size_t i) -> std::string_view { return i < row.size() ? std::string_view(row[i]) : ""; };
    const std::vector<std::string> designators = split_trimmed(cell(*designators_column), format.designator_separator);
    if (format.dnp && mount_column) {
      const bool marks = cell(*mount_column) == *format.dnp;
      std::vector<std::string> wrong;
      for (const auto& d : designators)
        if (expected.contains(d) && not_populated.contains(d) != marks) wrong.push_back(d);
      if (!wrong.empty())
        add(name + " line " + n + " " + (marks ? "marks" : "doesn't mark") + " " + joined_and(wrong) +
            " as not to be populated (\"" + *format.dnp + "\").");
    }
    if (format.max_designators_per_line && designators.size() > *format.max_designators_per_line)
      add(name + " line " + n + " lists " + std::to_string(designators.size()) + " designators, more than the fab's " +
          std::to_string(*format.max_designators_per_line) + ".");
    if (quantity_column) {
      const auto quantity = whole_number(trimmed(cell(*quantity_column)));
      if (!quantity || *quantity != designators.size())
        add(name + " line " + n + " says " + std::string(cell(*quantity_column)) + " parts but lists " +
            std::to_string(designators.size()) + ".");
    }
    for (const auto& d : designators) {
      ++listed[d];
      const auto e = expected.find(d);
      if (e == expected.end()) continue;
      const auto compare = [&](std::optional<std::size_t> at, const std::optional<std::string>& value,
                               std::string_view what) {
        if (!at) return;
        const std::string_view want = value ? std::string_view(*value) : std::string_view();
        if (cell(*at) != want)
          add(name + " gives " + d + " the " + std::string(what) + " \"" + std::string(cell(*at)) +
              "\" where its part has \"" + std::string(want) + "\".");
      };
      compare(lcsc_column, e->second->lcsc, "LCSC part number");
      compare(mpn_column, e->second->mpn, "manufacturer part number");
    }
  }
  std::vector<std::string> repeated, left_out, unexpected;
  for (const auto& [d, count] : listed)
    if (count >= 2) repeated.push_back(d);
  for (const auto& [d, line] : expected)
    if (!listed.contains(d)) left_out.push_back(d);
  for (const auto& [d, count] : listed)
    if (!expected.contains(d)) unexpected.push_back(d);
  if (!repeated.empty()) add(name + " lists " + joined_and(repeated) + " more than once.");
  if (!left_out.empty()) add(name + " leaves out " + joined_and(left_out) + ".");
  if (!unexpected.empty()) add(name + " lists " + joined_and(unexpected) + ", which aren't assembled.");
}

}  // namespace kv_fab
