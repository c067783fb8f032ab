// The panel page of the fabrication drawing: the ordered panel drawn as the
// panel files lay it out (frame and rails, numbered copies, V-scores or tabs
// with mouse bites, fiducials, tooling holes, dimensions) with its feature and
// copies tables and notes, or a page that says why it can't be laid out.
//
//   if (auto page = kv_pdf::draw_panel_page(source)) pages.push_back(*page);
#pragma once

#include <optional>
#include <string>

#include "kv-board/board.hpp"
#include "kv-fab/panel.hpp"
#include "kv-pdf/documents.hpp"
#include "kv-pdf/page.hpp"

namespace kv_pdf {

// "Panel of {} × {} boards, {}, seen from the top".
std::string panel_heading(const kv_fab::PanelSpec& spec);
// None when the plan orders no panel.
std::optional<PdfPage> draw_panel_page(const BoardSource& source);
PdfPage draw_panel_failure_page(const kv_fab::PanelSpec& spec, const std::string& message);
PdfPage draw_panel_drawing(const kv_board::BuiltBoard& board, const kv_fab::Panel& panel);

}  // namespace kv_pdf
