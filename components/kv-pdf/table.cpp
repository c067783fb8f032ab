#include "kv-pdf/table.hpp"

#include <algorithm>
#include <cassert>
#include <string_view>

#include "kv-pdf/font.hpp"

namespace kv_pdf {
namespace {

constexpr double INSET_V = 1.1;
constexpr double MIN_WRAP = 18;
constexpr double GUARD = 1e-9;
// A column's text width is its width minus the insets, but (w + 2) - 2 can come
// out one unit in the last place below w: without the slack the very text that
// set a column's natural width would be cut ("Value" at 2.4 mm is one).
constexpr double FIT_SLACK = 1e-9;
constexpr PdfRgb HEADER_FILL{225, 225, 225};
constexpr PdfRgb ZEBRA_FILL{242, 242, 242};
constexpr PdfRgb MUTED{110, 110, 110};
constexpr PdfRgb SEPARATOR{150, 150, 150};

std::vector<std::string_view> split(std::string_view s, std::string_view at) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t next = s.find_first_of(at, start);
    out.push_back(s.substr(start, next == std::string_view::npos ? next : next - start));
    if (next == std::string_view::npos) return out;
    start = next + 1;
  }
}

std::string_view cell_of(const PdfRow& row, std::size_t j) {
  return j < row.cells.size() ? std::string_view(row.cells[j]) : std::string_view();
}

double height_of(std::size_t lines) {
  return double(lines == 0 ? 1 : lines) * TABLE_LINE_PITCH + INSET_V;
}

PdfStroke rule(double width, PdfRgb color) {
  return PdfStroke{.dash = std::nullopt,
                   .width = width,
                   .join = LineJoin::Miter,
                   .cap = LineCap::Square,
                   .color = color};
}

void draw_lines(PdfPage& page, const std::vector<std::string>& lines, double c, double width,
                double top, ColumnAlign align, bool bold, PdfRgb color) {
  const double cap = pdf_fonts().regular.cap_height(TABLE_TEXT_SIZE);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const double baseline =
        top + 0.55 + double(k) * TABLE_LINE_PITCH + (cap + TABLE_LINE_PITCH) / 2;
    TextRun run{.text = lines[k],
                .at = {c + 1, baseline},
                .size = TABLE_TEXT_SIZE,
                .rotation = 0,
                .bold = bold,
                .align = TextAlign::Left,
                .color = color};
    if (align == ColumnAlign::Right) {
      run.at.x = c + width - 1;
      run.align = TextAlign::Right;
    } else if (align == ColumnAlign::Centre) {
      run.at.x = c + width / 2;
      run.align = TextAlign::Center;
    }
    page.text(std::move(run));
  }
}

// Each column's natural width (its widest line) and the least it wraps to.
std::pair<std::vector<double>, std::vector<double>> measure_columns(const PdfTable& t) {
  const std::size_t cols = t.columns.size();
  std::vector<double> natural(cols), minimum(cols);
  for (std::size_t j = 0; j < cols; ++j) {
    const double header = pdf_text_width(t.columns[j].header, TABLE_TEXT_SIZE, true);
    double widest = 0, widest_word = header;
    for (const auto& row : t.rows) {
      if (j >= row.cells.size()) continue;
      const bool bold = row.style == RowStyle::Bold;
      for (auto piece : split(row.cells[j], "\n"))
        widest = std::max(widest, pdf_text_width(piece, TABLE_TEXT_SIZE, bold));
      if (t.columns[j].wrap)
        for (auto word : split(row.cells[j], " \n"))
          widest_word = std::max(widest_word, pdf_text_width(word, TABLE_TEXT_SIZE, false));
    }
    natural[j] = std::max(widest, header) + 2;
    minimum[j] =
        t.columns[j].wrap ? std::min(natural[j], std::max(widest_word + 2, MIN_WRAP)) : natural[j];
  }
  return {std::move(natural), std::move(minimum)};
}

}  // namespace

double table_minimum_width(const PdfTable& table) {
  double m = 0;
  for (double w : measure_columns(table).second) m += w;
  return m;
}

