// Tables of plain text: column widths for a total width, cell lines, row
// heights, pages for the heights free, and the drawing with a shaded header,
// zebra rows, rules and separators. Header text repeats on every page.
//
//   auto layout = kv_pdf::layout_table(table, 190);
//   auto pages = kv_pdf::paginate_table(layout, 240, 260);
//   kv_pdf::draw_table(layout, table, page, pages[0].first, pages[0].second, 10, 30);
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kv-pdf/page.hpp"

namespace kv_pdf {

enum class ColumnAlign : std::uint8_t { Left = 0, Right = 1, Centre = 2 };
enum class RowStyle : std::uint8_t { Normal = 0, Muted = 1, Bold = 2 };

struct PdfColumn {
  std::string header;
  bool wrap = false;
  ColumnAlign align = ColumnAlign::Left;
};

struct PdfRow {
  std::vector<std::string> cells;  // missing cells are empty; extra cells are ignored
  RowStyle style = RowStyle::Normal;
};

struct PdfTable {
  std::vector<PdfColumn> columns;
  std::vector<PdfRow> rows;
};

struct TableLayout {
  std::vector<double> widths;
  std::vector<std::vector<std::string>> header_lines;
  std::vector<std::vector<std::vector<std::string>>> cell_lines;  // row, column, line
  std::vector<double> row_heights;
  double header_height = 0;
};

inline constexpr double TABLE_TEXT_SIZE = 2.4;
inline constexpr double TABLE_LINE_PITCH = 2.928;

TableLayout layout_table(const PdfTable& table, double width);
// The sum of the columns' least widths: narrower, cells would be cut.
double table_minimum_width(const PdfTable& table);
// Row ranges [start, end), one per page; the first row of a page is always taken.
std::vector<std::pair<std::size_t, std::size_t>> paginate_table(const TableLayout& layout,
                                                                double first_free,
                                                                double later_free);
// Draws rows [first, end) with the header at (x, y); the drawn rows' rectangles
// (x0, y0, x1, y1).
std::vector<std::array<double, 4>> draw_table(const TableLayout& layout, const PdfTable& table,
                                              PdfPage& page, std::size_t first, std::size_t end,
                                              double x, double y);

}  // namespace kv_pdf
