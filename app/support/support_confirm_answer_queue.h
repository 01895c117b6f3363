#pragma once

#include <QtCore/QList>
#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

// The answers to "Ваш вопрос решен?" that could not reach the backend (no network, the server
// down or silent), kept in the preferences under kPreferenceKey until they are sent, so neither
// an outage nor a restart loses them. Each belongs to the user who gave it and is sent only
// while that user is signed in: at start(), after a sign-in change, when the system reports a
// network, and when any request to the backend succeeds again (the ticket watch answers every
// few seconds). A ticket the store refuses for good (gone, not the user's) drops its answer; a
// network failure keeps it for the next chance. One sending run at a time; a request meanwhile
// gives one more run after it.
class SupportConfirmAnswerQueue : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kPreferenceKey = "support_confirm_answers_pending_v1";

    static SupportConfirmAnswerQueue &instance();
    // Forgets the instance, as the next start of the application would find it (the kept answers
    // stay in the preferences). The reset registry does it after every test.
    static void resetForTesting();

    // Follows the triggers above from now on and sends what is kept; later calls do nothing.
    void start();
    // Keeps the signed-in user's answer for ticketId (replacing an earlier one); without a
    // signed-in user nothing is kept.
    void keep(const QString &ticketId, bool solved);
    // The user's answer for ticketId, sent now: true once the backend took it. When the store
    // cannot be reached (no network, no answer in time) it is kept instead, on disk before this
    // ends, and the result is false. Any other failure is thrown.
    QCoro::Task<bool> submitOrKeep(bool solved, QString ticketId);
    // Whether the signed-in user has an answer kept for ticketId.
    bool isKept(const QString &ticketId) const;
    int size() const { return int(mEntries.size()); }
    // A sending run as soon as possible.
    void sendSoon();

Q_SIGNALS:
    // The kept answers changed (one kept, sent or dropped).
    void changed();
    // ticketId's answer reached the backend.
    void sent(const QString &ticketId);

private:
    struct Entry {
        QString uid;
        QString ticketId;
        bool solved = false;
    };

    SupportConfirmAnswerQueue();
    void load();
    void save() const;
    QCoro::Task<> sendAll();
    void removeEntry(const QString &uid, const QString &ticketId);

    QList<Entry> mEntries;
    QList<QMetaObject::Connection> mConnections;
    bool mStarted = false;
    bool mRunning = false;
    bool mAgain = false;
};
