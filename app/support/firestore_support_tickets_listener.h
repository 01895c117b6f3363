#pragma once

#include "support/support_user_tickets_listener.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <memory>

struct FirestoreDocument;
class FirestoreWatch;

// The product's ticket listener: follows the signed-in session and watches the user's ticket
// documents in the Firestore collection "support_chats" ("user_ref" = users/<uid>, at most 200).
// It re-attaches on every change of AuthStateNotifier (an account switch included), so the
// previous user's tickets are never watched or offered for confirmation after a switch; only
// the newest attachment is subscribed; another user's values are dropped at once, not at the
// new user's first snapshot. Errors of the watch are logged and the values kept.
class FirestoreSupportTicketsListener : public QObject, public SupportUserTicketsListener {
    Q_OBJECT
public:
    static constexpr int kMaxTicketDocuments = 200;

    FirestoreSupportTicketsListener();
    ~FirestoreSupportTicketsListener() override;

    void ensureStarted() override;
    QCoro::Task<> submitConfirmChoice(bool solved, QString ticketId) override;
    void applyApiTicketStatus(const QString &providerId, const QString &status) override;

    bool started() const { return mStarted; }
    // Bumped by every attachment (each sign-in state change).
    quint64 attachGeneration() const { return mAttachGeneration; }

Q_SIGNALS:
    // A later snapshot of the same user's documents differs from the one before (a status or a
    // document's update time changed, a ticket came or went): new messages may have come.
    void documentsChanged();

private:
    void attach();
    void onTicketsSnapshot(quint64 generation, const QList<FirestoreDocument> &documents);
    void republish();

    bool mStarted = false;
    quint64 mAttachGeneration = 0;
    std::unique_ptr<FirestoreWatch> mWatch;
    QString mAttachedUid; // whose documents mDocs holds; empty while nobody is signed in
    QList<FirestoreDocument> mDocs;
    bool mSnapshotSeen = false; // of the current attachment
    QHash<QString, QString> mApiStatusByProvider; // normalised statuses the backend reported
};
