#pragma once

#include "net/user_failure_text.h"
#include "app/reviews/reviews_test_support.h"

#include "support/support_chat_service.h"

#include <QtCore/QStringList>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList &texts, std::ostream *os) { *os << '[' << texts.join(u'|').toStdString() << ']'; }

// The fake backend, Anna signed in (a registered account), an empty support state on the backend
// unless a test fills data("support/accounts").
class SupportBackendTest : public ReviewsBackendTest {
protected:
    void SetUp() override {
        ReviewsBackendTest::SetUp();
        backend.data(QStringLiteral("support/accounts")) = FakeJson::object();
    }

    static SupportChatService &support() { return SupportChatService::instance(); }

    // Anna's tickets on the backend, replacing what is there.
    void setTickets(const QString &uid, FakeJson tickets) {
        backend.data(QStringLiteral("support/accounts"))[uid.toStdString()] = {{"tickets", std::move(tickets)}};
    }

    // Nobody signed in any more (the session file goes too).
    static void signOutEverybody() {
        runTask(IdentityAuth::signOut());
        FirebaseBootstrap::resetForTesting();
    }

    int requestsTo(const QByteArray &method, const char *path) const { return backend.requestCount(method, path); }
};

inline QStringList supportMessageIds(const SupportChatMessageList &messages) {
    QStringList ids;
    for (const SupportChatMessage &m : messages)
        ids << m.id;
    return ids;
}

inline FakeJson supportMessageJson(const char *id, const char *createdAt, const char *text = "текст", bool fromUser = true) {
    return {{"id", id}, {"text", text}, {"fromUser", fromUser}, {"createdAt", createdAt}};
}

// The text of what a task threw, or "(done)".
// What the user reads of a task's outcome: its failure's sentence, or "(done)".
template <typename T>
QString supportUserOutcome(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (const std::exception &e) {
        return userFailureText(e, QStringLiteral("(no sentence)"));
    }
    return QStringLiteral("(done)");
}

template <typename T>
QString supportOutcome(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (const std::exception &e) {
        return describeException(e);
    }
    return QStringLiteral("(done)");
}
