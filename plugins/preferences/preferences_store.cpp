#include "preferences/preferences_store.h"

#include "private_files.h"
#include "service_slot.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>

PELORA_DEFINE_SERVICE_SLOT(PreferencesStore)

Q_LOGGING_CATEGORY(lcPreferences, "preferences")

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

QSettingsPreferencesStore::QSettingsPreferencesStore(QString filePath)
    : mPath(std::move(filePath)), mSyncContext(std::make_unique<QObject>()) {
    if (mPath.isEmpty()) {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        mPath = dir + QStringLiteral("/preferences.ini");
    }
    // The store outlives the event loop: what is still pending goes out before the quit.
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, mSyncContext.get(), [this] { flush(); });
}

QSettingsPreferencesStore::~QSettingsPreferencesStore() {
    mSyncContext.reset(); // no coalesced sync may run on a half-destroyed store
    flush();
}

// QSettings parses the whole file at every open, so a runaway file would cost every start its
// time and memory; it is set aside once, before the first open, and the defaults apply.
void QSettingsPreferencesStore::checkSizeOnce() const {
    if (mSizeChecked)
        return;
    mSizeChecked = true;
    const QFileInfo info(mPath);
    if (!info.isFile() || info.size() <= kMaxFileBytes)
        return;
    const QString aside = PrivateFiles::setAside(mPath, QStringLiteral("oversized"));
    if (aside.isEmpty()) {
        // Still too large to parse: the defaults apply, and writes fail until it is dealt with.
        mUnusable = true;
        qCWarning(lcPreferences) << "preferences file of" << info.size() << "bytes is over the limit of" << kMaxFileBytes
                                 << "and cannot be moved aside; using the defaults:" << mPath;
        return;
    }
    qCWarning(lcPreferences) << "preferences file of" << info.size() << "bytes is over the limit of" << kMaxFileBytes
                             << "bytes; set aside as" << aside << "and using the defaults";
}

QSettings &QSettingsPreferencesStore::settings() const {
    if (!mSettings) {
        mSettings = std::make_unique<QSettings>(mPath, QSettings::IniFormat);
        // QSettings would sync itself from its own thread's event loop, outside the mutex; with
        // no thread it gets no events, and the syncs stay ours.
        mSettings->moveToThread(nullptr);
    }
    return *mSettings;
}

// A failed sync drops the QSettings: its status never clears, and the changes it held stay in
// Qt's shared copy of the file, which the next one writes out as it opens.
bool QSettingsPreferencesStore::syncLocked() {
    if (mUnusable)
        return true;
    QSettings &s = settings();
    s.sync();
    mSyncFailed = s.status() != QSettings::NoError;
    if (mSyncFailed) {
        qCWarning(lcPreferences) << "preferences file cannot be written:" << mPath;
        mSettings.reset();
    }
    return !mSyncFailed;
}

bool QSettingsPreferencesStore::flush() {
    const std::lock_guard lock(mMutex);
    mSyncPosted = false;
    if (!mSettings && !mSyncFailed)
        return true;
    return syncLocked();
}

void QSettingsPreferencesStore::writeOrThrow(const std::function<void(QSettings &)> &change) {
    const std::lock_guard lock(mMutex);
    checkSizeOnce();
    // Created private before QSettings writes it: its atomic replace keeps an existing file's mode.
    if (mUnusable || !PrivateFiles::ensureFolder(QFileInfo(mPath).absolutePath()) || !PrivateFiles::ensureFile(mPath)
        || (mSyncFailed && !syncLocked()))
        throw PreferencesException("preferences store cannot be written: " + mPath.toStdString());
    change(settings());
    if (mSyncPosted || !mSyncContext)
        return;
    mSyncPosted = true;
    QTimer::singleShot(0, mSyncContext.get(), [this] { flush(); });
}

bool QSettingsPreferencesStore::contains(const QString &key) const {
    return value(key).isValid();
}

QVariant QSettingsPreferencesStore::value(const QString &key) const {
    const std::lock_guard lock(mMutex);
    checkSizeOnce();
    if (mUnusable)
        return {};
    return decode(settings().value(key));
}

void QSettingsPreferencesStore::setValue(const QString &key, const QVariant &value) {
    writeOrThrow([&](QSettings &s) { s.setValue(key, encode(value)); });
}

void QSettingsPreferencesStore::remove(const QString &key) {
    writeOrThrow([&](QSettings &s) { s.remove(key); });
}
