#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The messages on their way from the support tab's composer. A send holds its message while it
// is in flight; a failed one is kept, with the conversation it left, until the send's flow gives
// it back to that conversation's composer for a resend or drops it (the user moved on or started
// something new meanwhile). A message that went keeps nothing; after dispose nothing is kept.
// The chat model decides when to send and what the composer shows; this owns the messages.
class SupportChatSending : public QObject {
    Q_OBJECT
public:
    struct Outgoing {
        QString text;                      // what is sent (trimmed)
        QString typed;                     // the composer's text as it was, for a resend
        std::optional<QByteArray> photo;
        quint64 conversation = 0;          // the conversation's epoch it was sent from
        std::optional<QString> providerId; // the provider's ticket; none: the report thread
    };
    // How a send ended: failure is the user's sentence of why not (the message then kept as
    // failed under id), none when it went.
    struct Sent {
        quint64 id = 0;
        std::optional<QString> failure;
        // The answer was lost and the conversation could not be asked: the message may have
        // arrived, so failure is no refusal.
        bool unconfirmed = false;
    };

    using QObject::QObject;

    // Sends message as uid to its provider's ticket or to the report thread. Never throws.
    QCoro::Task<Sent> send(QString uid, Outgoing message);
    int inFlight() const { return int(mInFlight.size()); }
    // The messages on their way, oldest first (shown as being sent).
    QList<Outgoing> sending() const;
    // The failed messages still waiting for their flow, oldest first.
    QList<Outgoing> failed() const;
    // The failed message id, taken: given back when the composer shows the conversation it was
    // sent from (conversation) and holds nothing new (composerBlank), dropped otherwise.
    std::optional<Outgoing> takeBack(quint64 id, quint64 conversation, bool composerBlank);
    // The model goes: failed messages are dropped and later failures not kept.
    void dispose();

private:
    struct Held {
        quint64 id;
        Outgoing message;
    };

    quint64 mNextId = 0;
    bool mDisposed = false;
    QList<Held> mInFlight;
    QList<Held> mFailed;
};
