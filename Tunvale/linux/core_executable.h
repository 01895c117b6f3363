#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

// The Xray core tunvale runs. tunvale holds CAP_NET_ADMIN and passes it on, so the core is
// chosen by tunvale, never by its caller: the program named in a root-owned setting file, else
// the first of a few fixed places. Only a caller whose real user is root may name another one.
//
// The file is opened once; the checks look at that open file (and the folders of the path it
// was found at), and every start of the core executes that same open file (execveat with
// AT_EMPTY_PATH), so swapping a link or a file after the check changes nothing.
class CoreExecutable {
public:
    static constexpr const char *settingFile = "/etc/thepelora/tunvale.conf";
    static QStringList fixedPlaces();

    // named: the caller's choice (--core), honoured only when callerIsRoot. error: a sentence.
    static std::shared_ptr<CoreExecutable> choose(const QString &named, bool callerIsRoot, QString *error);
    // Opens path. With checkOwnership the file and every folder above it must belong to root
    // and be writable by no one else (a sticky folder such as /tmp counts as safe).
    static std::shared_ptr<CoreExecutable> open(const QString &path, bool checkOwnership, QString *error);
    // The core the setting file names (empty without one); error when the file is unsafe.
    static QString readSetting(const QString &settingPath, QString *error);
    // path, its target and every folder above it: owned by root, writable by nobody else.
    static bool pathIsRootsAlone(const QString &path, QString *why);

    ~CoreExecutable();
    CoreExecutable(const CoreExecutable &) = delete;
    CoreExecutable &operator=(const CoreExecutable &) = delete;

    QString path() const { return mPath; }
    int fd() const { return mFd; }

    // The core's whole environment: no variable of the caller's reaches it.
    static QList<QByteArray> fixedEnvironment(const QString &assetFolder);
    // In the forked child: only system calls. Executes the open file; on failure says why on
    // stderr and exits with 127.
    [[noreturn]] void executeInChild(char *const argv[], char *const envp[]) const;

private:
    CoreExecutable(int fd, QString path) : mFd(fd), mPath(std::move(path)) {}

    int mFd = -1;
    QString mPath;
};
