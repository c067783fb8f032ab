#include "kv-pdf/bom.hpp"

#include <algorithm>
#include <tuple>

#include "kv-model/ids.hpp"
#include "kv-model/text.hpp"
#include "kv-pdf/parts.hpp"
#include "kv-pdf/table.hpp"
#include "kv-pdf/words.hpp"

namespace kv_pdf {
namespace {

constexpr PdfRgb NOTE_INK{50, 50, 50};

JlcClass class_of(const std::optional<kv_library::JlcClass>& c) {
  if (!c) return JlcClass::None;
  switch (*c) {
    case kv_library::JlcClass::basic: return JlcClass::Basic;
    case kv_library::JlcClass::preferred: return JlcClass::Preferred;
    case kv_library::JlcClass::extended: return JlcClass::Extended;
  }
  return JlcClass::None;
}

JlcClass class_of(const std::optional<kv_fabs::PartClass>& c) {
  if (!c) return JlcClass::None;
  switch (*c) {
    case kv_fabs::PartClass::Basic: return JlcClass::Basic;
    case kv_fabs::PartClass::Preferred: return JlcClass::Preferred;
    case kv_fabs::PartClass::Extended: return JlcClass::Extended;
  }
  return JlcClass::None;
}

std::string_view class_name(JlcClass c) {
  switch (c) {
    case JlcClass::Basic: return "Basic";
    case JlcClass::Preferred: return "Preferred";
    case JlcClass::Extended: return "Extended";
    case JlcClass::None: break;
  }
  return {};
}

void natural_sort(std::vector<std::string>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const std::string& a, const std::string& b) { return pdf_natural_cmp(a, b) < 0; });
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The date of a check timestamp: its first ten bytes, unless that cuts a character.
std::string check_date(const std::string& checked) {
  if (checked.size() <= 10) return checked;
  if ((static_cast<unsigned char>(checked[10]) & 0xC0) == 0x80) return checked;
  return checked.substr(0, 10);
}

std::string join(const std::vector<std::string>& list, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += sep;
    out += list[i];
  }
  return out;
}

}  // namespace

std::string format_money(double amount, std::string_view currency, unsigned decimals) {
  const std::string number = pdf_format_fixed(amount, decimals);
  if (currency.empty() || currency == "USD") return "$" + number;
  if (currency == "EUR") return "\u20ac" + number;
  if (currency == "GBP") return "\u00a3" + number;
  return std::string(currency) + " " + number;
}

BomInput bom_input_from_circuit(const CircuitSource& source) {
  BomInput in;
  in.no_board = true;
  in.prices.assign(source.prices.begin(), source.prices.end());
  if (!source.circuit) return in;
  using Key = std::tuple<std::string, std::string, std::string, std::string, std::string, std::string>;
  std::vector<Key> keys;
  for (const auto& c : source.circuit->components) {
    if (c.category == kv_library::Category::mechanical) continue;
    const std::string d = c.designator.empty() ? c.path : c.designator;
    if (c.dnp) {
      in.not_populated.push_back(d);
      continue;
    }
    if (source.design && kv_model::parse_part_path(c.path)) {
      const auto& ex = source.design->assembly.exclude;
      if (std::any_of(ex.begin(), ex.end(), [&](const kv_model::PartPath& p) { return p.text() == c.path; })) {
        in.fitted_by_hand.push_back(d);
        continue;
      }
    }
    BomPageLine line{.designators = {d},
                     .value = c.value ? *c.value : c.title ? *c.title : c.part,
                     .package = c.footprint ? *c.footprint : c.package ? *c.package : "",
                     .manufacturer = c.sourcing.manufacturer,
                     .mpn = c.sourcing.mpn,
                     .lcsc = c.sourcing.lcsc,
                     .jlc_class = class_of(c.sourcing.jlc)};
    Key key{c.part, line.value, line.package, line.lcsc.value_or(""), line.mpn.value_or(""),
            line.manufacturer.value_or("")};
    const auto it = std::find(keys.begin(), keys.end(), key);
    if (it != keys.end()) {
      in.lines[std::size_t(it - keys.begin())].designators.push_back(d);
    } else {
      keys.push_back(std::move(key));
      in.lines.push_back(std::move(line));
    }
  }
  for (auto& line : in.lines) natural_sort(line.designators);
  natural_sort(in.not_populated);
  natural_sort(in.fitted_by_hand);
  return in;
}

