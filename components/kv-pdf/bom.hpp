// The bill of materials as pages: lines grouped from the circuit (no board
// yet) or taken from the fabrication package, with catalogue prices, stock
// and check dates, a summary and notes naming the parts left off.
//
//   auto doc = kv_pdf::bom_from_board(source);
//   kv_pdf::format_money(0.1, "USD", 4);  // "$0.1000"
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kv-pdf/documents.hpp"

namespace kv_pdf {

struct BomPageLine {
  std::vector<std::string> designators;
  std::string value;
  std::string package;
  std::optional<std::string> manufacturer;
  std::optional<std::string> mpn;
  std::optional<std::string> lcsc;
  JlcClass jlc_class = JlcClass::None;
};

struct BomInput {
  std::vector<BomPageLine> lines;
  std::vector<std::string> not_populated;
  std::vector<std::string> fitted_by_hand;
  std::vector<std::string> not_placed;
  std::vector<BomPrice> prices;
  bool no_board = false;
};

BomInput bom_input_from_circuit(const CircuitSource& source);
BomInput bom_input_from_board(const BoardSource& source);
PdfDocument bom_from_circuit(const CircuitSource& source);
PdfDocument bom_from_board(const BoardSource& source);
PdfDocument draw_bom_pages(BomInput input);
// "$", "€" or "£" before the number, else the code and a space.
std::string format_money(double amount, std::string_view currency, unsigned decimals);

}  // namespace kv_pdf
