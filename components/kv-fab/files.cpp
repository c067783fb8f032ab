// The package's file kinds and planned file lists.
#include "kv-fab/files.hpp"

#include <algorithm>
#include <array>

#include "kv-fab/text.hpp"
#include "kv-fabs/file_names.hpp"
#include "kv-json/utf8.hpp"

namespace kv_fab {

namespace {

constexpr std::array<std::string_view, PACKAGE_FILE_KINDS> TITLES = {
    "Top copper",        "Inner copper 1",     "Inner copper 2", "Bottom copper",
    "Top solder mask",   "Bottom solder mask", "Top silkscreen", "Bottom silkscreen",
    "Top paste",         "Bottom paste",       "Board outline",  "Plated holes",
    "Non-plated holes",  "Drill map",          "Test netlist",   "Read me",
    "Bill of materials", "Pick and place",
};

std::vector<std::string> split_fields(std::string_view text) {
  std::vector<std::string> fields;
  for (;;) {
    const std::size_t comma = text.find(',');
    fields.emplace_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return fields;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace

std::string_view title(PackageFileKind kind) {
  return TITLES[static_cast<std::size_t>(kind)];
}

std::optional<PackageFileKind> package_file_kind(std::uint32_t code) {
  if (code >= PACKAGE_FILE_KINDS) return std::nullopt;
  return static_cast<PackageFileKind>(code);
}

std::optional<kv_fabs::FileKey> file_key(PackageFileKind kind) {
  if (kind > PackageFileKind::TestNetlist) return std::nullopt;
  return static_cast<kv_fabs::FileKey>(kind);
}

PackageFileKind package_file_kind(kv_fabs::FileKey key) {
  return static_cast<PackageFileKind>(key);
}

std::string readme_name(std::string_view file_template, std::string_view slug, bool in_archive) {
  if (file_template.find("{board}") != std::string_view::npos) {
    return kv_fabs::fill_board(file_template, slug);
  }
  if (in_archive) return std::string(file_template);
  std::string name(slug);
  name += '-';
  name += file_template;
  return name;
}

PlannedFiles plan_file_set(const kv_fabs::Profile& profile, const FileSetInput& input) {
  PlannedFiles out;
  const std::uint32_t layers = input.copper_layers;
  for (auto& [key, name] : kv_fabs::files_for(profile.outputs, input.board, layers)) {
    const PackageFileKind kind = package_file_kind(key);
    switch (kind) {
      case PackageFileKind::TopPaste:
      case PackageFileKind::BottomPaste:
        if (!input.assembly && !input.stencil) continue;
        break;
      case PackageFileKind::PlatedHoles:
        // A 1-layer board drills every hole unplated, whatever its data says.
        if (!input.plated_holes || layers <= 1) continue;
        break;
      case PackageFileKind::NonPlatedHoles:
        if (!input.non_plated_holes) continue;
        break;
      case PackageFileKind::DrillMap:
        if (!input.plated_holes && !input.non_plated_holes) continue;
        break;
      default:
        break;
    }
    out.archive.push_back({kind, std::move(name)});
  }
  const std::string slug = kv_fabs::file_slug(input.board);
  if (input.assembly && profile.assembly && !profile.assembly->services.empty()) {
    out.beside.push_back(
        {PackageFileKind::BillOfMaterials, kv_fabs::fill_board(profile.assembly->bom.file, slug)});
    out.beside.push_back(
        {PackageFileKind::PickAndPlace, kv_fabs::fill_board(profile.assembly->cpl.file, slug)});
  }
  const auto& package = profile.outputs.package;
  PlannedFile readme{PackageFileKind::ReadMe,
                     readme_name(package.readme, slug, package.readme_in_archive)};
  (package.readme_in_archive ? out.archive : out.beside).push_back(std::move(readme));
  return out;
}

std::expected<kv_gerber::FileFunction, std::string> package_file_function(PackageFileKind kind,
                                                                          std::uint32_t layers) {
  const auto key = file_key(kind);
  const auto text = key ? kv_fabs::file_function(*key, layers) : std::nullopt;
  if (!text) {
    return std::unexpected("a " + std::to_string(layers) + "-layer board has no such file");
  }
  auto parsed = kv_gerber::parse_file_function(split_fields(*text));
  if (!parsed) return std::unexpected("`" + *text + "` isn't a Gerber file function");
  return *std::move(parsed);
}

std::string expand_file_template(std::string_view file_template, std::string_view board) {
  return kv_fabs::fill_board(file_template, board);
}

std::string describe_copper(std::uint32_t layers, double outer_oz, std::optional<double> inner_oz) {
  std::string out = format_decimal(outer_oz, 2);
  if (inner_oz && layers > 3) {
    out += " oz outer and ";
    out += format_decimal(*inner_oz, 2);
    out += " oz inner copper";
  } else {
    out += " oz copper";
  }
  return out;
}

std::pair<std::vector<PackageFile>, std::vector<PackageFile>> split_files_by_name(
    std::vector<PackageFile> files, const std::vector<PlannedFile>& listed) {
  std::pair<std::vector<PackageFile>, std::vector<PackageFile>> out;
  for (auto& file : files) {
    bool named = false;
    for (const auto& entry : listed) {
      if (entry.name == file.name) {
        named = true;
        break;
      }
    }
    (named ? out.first : out.second).push_back(std::move(file));
  }
  return out;
}

namespace {

bool board_file(PackageFileKind kind) { return kind <= PackageFileKind::TestNetlist; }

}  // namespace

std::vector<PackageFile> planned_package_files(std::vector<ArchiveEntry> entries,
                                               const PlannedFiles& plan) {
  std::vector<PackageFile> out;
  const auto planned = [&](std::string_view name) -> const PlannedFile* {
    for (const auto* list : {&plan.archive, &plan.beside})
      for (const PlannedFile& f : *list)
        if (f.name == name) return &f;
    return nullptr;
  };
  for (ArchiveEntry& entry : entries)
    if (const PlannedFile* f = planned(entry.name))
      out.push_back({std::move(entry.name), std::move(entry.content), f->kind});
  return out;
}

std::vector<std::pair<std::string_view, std::string_view>> preview_layer_texts(
    const std::vector<PackageFile>& files) {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  for (const PackageFile& f : files)
    if (board_file(f.kind) && kv_json::is_utf8(f.bytes)) out.emplace_back(f.name, f.bytes);
  return out;
}

std::vector<PreviewLayerImage> preview_layer_images(const std::vector<PackageFile>& files,
                                                    const std::vector<RecognisedLayer>& layers) {
  std::vector<PreviewLayerImage> out;
  for (const PackageFile& f : files) {
    if (!board_file(f.kind)) continue;
    const auto layer = std::find_if(layers.begin(), layers.end(), [&](const RecognisedLayer& l) {
      return l.name == f.name && l.image.has_value();
    });
    if (layer == layers.end()) continue;
    out.push_back({&f, f.kind, &*layer->image});
  }
  return out;
}

}  // namespace kv_fab
