/*
 * Rebuilds the process's environment from a short list of permitted variables.
 * replaceProcessEnvironment copies environ, describes the real user in a Caller and hands both to
 * fixed, which only computes the new list. The process itself changes after that, when everything
 * is cleared and each entry is set. Nothing here locks the environment, so this must run before
 * other threads read it.
 */
#include "linux/tunvale_environment.h"

#include <QtCore/QLibraryInfo>

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace TunvaleEnvironment {

namespace {

// What only root may set for tunvale: the core, and where the geo files come from.
constexpr const char *kRootOverrides[] = {"THEPELORA_XRAY_CORE", "THEPELORA_GEOIP_URL", "THEPELORA_GEOSITE_URL"};

QByteArray valueOf(const QByteArrayList &environment, const QByteArray &name) {
    // The '=' keeps a longer name from matching: HOME does not take HOMEDIR=/x. An unset variable
    // and an empty one both give an empty result.
    const QByteArray prefix = name + '=';
    for (const QByteArray &entry : environment) {
        if (entry.startsWith(prefix))
            return entry.mid(prefix.size());
    }
    return {};
}

QByteArray passwdHomeOf(uid_t uid) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no figure, and 16384 bytes are used then.
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    passwd entry{};
    passwd *found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return QByteArrayLiteral("/");
    // A deep copy, because pw_dir points into buffer, which ends with this call.
    return QByteArray(found->pw_dir);
}

} // namespace

QByteArrayList fixed(const QByteArrayList &callerEnvironment, const Caller &caller) {
    QByteArrayList result{fixedPath, "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    result << "HOME=" + (caller.passwdHome.startsWith('/') ? caller.passwdHome : QByteArrayLiteral("/"));
    const QByteArray dataHome = valueOf(callerEnvironment, "XDG_DATA_HOME");
    if (dataHome.startsWith('/') && caller.ownsFolder && caller.ownsFolder(dataHome))
        result << "XDG_DATA_HOME=" + dataHome;
    if (caller.realUid == 0) {
        for (const char *name : kRootOverrides) {
            const QByteArray value = valueOf(callerEnvironment, name);
            if (!value.isEmpty())
                result << QByteArray(name) + '=' + value;
        }
    }
    return result;
}

void replaceProcessEnvironment() {
    QByteArrayList caller;
    for (char **entry = environ; entry && *entry; ++entry)
        caller << QByteArray(*entry);
    Caller who;
    who.realUid = ::getuid();
    who.passwdHome = passwdHomeOf(who.realUid);
    who.ownsFolder = [uid = who.realUid](const QByteArray &path) {
        // stat follows links, so a link to a folder the user owns counts.
        struct stat status {};
        return ::stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == uid;
    };
    const QByteArrayList environment = fixed(caller, who);
    ::clearenv();
    for (const QByteArray &entry : environment) {
        // Only the first '=' splits, so A=b=c sets A to b=c.
        const qsizetype split = entry.indexOf('=');
        ::setenv(entry.left(split).constData(), entry.mid(split + 1).constData(), 1);
    }
}

QStringList systemPluginFolders() { return {QLibraryInfo::path(QLibraryInfo::PluginsPath)}; }

} // namespace TunvaleEnvironment
