#pragma once

#include "private_files.h"

#include <QtCore/QString>

#include <exception>
#include <optional>

// The sentence for a write the user asked for that the disk refused (the preferences file or
// the local database): what went wrong, named (no space, a read-only disk, no permission), and
// that nothing was changed. Empty when error is no such failure.
QString storageFailureText(const std::exception &error);
QString storageFailureText(PrivateFiles::WriteFailure failure);
// Why the disk refused the write error stands for; none when it is no refused write.
std::optional<PrivateFiles::WriteFailure> writeFailureOf(const std::exception &error);

namespace StorageFailureTexts {
inline const QString kNoSpace =
    QStringLiteral("Не сохранено: на диске нет места. Освободите место и попробуйте ещё раз.");
inline const QString kReadOnly = QStringLiteral(
    "Не сохранено: диск с данными приложения доступен только для чтения. Подключите его для записи и попробуйте "
    "ещё раз.");
inline const QString kNoPermission =
    QStringLiteral("Не сохранено: нет прав на запись в папку приложения. Проверьте права на папку.");
inline const QString kUnknown = QStringLiteral("Не сохранено: не удалось записать на диск. Попробуйте ещё раз.");
// Told once at a start whose data folder takes no write: why, and that nothing will be saved.
QString startNotice(PrivateFiles::WriteFailure failure);
// Told once at a start whose local database cannot be opened.
inline const QString kDatabaseUnavailable =
    QStringLiteral("Локальная база недоступна: избранное и настройки не сохранятся до перезапуска.");
} // namespace StorageFailureTexts
