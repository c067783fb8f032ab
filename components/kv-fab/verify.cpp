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

std::string describe_role(const FileRole& role) {
  const std::string side = role.flag != 0 ? "bottom" : "top";
  switch (role.kind) {
    case RoleKind::Copper: return "copper layer " + std::to_string(role.layer);
    case RoleKind::SolderMask: return side + " solder mask";
    case RoleKind::Silkscreen: return side + " silkscreen";
    case RoleKind::Paste: return side + " paste";
    case RoleKind::BoardOutline: return "board outline";
    case RoleKind::Component: return side + " component layer";
    case RoleKind::Drill: return role.flag != 0 ? "plated drill file" : "non-plated drill file";
    case RoleKind::Netlist: return "netlist";
    case RoleKind::Other: break;
  }
  return "another kind of file";
}

bool same_role(const FileRole& a, const FileRole& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case RoleKind::Copper: return a.layer == b.layer;
    case RoleKind::SolderMask:
    case RoleKind::Silkscreen:
    case RoleKind::Paste:
    case RoleKind::Component: return a.flag == b.flag;
    case RoleKind::Drill: return a.flag == b.flag && a.layer == b.layer && a.last_layer == b.last_layer;
    default: return true;
  }
}

FileRole expected_role(PackageFileKind kind, std::uint32_t copper_layers) {
  const auto n = static_cast<std::int32_t>(copper_layers);
  using K = PackageFileKind;
  switch (kind) {
    case K::TopCopper: return {RoleKind::Copper, 0, 1, 0};
    case K::InnerCopper1: return {RoleKind::Copper, 0, 2, 0};
    case K::InnerCopper2: return {RoleKind::Copper, 0, 3, 0};
    case K::BottomCopper: return {RoleKind::Copper, 0, n, 0};
    case K::TopSolderMask: return {RoleKind::SolderMask, 0, 0, 0};
    case K::BottomSolderMask: return {RoleKind::SolderMask, 1, 0, 0};
    case K::TopSilkscreen: return {RoleKind::Silkscreen, 0, 0, 0};
    case K::BottomSilkscreen: return {RoleKind::Silkscreen, 1, 0, 0};
    case K::TopPaste: return {RoleKind::Paste, 0, 0, 0};
    case K::BottomPaste: return {RoleKind::Paste, 1, 0, 0};
    case K::BoardOutline: return {RoleKind::BoardOutline, 0, 0, 0};
    case K::PlatedHoles: return {RoleKind::Drill, 1, 1, n};
    case K::NonPlatedHoles: return {RoleKind::Drill, 0, 1, n};
    case K::TestNetlist: return {RoleKind::Netlist, 0, 0, 0};
    default: return {RoleKind::Other, 0, 0, 0};
  }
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

  auto record_named = [&](const kv_gerber::FabSet& set, std::string_view name) -> const kv_gerber::ReadBackFile* {
    for (const auto& r : set)
      if (r.name == name) return &r;
    return nullptr;
  };
  for (const PackageText& image : images) {
    const std::string name(image.name);
    const kv_gerber::ReadBackFile* record = record_named(*read, name);
    if (record == nullptr) {
      files_finding(Severity::Error, name,
                    name + " isn't a Gerber, drill or netlist file, so it can't be the " +
                        std::string(title(image.kind)) + ".");
      continue;
    }
    const FileRole expected = expected_role(image.kind, plan.layer_count);
    if (!same_role(record->role, expected))
      files_finding(Severity::Error, name,
                    name + " reads as the " + describe_role(record->role) + " where it should be the " +
                        describe_role(expected) + ".");
  }

  {
    const PhaseTimer timer = PhaseTimer::start("  check names");
    std::vector<PackageText> without_netlist;
    for (const PackageText& image : images)
      if (image.kind != PackageFileKind::TestNetlist) without_netlist.push_back(image);
    const std::vector<NamedText> stripped = attribute_free_texts(without_netlist);
    std::vector<PackageText> stripped_texts;
    for (std::size_t i = 0; i < stripped.size(); ++i)
      stripped_texts.push_back({stripped[i].name, without_netlist[i].kind, stripped[i].text});
    if (auto by_name = read_back_files(stripped_texts))
      for (const kv_gerber::ReadBackFile& r : *by_name) {
        const kv_gerber::ReadBackFile* full = record_named(*read, r.name);
        // A name can't tell a drill file's span (a name-only read spans at
        // least two layers, even on a single-sided board): plating decides.
        const bool same = full != nullptr && (r.role.kind == RoleKind::Drill && full->role.kind == RoleKind::Drill
                                                  ? r.role.flag == full->role.flag
                                                  : same_role(r.role, full->role));
        if (full != nullptr && !same)
          files_finding(Severity::Warning, r.name,
                        "By its name alone, " + r.name + " reads as the " + describe_role(r.role) + ", not the " +
                            describe_role(full->role) +
                            ": a fab that matches names before X2 attributes may take it for the wrong file.");
      }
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
