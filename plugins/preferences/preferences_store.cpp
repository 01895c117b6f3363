#include "preferences/preferences_store.h"

#include "private_files.h"
#include "service_slot.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QFuture>
#include <QtCore/QPromise>
#include <QtCore/QLoggingCategory>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>

#include <qcoro/qcorofuture.h>

PELORA_DEFINE_SERVICE_SLOT(PreferencesStore)

Q_LOGGING_CATEGORY(lcPreferences, "preferences")

QCoro::Task<> PreferencesStore::persist() { co_return; }

std::optional<bool> PreferencesStore::getBool(const QString &key) const {
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}

std::optional<qint64> PreferencesStore::getInt(const QString &key) const {
    const QVariant v = value(key);
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toLongLong();
    default:
        return std::nullopt;
    }
}

std::optional<QString> PreferencesStore::getString(const QString &key) const {
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<QStringList> PreferencesStore::getStringList(const QString &key) const {
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QStringList)
        return std::nullopt;
    return v.toStringList();
}

// --- QSettings ---

namespace {

// Each value is stored as [kind, data] so that its kind survives the INI file.
QVariant encode(const QVariant &v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
        return QStringList{QStringLiteral("bool"), v.toBool() ? QStringLiteral("1") : QStringLiteral("0")};
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QStringList{QStringLiteral("int"), QString::number(v.toLongLong())};
    case QMetaType::QStringList:
        return QStringList{QStringLiteral("list")} + v.toStringList();
    default:
        return QStringList{QStringLiteral("text"), v.toString()};
    }
}

QVariant decode(const QVariant &raw) {
    const QStringList parts = raw.toStringList();
    if (parts.isEmpty())
        return {};
    const QString &kind = parts.first();
    if (kind == QLatin1String("bool") && parts.size() == 2)
        return QVariant(parts[1] == QLatin1String("1"));
    if (kind == QLatin1String("int") && parts.size() == 2)
        return QVariant(parts[1].toLongLong());
    if (kind == QLatin1String("list"))
        return QVariant(parts.mid(1));
    if (kind == QLatin1String("text") && parts.size() == 2)
        return QVariant(parts[1]);
    return {};
}

} // namespace

// One thread, so that bursts reach the file in their order. A burst whose write failed is
// written again, before the next one.
struct QSettingsPreferencesStore::Writer {
    QThreadPool pool;
    std::mutex mutex;
    std::vector<Change> failed;
    bool lastFailed = false;

    Writer() { pool.setMaxThreadCount(1); }

    void write(const QString &path, std::vector<Change> changes) {
        {
            const std::lock_guard lock(mutex);
            changes.insert(changes.begin(), failed.begin(), failed.end());
            failed.clear();
        }
        QSettings s(path, QSettings::IniFormat);
        std::vector<Change> before;
        for (const Change &c : changes) {
            before.push_back({c.key, s.value(c.key)});
            if (c.raw.isValid())
                s.setValue(c.key, c.raw);
            else
                s.remove(c.key);
        }
        s.sync();
        const bool ok = s.status() == QSettings::NoError;
        if (!ok) {
            // QSettings keeps what it could not write in its cache of the file, where the next
            // reader of the file would find it: the file's own values go back there.
            for (auto it = before.rbegin(); it != before.rend(); ++it) {
                if (it->raw.isValid())
                    s.setValue(it->key, it->raw);
                else
                    s.remove(it->key);
            }
        }
        if (!ok)
            qCWarning(lcPreferences) << "preferences file cannot be written:" << path;
        const std::lock_guard lock(mutex);
        lastFailed = !ok;
        if (!ok)
            failed = std::move(changes);
    }
};

QSettingsPreferencesStore::QSettingsPreferencesStore(QString filePath)
    : mPath(std::move(filePath)), mWriter(std::make_unique<Writer>()), mSyncContext(std::make_unique<QObject>()) {
    if (mPath.isEmpty()) {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        mPath = dir + QStringLiteral("/preferences.ini");
    }
    // The store outlives the event loop: what is still pending goes out before the quit.
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, mSyncContext.get(), [this] { flush(); });
}

QSettingsPreferencesStore::~QSettingsPreferencesStore() {
    mSyncContext.reset(); // no posted write may start on a half-destroyed store
    flush();
}

