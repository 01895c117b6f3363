#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

class QObject;
class QSettings;

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

// The key-value preferences store. Values keep their kind (flag, integer, text, list of text);
// reading a key as another kind gives nullopt, like a missing key.
class PreferencesException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    virtual bool contains(const QString &key) const = 0;
    virtual QVariant value(const QString &key) const = 0; // invalid when missing
    // Writes and removals throw PreferencesException when the store cannot be written.
    virtual void setValue(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;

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

// QSettings in INI format under the XDG config folder, in a folder 0700 and a file 0600. Kinds
// are kept with a type tag, since INI alone cannot tell "true" the text from true the flag. A
// file over kMaxFileBytes is set aside as "<file>.oversized-<time>" and the defaults apply.
//
// A write is seen by every later read at once, but the file is written (with its sync to disk)
// once per burst: at the next turn of the event loop of the thread that made the store, at the
// application's quit, at flush() and at destruction. One QSettings is kept open behind a mutex,
// since a fresh one would write the pending changes out as it opens.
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
    // Writes the pending changes to the file now; false (logged) when it cannot be written.
    bool flush();

private:
    void checkSizeOnce() const;
    QSettings &settings() const;
    void writeOrThrow(const std::function<void(QSettings &)> &change);
    bool syncLocked();

    QString mPath;
    mutable std::mutex mMutex;
    mutable std::unique_ptr<QSettings> mSettings;
    std::unique_ptr<QObject> mSyncContext; // lives in the thread that runs the coalesced sync
    bool mSyncPosted = false;
    bool mSyncFailed = false; // the last write to the file failed: the next change retries it first
    mutable bool mSizeChecked = false;
    mutable bool mUnusable = false; // oversized and could not be set aside
};
