#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <qcoro/qcorotask.h>
#include "private_files.h"

class QObject;

#include <memory>
#include <mutex>
#include <optional>
#include <vector>
#include <stdexcept>

// The key-value preferences store. Values keep their kind (flag, integer, text, list of text);
// reading a key as another kind gives nullopt, like a missing key.
class PreferencesException : public std::runtime_error {
public:
    explicit PreferencesException(const std::string &message,
                                  PrivateFiles::WriteFailure failure = PrivateFiles::WriteFailure::unknown)
        : std::runtime_error(message), failure(failure) {}
    // Why the file could not be written (no space, no permission), where that is known.
    PrivateFiles::WriteFailure failure;
};

class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    virtual bool contains(const QString &key) const = 0;
    virtual QVariant value(const QString &key) const = 0; // invalid when missing
    // Writes and removals throw PreferencesException when the store cannot be written.
    virtual void setValue(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;
    // Ends once every write so far is on disk, for a step the user is then told is done: a
    // process killed right after loses none of it. Throws PreferencesException when the store
    // cannot be written. A store without a file has nothing to wait for.
    virtual QCoro::Task<> persist();

    std::optional<bool> getBool(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<QString> getString(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;
    void setBool(const QString &key, bool v) { setValue(key, QVariant(v)); }
    void setInt(const QString &key, qint64 v) { setValue(key, QVariant(v)); }
    void setString(const QString &key, const QString &v) { setValue(key, QVariant(v)); }
    void setStringList(const QString &key, const QStringList &v) { setValue(key, QVariant(v)); }

    // The registered store; the QSettings one when nothing was registered.
    static PreferencesStore &instance();
    static void setInstance(std::shared_ptr<PreferencesStore> store);
};

// An INI file under the XDG config folder, in a folder 0700 and a file 0600: read by QSettings,
// written whole by the checked file writer (never by QSettings, whose save can cut it). Kinds
// are kept with a type tag, since INI alone cannot tell "true" the text from true the flag. A
// file over kMaxFileBytes is set aside as "<file>.oversized-<time>" and the defaults apply.
//
// The file is read once; reads and writes then go to the copy in memory, so a write is seen by
// every later read at once. The file is written (with its sync to disk) once per burst, on a
// writer thread of the store's own, at the next turn of the event loop of the thread that made
// the store; flush(), persist(), the application's quit and the store's end wait for it.
class QSettingsPreferencesStore : public PreferencesStore {
public:
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;

    explicit QSettingsPreferencesStore(QString filePath = {});
    ~QSettingsPreferencesStore() override;
    QSettingsPreferencesStore(const QSettingsPreferencesStore &) = delete;
    QSettingsPreferencesStore &operator=(const QSettingsPreferencesStore &) = delete;

    bool contains(const QString &key) const override;
    QVariant value(const QString &key) const override;
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
    QString filePath() const { return mPath; }
    // Writes what is pending and waits for it; false (logged) when the file cannot be written.
    bool flush();
    // The same without holding the calling thread. When the file cannot be written, what was
    // refused is dropped (not written later behind the user's back) and reads show the file.
    QCoro::Task<> persist() override;

    struct Change {
        QString key;
        QVariant raw; // as the file holds it; invalid: removed
    };

private:
    struct Writer;
    void loadOnce() const;
    void change(Change c);
    void startWrite();

    QString mPath;
    mutable std::mutex mMutex;
    mutable std::optional<QHash<QString, QVariant>> mValues;
    std::vector<Change> mPending;
    std::unique_ptr<Writer> mWriter;
    std::unique_ptr<QObject> mSyncContext; // lives in the thread whose event loop starts the writes
    bool mWritePosted = false;
    mutable bool mUnusable = false; // oversized and could not be set aside
};
