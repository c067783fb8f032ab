#include "commands/table.hpp"

#include <vector>

namespace korvane {

const std::array<CommandEntry, COMMAND_COUNT> COMMANDS = {{
    // Projects and samples
    CommandEntry{"list_projects", RunMode::task},
    CommandEntry{"create_project", RunMode::task},
    CommandEntry{"open_project", RunMode::task},
    CommandEntry{"rename_project", RunMode::task},
    CommandEntry{"duplicate_project", RunMode::task},
    CommandEntry{"delete_project", RunMode::task},
    CommandEntry{"reveal_project", RunMode::task},
    CommandEntry{"history", RunMode::task},
    CommandEntry{"save_thumbnail", RunMode::task},
    CommandEntry{"read_thumbnail", RunMode::task},
    CommandEntry{"attach_files", RunMode::task},
    CommandEntry{"pick_files", RunMode::task},
    CommandEntry{"list_samples", RunMode::immediate},
    CommandEntry{"open_sample", RunMode::task},
    CommandEntry{"read_sample_thumbnail", RunMode::task},
    // Editing, builds and views
    CommandEntry{"preview_edit", RunMode::task},
    CommandEntry{"commit_edit", RunMode::task},
    CommandEntry{"cancel_edit", RunMode::task},
    CommandEntry{"apply_fix", RunMode::task},
    CommandEntry{"read_draft", RunMode::task},
    CommandEntry{"read_board", RunMode::task},
    CommandEntry{"read_board_3d", RunMode::task},
    CommandEntry{"read_circuit", RunMode::task},
    CommandEntry{"read_schematic", RunMode::task},
    CommandEntry{"read_picture", RunMode::task},
    // Library
    CommandEntry{"search_library", RunMode::task},
    CommandEntry{"get_part", RunMode::task},
    CommandEntry{"get_block", RunMode::task},
    CommandEntry{"get_footprint", RunMode::task},
    CommandEntry{"reload_library", RunMode::task},
    CommandEntry{"library_status", RunMode::task},
    CommandEntry{"library_updates", RunMode::task},
    CommandEntry{"update_library", RunMode::task},
    CommandEntry{"delete_user_part", RunMode::task},
    CommandEntry{"show_library_folder", RunMode::task},
    CommandEntry{"import_kicad_libraries", RunMode::task},
    CommandEntry{"pick_kicad_libraries", RunMode::task},
    // Part drafts and proposals
    CommandEntry{"propose_part", RunMode::task},
    CommandEntry{"cancel_propose_part", RunMode::immediate},
    CommandEntry{"check_part_draft", RunMode::task},
    CommandEntry{"save_part_draft", RunMode::task},
    CommandEntry{"open_part_draft", RunMode::task},
    CommandEntry{"pick_part_datasheet", RunMode::task},
    // Catalogue and sourcing
    CommandEntry{"catalog_status", RunMode::task},
    CommandEntry{"catalog_search", RunMode::task},
    CommandEntry{"catalog_lookup", RunMode::task},
    CommandEntry{"update_catalog", RunMode::task},
    CommandEntry{"clear_catalog_cache", RunMode::task},
    CommandEntry{"cancel_catalog", RunMode::immediate},
    CommandEntry{"set_catalog_settings", RunMode::task},
    CommandEntry{"pick_passive", RunMode::task},
    CommandEntry{"cost_bom", RunMode::task},
    // Datasheets
    CommandEntry{"open_datasheet", RunMode::task},
    CommandEntry{"datasheet_page", RunMode::task},
    // Placement and routing jobs
    CommandEntry{"autoplace", RunMode::task},
    CommandEntry{"autoroute", RunMode::task},
    CommandEntry{"refill_zones", RunMode::task},
    CommandEntry{"cancel_job", RunMode::task},
    CommandEntry{"export_dsn", RunMode::task},
    CommandEntry{"import_routes", RunMode::task},
    // Interactive routing
    CommandEntry{"route_start", RunMode::task},
    CommandEntry{"route_via", RunMode::task},
    CommandEntry{"route_move", RunMode::task},
    CommandEntry{"route_fix", RunMode::task},
    CommandEntry{"route_undo", RunMode::task},
    CommandEntry{"route_finish", RunMode::task},
    CommandEntry{"route_cancel", RunMode::immediate},
    CommandEntry{"route_set_mode", RunMode::task},
    CommandEntry{"route_set_posture", RunMode::task},
    CommandEntry{"route_drag_start", RunMode::task},
    CommandEntry{"route_drag_move", RunMode::task},
    CommandEntry{"route_drag_end", RunMode::task},
    // Board editing
    CommandEntry{"stitch_vias", RunMode::task},
    CommandEntry{"add_teardrops", RunMode::task},
    CommandEntry{"list_drawings", RunMode::task},
    CommandEntry{"pick_drawing", RunMode::task},
    CommandEntry{"import_drawing", RunMode::task},
    CommandEntry{"pick_logo", RunMode::task},
    CommandEntry{"save_logo", RunMode::task},
    // Board set-up
    CommandEntry{"board_setup", RunMode::task},
    CommandEntry{"board_setup_fabs", RunMode::task},
    CommandEntry{"board_setup_presets", RunMode::task},
    CommandEntry{"board_setup_suggest", RunMode::task},
    CommandEntry{"board_setup_impedance", RunMode::task},
    CommandEntry{"layer_choice", RunMode::task},
    // Orders and fabrication package
    CommandEntry{"order_options", RunMode::task},
    CommandEntry{"order_history", RunMode::task},
    CommandEntry{"order_estimate", RunMode::task},
    CommandEntry{"order_price_breaks", RunMode::task},
    CommandEntry{"order_notes", RunMode::task},
    CommandEntry{"order_readiness", RunMode::task},
    CommandEntry{"package_previews", RunMode::task},
    CommandEntry{"panel_preview", RunMode::task},
    CommandEntry{"build_package", RunMode::task},
    CommandEntry{"save_package", RunMode::task},
    CommandEntry{"show_export", RunMode::task},
    CommandEntry{"show_saved", RunMode::task},
    // Exports and imports
    CommandEntry{"export_pdf", RunMode::task},
    CommandEntry{"export_kicad", RunMode::task},
    CommandEntry{"export_firmware", RunMode::task},
    CommandEntry{"export_mechanical", RunMode::task},
    CommandEntry{"export_options", RunMode::task},
    CommandEntry{"save_csv", RunMode::task},
    CommandEntry{"import_kicad_project", RunMode::task},
    CommandEntry{"pick_kicad_project", RunMode::task},
    // Simulation
    CommandEntry{"simulate", RunMode::task},
    CommandEntry{"simulation_netlist", RunMode::task},
    CommandEntry{"simulation_status", RunMode::task},
    CommandEntry{"cancel_simulation", RunMode::immediate},
    // Settings, system and links
    CommandEntry{"get_settings", RunMode::task},
    CommandEntry{"set_units", RunMode::task},
    CommandEntry{"set_appearance", RunMode::task},
    CommandEntry{"set_model", RunMode::task},
    CommandEntry{"set_fab", RunMode::task},
    CommandEntry{"set_gpu_preference", RunMode::task},
    CommandEntry{"set_check_for_updates", RunMode::task},
    CommandEntry{"set_ai_provider", RunMode::task},
    CommandEntry{"system_info", RunMode::task},
    CommandEntry{"graphics_info", RunMode::task},
    CommandEntry{"show_data_folder", RunMode::task},
    CommandEntry{"open_url", RunMode::task},
    CommandEntry{"open_link", RunMode::task},
    CommandEntry{"open_device_page", RunMode::task},
    CommandEntry{"open_upload_page", RunMode::task},
    // Assistant and AI providers
    CommandEntry{"chat", RunMode::task},
    CommandEntry{"list_models", RunMode::task},
    CommandEntry{"detect_local_models", RunMode::task},
    CommandEntry{"ai_presets", RunMode::immediate},
    CommandEntry{"save_byok_connection", RunMode::task},
    CommandEntry{"delete_byok_connection", RunMode::task},
    CommandEntry{"test_byok_connection", RunMode::task},
    CommandEntry{"auth_status", RunMode::task},
    CommandEntry{"sign_in", RunMode::task},
    CommandEntry{"sign_out", RunMode::task},
    CommandEntry{"cancel_sign_in", RunMode::immediate},
    // Hosted service account
    CommandEntry{"brannox_sign_in", RunMode::task},
    CommandEntry{"brannox_sign_out", RunMode::task},
    CommandEntry{"brannox_status", RunMode::task},
    CommandEntry{"brannox_tiers", RunMode::task},
    CommandEntry{"brannox_cancel_sign_in", RunMode::immediate},
    CommandEntry{"open_brannox_page", RunMode::task},
    CommandEntry{"open_brannox_sign_in", RunMode::task},
    // Updates
    CommandEntry{"check_for_update", RunMode::task},
    CommandEntry{"install_update", RunMode::task},
    CommandEntry{"pending_update", RunMode::immediate},
}};

namespace {

// Positions of the names of each length, built once; a lookup compares whole names of
// one length only.
struct LengthIndex {
  std::array<std::vector<std::uint8_t>, LONGEST_COMMAND + 1> by_length;
  LengthIndex() {
    for (std::size_t i = 0; i < COMMANDS.size(); ++i) {
      by_length[COMMANDS[i].name.size()].push_back(static_cast<std::uint8_t>(i));
    }
  }
};

const LengthIndex& length_index() {
  static const LengthIndex index;
  return index;
}

}  // namespace

std::optional<std::size_t> find_command(std::string_view name) {
  if (name.size() < SHORTEST_COMMAND || name.size() > LONGEST_COMMAND) return std::nullopt;
  for (std::uint8_t i : length_index().by_length[name.size()]) {
    if (COMMANDS[i].name == name) return i;
  }
  return std::nullopt;
}

}  // namespace korvane
