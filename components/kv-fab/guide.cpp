#include "kv-fab/guide.hpp"

#include <cmath>

#include "kv-fab/assembly_notes.hpp"
#include "kv-fab/orders.hpp"
#include "kv-fab/record_info.hpp"
#include "kv-fabs/options.hpp"
#include "kv-fabs/profile_json.hpp"
#include "kv-json/codec.hpp"

namespace kv_fab {

namespace {

using kv_fabs::FormFrom;
using kv_fabs::FormSection;
using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::req;

constexpr FieldInfo STEP_FIELDS[] = {
    req<&FormStep::section>("section"),
    req<&FormStep::label>("label"),
    req<&FormStep::value>("value"),
    opt<&FormStep::note>("note"),
};

constexpr FieldInfo GUIDE_FIELDS[] = {
    req<&FormGuide::fab>("fab"),       req<&FormGuide::checked>("checked"),
    opt<&FormGuide::source>("source"), opt<&FormGuide::note>("note"),
    req<&FormGuide::steps>("steps"),
};

// Rounded half away to 0.01 mm, then the shortest text.
std::string size_text(double mm) { return shortest_decimal(std::round(mm * 100) / 100); }

std::string yes_no(bool b) { return b ? "yes" : "no"; }

std::optional<std::string> figure(FormFrom from, const OrderForm& order,
                                  kv_fabs::ProcessRef process, const FormFigures& f) {
  const auto designators_of = [&](std::string_view mount) {
    std::size_t n = 0;
    for (const BomLine& line : *f.bom)
      if (line.mount == mount) n += line.designators.size();
    return std::to_string(n);
  };
  switch (from) {
    case FormFrom::Process:
      return process.process ? process.process->id : std::string();
    case FormFrom::Layers:
      return std::to_string(f.layers);
    case FormFrom::Size:
      return size_text(f.size[0]) + " x " + size_text(f.size[1]);
    case FormFrom::Width:
      return size_text(f.size[0]);
    case FormFrom::Height:
      return size_text(f.size[1]);
    case FormFrom::Quantity:
      return std::to_string(order.quantity);
    case FormFrom::Boards: {
      std::uint64_t boards = order.quantity;
      if (order.panel) boards *= std::uint64_t{order.panel->columns} * order.panel->rows;
      return std::to_string(boards);
    }
    case FormFrom::Delivery:
      return order.panel ? "panel" : "single";
    case FormFrom::PanelColumns:
      if (!order.panel) return std::nullopt;
      return std::to_string(order.panel->columns);
    case FormFrom::PanelRows:
      if (!order.panel) return std::nullopt;
      return std::to_string(order.panel->rows);
    case FormFrom::Thickness:
      return shortest_decimal(order.options.thickness);
    case FormFrom::OuterCopper:
      return shortest_decimal(order.options.outer_copper);
    case FormFrom::InnerCopper:
      return shortest_decimal(order.options.inner_copper);
    case FormFrom::Mask:
      return order.options.mask;
    case FormFrom::Silk:
      return order.options.silk;
    case FormFrom::Finish:
      return order.options.finish;
    case FormFrom::Castellated:
      return yes_no(order.options.castellated);
    case FormFrom::Stackup: {
      if (!process.process) return std::nullopt;
      auto stackup = order_stackup(process, order);
      if (!stackup) return std::nullopt;
      return stackup->id;
    }
    case FormFrom::Service:
      if (!order.assembly || !order.assembly->service) return std::nullopt;
      return *order.assembly->service;
    case FormFrom::Sides:
      if (!order.assembly || order.assembly->sides.empty()) return std::nullopt;
      if (order.assembly->sides.size() > 1) return "both";
      return order.assembly->sides.front() == kv_fabs::Side::Top ? "top" : "bottom";
    case FormFrom::Stencil:
      return yes_no(order.stencil);
    case FormFrom::UniqueParts:
      if (!f.bom) return std::nullopt;
      return std::to_string(f.bom->size());
    case FormFrom::SmdParts:
      if (!f.bom) return std::nullopt;
      return designators_of("SMD");
    case FormFrom::ThtParts:
      if (!f.bom) return std::nullopt;
      return designators_of("THT");
    case FormFrom::Remark:
      if (!f.bom) return std::nullopt;
      return f.remark;
  }
  return std::nullopt;
}

bool applies(const kv_fabs::FormField& field, const OrderForm& order, std::uint32_t layers) {
  switch (field.section) {
    case FormSection::Board:
      break;
    case FormSection::Assembly:
      if (!order.assembly) return false;
      break;
    case FormSection::Stencil:
      if (!order.stencil || order.assembly) return false;
      break;
  }
  if (field.panel && *field.panel != order.panel.has_value()) return false;
  if (field.min_layers && layers < *field.min_layers) return false;
  if (field.when && !kv_fabs::matches(*field.when, order.options, layers)) return false;
  return true;
}

}  // namespace

KV_FAB_RECORD(FormStep, STEP_FIELDS)
KV_FAB_RECORD(FormGuide, GUIDE_FIELDS)

std::optional<FormStep> form_step(const kv_fabs::FormField& field, const OrderForm& order,
                                  kv_fabs::ProcessRef process, const FormFigures& figures) {
  std::string value;
  if (field.value) {
    value = *field.value;
  } else {
    if (!field.from) return std::nullopt;
    auto computed = figure(*field.from, order, process, figures);
    if (!computed) return std::nullopt;
    auto mapped = field.values.find(*computed);
    value = mapped != field.values.end() ? mapped->second : std::move(*computed);
  }
  return FormStep{field.section, field.label, std::move(value), field.note};
}

std::optional<FormGuide> order_form_guide(const FabInput& input, const OrderForm& order,
                                          kv_fabs::ProcessRef process) {
  if (!process.profile || !process.profile->upload_form) return std::nullopt;
  const kv_fabs::Profile& profile = *process.profile;
  const kv_fabs::UploadForm& form = *profile.upload_form;
  const kv_board::BuiltBoard& board = *input.board;

  FormFigures figures;
  figures.layers = static_cast<std::uint32_t>(board.copper_layers.size());
  if (auto box = board.area.bounds())
    figures.size = {static_cast<double>(box->max_x - box->min_x) / 1e6,
                    static_cast<double>(box->max_y - box->min_y) / 1e6};
  if (order.panel) figures.size = panel_size(*order.panel, figures.size);
  const auto assembly = order_assembly(input, order, profile);
  if (assembly) {
    figures.bom = &assembly->order.bom;
    // The board's own plan: a panel plan's designators carry copy suffixes
    // that name no part of the board.
    figures.remark = overhang_note(input, assembly->board);
  }

  FormGuide guide;
  guide.fab = profile.name;
  guide.checked = form.checked;
  if (const kv_fabs::Source* source = profile.source(form.source)) guide.source = source->url;
  guide.note = form.note;
  for (const kv_fabs::FormField& field : form.fields) {
    if (!applies(field, order, figures.layers)) continue;
    if (auto step = form_step(field, order, process, figures)) guide.steps.push_back(std::move(*step));
  }
  return guide;
}

}  // namespace kv_fab
