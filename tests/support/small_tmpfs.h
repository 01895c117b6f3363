#pragma once

#include <QtCore/QString>

// A small tmpfs mounted over a folder for one test, to see what a write does on a full, nearly
// full or read-only file system. A program that uses it runs in a mount namespace of its own, taken
// before main: as root a plain one, as any other user inside a user namespace of its own where
// the user keeps their uid (no root needed, and no file rights beyond their own: the namespace's
// capabilities are raised only around the mounts). Unmounted when it goes.
class SmallTmpfs {
public:
    // Mounts a tmpfs of sizeKiB over folder (created when missing); ok() tells whether it worked.
    explicit SmallTmpfs(QString folder, int sizeKiB = 512);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs &) = delete;
    SmallTmpfs &operator=(const SmallTmpfs &) = delete;

    bool ok() const { return mMounted; }
    QString error() const { return mError; }
    // Fills what is left with one file, so the next write finds no space.
    bool fill();
    // Fills it so that exactly pages pages of 4 KiB stay free: a nearly full disk.
    bool leaveFree(int pages);
    // Mounts it again read-only.
    bool makeReadOnly();

private:
    QString mFolder;
    QString mError;
    bool mMounted = false;
};

// Whether the program's own mount namespace (taken before main) is in place: empty when it is,
// else why not.
QString enterPrivateMountNamespace();
