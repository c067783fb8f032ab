#include "order/package_summary.hpp"

#include "kv-fab/placement_checks.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"

#include <algorithm>

#include "kv-fab/files.hpp"
#include "kv-fab/written_as.hpp"
#include "kv-fabs/profile_json.hpp"
#include "updates/signature.hpp"
#include "kv-json/codec.hpp"

namespace korvane::order {

namespace {

using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::req;

constexpr FieldInfo FILE_FIELDS[] = {
    req<&SummaryFile::name>("name"),   req<&SummaryFile::title>("title"),
    req<&SummaryFile::kind>("kind"),   req<&SummaryFile::bytes>("bytes"),
    opt<&SummaryFile::layer>("layer").always_written(),
};

// The house's form guide with every key written, an absent source or note as null.

constexpr FieldInfo STEP_FIELDS[] = {
    req<&kv_fab::FormStep::section>("section"),
    req<&kv_fab::FormStep::label>("label"),
    req<&kv_fab::FormStep::value>("value"),
    opt<&kv_fab::FormStep::note>("note").always_written(),
};
constexpr kv_json::RecordInfo STEP_INFO{.expecting = "struct GuideStep", .fields = STEP_FIELDS};
using StepForm = kv_fab::WrittenAs<STEP_INFO, kv_fab::FormStep>;

constexpr FieldInfo GUIDE_FIELDS[] = {
    req<&kv_fab::FormGuide::fab>("fab"),
    req<&kv_fab::FormGuide::checked>("checked"),
    opt<&kv_fab::FormGuide::source>("source").always_written(),
    opt<&kv_fab::FormGuide::note>("note").always_written(),
    req<&kv_fab::FormGuide::steps, kv_json::ListOf<StepForm>>("steps"),
};
constexpr kv_json::RecordInfo GUIDE_INFO{.expecting = "struct FabGuide", .fields = GUIDE_FIELDS};
using GuideForm = kv_fab::WrittenAs<GUIDE_INFO, kv_fab::FormGuide>;

constexpr FieldInfo PANEL_FIELDS[] = {
    req<&PanelSummary::columns>("columns"), req<&PanelSummary::rows>("rows"),
    req<&PanelSummary::boards>("boards"),   req<&PanelSummary::size>("size"),
    req<&PanelSummary::warnings>("warnings"),
};


constexpr FieldInfo SUMMARY_FIELDS[] = {
    req<&PackageSummary::token>("token"),
    req<&PackageSummary::fab>("fab"),
    req<&PackageSummary::fab_name>("fabName"),
    req<&PackageSummary::process>("process"),
    req<&PackageSummary::upload>("upload"),
    req<&PackageSummary::archive_name>("archiveName"),
    req<&PackageSummary::archive_bytes>("archiveBytes"),
    req<&PackageSummary::ready>("ready"),
    req<&PackageSummary::findings>("findings"),
    req<&PackageSummary::files>("files"),
    req<&PackageSummary::beside>("beside"),
    opt<&PackageSummary::readme>("readme").always_written(),
    opt<&PackageSummary::guide, GuideForm>("guide").always_written(),
    opt<&PackageSummary::assembly>("assembly").always_written(),
    opt<&PackageSummary::panel>("panel").always_written(),
};

constexpr FieldInfo PREVIEW_FIELDS[] = {
    req<&PackagePreview::name>("name"),
    req<&PackagePreview::title>("title"),
    req<&PackagePreview::png>("png"),
    req<&PackagePreview::width>("width"),
    req<&PackagePreview::height>("height"),
    req<&PackagePreview::pixels_per_mm>("pixelsPerMm"),
    req<&PackagePreview::top_left>("topLeft"),
    req<&PackagePreview::mirrored>("mirrored"),
};

SummaryFile summary_file(const kv_fab::PackageFile& file) {
  const std::string title(kv_fab::title(file.kind));
  return SummaryFile{file.name, title, title, std::nullopt, file.bytes.size()};
}

const kv_fab::PackageFile* first_readme(const kv_fab::FabPackage& package) {
  for (const auto* list : {&package.archived, &package.beside}) {
    for (const kv_fab::PackageFile& file : *list) {
      if (file.kind == kv_fab::PackageFileKind::ReadMe) return &file;
    }
  }
  return nullptr;
}

}  // namespace

const kv_json::RecordInfo& json_record(kv_json::Tag<SummaryFile>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct PackageFile",
                                            .fields = FILE_FIELDS};
  return INFO;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<PanelSummary>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct PanelSummary",
                                            .fields = PANEL_FIELDS};
  return INFO;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<PackageSummary>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct PackageSummary",
                                            .fields = SUMMARY_FIELDS};
  return INFO;
}

