#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QFileDevice>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

// Files only their user may read: folders 0700 and files 0600 whatever the umask. Whatever
// already exists is narrowed (group and other bits dropped), never widened.
namespace PrivateFiles {

inline constexpr QFileDevice::Permissions folderMode =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
inline constexpr QFileDevice::Permissions fileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The folder exists and is private. Missing parents are created 0700 too, existing parents are
// left as they are. False when it cannot be created or is not a folder.
bool ensureFolder(const QString &path);

// The file exists (created empty when missing) and is private; its folder must exist. Created
// ahead of a library that would create it with the umask's mode (SQLite), which keeps the
// mode of an existing file.
bool ensureFile(const QString &path);

// Why a write failed: its volume is full (or nearly: less than a page left), or the folder (or
// the file) may not be written (permissions), or its file system is mounted read-only.
enum class WriteFailure { noSpace, noPermission, readOnly, unknown };

// Who may read a file the writer puts in place: only its user (0600), or whoever the umask
// allows (a file the user saves for themselves elsewhere); an existing file keeps its mode then.
enum class FileAccess { owner, userDefault };

// A refused write: its cause and a text for the log.
struct WriteError {
    WriteFailure failure = WriteFailure::unknown;
    QString message;
};

// The one way every file is written (SQLite aside): the bytes go to a temporary file beside
// path, each write checked, then flushed to the disk; only then does the temporary replace the
// old file, and the folder is synced. On any failure the temporary goes and the old file stays
// as it was: a nearly full disk cuts nothing.
class FileWriter {
public:
    explicit FileWriter(QString path, FileAccess access = FileAccess::owner);
    ~FileWriter(); // a writer not committed removes its temporary
    FileWriter(const FileWriter &) = delete;
    FileWriter &operator=(const FileWriter &) = delete;

    // Creates the temporary file; false (error() says why) when it cannot.
    bool open();
    bool isOpen() const { return mFd >= 0; }
    // Opens first when needed. False once any write failed; later writes do nothing.
    bool write(const QByteArray &bytes);
    // Syncs and puts the file in place; false (and the old file kept) on any failure.
    bool commit();
    // Drops the temporary; the old file stays.
    void discard();

    const std::optional<WriteError> &error() const { return mError; }
    QString errorString() const { return mError ? mError->message : QString(); }

private:
    bool fail(const char *step, int error);

    QString mPath;
    FileAccess mAccess;
    QByteArray mTemporary;
    int mFd = -1;
    std::optional<WriteError> mError;
};

// Writes data to path through a FileWriter: none when it is in place, else why not.
std::optional<WriteError> replaceFile(const QString &path, const QByteArray &data, FileAccess access = FileAccess::owner);
// The same, mode 0600, for callers that only log: error (if given) says why.
bool writeFile(const QString &path, const QByteArray &data, QString *error = nullptr);

// Narrows root and everything below it: folders to 0700, files to 0600. Symbolic links are
// neither followed nor changed. Nothing happens when root does not exist.
void tightenTree(const QString &root);

// Renames path to "<path>.<reason>-<UTC time>" (unique), and each "<path><suffix>" that exists
// to the new name plus the same suffix. The new path, or empty when path could not be moved.
QString setAside(const QString &path, const QString &reason, const QStringList &companionSuffixes = {});

// Why a write at path failed, judged from the file system afterwards (for a library that gives
// no error number, SQLite).
WriteFailure diagnoseWriteFailure(const QString &path);

// Whether a few kilobytes can be written into folder (created private when missing), by
// writing and removing a file there; none when they can, else why not.
std::optional<WriteFailure> probeWrite(const QString &folder);

} // namespace PrivateFiles
