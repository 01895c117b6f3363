#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <optional>

// The one seam every modal of the App passes through (sheets, dialogs, menus, pickers, share,
// external browser). Each modal has a name; a test queues answers for a name and the next
// modal of that name returns the answer at once, without being shown. Every request is
// recorded, answered or not, so tests can assert that a modal was asked for.
class ModalAnswers {
public:
    // Queues one answer for the next modal called name (an invalid QVariant = dismissed).
    static void setNextAnswer(const QString &name, const QVariant &answer);
    // Queues several answers, used one per request in order.
    static void setNextAnswers(const QString &name, const QList<QVariant> &answers);
    static bool hasPendingAnswer(const QString &name) { return pendingAnswerCount(name) > 0; }
    static int pendingAnswerCount(const QString &name);

    // Names of the modals requested since the last reset, oldest first (the last 256 kept).
    static QStringList requests();
    static int requestCount(const QString &name);
    static bool wasRequested(const QString &name) { return requestCount(name) > 0; }

    // Drops queued answers and the request log (the reset registry runs it after every test).
    static void reset();

    // Modal side: records the request and hands out the queued answer, if any. A modal that
    // gets a value here must not show itself and returns that value.
    static std::optional<QVariant> intercept(const QString &name);
};
