/*
 * Turns a refused write into a sentence for the user. An exception is first reduced to a reason by
 * writeFailureOf, and the reason then picks the text; startNotice words the same reasons for a
 * whole session instead of one write.
 */
#include "data/storage_failure_text.h"

#include "data/app_local_db.h"

#include "preferences/preferences_store.h"
#include "private_files.h"

QString storageFailureText(PrivateFiles::WriteFailure failure) {
    switch (failure) {
    case PrivateFiles::WriteFailure::noSpace:
        return StorageFailureTexts::kNoSpace;
    case PrivateFiles::WriteFailure::readOnly:
        return StorageFailureTexts::kReadOnly;
    case PrivateFiles::WriteFailure::noPermission:
        return StorageFailureTexts::kNoPermission;
    case PrivateFiles::WriteFailure::unknown:
        // With no default label, a compiler that checks switches can report a new enumerator that
        // has no case. Unknown falls through to the general sentence below.
        break;
    }
    return StorageFailureTexts::kUnknown;
}

std::optional<PrivateFiles::WriteFailure> writeFailureOf(const std::exception &error) {
    if (const auto *prefs = dynamic_cast<const PreferencesException *>(&error))
        return prefs->failure;
    // This exception carries only SQLite's result code, so the reason has to be worked out from
    // it, while the preferences one above brings its own.
    if (const auto *db = dynamic_cast<const LocalDbException *>(&error))
        return localDbWriteFailure(*db);
    return std::nullopt;
}

QString StorageFailureTexts::startNotice(PrivateFiles::WriteFailure failure) {
    switch (failure) {
    case PrivateFiles::WriteFailure::noSpace:
        return QStringLiteral("На диске нет места: вход, избранное и настройки не сохранятся. Освободите место на диске.");
    case PrivateFiles::WriteFailure::readOnly:
        return QStringLiteral("Диск с данными приложения доступен только для чтения: вход, избранное и настройки не "
                              "сохранятся.");
    case PrivateFiles::WriteFailure::noPermission:
        return QStringLiteral("Нет прав на запись в папку приложения: вход, избранное и настройки не сохранятся.");
    case PrivateFiles::WriteFailure::unknown:
        break;
    }
    return QStringLiteral("Не удаётся записать в папку приложения: вход, избранное и настройки не сохранятся.");
}

QString storageFailureText(const std::exception &error) {
    const std::optional<PrivateFiles::WriteFailure> failure = writeFailureOf(error);
    // An empty result means error is of neither storage type; a storage failure of unknown cause
    // still gets a sentence.
    return failure ? storageFailureText(*failure) : QString();
}
