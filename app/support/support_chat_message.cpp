/*
 * Reads chat messages from JSON, orders them, and passes lists or failures from a source to a
 * listener until the subscription is cancelled.
 */
#include "support/support_chat_message.h"

#include <QtCore/QTimeZone>

#include <algorithm>

SupportChatMessage SupportChatMessage::fromJsonMap(const Json &object, const QString &id) {
    SupportChatMessage message;
    message.id = id;
    const Json *created = json::find(object, "createdAt");
    std::optional<IsoInstant> parsed;
    if (created && created->is_string())
        parsed = IsoInstant::parse(json::toQString(*created));
    // An unreadable time becomes the epoch, so such a message sorts before those with present-day
    // times.
    message.createdAt = parsed ? *parsed : IsoInstant(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    message.text = json::string(object, "text");
    message.fromUser = json::boolean(object, "fromUser");
    message.imageUrl = json::optString(object, "imageUrl");
    return message;
}

void sortSupportMessagesOldestFirst(SupportChatMessageList &messages) {
    // The stable sort leaves messages of equal time in the order they came in.
    std::stable_sort(messages.begin(), messages.end(), [](const SupportChatMessage &a, const SupportChatMessage &b) {
        return IsoInstant::earlier(a.createdAt, b.createdAt);
    });
}

SupportMessagesSubscription::SupportMessagesSubscription(QString key, QObject *parent)
    : QObject(parent), mKey(std::move(key)) {}

// Cancelling here tells the source while this object's own members still exist.
SupportMessagesSubscription::~SupportMessagesSubscription() { cancel(); }

void SupportMessagesSubscription::cancel() {
    if (mCancelled)
        return;
    // Set before the signal, so a slot that calls cancel() or deliver() again has no effect.
    mCancelled = true;
    Q_EMIT cancelled();
}

void SupportMessagesSubscription::deliver(const SupportChatMessageList &messages) {
    if (!mCancelled)
        Q_EMIT messagesDelivered(messages);
}

void SupportMessagesSubscription::deliverFailure(FailureCause cause) {
    if (!mCancelled)
        Q_EMIT messagesFailed(cause);
}

#include "moc_support_chat_message.cpp"
