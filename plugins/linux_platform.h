#pragma once

#include "link_receiver/single_instance.h"

#include <QtCore/QStringList>

#include <chrono>
#include <memory>
#include <optional>

class QLockFile;

// Registers the Linux implementation of every platform layer the App uses. The host calls it
// once at start; tests register fakes instead. The link receiver and the quick actions are
// registered by claimInstanceOrForward, whose instance owns the listening socket.
void registerLinuxPlatform();

// The host's first step, once the QApplication exists: none when this process is the instance
// (it listens, and a LinuxLinkReceiver, registered as the link receiver, holds the command line's
// link), otherwise the exit code (0 when the running instance took the link; 1, with a message
// on stderr, when the link was refused or could not be handed over, or serverName is empty).
// heldLock: the lock of serverName the program already took (InstanceLock::take), if it did.
std::optional<int> claimInstanceOrForward(const QStringList &arguments,
                                          const QString &serverName = SingleInstance::defaultServerName(),
                                          std::chrono::milliseconds handOverTimeout = SingleInstance::kHandOverTimeout,
                                          std::unique_ptr<QLockFile> heldLock = nullptr);