BomInput bom_input_from_board(const BoardSource& source) {
  BomInput in;
  in.prices.assign(source.prices.begin(), source.prices.end());
  PartsListSource parts_source{.board = source.board, .footprints = source.footprints,
                               .circuit = source.circuit};
  if (source.design)
    for (const auto& path : source.design->assembly.exclude) parts_source.exclude.push_back(path.text());
  const auto listed = sort_by_designator(list_assembled_parts(parts_source));
  for (const auto& row : source.bom_rows) {
    BomPageLine line{.designators = row.designators,
                     .value = row.value,
                     .package = row.footprint,
                     .manufacturer = row.manufacturer,
                     .mpn = row.mpn,
                     .lcsc = row.lcsc,
                     .jlc_class = class_of(row.part_class)};
    if (!row.designators.empty())
      for (const auto& p : listed)
        if (p.designator == row.designators.front()) {
          line.value = p.value;
          break;
        }
    in.lines.push_back(std::move(line));
  }
  for (const auto& p : listed) {
    if (p.dnp)
      in.not_populated.push_back(p.designator);
    else if (p.hand_fitted)
      in.fitted_by_hand.push_back(p.designator);
  }
  for (const auto& p : source.board.parts)
    if (!p.placed && !(p.exclude_from_bom && p.exclude_from_position))
      in.not_placed.push_back(p.designator.empty() ? p.id : p.designator);
  natural_sort(in.not_placed);
  return in;
}

PdfDocument bom_from_circuit(const CircuitSource& source) {
  return draw_bom_pages(bom_input_from_circuit(source));
}

PdfDocument bom_from_board(const BoardSource& source) {
  return draw_bom_pages(bom_input_from_board(source));
}

