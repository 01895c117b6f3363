#pragma once

// The tun2socks bridge on lwIP: a SOCKS5 transport client to the core's local inbound and a
// tunnel that terminates the system's TCP flows in lwIP and carries them, and UDP, over SOCKS.

#include "tun2socks.h"

#include <memory>

namespace Tun2socks {

std::shared_ptr<Library> createLwipLibrary();

} // namespace Tun2socks
