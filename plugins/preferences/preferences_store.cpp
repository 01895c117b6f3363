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

// The file in QSettings' INI form (QSettings reads it), written by us: QSettings' own save
// renames its copy over the file even after a write the disk cut short. Every key sits in the
// General section ("a/b" as "a\b"); every value is the quoted list that encode() made.
QByteArray iniKey(const QString &key) {
    QByteArray out;
    for (const QChar c : key) {
        const char16_t u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-' || u == '.')
            out += char(u);
        else if (u == '/')
            out += '\\';
        else if (u < 0x100)
            out += '%' + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
        else
            out += "%U" + QByteArray::number(u, 16).toUpper().rightJustified(4, '0');
    }
    return out;
}

QByteArray iniQuoted(const QString &text) {
    QByteArray out = "\"";
    if (text.startsWith(QLatin1Char('@')))
        out += '@'; // a leading @ marks a typed value to the reader; doubled, it is the text
    bool afterHexEscape = false; // a hex digit right after \x would join its number
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        const bool hexDigit = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        const bool pair = c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        if (u == '"' || u == '\\') {
            out += '\\';
            out += char(u);
        } else if (u == '\n') {
            out += "\\n";
        } else if (u == '\r') {
            out += "\\r";
        } else if (u == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7f || (c.isSurrogate() && !pair) || (afterHexEscape && hexDigit)) {
            out += "\\x" + QByteArray::number(u, 16);
            afterHexEscape = true;
            continue;
        } else if (pair) {
            out += QString(text.constData() + i, 2).toUtf8();
            ++i;
        } else {
            out += QString(c).toUtf8();
        }
        afterHexEscape = false;
    }
    return out + '"';
}

QByteArray iniBytes(const QHash<QString, QVariant> &values) {
    QStringList keys = values.keys();
    keys.sort();
    QByteArray out = "[General]\n";
    for (const QString &key : keys) {
        const QStringList parts = values.value(key).toStringList();
        if (parts.isEmpty())
            continue; // nothing decode() would read
        out += iniKey(key) + '=';
        for (qsizetype i = 0; i < parts.size(); ++i)
            out += (i ? ", " : "") + iniQuoted(parts[i]);
        out += '\n';
    }
    return out;
}

} // namespace

// One thread, so that bursts reach the file in their order. A burst whose write failed is
// written again, before the next one. It knows what the file holds, so each write is the
// whole file: what it held plus the burst.
struct QSettingsPreferencesStore::Writer {
    QThreadPool pool;
    std::mutex mutex;
    QHash<QString, QVariant> fileValues;
    std::vector<Change> failed;
    bool lastFailed = false;
    std::optional<PrivateFiles::WriteError> lastError;

    Writer() { pool.setMaxThreadCount(1); }

    void write(const QString &path, std::vector<Change> changes) {
        QHash<QString, QVariant> next;
        {
            const std::lock_guard lock(mutex);
            changes.insert(changes.begin(), failed.begin(), failed.end());
            failed.clear();
            next = fileValues;
        }
        for (const Change &c : changes) {
            if (c.raw.isValid())
                next.insert(c.key, c.raw);
            else
                next.remove(c.key);
        }
        std::optional<PrivateFiles::WriteError> error;
        if (!PrivateFiles::ensureFolder(QFileInfo(path).absolutePath()))
            error = PrivateFiles::WriteError{PrivateFiles::diagnoseWriteFailure(path), QStringLiteral("cannot create the folder")};
        else
            error = PrivateFiles::replaceFile(path, iniBytes(next));
        if (error)
            qCWarning(lcPreferences).noquote() << "preferences file cannot be written:" << path << "-" << error->message;
        const std::lock_guard lock(mutex);
        lastFailed = error.has_value();
        lastError = error;
        if (error)
            failed = std::move(changes);
        else
            fileValues = std::move(next);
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
    const std::lock_guard writerLock(mWriter->mutex);
    mWriter->fileValues = *mValues;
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
    QHash<QString, QVariant> held;
    PrivateFiles::WriteFailure failure = PrivateFiles::WriteFailure::unknown;
    {
        const std::lock_guard writerLock(mWriter->mutex);
        mWriter->failed.clear();
        held = mWriter->fileValues;
        if (mWriter->lastError)
            failure = mWriter->lastError->failure;
    }
    {
        const std::lock_guard lock(mMutex);
        mValues = held;
    }
    throw PreferencesException("preferences store cannot be written: " + path, failure);
}

void QSettingsPreferencesStore::change(Change c) {
    {
        const std::lock_guard lock(mMutex);
        loadOnce();
        bool failed = false;
        std::optional<PrivateFiles::WriteFailure> cause;
        {
            const std::lock_guard writerLock(mWriter->mutex);
            failed = mWriter->lastFailed;
            if (mWriter->lastError)
                cause = mWriter->lastError->failure;
        }
        // The last write failed, but the disk may have room again: then this change is taken
        // now rather than refused once more until the retry has run.
        if (failed && !mUnusable && !PrivateFiles::probeWrite(QFileInfo(mPath).absolutePath())) {
            const std::lock_guard writerLock(mWriter->mutex);
            mWriter->lastFailed = false;
            failed = false;
        }
        if (mUnusable || failed || !PrivateFiles::ensureFolder(QFileInfo(mPath).absolutePath())) {
            if (failed && !mWritePosted && mSyncContext) {
                mWritePosted = true; // tried again at the next turn; this change is refused meanwhile
                QTimer::singleShot(0, mSyncContext.get(), [this] { startWrite(); });
            }
            throw PreferencesException("preferences store cannot be written: " + mPath.toStdString(),
                                       cause.value_or(PrivateFiles::diagnoseWriteFailure(mPath)));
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
