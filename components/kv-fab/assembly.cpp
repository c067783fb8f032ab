// Assembly planning steps and the assembly files.
#include "kv-fab/assembly.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kv-fab/text.hpp"
#include "kv-fabs/assembly_files.hpp"

namespace kv_fab {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// Capacitor dielectrics by how well they hold their value over temperature
// and voltage; 0 for anything else.
double dielectric(std::string_view word) {
  if (word.size() != 3) return 0;
  std::string upper(word);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper == "C0G" || upper == "COG" || upper == "NP0" || upper == "NPO") return 4;
  if (upper == "X7R" || upper == "X8R") return 3;
  if (upper == "X7S" || upper == "X7T" || upper == "X6S") return 2;
  if (upper == "X5R") return 1;
  return 0;
}

std::optional<double> read_decimal(std::string_view text) {
  double v = 0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<double> read_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return read_decimal(text);
  const auto over = read_decimal(text.substr(0, slash));
  const auto under = read_decimal(text.substr(slash + 1));
  if (!over || !under || !(*under > 0)) return std::nullopt;
  return *over / *under;
}

}  // namespace

ValueRatings value_ratings(std::string_view value) {
  double volts = 0;
  double watts = 0;
  double amps = 0;
  double tolerance = -std::numeric_limits<double>::infinity();
  double best_dielectric = 0;
  const auto words = words_of(value);
  for (std::size_t w = 0; w < words.size(); ++w) {
    std::string_view word = words[w];
    best_dielectric = std::max(best_dielectric, dielectric(word));
    while (word.starts_with("+/-")) word.remove_prefix(3);
    while (word.starts_with("\xC2\xB1")) word.remove_prefix(2);
    std::size_t length = 0;
    while (length < word.size() && (word[length] == '.' || word[length] == '/' ||
                                    (word[length] >= '0' && word[length] <= '9'))) {
      ++length;
    }
    const auto number = read_number(word.substr(0, length));
    if (!number) continue;
    std::string_view unit = word.substr(length);
    if (unit.empty()) {
      if (w + 1 >= words.size()) continue;
      unit = words[w + 1];
    }
    const double n = *number;
    if (unit == "%") {
      tolerance = std::max(tolerance, -n);
    } else if (unit == "V") {
      volts = std::max(volts, n);
    } else if (unit == "kV") {
      volts = std::max(volts, n * 1000);
    } else if (unit == "mV") {
      volts = std::max(volts, n * 0.001);
    } else if (unit == "W") {
      watts = std::max(watts, n);
    } else if (unit == "mW") {
      watts = std::max(watts, n * 0.001);
    } else if (unit == "A") {
      amps = std::max(amps, n);
    } else if (unit == "mA") {
      amps = std::max(amps, n * 0.001);
    }
  }
  return {volts, watts, amps, tolerance, best_dielectric};
}

namespace {

using kv_fabs::BomField;
using kv_fabs::CplField;

template <class Columns>
std::string header_row(const Columns& columns) {
  std::vector<std::string_view> headers;
  for (const auto& column : columns) headers.emplace_back(column.header);
  return csv_row(std::span<const std::string_view>(headers));
}

template <class Columns, class F>
bool has_field(const Columns& columns, F field) {
  return std::any_of(columns.begin(), columns.end(),
                     [field](const auto& c) { return c.field == field; });
}

}  // namespace

std::string bom_value_cell(const BomLine& line, bool has_description, bool has_lcsc, bool has_mpn) {
  if ((has_lcsc && line.lcsc) || (has_mpn && line.mpn) || has_description) return line.value;
  std::string_view d = line.description;
  while (!d.empty() && is_space(d.front())) d.remove_prefix(1);
  while (!d.empty() && is_space(d.back())) d.remove_suffix(1);
  if (d.empty() || std::string_view(line.value).starts_with(d)) return line.value;
  return std::string(d) + ", " + line.value;
}

std::vector<std::string> bom_line_key(const BomLine& line, std::string_view part_id) {
  const auto upper = [](std::string text) {
    for (char& c : text) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
  };
  if (line.lcsc) return {"lcsc", upper(*line.lcsc)};
  if (line.mpn) return {"mpn", upper(*line.mpn)};
  return {"part",         std::string(part_id),           line.value,
          line.footprint, line.manufacturer.value_or(""), line.mount};
}

void merge_bom_line(BomLine& held, const BomLine& line) {
  // Equal texts rate alike; most merged parts share their value.
  if (line.value != held.value && value_ratings(line.value) > value_ratings(held.value)) {
    held.value = line.value;
    held.description = line.description;
  }
  if (!held.mpn) held.mpn = line.mpn;
  if (!held.manufacturer) held.manufacturer = line.manufacturer;
  if (!held.part_class) held.part_class = line.part_class;
}

void insert_bom_line(BomLines& lines, std::vector<std::string> key, BomLine line,
                     std::string designator) {
  auto found = lines.find(key);
  if (found == lines.end()) {
    found = lines.emplace(std::move(key), std::move(line)).first;
  } else {
    merge_bom_line(found->second, line);
  }
  found->second.designators.push_back(std::move(designator));
}

namespace {

PanelCopyMm copy_in_mm(const PanelCopy& c) {
  return {c.number, static_cast<double>(c.offset_x) / 1e6, static_cast<double>(c.offset_y) / 1e6};
}

}  // namespace

