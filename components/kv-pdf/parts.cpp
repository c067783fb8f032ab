#include "kv-pdf/parts.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kv-model/ids.hpp"
#include "kv-pdf/words.hpp"

namespace kv_pdf {
namespace {

// Nearest whole nanometre, halves away from zero, saturated; NaN gives 0.
kv_geom::Coord to_nm(double mm) {
  const double v = std::round(mm * 1'000'000.0);
  if (std::isnan(v)) return 0;
  constexpr auto MAX = std::numeric_limits<kv_geom::Coord>::max();
  constexpr auto MIN = std::numeric_limits<kv_geom::Coord>::min();
  if (v >= 9223372036854775808.0) return MAX;
  if (v < -9223372036854775808.0) return MIN;
  return static_cast<kv_geom::Coord>(v);
}

bool is_assembled(const kv_board::BoardPart& p) {
  return p.placed && !(p.exclude_from_bom && p.exclude_from_position);
}

bool is_board_only(const kv_board::BuiltBoard& board, const kv_board::BoardPart& p) {
  if (!p.placed || !p.exclude_from_bom || !p.exclude_from_position) return false;
  for (std::size_t i = p.pads.begin; i < p.pads.end && i < board.pads.size(); ++i)
    if (!board.pads[i].layers.empty()) return true;
  return false;
}

double listed_rotation(const kv_board::BoardPart& p) {
  double r = std::fmod(p.bottom ? 180.0 - p.rotation : p.rotation, 360.0);
  if (r < 0) r += 360.0;
  if (r >= 359.999999999) r = 0;
  return r;
}

}  // namespace

ListedPart listed_part(const PartsListSource& source, std::size_t index,
                       const kv_board::BoardPart& p) {
  const kv_circuit::Component* component =
      source.circuit ? source.circuit->component(p.id) : nullptr;
  const kv_library::Footprint* footprint = nullptr;
  for (const auto& f : source.footprints)
    if (f.path == p.id) {
      footprint = f.footprint;
      break;
    }
  std::vector<const kv_board::BoardPad*> copper;
  for (std::size_t i = p.pads.begin; i < p.pads.end && i < source.board.pads.size(); ++i)
    if (!source.board.pads[i].layers.empty()) copper.push_back(&source.board.pads[i]);

  ListedPart out;
  out.part = &p;
  out.index = index;
  if (copper.empty()) {
    out.center = p.position;
  } else {
    kv_geom::Rect box = copper[0]->bounds();
    for (std::size_t i = 1; i < copper.size(); ++i)
      box = kv_geom::Rect::union_(box, copper[i]->bounds());
    out.center = box.center();
  }

  std::vector<std::string> numbers;
  for (const auto* pad : copper)
    if (!pad->number.empty()) numbers.push_back(pad->number);
  std::stable_sort(numbers.begin(), numbers.end(), [](const std::string& a, const std::string& b) {
    return pdf_natural_cmp(a, b) < 0;
  });
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  if (numbers.size() < 3) {
    if (footprint && footprint->pin1)
      out.pin1 = p.transform.apply({to_nm((*footprint->pin1)[0]), to_nm((*footprint->pin1)[1])});
  } else {
    const std::string first =
        std::find(numbers.begin(), numbers.end(), "1") != numbers.end() ? "1" : numbers.front();
    for (const auto* pad : copper)
      if (pad->number == first) {
        out.pin1 = pad->position;
        break;
      }
  }

  out.designator = p.designator.empty() ? p.id : p.designator;
  if (component && component->value)
    out.value = *component->value;
  else if (component && component->title)
    out.value = *component->title;
  else if (p.value)
    out.value = *p.value;
  else
    out.value = p.footprint;
  out.package = footprint && !footprint->aliases.empty() ? footprint->aliases.front() : p.footprint;
  out.rotation = listed_rotation(p);
  out.dnp = p.do_not_place || (component && component->dnp);
  if (kv_model::parse_part_path(p.id))
    out.hand_fitted =
        std::find(source.exclude.begin(), source.exclude.end(), p.id) != source.exclude.end();
  return out;
}

std::vector<ListedPart> list_assembled_parts(const PartsListSource& source) {
  std::vector<ListedPart> out;
  for (std::size_t i = 0; i < source.board.parts.size(); ++i)
    if (is_assembled(source.board.parts[i]))
      out.push_back(listed_part(source, i, source.board.parts[i]));
  return out;
}

std::vector<ListedPart> list_board_only_parts(const PartsListSource& source) {
  std::vector<ListedPart> out;
  for (std::size_t i = 0; i < source.board.parts.size(); ++i)
    if (is_board_only(source.board, source.board.parts[i]))
      out.push_back(listed_part(source, i, source.board.parts[i]));
  return out;
}

std::vector<ListedPart> sorted_board_only_parts(const PartsListSource& source) {
  return sort_by_designator(list_board_only_parts(source));
}

std::vector<ListedPart> sort_by_designator(std::vector<ListedPart> parts) {
  std::stable_sort(parts.begin(), parts.end(), [](const ListedPart& a, const ListedPart& b) {
    return pdf_natural_cmp(a.designator, b.designator) < 0;
  });
  return parts;
}

std::vector<PdfRow> placement_list_rows(const std::vector<ListedPart>& parts,
                                        kv_geom::Point origin) {
  std::vector<PdfRow> rows;
  for (const auto& l : parts) {
    const double x = double(kv_geom::sat_sub(l.center.x, origin.x)) / 1'000'000.0;
    const double y = double(kv_geom::sat_sub(l.center.y, origin.y)) / 1'000'000.0;
    std::string note = l.dnp ? "Do not populate" : l.hand_fitted ? "Fitted by hand" : "";
    rows.push_back({{l.designator, l.value, l.package, pdf_format_fixed(x, 3),
                     pdf_format_fixed(y, 3), pdf_format_trimmed(l.rotation, 2),
                     l.part && l.part->bottom ? "Bottom" : "Top", std::move(note)},
                    l.dnp ? RowStyle::Muted : RowStyle::Normal});
  }
  return rows;
}

}  // namespace kv_pdf
