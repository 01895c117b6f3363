#pragma once

#include "net/failure_cause.h"
#include "utils/iso_instant.h"
#include "utils/json_reader.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <optional>

// One message of a provider conversation or of the report thread with the platform's team.
struct SupportChatMessage {
    QString id;                      // the server's id; empty when it sent none
    QString text;
    bool fromUser = false;           // the user's own message
    IsoInstant createdAt;            // UTC for a zoned text, local otherwise; the epoch when unknown
    std::optional<QString> imageUrl; // exactly as sent, not trimmed

    bool operator==(const SupportChatMessage &) const = default;

    // A message object whose "id" the caller has taken out and passes apart. "createdAt" that is
    // missing, not text or not an ISO-8601 date-time gives the instant 0 (UTC). "text", "fromUser"
    // or "imageUrl" of another JSON type throws JsonFormatException.
    static SupportChatMessage fromJsonMap(const Json &object, const QString &id);
};

using SupportChatMessageList = QList<SupportChatMessage>;

// Oldest first by createdAt; messages of equal times keep no particular order.
void sortSupportMessagesOldestFirst(SupportChatMessageList &messages);

// One listener's subscription to a conversation's message lists (the report thread, support
// chats). The source delivers from the event loop; the listener stops it with cancel() or by
// deleting it, after which nothing more is delivered.
class SupportMessagesSubscription : public QObject {
    Q_OBJECT
public:
    explicit SupportMessagesSubscription(QString key, QObject *parent = nullptr);
    ~SupportMessagesSubscription() override;

    // The cache key the stream was opened for.
    const QString &key() const { return mKey; }
    bool isCancelled() const { return mCancelled; }
    void cancel();

    // For sources: hands a list to the listener unless the subscription was cancelled.
    void deliver(const SupportChatMessageList &messages);
    // For sources: the conversation could not be loaded and nothing of it is at hand.
    void deliverFailure(FailureCause cause);

Q_SIGNALS:
    void messagesDelivered(const SupportChatMessageList &messages);
    void messagesFailed(FailureCause cause);
    // Once, when the listener cancelled (also by deleting): the source stops its polling.
    void cancelled();

private:
    QString mKey;
    bool mCancelled = false;
};
