#include "order/package_summary.hpp"

#include "kv-fab/files.hpp"
#include "kv-json/codec.hpp"

namespace korvane::order {

namespace {

using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::req;

constexpr FieldInfo FILE_FIELDS[] = {
    req<&SummaryFile::name>("name"),   req<&SummaryFile::title>("title"),
    req<&SummaryFile::kind>("kind"),   opt<&SummaryFile::layer>("layer").always_written(),
    req<&SummaryFile::bytes>("bytes"),
};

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
    opt<&PackageSummary::guide>("guide").always_written(),
    opt<&PackageSummary::panel>("panel").always_written(),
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

PackageSummary package_summary(const kv_fab::FabPackage& package, const kv_fab::FabOrder& order) {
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
