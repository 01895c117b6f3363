#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

#include <sys/types.h>
#include <unistd.h>

// The two programs behind the VPN engine: the tunnel process `tunvale` and the Xray core it
// runs. Both are looked up again at every use, so installing a core while the application runs
// is enough.
namespace VpnEnginePrograms {

inline constexpr const char *tunvaleEnvironment = "THEPELORA_TUNVALE";
inline constexpr const char *coreEnvironment = "THEPELORA_XRAY_CORE";

// THEPELORA_TUNVALE when set, else `tunvale` next to the running program (a build tree), else
// the installed one (libexec/thepelora/tunvale of the program's prefix) when it is there.
// programFolder: the running program's folder unless a test names another.
QString tunvalePath(const QString &programFolder = {});

// For a user other than root, the core tunvale will choose itself: the one named in
// /etc/thepelora/tunvale.conf, else the first of its fixed places. For root:
// THEPELORA_XRAY_CORE when set (a path, or a name looked up on PATH), else `xray` on PATH, else
// Debian's `v2ray` stand-in on PATH. Empty when none is found. uid: whose lookup (a test asks
// for both, whoever runs it).
QString corePath(uid_t uid = ::getuid());

// A regular file this user may execute.
bool isRunnable(const QString &path);

// Starts the program and waits until it runs (true) or failed to start (false, at once, with
// the process's error set). A start still pending after the time-out is killed.
QCoro::Task<bool> startProgram(QProcess &process, const QString &program, const QStringList &arguments,
                               std::chrono::milliseconds timeout);
// Waits for the process to end; true at once when it is not running.
QCoro::Task<bool> waitForExit(QProcess &process, std::chrono::milliseconds timeout);

// The first non-blank line the core prints for `<core> -version` (stdin closed, so a core that
// goes on to read a configuration from it ends at once). none when the core cannot be run, prints
// nothing or does not end within the time-out.
QCoro::Task<std::optional<QString>> queryCoreVersion(QString core, std::chrono::milliseconds timeout);

// Whether a tunvale this process starts holds CAP_NET_ADMIN: this process has it in its
// effective or ambient set (root, or a service that grants it), or the file grants it.
bool tunvaleMayAdministerNetwork(const QString &tunvale);

// Whether the core, run by the tunvale this user starts, keeps the CAP_NET_ADMIN tunvale hands
// on: root's runs keep it; otherwise a core with file capabilities of its own (Debian's v2ray
// carries cap_net_bind_service) loses the ambient set at exec, unless its own grant it.
bool coreKeepsNetAdmin(const QString &core);
// The same for any user but root: judged from the file's capabilities alone.
bool coreFileKeepsNetAdmin(const QString &core);
// The same judged from the core's raw "security.capability" attribute, none for no attribute.
bool fileCapabilityKeepsNetAdmin(const std::optional<QByteArray> &attribute);

// The raw "security.capability" attribute of a file (struct vfs_cap_data, any revision)
// grants CAP_NET_ADMIN in its permitted set. False for anything malformed.
bool fileCapabilityGrantsNetAdmin(const QByteArray &attribute);

// A capability mask as /proc/<pid>/status shows it ("CapEff:\t0000003fffffffff") holds
// CAP_NET_ADMIN. False for anything that is not hexadecimal.
bool capabilityMaskHasNetAdmin(QByteArrayView hexMask);

} // namespace VpnEnginePrograms
