#include "kv-fab/job.hpp"

#include <algorithm>
#include <utility>

#include "kv-fab/assembly.hpp"
#include "kv-fab/assembly_notes.hpp"
#include "kv-fab/drill_files.hpp"
#include "kv-fab/drillmap.hpp"
#include "kv-fab/timing.hpp"
#include "kv-fab/verify.hpp"
#include "kv-fab/workers.hpp"

namespace kv_fab {
namespace {

FabError refusal(const PlannedFile& file, std::string_view why) {
  return FabError{FabError::Kind::Design, std::string(title(file.kind)) + " (" + file.name + "): " + std::string(why)};
}

bool has_slot(const FabPlan& plan, bool plated) {
  return std::any_of(plan.artwork.drills.begin(), plan.artwork.drills.end(), [&](const kv_board::ArtDrill& d) {
    return d.plated == plated && d.shape == kv_board::BoardHole::Shape::Slot && d.start != d.end;
  });
}

}  // namespace

ReadmeInput readme_input(const FabPlan& plan, const FileContext& context) {
  const FabOrder& order = *plan.order;
  ReadmeInput in;
  in.process = order.process;
  in.order = &order.form;
  in.board = plan.base_name;
  in.version = context.version;
  in.created = order.created;
  in.copper_layers = plan.layer_count;
  in.outline = kv_board::board_outline_bounds(plan.input.fab.board->outline);
  if (plan.panel) {
    const Panel& p = *plan.panel;
    ReadmePanel r;
    r.columns = p.spec.columns;
    r.rows = p.spec.rows;
    r.boards = static_cast<std::uint32_t>(p.copies.size());
    r.width = p.size[0];
    r.height = p.size[1];
    if (const auto* bites = std::get_if<MouseBites>(&p.spec.separation)) {
      r.mouse_bites = *bites;
      r.routed_gap = p.spec.spacing;
    }
    r.rails = p.spec.rails.sides;
    r.rail_width = p.spec.rails.width;
    r.fiducials = p.spec.fiducials;
    r.fiducial_count = static_cast<std::uint32_t>(p.fiducials.size());
    r.tooling = p.spec.tooling_holes;
    r.tooling_count = static_cast<std::uint32_t>(p.tooling_holes.size());
    r.vscore_lines = static_cast<std::uint32_t>(p.vscores.size());
    r.mouse_bite_holes = static_cast<std::uint32_t>(p.mouse_bites.size());
    in.panel = r;
  }
  if (order.form.stackup)
    for (const kv_fabs::Stackup* s : kv_fabs::stackups(order.process))
      if (s->id == *order.form.stackup) {
        in.stackup = *s;
        break;
      }
  if (plan.assembly) {
    const AssemblyPlan& a = *plan.assembly;
    in.assembly_sides = a.sides;
    in.assembled_parts = a.placements;
    in.bom_lines = a.bom.size();
    in.dnp_lines = a.dnp.size();
    in.placement_rows = a.rows.size();
    in.hand_soldered = a.hand_soldered;
    for (const BomLine& line : a.dnp)
      in.not_populated.insert(in.not_populated.end(), line.designators.begin(), line.designators.end());
    in.pegs_note = pegs_note(a.pegged);
    in.overhang_note = overhang_note(plan.input.fab, a);
  }
  in.files = plan.files;
  for (const auto& [designator, alias] : plan.expected_nets.aliases) in.aliases.emplace_back(alias, designator);
  std::sort(in.aliases.begin(), in.aliases.end());
  in.plated_slots = has_slot(plan, true);
  in.non_plated_slots = has_slot(plan, false);
  in.upload_guide = plan.upload_form;
  return in;
}

std::expected<PackageFile, FabError> write_fab_set(const FabPlan& plan, const FileContext& context,
                                                   const PlannedFile& file) {
  const kv_fabs::Profile& profile = *plan.order->process.profile;
  auto done = [&](std::expected<std::string, FabError> bytes) -> std::expected<PackageFile, FabError> {
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return PackageFile{.name = file.name, .bytes = std::move(*bytes), .kind = file.kind};
  };
  if (file.kind <= PackageFileKind::DrillMap) {
    auto function = package_file_function(file.kind, plan.layer_count);
    if (!function) return std::unexpected(refusal(file, function.error()));
    GerberFileRequest request;
    request.title = std::string(title(file.kind));
    request.file_function = *function;
    request.origin = plan.origin;
    request.attributes_as_comments = !profile.outputs.x2;
    if (plan.panel) request.panel_fiducials = plan.panel->fiducials;
    switch (file.kind) {
      case PackageFileKind::BoardOutline:
        return done(write_outline_gerber(plan.artwork.profile,
                                         plan.panel ? plan.panel->vscores : std::vector<kv_geom::Segment>{},
                                         request, context));
      case PackageFileKind::PlatedHoles:
      case PackageFileKind::NonPlatedHoles: {
        DrillFileOptions options;
        options.file_function = *function;
        options.title = request.title;
        options.format = profile.outputs.drill;
        if (plan.panel) {
          options.tooling_holes = plan.panel->tooling_holes;
          options.mouse_bites = plan.panel->mouse_bites;
        }
        options.origin = plan.origin;
        return done(write_drill_file(plan.artwork.drills, options, context));
      }
      case PackageFileKind::DrillMap:
        return done(write_drill_map(plan.artwork.drills, plan.artwork.profile, plan.base_name, request, context));
      default: {
        const kv_board::ArtLayer* layer = artwork_layer(plan, file.kind);
        if (layer == nullptr) return std::unexpected(refusal(file, "the board has no such layer"));
        return done(write_layer_gerber(*layer, request, context));
      }
    }
  }
  switch (file.kind) {
    case PackageFileKind::TestNetlist: {
      auto text = write_test_netlist(plan.expected_nets, context.version);
      if (!text) return std::unexpected(refusal(file, text.error().text()));
      return done(std::move(*text));
    }
    case PackageFileKind::ReadMe:
      return done(write_readme(readme_input(plan, context)));
    default:
      break;
  }
  if (!plan.assembly || !profile.assembly)
    return std::unexpected(FabError{FabError::Kind::Design, file.name + " has nothing to list"});
  if (file.kind == PackageFileKind::BillOfMaterials)
    return done(write_bom_csv(plan.assembly->bom, plan.assembly->dnp, profile.assembly->bom));
  return done(write_cpl_csv(plan.assembly->rows, profile.assembly->cpl));
}

std::expected<std::vector<PackageFile>, FabError> write_package_files(const PlannedFiles& files,
                                                                      const PackageFileWriter& write) {
  const PhaseTimer timer = PhaseTimer::start("write");
  std::vector<const PlannedFile*> planned;
  planned.reserve(files.archive.size() + files.beside.size());
  for (const auto& f : files.archive) planned.push_back(&f);
  for (const auto& f : files.beside) planned.push_back(&f);
  std::vector<std::function<std::expected<PackageFile, FabError>()>> tasks;
  tasks.reserve(planned.size());
  for (const PlannedFile* f : planned)
    tasks.emplace_back([f, &write]() {
      const PhaseTimer file_timer = PhaseTimer::start("  write ", f->name);
      return write(*f);
    });
  return collect_job_results(run_scoped(tasks));
}

std::expected<ZippedPackage, FabError> zip_and_unzip(std::vector<PackageFile> written, const PlannedFiles& files,
                                                     std::optional<std::string_view> created) {
  ZippedPackage out;
  {
    const PhaseTimer timer = PhaseTimer::start("zip and unzip");
    auto [archived, beside] = split_files_by_name(std::move(written), files.archive);
    out.archived = std::move(archived);
    out.beside = std::move(beside);
    auto zip = write_package_zip(out.archived, package_zip_time(created));
    if (!zip) return std::unexpected(std::move(zip.error()));
    out.archive = std::move(*zip);
    auto entries = read_package_zip(out.archive);
    if (!entries) return std::unexpected(std::move(entries.error()));
    out.entries = std::move(*entries);
  }
  out.findings = check_zip_names(out.archived, out.entries);
  return out;
}

bool FabPackage::is_ready() const {
  return std::none_of(findings.begin(), findings.end(),
                      [](const PackageFinding& f) { return f.severity == Severity::Error; });
}

std::expected<FabPackage, FabError> build_fab_package(const PackageInput& input, const FabOrder& order,
                                                      const FileContext& context) {
  const PhaseTimer timer = PhaseTimer::start("package");
  FabPackage out;
  {
    const PhaseTimer plan_timer = PhaseTimer::start("plan");
    auto plan = plan_fabrication(input, order);
    if (!plan) return std::unexpected(std::move(plan.error()));
    out.plan = std::move(*plan);
  }
  const FabPlan& plan = out.plan;
  auto written = write_package_files(plan.files, [&](const PlannedFile& f) { return write_fab_set(plan, context, f); });
  if (!written) return std::unexpected(std::move(written.error()));
  auto zipped = zip_and_unzip(std::move(*written), plan.files, order.created);
  if (!zipped) return std::unexpected(std::move(zipped.error()));
  out.archive = std::move(zipped->archive);
  out.archived = std::move(zipped->archived);
  out.beside = std::move(zipped->beside);
  out.findings = plan.findings;
  out.findings.insert(out.findings.end(), zipped->findings.begin(), zipped->findings.end());
  {
    const PhaseTimer read_back = PhaseTimer::start("read-back");
    std::vector<ArchiveEntry> entries = std::move(zipped->entries);
    for (const PackageFile& f : out.beside) entries.push_back({f.name, f.bytes});
    auto verified = verify_package(plan, entries);
    out.findings.insert(out.findings.end(), verified.begin(), verified.end());
  }
  sort_package_findings(out.findings);
  return out;
}

}  // namespace kv_fab
