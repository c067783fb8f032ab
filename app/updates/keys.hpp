#pragma once

// The public key that every update package must be signed for (minisign form, base64 of
// the key file). Compiled in; nothing at run time can replace it.

#include <string_view>

namespace korvane::updates {

inline constexpr std::string_view RELEASE_PUBLIC_KEY =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNDRDMjAxNjU3RjgyRURCOQpSV1M1N1lKL1pRSENSQm"
    "k3K1M3TEJ3N1FtNzN2UmZFQ0x1b0F2dGNXUTlhN3lnWndCTWRybVNVRwo=";

}  // namespace korvane::updates
