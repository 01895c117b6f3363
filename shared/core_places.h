#pragma once

#include <array>

// Where tunvale looks for the core when no root-owned setting names one; the first that exists
// is the one (the App looks in the same order to say what is missing). Xray as its releases
// install it, Xray from a package, then the package's copy of Debian's v2ray without the file
// capability that makes tunvale refuse /usr/bin/v2ray for ordinary users (its maintainer scripts
// keep the copy in step with v2ray through a dpkg trigger), then v2ray itself.
inline constexpr std::array<const char *, 4> kCoreFixedPlaces = {
    "/usr/local/bin/xray", "/usr/bin/xray", "/usr/libexec/thepelora/v2ray", "/usr/bin/v2ray"};
