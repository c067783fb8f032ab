#include "kv-fab/verify.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "kv-fab/timing.hpp"
#include "kv-fab/utf8.hpp"
#include "kv-fab/verify_tables.hpp"
#include "kv-gerber/excellon_reader.hpp"
#include "kv-gerber/gerber_reader.hpp"
#include "kv-gerber/ipc356.hpp"

namespace kv_fab {
namespace {

using kv_gerber::FileFunction;
using kv_gerber::FileFunctionKind;
using kv_gerber::FileRole;
using kv_gerber::RoleKind;

FileRole role_of_function(const FileFunction& f) {
  const auto side = [&] { return static_cast<std::uint8_t>(f.side == kv_gerber::BoardSide::Bot ? 1 : 0); };
  switch (f.kind) {
    case FileFunctionKind::Copper: return {RoleKind::Copper, 0, static_cast<std::int32_t>(f.layer), 0};
    case FileFunctionKind::Soldermask: return {RoleKind::SolderMask, side(), 0, 0};
    case FileFunctionKind::Legend: return {RoleKind::Silkscreen, side(), 0, 0};
    case FileFunctionKind::Paste: return {RoleKind::Paste, side(), 0, 0};
    case FileFunctionKind::Profile: return {RoleKind::BoardOutline, 0, 0, 0};
    case FileFunctionKind::Plated:
    case FileFunctionKind::NonPlated:
      return {RoleKind::Drill, static_cast<std::uint8_t>(f.kind == FileFunctionKind::Plated ? 1 : 0),
              static_cast<std::int32_t>(f.layer), static_cast<std::int32_t>(f.to_layer)};
    case FileFunctionKind::Component: return {RoleKind::Component, side(), 0, 0};
    default: return {RoleKind::Other, 0, 0, 0};
  }
}

using Content = std::variant<kv_gerber::GerberImage, kv_gerber::DrillFile, kv_gerber::Ipc356File>;

}  // namespace

std::expected<kv_gerber::FabSet, std::string> read_back_files(std::span<const PackageText> files) {
  struct Read {
    std::string_view name;
    Content content;
    std::optional<FileFunction> function;
  };
  std::vector<Read> read;
  for (const PackageText& f : files) {
    switch (kv_gerber::sniff_fab_file(f.name, f.text)) {
      case kv_gerber::FabFileKind::Gerber: {
        auto image = kv_gerber::read_gerber(f.text);
        if (!image) return std::unexpected(std::string(f.name) + ": " + image.error().text());
        auto function = kv_gerber::find_file_function(image->file_attributes);
        read.push_back({f.name, std::move(*image), function});
        break;
      }
      case kv_gerber::FabFileKind::Excellon: {
        auto drill = kv_gerber::read_excellon(f.text);
        if (!drill) return std::unexpected(std::string(f.name) + ": " + drill.error().text());
        auto function = kv_gerber::find_file_function(drill->file_attributes);
        read.push_back({f.name, std::move(*drill), function});
        break;
      }
      case kv_gerber::FabFileKind::Ipc356: {
        auto netlist = kv_gerber::read_ipc356(f.text);
        if (!netlist) return std::unexpected(std::string(f.name) + ": " + netlist.error().text());
        read.push_back({f.name, std::move(*netlist), std::nullopt});
        break;
      }
      case kv_gerber::FabFileKind::Other:
        break;
    }
  }
  std::uint32_t inner = 0, highest = 0;
  for (const Read& r : read) {
    if (kv_gerber::recognise_fab_set(r.name).kind == kv_gerber::NameRoleKind::InnerCopper) ++inner;
    if (std::holds_alternative<kv_gerber::GerberImage>(r.content) && r.function &&
        r.function->kind == FileFunctionKind::Copper)
      highest = std::max(highest, r.function->layer);
  }
  const std::uint32_t copper = std::max(2 + inner, highest);
  kv_gerber::FabSet out;
  out.reserve(read.size());
  for (Read& r : read) {
    FileRole role;
    const kv_gerber::NameRole by_name = kv_gerber::recognise_fab_set(r.name);
    if (std::holds_alternative<kv_gerber::Ipc356File>(r.content)) {
      role = {RoleKind::Netlist, 0, 0, 0};
    } else if (r.function) {
      role = role_of_function(*r.function);
    } else if (const auto* drill = std::get_if<kv_gerber::DrillFile>(&r.content)) {
      const bool plated = drill->is_plated().value_or(by_name.kind != kv_gerber::NameRoleKind::NonPlatedDrill);
      role = {RoleKind::Drill, static_cast<std::uint8_t>(plated ? 1 : 0), 1, static_cast<std::int32_t>(copper)};
    } else {
      role = kv_gerber::file_role_from_name(by_name, copper);
    }
    out.push_back(kv_gerber::ReadBackFile{std::string(r.name), std::move(r.content), role});
  }
  return out;
}

void keep_profile_objects(std::vector<kv_gerber::ImageObject>& objects, const kv_gerber::GerberImage& image) {
  std::erase_if(objects, [&](const kv_gerber::ImageObject& object) {
    const auto function = kv_gerber::object_aper_function(image, object);
    return !function || function->kind != kv_gerber::AperKind::Profile;
  });
}

std::vector<PackageFinding> verify_package(const FabPlan& plan, const std::vector<ArchiveEntry>& entries) {
  std::vector<PackageFinding> out;
  auto files_finding = [&](Severity severity, std::string_view file, std::string message) {
    out.push_back(PackageFinding{.at = std::nullopt,
                                 .message = std::move(message),
                                 .file = std::string(file),
                                 .severity = severity,
                                 .check = PackageCheck::Files});
  };
  auto entry_named = [&](std::string_view name) {
    return std::find_if(entries.begin(), entries.end(), [&](const ArchiveEntry& e) { return e.name == name; });
  };
  auto planned_named = [&](std::string_view name) {
    for (const auto* list : {&plan.files.archive, &plan.files.beside})
      for (const PlannedFile& f : *list)
        if (f.name == name) return true;
    return false;
  };

  for (const auto* list : {&plan.files.archive, &plan.files.beside})
    for (const PlannedFile& f : *list)
      if (entry_named(f.name) == entries.end())
        files_finding(Severity::Error, f.name, f.name + " (" + std::string(title(f.kind)) + ") is missing.");

  std::vector<const ArchiveEntry*> texts;
  for (const ArchiveEntry& e : entries) {
    if (!planned_named(e.name)) {
      files_finding(Severity::Warning, e.name, e.name + " isn't one of this package's files.");
    } else if (!is_utf8(e.content)) {
      files_finding(Severity::Error, e.name, e.name + " isn't text.");
    } else {
      texts.push_back(&e);
    }
  }
  auto text_named = [&](std::string_view name) -> const ArchiveEntry* {
    for (const ArchiveEntry* e : texts)
      if (e->name == name) return e;
    return nullptr;
  };

  std::vector<PackageText> images;
  for (const PlannedFile& f : plan.files.archive)
    if (f.kind <= PackageFileKind::TestNetlist)
      if (const ArchiveEntry* e = text_named(f.name)) images.push_back({e->name, f.kind, e->content});

  std::expected<kv_gerber::FabSet, std::string> read;
  {
    const PhaseTimer timer = PhaseTimer::start("  read the files");
    read = read_back_files(images);
  }
  if (!read) {
    out.push_back(PackageFinding{.at = std::nullopt,
                                 .message = "The files can't be read back: " + read.error(),
                                 .file = std::nullopt,
                                 .severity = Severity::Error,
                                 .check = PackageCheck::Files});
    return out;
  }

  const kv_fabs::Profile& profile = *plan.order->process.profile;
  if (!plan.assembly || !profile.assembly) return out;
  std::optional<kv_geom::PolygonSet> outline;
  if (auto shape = kv_gerber::fab_set_outline(*read, kv_geom::ArcTolerance{200, false}); shape && *shape)
    outline = std::move(**shape);
  for (const PlannedFile& f : plan.files.beside) {
    const ArchiveEntry* e = text_named(f.name);
    if (e == nullptr) continue;
    if (f.kind == PackageFileKind::BillOfMaterials)
      check_bom(e->name, e->content, profile.assembly->bom, plan.assembly->bom, plan.assembly->dnp, out);
    else if (f.kind == PackageFileKind::PickAndPlace)
      check_placement_file(e->name, e->content, profile.assembly->cpl, plan.assembly->rows,
                           outline ? &*outline : nullptr, plan.origin, out);
  }
  check_bom_placements(plan.assembly->bom, plan.assembly->rows, out);
  return out;
}

}  // namespace kv_fab
