#include "preferences/preferences_store.h"

#include "private_files.h"
#include "service_slot.h"

#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>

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

void checkStatus(QSettings &s) {
    s.sync();
    if (s.status() != QSettings::NoError)
        throw PreferencesException("preferences store cannot be written: " + s.fileName().toStdString());
}

} // namespace

QSettingsPreferencesStore::QSettingsPreferencesStore(QString filePath) : mPath(std::move(filePath)) {
    if (mPath.isEmpty()) {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        mPath = dir + QStringLiteral("/preferences.ini");
    }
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

bool QSettingsPreferencesStore::contains(const QString &key) const {
    return value(key).isValid();
}

QVariant QSettingsPreferencesStore::value(const QString &key) const {
    checkSizeOnce();
    if (mUnusable)
        return {};
    QSettings s(mPath, QSettings::IniFormat);
    return decode(s.value(key));
}

void QSettingsPreferencesStore::setValue(const QString &key, const QVariant &value) {
    checkSizeOnce();
    // Created private before QSettings writes it: its atomic replace keeps an existing file's mode.
    if (mUnusable || !PrivateFiles::ensureFolder(QFileInfo(mPath).absolutePath()) || !PrivateFiles::ensureFile(mPath))
        throw PreferencesException("preferences store cannot be written: " + mPath.toStdString());
    QSettings s(mPath, QSettings::IniFormat);
    s.setValue(key, encode(value));
    checkStatus(s);
}

void QSettingsPreferencesStore::remove(const QString &key) {
    checkSizeOnce();
    if (mUnusable)
        throw PreferencesException("preferences store cannot be written: " + mPath.toStdString());
    QSettings s(mPath, QSettings::IniFormat);
    s.remove(key);
    checkStatus(s);
}