TableLayout layout_table(const PdfTable& t, double total) {
  const std::size_t cols = t.columns.size();
  auto [natural, minimum] = measure_columns(t);
  double n = 0, m = 0, give = 0;
  for (std::size_t j = 0; j < cols; ++j) {
    n += natural[j];
    m += minimum[j];
    give += natural[j] - minimum[j];
  }
  TableLayout l;
  l.widths.resize(cols);
  for (std::size_t j = 0; j < cols; ++j) {
    if (total >= n)
      l.widths[j] = natural[j] * total / std::max(n, GUARD);
    else if (total < m)
      l.widths[j] = minimum[j] * total / std::max(m, GUARD);
    else
      l.widths[j] = natural[j] - (natural[j] - minimum[j]) * (n - total) / std::max(give, GUARD);
  }
  std::size_t header_count = 0;
  for (std::size_t j = 0; j < cols; ++j) {
    l.header_lines.push_back(
        pdf_wrap_text(t.columns[j].header, l.widths[j] - 2 + FIT_SLACK, TABLE_TEXT_SIZE, true));
    header_count = std::max(header_count, l.header_lines.back().size());
  }
  l.header_height = height_of(header_count);
  for (const auto& row : t.rows) {
    const bool bold = row.style == RowStyle::Bold;
    std::vector<std::vector<std::string>> cells;
    std::size_t lines = 0;
    for (std::size_t j = 0; j < cols; ++j) {
      const std::string_view text = cell_of(row, j);
      const double room = l.widths[j] - 2 + FIT_SLACK;
      if (t.columns[j].wrap) {
        cells.push_back(pdf_wrap_text(text, room, TABLE_TEXT_SIZE, bold));
      } else {
        std::vector<std::string> fitted;
        for (auto piece : split(text, "\n"))
          fitted.push_back(pdf_fit_text(piece, room, TABLE_TEXT_SIZE, bold));
        cells.push_back(std::move(fitted));
      }
      lines = std::max(lines, cells.back().size());
    }
    l.cell_lines.push_back(std::move(cells));
    l.row_heights.push_back(height_of(lines));
  }
  return l;
}

std::vector<std::pair<std::size_t, std::size_t>> paginate_table(const TableLayout& l,
                                                                double first_free,
                                                                double later_free) {
  const std::size_t n = l.row_heights.size();
  if (n == 0) return {{0, 0}};
  std::vector<std::pair<std::size_t, std::size_t>> pages;
  double free = first_free;
  std::size_t s = 0;
  while (s < n) {
    double used = l.header_height + l.row_heights[s];
    std::size_t e = s + 1;
    while (e < n && used + l.row_heights[e] <= free) used += l.row_heights[e++];
    pages.emplace_back(s, e);
    s = e;
    free = later_free;
  }
  return pages;
}

std::vector<std::array<double, 4>> draw_table(const TableLayout& l, const PdfTable& t,
                                              PdfPage& page, std::size_t first, std::size_t end,
                                              double x, double y) {
  assert(first <= end && end <= l.row_heights.size() && "table rows stay within the layout");
  const std::size_t cols = l.widths.size();
  std::vector<double> left(cols + 1, x);
  for (std::size_t j = 0; j < cols; ++j) left[j + 1] = left[j] + l.widths[j];
  const double right = left[cols];
  const double h = l.header_height;
  page.ops.push_back(
      PdfPath{std::nullopt, PdfFill{HEADER_FILL, false}, rect_path({x, y}, {right, y + h})});
  for (std::size_t j = 0; j < cols; ++j)
    draw_lines(page, l.header_lines[j], left[j], l.widths[j], y, t.columns[j].align, true,
               PdfRgb{});
  std::vector<std::array<double, 4>> rects;
  double top = y + h;
  for (std::size_t i = first; i < end; ++i) {
    const double bottom = top + l.row_heights[i];
    if ((i - first) % 2 == 1)
      page.ops.push_back(
          PdfPath{std::nullopt, PdfFill{ZEBRA_FILL, false}, rect_path({x, top}, {right, bottom})});
    const RowStyle style = t.rows[i].style;
    for (std::size_t j = 0; j < cols; ++j)
      draw_lines(page, l.cell_lines[i][j], left[j], l.widths[j], top, t.columns[j].align,
                 style == RowStyle::Bold, style == RowStyle::Muted ? MUTED : PdfRgb{});
    rects.push_back({x, top, right, bottom});
    top = bottom;
  }
  page.line({x, y + h}, {right, y + h}, rule(0.25, PdfRgb{}));
  page.ops.push_back(PdfPath{rule(0.25, PdfRgb{}), std::nullopt, rect_path({x, y}, {right, top})});
  for (std::size_t j = 1; j < cols; ++j)
    page.line({left[j], y}, {left[j], top}, rule(0.12, SEPARATOR));
  return rects;
}

}  // namespace kv_pdf
