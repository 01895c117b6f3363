/*
 * Turns a caught failure into text fit for the screen, going from the most specific source to the
 * least: the sentence for a storage failure, then the one for a classified cause, then the
 * exception's own message. That message must survive cleaning and the language check; otherwise
 * the caller's fallback is shown.
 */
#include "net/user_failure_text.h"

#include "data/storage_failure_text.h"
#include "net/api_client.h"
#include "net/failure_cause.h"
#include "utils/errors.h"

#include <QtCore/QRegularExpression>

bool isUserFacingText(const QString &text) {
    // Matching is case-sensitive, and "Error" must end a word: "StateError" is technical, "Errors"
    // is not.
    static const QRegularExpression technical(
        QStringLiteral(R"(Exception|Error\b|\bBad state\b|[A-Za-z][A-Za-z0-9+.-]*://|\breq=|\bnull\b)"));
    static const QRegularExpression cyrillic(QStringLiteral(R"(\p{Cyrillic})"));
    const QString trimmed = text.trimmed();
    return !trimmed.isEmpty() && trimmed.contains(cyrillic) && !trimmed.contains(technical);
}

QString userVisibleText(const QString &text, const QString &fallback) {
    static const QRegularExpression badState(QStringLiteral(R"(^\s*Bad state:\s*)"));
    static const QRegularExpression address(
        QStringLiteral(R"((?:\bURL:\s*)?\b[A-Za-z][A-Za-z0-9+.-]*://\S*)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression blanks(QStringLiteral(R"([ \t]{2,})"));
    QString cleaned = text;
    // Cleaning comes before the check, which refuses any text still holding the prefix or an
    // address: "Bad state: Нет сессии" passes as "Нет сессии".
    cleaned.remove(badState);
    cleaned.remove(address);
    cleaned.replace(blanks, QStringLiteral(" "));
    cleaned = cleaned.trimmed();
    return isUserFacingText(cleaned) ? cleaned : fallback;
}

QString userFailureText(const std::exception &error, const QString &fallback) {
    if (const QString stored = storageFailureText(error); !stored.isEmpty())
        return stored;
    const QString sentence = failureCauseSentence(failureCauseOf(error));
    if (!sentence.isEmpty())
        return sentence;
    // A transport's text is Qt's own ("Соединение закрыто"), in whatever language Qt speaks.
    if (dynamic_cast<const HttpClientException *>(&error) || dynamic_cast<const ApiNetworkException *>(&error))
        return fallback;
    return userVisibleText(describeException(error), fallback);
}

QString caughtUserFailureText(const QString &fallback) {
    try {
        // Rethrows the exception being handled to regain its type; with none in flight this ends
        // in std::terminate.
        throw;
    } catch (const std::exception &e) {
        return userFailureText(e, fallback);
    } catch (...) {
        return fallback;
    }
}
