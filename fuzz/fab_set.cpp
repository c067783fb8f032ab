// A fab set from input-chosen files: each file is a name line and a small text, the
// files separated by NUL bytes. Every file is sniffed, its name recognised, read by its
// reader, and the readable ones make a set that goes through the copper check, the
// preview layers and both 64 x 64 pictures: nothing may crash.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "kv-gerber/excellon_reader.hpp"
#include "kv-gerber/fabset.hpp"
#include "kv-gerber/gerber_reader.hpp"
#include "kv-gerber/preview.hpp"

namespace {

using namespace kv_gerber;

constexpr GerberReadLimits LIMITS{.statements = 20'000, .objects = 1'000};
constexpr kv_geom::ArcTolerance TOL{.max_error = 20'000, .outside = false};

FileRole gerber_role(const GerberImage& image, std::string_view name) {
  if (const auto f = find_file_function(image.file_attributes)) {
    const bool bottom = f->side == BoardSide::Bot;
    switch (f->kind) {
      case FileFunctionKind::Copper:
        return {RoleKind::Copper, 0,
                static_cast<std::int32_t>(std::min<std::uint32_t>(f->layer, 64)), 0};
      case FileFunctionKind::Soldermask:
        return {RoleKind::SolderMask, bottom, 0, 0};
      case FileFunctionKind::Legend:
        return {RoleKind::Silkscreen, bottom, 0, 0};
      case FileFunctionKind::Paste:
        return {RoleKind::Paste, bottom, 0, 0};
      case FileFunctionKind::Profile:
        return {RoleKind::BoardOutline, 0, 0, 0};
      default:
        return {RoleKind::Other, 0, 0, 0};
    }
  }
  return file_role_from_name(recognise_fab_set(name), 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  FabSet set;
  std::size_t at = 0;
  for (int files = 0; files < 8 && at <= all.size(); ++files) {
    const std::size_t end = std::min(all.find('\0', at), all.size());
    const std::string_view file = all.substr(at, end - at);
    at = end + 1;
    const std::size_t feed = std::min(file.find('\n'), file.size());
    const std::string_view name = file.substr(0, feed);
    const std::string_view text = file.substr(std::min(feed + 1, file.size()));
    const NameRole named = recognise_fab_set(name);
    switch (sniff_fab_file(name, text)) {
      case FabFileKind::Gerber: {
        auto image = read_gerber(text, LIMITS);
        if (!image) break;
        const FileRole role = gerber_role(*image, name);
        set.push_back({std::string(name), std::move(*image), role});
        break;
      }
      case FabFileKind::Excellon: {
        auto drill = read_excellon(text, 1'000);
        if (!drill) break;
        const bool plated = drill->is_plated().value_or(named.kind != NameRoleKind::NonPlatedDrill);
        set.push_back({std::string(name), std::move(*drill), {RoleKind::Drill, plated, 1, 4}});
        break;
      }
      case FabFileKind::Ipc356: {
        auto netlist = read_ipc356(text);
        if (!netlist) break;
        set.push_back({std::string(name), std::move(*netlist), {RoleKind::Netlist, 0, 0, 0}});
        break;
      }
      case FabFileKind::Other:
        break;
    }
  }
  (void)check_fab_set_copper(set, TOL);
  (void)fab_set_outline(set, TOL);
  auto layers = fab_set_preview_layers(set, TOL);
  if (!layers) return 0;
  for (std::uint8_t side : {0, 1}) {
    auto picture = render_gerber_preview(*layers, side,
                                         {.has_background = side, .background = {1, 2, 3}}, 64, 64);
    if (picture && (picture->width > 64 || picture->height > 64 || picture->png.empty()))
      __builtin_trap();
  }
  if (auto extent = preview_extent(*layers))
    (void)render_layer_picture(layers->top_copper, *extent, 64, 64, 0xFFFFFF, 0, true);
  return 0;
}
