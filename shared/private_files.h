#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QFileDevice>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

class QSaveFile;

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
// ahead of a library that would create it with the umask's mode (SQLite, QSettings): both keep
// the mode of an existing file.
bool ensureFile(const QString &path);

// Writes data to path atomically with mode 0600. On any failure (a short write, a failed flush,
// the rename) the old file stays as it was and error (if given) says why.
bool writeFile(const QString &path, const QByteArray &data, QString *error = nullptr);

// For every other atomic replace: opens file so that each write reaches the file system at
// once (a full disk fails the write itself), and commits only when every write went through.
bool openForSave(QSaveFile &file);
bool commitSave(QSaveFile &file, QString *error = nullptr);

// Narrows root and everything below it: folders to 0700, files to 0600. Symbolic links are
// neither followed nor changed. Nothing happens when root does not exist.
void tightenTree(const QString &root);

// Renames path to "<path>.<reason>-<UTC time>" (unique), and each "<path><suffix>" that exists
// to the new name plus the same suffix. The new path, or empty when path could not be moved.
QString setAside(const QString &path, const QString &reason, const QStringList &companionSuffixes = {});

// Why a write at path failed, as far as the file system tells afterwards: its volume is full
// (or nearly: less than a page left), or the nearest existing folder (or the file) may not be
// written (permissions), or its file system is mounted read-only.
enum class WriteFailure { noSpace, noPermission, readOnly, unknown };
WriteFailure diagnoseWriteFailure(const QString &path);

// Whether a few kilobytes can be written into folder (created private when missing), by
// writing and removing a file there; none when they can, else why not.
std::optional<WriteFailure> probeWrite(const QString &folder);

} // namespace PrivateFiles
