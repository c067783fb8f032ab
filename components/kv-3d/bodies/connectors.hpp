// Connector bodies: pin headers and sockets, shrouded connectors and screw terminals.
#pragma once

#include <vector>

#include "kv-3d/records.hpp"

namespace kv_3d {

// The smallest centre distance above 0.3 between copper pads, else 2.54.
double pad_pitch(const std::vector<PadInfo>& pads);
std::vector<BodySolid> pin_header_body(const BodyContext& ctx);
std::vector<BodySolid> shrouded_body(const BodyContext& ctx);
std::vector<BodySolid> screw_terminal_body(const BodyContext& ctx);
std::vector<BodySolid> card_socket_body(const BodyContext& ctx);
std::vector<BodySolid> coaxial_body(const BodyContext& ctx);
std::vector<BodySolid> barrel_jack_body(const BodyContext& ctx);
std::vector<BodySolid> rotary_encoder_body(const BodyContext& ctx);
std::vector<BodySolid> usb_c_body(const BodyContext& ctx);
std::vector<BodySolid> usb_micro_b_body(const BodyContext& ctx);
std::vector<BodySolid> usb_a_body(const BodyContext& ctx);
std::vector<BodySolid> modular_jack_body(const BodyContext& ctx);
// Sockets when pad "1" lies right of pad "2", else pins; no whole-number pads: the fallback.
std::vector<BodySolid> d_sub_body(const BodyContext& ctx);

}  // namespace kv_3d