const kv_json::RecordInfo& json_record(kv_json::Tag<PackagePreview>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct PackagePreview",
                                            .fields = PREVIEW_FIELDS};
  return INFO;
}

std::uint32_t preview_size(std::uint32_t pixels) {
  return std::clamp<std::uint32_t>(pixels, 64, 2400);
}

PackagePreview package_preview_item(const kv_fab::PackagePicture& picture) {
  const std::string_view bytes(reinterpret_cast<const char*>(picture.png.data()), picture.png.size());
  return PackagePreview{picture.name,
                        picture.title,
                        "data:image/png;base64," + updates::encode_base64(bytes),
                        picture.width,
                        picture.height,
                        picture.pixels_per_mm,
                        {static_cast<double>(picture.top_left[0]) / 1e6,
                         static_cast<double>(picture.top_left[1]) / 1e6},
                        picture.mirrored};
}

kv_json::Value assembly_summary(const kv_fab::AssemblyPlan& plan, const kv_fab::FabInput& input,
                                std::uint32_t panel_boards, const kv_fabs::Profile& profile) {
  using kv_json::Array;
  using kv_json::Value;
  const auto coded = [](const auto& records) {
    kv_json::ValueBuilder builder;
    kv_json::write_json(records, builder);
    return builder.take();
  };
  std::optional<kv_fabs::BottomRule> bottom;
  const kv_fabs::Rotation* rotation = profile.assembly ? &profile.assembly->rotation : nullptr;
  if (rotation != nullptr) bottom = rotation->bottom;
  kv_json::Object out;
  std::vector<kv_fab::PlacementCheck> checks;
  if (input.board != nullptr) {
    checks = kv_fab::placement_checks(plan.rows, *input.board, panel_boards, bottom, input.circuit);
  }
  out.insert("parts", kv_fab::placement_checks_value(checks));
  Array left_off;
  for (const kv_fab::LeftOff& part : plan.left_off) {
    kv_json::Object entry;
    entry.insert("designator", Value(part.designator));
    entry.insert("why", Value(kv_fab::word(part.reason)));
    left_off.emplace_back(std::move(entry));
  }
  out.insert("leftOff", Value(std::move(left_off)));
  out.insert("bom", coded(plan.bom));
  out.insert("handSoldered", coded(plan.hand_soldered));
  Array pegged;
  for (const kv_fab::Pegged& part : plan.pegged) {
    pegged.emplace_back(Array{Value(part.designator), Value(part.pegs)});
  }
  out.insert("pegged", Value(std::move(pegged)));
  out.insert("bottom", bottom ? Value(kv_fabs::word(bottom->rule)) : Value());
  out.insert("fabCorrects", Value(rotation != nullptr && rotation->fab_corrects));
  out.insert("summary",
             rotation != nullptr && !rotation->summary.empty() ? Value(rotation->summary) : Value());
  return Value(std::move(out));
}

PackageSummary package_summary(const kv_fab::FabPackage& package, const kv_fab::FabOrder& order,
                               const kv_fab::FabInput& input) {
  PackageSummary out;
  out.fab = order.process.profile->id;
  out.fab_name = order.process.profile->name;
  out.process = order.process.process->id;
  out.upload = order.process.profile->upload.page;
  out.archive_name = package.plan.archive_name;
  out.archive_bytes = package.archive.size();
  out.ready = package.is_ready();
  out.findings = package.findings;
  for (const auto& file : package.archived) out.files.push_back(summary_file(file));
  for (const auto& file : package.beside) out.beside.push_back(summary_file(file));
  if (const kv_fab::PackageFile* readme = first_readme(package)) out.readme = readme->bytes;
  out.guide = package.plan.upload_form;
  if (order.form.assembly && package.plan.assembly) {
    std::uint32_t panel_boards = 1;
    if (order.form.panel) panel_boards = order.form.panel->columns * order.form.panel->rows;
    out.assembly =
        assembly_summary(*package.plan.assembly, input, panel_boards, *order.process.profile);
  }
  if (order.form.panel) {
    PanelSummary panel;
    panel.columns = order.form.panel->columns;
    panel.rows = order.form.panel->rows;
    panel.boards = std::uint64_t{panel.columns} * panel.rows;
    if (package.plan.panel) {
      panel.size = package.plan.panel->size;
      panel.warnings = package.plan.panel->warnings;
    }
    out.panel = std::move(panel);
  }
  return out;
}

}  // namespace korvane::order
