#pragma once

#include <QtCore/QLockFile>
#include <QtCore/QString>

#include <memory>

// The lock that keeps one running application per user, and where it lives. The program takes it
// before its first frame, without the platform layers; SingleInstance listens beside it.
namespace InstanceLock {

// The instance socket: in the user's runtime folder, named after the application and the user;
// without a private runtime folder, in a private folder (0700, this user's) of the user's cache
// folder (<XDG cache>/<application>/instance), never in the shared temporary folder. Empty, with
// why, when that folder exists but is not private (or the path is too long for a socket). The
// lock is this path + ".lock".
QString defaultServerName(QString *why = nullptr);

// Tries the lock at path once: taken when no live process holds it (a lock whose process is gone
// is stale and taken over; so is one that names no process after a few seconds). Returned taken
// or not, so that error() says why not.
std::unique_ptr<QLockFile> take(const QString &path);

} // namespace InstanceLock