std::vector<PanelCopyMm> panel_copies_in_mm(std::span<const PanelCopy> copies) {
  std::vector<PanelCopyMm> out;
  out.reserve(copies.size());
  for (const PanelCopy& c : copies) out.push_back(copy_in_mm(c));
  return out;
}

PlacementRow placement_row_at_copy(const PlacementRow& row, const PanelCopyMm& copy,
                                   std::size_t copies) {
  PlacementRow out = row;
  out.designator = copy_name(row.designator, PanelCopy{.number = copy.number}, copies);
  out.x += copy.x;
  out.y += copy.y;
  out.ref_x += copy.x;
  out.ref_y += copy.y;
  out.pad_x += copy.x;
  out.pad_y += copy.y;
  return out;
}

PlacementRow placement_row_at_copy(const PlacementRow& row, const PanelCopy& copy,
                                   std::size_t copies) {
  return placement_row_at_copy(row, copy_in_mm(copy), copies);
}

std::string rotation_cell(double degrees) {
  std::string text = format_decimal(degrees, 2);
  // An angle just under a full turn rounds to "360", which placement checks
  // and houses refuse; it is the same direction as 0.
  if (text == "360") text = "0";
  return text;
}

std::string write_bom_csv(const std::vector<BomLine>& fitted, const std::vector<BomLine>& dnp,
                          const kv_fabs::BomFormat& format) {
  std::string out = header_row(format.columns);
  const bool has_description = has_field(format.columns, BomField::Description);
  const bool has_lcsc = has_field(format.columns, BomField::Lcsc);
  const bool has_mpn = has_field(format.columns, BomField::Mpn);
  std::size_t chunk_size = 0;  // 0: one chunk of all designators
  if (format.max_designators_per_line) {
    chunk_size = std::max<std::size_t>(*format.max_designators_per_line, 1);
  }
  std::uint64_t item = 0;
  std::vector<std::string> cells(format.columns.size());
  const auto write_line = [&](const BomLine& line, bool is_dnp) {
    const std::string value = bom_value_cell(line, has_description, has_lcsc, has_mpn);
    const std::size_t count = line.designators.size();
    const std::size_t step = chunk_size == 0 ? std::max<std::size_t>(count, 1) : chunk_size;
    for (std::size_t first = 0; first < count; first += step) {
      const std::size_t last = std::min(count, first + step);
      ++item;
      for (std::size_t c = 0; c < format.columns.size(); ++c) {
        std::string& cell = cells[c];
        cell.clear();
        switch (format.columns[c].field) {
          case BomField::Item:
            cell = std::to_string(item);
            break;
          case BomField::Value:
            cell = value;
            break;
          case BomField::Designators:
            for (std::size_t d = first; d < last; ++d) {
              if (d > first) cell += format.designator_separator;
              cell += line.designators[d];
            }
            break;
          case BomField::Quantity:
            cell = std::to_string(last - first);
            break;
          case BomField::Footprint:
            cell = line.footprint;
            break;
          case BomField::Lcsc:
            cell = line.lcsc.value_or("");
            break;
          case BomField::Manufacturer:
            cell = line.manufacturer.value_or("");
            break;
          case BomField::Mpn:
            cell = line.mpn.value_or("");
            break;
          case BomField::Description:
            cell = line.description;
            break;
          case BomField::Mount:
            cell = is_dnp ? format.dnp.value_or("") : line.mount;
            break;
          case BomField::Notes:
            if (is_dnp) cell = "Do not populate";
            break;
        }
      }
      out += csv_row(std::span<const std::string>(cells));
    }
  };
  for (const auto& line : fitted) write_line(line, false);
  if (format.dnp) {
    for (const auto& line : dnp) write_line(line, true);
  }
  return out;
}

std::string write_cpl_csv(const std::vector<PlacementRow>& rows, const kv_fabs::CplFormat& format) {
  std::string out = header_row(format.columns);
  std::vector<std::string> cells(format.columns.size());
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < format.columns.size(); ++c) {
      std::string& cell = cells[c];
      switch (format.columns[c].field) {
        case CplField::Designator:
          cell = row.designator;
          break;
        case CplField::Value:
          cell = row.value;
          break;
        case CplField::Footprint:
          cell = row.footprint;
          break;
        case CplField::X:
          cell = kv_fabs::coordinate_text(format, row.x);
          break;
        case CplField::Y:
          cell = kv_fabs::coordinate_text(format, row.y);
          break;
        case CplField::Side:
          cell = row.side == kv_fabs::Side::Bottom ? format.bottom : format.top;
          break;
        case CplField::Rotation:
          cell = rotation_cell(row.rotation);
          break;
        case CplField::RefX:
          cell = kv_fabs::coordinate_text(format, row.ref_x);
          break;
        case CplField::RefY:
          cell = kv_fabs::coordinate_text(format, row.ref_y);
          break;
        case CplField::PadX:
          cell = kv_fabs::coordinate_text(format, row.pad_x);
          break;
        case CplField::PadY:
          cell = kv_fabs::coordinate_text(format, row.pad_y);
          break;
      }
    }
    out += csv_row(std::span<const std::string>(cells));
  }
  return out;
}

}  // namespace kv_fab