PdfDocument draw_bom_pages(BomInput in) {
  std::stable_sort(in.lines.begin(), in.lines.end(), [](const BomPageLine& a, const BomPageLine& b) {
    return pdf_natural_less(a.designators, b.designators);
  });
  PdfTable table{.columns = {{"#", false, ColumnAlign::Right},
                             {"Qty", false, ColumnAlign::Right},
                             {"Designators", true, ColumnAlign::Left},
                             {"Value", true, ColumnAlign::Left},
                             {"Package", true, ColumnAlign::Left},
                             {"Manufacturer", true, ColumnAlign::Left},
                             {"MPN", true, ColumnAlign::Left},
                             {"LCSC", false, ColumnAlign::Left},
                             {"Class", false, ColumnAlign::Left},
                             {"Unit price", false, ColumnAlign::Right},
                             {"Per board", false, ColumnAlign::Right},
                             {"Stock", false, ColumnAlign::Right},
                             {"Checked", false, ColumnAlign::Left}}};
  std::size_t counts[4] = {0, 0, 0, 0};
  std::optional<std::string> currency;
  bool mixed = false;
  std::size_t priced = 0, parts = 0;
  double total = 0;
  std::vector<std::string> dates;
  for (std::size_t k = 0; k < in.lines.size(); ++k) {
    const auto& line = in.lines[k];
    const std::size_t q = line.designators.size();
    parts += q;
    const BomPrice* record = nullptr;
    if (line.lcsc && !in.prices.empty())
      for (const auto& p : in.prices)
        if (ascii_iequal(p.lcsc, *line.lcsc)) {
          record = &p;
          break;
        }
    const JlcClass cls = record && record->jlc_class != JlcClass::None ? record->jlc_class : line.jlc_class;
    ++counts[std::min<std::size_t>(std::size_t(cls), 3)];
    std::string unit, per_board, stock, date;
    if (record && record->price) {
      if (!currency)
        currency = record->currency;
      else if (*currency != record->currency)
        mixed = true;
      ++priced;
      unit = format_money(*record->price, record->currency, 4);
      per_board = format_money(*record->price * double(q), record->currency, 4);
      total += *record->price * double(q);
    }
    if (record && record->checked) {
      date = check_date(*record->checked);
      dates.push_back(date);
    }
    if (record && record->stock) stock = kv_model::group_digits(*record->stock);
    table.rows.push_back({.cells = {std::to_string(k + 1), std::to_string(q), join(line.designators, ", "),
                                    line.value, line.package, line.manufacturer.value_or(""),
                                    line.mpn.value_or(""), line.lcsc.value_or(""),
                                    std::string(class_name(cls)), unit, per_board, stock, date}});
  }
  if (currency && !mixed)
    table.rows.push_back({.cells = {"", std::to_string(parts), "Total per board", "", "", "", "", "", "",
                                    "", format_money(total, *currency, 2), "", ""},
                          .style = RowStyle::Bold});

  std::vector<std::string> notes;
  std::string summary = std::to_string(in.lines.size()) + " lines, " + std::to_string(parts) +
                        " parts to " + (in.no_board ? "buy" : "place") + ". Lines by JLCPCB class: " +
                        std::to_string(counts[0]) + " Basic, " + std::to_string(counts[1]) +
                        " Preferred, " + std::to_string(counts[2]) + " Extended";
  if (counts[3] > 0) summary += ", " + std::to_string(counts[3]) + " without one";
  notes.push_back(summary + ".");
  if (in.no_board)
    notes.push_back(
        "No board yet: these are the circuit's parts, none placed on a board; the placement files "
        "come with the board.");
  if (priced == 0) {
    notes.push_back("No catalog prices: price and stock columns are empty until the catalog is checked.");
  } else {
    std::sort(dates.begin(), dates.end());
    std::string checked;
    if (!dates.empty())
      checked = dates.front() == dates.back() ? ", checked " + dates.front()
                                              : ", checked " + dates.front() + " to " + dates.back();
    notes.push_back("Prices and stock from the catalog" + checked + "; " + std::to_string(priced) + " of " +
                    std::to_string(in.lines.size()) + " lines priced" +
                    (mixed ? ", in more than one currency (no total)" : "") +
                    ". Prices are estimates at the quantity ordered.");
  }
  if (!in.not_populated.empty())
    notes.push_back("Not populated (left off the BOM): " + join(in.not_populated, ", ") + ".");
  if (!in.fitted_by_hand.empty())
    notes.push_back("Fitted by hand (left off the BOM): " + join(in.fitted_by_hand, ", ") + ".");
  if (!in.not_placed.empty())
    notes.push_back("Not placed on the board yet (not in the BOM): " + join(in.not_placed, ", ") + ".");

  const auto layout = layout_table(table, 269);
  const double A = double(std::max<std::ptrdiff_t>(std::ptrdiff_t(notes.size()) - 2, 0)) * 3.6 + 22 + 14;
  PdfDocument doc;
  doc.outline.push_back({"Bill of materials", {}, 0});
  PdfPage first{.width = 297, .height = 210, .title = "Bill of materials"};
  first.text({.text = "Bill of materials", .at = {14, 18}, .size = 3.6, .bold = true});
  for (std::size_t i = 0; i < notes.size(); ++i)
    first.text({.text = notes[i], .at = {14, 23.5 + double(i) * 3.6}, .size = 2.3, .bold = i == 0,
                .color = NOTE_INK});
  if (table.rows.empty()) {
    first.text({.text = in.no_board ? "No parts to buy." : "No parts to place.", .at = {14, A + 4},
                .size = 2.6, .color = {70, 70, 70}});
    doc.pages.push_back(std::move(first));
    return doc;
  }
  const auto ranges = paginate_table(layout, 173 - A, 151);
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (i == 0) {
      draw_table(layout, table, first, ranges[0].first, ranges[0].second, 14, A);
      doc.pages.push_back(std::move(first));
      continue;
    }
    PdfPage page{.width = 297, .height = 210, .title = "Bill of materials"};
    page.text({.text = "Bill of materials (continued)", .at = {14, 18}, .size = 3.0, .bold = true});
    draw_table(layout, table, page, ranges[i].first, ranges[i].second, 14, 22);
    doc.pages.push_back(std::move(page));
  }
  if (doc.pages.empty()) doc.pages.push_back(std::move(first));
  return doc;
}

}  // namespace kv_pdf
