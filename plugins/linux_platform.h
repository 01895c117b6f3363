#pragma once

// Registers the Linux implementation of every platform layer the App uses. The host calls it
// once at start; tests register fakes instead. The link receiver is registered by
// SingleInstance::forwardOrListen, which owns the listening socket.
void registerLinuxPlatform();
