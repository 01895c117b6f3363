#pragma once

#include <QtCore/QString>

#include <exception>

// What a person reads when something failed: a short Russian sentence of what happened and what
// to do. Technical texts (exception class names, "Bad state:" prefixes, addresses that may carry
// a secret, English messages of libraries) go to the log, never here.

// Whether text reads as a sentence for the user: it has Cyrillic letters and carries no
// exception's class, "Bad state:" prefix or address.
bool isUserFacingText(const QString &text);

// text as the user may read it: without a leading "Bad state:", and with any address (and the
// "URL:" before it) cut out, since a subscription's address carries its key; fallback when what
// is left is no sentence for the user.
QString userVisibleText(const QString &text, const QString &fallback);

// The sentence for a failure: a write the disk refused, or a server's failure, named for its
// cause (no network, server unreachable, server error, unreadable answer); the exception's
// message where it is a sentence for the user (a "Bad state:" prefix dropped); otherwise
// fallback.
QString userFailureText(const std::exception &error, const QString &fallback);
// The same for the exception being handled (inside a catch block).
QString caughtUserFailureText(const QString &fallback);

// The sentence for a backend that could not be reached, where the cause is not known.
namespace UserFailureTexts {
inline const QString kTransport = QStringLiteral("Не удалось связаться с сервером. Попробуйте ещё раз чуть позже.");
} // namespace UserFailureTexts
