#pragma once

#include <QtCore/QByteArrayList>
#include <QtCore/QStringList>

#include <functional>
#include <sys/types.h>

// tunvale holds CAP_NET_ADMIN as a file capability and so runs with its caller's environment.
// glibc drops LD_* and its other dangerous variables for such a program; Qt does not drop its own,
// and QT_PLUGIN_PATH alone would have a library of the caller's choosing loaded with the
// capability. So tunvale replaces its environment with one it sets itself before Qt reads any of
// it, and loads plugins only from the system's Qt folder.
namespace TunvaleEnvironment {

inline constexpr const char *fixedPath = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

struct Caller {
    uid_t realUid = 0;
    // The real user's home from their passwd entry (never the caller's HOME).
    QByteArray passwdHome;
    // Whether path names an existing folder that belongs to the real user.
    std::function<bool(const QByteArray &path)> ownsFolder;
};

// The whole environment ("NAME=value") tunvale runs with: PATH, LANG and LC_ALL fixed; HOME from
// the passwd entry; XDG_DATA_HOME when it names a folder of the real user (the App keeps the
// app-group container under it, and the container holds nothing the user could not write
// anyway); and, for a caller whose real user is root only, the overrides root may give
// (THEPELORA_XRAY_CORE and the geo sources). Nothing else of the caller's.
QByteArrayList fixed(const QByteArrayList &callerEnvironment, const Caller &caller);

// Replaces the process's environment with fixed() for the real user. First thing in main.
void replaceProcessEnvironment();

// The system's Qt plugin folder, read before QCoreApplication exists, so that no qt.conf beside
// the program (which in a build tree is a user's folder) moves it.
QStringList systemPluginFolders();

} // namespace TunvaleEnvironment