// QSettings parses the whole file at every open, so a runaway file would cost every start its
// time and memory; it is set aside once, before the first open, and the defaults apply.
void QSettingsPreferencesStore::loadOnce() const {
    if (mValues)
        return;
    mValues.emplace();
    const QFileInfo info(mPath);
    if (info.isFile() && info.size() > kMaxFileBytes) {
        const QString aside = PrivateFiles::setAside(mPath, QStringLiteral("oversized"));
        if (aside.isEmpty()) {
            // Still too large to parse: the defaults apply, and writes fail until it is dealt with.
            mUnusable = true;
            qCWarning(lcPreferences) << "preferences file of" << info.size() << "bytes is over the limit of"
                                     << kMaxFileBytes << "and cannot be moved aside; using the defaults:" << mPath;
            return;
        }
        qCWarning(lcPreferences) << "preferences file of" << info.size() << "bytes is over the limit of"
                                 << kMaxFileBytes << "bytes; set aside as" << aside << "and using the defaults";
    }
    const QSettings s(mPath, QSettings::IniFormat);
    for (const QString &key : s.allKeys())
        mValues->insert(key, s.value(key));
}

void QSettingsPreferencesStore::startWrite() {
    std::vector<Change> changes;
    {
        const std::lock_guard lock(mMutex);
        mWritePosted = false;
        changes.swap(mPending);
    }
    bool retry = false;
    {
        const std::lock_guard lock(mWriter->mutex);
        retry = mWriter->lastFailed;
    }
    if (changes.empty() && !retry)
        return;
    Writer *writer = mWriter.get(); // the store waits for its writer before it goes
    writer->pool.start([writer, path = mPath, changes = std::move(changes)]() mutable {
        writer->write(path, std::move(changes));
    });
}

bool QSettingsPreferencesStore::flush() {
    startWrite();
    mWriter->pool.waitForDone();
    const std::lock_guard lock(mWriter->mutex);
    return !mWriter->lastFailed;
}

QCoro::Task<> QSettingsPreferencesStore::persist() {
    startWrite();
    // A marker behind the write on the writer's one thread: it runs once the write has ended.
    auto done = std::make_shared<QPromise<bool>>();
    const QFuture<bool> written = done->future();
    done->start();
    Writer *writer = mWriter.get(); // the store waits for its writer before it goes
    writer->pool.start([writer, done] {
        bool ok = false;
        {
            const std::lock_guard lock(writer->mutex);
            ok = !writer->lastFailed;
        }
        done->addResult(ok);
        done->finish();
    });
    const std::string path = mPath.toStdString();
    if (co_await written)
        co_return;
    // The user is told the change was not saved, so it is not kept for a later write either, and
    // reads show what the file holds again.
    {
        const std::lock_guard writerLock(mWriter->mutex);
        mWriter->failed.clear();
    }
    {
        const std::lock_guard lock(mMutex);
        mValues.reset();
    }
    throw PreferencesException("preferences store cannot be written: " + path, PrivateFiles::diagnoseWriteFailure(mPath));
}

void QSettingsPreferencesStore::change(Change c) {
    {
        const std::lock_guard lock(mMutex);
        loadOnce();
        bool failed = false;
        {
            const std::lock_guard writerLock(mWriter->mutex);
            failed = mWriter->lastFailed;
        }
        // The last write failed, but the disk may have room again: then this change is taken
        // now rather than refused once more until the retry has run.
        if (failed && !mUnusable && !PrivateFiles::probeWrite(QFileInfo(mPath).absolutePath())) {
            const std::lock_guard writerLock(mWriter->mutex);
            mWriter->lastFailed = false;
            failed = false;
        }
        // Created private before QSettings writes it: its atomic replace keeps an existing file's mode.
        if (mUnusable || failed || !PrivateFiles::ensureFolder(QFileInfo(mPath).absolutePath())
            || !PrivateFiles::ensureFile(mPath)) {
            if (failed && !mWritePosted && mSyncContext) {
                mWritePosted = true; // tried again at the next turn; this change is refused meanwhile
                QTimer::singleShot(0, mSyncContext.get(), [this] { startWrite(); });
            }
            throw PreferencesException("preferences store cannot be written: " + mPath.toStdString(),
                                       PrivateFiles::diagnoseWriteFailure(mPath));
        }
        if (c.raw.isValid())
            mValues->insert(c.key, c.raw);
        else
            mValues->remove(c.key);
        mPending.push_back(std::move(c));
        if (mWritePosted || !mSyncContext)
            return;
        mWritePosted = true;
    }
    // A timer, not a posted call: calls posted while posted events are delivered run in the same pass.
    QTimer::singleShot(0, mSyncContext.get(), [this] { startWrite(); });
}

bool QSettingsPreferencesStore::contains(const QString &key) const {
    return value(key).isValid();
}

QVariant QSettingsPreferencesStore::value(const QString &key) const {
    const std::lock_guard lock(mMutex);
    loadOnce();
    return decode(mValues->value(key));
}

void QSettingsPreferencesStore::setValue(const QString &key, const QVariant &value) {
    change({key, encode(value)});
}

void QSettingsPreferencesStore::remove(const QString &key) {
    change({key, {}});
}
