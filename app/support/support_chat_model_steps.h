/*
 * Trims optional text and treats blank like absent: one helper then returns no value, the other an
 * empty string.
 */
#pragma once

// What SupportChatModel and its parts share.

#include <QtCore/QString>

#include <optional>

inline std::optional<QString> chatModelTrimmedOrNone(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

inline QString chatModelTrimmed(const std::optional<QString> &text) { return text ? text->trimmed() : QString(); }
