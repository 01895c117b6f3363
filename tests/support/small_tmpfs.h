#pragma once

#include <QtCore/QString>

// A small tmpfs mounted over a folder for one test, to see what a write does on a full, nearly
// full or read-only file system. Needs root (CI runs as root) or a mount namespace of the test
// program's own (enterPrivateMountNamespace); unmounted when it goes.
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

// Before main, while the process has one thread: a mount namespace of the program's own, so
// that its tmpfs mounts stay out of the machine's. As root a mount namespace; as an ordinary
// user inside a user namespace of its own too (where the kernel allows it), mapped to root.
// Empty when entered, else why not.
QString enterPrivateMountNamespace();
