#include "kv-fab/verify_tables.hpp"

#include <algorithm>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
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

std::vector<std::string> mismarked_designators(const std::map<std::string, const BomLine*>& known,
                                               const std::set<std::string>& not_populated, bool marks,
                                               std::span<const std::string> designators) {
  std::vector<std::string> out;
  for (const auto& d : designators)
    if (known.contains(d) && not_populated.contains(d) != marks) out.push_back(d);
  return out;
}

std::vector<std::string> repeated_designators(const DesignatorCounts& counts) {
  std::vector<std::string> out;
  for (const auto& [d, count] : counts)
    if (count >= 2) out.push_back(d);
  return out;
}

std::vector<std::string> bom_designators_without_placement(std::span<const BomLine> lines,
                                                           const std::set<std::string_view>& placed) {
  std::vector<std::string> out;
  for (const auto& line : lines)
    for (const auto& d : line.designators)
      if (!placed.contains(d)) out.push_back(d);
  return out;
}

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
  DesignatorCounts listed;

  for (std::size_t r = 0; r < table->rows.size(); ++r) {
    const auto& row = table->rows[r];
    const std::string n = std::to_string(r + 2);
    const auto cell = [&](std::size_t i) -> std::string_view { return i < row.size() ? std::string_view(row[i]) : ""; };
    const std::vector<std::string> designators = split_trimmed(cell(*designators_column), format.designator_separator);
    if (format.dnp && mount_column) {
      const bool marks = cell(*mount_column) == *format.dnp;
      const std::vector<std::string> wrong = mismarked_designators(expected, not_populated, marks, designators);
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
  const std::vector<std::string> repeated = repeated_designators(listed);
  const std::vector<std::string> left_out = missing_designators(expected, listed);
  const std::vector<std::string> unexpected = unexpected_designators(listed, expected);
  if (!repeated.empty()) add(name + " lists " + joined_and(repeated) + " more than once.");
  if (!left_out.empty()) add(name + " leaves out " + joined_and(left_out) + ".");
  if (!unexpected.empty()) add(name + " lists " + joined_and(unexpected) + ", which aren't assembled.");
}

namespace {

// A decimal floating-point number, one leading "+" allowed; finite only.
std::optional<double> finite_number(std::string_view text) {
  if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

kv_geom::Coord nanometres(double mm) {
  const double nm = std::round(mm * 1e6);
  if (nm >= 9.2233720368547758e18) return std::numeric_limits<kv_geom::Coord>::max();
  if (nm <= -9.2233720368547758e18) return std::numeric_limits<kv_geom::Coord>::min();
  return static_cast<kv_geom::Coord>(nm);
}

struct Placed {
  std::string designator;
  double x = 0, y = 0;
};

}  // namespace

void check_placement_file(std::string_view file, std::string_view text, const kv_fabs::CplFormat& format,
                          std::span<const PlacementRow> rows, const kv_geom::PolygonSet* outline,
                          kv_geom::Point origin, std::vector<PackageFinding>& findings) {
  const std::string name(file);
  const auto add = [&](std::string message, Severity severity = Severity::Error,
                       std::optional<std::array<double, 2>> at = std::nullopt) {
    findings.push_back(PackageFinding{
        .at = at, .message = std::move(message), .file = name, .severity = severity, .check = PackageCheck::Cpl});
  };
  const auto table = read_package_csv(file, text, PackageCheck::Cpl, findings);
  if (!table) return;
  std::vector<std::string> headings;
  for (const auto& c : format.columns) headings.push_back(c.header);
  if (!check_csv_columns(file, table->header, headings, PackageCheck::Cpl, findings)) return;
  const auto column = [&](kv_fabs::CplField field) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < format.columns.size(); ++i)
      if (format.columns[i].field == field) return i;
    return std::nullopt;
  };
  const auto designator_column = column(kv_fabs::CplField::Designator);
  const auto x_column = column(kv_fabs::CplField::X), y_column = column(kv_fabs::CplField::Y);
  if (format.columns.empty() || !designator_column || !x_column || !y_column) return;
  const auto side_column = column(kv_fabs::CplField::Side);
  const auto rotation_column = column(kv_fabs::CplField::Rotation);
  const bool mil = format.units == kv_fabs::CplUnits::Mil;
  const double scale = mil ? 0.0254 : 1.0;
  const double tolerance = mil ? 0.000254 : 0.0001;
  const std::string_view unit = mil ? "mil" : "mm";

  std::map<std::string, const PlacementRow*> expected;
  for (const auto& r : rows) expected[r.designator] = &r;
  DesignatorCounts listed;
  std::vector<Placed> placed;

  for (std::size_t i = 0; i < table->rows.size(); ++i) {
    const auto& row = table->rows[i];
    const std::string n = std::to_string(i + 2);
    const auto cell = [&](std::size_t c) -> std::string_view { return c < row.size() ? std::string_view(row[c]) : ""; };
    const std::string designator(trimmed(cell(*designator_column)));
    ++listed[designator];
    const auto length = [&](std::size_t c) -> std::optional<double> {
      std::string_view t = trimmed(cell(c));
      if (format.unit_suffix) {
        if (!t.ends_with(unit)) return std::nullopt;
        t.remove_suffix(unit.size());
      }
      const auto v = finite_number(t);
      if (!v) return std::nullopt;
      return *v * scale;
    };
    const auto x = length(*x_column), y = length(*y_column);
    if (!x || !y) {
      add(name + " line " + n + " (" + designator + ") has a position that isn't a length in " + std::string(unit) + ".");
      continue;
    }
    placed.push_back({designator, *x, *y});
    if (outline != nullptr && !kv_geom::rings_contain_point(*outline, {nanometres(*x), nanometres(*y)})) {
      const double at_x = static_cast<double>(nanometres(*x)) / 1e6 + static_cast<double>(origin.x) / 1e6;
      const double at_y = static_cast<double>(nanometres(*y)) / 1e6 + static_cast<double>(origin.y) / 1e6;
      add(name + " places " + designator + " at (" + fixed(*x, 4) + ", " + fixed(*y, 4) + ") mm, outside the board.",
          Severity::Error, std::array<double, 2>{at_x, at_y});
    }
    const auto e = expected.find(designator);
    if (e == expected.end()) continue;
    const PlacementRow& p = *e->second;
    if (std::abs(*x - p.x) > tolerance || std::abs(*y - p.y) > tolerance)
      add(name + " places " + designator + " at (" + fixed(*x, 4) + ", " + fixed(*y, 4) + ") mm where its center is (" +
          fixed(p.x, 4) + ", " + fixed(p.y, 4) + ") mm.");
    if (side_column) {
      const std::string_view side = trimmed(cell(*side_column));
      const std::string& want = p.side == kv_fabs::Side::Top ? format.top : format.bottom;
      if (side != want)
        add(name + " puts " + designator + " on \"" + std::string(side) + "\" where it's on the \"" + want + "\".");
    }
    if (rotation_column) {
      // Compared on the circle: the file writes a part at 359.996 degrees as 0.
      const auto r = finite_number(trimmed(cell(*rotation_column)));
      bool good = r && *r >= 0 && *r < 360;
      if (good) {
        const double d = std::abs(*r - p.rotation);
        good = std::min(d, 360 - d) <= 0.005;
      }
      if (!good)
        add(name + " turns " + designator + " by \"" + std::string(cell(*rotation_column)) + "\" where it should be " +
            fixed(p.rotation, 2) + " degrees.");
    }
  }
  const std::vector<std::string> repeated = repeated_designators(listed);
  const std::vector<std::string> left_out = missing_designators(expected, listed);
  const std::vector<std::string> unexpected = unexpected_designators(listed, expected);
  if (!repeated.empty()) add(name + " places " + joined_and(repeated) + " more than once.");
  if (!left_out.empty()) add(name + " leaves out " + joined_and(left_out) + ".");
  if (!unexpected.empty()) add(name + " places " + joined_and(unexpected) + ", which aren't assembled.");
  for (std::size_t a = 0; a < placed.size(); ++a)
    for (std::size_t b = a + 1; b < placed.size(); ++b)
      if (std::hypot(placed[a].x - placed[b].x, placed[a].y - placed[b].y) < 0.2)
        add(placed[a].designator + " and " + placed[b].designator +
                " are centered less than 0.2 mm apart, which the fab's placement can't tell apart.",
            Severity::Warning);
}

void check_bom_placements(std::span<const BomLine> lines, std::span<const PlacementRow> rows,
                          std::vector<PackageFinding>& findings) {
  std::set<std::string_view> placed;
  for (const auto& r : rows) placed.insert(r.designator);
  const std::vector<std::string> unplaced = bom_designators_without_placement(lines, placed);
  if (unplaced.empty()) return;
  const bool one = unplaced.size() == 1;
  findings.push_back(PackageFinding{
      .at = std::nullopt,
      .message = joined_and(unplaced) + (one ? " is" : " are") +
                 " in the BOM but not in the placement file (their footprints say not to place them): the fab can't "
                 "place " +
                 (one ? "it" : "them") + " without a position.",
      .file = std::nullopt,
      .severity = Severity::Warning,
      .check = PackageCheck::Cpl});
}

}  // namespace kv_fab
